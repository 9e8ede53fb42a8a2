// bench_engine: what the exchange engine costs.
//
//   bench_engine [--ticks N] [--seconds S] [--reference]
//
// (a) CPU time of one exchange tick (copy in, inbound pass with its callbacks,
//     outbound pass, copy out) over a memory file, at idle and with every
//     region full, N exchanges each;
//     with the bytes moved over the bus per exchange (the lean copy-in and the
//     whole write-back) and the time they take on the device's bus as modelled
//     from its EIM timing, beside the same figures for copying the whole image;
// (b) the share of one core the running engine takes at idle over S seconds;
// --reference also measures, side by side, the two ways of running a 1 ms
//     timer that the engine does without: a thread started for every expiry
//     (SIGEV_THREAD) and one thread woken every millisecond.
#include "api/kovra-q580-func.h"
#include "engine/PsramEncode.h"
#include "engine/image_layout.h"
#include "tests/support/engine_support.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace kovra;
using kovra_support::fillInboundFull;
using kovra_support::MemFile;
using kovra_support::Silence;

namespace {

double nowSec(clockid_t clock)
{
    timespec ts;
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double processCpuSec()
{
    rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
}

// Receive functions that copy what they get, as the console's do.
std::mutex rxLock;
uint8_t uartCopy[6][2048];
float aiCopy[12][512];
CanRxFrame canCopy[2][2050];
template <int N> void uartRx(unsigned char *d, unsigned short n)
{
    std::lock_guard<std::mutex> g(rxLock);
    std::memcpy(uartCopy[N], d, n);
}
template <int N> void aiRx(float *s, unsigned short n, unsigned int)
{
    std::lock_guard<std::mutex> g(rxLock);
    std::memcpy(aiCopy[N], s, n * sizeof(float));
}
template <int N> void canRx(__CanRxBuffer *b)
{
    std::lock_guard<std::mutex> g(rxLock);
    std::memcpy(canCopy[N], b->Frames, std::min<size_t>(b->Count, 2050) * sizeof(CanRxFrame));
}

// The AI-12 channels copy into the rows after the AI-24 channels'.
void registerCallbacks()
{
    kovra_support::registerReceivers(
        [](auto i) { return uartRx<i>; }, [](auto i) { return canRx<i>; },
        [](auto i) { return aiRx<i>; }, [](auto i) { return aiRx<KOVRA_AI24_CHANNEL_COUNT + i>; });
}

// Every outbound mailbox pending.
void fillOutbound()
{
    static CanTxFrame frames[64];
    static uint8_t bytes[511];
    for (unsigned ch = 1; ch <= 2; ++ch)
        KOVRASetCanxSendData(ch, frames, 64);
    for (unsigned ch = 1; ch <= 4; ++ch)
        KOVRASetRS485xSendData(ch, bytes, sizeof bytes);
    for (unsigned ch = 1; ch <= 2; ++ch)
        KOVRASetRS232xSendData(ch, bytes, sizeof bytes);
    for (int ch = 1; ch <= 4; ++ch) {
        KOVRASetAI24AdcStart(ch);
        KOVRASetAI24AdcModReg(ch, 1);
        KOVRASetAI24AdcConfigReg(ch, 2);
        KOVRAGetAI24AdcStatusRegCmd(ch);
    }
    for (unsigned ch = 1; ch <= 8; ++ch) {
        KOVRASetAI12AdcStart(ch);
        KOVRASetAI12ExtPgaGain(ch, 2);
    }
    for (uint8_t ch = 1; ch <= 12; ++ch) {
        KOVRASetAO1Output(ch, 12.0f);
        KOVRASetAO2Output(ch, 12.0f);
    }
    KOVRASetDO8Output(1, 1);
    KOVRASetDO24Output(1, 1);
    KOVRASetCanxConfig(1, CanChannelCfg{1, 500});
}

struct TickFigures {
    double meanUs, p50Us, p99Us, maxUs;
    double busBytes; // per exchange
};

TickFigures measureTicks(uint8_t *chips[2], int exchanges, bool full)
{
    std::vector<double> us;
    us.reserve(size_t(exchanges));
    PsramEncodeStats s0, s1;
    PsramEncodeGetStats(&s0);
    union sigval none;
    none.sival_ptr = nullptr;
    for (int i = 0; i < exchanges; ++i) {
        ReaTimerTicker(none); // select
        if (full) {
            fillInboundFull(chips[i % 2]);
            fillOutbound();
        }
        const double t0 = nowSec(CLOCK_THREAD_CPUTIME_ID);
        ReaTimerTicker(none); // exchange
        const double t1 = nowSec(CLOCK_THREAD_CPUTIME_ID);
        us.push_back((t1 - t0) * 1e6);
        for (int t = 3; t <= 10; ++t)
            ReaTimerTicker(none);
    }
    PsramEncodeGetStats(&s1);
    std::sort(us.begin(), us.end());
    double sum = 0;
    for (double v : us)
        sum += v;
    return {sum / double(us.size()), us[us.size() / 2], us[us.size() * 99 / 100], us.back(),
            double(s1.busBytes - s0.busBytes) / double(s1.exchanges - s0.exchanges)};
}

// Share of one core the process uses over `seconds` while fn's load runs.
double coreShare(double seconds)
{
    const double c0 = processCpuSec(), w0 = nowSec(CLOCK_MONOTONIC);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    return (processCpuSec() - c0) / (nowSec(CLOCK_MONOTONIC) - w0);
}

std::atomic<uint64_t> refExpiries{0};
void onExpiry(union sigval)
{
    refExpiries++;
}

double referenceThreadPerExpiry(double seconds)
{
    sigevent sev{};
    sev.sigev_notify = SIGEV_THREAD;
    sev.sigev_notify_function = onExpiry;
    timer_t id;
    if (timer_create(CLOCK_MONOTONIC, &sev, &id) != 0)
        return -1;
    itimerspec its{};
    its.it_value.tv_nsec = 1000000;
    its.it_interval.tv_nsec = 1000000;
    timer_settime(id, 0, &its, nullptr);
    const double share = coreShare(seconds);
    timer_delete(id);
    return share;
}

double referenceThreadEveryMs(double seconds)
{
    std::atomic<bool> stop{false};
    std::thread t([&] {
        timespec next;
        clock_gettime(CLOCK_MONOTONIC, &next);
        while (!stop) {
            next.tv_nsec += 1000000;
            if (next.tv_nsec >= 1000000000) {
                next.tv_nsec -= 1000000000;
                next.tv_sec++;
            }
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
            refExpiries++;
        }
    });
    const double share = coreShare(seconds);
    stop = true;
    t.join();
    return share;
}

} // namespace

int main(int argc, char **argv)
{
    int ticks = 2000;
    double seconds = 10;
    bool reference = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--ticks" && i + 1 < argc)
            ticks = std::max(10, std::atoi(argv[++i]));
        else if (a == "--seconds" && i + 1 < argc)
            seconds = std::max(1.0, std::atof(argv[++i]));
        else if (a == "--reference")
            reference = true;
        else {
            std::fprintf(stderr, "usage: %s [--ticks N] [--seconds S] [--reference]\n", argv[0]);
            return 2;
        }
    }

    // On tmpfs where there is one: a file on disk adds the cost of writing
    // dirty pages back, which the physical memory of the device never has.
    MemFile mem(off_t(kMemFileMinSize), access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp",
                "kovra-bench");
    if (!mem.ok()) {
        std::perror("memory file");
        return 1;
    }
    uint8_t *chips[2] = {mem.chip(0), mem.chip(1)};
    mem.use();

    // Start-up messages go nowhere, the figures to stdout.
    {
        Silence quiet;
        PsramEncodeSetManualTicksForTest(true);
        KOVRA_Q580Init();
        registerCallbacks();
    }

    measureTicks(chips, 50, true); // warm the pages of the memory file
    const TickFigures idle = measureTicks(chips, ticks, false);
    const TickFigures full = measureTicks(chips, ticks, true);
    std::printf("exchange tick CPU time over %d exchanges (us): mean / p50 / p99 / max\n", ticks);
    std::printf("  idle:              %7.2f %7.2f %7.2f %7.2f\n", idle.meanUs, idle.p50Us,
                idle.p99Us, idle.maxUs);
    std::printf("  every region full: %7.2f %7.2f %7.2f %7.2f   (target < 50)\n", full.meanUs,
                full.p50Us, full.p99Us, full.maxUs);
    std::printf("bus bytes per exchange: idle %.0f, full %.0f   (target idle <= 32000)\n",
                idle.busBytes, full.busBytes);
    std::printf("modelled bus time per exchange: idle %.2f ms, full %.2f ms\n",
                eimBusSeconds(idle.busBytes) * 1e3, eimBusSeconds(full.busBytes) * 1e3);
    std::printf("  whole image in and out: %zu bytes, %.2f ms (16-bit port, %u wait + %u recovery "
                "clocks per access at %.0f MHz)\n",
                2 * kImageSize, eimBusSeconds(2.0 * kImageSize) * 1e3, kEimReadWaitClocks,
                kEimRecoveryClocks, kEimClockHz / 1e6);
    std::fflush(stdout);

    {
        Silence quiet;
        KOVRA_Q580DeInit();
        PsramEncodeSetManualTicksForTest(false);
        KOVRA_Q580Init();
    }
    PsramEncodeStats s0, s1;
    PsramEncodeGetStats(&s0);
    const double share = coreShare(seconds);
    PsramEncodeGetStats(&s1);
    KOVRA_Q580DeInit();
    std::printf("running engine at idle over %.0f s: %.3f %% of one core, %llu exchanges "
                "(%.1f per s), %llu overlaps   (target <= 1 %%)\n",
                seconds, share * 100.0, (unsigned long long)(s1.exchanges - s0.exchanges),
                double(s1.exchanges - s0.exchanges) / seconds,
                (unsigned long long)(s1.overlaps - s0.overlaps));
    std::fflush(stdout);

    if (reference) {
        std::printf("for scale, a bare 1 ms timer over %.0f s:\n", seconds);
        std::printf("  a new thread for every expiry: %.3f %% of one core\n",
                    referenceThreadPerExpiry(seconds) * 100.0);
        std::printf("  one thread woken every ms:     %.3f %% of one core\n",
                    referenceThreadEveryMs(seconds) * 100.0);
    }

    return 0;
}
