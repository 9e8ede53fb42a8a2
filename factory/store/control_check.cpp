// The station's check after a stored record, from the charts the store keeps:
// the states of its station and fixture through their key, the spool's runs
// of that station not in the database yet carried on after them in time order,
// and the breaks that the newest point ends (individuals and p-charts alike).
#include "factory/store/aggregates.h"
#include "factory/store/control_states.h"
#include "factory/store/control_store.h"
#include "factory/store/spool_sync.h"
#include "factory/store/store_internal.h"

#include <QHash>
#include <QMap>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>

namespace factory {

namespace {

// The spool's runs beside the database's that a check carries on with: its
// latest, as many as the rules look back over and more.
constexpr int kSpooledRuns = 40;

// The runs of `r`'s station and fixture in the spool that the database does not
// hold, oldest first: the latest kSpooledRuns by their heads.
bool spooledRuns(QSqlDatabase &db, const Record &r, QVector<Record> *out, QString *error)
{
    QStringList problems;
    QVector<SpoolHead> heads = spoolHeads(&problems);
    std::sort(heads.begin(), heads.end(),
              [](const SpoolHead &a, const SpoolHead &b) { return a.start > b.start; });
    QVector<Record> found;
    for (const SpoolHead &h : heads) {
        Spooled s;
        QString unreadable;
        if (found.size() >= kSpooledRuns)
            break;
        if (h.runId == r.runId || !readSpooled(h.path, &s, &unreadable) ||
            s.record.station != r.station || s.record.fixtureId != r.fixtureId || s.record.golden)
            continue;
        found << s.record;
    }
    QSqlQuery q(db);
    for (const Record &s : found) {
        if (!preparedExec(q, QStringLiteral("SELECT 1 FROM runs WHERE run_id = ?"), {s.runId},
                          error))
            return false;
        if (!q.next())
            out->prepend(s);
    }
    std::stable_sort(out->begin(), out->end(),
                     [](const Record &a, const Record &b) { return a.startTime < b.startTime; });
    return true;
}

// `r`'s values with a limit, by the chart key's text.
QHash<QString, double> valuesOf(const Record &r)
{
    QHash<QString, double> out;
    for (const Step &s : r.steps)
        for (const Measurement &m : s.measurements) {
            const ControlSeries key = chartKeyOf(r, s, m);
            if ((key.hasLow || key.hasHigh) && std::isfinite(m.value))
                out.insert(controlSeriesKey(key), m.value);
        }
    return out;
}

// The breaks of a chart that its newest point ends, the spool's runs carried on
// after the database's; *carried the runs before each break's last that are known.
QVector<KeptBreak> endingBreaks(const KeptChart &c, const QVector<Record> &spooled,
                                const QVector<QHash<QString, double>> &values,
                                QVector<QStringList> *carried)
{
    ChartState s = c.state;
    QMap<QString, KeptBreak> kept; // the last change of each break
    const auto add = [&kept](const KeptBreak &b) {
        if (b.first >= 0)
            kept.insert(QStringLiteral("%1 %2 %3").arg(int(b.rule)).arg(b.above).arg(b.first), b);
    };
    for (const KeptBreak &b : c.breaks)
        add(b);
    for (const KeptBreak &b : s.open)
        add(b);
    add(s.pOpen);
    const QString key = controlSeriesKey(c.series);
    QVector<KeptBreak> changed;
    for (int i = 0; i < spooled.size(); ++i)
        if (values[i].contains(key))
            addChartPoint(&s, values[i].value(key), spooled[i].runId, &changed);
    for (const KeptBreak &b : changed)
        add(b);
    const ControlSeries &k = c.series;
    const bool attribute = k.hasLow && k.hasHigh && k.low == 0 && k.high == 0;
    QVector<KeptBreak> ending;
    for (const KeptBreak &b : chartBreaks(s, attribute, kept.values().toVector())) {
        // A p-chart's subgroup is judged once it is whole: a share of a few runs
        // would raise an alarm on one unit with a count.
        if (b.last != s.points - 1 || (attribute && s.points % kPChartGroupRuns != 0))
            continue;
        QStringList runs;
        for (int j = 0; j < s.tail.size(); ++j) {
            const int index = s.points - int(s.tail.size()) + j;
            if (index >= b.first - 1 && index < b.last)
                runs << s.tail[j].runId;
        }
        ending << b;
        *carried << runs;
    }
    return ending;
}

} // namespace

namespace {

bool checkKept(const QString &dbUrl, const QString &runId, bool mayJudge,
               QVector<StationAlarm> *raised, QString *error);

// A chart to be judged again from its values: judged now where that fits in the check's time
// (then the check from the kept charts), else the check from the values.
bool judgeAndCheck(const QString &dbUrl, const QString &runId, const ControlSeries &stale,
                   bool mayJudge, QVector<StationAlarm> *raised, QString *error)
{
    bool judged = false;
    if (mayJudge) {
        RecordDb records(dbUrl);
        QString ignored;
        if (records.open(RecordDb::Access::ExistingOnly, &ignored, RecordDb::Wait::Brief)) {
            QSqlDatabase db = records.database();
            judged = markControlStatesDirty(db, stale, &ignored) &&
                     judgeDirtyControlStates(db, &ignored, true);
        }
    }
    if (judged)
        return checkKept(dbUrl, runId, false, raised, error);
    return checkStationAlarmsFromValues(dbUrl, runId, kDefaultBaselineRuns, raised, error);
}

bool checkKept(const QString &dbUrl, const QString &runId, bool mayJudge,
               QVector<StationAlarm> *raised, QString *error)
{
    RecordDb records(dbUrl);
    Record record;
    bool found = false;
    // It writes its alarms: a brief connection (a glance only reads).
    if (!records.open(RecordDb::Access::ExistingOnly, error, RecordDb::Wait::Brief) ||
        !records.loadRun(runId, &record, &found, error))
        return false;
    if (!found || record.golden)
        return true;
    QSqlDatabase db = records.database();
    QVector<KeptChart> charts;
    QHash<QString, ChartBaseline> frozen;
    QVector<Record> spooled;
    if (!readKeptCharts(db, record.station, record.fixtureId, runId, &charts, error) ||
        !readFrozenBaselines(db, &frozen, error) || !spooledRuns(db, record, &spooled, error))
        return false;
    QVector<QHash<QString, double>> values;
    for (const Record &r : spooled)
        values << valuesOf(r);
    QVector<QPair<KeptChart *, QVector<KeptBreak>>> ending;
    QVector<QVector<QStringList>> carried;
    for (KeptChart &c : charts) {
        if (c.state.newestRun != runId)
            continue;
        const auto it = frozen.constFind(controlSeriesKey(c.series));
        const bool asNow = it == frozen.constEnd()
                               ? !c.state.frozen
                               : c.state.frozen && c.state.baseline.centre == it->centre &&
                                     c.state.baseline.sigma == it->sigma;
        if (c.state.dirty || !asNow)
            return judgeAndCheck(dbUrl, runId, c.series, mayJudge, raised, error);
        carried.append(QVector<QStringList>());
        ending.append({&c, endingBreaks(c, spooled, values, &carried.last())});
    }
    for (int i = 0; i < ending.size(); ++i)
        for (int j = 0; j < ending[i].second.size(); ++j) {
            StationAlarm alarm;
            bool isNew = false;
            if (!keepAlarm(db, ending[i].first->series, ending[i].second[j], carried[i][j], &alarm,
                           &isNew, error))
                return false;
            if (isNew)
                *raised << alarm;
        }
    return true;
}

} // namespace

bool checkStationAlarms(const QString &dbUrl, const QString &runId, int baselineRuns,
                        QVector<StationAlarm> *raised, QString *error)
{
    if (baselineRuns != kDefaultBaselineRuns)
        return checkStationAlarmsFromValues(dbUrl, runId, baselineRuns, raised, error);
    return checkKept(dbUrl, runId, true, raised, error);
}

} // namespace factory
