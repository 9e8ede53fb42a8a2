// Fuzz target of the inbound pass: whatever 30036 bytes the co-processor
// leaves on a chip, and whatever state the mailboxes are in, decoding it must
// not crash, must not read or write outside the image and the mailboxes (the
// sanitizers watch every access), and must never hand a callback more data
// than its buffer holds. The callbacks registered here check their arguments
// against the mailbox they must point into and copy every element they are
// given, as the console's receive functions do, so an over-long count shows as
// an out-of-bounds read.
//
// Built twice: with clang and -fsanitize=fuzzer as the libFuzzer target, and
// with any compiler together with replay_main.cpp, which runs the seed corpus
// as a regression test in ctest.
#include "api/kovra-channels.h"
#include "api/kovra-q580-func.h"
#include "engine/PsramEncode.h"
#include "engine/image_layout.h"
#include "tests/fuzz/fuzz_input.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

using namespace kovra;
using namespace kovra::fuzz;

namespace {

// Standard output: the fuzzer runs with standard error closed (-close_fd_mask=2),
// because the pass reports CAN overflows there.
[[noreturn]] void fail(const char *what, int channel, long value)
{
    std::printf("inbound fuzz: %s (channel %d, value %ld)\n", what, channel, value);
    std::fflush(stdout);
    std::abort();
}

// Where the callbacks copy to: the sizes of the console's receive buffers.
float g_aiCopy[kAi12VolLen];
unsigned char g_uartCopy[2048];
__CanRxBuffer g_canCopy;
// Initial CAN mailbox counts of the current input; a count above the limit
// (a mailbox in a state the engine never leaves it in) is only checked for
// safety, not for being pinned.
uint16_t g_canStartCount[kCanChannels];
// The image of the pass that runs, and each CAN mailbox count before it.
const uint8_t *g_img;
size_t g_canBefore[kCanChannels];

// What a callback was given must be what the image carried: the first bytes
// of the channel's region or block, never bytes from beyond it.
void checkCopied(const void *got, size_t imgOff, size_t bytes, const char *what, int channel)
{
    if (std::memcmp(got, g_img + imgOff, bytes) != 0)
        fail(what, channel, long(bytes));
}

// One pass appends at most the whole records of one region, and never
// lifts the count past 2050; the new records are the region's bytes.
void checkCanAppend(int k, const __CanRxBuffer *rx)
{
    if (rx->Count == g_canBefore[k])
        return; // region absent or refused: the mailbox is as it was
    const size_t before = std::min<size_t>(g_canBefore[k], KOVRA_CAN_RX_MAX_FRAMES);
    const size_t limit = std::min<size_t>(before + kCanRxRegionRecords, KOVRA_CAN_RX_MAX_FRAMES);
    if (rx->Count > limit)
        fail("CAN receive took more records than a region holds", k + 1, rx->Count);
    // At 2050 the new records may have been dropped (overflow): nothing to compare.
    if (rx->Count > before && rx->Count < KOVRA_CAN_RX_MAX_FRAMES)
        checkCopied(&rx->Frames[before], canRxRegion(k + 1) + kRegionData,
                    (rx->Count - before) * sizeof(CanRxFrame), "CAN records differ from the region",
                    k + 1);
}

template <int K> void ai24Callback(float *samples, unsigned short count, unsigned int)
{
    if (samples != kAi24[K].vol)
        fail("AI-24 callback given a buffer other than its mailbox", K + 1, 0);
    if (count < 1 || count > kMaxSamples || count > kAi24VolLen)
        fail("AI-24 callback given a sample count outside 1..255", K + 1, count);
    std::memcpy(g_aiCopy, samples, sizeof(float) * count);
    checkCopied(samples, ai24Data(K + 1) + kAi24DataSamples, sizeof(float) * count,
                "AI-24 samples differ from the block", K + 1);
}

template <int K> void ai12Callback(float *samples, unsigned short count, unsigned int)
{
    if (samples != kAi12[K].vol)
        fail("AI-12 callback given a buffer other than its mailbox", K + 1, 0);
    if (count < 1 || count > kMaxSamples || count > kAi12VolLen)
        fail("AI-12 callback given a sample count outside 1..255", K + 1, count);
    std::memcpy(g_aiCopy, samples, sizeof(float) * count);
    checkCopied(samples, ai12Data(K + 1) + kAi12DataSamples, sizeof(float) * count,
                "AI-12 samples differ from the block", K + 1);
}

template <int K> void uartCallback(unsigned char *data, unsigned short count)
{
    if (data != kUart[K].rxBuf)
        fail("UART callback given a buffer other than its mailbox", K + 1, 0);
    if (count < 1 || count > kUartRxMaxBytes || count > kUartRxLen)
        fail("UART callback given a byte count outside 1..1023", K + 1, count);
    std::memcpy(g_uartCopy, data, count);
    checkCopied(data, uartRxRegion(K + 1) + kRegionData, count, "UART bytes differ from the region",
                K + 1);
}

template <int K> void canCallback(__CanRxBuffer *buf)
{
    if (buf != kCan[K].rx)
        fail("CAN callback given a buffer other than its mailbox", K + 1, 0);
    if (buf->Count > KOVRA_CAN_RX_MAX_FRAMES)
        fail("CAN callback given a record count above 2050", K + 1, buf->Count);
    std::memcpy(g_canCopy.Frames, buf->Frames, sizeof(CanRxFrame) * buf->Count);
    checkCanAppend(K, buf);
}

template <int... K>
constexpr std::array<AIRcvCallback, sizeof...(K)> ai24Table(std::integer_sequence<int, K...>)
{
    return {ai24Callback<K>...};
}
template <int... K>
constexpr std::array<AIRcvCallback, sizeof...(K)> ai12Table(std::integer_sequence<int, K...>)
{
    return {ai12Callback<K>...};
}
template <int... K>
constexpr std::array<UartRcvCallback, sizeof...(K)> uartTable(std::integer_sequence<int, K...>)
{
    return {uartCallback<K>...};
}
template <int... K>
constexpr std::array<CanRcvCallback, sizeof...(K)> canTable(std::integer_sequence<int, K...>)
{
    return {canCallback<K>...};
}

constexpr auto kAi24Callbacks = ai24Table(std::make_integer_sequence<int, kAi24Channels>{});
constexpr auto kAi12Callbacks = ai12Table(std::make_integer_sequence<int, kAi12Channels>{});
constexpr auto kUartCallbacks = uartTable(std::make_integer_sequence<int, kUartChannels>{});
constexpr auto kCanCallbacks = canTable(std::make_integer_sequence<int, kCanChannels>{});

// Puts the mailboxes into the state the trailer describes.
void setMailboxes(const uint8_t *in)
{
    const uint32_t registered = ~rdTrailer<uint32_t>(in, kTrCallbacksOff);
    int slot = 0;
    for (size_t k = 0; k < kAi24Channels; ++k, ++slot)
        kAi24[k].callback->store((registered >> slot) & 1 ? kAi24Callbacks[k] : nullptr);
    for (size_t k = 0; k < kAi12Channels; ++k, ++slot)
        kAi12[k].callback->store((registered >> slot) & 1 ? kAi12Callbacks[k] : nullptr);
    for (size_t k = 0; k < kUartChannels; ++k, ++slot)
        kUart[k].callback->store((registered >> slot) & 1 ? kUartCallbacks[k] : nullptr);
    for (size_t k = 0; k < kCanChannels; ++k, ++slot)
        kCan[k].callback->store((registered >> slot) & 1 ? kCanCallbacks[k] : nullptr);

    for (size_t k = 0; k < kCanChannels; ++k) {
        g_canStartCount[k] = rdTrailer<uint16_t>(in, kTrCanRxCount + 2 * k);
        kCan[k].rx->Count = g_canStartCount[k];
    }
}

// What must hold after every inbound pass, whatever the image held.
void checkAfterInbound()
{
    for (size_t k = 0; k < kCanChannels; ++k) {
        if (!kCan[k].callback->load())
            checkCanAppend(int(k), kCan[k].rx);
        if (g_canStartCount[k] <= KOVRA_CAN_RX_MAX_FRAMES &&
            kCan[k].rx->Count > KOVRA_CAN_RX_MAX_FRAMES)
            fail("CAN receive mailbox count above 2050", int(k) + 1, kCan[k].rx->Count);
    }
    for (size_t k = 0; k < kUartChannels; ++k) {
        if (*kUart[k].rxCount > kUartRxMaxBytes)
            fail("UART receive counter above 1023", int(k) + 1, long(*kUart[k].rxCount));
    }
    for (size_t k = 0; k < kAi24Channels; ++k) {
        if (kAi24[k].count->load() > kMaxSamples)
            fail("AI-24 sample counter above 255", int(k) + 1, kAi24[k].count->load());
    }
    for (size_t k = 0; k < kAi12Channels; ++k) {
        if (kAi12[k].count->load() > kMaxSamples)
            fail("AI-12 sample counter above 255", int(k) + 1, kAi12[k].count->load());
    }
}

// The outbound pass with transmit counters in any state: it must never
// describe more than a region holds.
void runOutbound(const uint8_t *in)
{
    {
        KOVRATxQueueGuard guard;
        for (size_t k = 0; k < kUartChannels; ++k)
            *kUart[k].txCount = rdTrailer<uint32_t>(in, kTrUartTxCount + 4 * k);
        for (size_t k = 0; k < kCanChannels; ++k)
            *kCan[k].txCount = rdTrailer<uint16_t>(in, kTrCanTxCount + 2 * k);
    }
    uint8_t *img = PsramEncodeImage();
    std::memset(img, 0, kImageSize);
    TimerFuncPer100msForWrite();
    for (int ch = 1; ch <= int(kCanChannels); ++ch) {
        const uint16_t len = rd16(img, canTxRegion(ch) + kRegionLength);
        if (len > kCanTxDataSize || len % kCanTxRecordSize != 0)
            fail("CAN transmit length outside the region", ch, len);
    }
    for (int uart = 1; uart <= int(kUartChannels); ++uart) {
        const uint16_t len = rd16(img, uartTxRegion(uart) + kRegionLength);
        if (len > kUartTxDataSize)
            fail("UART transmit count outside the region", uart, len);
    }
    // Leave no queue behind for the next input.
    for (int i = 0; i < 4; ++i) {
        {
            KOVRATxQueueGuard guard;
            for (size_t k = 0; k < kUartChannels; ++k)
                *kUart[k].txCount = 0;
            for (size_t k = 0; k < kCanChannels; ++k)
                *kCan[k].txCount = 0;
        }
        std::memset(img, 0, kImageSize);
        TimerFuncPer100msForWrite();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static uint8_t in[kInputSize];
    std::memset(in, 0, sizeof in);
    std::memcpy(in, data, size < sizeof in ? size : sizeof in);

    setMailboxes(in);
    const int rounds = 1 + in[kTrRounds] % 4;
    for (int r = 0; r < rounds; ++r) {
        std::memcpy(PsramEncodeImage(), in, kImageSize);
        g_img = in;
        for (size_t k = 0; k < kCanChannels; ++k)
            g_canBefore[k] = kCan[k].rx->Count;
        TimerFuncPer100msForRead();
        checkAfterInbound();
    }
    if (in[kTrFlags] & kTrRunOutbound)
        runOutbound(in);
    return 0;
}
