// Writes the seed corpus of the inbound-pass fuzzer: images a co-processor
// could leave on a chip, from the all-zero image and a full, well-formed one
// to every count at and past its limit, missing markers, boards that vanish
// with their blocks still present, self-check codes of every kind, random
// bytes, and mailboxes in unusual states (a CAN mailbox near or past 2050
// records, no consumer registered, several passes, transmit counters out of
// range). Each seed is one file; the fuzzer starts from them and ctest
// replays them.
//
// Usage: kovra_fuzz_seeds OUTDIR
#include "engine/image_layout.h"
#include "tests/fuzz/fuzz_input.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace kovra;
using namespace kovra::fuzz;

namespace {

struct Input {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kInputSize, 0);
    uint8_t *img() { return bytes.data(); }
};

// ------------------------------------------------------ well-formed regions

void header(Input &in, uint32_t counter)
{
    wr16(in.img(), kInHeader, kInHeaderMarker);
    wrCounter(in.img(), kInCounterHi, counter);
}

void boards(Input &in, uint16_t connected)
{
    uint8_t *img = in.img();
    wr16(img, kInAi24Connected, connected);
    wr16(img, kInAi12Connected, connected);
    for (size_t b = 0; b < kAoBoards; ++b)
        wr16(img, kInAoConnected[b], connected);
    wr16(img, kInDo24Connected, connected);
}

// A CAN receive region with `len` in its length word and whole records
// written as far as the region allows.
void canRx(Input &in, int ch, uint16_t len)
{
    uint8_t *img = in.img();
    const size_t region = canRxRegion(ch);
    wr16(img, region + kRegionMarker, uint16_t(kCanRxMarker + ch - 1));
    wr16(img, region + kRegionLength, len);
    for (size_t r = 0; r < kCanRxRegionRecords && (r + 1) * kCanRxRecordSize <= len; ++r) {
        const size_t rec = region + kRegionData + r * kCanRxRecordSize;
        wr32(img, rec, uint32_t(0x100 + r));
        img[rec + 4] = 8;
        for (int b = 0; b < 8; ++b)
            img[rec + 5 + b] = uint8_t(r + b);
        wr32(img, rec + 16, uint32_t(1000 * r));
    }
}

void uartRx(Input &in, int uart, uint16_t count)
{
    uint8_t *img = in.img();
    const size_t region = uartRxRegion(uart);
    wr16(img, region + kRegionMarker, uint16_t(kUartRxMarker + uart - 1));
    wr16(img, region + kRegionLength, count);
    for (size_t i = 0; i < kUartRxDataSize && i < count; ++i)
        img[region + kRegionData + i] = uint8_t(i * 7 + uart);
}

void ai24Block(Input &in, int ch, uint16_t n)
{
    uint8_t *img = in.img();
    const size_t block = ai24Data(ch);
    wr16(img, block, uint16_t(kAi24DataMarker + ch - 1));
    wr16(img, block + kAi24DataCount, n);
    for (size_t i = 0; i < kSampleSlots && i < n; ++i)
        wrf32(img, block + kAi24DataSamples + 4 * i, 2.5f + 0.001f * float(i));
    wr32(img, block + kAi24DataConfigReg, 0x00000110);
    wr32(img, block + kAi24DataModeReg, 0x00080060);
    wr16(img, block + kAi24DataStatusReg, 0x80);
    wr32(img, block + kAi24DataZeroCalReg, 0x800000);
    wr32(img, block + kAi24DataFullScaleReg, 0x5A0000);
    wr16(img, block + kAi24DataExtGain, 1);
    wrCounter(img, block + kAi24DataTimerHi, 123456u * uint32_t(ch));
}

void ai12Block(Input &in, int ch, uint16_t n)
{
    uint8_t *img = in.img();
    const size_t block = ai12Data(ch);
    wr16(img, block, uint16_t(kAi12DataMarker + ch - 1));
    wr16(img, block + kAi12DataCount, n);
    for (size_t i = 0; i < kSampleSlots && i < n; ++i)
        wrf32(img, block + kAi12DataSamples + 4 * i, -1.25f + 0.002f * float(i));
    wr16(img, block + kAi12DataExtGain, 2);
    wrCounter(img, block + kAi12DataTimerHi, 654321u * uint32_t(ch));
}

void aoFaults(Input &in)
{
    uint8_t *img = in.img();
    for (size_t b = 0; b < kAoBoards; ++b) {
        wr16(img, kAoFault[b], kAoFaultMarker[b]);
        for (size_t i = 0; i < kAoOutputs; ++i)
            wr16(img, kAoFault[b] + kAoFaultWords + 2 * i, uint16_t(i % 2));
    }
}

void digitalInputs(Input &in)
{
    uint8_t *img = in.img();
    wr16(img, kDiBlock, kDiMarker);
    for (size_t i = 0; i < kDiCount; ++i)
        wr16(img, kDiInputs + 2 * i, uint16_t(0xFF00 | (i & 1)));
}

void selfChecks(Input &in, uint16_t canCode, uint16_t serialCode)
{
    uint8_t *img = in.img();
    wr16(img, kCanCheck, kCanCheckMarker);
    for (int c = 0; c < 2; ++c)
        wr16(img, kCanCheckCode + 2 * c, canCode);
    wr16(img, kSerialCheck, kSerialCheckMarker);
    for (int p = 0; p < 4; ++p)
        wr16(img, kSerialCheckRs485Code + 2 * p, serialCode);
    for (int p = 0; p < 2; ++p)
        wr16(img, kSerialCheckRs232Code + 2 * p, serialCode);
    wr16(img, kMemCheck, kMemCheckMarker);
    wr16(img, kMemCheckCode, 0x0001);
    wr16(img, kMemCheckResult, 0x0101);
}

// Every region present with the given counts.
Input fixture(uint16_t canLen, uint16_t uartCount, uint16_t samples)
{
    Input in;
    header(in, 0x00012345);
    boards(in, 1);
    for (int ch = 1; ch <= int(kCanChannels); ++ch)
        canRx(in, ch, canLen);
    for (int uart = 1; uart <= int(kUartChannels); ++uart)
        uartRx(in, uart, uartCount);
    for (int ch = 1; ch <= int(kAi24Channels); ++ch)
        ai24Block(in, ch, samples);
    for (int ch = 1; ch <= int(kAi12Channels); ++ch)
        ai12Block(in, ch, samples);
    aoFaults(in);
    digitalInputs(in);
    selfChecks(in, 0, 0);
    return in;
}

Input full()
{
    return fixture(uint16_t(kCanRxRegionRecords * kCanRxRecordSize), 1023, 255);
}

// ------------------------------------------------------------ mailbox state

Input &canStartCount(Input &in, uint16_t count)
{
    for (size_t k = 0; k < kCanChannels; ++k)
        wrTrailer<uint16_t>(in.img(), kTrCanRxCount + 2 * k, count);
    return in;
}

// `registered` has a bit set for every slot that gets a callback.
Input &callbacks(Input &in, uint32_t registered)
{
    wrTrailer<uint32_t>(in.img(), kTrCallbacksOff, ~registered);
    return in;
}

constexpr uint32_t kNoCanConsumer = ~(3u << 18);

Input &rounds(Input &in, int n)
{
    in.bytes[kTrRounds] = uint8_t(n - 1);
    return in;
}

Input &outbound(Input &in, uint32_t uartTx, uint16_t canTx)
{
    in.bytes[kTrFlags] |= kTrRunOutbound;
    for (size_t k = 0; k < kUartChannels; ++k)
        wrTrailer<uint32_t>(in.img(), kTrUartTxCount + 4 * k, uartTx);
    for (size_t k = 0; k < kCanChannels; ++k)
        wrTrailer<uint16_t>(in.img(), kTrCanTxCount + 2 * k, canTx);
    return in;
}

Input randomImage(uint32_t seed, bool withMarkers)
{
    std::mt19937 gen(seed);
    Input in = withMarkers ? full() : Input();
    for (size_t i = 0; i < kImageSize; ++i) {
        // Keep the markers of a well-formed image and scramble the rest, so
        // the counts and payloads behind present markers are random.
        if (withMarkers && i % 2 == 0 && (rd16(in.img(), i) & 0xFF00) == 0xAA00)
            ++i;
        else
            in.bytes[i] = uint8_t(gen());
    }
    return in;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];

    std::vector<std::pair<std::string, std::function<Input()>>> seeds = {
        {"zero", [] { return Input(); }},
        {"full", [] { return full(); }},
        {"small", [] { return fixture(20, 1, 1); }},
        {"ones",
         [] {
             Input in;
             std::fill(in.bytes.begin(), in.bytes.begin() + kImageSize, 0xFF);
             return in;
         }},
        // CAN receive lengths around every bound: a partial record, the whole
        // region with its trailing bytes, past the region, the 410-record
        // bound and the largest word.
        {"can-len-19", [] { return fixture(19, 1, 1); }},
        {"can-len-25", [] { return fixture(25, 1, 1); }},
        {"can-len-1028", [] { return fixture(1028, 1, 1); }},
        {"can-len-1029", [] { return fixture(1029, 1, 1); }},
        {"can-len-8200", [] { return fixture(8200, 1, 1); }},
        {"can-len-8219", [] { return fixture(8219, 1, 1); }},
        {"can-len-8220", [] { return fixture(8220, 1, 1); }},
        {"can-len-ffff", [] { return fixture(0xFFFF, 1, 1); }},
        // The CAN mailbox near its limit, past it, and filled over several
        // passes with no consumer registered.
        {"can-overflow",
         [] {
             Input in = fixture(1020, 1, 1);
             return callbacks(canStartCount(in, 2000), kNoCanConsumer);
         }},
        {"can-at-2050",
         [] {
             Input in = fixture(20, 1, 1);
             return canStartCount(in, 2050);
         }},
        {"can-count-ffff",
         [] {
             Input in = fixture(1020, 1, 1);
             return canStartCount(in, 0xFFFF);
         }},
        {"can-accumulate",
         [] {
             Input in = fixture(1028, 1, 1);
             return rounds(callbacks(canStartCount(in, 1900), kNoCanConsumer), 4);
         }},
        // UART and sample counts at and past their limits.
        {"uart-1023", [] { return fixture(20, 1023, 1); }},
        {"uart-1024", [] { return fixture(20, 1024, 1); }},
        {"uart-ffff", [] { return fixture(20, 0xFFFF, 1); }},
        {"samples-0", [] { return fixture(20, 1, 0); }},
        {"samples-256", [] { return fixture(20, 1, 256); }},
        {"samples-ffff", [] { return fixture(20, 1, 0xFFFF); }},
        // Markers missing: the first AI-24 block (hides the others), an AI-12
        // block in the middle of the chain, every region but its data.
        {"ai24-ch1-marker-missing",
         [] {
             Input in = full();
             wr16(in.img(), ai24Data(1), 0);
             return in;
         }},
        {"ai12-ch4-marker-missing",
         [] {
             Input in = full();
             wr16(in.img(), ai12Data(4), 0);
             return in;
         }},
        {"markers-missing",
         [] {
             Input in = full();
             for (size_t i = 0; i + 1 < kImageSize; i += 2)
                 if ((rd16(in.img(), i) & 0xFF00) == 0xAA00)
                     wr16(in.img(), i, 0);
             return in;
         }},
        // Boards gone with their blocks still in the image.
        {"boards-absent",
         [] {
             Input in = full();
             boards(in, 0);
             return in;
         }},
        // Self-check codes of every kind, and codes that mean nothing.
        {"selfcheck-can-1",
         [] {
             Input in = full();
             selfChecks(in, 1, 0xE001);
             return in;
         }},
        {"selfcheck-can-4",
         [] {
             Input in = full();
             selfChecks(in, 4, 0xE002);
             return in;
         }},
        {"selfcheck-can-5",
         [] {
             Input in = full();
             selfChecks(in, 5, 0xE003);
             return in;
         }},
        {"selfcheck-ffff",
         [] {
             Input in = full();
             selfChecks(in, 0xFFFF, 0xFFFF);
             return in;
         }},
        // Random bytes, with and without the markers of a well-formed image.
        {"random-1", [] { return randomImage(1, false); }},
        {"random-2", [] { return randomImage(2, false); }},
        {"random-markers-1", [] { return randomImage(3, true); }},
        {"random-markers-2", [] { return randomImage(4, true); }},
        // The outbound pass after decoding, with transmit counters at and past
        // what a region takes.
        {"outbound-in-range",
         [] {
             Input in = full();
             return outbound(in, 511, 64);
         }},
        {"outbound-carry",
         [] {
             Input in = full();
             return outbound(in, 512, 149);
         }},
        {"outbound-past",
         [] {
             Input in = full();
             return outbound(in, 1025, 150);
         }},
        {"outbound-max",
         [] {
             Input in = full();
             return outbound(in, 0xFFFFFFFF, 0xFFFF);
         }},
    };

    int written = 0;
    for (auto &seed : seeds) {
        const Input in = seed.second();
        const std::string path = dir + "/" + seed.first + ".img";
        FILE *f = std::fopen(path.c_str(), "wb");
        if (!f || std::fwrite(in.bytes.data(), 1, in.bytes.size(), f) != in.bytes.size()) {
            std::fprintf(stderr, "make_seeds: cannot write %s\n", path.c_str());
            if (f)
                std::fclose(f);
            return 1;
        }
        std::fclose(f);
        ++written;
    }
    std::printf("make_seeds: %d seeds in %s\n", written, dir.c_str());
    return 0;
}
