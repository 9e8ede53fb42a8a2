// Soak and load driver: the whole console (the real window and engine of kovra_console, in this
// process, on Qt's offscreen platform) against kovra-sim in a child process, at full load for a
// chosen time.
//
// Full load: every serial port gets a new 511-byte batch (the most one exchange carries) as soon
// as the engine has taken the previous one, both CAN channels a batch of 51 frames (what one
// receive region brings back), all four AI-24 channels and the AI-12 board acquire through their
// pages' start buttons, and the window's own displays run as they do for an operator. The
// simulator's loopback plugs send every byte back on its port and its CAN bus carries every frame
// to the other channel. Each stream carries a running sequence, so a byte or frame that is lost,
// doubled or reordered on the way shows as corrupt.
//
// Reported at the end (and checked, exit 1 when not clean):
//   exchanges expected on the 10 ms grid and seen, cycles missed or skipped, tick overlaps;
//   serial bytes sent and received back; CAN frames sent and received; analog samples;
//   resident memory at the start and the end; CPU of the console and of the simulator.
//
// --rt-compare runs the same under a CPU load (as many busy processes as cores) and switches the
// engine's thread between normal priority and SCHED_FIFO every 5 s, then reports the late
// wake-ups and skipped cycles of each side by side. Missed cycles are then what is measured, not
// a fault; lost or corrupt data still are.
//
// SIGTERM, SIGINT or SIGHUP ends the run early, and as cleanly as its end: the busy processes,
// the console's engine and kovra-sim are stopped and the memory file removed; the exit status is
// then 128 + the signal. The children also get a signal of their own should this process die
// any other way (PR_SET_PDEATHSIG), so not even a SIGKILL leaves them running.
//
// Usage: kovra-soak [--seconds N] [--sim PATH] [--scenario FILE] [--mem-dir DIR]
//                   [--max-rss-growth-kib N] [--max-missed-cycles N] [--rt-compare]
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "api/kovra-channels.h"
#include "api/kovra-q580-func.h"
#include "app/font_dpi.h"
#include "app/mainwindow.h"
#include "engine/PsramEncode.h"
#include "engine/image_layout.h"

namespace {

using kovra::kCanChannels;
using kovra::kUartChannels;

constexpr unsigned kSerialBatch = kovra::kUartTxMaxBytes;  // 511 bytes per exchange
constexpr unsigned kCanBatch = kovra::kCanRxRegionRecords; // 51 frames per exchange
constexpr double kCycleNs = 10e6;                          // one exchange cycle

uint64_t monotonicNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

// ------------------------------------------------------------------ the streams

// Serial port k sends batches of kSerialBatch bytes; batch b opens with its number (four bytes,
// little-endian) and goes on with bytes that depend on k, b and the offset. CAN channel k numbers
// its frames in the identifier. A receiver therefore tells a lost batch (the next number is
// larger: a whole exchange the co-processor never saw) from a corrupt one (a wrong byte, a number
// that goes back: doubled or reordered data).
constexpr unsigned kBatchHeader = 4;
uint8_t serialByte(size_t k, uint64_t batch, unsigned off)
{
    if (off < kBatchHeader)
        return uint8_t(batch >> (8 * off));
    return uint8_t(batch * 31 + off * 7 + k * 37);
}
uint32_t canId(size_t k, uint64_t i)
{
    return uint32_t((k << 28) | (i & 0x0FFFFFFF));
}
constexpr uint32_t kCanSeqMask = 0x0FFFFFFF;

struct SerialStream {
    uint64_t sent = 0; // bytes, GUI thread
    // the receiver's state: engine thread only
    uint64_t batch = 0;
    unsigned off = 0;
    uint32_t header = 0;
    // results: engine thread writes, GUI thread reads
    std::atomic<uint64_t> back{0};
    std::atomic<uint64_t> lostBatches{0};
    std::atomic<uint64_t> corrupt{0};
    UartRcvCallback window = nullptr; // the console's receive function
};

struct CanStream {
    uint64_t sent = 0;             // frames sent on this channel
    uint64_t next = 0;             // next frame number expected on this channel (engine thread)
    std::atomic<uint64_t> got{0};  // frames received on this channel
    std::atomic<uint64_t> lost{0}; // frames skipped over by a larger number
    std::atomic<uint64_t> corrupt{0};
    CanRcvCallback window = nullptr;
};

struct AnalogTap {
    std::atomic<uint64_t> samples{0};
    AIRcvCallback window = nullptr;
};

// Exchange durations seen by the engine's observer during the measured run (engine thread).
std::atomic<bool> g_measuring{false};
std::atomic<uint64_t> g_exchangeMaxNs{0}, g_exchangeSumNs{0}, g_exchangeCount{0},
    g_exchangesOver1ms{0};

void observeExchange(int, uint64_t startNs, uint64_t endNs)
{
    if (!g_measuring.load(std::memory_order_relaxed))
        return;
    const uint64_t d = endNs - startNs;
    if (d > g_exchangeMaxNs.load(std::memory_order_relaxed))
        g_exchangeMaxNs.store(d, std::memory_order_relaxed);
    g_exchangeSumNs.fetch_add(d, std::memory_order_relaxed);
    g_exchangeCount.fetch_add(1, std::memory_order_relaxed);
    if (d > 1000000)
        g_exchangesOver1ms.fetch_add(1, std::memory_order_relaxed);
}

SerialStream g_serial[kUartChannels];
CanStream g_can[kCanChannels];
AnalogTap g_ai24[kovra::kAi24Channels];
AnalogTap g_ai12[kovra::kAi12Channels];

// The taps sit in the API's callback slots in front of the console's receive functions: they
// check and count what the engine delivers, then hand it on unchanged.
template <int K> void serialTap(unsigned char *data, unsigned short n)
{
    SerialStream &s = g_serial[K];
    uint64_t bad = 0;
    for (unsigned i = 0; i < n; ++i) {
        const uint8_t b = data[i];
        if (s.off < kBatchHeader) {
            s.header |= uint32_t(b) << (8 * s.off);
            if (s.off == kBatchHeader - 1) {
                if (s.header > s.batch && s.header - s.batch < 1000000)
                    s.lostBatches.fetch_add(s.header - s.batch, std::memory_order_relaxed);
                else if (s.header != s.batch)
                    ++bad;
                s.batch = s.header;
            }
        } else if (b != serialByte(K, s.batch, s.off)) {
            ++bad;
        }
        if (++s.off == kSerialBatch) {
            s.off = 0;
            s.header = 0;
            ++s.batch;
        }
    }
    s.back.fetch_add(n, std::memory_order_relaxed);
    if (bad)
        s.corrupt.fetch_add(bad, std::memory_order_relaxed);
    s.window(data, n);
}

// Frames sent on one channel arrive on the other.
template <int K> void canTap(__CanRxBuffer *buf)
{
    CanStream &s = g_can[K];
    const size_t from = 1 - K;
    const unsigned n = buf->Count;
    uint64_t bad = 0;
    for (unsigned r = 0; r < n; ++r) {
        const uint32_t id = buf->Frames[r].Id;
        const uint32_t seq = id & kCanSeqMask;
        const uint32_t want = uint32_t(s.next & kCanSeqMask);
        if ((id >> 28) != from) {
            ++bad;
            continue;
        }
        const uint32_t gap = (seq - want) & kCanSeqMask;
        if (gap < 1000000) {
            if (gap)
                s.lost.fetch_add(gap, std::memory_order_relaxed);
            s.next += gap + 1;
        } else { // a number that goes back: doubled or reordered
            ++bad;
            s.next = ((s.next & ~uint64_t(kCanSeqMask)) | seq) + 1;
        }
    }
    s.got.fetch_add(n, std::memory_order_relaxed);
    if (bad)
        s.corrupt.fetch_add(bad, std::memory_order_relaxed);
    s.window(buf);
}

template <int K> void ai24Tap(float *samples, unsigned short n, unsigned int timer)
{
    g_ai24[K].samples.fetch_add(n, std::memory_order_relaxed);
    g_ai24[K].window(samples, n, timer);
}

template <int K> void ai12Tap(float *samples, unsigned short n, unsigned int timer)
{
    g_ai12[K].samples.fetch_add(n, std::memory_order_relaxed);
    g_ai12[K].window(samples, n, timer);
}

template <typename Fn, typename Tap> void insertTap(std::atomic<Fn> *slot, Fn *window, Tap tap)
{
    *window = slot->load();
    slot->store(tap);
}

template <int... K> void insertSerialTaps(std::integer_sequence<int, K...>)
{
    (insertTap(kovra::kUart[K].callback, &g_serial[K].window, &serialTap<K>), ...);
}
template <int... K> void insertCanTaps(std::integer_sequence<int, K...>)
{
    (insertTap(kovra::kCan[K].callback, &g_can[K].window, &canTap<K>), ...);
}
template <int... K> void insertAi24Taps(std::integer_sequence<int, K...>)
{
    (insertTap(kovra::kAi24[K].callback, &g_ai24[K].window, &ai24Tap<K>), ...);
}
template <int... K> void insertAi12Taps(std::integer_sequence<int, K...>)
{
    (insertTap(kovra::kAi12[K].callback, &g_ai12[K].window, &ai12Tap<K>), ...);
}

void insertTaps()
{
    insertSerialTaps(std::make_integer_sequence<int, kUartChannels>{});
    insertCanTaps(std::make_integer_sequence<int, kCanChannels>{});
    insertAi24Taps(std::make_integer_sequence<int, kovra::kAi24Channels>{});
    insertAi12Taps(std::make_integer_sequence<int, kovra::kAi12Channels>{});
}

bool windowRegistered()
{
    for (const auto &u : kovra::kUart)
        if (!u.callback->load())
            return false;
    for (const auto &c : kovra::kCan)
        if (!c.callback->load())
            return false;
    return true;
}

// One round of the load generator: a new batch on every queue the engine has emptied.
void feed()
{
    bool uartFree[kUartChannels], canFree[kCanChannels];
    {
        KOVRATxQueueGuard guard;
        for (size_t k = 0; k < kUartChannels; ++k)
            uartFree[k] = *kovra::kUart[k].txCount == 0;
        for (size_t k = 0; k < kCanChannels; ++k)
            canFree[k] = *kovra::kCan[k].txCount == 0;
    }
    for (size_t k = 0; k < kUartChannels; ++k) {
        if (!uartFree[k])
            continue;
        uint8_t batch[kSerialBatch];
        SerialStream &s = g_serial[k];
        const uint64_t number = s.sent / kSerialBatch;
        for (unsigned i = 0; i < kSerialBatch; ++i)
            batch[i] = serialByte(k, number, i);
        if (k < 4)
            KOVRASetRS485xSendData(unsigned(k + 1), batch, kSerialBatch);
        else
            KOVRASetRS232xSendData(unsigned(k - 3), batch, kSerialBatch);
        s.sent += kSerialBatch;
    }
    for (size_t k = 0; k < kCanChannels; ++k) {
        if (!canFree[k])
            continue;
        CanTxFrame frames[kCanBatch];
        std::memset(frames, 0, sizeof frames);
        CanStream &s = g_can[k];
        for (unsigned i = 0; i < kCanBatch; ++i) {
            frames[i].Id = canId(k, s.sent + i);
            frames[i].Dlc = 8;
            std::memcpy(frames[i].Data, &frames[i].Id, sizeof frames[i].Id);
        }
        KOVRASetCanxSendData(unsigned(k + 1), frames, kCanBatch);
        s.sent += kCanBatch;
    }
}

// ------------------------------------------------------------------ the process

struct Usage {
    uint64_t rssKiB = 0;
    double cpuSeconds = 0;
};

uint64_t rssKiB(const QString &statusPath)
{
    QFile f(statusPath);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toULongLong();
    return 0;
}

Usage selfUsage()
{
    rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    Usage u;
    u.rssKiB = rssKiB(QStringLiteral("/proc/self/status"));
    u.cpuSeconds = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                   double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    return u;
}

Usage childUsage(qint64 pid)
{
    Usage u;
    u.rssKiB = rssKiB(QStringLiteral("/proc/%1/status").arg(pid));
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (f.open(QIODevice::ReadOnly)) {
        // fields after the command's closing parenthesis: state is field 3, utime 14, stime 15
        const QByteArray all = f.readAll();
        const QList<QByteArray> fields = all.mid(all.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 12)
            u.cpuSeconds =
                double(fields[11].toULongLong() + fields[12].toULongLong()) / sysconf(_SC_CLK_TCK);
    }
    return u;
}

// The signal that asked the run to end, 0 while none did.
volatile sig_atomic_t g_stopSignal = 0;

void askToStop(int sig)
{
    g_stopSignal = sig;
}

void handleStopSignals()
{
    struct sigaction sa = {};
    sa.sa_handler = askToStop;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        sigaction(sig, &sa, nullptr);
}

// In a child just forked: `sig` when this process ends, whatever ends it; and should it have
// ended already, before the request took hold, the child goes at once.
void endWithParent(pid_t parent, int sig)
{
    prctl(PR_SET_PDEATHSIG, sig);
    if (getppid() != parent)
        _exit(1);
}

// kovra-sim as a child that ends with this process.
class SimProcess : public QProcess
{
protected:
    void setupChildProcess() override { endWithParent(m_parent, SIGTERM); }

private:
    const pid_t m_parent = getpid();
};

// Runs the event loop until done() holds, the time is up or a signal asks to stop; true when
// done() held.
template <typename Done> bool runUntil(Done done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs || g_stopSignal)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        usleep(1000);
    }
    return true;
}

void runFor(int ms)
{
    runUntil([] { return false; }, ms);
}

struct Options {
    double seconds = 60;
    QString sim = QStringLiteral(KOVRA_SIM_PATH);
    QString scenario;
    uint64_t maxRssGrowthKiB = 16 * 1024;
    int64_t maxMissedCycles = 0;
    bool rtCompare = false;
    QString memDir = QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm")
                                                                        : QDir::tempPath();
};

bool parse(int argc, char **argv, Options *o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--seconds" && hasValue)
            o->seconds = std::atof(argv[++i]);
        else if (a == "--sim" && hasValue)
            o->sim = QString::fromLocal8Bit(argv[++i]);
        else if (a == "--scenario" && hasValue)
            o->scenario = QString::fromLocal8Bit(argv[++i]);
        else if (a == "--mem-dir" && hasValue)
            o->memDir = QString::fromLocal8Bit(argv[++i]);
        else if (a == "--max-missed-cycles" && hasValue)
            o->maxMissedCycles = std::atoll(argv[++i]);
        else if (a == "--rt-compare")
            o->rtCompare = true;
        else if (a == "--max-rss-growth-kib" && hasValue)
            o->maxRssGrowthKiB = std::strtoull(argv[++i], nullptr, 10);
        else
            return false;
    }
    return o->seconds > 0;
}

// A busy process per core: the CPU load the priority comparison runs under. Each is a child of
// this process, ended by its id when the run is over.
std::vector<pid_t> startCpuLoad()
{
    std::vector<pid_t> pids;
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    const pid_t parent = getpid();
    for (long i = 0; i < cores; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            endWithParent(parent, SIGKILL);
            for (volatile uint64_t n = 0;; n = n + 1) {
            }
        }
        if (pid > 0)
            pids.push_back(pid);
    }
    return pids;
}

void stopCpuLoad(const std::vector<pid_t> &pids)
{
    for (pid_t pid : pids)
        kill(pid, SIGKILL);
    for (pid_t pid : pids)
        waitpid(pid, nullptr, 0);
}

// What the engine's wake-ups came to over the seconds spent at one priority.
struct PriorityRun {
    double seconds = 0;
    uint64_t exchanges = 0, late = 0, skipped = 0, worstNs = 0;
    int priority = 0;
    void add(const PsramEncodeStats &a, const PsramEncodeStats &b, double s)
    {
        seconds += s;
        exchanges += b.exchanges - a.exchanges;
        late += b.lateWakeups - a.lateWakeups;
        skipped += b.skippedCycles - a.skippedCycles;
        priority = std::max(priority, b.rtPriority);
    }
};

} // namespace

int main(int argc, char **argv)
{
    Options opt;
    if (!parse(argc, argv, &opt)) {
        std::fprintf(stderr,
                     "usage: %s [--seconds N (60)] [--sim PATH] [--scenario FILE]\n"
                     "          [--mem-dir DIR (/dev/shm)] [--max-rss-growth-kib N (16384)]\n"
                     "          [--max-missed-cycles N (0)] [--rt-compare]\n",
                     argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    // The memory file goes on tmpfs: on a disk file system the kernel's write-back of the dirty
    // shared pages can hold a store into the mapping for milliseconds, which the device's RAM
    // never does, and the run would measure the disk.
    QTemporaryDir dir(opt.memDir + QStringLiteral("/kovra-soak-XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "soak: cannot create a directory in %s\n", qPrintable(opt.memDir));
        return 1;
    }
    const QString mem = dir.filePath(QStringLiteral("kovra-q580.mem"));
    qputenv("KOVRA_MEM_DEVICE", QFile::encodeName(mem));

    Q_INIT_RESOURCE(qled);
    useFormFontDpi();
    QApplication app(argc, argv);

    handleStopSignals();
    SimProcess sim;
    sim.setProcessChannelMode(QProcess::MergedChannels);
    // One status line every 10 s; its last line ("kovra-sim end ...") goes into the report.
    QStringList simArgs = {QStringLiteral("--mem"), mem, QStringLiteral("--status-interval"),
                           QStringLiteral("10")};
    if (!opt.scenario.isEmpty())
        simArgs << QStringLiteral("--scenario") << opt.scenario;
    sim.start(opt.sim, simArgs);
    if (!sim.waitForStarted(5000) || !runUntil([&] { return QFile::exists(mem); }, 5000)) {
        std::fprintf(stderr, "soak: kovra-sim did not start (%s)\n", qPrintable(opt.sim));
        return 1;
    }

    // The console as main() builds it; it starts the engine on its third clock tick.
    auto *w = new MainWindow;
    pMainWindow = w;
    w->setWindowFlags(Qt::FramelessWindowHint);
    w->setVisible(true);
    if (!runUntil([] { return PsramEncodeRunning() && windowRegistered(); }, 10000)) {
        std::fprintf(stderr, "soak: the console did not start its engine\n");
        return 1;
    }
    insertTaps();
    PsramEncodeSetExchangeObserverForTest(&observeExchange);
    for (const char *start :
         {"pushButton_26", "pushButton_54", "pushButton_64", "pushButton_74", "pushButton_86"}) {
        if (auto *b = w->findChild<QPushButton *>(QLatin1String(start)))
            b->click();
    }

    QTimer load;
    load.setTimerType(Qt::PreciseTimer);
    QObject::connect(&load, &QTimer::timeout, &feed);
    load.start(1);

    // Warm-up, then the measured run.
    runFor(1000);
    PsramEncodeStats s0, s1;
    PsramEncodeGetStats(&s0);
    const Usage self0 = selfUsage(), sim0 = childUsage(sim.processId());
    const uint64_t t0 = monotonicNs();
    g_measuring = true;
    uint64_t overlapsSeen = 0;
    const int ms = int(opt.seconds * 1000);
    std::vector<pid_t> cpuLoad;
    PriorityRun atPriority[2]; // normal, SCHED_FIFO
    constexpr int kPhaseMs = 5000;
    if (opt.rtCompare)
        cpuLoad = startCpuLoad();
    PsramEncodeStats phaseStart = s0;
    uint64_t phaseT0 = t0;
    for (int elapsed = 0; elapsed < ms; elapsed += 1000) {
        const bool fifo = elapsed / kPhaseMs % 2 == 1;
        if (opt.rtCompare && elapsed % kPhaseMs == 0) {
            PsramEncodeSetRealTimePriority(fifo ? 20 : 0);
            PsramEncodeResetWorstWakeup();
            PsramEncodeGetStats(&phaseStart);
            phaseT0 = monotonicNs();
        }
        runFor(std::min(1000, ms - elapsed));
        PsramEncodeStats now;
        PsramEncodeGetStats(&now);
        overlapsSeen = now.overlaps;
        if (opt.rtCompare && ((elapsed + 1000) % kPhaseMs == 0 || elapsed + 1000 >= ms)) {
            atPriority[fifo].add(phaseStart, now, double(monotonicNs() - phaseT0) / 1e9);
            atPriority[fifo].worstNs = std::max(atPriority[fifo].worstNs, now.maxWakeLateNs);
        }
        if (sim.state() != QProcess::Running || g_stopSignal)
            break;
    }
    stopCpuLoad(cpuLoad);
    if (opt.rtCompare)
        PsramEncodeSetRealTimePriority(20);
    const double wall = double(monotonicNs() - t0) / 1e9;
    PsramEncodeGetStats(&s1);
    g_measuring = false;
    const Usage self1 = selfUsage(), sim1 = childUsage(sim.processId());

    // Stop sending and let what is on its way come back.
    load.stop();
    runUntil(
        [] {
            for (const auto &s : g_serial)
                if (s.back.load() + s.lostBatches.load() * kSerialBatch < s.sent)
                    return false;
            for (size_t k = 0; k < kCanChannels; ++k)
                if (g_can[1 - k].got.load() + g_can[1 - k].lost.load() < g_can[k].sent)
                    return false;
            return true;
        },
        3000);
    const bool simRunning = sim.state() == QProcess::Running;

    w->close();
    delete w;
    pMainWindow = nullptr;
    sim.terminate();
    sim.waitForFinished(5000);
    const QByteArray simOut = sim.readAll();
    if (g_stopSignal) {
        std::printf("soak: ended by signal %d after %.1f s; the busy processes, the engine and "
                    "kovra-sim are stopped, the memory file removed\n",
                    int(g_stopSignal), wall);
        return 128 + int(g_stopSignal);
    }
    QByteArray simEnd;
    for (const QByteArray &line : simOut.split('\n'))
        if (line.startsWith("kovra-sim end"))
            simEnd = line;
    // Exchanges the simulator did not see in time, or wrote into while the console read: this
    // host did not schedule it in time. Each can cost one batch of every stream.
    auto simFigure = [&](const char *name) {
        const int at = simEnd.indexOf(QByteArray("| ") + name + ' ');
        return at < 0 ? 0ull
                      : simEnd.mid(at + 3 + int(qstrlen(name))).split(' ').value(0).toULongLong();
    };
    const uint64_t simMissed = simFigure("missed"), simLate = simFigure("late");
    const uint64_t excused = simMissed + simLate;

    // ------------------------------------------------------------------ the report
    bool clean = simRunning && !simEnd.isEmpty();
    const uint64_t seen = s1.exchanges - s0.exchanges;
    const uint64_t expected =
        uint64_t(double(s1.lastExchangeNs - s0.lastExchangeNs) / kCycleNs + 0.5);
    const int64_t missed = int64_t(expected) - int64_t(seen);
    const uint64_t skipped = s1.skippedCycles - s0.skippedCycles;
    clean &= (opt.rtCompare ||
              (missed <= opt.maxMissedCycles && skipped <= uint64_t(opt.maxMissedCycles))) &&
             s1.overlaps == 0 && overlapsSeen == 0;
    std::printf("soak: %.1f s at full load, console in-process against kovra-sim%s%s\n", wall,
                opt.scenario.isEmpty() ? "" : " with ", qPrintable(opt.scenario));
    std::printf("exchanges: expected %llu, seen %llu, missed %lld, skipped cycles %llu, overlaps "
                "%llu\n",
                (unsigned long long)expected, (unsigned long long)seen, (long long)missed,
                (unsigned long long)skipped, (unsigned long long)s1.overlaps);
    if (opt.rtCompare) {
        std::printf("engine wake-ups under a CPU load of %zu busy processes, priority switched "
                    "every %d s:\n",
                    cpuLoad.size(), kPhaseMs / 1000);
        for (const PriorityRun &r : atPriority) {
            char name[32];
            std::snprintf(name, sizeof name, r.priority ? "SCHED_FIFO %d" : "normal priority",
                          r.priority);
            std::printf("  %-16s %5.1f s: %6llu exchanges, %4llu late wake-ups (over 1 ms), "
                        "worst %.2f ms, %4llu skipped cycles\n",
                        name, r.seconds, (unsigned long long)r.exchanges,
                        (unsigned long long)r.late, double(r.worstNs) / 1e6,
                        (unsigned long long)r.skipped);
        }
        if (atPriority[1].priority == 0)
            std::printf("  (real-time priority refused: both sides ran at normal priority)\n");
    }
    const uint64_t timed = g_exchangeCount.load();
    std::printf("exchange time (copy in, passes with the callbacks, copy out): mean %.1f us, "
                "longest %.3f ms, %llu of %llu over 1 ms\n",
                timed ? double(g_exchangeSumNs.load()) / double(timed) / 1e3 : 0.0,
                double(g_exchangeMaxNs.load()) / 1e6, (unsigned long long)g_exchangesOver1ms.load(),
                (unsigned long long)timed);

    uint64_t sent = 0, back = 0, corrupt = 0, lostBatches = 0;
    for (size_t k = 0; k < kUartChannels; ++k) {
        const SerialStream &s = g_serial[k];
        const uint64_t lost = s.lostBatches.load();
        std::printf(
            "serial %s: sent %llu B, received back %llu B, lost %llu batches, corrupt %llu\n",
            kovra::kUartNames[k], (unsigned long long)s.sent, (unsigned long long)s.back.load(),
            (unsigned long long)lost, (unsigned long long)s.corrupt.load());
        sent += s.sent;
        back += s.back.load();
        corrupt += s.corrupt.load();
        lostBatches += lost;
        clean &= s.sent > 0 && s.back.load() + lost * kSerialBatch == s.sent &&
                 s.corrupt.load() == 0 && lost <= excused;
    }
    std::printf("serial: sent %llu B, received back %llu B (%.1f kB/s), lost %llu batches, corrupt "
                "%llu\n",
                (unsigned long long)sent, (unsigned long long)back, double(back) / wall / 1000,
                (unsigned long long)lostBatches, (unsigned long long)corrupt);
    for (size_t k = 0; k < kCanChannels; ++k) {
        const CanStream &from = g_can[k], &to = g_can[1 - k];
        const uint64_t lost = to.lost.load();
        std::printf("CAN%zu -> CAN%zu: sent %llu frames, received %llu, lost %llu, corrupt %llu\n",
                    k + 1, 2 - k, (unsigned long long)from.sent, (unsigned long long)to.got.load(),
                    (unsigned long long)lost, (unsigned long long)to.corrupt.load());
        clean &= from.sent > 0 && to.got.load() + lost == from.sent && to.corrupt.load() == 0 &&
                 lost <= excused * kCanBatch;
    }
    if (lostBatches || simMissed || simLate)
        std::printf("simulator: %llu exchanges missed and %llu written late (not scheduled in "
                    "time); losses up to one batch per stream each are put down to it\n",
                    (unsigned long long)simMissed, (unsigned long long)simLate);
    uint64_t ai24 = 0, ai12 = 0;
    for (const auto &a : g_ai24)
        ai24 += a.samples.load();
    for (const auto &a : g_ai12)
        ai12 += a.samples.load();
    clean &= ai24 > 0 && ai12 > 0;
    std::printf("analog: AI-24 %llu samples, AI-12 %llu samples\n", (unsigned long long)ai24,
                (unsigned long long)ai12);

    const int64_t growth = int64_t(self1.rssKiB) - int64_t(self0.rssKiB);
    clean &= growth <= int64_t(opt.maxRssGrowthKiB);
    std::printf("memory: console resident %llu KiB at start, %llu KiB at end (%+lld KiB); "
                "simulator %llu -> %llu KiB\n",
                (unsigned long long)self0.rssKiB, (unsigned long long)self1.rssKiB,
                (long long)growth, (unsigned long long)sim0.rssKiB,
                (unsigned long long)sim1.rssKiB);
    std::printf("cpu: console %.1f %% of one core (engine, GUI and load generator), simulator "
                "%.1f %%\n",
                100 * (self1.cpuSeconds - self0.cpuSeconds) / wall,
                100 * (sim1.cpuSeconds - sim0.cpuSeconds) / wall);
    std::printf("%s\n", simEnd.constData());
    if (!simRunning)
        std::printf("kovra-sim stopped during the run:\n%s\n", simOut.constData());
    std::printf("result: %s\n", clean ? "clean" : "FAULTS");
    return clean ? 0 : 1;
}
