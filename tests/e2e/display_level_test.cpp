// The analog pages against the simulator: every AI-24 and AI-12 display shows the level that
// kovra-sim delivers on that channel, within the channel's noise. The AI-12 display filters the
// first 250 positions of its buffer whatever the block size, so a simulator sending short
// blocks reads far low; the short-block row plays such a board and shows the difference.
#include <QtTest>

#include "tests/support/console_sim.h"

#include <QPushButton>
#include <QTextEdit>

#include <cmath>

using namespace kovra_support;
using namespace std::chrono_literals;

namespace {

struct Ai24Display {
    const char *start, *voltage; // Start button, "CH1 Voltage" box (microvolts)
};
const Ai24Display kAi24[] = {{"pushButton_26", "textEdit"},
                             {"pushButton_54", "textEdit_4"},
                             {"pushButton_64", "textEdit_15"},
                             {"pushButton_74", "textEdit_18"}};
const char *const kAi12[] = {"textEdit_21", "textEdit_22", "textEdit_23", "textEdit_24",
                             "textEdit_25", "textEdit_26", "textEdit_27", "textEdit_28"};

// The simulator's default levels and peak noise (volts).
double ai24Level(int ch)
{
    return 0.5 * (ch + 1);
}
constexpr double kAi24Noise = 5e-6;
double ai12Level(int ch)
{
    return 0.25 * (ch + 1);
}
constexpr double kAi12Noise = 1e-3;

// "02,500,000.00" (microvolts with separators) or " 250.00" (millivolts), in volts.
double volts(QWidget *w, const char *box, double unit)
{
    QString text = widget<QTextEdit>(w, box)->toPlainText();
    text.remove(QLatin1Char(','));
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    return ok ? v * unit : std::nan("");
}

} // namespace

class DisplayLevelTest : public QObject
{
    Q_OBJECT

private slots:
    void displaysShowTheSimulatorsLevel_data();
    void displaysShowTheSimulatorsLevel();
};

void DisplayLevelTest::displaysShowTheSimulatorsLevel_data()
{
    QTest::addColumn<QByteArray>("scenario");
    QTest::addColumn<bool>("ai12True"); // AI-12 blocks cover the 250 filtered positions
    QTest::newRow("fixture") << QByteArray() << true;
    QTest::newRow("short-blocks") << QByteArray(
                                         R"({"ai24": {"blockSize": 5}, "ai12": {"blockSize": 10}})")
                                  << false;
}

void DisplayLevelTest::displaysShowTheSimulatorsLevel()
{
    QFETCH(QByteArray, scenario);
    QFETCH(bool, ai12True);
    ConsoleSim console;
    QVERIFY(console.start(scenario));
    QWidget *w = console.window();

    for (const Ai24Display &d : kAi24)
        widget<QPushButton>(w, d.start)->click();
    widget<QPushButton>(w, "pushButton_86")->click();

    // A reading within the noise of its level, for every channel at once; the displays refresh
    // every 500 ms (AI-24) and 333 ms (AI-12) and the first blocks need half a second.
    auto ai24Reads = [&](int ch) {
        return std::fabs(volts(w, kAi24[ch].voltage, 1e-6) - ai24Level(ch)) <= kAi24Noise + 1e-6;
    };
    auto ai12Reads = [&](int ch) {
        return std::fabs(volts(w, kAi12[ch], 1e-3) - ai12Level(ch)) <= kAi12Noise + 1e-5;
    };
    // Ten fresh samples among 250 positions, of which the filter drops the two largest: about
    // 8/246 of the level, the rest of the buffer being zeros or older, reordered samples.
    auto ai12ReadsLow = [&](int ch) {
        const double v = volts(w, kAi12[ch], 1e-3);
        return v > 0.01 * ai12Level(ch) && v < 0.2 * ai12Level(ch);
    };
    const bool settled = waitFor(
        [&] {
            for (int ch = 0; ch < 4; ++ch)
                if (!ai24Reads(ch))
                    return false;
            for (int ch = 0; ch < 8; ++ch)
                if (!(ai12True ? ai12Reads(ch) : ai12ReadsLow(ch)))
                    return false;
            return true;
        },
        5000ms);
    for (int ch = 0; ch < 4; ++ch)
        QVERIFY2(ai24Reads(ch), qPrintable(QStringLiteral("AI-24 CH%1 reads %2 V, level %3 V")
                                               .arg(ch + 1)
                                               .arg(volts(w, kAi24[ch].voltage, 1e-6), 0, 'f', 7)
                                               .arg(ai24Level(ch))));
    for (int ch = 0; ch < 8; ++ch) {
        const double v = volts(w, kAi12[ch], 1e-3);
        if (ai12True)
            QVERIFY2(ai12Reads(ch), qPrintable(QStringLiteral("AI-12 CH%1 reads %2 V, level %3 V")
                                                   .arg(ch + 1)
                                                   .arg(v, 0, 'f', 5)
                                                   .arg(ai12Level(ch))));
        else
            QVERIFY2(ai12ReadsLow(ch),
                     qPrintable(QStringLiteral("AI-12 CH%1 reads %2 V from blocks of 10")
                                    .arg(ch + 1)
                                    .arg(v, 0, 'f', 5)));
    }
    QVERIFY(settled);
}

QTEST_MAIN(DisplayLevelTest)
#include "display_level_test.moc"
