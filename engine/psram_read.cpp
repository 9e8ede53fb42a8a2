// Inbound pass: turns the inbound area of the image into mailbox results and
// hands received data to the registered callbacks. Every count in the image
// comes from the other side and is bounded before it is used.
#include "api/kovra-channels.h"
#include "engine/PsramEncode.h"
#include "engine/psram_internal.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

using namespace kovra;

extern "C" {
// ReadCounter follows the counter in the image header and keeps its value when the header marker
// is missing; ClearReadRegion zeroes both.
std::atomic<uint32_t> ReadCounter;
std::atomic<uint32_t> ReadCounterLast;
}

// Counts the result blocks received of each kind, so a new result can be told from an old one even
// when its contents are identical.
std::atomic<uint32_t> kovra::g_selfCheckRstCount[KOVRA_SELFCHECK_BLOCK_COUNT];

namespace {

// Each mailbox value is atomic by itself; relaxed order promises a reader nothing about how two of
// them relate.
constexpr auto kRelaxed = std::memory_order_relaxed;

// The stop is tested again at each lookup, so a callback that stops the engine silences the ones
// after it while the decoding itself runs on.
template <typename Fn> Fn callbackOf(const std::atomic<Fn> *slot)
{
    return engineStopping() ? nullptr : slot->load(std::memory_order_acquire);
}

// Appends each channel's new records to its receive buffer. Without a callback they pile up over
// successive passes until the buffer is full.
void decodeCan(const uint8_t *img)
{
    static const char *const kOverflow[kCanChannels] = {"Can1 OverFlow1\r\n", "Can2 OverFlow1\r\n"};
    for (size_t i = 0; i < kCanChannels; ++i) {
        const InRegion &r = kInRegions[kInRegionCan1 + i];
        if (rd16(img, r.marker) != r.value)
            continue;
        const size_t len = inPayloadBytes(r.kind, rd16(img, r.count));
        if (len == 0)
            continue;
        // Rounds down: a partial record at the end is copied below but not counted, so the next
        // append overwrites it.
        const size_t f = len / kCanRxRecordSize;
        __CanRxBuffer *rx = kCan[i].rx;
        // The callback is handed this buffer and can change Count; the clamp bounds the offset of
        // the copy whatever it holds.
        const size_t c = std::min<size_t>(rx->Count, KOVRA_CAN_RX_MAX_FRAMES);
        // An exact fit is still accepted. One record more drops the whole new block, sets Count to
        // the limit and still calls the callback, which empties the buffer.
        if (c + f > KOVRA_CAN_RX_MAX_FRAMES) {
            rx->Count = KOVRA_CAN_RX_MAX_FRAMES;
            std::perror(kOverflow[i]);
        } else {
            // A trailing partial record lands after the last counted one, still
            // inside the 2051-record array.
            std::memcpy(reinterpret_cast<uint8_t *>(rx->Frames) + kCanRxRecordSize * c,
                        img + r.payload, len);
            rx->Count = uint16_t(c + f);
        }
        if (CanRcvCallback cb = callbackOf(kCan[i].callback)) {
            cb(rx);
            // The consumer has taken the records: the next append starts at 0.
            rx->Count = 0;
        }
    }
}

// Unlike CAN, nothing accumulates: each block replaces the previous data and count of its channel.
// A pass without data leaves both as they were.
void decodeUart(const uint8_t *img)
{
    for (size_t i = 0; i < kUartChannels; ++i) {
        const UartChannel &u = kUart[i];
        const InRegion &r = kInRegions[kInRegionUart1 + i];
        if (rd16(img, r.marker) != r.value)
            continue;
        const size_t n = inPayloadBytes(r.kind, rd16(img, r.count));
        if (n == 0)
            continue;
        *u.rxCount = uint32_t(n);
        // The callback gets the mailbox buffer itself, so a consumer that needs the bytes after
        // the channel's next block must copy them.
        std::memcpy(u.rxBuf, img + r.payload, n);
        if (UartRcvCallback cb = callbackOf(u.callback))
            cb(u.rxBuf, uint16_t(n));
    }
}

// A zero gate word means the board is absent: samples and counts are cleared, while timers and
// register read-backs keep their last values.
void decodeAi24(const uint8_t *img)
{
    if (rd16(img, kInRegions[kInRegionAi24Ch1].gate) == 0) {
        CurAI24BrdConnected.store(0, kRelaxed);
        CurAI24BrdStatus.store(0, kRelaxed);
        for (const Ai24Channel &c : kAi24) {
            std::memset(c.vol, 0, kAi24VolClear * sizeof(float));
            c.count->store(0, kRelaxed);
        }
        return;
    }
    CurAI24BrdConnected.store(1, kRelaxed);
    CurAI24BrdStatus.store(rd16(img, kInAi24Status), kRelaxed);
    // Channels are decoded in order; a missing block marker ends the board.
    for (size_t k = 0; k < kAi24Channels; ++k) {
        const InRegion &r = kInRegions[kInRegionAi24Ch1 + k];
        const size_t b = r.marker;
        if (rd16(img, b) != r.value)
            break;
        const Ai24Channel &c = kAi24[k];
        // The payload length is in bytes and a sample is a 4-byte float, so 12 bytes give n = 3.
        const uint16_t n = uint16_t(inPayloadBytes(r.kind, rd16(img, r.count)) / 4);
        if (n != 0) {
            std::memcpy(c.vol, img + r.payload, 4u * n);
            // copyInbound fetches the counted span only for a block with a payload, so the timer
            // has to be read inside this branch; elsewhere it could be just the zeroed image.
            const uint32_t timer = rdCounter(img, r.counted.off);
            c.count->store(n, kRelaxed);
            c.timer->store(timer, kRelaxed);
            if (AIRcvCallback cb = callbackOf(c.callback))
                cb(c.vol, n, timer);
        }
        // Outside the sample test, so a block with a zero count still refreshes the register
        // read-backs.
        c.getConfig->store(rd32(img, b + kAi24DataConfigReg), kRelaxed);
        c.getMode->store(rd32(img, b + kAi24DataModeReg), kRelaxed);
        c.getStatus->store(uint8_t(rd16(img, b + kAi24DataStatusReg) & 0xFF), kRelaxed);
        c.getZeroCal->store(rd32(img, b + kAi24DataZeroCalReg), kRelaxed);
        c.getFullScale->store(rd32(img, b + kAi24DataFullScaleReg), kRelaxed);
        c.getGain->store(rd16(img, b + kAi24DataExtGain), kRelaxed);
    }
}

// Follows decodeAi24 in its gate and in ending at the first missing marker, but a channel without
// samples is skipped whole and the next one is still tried.
void decodeAi12(const uint8_t *img)
{
    if (rd16(img, kInRegions[kInRegionAi12Ch1].gate) == 0) {
        CurAI12BrdConnected.store(0, kRelaxed);
        CurAI12BrdStatus.store(0, kRelaxed);
        for (const Ai12Channel &c : kAi12) {
            std::memset(c.vol, 0, kAi12VolClear * sizeof(float));
            c.count->store(0, kRelaxed);
        }
        return;
    }
    CurAI12BrdConnected.store(1, kRelaxed);
    CurAI12BrdStatus.store(rd16(img, kInAi12Status), kRelaxed);
    for (size_t k = 0; k < kAi12Channels; ++k) {
        const InRegion &r = kInRegions[kInRegionAi12Ch1 + k];
        const size_t b = r.marker;
        if (rd16(img, b) != r.value)
            break;
        const Ai12Channel &c = kAi12[k];
        const uint16_t n = uint16_t(inPayloadBytes(r.kind, rd16(img, r.count)) / 4);
        if (n == 0)
            continue; // nothing of the channel is taken, the gain included
        // n comes from the bounded payload length, not from the raw count word, so this copy never
        // exceeds what inPayloadBytes allows.
        std::memcpy(c.vol, img + r.payload, 4u * n);
        const uint32_t timer = rdCounter(img, b + kAi12DataTimerHi);
        c.count->store(n, kRelaxed);
        c.gain->store(rd16(img, b + kAi12DataExtGain), kRelaxed);
        c.timer->store(timer, kRelaxed);
        if (AIRcvCallback cb = callbackOf(c.callback))
            cb(c.vol, n, timer);
    }
}

// Each analog output board is judged alone, so an absent one does not end the loop. Without its
// marker a block leaves the fault or input values of the last pass in place.
void decodeBoards(const uint8_t *img)
{
    for (size_t bd = 0; bd < kAoBoards; ++bd) {
        const AoBoard &a = kAo[bd];
        const InRegion &r = kInRegions[kInRegionAo1 + bd];
        const bool present = rd16(img, r.gate) != 0;
        a.connected->store(present ? 1 : 0, kRelaxed);
        // An absent board still delivers its status word.
        a.status->store(rd16(img, kInAoStatus[bd]), kRelaxed);
        if (!present || rd16(img, r.marker) != r.value)
            continue;
        // One 16-bit word per output, of which the low byte is kept: 0x0102 is stored as 2.
        for (size_t i = 0; i < kAoOutputs; ++i)
            a.fault[i].store(uint8_t(rd16(img, r.fixed.off + 2 * i) & 0xFF), kRelaxed);
    }

    // These two words have no marker, so they are taken on every pass and an all-zero image reads
    // as a disconnected board.
    CurDO24BrdConnected.store(rd16(img, kInDo24Connected) != 0 ? 1 : 0, kRelaxed);
    CurDO24BrdStatus.store(rd16(img, kInDo24Status), kRelaxed);

    if (rd16(img, kDiBlock) == kInRegions[kInRegionDi].value)
        for (size_t i = 0; i < kDiCount; ++i)
            DIO_Input_Status[i].store(uint8_t(rd16(img, kDiInputs + 2 * i) & 0xFF), kRelaxed);
}

// A serial self-check record: passed flag, then the details cleared by the
// two failure codes.
void serialResult(__RS422_Check_Rst &r, uint16_t code)
{
    // A code that is none of the three leaves the record untouched.
    if (code == 0) {
        r.Passed = 1;
        r.Detail[0] = r.Detail[1] = 0;
    } else if (code == kSerialCheckFail1) {
        // Just this code's own detail is written; the other keeps what an earlier result left
        // there.
        r.Passed = r.Detail[0] = 0;
    } else if (code == kSerialCheckFail2) {
        r.Passed = r.Detail[1] = 0;
    }
}

// Takes the three kinds of self-check block independently; a kind whose marker is missing keeps
// its last result and count.
void decodeResults(const uint8_t *img)
{
    // The counts rise before the results are filled in, so a reader must hold this lock to see a
    // count together with its results. No callback is called while it is held.
    std::lock_guard<std::mutex> lock(resultLock());
    if (rd16(img, kCanCheck) == kInRegions[kInRegionCanCheck].value) {
        g_selfCheckRstCount[KOVRA_SELFCHECK_CAN].fetch_add(1, kRelaxed);
        for (size_t c = 0; c < kCanChannels; ++c) {
            // One code word per channel, two bytes apart. Code 3 sets Fault[2]; faults add up over
            // successive results until a code 0 clears them, and a code above 4 changes nothing.
            const uint16_t code = rd16(img, kCanCheckCode + 2 * c);
            __CAN_Check_Rst &r = CANCheckRst[c];
            if (code == 0) {
                r.Passed = 1;
                std::memset(r.Fault, 0, sizeof r.Fault);
            } else if (code >= 1 && code <= 4) {
                r.Passed = 0;
                r.Fault[code - 1] = 1;
            }
        }
    }
    if (rd16(img, kSerialCheck) == kInRegions[kInRegionSerialCheck].value) {
        g_selfCheckRstCount[KOVRA_SELFCHECK_SERIAL].fetch_add(1, kRelaxed);
        for (size_t p = 0; p < 4; ++p)
            serialResult(RS485CheckRst[p], rd16(img, kSerialCheckRs485Code + 2 * p));
        for (size_t p = 0; p < 2; ++p)
            serialResult(RS232CheckRst[p], rd16(img, kSerialCheckRs232Code + 2 * p));
    }
    if (rd16(img, kMemCheck) == kInRegions[kInRegionMemCheck].value) {
        g_selfCheckRstCount[KOVRA_SELFCHECK_MEMORY].fetch_add(1, kRelaxed);
        DatarecorderMemCheckRst.ErrCode = rd16(img, kMemCheckCode);
        DatarecorderMemCheckRst.Passed = uint8_t(rd16(img, kMemCheckResult) & 0xFF);
    }
}

} // namespace

// Runs one inbound pass over PSRAM1. The callbacks run inside it on the calling thread, so a slow
// one delays the decoders that follow.
extern "C" void TimerFuncPer100msForRead(void)
{
    Psram = PSRAM1;
    const uint8_t *img = Psram;

    // A missing header only holds the counter back; the blocks below are still decoded, each by
    // its own marker or gate.
    if (rd16(img, kInHeader) == kInRegions[kInRegionHeader].value)
        ReadCounter.store(rdCounter(img, kInCounterHi), kRelaxed);
    decodeCan(img);
    decodeUart(img);
    decodeAi24(img);
    decodeAi12(img);
    decodeBoards(img);
    decodeResults(img);
}
