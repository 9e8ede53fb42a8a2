// Capture to files (KOVRA_CAPTURE_DIR) on the whole console against kovra-sim: what passes is
// read back from the files (CAN in candump's log format, which can-utils' log2asc converts,
// serial batches, analog samples, handshake and self-check results), and a directory that
// cannot be written or a file system that fills up stops the capture with one line on
// standard error while the console runs on.
#include <QtTest>

#include "tests/support/console_sim.h"

#include "app/capture.h"
#include "app/link_indicator.h"

#include <QCheckBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QTextEdit>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kovra_support;
using namespace std::chrono_literals;

namespace {

// What the test process writes on standard error while it is held.
class HeldStderr
{
public:
    HeldStderr()
    {
        m_file.open();
        std::fflush(stderr);
        m_saved = dup(2);
        dup2(m_file.handle(), 2);
    }
    ~HeldStderr() { release(); }
    QString release()
    {
        if (m_saved >= 0) {
            std::fflush(stderr);
            dup2(m_saved, 2);
            close(m_saved);
            m_saved = -1;
            m_file.seek(0);
            m_text = QString::fromLocal8Bit(m_file.readAll());
        }
        return m_text;
    }

private:
    QTemporaryFile m_file;
    int m_saved = -1;
    QString m_text;
};

QStringList lines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

uint64_t exchanges()
{
    PsramEncodeStats s;
    PsramEncodeGetStats(&s);
    return s.exchanges;
}

// Traffic of every kind: a CAN frame round the bus, serial text round the RS232-1 plug, the
// analog boards started, the five handshakes and a fetch of the self-check results.
void drive(QWidget *w)
{
    widget<QPushButton>(w, "pushButton_87")->click(); // CAN1 send
    widget<QCheckBox>(w, "checkBox_169")->setChecked(true);
    widget<QTextEdit>(w, "textEdit_38")->setPlainText(QStringLiteral("capture"));
    widget<QPushButton>(w, "pushButton_88")->click(); // RS232-1 send
    widget<QPushButton>(w, "pushButton_26")->click(); // AI-24 CH1 start
    widget<QPushButton>(w, "pushButton_86")->click(); // AI-12 start
    for (const char *b :
         {"pushButton_2", "pushButton_3", "pushButton_23", "pushButton_24", "pushButton_25"})
        widget<QPushButton>(w, b)->click();
    widget<QPushButton>(w, "pushButton")->click(); // fetch the self-check results
}

// What shows the console runs on: exchanges continue and bytes still come round the plug.
struct RunsOn {
    bool echoed = false;
    uint64_t before = 0, after = 0;
    bool exchanging() const { return after >= before + 50; }
};

RunsOn runsOn(QWidget *w)
{
    RunsOn r;
    r.before = exchanges();
    widget<QListWidget>(w, "listWidget_16")->clear();
    widget<QPushButton>(w, "pushButton_88")->click();
    r.echoed =
        waitFor([&] { return widget<QListWidget>(w, "listWidget_16")->count() > 0; }, 3000ms);
    QTest::qWait(1000);
    r.after = exchanges();
    return r;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class CaptureTest : public QObject
{
    Q_OBJECT

private slots:
    void capturesWhatPassesInStandardFormats();
    void aCaptureThatCannotWriteStopsAndTheConsoleRunsOn_data();
    void aCaptureThatCannotWriteStopsAndTheConsoleRunsOn();
    void aCaptureRefusedSaysWhyOnceAndTheConsoleRunsOn_data();
    void aCaptureRefusedSaysWhyOnceAndTheConsoleRunsOn();
};

void CaptureTest::capturesWhatPassesInStandardFormats()
{
    ConsoleSim console;
    const QString dir = console.path("capture");
    qputenv("KOVRA_CAPTURE_DIR", QFile::encodeName(dir));
    QVERIFY(console.start());
    qunsetenv("KOVRA_CAPTURE_DIR");
    QWidget *w = console.window();
    QVERIFY(waitFor([] { return exchanges() > 20; }, 3000ms));
    drive(w);
    QVERIFY(waitFor([&] { return widget<QListWidget>(w, "listWidget_16")->count() > 0; }, 3000ms));
    QTest::qWait(800); // AI-12 blocks of 250 samples every 250 ms
    QVERIFY2(widget<LinkIndicator>(w, "linkIndicator")->text().contains(QStringLiteral("录制")),
             "the indicator shows the capture");
    console.stop(); // closing the window writes what is queued

    // CAN: candump's log format, both directions: sent on CAN1, received on CAN2 (one bus).
    const QRegularExpression canLine(
        QStringLiteral(R"(^\(\d{10}\.\d{6}\) can[12] [0-9A-F]{8}#([0-9A-F]{2}){0,8}$)"));
    const QStringList can = lines(dir + "/can.log");
    QVERIFY2(can.size() >= 2, qPrintable(can.join('\n')));
    for (const QString &l : can)
        QVERIFY2(canLine.match(l).hasMatch(), qPrintable(l));
    QVERIFY(can.filter(QStringLiteral(" can1 00000001#1122334455667788")).size() == 1);
    QVERIFY(can.filter(QStringLiteral(" can2 00000001#1122334455667788")).size() == 1);
    QProcess log2asc;
    log2asc.start(QStringLiteral("log2asc"),
                  {"-I", dir + "/can.log", "-O", dir + "/can.asc", "can1", "can2"});
    QVERIFY2(log2asc.waitForFinished(10000), "log2asc (can-utils) did not run");
    QCOMPARE(log2asc.exitCode(), 0);
    QCOMPARE(log2asc.readAllStandardError(), QByteArray());
    const QStringList asc = lines(dir + "/can.asc");
    QVERIFY2(asc.filter(QStringLiteral("11 22 33 44 55 66 77 88")).size() == 2,
             qPrintable(asc.join('\n')));

    // Serial: the batch sent and the same bytes back through the plug.
    const QString hex = QStringLiteral("63 61 70 74 75 72 65"); // "capture"
    const QStringList serial = lines(dir + "/serial.log");
    QVERIFY2(serial.filter(QStringLiteral(" RS232-1 TX ") + hex).size() == 1,
             qPrintable(serial.join('\n')));
    QVERIFY2(serial.filter(QStringLiteral(" RS232-1 RX ") + hex).size() == 1,
             qPrintable(serial.join('\n')));

    // Analog: a header, then time,channel,volts at the simulator's levels.
    const QStringList analog = lines(dir + "/analog.csv");
    QVERIFY(analog.size() > 250);
    QCOMPARE(analog.first(), QStringLiteral("time,channel,volts"));
    int ai24 = 0, ai12 = 0;
    for (const QString &l : analog.mid(1)) {
        const QStringList f = l.split(QLatin1Char(','));
        QCOMPARE(f.size(), 3);
        const double v = f[2].toDouble();
        if (f[1] == QLatin1String("AI-24 CH1"))
            ai24 += qAbs(v - 0.5) <= 5e-6 + 1e-7;
        else if (f[1] == QLatin1String("AI-12 CH3"))
            ai12 += qAbs(v - 0.75) <= 1e-3 + 1e-6;
    }
    QVERIFY2(ai24 >= 5 && ai12 >= 250, qPrintable(QStringLiteral("%1 %2").arg(ai24).arg(ai12)));

    // Results: one JSON object per line, with its time.
    int handshakes = 0, selfChecks = 0;
    for (const QString &l : lines(dir + "/results.jsonl")) {
        QJsonParseError error;
        const QJsonObject o = QJsonDocument::fromJson(l.toUtf8(), &error).object();
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(l));
        QVERIFY(o.value("time").toDouble() > 1e9);
        handshakes += o.value("kind") == QLatin1String("handshake");
        selfChecks += o.value("kind") == QLatin1String("self-check");
    }
    QCOMPARE(handshakes, 5);
    QCOMPARE(selfChecks, 1);
}

void CaptureTest::aCaptureThatCannotWriteStopsAndTheConsoleRunsOn_data()
{
    QTest::addColumn<bool>("fullDisk"); // else: a directory that cannot be made
    QTest::newRow("unwritable-dir") << false;
    QTest::newRow("full-file-system") << true;
}

void CaptureTest::aCaptureThatCannotWriteStopsAndTheConsoleRunsOn()
{
    QFETCH(bool, fullDisk);
    ConsoleSim console;
    // Root writes everywhere a mode allows; a regular file where a directory should be stops
    // anyone. The full file system: a file size limit, as on a small partition.
    QFile blocker(console.path("not-a-directory"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString dir = fullDisk ? console.path("capture") : blocker.fileName() + "/capture";
    qputenv("KOVRA_CAPTURE_DIR", QFile::encodeName(dir));
    HeldStderr err;
    QVERIFY(console.start());
    qunsetenv("KOVRA_CAPTURE_DIR");
    rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    if (fullDisk) {
        rlimit small = saved;
        small.rlim_cur = 64 * 1024;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    }
    QWidget *w = console.window();
    drive(w);
    const bool stopped =
        waitFor([] { return capture::status().state == capture::State::Failed; }, 5000ms);
    const RunsOn runs = runsOn(w);
    const QString indicator = widget<LinkIndicator>(w, "linkIndicator")->text();
    const QString text = err.release();
    setrlimit(RLIMIT_FSIZE, &saved);

    QVERIFY(stopped);
    QVERIFY2(runs.echoed, "serial bytes no longer come back");
    QVERIFY2(runs.exchanging(), "the engine stopped exchanging");
    QVERIFY(PsramEncodeRunning());
    QCOMPARE(text.count(QStringLiteral("capture stopped")), 1);
    QVERIFY2(text.contains(fullDisk ? QStringLiteral("File too large")
                                    : QStringLiteral("Not a directory")),
             qPrintable(text));
    QVERIFY2(indicator.contains(QStringLiteral("录制停止")), qPrintable(indicator));
    if (fullDisk) {
        QFileInfo analog(dir + "/analog.csv");
        QVERIFY(analog.size() <= 64 * 1024);
    }
}

// What another user, or a careless setting, puts in the capture's way: each is refused with
// one line, nothing is written through it, nothing waits on it (a FIFO held the window's exit
// for good), and the console runs on.
void CaptureTest::aCaptureRefusedSaysWhyOnceAndTheConsoleRunsOn_data()
{
    QTest::addColumn<QString>("planted");  // what is in the directory before the start
    QTest::addColumn<QByteArray>("maxMb"); // KOVRA_CAPTURE_MAX_MB, when set
    QTest::addColumn<QString>("why");
    const QString notOurs = QStringLiteral("not a regular file of this user's");
    const QString sharedDir = QStringLiteral("a directory that others may write");
    const QString badLimit = QStringLiteral("KOVRA_CAPTURE_MAX_MB: not a whole number of MiB");
    QTest::newRow("fifo") << "fifo" << QByteArray() << notOurs;
    QTest::newRow("planted-link") << "link" << QByteArray() << notOurs;
    QTest::newRow("shared-dir") << "shared" << QByteArray() << sharedDir;
    QTest::newRow("others-dir") << "others" << QByteArray() << sharedDir;
    QTest::newRow("max-zero") << "" << QByteArray("0") << badLimit;
    QTest::newRow("max-negative") << "" << QByteArray("-1") << badLimit;
    QTest::newRow("max-fraction") << "" << QByteArray("1.5") << badLimit;
    QTest::newRow("max-text") << "" << QByteArray("abc") << badLimit;
}

void CaptureTest::aCaptureRefusedSaysWhyOnceAndTheConsoleRunsOn()
{
    QFETCH(QString, planted);
    QFETCH(QByteArray, maxMb);
    QFETCH(QString, why);
    if (planted == QLatin1String("others") && geteuid() != 0)
        QSKIP("needs root, to give the directory to another user");
    ConsoleSim console;
    const QString dir = console.path("capture");
    QVERIFY(QDir().mkdir(dir));
    const QString victim = console.path("victim");
    QFile v(victim);
    QVERIFY(v.open(QIODevice::WriteOnly));
    v.write("root's own\n");
    v.close();
    const QByteArray d = QFile::encodeName(dir);
    if (planted == QLatin1String("fifo"))
        QCOMPARE(mkfifo((d + "/can.log").constData(), 0644), 0);
    else if (planted == QLatin1String("link"))
        QVERIFY(QFile::link(victim, dir + QStringLiteral("/serial.log")));
    else if (planted == QLatin1String("shared"))
        QCOMPARE(chmod(d.constData(), 01777), 0);
    else if (planted == QLatin1String("others"))
        QCOMPARE(chown(d.constData(), 65534, 65534), 0);
    qputenv("KOVRA_CAPTURE_DIR", d);
    if (!maxMb.isNull())
        qputenv("KOVRA_CAPTURE_MAX_MB", maxMb);
    HeldStderr err;
    QVERIFY(console.start());
    qunsetenv("KOVRA_CAPTURE_DIR");
    qunsetenv("KOVRA_CAPTURE_MAX_MB");
    QWidget *w = console.window();
    drive(w);
    const bool refused =
        waitFor([] { return capture::status().state == capture::State::Failed; }, 5000ms);
    const RunsOn runs = runsOn(w);
    const QString indicator = widget<LinkIndicator>(w, "linkIndicator")->text();
    console.stop(); // the window's exit waits on nothing
    const QString text = err.release();

    QVERIFY2(refused, qPrintable(text));
    QVERIFY2(runs.echoed, "serial bytes no longer come back");
    QVERIFY2(runs.exchanging(), "the engine stopped exchanging");
    QCOMPARE(text.count(QStringLiteral("capture stopped")), 1);
    QVERIFY2(text.contains(why), qPrintable(text));
    QVERIFY2(indicator.contains(QStringLiteral("录制停止")), qPrintable(indicator));
    QCOMPARE(readAll(victim), QByteArray("root's own\n"));
    if (planted.isEmpty() || planted == QLatin1String("shared") ||
        planted == QLatin1String("others"))
        QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::System).size(), 0);
}

QTEST_MAIN(CaptureTest)
#include "capture_test.moc"
