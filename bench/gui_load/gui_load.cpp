// GUI load benchmark of the console: the real window and engine in this process on a memory
// file, kovra-sim in a child process playing the co-processor with loopback plugs (serial bytes
// come back on the same port, CAN1 and CAN2 share one bus). Every serial page sends a 256-byte
// string and both CAN pages a frame, automatically every 10 ms, so every receive path runs at the
// most the pages can send. Measured over the run:
//  - the gap between two runs of the 33 ms receive display (timer20): 50th/99th percentile and
//    maximum, target p99 < 50 ms;
//  - the console's CPU (all its threads, engine included) in % of one core, target < 25 %;
//  - what was displayed (received bytes and frames, log items), so an idle run cannot pass.
// With --shots DIR it then grabs each output and communication page as a PNG.
//
// --feed N is the deterministic measure for callgrind (bench/gui_load/callgrind.sh): no
// simulator; the benchmark itself hands a fixed batch to the window's receive functions before
// each of N runs of the display (256 bytes on every serial port and 20 frames on both CAN
// channels, or only one kind with --traffic), shows each communication page in turn for ten runs,
// and marks the fed phase for callgrind, so that start-up is left out of the count. A run with
// --traffic none over the same rounds gives what the idle window costs meanwhile. With --shots
// it grabs the pages after the fed runs too (page-NN-fed.png): the same for every build whose
// painting is unchanged, so two builds' pictures can be compared byte for byte.
#include <QApplication>
#include <QCheckBox>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QThread>
#include <QTimer>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include <valgrind/callgrind.h>

#include "api/kovra-channels.h"
#include "app/font_dpi.h"
#include "app/mainwindow.h"
#include "app/ui_mainwindow.h"
#include "tests/support/window_access.h"

namespace {

constexpr qint64 kMemFileSize = 0x0A200000; // the physical address space the driver maps

double cpuSeconds(int who)
{
    rusage u{};
    getrusage(who, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

// utime + stime of another process, in seconds (-1 when it cannot be read)
double processCpuSeconds(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = f.readAll();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return (fields[11].toDouble() + fields[12].toDouble()) / sysconf(_SC_CLK_TCK);
}

// runs the event loop (blocking, as the console's own would) for ms milliseconds
void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1) + 0.5));
    return v[i];
}

struct Displayed {
    qint64 serialBytes = 0, canFrames = 0, items = 0;
};

// Counts what the receive logs show, as items are inserted: serial headers carry the byte count.
void watchLog(QListWidget *log, bool serial, Displayed *d)
{
    QObject::connect(log->model(), &QAbstractItemModel::rowsInserted, log,
                     [log, serial, d](const QModelIndex &, int first, int last) {
                         d->items += last - first + 1;
                         for (int i = first; i <= last; ++i) {
                             const QString text = log->item(i)->text();
                             if (!serial)
                                 ++d->canFrames;
                             else if (text.endsWith(QLatin1String("Bytes")))
                                 d->serialBytes +=
                                     text.mid(text.indexOf(':') + 1).chopped(5).toLongLong();
                         }
                     });
}

// The window's receive functions, as the engine would call them, with a fixed batch per round.
struct Feed {
    bool serial = false, can = false;
    unsigned char bytes[256];
    __CanRxBuffer frames{};
    Feed()
    {
        for (int i = 0; i < 256; ++i)
            bytes[i] = static_cast<unsigned char>('A' + i % 26);
        frames.Count = 20;
        for (int i = 0; i < 20; ++i) {
            CanRxFrame &f = frames.Frames[i];
            f.Id = 0x100u + static_cast<unsigned>(i);
            f.Dlc = 8;
            for (int b = 0; b < 8; ++b)
                f.Data[b] = static_cast<uint8_t>(i + b);
            f.TimeStamp = 1000u * static_cast<unsigned>(i);
        }
    }
    void round()
    {
        if (serial)
            for (const kovra::UartChannel &u : kovra::kUart)
                if (UartRcvCallback cb = u.callback->load())
                    cb(bytes, sizeof bytes);
        if (can)
            for (const kovra::CanChannel &c : kovra::kCan)
                if (CanRcvCallback cb = c.callback->load()) {
                    // the callback may take the records: a fresh mailbox each time, of which
                    // only the count and the records count (the whole 41 KB would be the
                    // benchmark's own work, not the display's)
                    static __CanRxBuffer copy;
                    copy.Count = frames.Count;
                    std::memcpy(copy.Frames, frames.Frames, sizeof(CanRxFrame) * frames.Count);
                    cb(&copy);
                }
    }
};

// Saves each output and communication page as DIR/page-NN-<state>.png.
void grabPages(MainWindow &w, const QString &dir, const QString &state)
{
    QDir out(dir);
    out.mkpath(QStringLiteral("."));
    for (int i : {5, 6, 8, 9, 10, 11, 12, 13, 14, 15}) {
        w.form()->tabWidget->setCurrentIndex(i);
        runFor(200);
        const QString file =
            out.filePath(QStringLiteral("page-%1-%2.png").arg(i, 2, 10, QChar('0')).arg(state));
        w.grab().save(file);
        std::printf("shot: %s\n", qPrintable(file));
    }
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    useFormFontDpi();
    QApplication app(argc, argv);

    QCommandLineParser cli;
    cli.setApplicationDescription(QStringLiteral("Console GUI load benchmark (see the source)."));
    cli.addHelpOption();
    const QCommandLineOption seconds(QStringLiteral("seconds"),
                                     QStringLiteral("Measured run time (default 20)."),
                                     QStringLiteral("s"), QStringLiteral("20"));
#ifdef KOVRA_SIM_PATH
    const QString simDefault = QStringLiteral(KOVRA_SIM_PATH);
#else
    const QString simDefault;
#endif
    const QCommandLineOption sim(QStringLiteral("sim"), QStringLiteral("kovra-sim to start."),
                                 QStringLiteral("path"), simDefault);
    const QCommandLineOption noSim(QStringLiteral("no-sim"),
                                   QStringLiteral("Run without a simulator (nothing received)."));
    const QCommandLineOption shots(QStringLiteral("shots"),
                                   QStringLiteral("Save a PNG of each page here after the run."),
                                   QStringLiteral("dir"));
    const QCommandLineOption interval(QStringLiteral("interval"),
                                      QStringLiteral("Automatic send interval, ms (default 10)."),
                                      QStringLiteral("ms"), QStringLiteral("10"));
    const QCommandLineOption feed(QStringLiteral("feed"),
                                  QStringLiteral("Fixed traffic: N display runs, no simulator."),
                                  QStringLiteral("N"));
    const QCommandLineOption traffic(QStringLiteral("traffic"),
                                     QStringLiteral("With --feed: both, serial, can or none."),
                                     QStringLiteral("kind"), QStringLiteral("both"));
    cli.addOptions({seconds, sim, noSim, shots, interval, feed, traffic});
    cli.process(app);

    QTemporaryDir dir;
    const QString mem = dir.filePath(QStringLiteral("kovra-q580.mem"));
    qputenv("KOVRA_MEM_DEVICE", QFile::encodeName(mem));

    QProcess simulator;
    const bool feeding = cli.isSet(feed);
    if (!feeding && !cli.isSet(noSim)) {
        const QString path = cli.value(sim);
        if (path.isEmpty() || !QFileInfo(path).isExecutable()) {
            std::fprintf(stderr, "gui_load: no simulator (give --sim PATH or --no-sim)\n");
            return 2;
        }
        simulator.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        simulator.setStandardOutputFile(QProcess::nullDevice());
        simulator.start(path, {QStringLiteral("--mem"), mem, QStringLiteral("--quiet")});
        if (!simulator.waitForStarted(5000)) {
            std::fprintf(stderr, "gui_load: cannot start %s\n", qPrintable(path));
            return 2;
        }
        QElapsedTimer wait;
        wait.start();
        while (QFileInfo(mem).size() < kMemFileSize && wait.elapsed() < 5000)
            QThread::msleep(20);
    } else {
        QFile f(mem);
        if (!f.open(QIODevice::ReadWrite) || !f.resize(kMemFileSize))
            return 2;
    }

    MainWindow w;
    pMainWindow = &w;
    w.setWindowFlags(Qt::FramelessWindowHint);
    w.show();
    Ui_MainWindow *ui = w.form();

    // the engine starts on the third clock tick
    QElapsedTimer startup;
    startup.start();
    while (WindowAccess::startupTicks(w) < 3 && startup.elapsed() < 6000)
        runFor(50);
    runFor(500);

    if (cli.isSet(shots))
        grabPages(w, cli.value(shots), QStringLiteral("start"));

    if (feeding) {
        Feed f;
        const QString kind = cli.value(traffic);
        f.serial = kind == QLatin1String("both") || kind == QLatin1String("serial");
        f.can = kind == QLatin1String("both") || kind == QLatin1String("can");
        qint64 items = 0;
        for (int i = 0; i < ui->tabWidget->count(); ++i)
            for (QListWidget *log : ui->tabWidget->widget(i)->findChildren<QListWidget *>())
                QObject::connect(log->model(), &QAbstractItemModel::rowsInserted, log,
                                 [&items](const QModelIndex &, int first, int last) {
                                     items += last - first + 1;
                                 });
        const int rounds = cli.value(feed).toInt();
        bool ran = false;
        QObject::connect(WindowAccess::displayTimer(w), &QTimer::timeout, &w, [&] { ran = true; });
        CALLGRIND_ZERO_STATS;
        for (int r = 0; r < rounds; ++r) {
            ui->tabWidget->setCurrentIndex(8 + r / 10 % 8); // each page for ten runs
            f.round();
            ran = false;
            while (!ran)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            QCoreApplication::processEvents(); // the paint the display asked for
        }
        CALLGRIND_DUMP_STATS_AT("feed");
        std::printf("gui_load feed: %d rounds, traffic %s: %lld serial bytes, %lld CAN frames, "
                    "%lld log items\n",
                    rounds, qPrintable(kind), f.serial ? rounds * 6 * 256LL : 0LL,
                    f.can ? rounds * 2 * 20LL : 0LL, static_cast<long long>(items));
        // the same traffic gives the same pictures: a change of the painting shows here
        if (cli.isSet(shots))
            grabPages(w, cli.value(shots), QStringLiteral("fed"));
        w.close();
        return 0;
    }

    Displayed shown;
    for (QListWidget *log : {ui->listWidget, ui->listWidget_3})
        watchLog(log, false, &shown);
    for (QListWidget *log : {ui->listWidget_16, ui->listWidget_5, ui->listWidget_7,
                             ui->listWidget_9, ui->listWidget_11, ui->listWidget_13})
        watchLog(log, true, &shown);

    // every page at its sending limit: 256 characters as a string, a frame per CAN page
    const int ms = cli.value(interval).toInt();
    struct Sender {
        QTextEdit *text;
        QCheckBox *mode, *autoSend;
        QSpinBox *interval;
        QPushButton *send;
    };
    const Sender serial[] = {
        {ui->textEdit_38, ui->checkBox_169, ui->checkBox_149, ui->spinBox_2, ui->pushButton_88},
        {ui->textEdit_39, ui->checkBox_170, ui->checkBox_139, ui->spinBox_3, ui->pushButton_89},
        {ui->textEdit_40, ui->checkBox_171, ui->checkBox_141, ui->spinBox_4, ui->pushButton_90},
        {ui->textEdit_41, ui->checkBox_172, ui->checkBox_143, ui->spinBox_5, ui->pushButton_95},
        {ui->textEdit_42, ui->checkBox_173, ui->checkBox_145, ui->spinBox_6, ui->pushButton_96},
        {ui->textEdit_43, ui->checkBox_174, ui->checkBox_147, ui->spinBox_7, ui->pushButton_99},
    };
    QString text;
    for (int i = 0; i < 256; ++i)
        text += QChar('A' + i % 26);
    for (const Sender &s : serial) {
        s.text->setPlainText(text);
        s.mode->setChecked(true);
        s.autoSend->setChecked(true);
        s.interval->setValue(ms);
        s.send->click();
    }
    const Sender can[] = {{nullptr, nullptr, ui->checkBox_32, ui->spinBox, ui->pushButton_87},
                          {nullptr, nullptr, ui->checkBox_137, ui->spinBox_10, ui->pushButton_100}};
    for (const Sender &s : can) {
        s.autoSend->setChecked(true);
        s.interval->setValue(ms);
        s.send->click();
    }
    runFor(1000); // let the loopback fill up

    // measure; the visible page changes every second so that each receive log is painted
    std::vector<double> gaps;
    QElapsedTimer clock;
    clock.start();
    qint64 last = -1;
    QObject::connect(WindowAccess::displayTimer(w), &QTimer::timeout, &w, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (last >= 0)
            gaps.push_back((now - last) / 1e6);
        last = now;
    });
    const Displayed before = shown;
    const double cpu0 = cpuSeconds(RUSAGE_SELF), gui0 = threadCpuSeconds();
    const double sim0 = processCpuSeconds(simulator.processId());
    const int runMs = cli.value(seconds).toInt() * 1000;
    int page = 8;
    while (clock.elapsed() < runMs) {
        ui->tabWidget->setCurrentIndex(page);
        page = page == 15 ? 8 : page + 1;
        runFor(1000);
    }
    const double wall = clock.nsecsElapsed() / 1e9;
    const double cpu = (cpuSeconds(RUSAGE_SELF) - cpu0) / wall * 100;
    const double gui = (threadCpuSeconds() - gui0) / wall * 100;
    const double simEnd = processCpuSeconds(simulator.processId());
    const double simCpu = sim0 >= 0 && simEnd >= 0 ? (simEnd - sim0) / wall * 100 : -1;

    const double p50 = percentile(gaps, 0.50), p99 = percentile(gaps, 0.99),
                 worst = gaps.empty() ? 0 : *std::max_element(gaps.begin(), gaps.end());
    const qint64 bytes = shown.serialBytes - before.serialBytes;
    const qint64 frames = shown.canFrames - before.canFrames;
    std::printf("gui_load: %.1f s, send interval %d ms, %s\n", wall, ms,
                cli.isSet(noSim) ? "no simulator" : "kovra-sim loopback");
    std::printf("display timer: %zu runs, gap p50 %.1f ms, p99 %.1f ms, max %.1f ms "
                "(target p99 < 50)\n",
                gaps.size(), p50, p99, worst);
    std::printf("console CPU: %.1f %% of one core (GUI thread %.1f %%) (target < 25)\n", cpu, gui);
    if (simCpu >= 0)
        std::printf("simulator CPU: %.1f %% of one core\n", simCpu);
    std::printf("displayed: %lld serial bytes/s over six ports, %lld CAN frames/s over two, "
                "%lld log items/s\n",
                static_cast<long long>(bytes / wall), static_cast<long long>(frames / wall),
                static_cast<long long>((shown.items - before.items) / wall));

    // stop sending before the pictures so the send logs and texts stay readable
    for (const Sender &s : serial)
        s.autoSend->click();
    for (const Sender &s : can)
        s.autoSend->click();
    if (cli.isSet(shots)) {
        runFor(300);
        grabPages(w, cli.value(shots), QStringLiteral("running"));
    }

    w.close();
    if (simulator.state() != QProcess::NotRunning) {
        simulator.terminate();
        simulator.waitForFinished(3000);
    }
    const bool ok = p99 < 50 && cpu < 25 && (cli.isSet(noSim) || (bytes > 0 && frames > 0));
    std::printf("gui_load: %s\n", ok ? "targets met" : "TARGETS MISSED");
    return ok ? 0 : 1;
}
