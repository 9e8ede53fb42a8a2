// The exchange cycle (see PsramEncode.h).
//
// One dedicated thread runs the 1 ms ticks of the 10-tick cycle on
// CLOCK_MONOTONIC, so setting the wall clock neither stalls nor bursts it.
// Only ticks 1 (select) and 2 (exchange) do work; the thread sleeps from the
// exchange straight to the next select, the idle ticks only count. Ticks never
// overlap: one thread runs them all, one after the other. Deadlines stay on
// the 10 ms grid: an exchange that overruns gives up the cycles it ate into
// instead of catching up with a burst.
#include "engine/PsramEncode.h"

#include "api/kovra-channels.h"
#include "engine/nux_drv.h"
#include "engine/psram_internal.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

using namespace kovra;

namespace kovra {
alignas(8) uint8_t PSRAM1[kImageSize];
uint8_t *Psram = PSRAM1;
} // namespace kovra

namespace {

constexpr uint64_t kTickNs = 1000000;       // 1 ms
constexpr uint64_t kCycleNs = 10 * kTickNs; // 10 ticks
constexpr uint16_t kCycleTicks = 10;
// A wake-up this far past its deadline counts as late: the select tick ran a tick late.
constexpr uint64_t kLateNs = kTickNs;
// The engine's thread under SCHED_FIFO at this priority, where the process may: above every
// normal thread (the GUI's included), below the kernel's interrupt threads (50), so that the
// bus, touch and network interrupts still come first.
constexpr int kEngineRtPriority = 20;

// Engine state; after start only the engine's thread touches it.
volatile uint8_t *psramFSMC;
uint8_t ReadOrWrite = 1; // non-zero: the next cycle selects CS0
uint16_t counters;
int exchangeChip; // chip selected for the current cycle

// The thread that stands for the 1 ms timer, and its hand-over.
pthread_t rtimerid;
bool threadStarted; // caller's side only
std::mutex lifecycleMutex;
std::mutex armMutex;
std::condition_variable armCv;
enum { kArmWaiting, kArmed, kArmAbort } armState = kArmWaiting;
uint64_t armStartNs;
std::atomic<bool> stopRequested{false};
std::atomic<bool> selfStopRequested{false}; // asked for from the engine's own thread
std::atomic<bool> running{false};

// Diagnostics.
std::atomic<int> inTick{0};
std::atomic<uint64_t> statTicks, statExchanges, statCs0, statCs1, statOverlaps, statSkipped,
    statMaxExchangeNs, statLastExchangeNs, statBusBytes, statLastBusBytes, statLateWakeups,
    statMaxWakeLateNs, statUnanswered;
std::atomic<int> rtPriority{kEngineRtPriority}; // 0: normal scheduling
std::atomic<int> rtPriorityInUse{0};

// Test hooks.
std::atomic<unsigned> copyDelayUs{0};
std::atomic<int> failTimer{0};
bool manualTicks;
std::atomic<PsramExchangeObserver> exchangeObserver{nullptr};

uint64_t nowNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

void sleepUntil(uint64_t ns)
{
    timespec ts;
    ts.tv_sec = time_t(ns / 1000000000u);
    ts.tv_nsec = long(ns % 1000000000u);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

// The device's bus, slowed to copyDelayUs per whole image and in proportion for a part of it.
void slowBus(size_t bytes)
{
    if (unsigned us = copyDelayUs.load(std::memory_order_relaxed))
        sleepUntil(nowNs() + uint64_t(us) * 1000u * bytes / kImageSize);
}

void exchange()
{
    const uint64_t start = nowNs();
    std::memset(Psram, 0, kImageSize);
    const size_t in = copyInbound(Psram, psramFSMC);
    slowBus(in);
    // The co-processor writes a new counter into every answer, and the write-back
    // clears the inbound area: a counter that stands is an exchange it left
    // unanswered, and what this exchange sends it may never read.
    const uint32_t answeredBefore = ReadCounter.load(std::memory_order_relaxed);
    TimerFuncPer100msForRead();
    if (ReadCounter.load(std::memory_order_relaxed) == answeredBefore)
        statUnanswered.fetch_add(1, std::memory_order_relaxed);
    if (engineStopping())
        return; // stopped from a callback: the chip may be unmapped already
    std::memset(Psram, 0, kImageSize);
    TimerFuncPer100msForWrite();
    const size_t out = copyOut(psramFSMC, Psram);
    slowBus(out);
    const uint64_t end = nowNs();

    statBusBytes.fetch_add(in + out, std::memory_order_relaxed);
    statLastBusBytes.store(in + out, std::memory_order_relaxed);
    statExchanges.fetch_add(1, std::memory_order_relaxed);
    (exchangeChip == 0 ? statCs0 : statCs1).fetch_add(1, std::memory_order_relaxed);
    statLastExchangeNs.store(start, std::memory_order_relaxed);
    if (end - start > statMaxExchangeNs.load(std::memory_order_relaxed))
        statMaxExchangeNs.store(end - start, std::memory_order_relaxed);
    if (PsramExchangeObserver obs = exchangeObserver.load(std::memory_order_acquire))
        obs(exchangeChip, start, end);
}

int finishStop();

void *engineThread(void *)
{
    {
        std::unique_lock<std::mutex> lock(armMutex);
        armCv.wait(lock, [] { return armState != kArmWaiting; });
        if (armState == kArmAbort) {
            running.store(false, std::memory_order_release);
            return nullptr;
        }
    }
    union sigval value;
    value.sival_ptr = &rtimerid;
    uint64_t cycleStart = armStartNs; // the first expiry comes at once

    while (!stopRequested.load(std::memory_order_acquire)) {
        sleepUntil(cycleStart);
        if (stopRequested.load(std::memory_order_acquire))
            break;
        const uint64_t selected = nowNs();
        if (selected > cycleStart + kLateNs)
            statLateWakeups.fetch_add(1, std::memory_order_relaxed);
        if (selected > cycleStart &&
            selected - cycleStart > statMaxWakeLateNs.load(std::memory_order_relaxed))
            statMaxWakeLateNs.store(selected - cycleStart, std::memory_order_relaxed);
        ReaTimerTicker(value); // tick 1: select the chip, drive the line
        // The line changes one full tick before the exchange, even when the
        // select itself ran late.
        sleepUntil(std::max(cycleStart + kTickNs, selected + kTickNs));
        if (stopRequested.load(std::memory_order_acquire))
            break;
        ReaTimerTicker(value); // tick 2: exchange
        for (uint16_t t = 3; t <= kCycleTicks; ++t)
            ReaTimerTicker(value); // idle ticks: they only count

        cycleStart += kCycleNs;
        const uint64_t now = nowNs();
        while (cycleStart < now) {
            cycleStart += kCycleNs;
            statSkipped.fetch_add(1, std::memory_order_relaxed);
        }
    }
    // Asked to stop by a callback: nobody else can do the rest of the stop
    // while this thread still runs, so it does it on its way out. A thread
    // that joins this one afterwards finds the stop done.
    if (selfStopRequested.load(std::memory_order_acquire))
        finishStop();
    running.store(false, std::memory_order_release);
    return nullptr;
}

// Stops and joins the thread; harmless when none runs.
void stopThread()
{
    if (!threadStarted)
        return;
    stopRequested.store(true, std::memory_order_release);
    {
        std::lock_guard<std::mutex> lock(armMutex);
        if (armState == kArmWaiting)
            armState = kArmAbort;
    }
    armCv.notify_all();
    pthread_join(rtimerid, nullptr);
    threadStarted = false;
    stopRequested.store(false, std::memory_order_relaxed);
    selfStopRequested.store(false, std::memory_order_relaxed);
}

// Puts the engine's thread under SCHED_FIFO at the priority asked for, where the process may (as
// root, with CAP_SYS_NICE, or up to its RLIMIT_RTPRIO), or back to normal scheduling. Where it
// may not, the thread keeps normal scheduling and the first refusal says so in one line.
void applyPriority(pthread_t thread)
{
    const int want = rtPriority.load();
    sched_param param{};
    int rc = 0;
    if (want > 0) {
        param.sched_priority = want;
        rc = pthread_setschedparam(thread, SCHED_FIFO, &param);
        rlimit limit{};
        if (rc == EPERM && getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur > 0 &&
            limit.rlim_cur < rlim_t(want)) {
            param.sched_priority = int(limit.rlim_cur);
            rc = pthread_setschedparam(thread, SCHED_FIFO, &param);
        }
        if (rc == 0) {
            rtPriorityInUse.store(param.sched_priority);
            return;
        }
        static std::atomic<bool> told{false};
        if (!told.exchange(true))
            std::fprintf(stderr,
                         "kovra-engine: no real-time priority (%s); the exchange thread runs at "
                         "normal priority\n",
                         std::strerror(rc));
    }
    param.sched_priority = 0;
    pthread_setschedparam(thread, SCHED_OTHER, &param);
    rtPriorityInUse.store(0);
}

bool onEngineThread()
{
    return threadStarted && pthread_equal(pthread_self(), rtimerid);
}

// Steps 7 and 8 of the start: "create" and "arm" the 1 ms timer, which here is
// the engine's own thread; the messages read as they always have.
void createRealTimer()
{
    puts("timer_create() callling...\r");
    fflush(stdout);
    if (manualTicks)
        return;
    stopRequested.store(false, std::memory_order_relaxed);
    selfStopRequested.store(false, std::memory_order_relaxed);
    armState = kArmWaiting;
    int rc = EAGAIN;
    if (failTimer.load() != 1) {
        // The engine's thread takes no asynchronous signal: they stay with the
        // process's other threads.
        sigset_t all, old;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &old);
        running.store(true, std::memory_order_release);
        rc = pthread_create(&rtimerid, nullptr, engineThread, nullptr);
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }
    if (rc != 0) {
        running.store(false, std::memory_order_release);
        errno = rc;
        perror("timer_creat");
        perror("CreateRealTimer failure!\r\n");
        return;
    }
    threadStarted = true;
    pthread_setname_np(rtimerid, "kovra-engine");
    applyPriority(rtimerid);

    puts("timer_settime() callling...\r");
    fflush(stdout);
    std::unique_lock<std::mutex> lock(armMutex);
    if (failTimer.load() == 2) {
        armState = kArmAbort;
        lock.unlock();
        armCv.notify_all();
        pthread_join(rtimerid, nullptr);
        threadStarted = false;
        errno = EINVAL;
        perror("timer_settime");
        perror("CreateRealTimer failure!\r\n");
        return;
    }
    armStartNs = nowNs();
    armState = kArmed;
    lock.unlock();
    armCv.notify_all();
}

void resetMailboxesForStart()
{
    {
        std::lock_guard<std::mutex> lock(txLock());
        std::memset(&mcu_cfg, 0, sizeof mcu_cfg);
        mcu_cfg.Can1BitRate = kCfgStartCanBitRate;
        mcu_cfg.Can2BitRate = kCfgStartCanBitRate;
        for (__UART_CFG &u : mcu_cfg.Uart) {
            u.UartBaudRate = kCfgStartUartBaudRate;
            u.UartStopBits = kCfgStopBits1;
            u.UartParity = kCfgParityOdd;
        }
        // Every queue is emptied with its counter: a counter left over a
        // zeroed queue would send zeros.
        for (const CanChannel &c : kCan) {
            *c.txCount = 0;
            std::memset(c.txBuf, 0, sizeof(CanTxFrame) * kCanTxQueueLen);
        }
        for (const UartChannel &u : kUart) {
            *u.txCount = 0;
            std::memset(u.txBuf, 0, kUartTxQueueLen);
        }
        resetCanCarry();
    }
    for (const UartChannel &u : kUart) {
        *u.rxCount = 0;
        std::memset(u.rxBuf, 0, kUartRxLen - 1);
    }
    for (const CanChannel &c : kCan) {
        std::memset(c.rx, 0, sizeof *c.rx);
        std::memset(c.rx2, 0, sizeof *c.rx2);
    }
    for (const Ai24Channel &c : kAi24)
        std::memset(c.vol, 0, kAi24VolClear * sizeof(float));
    for (const Ai12Channel &c : kAi12)
        std::memset(c.vol, 0, kAi12VolClear * sizeof(float));
    for (auto &s : DIO_Input_Status)
        s.store(0);

    // Self-check records in their "no result" state.
    std::lock_guard<std::mutex> lock(resultLock());
    std::memset(RS485CheckRst, 0, sizeof RS485CheckRst);
    for (__RS422_Check_Rst &r : RS485CheckRst)
        r.Detail[0] = 1;
    std::memset(RS232CheckRst, 0, sizeof RS232CheckRst);
    for (__RS422_Check_Rst &r : RS232CheckRst)
        r.Detail[0] = 1;
    std::memset(CANCheckRst, 0, sizeof CANCheckRst);
    for (__CAN_Check_Rst &r : CANCheckRst)
        r.Fault[1] = 1;
    DatarecorderMemCheckRst.Passed = 0;
    DatarecorderMemCheckRst.Res = 0;
    DatarecorderMemCheckRst.ErrCode = 1;
    std::memset(&DataRecBrdSlfCheckCmd, 0, sizeof DataRecBrdSlfCheckCmd);
}

void resetMailboxesForStop()
{
    {
        std::lock_guard<std::mutex> lock(txLock());
        for (const CanChannel &c : kCan) {
            *c.txCount = 0;
            std::memset(c.txBuf, 0, sizeof(CanTxFrame) * kCanTxQueueLen);
        }
        Cur_Uart1_TxCounter = 0;
        std::memset(UART_TX_Buffer1, 0, kUartTxQueueLen - 1);
        resetCanCarry();
    }
    Cur_Uart1_RxCounter = 0;
    Cur_Uart5_RxCounter = 0;
    Cur_Uart3_RxCounter = 0;
    Cur_Uart4_RxCounter = 0;
    for (const CanChannel &c : kCan) {
        std::memset(c.rx, 0, sizeof *c.rx);
        std::memset(c.rx2, 0, sizeof *c.rx2);
    }
    std::memset(UART_RX_Buffer1, 0, kUartRxLen - 1);

    std::lock_guard<std::mutex> lock(resultLock());
    std::memset(RS485CheckRst, 0, sizeof RS485CheckRst);
    std::memset(CANCheckRst, 0, sizeof CANCheckRst);
    std::memset(&DatarecorderMemCheckRst, 0, sizeof DatarecorderMemCheckRst);
    std::memset(&DataRecBrdSlfCheckCmd, 0, sizeof DataRecBrdSlfCheckCmd);
}

// The stop once no tick runs any more, in its order: the resets, the driver,
// the chip flag.
int finishStop()
{
    resetMailboxesForStop();
    const int rc = imx_deinit_drv();
    psramFSMC = nullptr;
    Cur_PSRAM_Chip_Flag.store(0);
    return rc;
}

} // namespace

bool kovra::engineStopping()
{
    return selfStopRequested.load(std::memory_order_acquire);
}

extern "C" void ReaTimerTicker(union sigval)
{
    if (inTick.fetch_add(1, std::memory_order_acq_rel) != 0)
        statOverlaps.fetch_add(1, std::memory_order_relaxed);
    statTicks.fetch_add(1, std::memory_order_relaxed);

    ++counters;
    if (counters == 1) {
        if (ReadOrWrite) {
            ReadOrWrite = 0;
            imx_lock_psram();
            exchangeChip = 0;
            psramFSMC = static_cast<volatile uint8_t *>(imx_get_psram(0));
        } else {
            ReadOrWrite = 1;
            imx_unlock_psram();
            exchangeChip = 1;
            psramFSMC = static_cast<volatile uint8_t *>(imx_get_psram(1));
        }
    }
    if (counters == 2 && psramFSMC != nullptr)
        exchange();
    if (counters >= kCycleTicks)
        counters = 0;

    inTick.fetch_sub(1, std::memory_order_acq_rel);
}

extern "C" void PsramEncodeInit(void)
{
    // A callback cannot restart the engine it runs on. Checked before the lock:
    // a stop on another thread holds it while it joins this thread.
    if (onEngineThread())
        return;
    std::lock_guard<std::mutex> life(lifecycleMutex);
    if (threadStarted) {
        stopThread();
        imx_deinit_drv();
    }

    stopRequested.store(false, std::memory_order_relaxed);
    selfStopRequested.store(false, std::memory_order_relaxed);
    resetMailboxesForStart();

    // A new start begins a new cycle with CS0.
    counters = 0;
    ReadOrWrite = 1;
    psramFSMC = nullptr;
    std::memset(PSRAM1, 0, sizeof PSRAM1);

    perror("imx_init_drv() callling...\r\n");
    if (imx_init_drv() != NUX_OK) {
        perror("PsramInit failed.\n");
        return;
    }
    perror("Psram imx_init_drv = NUX_OK \n");
    perror("CreateRealTimer() callling...\r\n");
    createRealTimer();
    perror("PsramEncodeInit() success.\r\n");
}

extern "C" int PsramEncodeDeInit(void)
{
    if (onEngineThread()) {
        // Called from a callback: the thread cannot join itself. It calls no
        // further callback, does not write this exchange back, and carries out
        // the rest of the stop as it ends after this tick; the next start or
        // stop from another thread joins it.
        selfStopRequested.store(true, std::memory_order_release);
        stopRequested.store(true, std::memory_order_release);
        return NUX_OK;
    }
    std::lock_guard<std::mutex> life(lifecycleMutex);
    stopThread();
    return finishStop();
}

// ------------------------------------------------------------ diagnostics

void PsramEncodeGetStats(PsramEncodeStats *s)
{
    if (s == nullptr)
        return;
    s->ticks = statTicks.load();
    s->exchanges = statExchanges.load();
    s->exchangesCs0 = statCs0.load();
    s->exchangesCs1 = statCs1.load();
    s->overlaps = statOverlaps.load();
    s->skippedCycles = statSkipped.load();
    s->maxExchangeNs = statMaxExchangeNs.load();
    s->lastExchangeNs = statLastExchangeNs.load();
    s->busBytes = statBusBytes.load();
    s->lastBusBytes = statLastBusBytes.load();
    s->lateWakeups = statLateWakeups.load();
    s->maxWakeLateNs = statMaxWakeLateNs.load();
    s->unanswered = statUnanswered.load();
    s->rtPriority = rtPriorityInUse.load();
}

bool PsramEncodeRunning(void)
{
    return running.load(std::memory_order_acquire);
}
uint8_t *PsramEncodeImage(void)
{
    return PSRAM1;
}
void PsramEncodeResetWorstWakeup(void)
{
    statMaxWakeLateNs.store(0);
}
void PsramEncodeSetRealTimePriority(int priority)
{
    rtPriority.store(priority > 0 ? priority : 0);
    std::lock_guard<std::mutex> life(lifecycleMutex);
    if (threadStarted && running.load(std::memory_order_acquire))
        applyPriority(rtimerid);
}
void PsramEncodeSetCopyDelayForTest(unsigned int usec)
{
    copyDelayUs.store(usec);
}
void PsramEncodeFailTimerForTest(int which)
{
    failTimer.store(which);
}
void PsramEncodeSetManualTicksForTest(bool manual)
{
    manualTicks = manual;
}
void PsramEncodeSetExchangeObserverForTest(PsramExchangeObserver observer)
{
    exchangeObserver.store(observer, std::memory_order_release);
}
