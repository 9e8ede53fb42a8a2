// The control charts against charts worked out by hand: the baseline's centre
// and sigma, each Western Electric rule on a series crafted to break it (and
// near misses that must not), and the p-chart's limits.
#include "factory/record/control_chart.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace factory;

namespace {

// Centre 0, sigma 1: the values below read directly in sigmas.
ChartBaseline unitBaseline()
{
    ChartBaseline b;
    b.valid = true;
    b.centre = 0;
    b.sigma = 1;
    return b;
}

// Ten points alternating about the centre, well inside one sigma, then `tail`.
QVector<double> calmThen(const QVector<double> &tail)
{
    QVector<double> v;
    for (int i = 0; i < 10; ++i)
        v << (i % 2 ? -0.5 : 0.5);
    return v << tail;
}

struct Expected {
    ChartRule rule;
    bool above;
    int first, last; // point indexes
};

} // namespace

TEST(ControlChart, BaselineIsTheMeanAndTheAverageMovingRangeOverD2)
{
    // 1, 3, 2, 4: mean 2.5; moving ranges 2, 1, 2, average 5/3.
    const ChartBaseline b = individualsBaseline({1, 3, 2, 4, 100, -100}, 4);
    ASSERT_TRUE(b.valid) << b.why.toStdString();
    EXPECT_EQ(b.runs, 4);
    EXPECT_DOUBLE_EQ(b.centre, 2.5);
    EXPECT_DOUBLE_EQ(b.movingRange, 5.0 / 3);
    EXPECT_DOUBLE_EQ(b.sigma, 5.0 / 3 / 1.128);
    // Fewer values than the baseline asks for: all of them.
    EXPECT_EQ(individualsBaseline({1, 2, 4}).runs, 3);
    EXPECT_DOUBLE_EQ(individualsBaseline({1, 2, 4}).movingRange, 1.5);

    const struct {
        QVector<double> values;
        int runs;
        const char *why;
    } none[] = {
        {{5, 5, 5, 5, 6, 9}, 4, "average moving range is 0"},
        {{5}, 25, "fewer than two"},
        {{1, 2, 3}, 1, "fewer than two"},
        {{}, 25, "fewer than two"},
    };
    for (const auto &c : none) {
        const ChartBaseline b = individualsBaseline(c.values, c.runs);
        EXPECT_FALSE(b.valid);
        EXPECT_TRUE(b.why.contains(c.why)) << b.why.toStdString();
        EXPECT_TRUE(westernElectricBreaks(c.values, b).isEmpty());
    }
}

TEST(ControlChart, EachRuleBreaksOnItsPatternAndOnlyThere)
{
    const struct {
        const char *what;
        QVector<double> tail; // after ten calm points (indexes from 10)
        QVector<Expected> breaks;
    } cases[] = {
        {"one beyond 3 sigma above", {3.2}, {{ChartRule::Beyond3, true, 10, 10}}},
        {"one beyond 3 sigma below", {-0.5, -3.5}, {{ChartRule::Beyond3, false, 11, 11}}},
        {"two beyond 3 sigma in a row: one break",
         {3.5, 4},
         {{ChartRule::Beyond3, true, 10, 11}, {ChartRule::TwoOfThree, true, 10, 11}}},
        {"on 3 sigma is not beyond it", {3.0}, {}},
        {"two of three beyond 2 sigma", {2.5, -0.5, 2.1}, {{ChartRule::TwoOfThree, true, 10, 12}}},
        {"two of three below", {-2.5, -2.6}, {{ChartRule::TwoOfThree, false, 10, 11}}},
        {"two beyond 2 sigma on both sides", {2.5, -2.5, 0.5}, {}},
        {"two beyond 2 sigma four apart", {2.5, -0.5, 0.5, 2.5}, {}},
        {"four of five beyond 1 sigma",
         {1.5, 1.2, -0.5, 1.8, 1.1},
         {{ChartRule::FourOfFive, true, 10, 14}}},
        {"three of five beyond 1 sigma", {1.5, 1.2, -0.5, 1.8, -0.5, 1.1}, {}},
        {"four beyond 1 sigma, both sides", {1.5, -1.2, 1.5, -1.8, 1.1}, {}},
        {"eight in a row above, inside 1 sigma",
         {0.1, 0.2, 0.3, 0.9, 0.4, 0.2, 0.6, 0.1},
         {{ChartRule::EightInARow, true, 10, 17}}},
        {"ten in a row above: one break of ten",
         QVector<double>(10, 0.3),
         {{ChartRule::EightInARow, true, 10, 19}}},
        {"nine in a row below",
         QVector<double>{0.5} << QVector<double>(9, -0.3),
         {{ChartRule::EightInARow, false, 11, 19}}},
        {"seven in a row", QVector<double>(7, 0.3) << -0.3, {}},
        {"eight with one on the centre", {0.3, 0.3, 0.3, 0.3, 0.0, 0.3, 0.3, 0.3, 0.3}, {}},
    };
    for (const auto &c : cases) {
        const QVector<double> values = calmThen(c.tail);
        QVector<unsigned> flags;
        const QVector<RuleBreak> got = westernElectricBreaks(values, unitBaseline(), &flags);
        ASSERT_EQ(got.size(), c.breaks.size()) << c.what;
        unsigned flagged = 0;
        for (int i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].rule, c.breaks[i].rule) << c.what;
            EXPECT_EQ(got[i].above, c.breaks[i].above) << c.what;
            EXPECT_EQ(got[i].first, c.breaks[i].first) << c.what;
            EXPECT_EQ(got[i].last, c.breaks[i].last) << c.what;
            // The first and last point of a pattern are its own.
            EXPECT_TRUE(flags[got[i].first] & ruleBit(got[i].rule)) << c.what;
            EXPECT_TRUE(flags[got[i].last] & ruleBit(got[i].rule)) << c.what;
            flagged |= ruleBit(got[i].rule);
        }
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(flags[i], 0u) << c.what << ": calm point " << i;
        for (unsigned f : flags)
            EXPECT_EQ(f & ~flagged, 0u) << c.what << ": a flag of a rule that did not break";
    }
}

TEST(ControlChart, TwoOfThreeFlagsOnlyThePointsBeyondTheLine)
{
    QVector<unsigned> flags;
    westernElectricBreaks(calmThen({2.5, 0.5, 2.1}), unitBaseline(), &flags);
    EXPECT_EQ(flags[10], ruleBit(ChartRule::TwoOfThree));
    EXPECT_EQ(flags[11], 0u);
    EXPECT_EQ(flags[12], ruleBit(ChartRule::TwoOfThree));
}

TEST(ControlChart, ASeriesJudgedAgainstItsOwnBaselineBreaksNone)
{
    // Alternating about 10.48, every point inside one sigma (1 / 1.128).
    QVector<double> v;
    for (int i = 0; i < 60; ++i)
        v << (i % 2 ? 11.0 : 10.0);
    const ChartBaseline b = individualsBaseline(v);
    ASSERT_TRUE(b.valid);
    EXPECT_DOUBLE_EQ(b.centre, (13 * 10.0 + 12 * 11.0) / 25);
    EXPECT_DOUBLE_EQ(b.sigma, 1 / 1.128);
    EXPECT_TRUE(westernElectricBreaks(v, b).isEmpty());
    // The same line drifting after the baseline to 10.5 and 10.6: every point above
    // the centre, none beyond one sigma of it: rule 4 alone, from the first of them.
    QVector<double> drift = v.mid(0, 25);
    for (int i = 25; i < 40; ++i)
        drift << (i % 2 ? 10.5 : 10.6);
    const QVector<RuleBreak> got = westernElectricBreaks(drift, b);
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].rule, ChartRule::EightInARow);
    EXPECT_EQ(got[0].first, 25);
    EXPECT_EQ(got[0].last, 39);
    EXPECT_EQ(got[0].points(), 15);
}

TEST(ControlChart, PChartLimitsFromTheBaselineShare)
{
    // 25 baseline runs with 5 defective: p = 0.2. Then days of ten runs: limits
    // 0.2 +- 3 sqrt(0.2 * 0.8 / 10) = 0.2 +- 0.3795: 6 of 10 is beyond, 5 is not.
    QVector<bool> defective;
    QVector<int> group;
    const auto day = [&](int runs, int bad, int g) {
        for (int i = 0; i < runs; ++i) {
            defective << (i < bad);
            group << g;
        }
    };
    day(25, 5, 0);
    day(10, 5, 1);
    day(10, 6, 2);
    day(10, 7, 3);
    day(10, 1, 4);
    day(10, 6, 5);
    const PChart c = pChart(defective, group);
    ASSERT_TRUE(c.valid) << c.why.toStdString();
    EXPECT_DOUBLE_EQ(c.centre, 0.2);
    ASSERT_EQ(c.groups.size(), 6);
    EXPECT_NEAR(c.groups[1].upper, 0.2 + 3 * std::sqrt(0.016), 1e-12);
    EXPECT_DOUBLE_EQ(c.groups[1].lower, 0);
    EXPECT_NEAR(c.groups[0].upper, 0.2 + 3 * std::sqrt(0.16 / 25), 1e-12);
    const bool beyond[] = {false, false, true, true, false, true};
    for (int g = 0; g < 6; ++g)
        EXPECT_EQ(c.groups[g].beyond, beyond[g]) << "day " << g;
    const QVector<RuleBreak> got = pChartBreaks(c);
    ASSERT_EQ(got.size(), 2);
    EXPECT_EQ(got[0].rule, ChartRule::P);
    EXPECT_EQ(got[0].first, 35); // days 2 and 3: one stretch
    EXPECT_EQ(got[0].last, 54);
    EXPECT_EQ(got[1].first, 65);
    EXPECT_EQ(got[1].points(), 10);

    // A baseline without a defective unit (or all defective) gives no chart.
    EXPECT_FALSE(pChart(QVector<bool>(30, false), QVector<int>(30, 0)).valid);
    EXPECT_FALSE(pChart(QVector<bool>(30, true), QVector<int>(30, 0)).valid);
    EXPECT_TRUE(pChartBreaks(pChart(QVector<bool>(30, false), QVector<int>(30, 0))).isEmpty());
}

TEST(ControlChart, RuleNamesRoundTrip)
{
    for (ChartRule r : {ChartRule::Beyond3, ChartRule::TwoOfThree, ChartRule::FourOfFive,
                        ChartRule::EightInARow, ChartRule::P}) {
        ChartRule back = ChartRule::Beyond3;
        EXPECT_TRUE(chartRuleFromName(chartRuleName(r), &back));
        EXPECT_EQ(back, r);
    }
    ChartRule r;
    EXPECT_FALSE(chartRuleFromName(QStringLiteral("5"), &r));
    EXPECT_EQ(chartRuleName(ChartRule::P), QStringLiteral("p"));
}
