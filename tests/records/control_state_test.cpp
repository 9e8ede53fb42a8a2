// A chart judged point by point, as the store keeps it, against the whole
// series judged at once: crafted series (each rule on either side, breaks that
// touch, a baseline without spread, counts) and random ones of every length
// about the baseline's, frozen and not, kept through their text form.
#include "factory/record/control_state.h"

#include <gtest/gtest.h>

#include <QMap>

#include <random>

using namespace factory;

namespace {

struct Judged {
    QStringList breaks; // "rule side first last first_run last_run"
};

QString runOf(int i)
{
    return QStringLiteral("run-%1").arg(i, 5, 10, QLatin1Char('0'));
}

QStringList wholeSeries(const QVector<double> &values, bool attribute, const ChartBaseline *frozen)
{
    ControlSeries s;
    s.attribute = attribute;
    for (int i = 0; i < values.size(); ++i)
        s.points << ControlPoint{i, values[i], 0};
    if (frozen) {
        s.frozen = true;
        s.baseline = *frozen;
    }
    judgeSeries(&s, kDefaultBaselineRuns);
    QStringList out;
    for (const RuleBreak &b : s.breaks)
        out << QStringLiteral("%1 %2 %3 %4 %5 %6")
                   .arg(chartRuleName(b.rule))
                   .arg(b.above)
                   .arg(b.first)
                   .arg(b.last)
                   .arg(runOf(b.first), runOf(b.last));
    return out;
}

// The state advanced one point at a time, through its text between points as
// the store keeps it; the breaks as the store's rows would hold them.
QStringList pointByPoint(const QVector<double> &values, bool attribute, const ChartBaseline *frozen)
{
    ChartState s;
    s.pKept = true;
    if (frozen) {
        s.frozen = true;
        s.baseline = *frozen;
    }
    QMap<QString, KeptBreak> rows;
    for (int i = 0; i < values.size(); ++i) {
        ChartState back;
        EXPECT_TRUE(chartStateFromText(chartStateText(s), &back));
        s = back;
        QVector<KeptBreak> changed;
        addChartPoint(&s, values[i], runOf(i), &changed);
        s.newest = runOf(i);
        for (const KeptBreak &b : changed)
            rows.insert(
                QStringLiteral("%1 %2 %3").arg(chartRuleName(b.rule)).arg(b.above).arg(b.first), b);
    }
    QStringList out;
    for (const KeptBreak &b : chartBreaks(s, attribute, rows.values().toVector()))
        out << QStringLiteral("%1 %2 %3 %4 %5 %6")
                   .arg(chartRuleName(b.rule))
                   .arg(b.above)
                   .arg(b.first)
                   .arg(b.last)
                   .arg(b.firstRun, b.lastRun);
    return out;
}

void expectSame(const QVector<double> &values, bool attribute, const ChartBaseline *frozen,
                const std::string &what)
{
    const QStringList whole = wholeSeries(values, attribute, frozen);
    EXPECT_EQ(pointByPoint(values, attribute, frozen), whole)
        << what << " (" << values.size() << " points, whole series: " << whole.size() << " breaks)";
}

QVector<double> alternating(int n, double amplitude)
{
    QVector<double> v;
    for (int i = 0; i < n; ++i)
        v << (i % 2 ? -amplitude : amplitude);
    return v;
}

} // namespace

TEST(ControlState, CraftedSeriesBreakAsTheWholeSeriesDoes)
{
    const struct {
        const char *name;
        QVector<double> tail; // after 25 points alternating at +-0.5
    } cases[] = {
        {"one beyond 3 sigma above", {0, 9, 0}},
        {"one beyond 3 sigma below", {0, -9, 0}},
        {"two of three beyond 2 sigma", {2.5, 0, 2.5, 0}},
        {"four of five beyond 1 sigma below", {-1.5, -1.5, 0, -1.5, -1.5, 0}},
        {"eight in a row then on", {0.2, 0.2, 0.2, 0.2, 0.2, 0.2, 0.2, 0.2, 0.2, 0.2, -0.2}},
        {"breaks that touch", {9, 9, 0, 9, -9, -9, 2.5, 2.5, 2.5}},
        {"a drift across every rule",
         {0.3, 0.6, 0.9, 1.2, 1.5, 1.8, 2.1, 2.4, 2.7, 3.0, 3.3, 3.6, 3.9, 0, 0}},
        {"none", {0.4, -0.4, 0.4, -0.4}},
    };
    for (const auto &c : cases)
        expectSame(alternating(25, 0.5) + c.tail, false, nullptr, c.name);
    // Breaks inside the baseline itself, and a baseline without spread.
    expectSame(QVector<double>{0, 0, 0, 0, 0, 0, 0, 0, 0, 9} + alternating(40, 1), false, nullptr,
               "a break in the baseline");
    expectSame(QVector<double>(40, 2.5), false, nullptr, "no spread");
    expectSame(alternating(10, 0.5) + QVector<double>{9}, false, nullptr, "fewer than 25 points");
    ChartBaseline frozen;
    frozen.valid = true, frozen.centre = 1, frozen.sigma = 0.25, frozen.runs = 25;
    expectSame(alternating(30, 0.5), false, &frozen, "a frozen baseline below every point");
}

TEST(ControlState, CountsGiveThePChartOfTheWholeSeries)
{
    QVector<double> counts(100, 0);
    counts[3] = 1;                             // the baseline's one
    for (int i : {52, 55, 58, 60, 63, 70, 74}) // a subgroup beyond, the next one too
        counts[i] = 2;
    for (int n : {10, 25, 26, 50, 55, 60, 62, 75, 76, 90, 100})
        expectSame(counts.mid(0, n), true, nullptr, "counts");
    expectSame(QVector<double>(60, 0), true, nullptr, "no count in the baseline");
}

TEST(ControlState, RandomSeriesOfEveryLengthBreakAsTheWholeSeriesDoes)
{
    std::mt19937_64 random(580);
    std::normal_distribution<double> noise(0, 1);
    std::bernoulli_distribution count(0.08);
    for (int trial = 0; trial < 200; ++trial) {
        const int n = int(random() % 120);
        const double drift = (trial % 4) * 0.02;
        QVector<double> values, counts;
        for (int i = 0; i < n; ++i) {
            values << 10 + noise(random) + drift * i;
            counts << (count(random) || (trial % 3 == 0 && i > 60 && i % 3 == 0) ? 1 : 0);
        }
        expectSame(values, false, nullptr, "random values, trial " + std::to_string(trial));
        expectSame(counts, true, nullptr, "random counts, trial " + std::to_string(trial));
        ChartBaseline frozen;
        frozen.valid = true, frozen.centre = 10.3, frozen.sigma = 0.8;
        expectSame(values, false, &frozen, "random values, frozen, trial " + std::to_string(trial));
    }
}
