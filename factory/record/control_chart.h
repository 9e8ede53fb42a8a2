// Control charts, pure: an individuals chart of a measurement's runs in time
// order (centre and sigma from a baseline, sigma from the average moving range),
// the four Western Electric rules over it, and the p-chart of attribute data.
// Everything the report, the control page and the station judge comes from here.
#ifndef KOVRA_FACTORY_CONTROL_CHART_H
#define KOVRA_FACTORY_CONTROL_CHART_H

#include <QString>
#include <QVector>

namespace factory {

// The runs a baseline takes by default: the first of a station's and fixture's.
constexpr int kDefaultBaselineRuns = 25;
// d2 for moving ranges of two: sigma = average moving range / d2.
constexpr double kMovingRangeD2 = 1.128;

// 1: one point beyond 3 sigma; 2: two of three beyond 2 sigma on one side;
// 3: four of five beyond 1 sigma on one side; 4: eight in a row on one side of
// the centre; P: a p-chart's share beyond its upper limit.
enum class ChartRule { Beyond3 = 1, TwoOfThree = 2, FourOfFive = 3, EightInARow = 4, P = 5 };
constexpr int kWesternElectricRules = 4;
// "1" .. "4", "p"; and back (false for anything else).
QString chartRuleName(ChartRule rule);
bool chartRuleFromName(const QString &name, ChartRule *rule);
// A point's flags: bit (rule - 1) set for each rule whose pattern it is part of.
inline unsigned ruleBit(ChartRule rule)
{
    return 1u << (int(rule) - 1);
}

// Where a chart's lines are. `valid` false: no chart, `why` says why.
struct ChartBaseline {
    bool valid = false;
    QString why;
    double centre = 0, sigma = 0;
    double movingRange = 0; // the average moving range over the baseline
    int runs = 0;           // points the baseline took
};

// The baseline of the first `runs` values (all of them when fewer): their mean and
// average moving range / 1.128. Fewer than two values, or an average moving range
// of 0, give no chart.
ChartBaseline individualsBaseline(const QVector<double> &values, int runs = kDefaultBaselineRuns);

// A rule broken over a stretch of points: from the first point of its pattern to
// the last, the patterns that overlap or touch taken as one.
struct RuleBreak {
    ChartRule rule = ChartRule::Beyond3;
    bool above = true; // the side of the centre
    int first = 0, last = 0;
    int points() const { return last - first + 1; }
};

// Every value judged against `baseline` (valid). A rule breaks at a point that
// completes its pattern: the point itself beyond the rule's line, with enough of
// the window ending there beyond it on the same side; a point on the centre is on
// neither side. *flags (when given) gets one mask of ruleBit() per value, set on
// the points of each pattern; the breaks come back by their first point.
QVector<RuleBreak> westernElectricBreaks(const QVector<double> &values,
                                         const ChartBaseline &baseline,
                                         QVector<unsigned> *flags = nullptr);

// The first point of the pattern of `rule` (1..4) on one side that the last of
// `window` completes (the points before it oldest first, at least as many as the
// rule looks back over where there are), as an index into `window`; -1 for none.
int patternStart(ChartRule rule, bool above, const QVector<double> &window,
                 const ChartBaseline &baseline);

// A p-chart: per subgroup (consecutive runs, a day's at a station) the share of
// units with a non-zero count, judged against the baseline's share p over its
// first `baselineRuns` runs, limits p +- 3 sqrt(p (1 - p) / n) of the subgroup's n.
struct PGroup {
    int runs = 0, defective = 0;
    double share = 0, upper = 0, lower = 0;
    bool beyond = false; // share above the upper limit
};
struct PChart {
    bool valid = false;
    QString why;
    double centre = 0; // the baseline's share
    int baselineRuns = 0;
    QVector<PGroup> groups;
};
// `defective` per run in time order; `group` per run the subgroup it is in,
// numbered from 0 and never decreasing. A baseline without a defective unit gives
// no chart (no share to judge a change by).
PChart pChart(const QVector<bool> &defective, const QVector<int> &group,
              int baselineRuns = kDefaultBaselineRuns);
// Whether a subgroup of `runs` runs, `defective` of them with a count, is
// beyond the upper limit of a p-chart whose centre is `centre`.
bool pGroupBeyond(double centre, int runs, int defective);
// The stretches of consecutive subgroups beyond their limits, as runs: first
// and last run index of each stretch.
QVector<RuleBreak> pChartBreaks(const PChart &chart);

// Runs of a p-chart's subgroup: consecutive runs of a station and fixture.
constexpr int kPChartGroupRuns = 25;
// Points the control page draws of a chart: its last runs.
constexpr int kControlDrawnRuns = 200;

struct ControlPoint {
    int run = 0; // into ControlCharts::runIds
    double value = 0;
    unsigned flags = 0; // ruleBit() of the rules whose pattern it is part of
};

// One chart: a measurement (by step, name, unit and limits, as the report keys
// it) at one station and fixture.
struct ControlSeries {
    QString station, fixture, step, name, unit;
    bool hasLow = false, hasHigh = false;
    double low = 0, high = 0;
    bool attribute = false;       // a p-chart, else an individuals chart
    bool frozen = false;          // the baseline an engineer accepted, kept in the database
    ChartBaseline baseline;       // individuals chart
    PChart pchart;                // attribute
    QVector<ControlPoint> points; // every run of the window, oldest first
    QVector<RuleBreak> breaks;    // first and last as indexes into points
    // "AI-24 CH2 mean": what an operator and the tables call it.
    QString shownName() const { return step + QLatin1Char(' ') + name; }
};

// Judges a series whose points (and, unless frozen, baseline) are set: the
// baseline from its first runs, the flags and the breaks.
void judgeSeries(ControlSeries *series, int baselineRuns);

// What a break says: "AI-24 CH2 mean: 8 runs in a row above the centre", in
// the operator's language where `translated`.
QString breakText(const ControlSeries &series, const RuleBreak &b, bool translated = false);

// A chart's key: its station, fixture and measurement as one text.
QString controlSeriesKey(const ControlSeries &series);

} // namespace factory

#endif
