// A control chart judged as its points come, one at a time in time order:
// what the store keeps of each chart (the baseline's first points, the last
// few that the rules look back over, the open break of each rule and side, a
// p-chart's current subgroup) so that the breaks of the whole history are known
// without reading every value again. The breaks are the ones judgeSeries() gives
// over the same points with the default baseline (or the frozen one).
#ifndef KOVRA_FACTORY_CONTROL_STATE_H
#define KOVRA_FACTORY_CONTROL_STATE_H

#include "factory/record/control_chart.h"

#include <QString>
#include <QVector>

namespace factory {

struct KeptPoint {
    double value = 0;
    QString runId;
};

// A break as kept: its rule and side, its first and last point (indexes into
// the chart's points) and their runs.
struct KeptBreak {
    ChartRule rule = ChartRule::Beyond3;
    bool above = true;
    int first = -1, last = -1;
    QString firstRun, lastRun;
    int points() const { return last - first + 1; }
};

// Slots of the open breaks: a rule (1..4) and a side.
constexpr int kKeptRuleSlots = 2 * kWesternElectricRules;

struct ChartState {
    int points = 0;
    double min = 0, max = 0;
    QString newest;         // the newest point's time key (ISO time, a space, the run id)
    QString newestRun;      // its run
    bool dirty = false;     // points came out of time order: to be judged again from its values
    bool pKept = false;     // limits a count may have: its p-chart is kept too
    bool frozen = false;    // judged against `baseline` from the first point
    ChartBaseline baseline; // frozen, or the first kDefaultBaselineRuns points' once there
    QVector<KeptPoint> head, tail;  // the baseline's points; the last few
    KeptBreak open[kKeptRuleSlots]; // the last break of each rule and side (first -1: none)
    // The p-chart: defective units among the baseline's runs and the current subgroup's,
    // the current subgroup's first run, the last kept break (first -1: none).
    int headDefective = 0, groupDefective = 0;
    QString groupFirstRun;
    KeptBreak pOpen;
};

// Whether limits are a count's (0..0, or at most 0): a p-chart may be drawn.
bool countLimits(bool hasLow, double low, bool hasHigh, double high);

// Adds a point newer than every point before; the breaks it starts or extends
// (a break already there has the same rule, side and first point) go to *changed.
void addChartPoint(ChartState *state, double value, const QString &runId,
                   QVector<KeptBreak> *changed);

// The breaks of the chart, oldest first as westernElectricBreaks() orders them:
// `kept` (every break changed by addChartPoint(), the last change of each) and
// what the points give that is not kept (a baseline not complete yet, a p-chart's
// open subgroup). `attribute`: its p-chart's, else the individuals chart's.
QVector<KeptBreak> chartBreaks(const ChartState &state, bool attribute,
                               const QVector<KeptBreak> &kept);

// The state as text for its column, and back (false: not a state's text).
QString chartStateText(const ChartState &state);
bool chartStateFromText(const QString &text, ChartState *state);

} // namespace factory

#endif
