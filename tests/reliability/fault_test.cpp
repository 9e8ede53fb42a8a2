// Fault injection through the simulator's scenarios, on the whole console: the real window and
// engine in this process (offscreen platform), kovra-sim in a child process playing a
// co-processor that misbehaves for a while (it stops answering, its boards go away, it writes
// random bytes, counts out of range, regions without their markers). Through every fault the
// console keeps running and exchanging; where boards are gone its handshakes show them as not
// connected, with the status word they reported; afterwards it recovers by itself: every board
// answers again and serial bytes travel the loopback plugs and back to the pages' logs.
//
// Each scenario runs in its own process (one ctest entry per data row).
#include <QtTest>

#include <QCheckBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>

#include "api/kovra-q580-func.h"
#include "app/mainwindow.h"
#include "engine/PsramEncode.h"
#include "tests/support/console_sim.h"

namespace {

// The five handshakes of page 0: button, "已连接" box, OK and fault radios, fault-code field.
struct Handshake {
    const char *board, *button, *connected, *ok, *fault, *code;
};
const Handshake kHandshakes[] = {
    {"AI-24", "pushButton_2", "checkBox_4", "radioButton_15", "radioButton_16", "textEdit_8"},
    {"AI-12", "pushButton_3", "checkBox_5", "radioButton_17", "radioButton_18", "textEdit_9"},
    {"AO-1", "pushButton_23", "checkBox_8", "radioButton_19", "radioButton_20", "textEdit_10"},
    {"AO-2", "pushButton_24", "checkBox_9", "radioButton_21", "radioButton_22", "textEdit_11"},
    {"DO-24", "pushButton_25", "checkBox_10", "radioButton_25", "radioButton_26", "textEdit_12"},
};
constexpr int kBoards = 5;
constexpr int kAllBoards = (1 << kBoards) - 1;

// Two serial pages, RS232-1 (string mode) and RS485-1 (hex mode): send text, its mode box, the
// send button and the receive log.
struct SerialCase {
    const char *text, *mode, *send, *log;
    bool stringMode;
    const char *payload;
};
const SerialCase kSerialCases[] = {
    {"textEdit_38", "checkBox_169", "pushButton_88", "listWidget_16", true, "recovered"},
    {"textEdit_40", "checkBox_171", "pushButton_90", "listWidget_7", false, "5A A5 01 02"},
};

using kovra_support::ConsoleSim;
using kovra_support::waitFor;
using kovra_support::widget;
using namespace std::chrono_literals;

// Presses the five handshakes twice (a press shows what the last exchange decoded and asks for
// a fresh answer) and returns the boards shown connected, one bit each.
int handshakes(QWidget *w)
{
    int connected = 0;
    for (int round = 0; round < 2; ++round) {
        connected = 0;
        for (int b = 0; b < kBoards; ++b) {
            widget<QPushButton>(w, kHandshakes[b].button)->click();
            if (widget<QCheckBox>(w, kHandshakes[b].connected)->isChecked())
                connected |= 1 << b;
        }
    }
    return connected;
}

uint64_t exchanges()
{
    PsramEncodeStats s;
    PsramEncodeGetStats(&s);
    return s.exchanges;
}

} // namespace

class FaultTest : public QObject
{
    Q_OBJECT

private slots:
    void consoleRidesOutFault_data();
    void consoleRidesOutFault();
};

void FaultTest::consoleRidesOutFault_data()
{
    QTest::addColumn<QString>("scenario");
    // Boards that read as not connected while the fault lasts, and the status word each shows.
    QTest::addColumn<int>("absent");
    QTest::addColumn<QStringList>("codes");
    // Seconds after the first exchange when the scenario's faults are over.
    QTest::addColumn<double>("faultEnd");

    QStringList zero;
    for (int b = 0; b < kBoards; ++b)
        zero << QStringLiteral("0x0000");
    QTest::newRow("pause-resume") << "pause-resume.json" << kAllBoards << zero << 3.0;
    // An absent analog board's status reads 0; the AO and DO-24 boards still deliver theirs.
    QTest::newRow("boards-vanish")
        << "boards-vanish.json" << kAllBoards
        << QStringList{"0x0000", "0x0000", "0x00a3", "0x00a4", "0x00a5"} << 3.0;
    QTest::newRow("random-bytes") << "random-bytes.json" << 0 << QStringList() << 3.0;
    QTest::newRow("counts-out-of-range") << "counts-out-of-range.json" << 0 << QStringList() << 3.0;
    QTest::newRow("markers-missing") << "markers-missing.json" << 0 << QStringList() << 3.0;
}

void FaultTest::consoleRidesOutFault()
{
    QFETCH(QString, scenario);
    QFETCH(int, absent);
    QFETCH(QStringList, codes);
    QFETCH(double, faultEnd);
    const QString scenarioPath = QStringLiteral(KOVRA_RELIABILITY_SCENARIOS "/") + scenario;

    ConsoleSim console;
    QVERIFY(console.startWith(scenarioPath));
    QWidget *w = console.window();
    QElapsedTimer sinceStart;
    sinceStart.start();

    // Before the fault: the whole fixture answers.
    QVERIFY2(waitFor([&] { return handshakes(w) == kAllBoards; }, 3000ms),
             "the boards never answered before the fault");

    // During the fault.
    if (absent) {
        QVERIFY2(waitFor([&] { return (handshakes(w) & absent) == 0; }, 4000ms),
                 "the console never showed the boards as not connected");
        for (int b = 0; b < kBoards; ++b) {
            if (!(absent & (1 << b)))
                continue;
            const Handshake &h = kHandshakes[b];
            QVERIFY2(widget<QRadioButton>(w, h.fault)->isChecked(), h.board);
            QVERIFY2(!widget<QRadioButton>(w, h.ok)->isChecked(), h.board);
            QCOMPARE(widget<QTextEdit>(w, h.code)->toPlainText(), codes.at(b));
        }
    } else {
        QVERIFY(waitFor([&] { return sinceStart.elapsed() > 1800; }, 5000ms));
        handshakes(w); // whatever they show, pressing them is harmless
    }
    const uint64_t midFault = exchanges();
    QTest::qWait(300);
    QVERIFY2(exchanges() >= midFault + 20, "the engine stopped exchanging during the fault");

    // After the fault: every board answers again, serial bytes go round the loopback plugs.
    QVERIFY(waitFor([&] { return sinceStart.elapsed() > int(faultEnd * 1000) + 200; }, 10000ms));
    QVERIFY2(waitFor([&] { return handshakes(w) == kAllBoards; }, 4000ms),
             "the console did not recover when the co-processor was well again");
    for (int b = 0; b < kBoards; ++b)
        QVERIFY2(widget<QRadioButton>(w, kHandshakes[b].ok)->isChecked(), kHandshakes[b].board);
    for (const SerialCase &p : kSerialCases) {
        auto *logWidget = widget<QListWidget>(w, p.log);
        logWidget->clear();
        widget<QCheckBox>(w, p.mode)->setChecked(p.stringMode);
        widget<QTextEdit>(w, p.text)->setPlainText(QString::fromLatin1(p.payload));
        widget<QPushButton>(w, p.send)->click();
        QVERIFY2(waitFor([&] { return logWidget->count() > 0; }, 3000ms), p.log);
    }

    PsramEncodeStats stats;
    PsramEncodeGetStats(&stats);
    QCOMPARE(stats.overlaps, uint64_t(0));
    QVERIFY(PsramEncodeRunning());
    QVERIFY(console.sim().running());
    // the window closed first, then kovra-sim ends cleanly
    QCOMPARE(console.stop(), 0);

    // Every fault of the scenario was injected.
    QFile scenarioFile(scenarioPath);
    QVERIFY(scenarioFile.open(QIODevice::ReadOnly));
    const int faults =
        QJsonDocument::fromJson(scenarioFile.readAll()).object().value("faults").toArray().size();
    QFile logFile(console.path("sim.jsonl"));
    QVERIFY(logFile.open(QIODevice::ReadOnly));
    int fired = 0;
    for (const QByteArray &line : logFile.readAll().split('\n'))
        fired += QJsonDocument::fromJson(line).object().value("event").toString() == "fault";
    QCOMPARE(fired, faults);
}

QTEST_MAIN(FaultTest)
#include "fault_test.moc"
