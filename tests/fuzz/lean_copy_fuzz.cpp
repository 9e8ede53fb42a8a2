// Differential fuzz target of the lean copy-in: for any image a co-processor leaves on a chip and
// any state of the mailboxes, decoding after the lean copy (only what the inbound pass reads)
// must give exactly what decoding after a copy of the whole image gives: the same mailboxes and
// the same callback calls with the same bytes, in the same order. A byte the pass reads but the
// lean copy left at zero shows as a difference.
//
// The input is the inbound fuzzer's (fuzz_input.h): the image, then a trailer with the CAN
// mailbox counts and the registered callbacks; its byte kTrMailboxFill fills every other
// mailbox before the pass, so that a field the pass does not write keeps a value of its own.
//
// Built like the inbound target: with -fsanitize=fuzzer as the libFuzzer target, and with
// replay_main.cpp as a ctest regression over the seed corpus.
#include "api/kovra-channels.h"
#include "api/kovra-q580-func.h"
#include "engine/PsramEncode.h"
#include "engine/image_layout.h"
#include "engine/psram_internal.h"
#include "tests/fuzz/fuzz_input.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace kovra;
using namespace kovra::fuzz;

namespace {

// What the callbacks were given, in call order: which callback, then its arguments and every
// byte they point to.
std::vector<uint8_t> g_calls;

void note(const void *p, size_t n)
{
    const auto *b = static_cast<const uint8_t *>(p);
    g_calls.insert(g_calls.end(), b, b + n);
}

// One receive function per kind; the buffer it is given tells the channel.
template <typename Row, size_t N, typename Buffer>
uint8_t channelOf(const Row (&rows)[N], Buffer Row::*buffer, const void *p)
{
    for (size_t k = 0; k < N; ++k)
        if (rows[k].*buffer == p)
            return uint8_t(k);
    return 0xFF;
}

void noteCall(uint8_t kind, uint8_t channel, uint16_t count)
{
    const uint8_t head[] = {kind, channel, uint8_t(count), uint8_t(count >> 8)};
    note(head, sizeof head);
}

void ai24Callback(float *samples, unsigned short count, unsigned int timer)
{
    noteCall(1, channelOf(kAi24, &Ai24Channel::vol, samples), count);
    note(&timer, sizeof timer);
    note(samples, sizeof(float) * (count < kAi24VolLen ? count : kAi24VolLen));
}
void ai12Callback(float *samples, unsigned short count, unsigned int timer)
{
    noteCall(2, channelOf(kAi12, &Ai12Channel::vol, samples), count);
    note(&timer, sizeof timer);
    note(samples, sizeof(float) * (count < kAi12VolLen ? count : kAi12VolLen));
}
void uartCallback(unsigned char *data, unsigned short count)
{
    noteCall(3, channelOf(kUart, &UartChannel::rxBuf, data), count);
    note(data, count < kUartRxLen ? count : kUartRxLen);
}
void canCallback(__CanRxBuffer *buf)
{
    noteCall(4, channelOf(kCan, &CanChannel::rx, buf), buf->Count);
    const size_t n = buf->Count <= KOVRA_CAN_RX_MAX_FRAMES + 1 ? buf->Count : 0;
    note(buf->Frames, sizeof(CanRxFrame) * n);
}

// Every mailbox the inbound pass writes, with what each holds before it.
void setMailboxes(const uint8_t *in)
{
    uint32_t registered =
        ~rdTrailer<uint32_t>(in, kTrCallbacksOff); // one bit per slot, in table order
    auto next = [&registered] {
        const bool on = registered & 1;
        registered >>= 1;
        return on;
    };
    for (const Ai24Channel &c : kAi24)
        c.callback->store(next() ? ai24Callback : nullptr);
    for (const Ai12Channel &c : kAi12)
        c.callback->store(next() ? ai12Callback : nullptr);
    for (const UartChannel &u : kUart)
        u.callback->store(next() ? uartCallback : nullptr);
    for (const CanChannel &c : kCan)
        c.callback->store(next() ? canCallback : nullptr);

    const uint8_t f = in[kTrMailboxFill];
    const uint16_t w = uint16_t(f * 0x0101u);
    const uint32_t d = w * 0x00010001u;
    for (size_t k = 0; k < kCanChannels; ++k) {
        std::memset(kCan[k].rx, f, sizeof *kCan[k].rx);
        kCan[k].rx->Count = rdTrailer<uint16_t>(in, kTrCanRxCount + 2 * k);
    }
    for (const UartChannel &u : kUart) {
        std::memset(u.rxBuf, f, kUartRxLen);
        *u.rxCount = d;
    }
    for (const Ai24Channel &c : kAi24) {
        std::memset(c.vol, f, kAi24VolLen * sizeof(float));
        c.count->store(w);
        c.timer->store(d);
        c.getConfig->store(d);
        c.getMode->store(d);
        c.getStatus->store(f);
        c.getZeroCal->store(d);
        c.getFullScale->store(d);
        c.getGain->store(w);
    }
    for (const Ai12Channel &c : kAi12) {
        std::memset(c.vol, f, kAi12VolLen * sizeof(float));
        c.count->store(w);
        c.timer->store(d);
        c.gain->store(w);
    }
    for (const AoBoard &a : kAo) {
        a.connected->store(w);
        a.status->store(w);
        for (size_t i = 0; i < kAoOutputs; ++i)
            a.fault[i].store(f);
    }
    for (auto *v : {&CurAI24BrdConnected, &CurAI24BrdStatus, &CurAI12BrdConnected,
                    &CurAI12BrdStatus, &CurDO24BrdConnected, &CurDO24BrdStatus})
        v->store(w);
    for (auto &v : DIO_Input_Status)
        v.store(f);
    std::memset(CANCheckRst, f, sizeof CANCheckRst);
    std::memset(RS485CheckRst, f, sizeof RS485CheckRst);
    std::memset(RS232CheckRst, f, sizeof RS232CheckRst);
    std::memset(&DatarecorderMemCheckRst, f, sizeof DatarecorderMemCheckRst);
    ReadCounter.store(d);
}

template <typename T> void take(std::vector<uint8_t> &out, const T &v)
{
    const auto *b = reinterpret_cast<const uint8_t *>(&v);
    out.insert(out.end(), b, b + sizeof v);
}
void takeBytes(std::vector<uint8_t> &out, const void *p, size_t n)
{
    const auto *b = static_cast<const uint8_t *>(p);
    out.insert(out.end(), b, b + n);
}

std::vector<uint8_t> mailboxes()
{
    std::vector<uint8_t> out;
    out.reserve(2 * sizeof(__CanRxBuffer) + 64 * 1024);
    for (const CanChannel &c : kCan)
        takeBytes(out, c.rx, sizeof *c.rx);
    for (const UartChannel &u : kUart) {
        takeBytes(out, u.rxBuf, kUartRxLen);
        take(out, *u.rxCount);
    }
    for (const Ai24Channel &c : kAi24) {
        takeBytes(out, c.vol, kAi24VolLen * sizeof(float));
        take(out, c.count->load());
        take(out, c.timer->load());
        take(out, c.getConfig->load());
        take(out, c.getMode->load());
        take(out, c.getStatus->load());
        take(out, c.getZeroCal->load());
        take(out, c.getFullScale->load());
        take(out, c.getGain->load());
    }
    for (const Ai12Channel &c : kAi12) {
        takeBytes(out, c.vol, kAi12VolLen * sizeof(float));
        take(out, c.count->load());
        take(out, c.timer->load());
        take(out, c.gain->load());
    }
    for (const AoBoard &a : kAo) {
        take(out, a.connected->load());
        take(out, a.status->load());
        for (size_t i = 0; i < kAoOutputs; ++i)
            take(out, a.fault[i].load());
    }
    for (auto *v : {&CurAI24BrdConnected, &CurAI24BrdStatus, &CurAI12BrdConnected,
                    &CurAI12BrdStatus, &CurDO24BrdConnected, &CurDO24BrdStatus})
        take(out, v->load());
    for (auto &v : DIO_Input_Status)
        take(out, v.load());
    takeBytes(out, CANCheckRst, sizeof CANCheckRst);
    takeBytes(out, RS485CheckRst, sizeof RS485CheckRst);
    takeBytes(out, RS232CheckRst, sizeof RS232CheckRst);
    takeBytes(out, &DatarecorderMemCheckRst, sizeof DatarecorderMemCheckRst);
    take(out, ReadCounter.load());
    return out;
}

struct Outcome {
    std::vector<uint8_t> calls, boxes;
};

// One exchange's copy-in and inbound pass, from the same starting state.
template <typename Copy> Outcome decodeAfter(const uint8_t *in, const uint8_t *chip, Copy copy)
{
    setMailboxes(in);
    g_calls.clear();
    uint8_t *img = PsramEncodeImage();
    std::memset(img, 0, kImageSize);
    copy(img, chip);
    TimerFuncPer100msForRead();
    return {g_calls, mailboxes()};
}

// Standard output: libFuzzer runs with standard error closed (-close_fd_mask=2), because the
// pass reports CAN overflows there.
[[noreturn]] void fail(const char *what, const std::vector<uint8_t> &a,
                       const std::vector<uint8_t> &b)
{
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at])
        ++at;
    std::printf("lean copy fuzz: %s differ (sizes %zu and %zu, first difference at byte %zu)\n",
                what, a.size(), b.size(), at);
    std::fflush(stdout);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static uint8_t in[kInputSize];
    alignas(8) static uint8_t chip[kImageSize]; // stands in for the page-aligned chip window
    std::memset(in, 0, sizeof in);
    std::memcpy(in, data, size < sizeof in ? size : sizeof in);
    std::memcpy(chip, in, kImageSize);

    const Outcome whole = decodeAfter(in, chip, copyWholeIn);
    const Outcome lean = decodeAfter(in, chip, copyInbound);
    if (whole.calls != lean.calls)
        fail("callback calls", whole.calls, lean.calls);
    if (whole.boxes != lean.boxes)
        fail("mailboxes", whole.boxes, lean.boxes);
    return 0;
}
