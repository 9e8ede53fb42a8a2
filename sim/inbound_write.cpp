// Writing the inbound area of a chip: the boards' words, what came back on the
// buses and ports, the sample blocks and the check results, for the console's
// next exchange with that chip. The counterpart of the engine's inbound pass
// (engine/psram_read.cpp).
#include "sim/fixture.h"

#include "sim/simlog.h"

#include "engine/image_layout.h"

#include <QJsonArray>

#include <algorithm>
#include <atomic>
#include <cstring>

using namespace kovra;

namespace sim {

// Writes an inbound area in the order the console relies on: every data field
// in place first, then (after a release fence) the length and count words,
// then (after another) the markers that make the regions visible. Counts and
// markers go where the layout's region table puts them; faults of the
// scenario replace them on their way out.
class InboundWriter
{
public:
    InboundWriter(uint8_t *chip, const WriteFaults &faults) : m_chip(chip), m_faults(faults) {}

    // Clears what is left on the chip (markers included) before new data go in.
    void clear()
    {
        std::memset(m_chip + kInArea, 0, kInClearSize);
        std::atomic_thread_fence(std::memory_order_release);
    }
    uint8_t *chip() { return m_chip; }

    void count(int region, uint16_t value)
    {
        if (m_faults.countOn[region])
            value = m_faults.countValue[region];
        push(m_counts, m_countCount, kInRegions[size_t(region)].count, value);
    }
    void marker(int region)
    {
        uint16_t value = kInRegions[size_t(region)].value;
        if (m_faults.markerOff[region])
            value = m_faults.markerValue[region];
        push(m_markers, m_markerCount, kInRegions[size_t(region)].marker, value);
    }
    void commit()
    {
        std::atomic_thread_fence(std::memory_order_release); // data before counts
        for (int i = 0; i < m_countCount; ++i)
            wr16(m_chip, m_counts[i].off, m_counts[i].value);
        std::atomic_thread_fence(std::memory_order_release); // counts before markers
        for (int i = 0; i < m_markerCount; ++i)
            wr16(m_chip, m_markers[i].off, m_markers[i].value);
        std::atomic_thread_fence(std::memory_order_release);
    }

private:
    struct Word {
        size_t off;
        uint16_t value;
    };
    static constexpr int kMaxWords = RegionCount + 4;
    static void push(Word *list, int &n, size_t off, uint16_t value)
    {
        if (n < kMaxWords)
            list[n++] = Word{off, value};
    }

    uint8_t *m_chip;
    const WriteFaults &m_faults;
    Word m_counts[kMaxWords];
    Word m_markers[kMaxWords];
    int m_countCount = 0;
    int m_markerCount = 0;
};

// ------------------------------------------------------------------ writing

void Fixture::writeInbound(uint8_t *chip, double t, const WriteFaults &faults)
{
    InboundWriter w(chip, faults);
    w.clear();
    if (faults.random) {
        writeGarbage(w, faults.keepMarkers);
    } else {
        writeBoardWords(w);
        writeCan(w);
        writeUart(w);
        writeAi24(w, t);
        writeAi12(w, t);
        writeAoFaults(w);
        writeDi(w);
        writeSelfCheck(w, t);
        writeHeader(w);
    }
    w.commit();
}

void Fixture::writeGarbage(InboundWriter &w, bool keepMarkers)
{
    uint8_t *p = w.chip() + kInArea;
    for (size_t i = 0; i < kInClearSize; i += 4) {
        const uint32_t r = m_rng();
        std::memcpy(p + i, &r, std::min<size_t>(4, kInClearSize - i));
    }
    // Valid markers over random counts and data: the hardest input.
    if (keepMarkers)
        for (int r = 0; r < RegionCount; ++r)
            w.marker(r);
}

void Fixture::writeBoardWords(InboundWriter &w)
{
    struct BoardWords {
        int board;
        size_t connected, status;
    };
    const BoardWords boards[] = {{BoardAi24, kInAi24Connected, kInAi24Status},
                                 {BoardAi12, kInAi12Connected, kInAi12Status},
                                 {BoardAo1, kInAoConnected[0], kInAoStatus[0]},
                                 {BoardAo2, kInAoConnected[1], kInAoStatus[1]},
                                 {BoardDo24, kInDo24Connected, kInDo24Status}};
    for (const BoardWords &b : boards) {
        wr16(w.chip(), b.connected, m_settings->boards[b.board].connected ? 1 : 0);
        wr16(w.chip(), b.status, m_settings->boards[b.board].status);
    }
}

// Frames from the bus, at most one region's worth of records.
void Fixture::writeCan(InboundWriter &w)
{
    for (int ch = 1; ch <= int(kCanChannels); ++ch) {
        uint8_t *data = w.chip() + canRxRegion(ch) + kRegionData;
        std::deque<CanRecord> &q = m_canRx[ch - 1];
        const size_t n = std::min(q.size(), kCanRxRegionRecords);
        for (size_t i = 0; i < n; ++i)
            std::memcpy(data + i * kCanRxRecordSize, q[i].bytes, kCanRxRecordSize);
        q.erase(q.begin(), q.begin() + long(n));
        m_stats->canBack += n;
        w.count(RegionCan1 + ch - 1, uint16_t(n * kCanRxRecordSize));
        w.marker(RegionCan1 + ch - 1);
    }
}

// The loopback plugs return what was sent, in order.
void Fixture::writeUart(InboundWriter &w)
{
    for (int u = 1; u <= int(kUartChannels); ++u) {
        std::deque<uint8_t> &q = m_loop[u - 1];
        const size_t n = std::min(q.size(), kUartRxMaxBytes);
        std::copy(q.begin(), q.begin() + long(n), w.chip() + uartRxRegion(u) + kRegionData);
        q.erase(q.begin(), q.begin() + long(n));
        m_stats->serialBack += n;
        w.count(RegionUart1 + u - 1, uint16_t(n));
        w.marker(RegionUart1 + u - 1);
    }
}

// Every block carries the register file; samples while acquiring.
void Fixture::writeAi24(InboundWriter &w, double t)
{
    if (!m_settings->boards[BoardAi24].connected)
        return;
    uint8_t *chip = w.chip();
    for (int k = 1; k <= int(kAi24Channels); ++k) {
        const size_t blk = ai24Data(k);
        const Ai24Settings &reg = m_settings->ai24[k - 1];
        Acquisition &acq = m_ai24[k - 1];
        const int n = dueSamples(acq, ai24Rate(k - 1), ai24Block(k - 1), t);
        sayIfBlocksTooSmall(acq, "AI-24", k, ai24Block(k - 1), t);
        const uint32_t timer = blockTimer(acq);
        for (int i = 0; i < n; ++i)
            wrf32(chip, blk + kAi24DataSamples + 4 * size_t(i), sample(reg.level, reg.noise));
        acq.produced += uint64_t(n);
        m_stats->samples += uint64_t(n);
        wr32(chip, blk + kAi24DataConfigReg, reg.configReg);
        wr32(chip, blk + kAi24DataModeReg, reg.modeReg);
        wr16(chip, blk + kAi24DataStatusReg, ai24Status(k - 1));
        wr32(chip, blk + kAi24DataZeroCalReg, reg.zeroCalReg);
        wr32(chip, blk + kAi24DataFullScaleReg, reg.fullScaleReg);
        wr16(chip, blk + kAi24DataExtGain, reg.extGain);
        wrCounter(chip, blk + kAi24DataTimerHi, timer);
        w.count(RegionAi24Ch1 + k - 1, uint16_t(n));
        w.marker(RegionAi24Ch1 + k - 1);
    }
}

// All eight blocks, so that a channel at rest never hides the next.
void Fixture::writeAi12(InboundWriter &w, double t)
{
    if (!m_settings->boards[BoardAi12].connected)
        return;
    uint8_t *chip = w.chip();
    for (int k = 1; k <= int(kAi12Channels); ++k) {
        const size_t blk = ai12Data(k);
        const Ai12Settings &ch = m_settings->ai12[k - 1];
        Acquisition &acq = m_ai12[k - 1];
        const int n = dueSamples(acq, ch.rate, ch.blockSize, t);
        sayIfBlocksTooSmall(acq, "AI-12", k, ch.blockSize, t);
        const uint32_t timer = blockTimer(acq);
        for (int i = 0; i < n; ++i)
            wrf32(chip, blk + kAi12DataSamples + 4 * size_t(i), sample(ch.level, ch.noise));
        acq.produced += uint64_t(n);
        m_stats->samples += uint64_t(n);
        wr16(chip, blk + kAi12DataExtGain, ch.extGain);
        wrCounter(chip, blk + kAi12DataTimerHi, timer);
        w.count(RegionAi12Ch1 + k - 1, uint16_t(n));
        w.marker(RegionAi12Ch1 + k - 1);
    }
}

// The open-circuit outputs the scenario names.
void Fixture::writeAoFaults(InboundWriter &w)
{
    for (int b = 0; b < int(kAoBoards); ++b) {
        if (!m_settings->boards[BoardAo1 + b].connected)
            continue;
        for (int i = 0; i < int(kAoOutputs); ++i)
            wr16(w.chip(), kAoFault[b] + kAoFaultWords + 2 * size_t(i),
                 m_settings->aoOpen[b][i] ? 1 : 0);
        w.marker(RegionAo1 + b);
    }
}

// Wired to DO8 (each input high when an output wired to it is), or the
// scenario's input states; an input no output is wired to reads its state too.
void Fixture::writeDi(InboundWriter &w)
{
    const Settings &s = *m_settings;
    bool driven[kDiCount] = {};
    uint8_t wired[kDiCount] = {};
    for (int n = 0; n < int(kDo8Outputs); ++n) {
        driven[s.dioWiring[n]] = true;
        wired[s.dioWiring[n]] |= m_do8[n] ? 1 : 0;
    }
    for (int i = 0; i < int(kDiCount); ++i) {
        const uint8_t state = s.diStuck[i] >= 0         ? uint8_t(s.diStuck[i])
                              : s.dioWired && driven[i] ? wired[i]
                                                        : s.diInputs[i];
        wr16(w.chip(), kDiInputs + 2 * size_t(i), state);
    }
    w.marker(RegionDi);
}

// The self-check and memory-check results, on the writes that still carry them.
void Fixture::writeSelfCheck(InboundWriter &w, double t)
{
    if (m_selfCheckWrites <= 0)
        return;
    uint8_t *chip = w.chip();
    const SelfCheckSettings &sc = m_settings->selfCheck;
    QJsonArray can, rs485, rs232;
    for (size_t c = 0; c < kCanChannels; ++c) {
        wr16(chip, kCanCheckCode + 2 * c, sc.can[c]);
        can.append(sc.can[c]);
    }
    for (size_t p = 0; p < kRs485Ports; ++p) {
        wr16(chip, kSerialCheckRs485Code + 2 * p, sc.rs485[p]);
        rs485.append(sc.rs485[p]);
    }
    for (size_t p = 0; p < kRs232Ports; ++p) {
        wr16(chip, kSerialCheckRs232Code + 2 * p, sc.rs232[p]);
        rs232.append(sc.rs232[p]);
    }
    wr16(chip, kMemCheckCode, sc.memoryCode);
    wr16(chip, kMemCheckResult, sc.memoryGood ? 1 : 0);
    w.marker(RegionCanCheck);
    w.marker(RegionSerialCheck);
    w.marker(RegionMemCheck);
    if (m_selfCheckWrites == 2) {
        QJsonObject obj;
        obj.insert(QStringLiteral("can"), can);
        obj.insert(QStringLiteral("rs485"), rs485);
        obj.insert(QStringLiteral("rs232"), rs232);
        obj.insert(QStringLiteral("memoryCode"), sc.memoryCode);
        obj.insert(QStringLiteral("memoryGood"), sc.memoryGood);
        event(t, "self-check-results", obj);
    }
    --m_selfCheckWrites;
}

// The co-processor's exchange counter, then the marker.
void Fixture::writeHeader(InboundWriter &w)
{
    wrCounter(w.chip(), kInCounterHi, m_counter++);
    w.marker(RegionHeader);
}

} // namespace sim
