// The exchange cycle over a memory file: the select tick, the exchange tick,
// the alternation of the chips, the start-up messages, the stop, and the
// timing on a slow bus.
#include "engine_test_util.h"

#include "common/owner_lock.h"

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

using namespace kovra_test;

namespace {

class Cycle : public testing::Test
{
protected:
    void SetUp() override
    {
        resetMailboxes();
        mem.use();
    }
    void TearDown() override
    {
        PsramEncodeDeInit();
        PsramEncodeSetManualTicksForTest(false);
        PsramEncodeFailTimerForTest(0);
        PsramEncodeSetCopyDelayForTest(0);
        PsramEncodeSetExchangeObserverForTest(nullptr);
        unsetenv("KOVRA_MEM_DEVICE");
    }
    void tick() { ReaTimerTicker(sigval{}); }
    // An inbound area that says something on every region kind.
    void fillInbound(uint8_t *chip)
    {
        std::memset(chip + kInArea, 0x3C, kInClearSize);
        wr16(chip, kInHeader, kInHeaderMarker);
        wrCounter(chip, kInCounterHi, 0x00010002);
        wr16(chip, kInAi24Connected, 1);
        wr16(chip, kInAi24Status, 0x99);
    }
    bool inboundZero(const uint8_t *chip)
    {
        for (size_t i = kInArea; i < kInArea + kInClearSize; ++i)
            if (chip[i] != 0)
                return false;
        return true;
    }
    MemFile mem;
};

TEST_F(Cycle, SelectsCs0ThenExchangesThenAlternates)
{
    PsramEncodeSetManualTicksForTest(true);
    Output o = capture([] { PsramEncodeInit(); });
    ASSERT_NE(o.err.find("PsramEncodeInit() success."), std::string::npos) << o.err;
    fillInbound(mem.chip(0));
    fillInbound(mem.chip(1));
    WriteCounter = 41;

    tick(); // 1: select CS0, line high
    EXPECT_TRUE(mem.lineHigh());
    EXPECT_EQ(rd16(mem.chip(0), kOutHeader), 0) << "nothing exchanged on the select tick";
    tick(); // 2: exchange with CS0
    EXPECT_EQ(ReadCounter, 0x00010002u);
    EXPECT_EQ(CurAI24BrdStatus, 0x99);
    EXPECT_TRUE(inboundZero(mem.chip(0))) << "inbound data are taken once and erased";
    EXPECT_EQ(rd16(mem.chip(0), kOutHeader), kOutHeaderMarker);
    EXPECT_EQ(rd16(mem.chip(0), kEndMarker), kEndMarkerValue);
    EXPECT_EQ(rdCounter(mem.chip(0), kOutCounterHi), 41u);
    EXPECT_FALSE(inboundZero(mem.chip(1))) << "the other chip is untouched";

    for (int t = 3; t <= 10; ++t)
        tick(); // idle
    EXPECT_TRUE(mem.lineHigh());
    EXPECT_EQ(rd16(mem.chip(1), kOutHeader), 0);
    tick(); // 11: select CS1, line low
    EXPECT_FALSE(mem.lineHigh());
    tick(); // 12: exchange with CS1
    EXPECT_TRUE(inboundZero(mem.chip(1)));
    EXPECT_EQ(rdCounter(mem.chip(1), kOutCounterHi), 42u) << "one more than on the other chip";
    EXPECT_EQ(rdCounter(mem.chip(0), kOutCounterHi), 41u);
    for (int t = 13; t <= 21; ++t)
        tick();
    EXPECT_TRUE(mem.lineHigh()) << "tick 21 selects CS0 again";
}

TEST_F(Cycle, OutboundAreaOfAnIdleExchangeHoldsOnlyMarkersPrefixAndCounter)
{
    PsramEncodeSetManualTicksForTest(true);
    capture([] { PsramEncodeInit(); });
    std::memset(mem.chip(0), 0xFF, kImageSize);
    tick();
    tick();
    expectImage(mem.chip(0), idleImage(WriteCounter - 1));
}

TEST_F(Cycle, StartUpLogReadsAsAlways)
{
    Output o = capture([] { PsramEncodeInit(); });
    EXPECT_TRUE(PsramEncodeRunning());
    size_t at = after(o.err, "imx_init_drv() callling...\r\n: ", 0);
    at = after(o.err, "Psram imx_init_drv = NUX_OK \n: ", at);
    at = after(o.err, "CreateRealTimer() callling...\r\n: ", at);
    at = after(o.err, "PsramEncodeInit() success.\r\n: ", at);
    EXPECT_NE(at, std::string::npos) << o.err;
    at = after(o.out, "map_imx_regs", 0);
    EXPECT_EQ(at, std::string::npos);
    at = after(o.out, "timer_create() callling...\r\n", 0);
    at = after(o.out, "timer_settime() callling...\r\n", at);
    EXPECT_NE(at, std::string::npos) << o.out;
}

TEST_F(Cycle, TimerFailuresLeaveNoExchangeButStartUpEndsWithSuccess)
{
    for (int which : {1, 2}) {
        SCOPED_TRACE(which);
        PsramEncodeFailTimerForTest(which);
        Output o = capture([] { PsramEncodeInit(); });
        EXPECT_FALSE(PsramEncodeRunning());
        const char *what = which == 1 ? "timer_creat: " : "timer_settime: ";
        size_t at = after(o.err, what, 0);
        at = after(o.err, "CreateRealTimer failure!\r\n: ", at);
        at = after(o.err, "PsramEncodeInit() success.\r\n: ", at);
        EXPECT_NE(at, std::string::npos) << o.err;
        PsramEncodeStats before, later;
        PsramEncodeGetStats(&before);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        PsramEncodeGetStats(&later);
        EXPECT_EQ(before.exchanges, later.exchanges);
        PsramEncodeDeInit();
    }
}

struct Exchanges {
    std::mutex lock;
    std::vector<int> chips;
    std::vector<uint64_t> starts, ends;
};
Exchanges seen;

void observe(int chip, uint64_t start, uint64_t end)
{
    std::lock_guard<std::mutex> g(seen.lock);
    seen.chips.push_back(chip);
    seen.starts.push_back(start);
    seen.ends.push_back(end);
}

void resetSeen()
{
    std::lock_guard<std::mutex> g(seen.lock);
    seen.chips.clear();
    seen.starts.clear();
    seen.ends.clear();
}

// Runs the engine for `ms` and checks what a co-processor relies on: the chips
// alternate, no tick overlaps, and the exchanges keep to the 10 ms grid.
void runAndCheckTiming(int ms, uint64_t minExchangeNs)
{
    resetSeen();
    PsramEncodeSetExchangeObserverForTest(observe);
    PsramEncodeStats before;
    PsramEncodeGetStats(&before);
    const auto began = std::chrono::steady_clock::now();
    capture([] { PsramEncodeInit(); });
    ASSERT_TRUE(PsramEncodeRunning());
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    PsramEncodeDeInit();
    EXPECT_FALSE(PsramEncodeRunning());
    // The engine ran as long as this thread let it: a loaded machine oversleeps.
    const long ranMs = long(std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - began)
                                .count());

    PsramEncodeStats after;
    PsramEncodeGetStats(&after);
    EXPECT_EQ(after.overlaps, before.overlaps) << "a tick started while another ran";

    std::lock_guard<std::mutex> g(seen.lock);
    const size_t n = seen.chips.size();
    ASSERT_GE(n, size_t(ms / 10 * 6 / 10)) << "too few exchanges: the cycle stalls";
    EXPECT_LE(n, size_t(ranMs / 10 + 2)) << "a burst of exchanges in " << ranMs << " ms";
    EXPECT_EQ(seen.chips[0], 0) << "the first exchange is with CS0";
    for (size_t i = 1; i < n; ++i) {
        EXPECT_NE(seen.chips[i], seen.chips[i - 1]) << "the chips do not alternate at " << i;
        EXPECT_GE(seen.starts[i], seen.ends[i - 1]) << "exchanges overlap at " << i;
    }
    for (size_t i = 0; i < n; ++i)
        EXPECT_GE(seen.ends[i] - seen.starts[i], minExchangeNs);
    // The exchanges sit on a 10 ms grid: however late one single wake-up is,
    // the mean period over the run is 10 ms (cycles given up count as cycles).
    const uint64_t cycles = (n - 1) + (after.skippedCycles - before.skippedCycles);
    const double meanMs = double(seen.starts[n - 1] - seen.starts[0]) / double(cycles) / 1e6;
    EXPECT_NEAR(meanMs, 10.0, 0.5);
}

TEST_F(Cycle, RunningEngineExchangesEvery10msWithAlternatingChips)
{
    runAndCheckTiming(300, 0);
    const uint32_t a = rdCounter(mem.chip(0), kOutCounterHi);
    const uint32_t b = rdCounter(mem.chip(1), kOutCounterHi);
    EXPECT_EQ(a > b ? a - b : b - a, 1u) << "the last exchange leaves one chip one ahead";
}

TEST_F(Cycle, SlowBusKeepsTheCycleAndNeverOverlaps)
{
    // Both chips start with every receive region full: the first exchanges read most of the
    // inbound area, the later ones (after the write-back has zeroed it) only the markers.
    for (uint8_t *chip : {mem.chip(0), mem.chip(1)}) {
        for (int ch = 1; ch <= int(kCanChannels); ++ch) {
            wr16(chip, canRxRegion(ch), uint16_t(kCanRxMarker + ch - 1));
            wr16(chip, canRxRegion(ch) + kRegionLength, kCanRxDataSize);
        }
        for (int u = 1; u <= int(kUartChannels); ++u) {
            wr16(chip, uartRxRegion(u), uint16_t(kUartRxMarker + u - 1));
            wr16(chip, uartRxRegion(u) + kRegionLength, kUartRxMaxBytes);
        }
    }
    // The device's bus as modelled, about 2.4 ms per whole image moved.
    const double perImage = eimBusSeconds(kImageSize);
    PsramEncodeSetCopyDelayForTest(unsigned(perImage * 1e6));
    PsramEncodeStats before, after;
    PsramEncodeGetStats(&before);
    runAndCheckTiming(400, uint64_t(perImage * 1e9)); // the write-back at least
    PsramEncodeGetStats(&after);

    // The exchanges took the modelled time of what they moved, the lean copy-in included.
    std::lock_guard<std::mutex> g(seen.lock);
    uint64_t busyNs = 0;
    for (size_t i = 0; i < seen.chips.size(); ++i)
        busyNs += seen.ends[i] - seen.starts[i];
    const uint64_t moved = after.busBytes - before.busBytes;
    EXPECT_GT(moved, seen.chips.size() * kImageSize + 2 * 6 * kUartRxMaxBytes);
    EXPECT_GE(double(busyNs), eimBusSeconds(double(moved)) * 1e9 * 0.99);
}

TEST_F(Cycle, StopIsFinalAndRepeatable)
{
    resetSeen();
    PsramEncodeSetExchangeObserverForTest(observe);
    capture([] { PsramEncodeInit(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(PsramEncodeDeInit(), 1);
    size_t n;
    {
        std::lock_guard<std::mutex> g(seen.lock);
        n = seen.chips.size();
    }
    EXPECT_GT(n, 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    {
        std::lock_guard<std::mutex> g(seen.lock);
        EXPECT_EQ(seen.chips.size(), n) << "an exchange ran after the stop";
    }
    EXPECT_EQ(PsramEncodeDeInit(), 1);
    EXPECT_EQ(Cur_PSRAM_Chip_Flag, 0);
}

TEST_F(Cycle, TheApiStartsAndStopsTheEngine)
{
    capture([] { KOVRA_Q580Init(); });
    EXPECT_TRUE(PsramEncodeRunning());
    KOVRA_Q580DeInit();
    EXPECT_FALSE(PsramEncodeRunning());
    KOVRA_Q580DeInit();
    EXPECT_FALSE(PsramEncodeRunning());
}

std::atomic<int> stopCalls{0};
std::atomic<int> detailAtStop{-1};
void stopFromCallback(unsigned char *, unsigned short)
{
    stopCalls++;
    detailAtStop = RS485CheckRst[0].Detail[0];
    // What the stop must undo, left by the running engine.
    Cur_Uart1_RxCounter = 7;
    UART_RX_Buffer1[0] = 0x55;
    CAN1_RX_Buffer1.Count = 3;
    Cur_PSRAM_Chip_Flag = 1;
    PsramEncodeDeInit();
}
std::atomic<int> laterCalls{0};
void laterCallback(unsigned char *, unsigned short)
{
    laterCalls++;
}

bool allZero(const void *p, size_t n)
{
    const auto *b = static_cast<const uint8_t *>(p);
    return std::all_of(b, b + n, [](uint8_t v) { return v == 0; });
}

TEST_F(Cycle, StopFromACallbackLeavesTheStateOfAStopOnceTheThreadEnds)
{
    for (uint8_t *chip : {mem.chip(0), mem.chip(1)}) {
        for (int u : {1, 2}) {
            wr16(chip, uartRxRegion(u), uint16_t(kUartRxMarker + u - 1));
            wr16(chip, uartRxRegion(u) + kRegionLength, 1);
        }
    }
    stopCalls = 0;
    laterCalls = 0;
    detailAtStop = -1;
    // The callbacks are in place before the start: the first exchange takes the
    // bytes and erases them, and it may come before this thread runs again.
    KOVRASetRS485ChxCallback(1, stopFromCallback);
    KOVRASetRS485ChxCallback(2, laterCallback);
    capture([] { PsramEncodeInit(); });
    for (int i = 0; i < 2000 && PsramEncodeRunning(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_FALSE(PsramEncodeRunning());
    EXPECT_EQ(stopCalls, 1);
    EXPECT_EQ(detailAtStop, 1) << "the start's no-result state, seen from the running engine";
    EXPECT_EQ(laterCalls, 0) << "no callback after the stop";

    // No other thread has joined the engine's thread yet: it did the stop itself.
    EXPECT_EQ(Cur_Uart1_RxCounter, 0);
    EXPECT_EQ(UART_RX_Buffer1[0], 0);
    EXPECT_EQ(CAN1_RX_Buffer1.Count, 0);
    EXPECT_TRUE(allZero(RS485CheckRst, sizeof RS485CheckRst));
    EXPECT_TRUE(allZero(CANCheckRst, sizeof CANCheckRst));
    EXPECT_EQ(DatarecorderMemCheckRst.ErrCode, 0);
    EXPECT_EQ(imx_get_psram(0), nullptr) << "the chip windows are unmapped";
    EXPECT_EQ(imx_get_psram(1), nullptr);
    EXPECT_EQ(Cur_PSRAM_Chip_Flag, 0);
    EXPECT_EQ(kovra::OwnerLock::holderOf(mem.path().c_str(), kovra::OwnerLock::kEngine), 0)
        << "the RAM is given up";

    EXPECT_EQ(PsramEncodeDeInit(), 1);
    KOVRASetRS485ChxCallback(1, nullptr); // CS1's bytes are still there
    capture([] { PsramEncodeInit(); });
    EXPECT_TRUE(PsramEncodeRunning()) << "a start after it works";
}

// A restart asked for from the engine's own thread while another thread is
// stopping the engine: the stop joins the engine's thread, so the restart
// must return at once instead of waiting for the stop.
std::atomic<int> restartPhase{0};
void restartFromExchange(int, uint64_t, uint64_t)
{
    int armed = 1;
    if (!restartPhase.compare_exchange_strong(armed, 2))
        return;
    std::this_thread::sleep_for(std::chrono::milliseconds(30)); // the stop is joining now
    PsramEncodeInit();
    restartPhase = 3;
}

TEST_F(Cycle, RestartFromTheEngineThreadDuringAStopDoesNotDeadlock)
{
    PsramEncodeSetExchangeObserverForTest(restartFromExchange);
    capture([] { PsramEncodeInit(); });
    ASSERT_TRUE(PsramEncodeRunning());
    restartPhase = 1;
    for (int i = 0; i < 5000 && restartPhase != 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(restartPhase, 2);
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        PsramEncodeDeInit();
        stopped = true;
    });
    for (int i = 0; i < 2000 && !stopped; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!stopped) {
        // Deadlocked: nothing can be joined any more.
        fprintf(stderr, "the stop and the restart from the engine's thread deadlock\n");
        std::_Exit(1);
    }
    stopper.join();
    EXPECT_EQ(restartPhase, 3);
    EXPECT_FALSE(PsramEncodeRunning());
}

} // namespace
