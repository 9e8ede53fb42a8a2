// Reading the control charts' points: every value with a limit of the window's
// runs (a golden unit's left out), per station, fixture and measurement in time
// order. PostgreSQL hands each chart over as two arrays (a row per value would
// cost a round of the driver per value); SQLite, in the process, row by row.
#include "factory/record/record_internal.h"
#include "factory/report/control_report.h"
#include "factory/report/report_internal.h"
#include "factory/store/control_states.h"
#include "factory/store/store_internal.h"

#include <QHash>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace factory {

namespace {

// The window's conditions on the runs `r`, and the values they bind: days as
// the column holds times (text on SQLite, timestamptz on PostgreSQL).
struct RunWindow {
    QString sql;
    QVariantList values;
};

RunWindow runWindow(const ReportFilter &f, bool postgres)
{
    RunWindow w;
    QStringList conditions{QStringLiteral("1 = 1")};
    const auto dayStart = [&](const QDate &d) -> QVariant {
        if (postgres)
            return QDateTime(d, QTime(0, 0), Qt::UTC);
        return d.toString(Qt::ISODate);
    };
    if (f.since.isValid()) {
        conditions << QStringLiteral("r.start_time >= ?");
        w.values << dayStart(f.since);
    }
    if (f.until.isValid()) {
        conditions << QStringLiteral("r.start_time < ?");
        w.values << dayStart(f.until.addDays(1));
    }
    const QPair<const char *, QString> only[] = {{"r.station = ?", f.station},
                                                 {"r.plan_name = ?", f.plan},
                                                 {"r.fixture_id = ?", f.fixture},
                                                 {"r.operator = ?", f.operatorName}};
    for (const auto &o : only)
        if (!o.second.isNull()) {
            conditions << QLatin1String(o.first);
            w.values << o.second;
        }
    w.sql = conditions.join(QStringLiteral(" AND "));
    return w;
}

const char kValues[] =
    "SELECT r.station, r.fixture_id, s.name AS step, m.name, m.unit, m.low, m.high,"
    " r.start_time, r.run_id, m.value FROM runs r JOIN steps s ON s.run_id = r.run_id"
    " JOIN measurements m ON m.run_id = s.run_id AND m.step_index = s.step_index"
    " WHERE %1 AND r.golden = 0 AND m.value IS NOT NULL"
    " AND (m.low IS NOT NULL OR m.high IS NOT NULL)";
const char kKey[] = "station, fixture_id, step, name, unit, low, high";

QString rowsSql(const RunWindow &w)
{
    return QStringLiteral("SELECT %1, run_id, value FROM (%2) v ORDER BY %1, start_time, run_id")
        .arg(QLatin1String(kKey), QString::fromLatin1(kValues).arg(w.sql));
}

QString arraysSql(const RunWindow &w)
{
    return QStringLiteral("SELECT %1, array_agg(run_id ORDER BY start_time, run_id),"
                          " array_agg(value ORDER BY start_time, run_id) FROM (%2) v"
                          " GROUP BY %1")
        .arg(QLatin1String(kKey), QString::fromLatin1(kValues).arg(w.sql));
}

// The series of a row's first seven columns.
ControlSeries seriesOf(const QSqlQuery &q)
{
    ControlSeries s;
    s.station = q.value(0).toString();
    s.fixture = q.value(1).toString();
    s.step = q.value(2).toString();
    s.name = q.value(3).toString();
    s.unit = q.value(4).toString();
    s.hasLow = !q.value(5).isNull();
    s.low = q.value(5).toDouble();
    s.hasHigh = !q.value(6).isNull();
    s.high = q.value(6).toDouble();
    return s;
}

bool sameSeries(const ControlSeries &a, const ControlSeries &b)
{
    return std::tie(a.station, a.fixture, a.step, a.name, a.unit, a.hasLow, a.low, a.hasHigh,
                    a.high) == std::tie(b.station, b.fixture, b.step, b.name, b.unit, b.hasLow,
                                        b.low, b.hasHigh, b.high);
}

// Run ids kept once, the points holding their index.
class RunIndex
{
public:
    explicit RunIndex(QStringList *ids) : m_ids(ids) {}
    int of(const QString &runId)
    {
        const auto it = m_index.constFind(runId);
        if (it != m_index.constEnd())
            return *it;
        m_ids->append(runId);
        return *m_index.insert(runId, int(m_ids->size()) - 1);
    }

private:
    QStringList *m_ids;
    QHash<QString, int> m_index;
};

bool readRows(QSqlDatabase &db, const RunWindow &w, ControlCharts *charts, QString *error)
{
    QSqlQuery q(db);
    if (!preparedExec(q, rowsSql(w), w.values, error))
        return false;
    RunIndex runs(&charts->runIds);
    while (q.next()) {
        ControlSeries s = seriesOf(q);
        if (charts->series.isEmpty() || !sameSeries(charts->series.last(), s))
            charts->series << s;
        charts->series.last().points
            << ControlPoint{runs.of(q.value(7).toString()), q.value(8).toDouble(), 0};
    }
    return true;
}

bool readArrays(QSqlDatabase &db, const RunWindow &w, ControlCharts *charts, QString *error)
{
    QSqlQuery q(db);
    // The charts of a long window are sorted in one pass: room for it in memory
    // rather than on disk, and the time it takes (every value of the window is
    // read), a lock still waited for within the usual time; this connection only.
    for (const char *set :
         {"SET work_mem = '256MB'", "SET lock_timeout = 30000", "SET statement_timeout = 0"})
        if (!q.exec(QLatin1String(set))) {
            *error = sqlErrorText(q);
            return false;
        }
    if (!preparedExec(q, arraysSql(w), w.values, error))
        return false;
    RunIndex runs(&charts->runIds);
    while (q.next()) {
        ControlSeries s = seriesOf(q);
        const QString ids = q.value(7).toString(), values = q.value(8).toString();
        const QVector<QStringRef> id = arrayElements(ids), value = arrayElements(values);
        if (id.size() != value.size()) {
            *error = QStringLiteral("the run ids and values of %1 at %2 do not pair up")
                         .arg(s.shownName(), s.station);
            return false;
        }
        s.points.reserve(id.size());
        for (int i = 0; i < id.size(); ++i)
            s.points << ControlPoint{runs.of(id[i].toString()), arrayNumber(value[i]), 0};
        charts->series << s;
    }
    return true;
}

QString measurementKey(const ControlSeries &s)
{
    return QStringList{s.step, s.name, s.unit,
                       s.hasLow ? QString::number(s.low, 'g', 17) : QString(),
                       s.hasHigh ? QString::number(s.high, 'g', 17) : QString()}
        .join(QChar(0x1f));
}

// Attribute data (a count with limits 0..0, as the line's page tells them
// apart) get a p-chart; a measurement whose values do not vary in the window
// (at any station) has no chart.
void classify(QVector<ControlSeries> *all)
{
    QHash<QString, QPair<double, double>> range;
    for (const ControlSeries &s : *all) {
        if (s.points.isEmpty())
            continue;
        const auto [lo, hi] = std::minmax_element(
            s.points.begin(), s.points.end(),
            [](const ControlPoint &a, const ControlPoint &b) { return a.value < b.value; });
        const QString key = measurementKey(s);
        auto it = range.find(key);
        if (it == range.end())
            it = range.insert(key, qMakePair(lo->value, hi->value));
        it->first = std::min(it->first, lo->value);
        it->second = std::max(it->second, hi->value);
    }
    QVector<ControlSeries> kept;
    for (ControlSeries &s : *all) {
        const auto r = range.value(measurementKey(s));
        MeasurementRow m;
        m.hasLow = s.hasLow, m.low = s.low, m.hasHigh = s.hasHigh, m.high = s.high;
        m.min = r.first, m.max = r.second;
        s.attribute = attributeLimits(m);
        if (s.attribute || r.second > r.first)
            kept << s;
    }
    *all = kept;
}

// Those with breaks first, then by measurement, station and fixture.
void sortCharts(QVector<ControlSeries> *series)
{
    std::stable_sort(series->begin(), series->end(),
                     [](const ControlSeries &a, const ControlSeries &b) {
                         if (a.breaks.isEmpty() != b.breaks.isEmpty())
                             return !a.breaks.isEmpty();
                         return std::tie(a.step, a.name, a.station, a.fixture, a.low, a.high) <
                                std::tie(b.step, b.name, b.station, b.fixture, b.low, b.high);
                     });
}

} // namespace

bool readControlCharts(const QString &dbUrl, const ReportFilter &filter,
                       const ControlOptions &options, ControlCharts *charts, QString *error)
{
    RecordDb records(dbUrl);
    if (!records.open(RecordDb::Access::ExistingOnly, error))
        return false;
    QSqlDatabase db = records.database();
    const bool postgres = db.driverName() == QLatin1String("QPSQL");
    ControlCharts c;
    const RunWindow w = runWindow(filter, postgres);
    if (!(postgres ? readArrays(db, w, &c, error) : readRows(db, w, &c, error))) {
        *error = QStringLiteral("%1: %2").arg(records.shownUrl(), *error);
        return false;
    }
    classify(&c.series);
    QHash<QString, ChartBaseline> frozen;
    if (options.useFrozen && !readFrozenBaselines(db, &frozen, error)) {
        *error = QStringLiteral("%1: %2").arg(records.shownUrl(), *error);
        return false;
    }
    for (ControlSeries &s : c.series) {
        const auto it = s.attribute ? frozen.constEnd() : frozen.constFind(controlSeriesKey(s));
        if (it != frozen.constEnd()) {
            s.frozen = true;
            s.baseline = *it;
        }
        judgeSeries(&s, options.baselineRuns);
    }
    sortCharts(&c.series);
    *charts = c;
    return true;
}

namespace {

bool wholeHistory(const ReportFilter &f, const ControlOptions &o)
{
    return !f.since.isValid() && !f.until.isValid() && f.station.isNull() && f.plan.isNull() &&
           f.fixture.isNull() && f.operatorName.isNull() &&
           o.baselineRuns == kDefaultBaselineRuns && o.useFrozen;
}

// Charts marked to be judged again, and those judged against a baseline that is
// frozen no longer (or one frozen since), judged from their values first.
bool judgeStale(QSqlDatabase &db, const QVector<KeptChart> &charts, bool *judged, QString *error)
{
    QHash<QString, ChartBaseline> frozen;
    if (!readFrozenBaselines(db, &frozen, error))
        return false;
    bool stale = false;
    for (const KeptChart &c : charts) {
        const auto it = frozen.constFind(controlSeriesKey(c.series));
        const bool asNow = it == frozen.constEnd()
                               ? !c.state.frozen
                               : c.state.frozen && c.state.baseline.centre == it->centre &&
                                     c.state.baseline.sigma == it->sigma;
        if (c.state.dirty || !asNow) {
            stale = true;
            if (!markControlStatesDirty(db, c.series, error))
                return false;
        }
    }
    *judged = stale;
    return !stale || judgeControlStates(db, true, error);
}

// The kept charts, none of them stale: judged again in a transaction of their own where needed.
bool readFreshCharts(QSqlDatabase &db, QVector<KeptChart> *charts, QString *error)
{
    if (!readKeptCharts(db, QString(), QString(), QString(), charts, error))
        return false;
    bool judged = false;
    if (!db.transaction()) {
        *error = QStringLiteral("cannot begin a transaction");
        return false;
    }
    if (!judgeStale(db, *charts, &judged, error) || !db.commit()) {
        db.rollback();
        return false;
    }
    if (!judged)
        return true;
    charts->clear();
    return readKeptCharts(db, QString(), QString(), QString(), charts, error);
}

// The kept charts as the report classifies them: a measurement whose values do
// not vary over every station has no chart; counts get their p-chart.
QVector<ControlSeries> keptSeries(const QVector<KeptChart> &charts,
                                  QHash<QString, QVector<KeptBreak>> *breaks)
{
    QHash<QString, QPair<double, double>> range;
    for (const KeptChart &c : charts) {
        const QString key = measurementKey(c.series);
        auto it = range.find(key);
        if (it == range.end())
            it = range.insert(key, qMakePair(c.state.min, c.state.max));
        it->first = std::min(it->first, c.state.min);
        it->second = std::max(it->second, c.state.max);
    }
    QVector<ControlSeries> out;
    for (const KeptChart &c : charts) {
        const auto r = range.value(measurementKey(c.series));
        MeasurementRow m;
        m.hasLow = c.series.hasLow, m.low = c.series.low;
        m.hasHigh = c.series.hasHigh, m.high = c.series.high;
        m.min = r.first, m.max = r.second;
        ControlSeries s = c.series;
        s.attribute = attributeLimits(m);
        if (!(s.attribute || r.second > r.first))
            continue;
        const QVector<KeptBreak> b = chartBreaks(c.state, s.attribute, c.breaks);
        for (const KeptBreak &k : b)
            s.breaks << RuleBreak{k.rule, k.above, k.first, k.last};
        breaks->insert(controlSeriesKey(s), b);
        out << s;
    }
    return out;
}

bool keptAlarmRows(const QString &dbUrl, QVector<AlarmRow> *rows, QString *error)
{
    RecordDb records(dbUrl);
    if (!records.open(RecordDb::Access::ExistingOnly, error))
        return false;
    QSqlDatabase db = records.database();
    QVector<KeptChart> charts;
    if (!readFreshCharts(db, &charts, error)) {
        *error = QStringLiteral("%1: %2").arg(records.shownUrl(), *error);
        return false;
    }
    QHash<QString, QVector<KeptBreak>> breaks;
    QVector<ControlSeries> series = keptSeries(charts, &breaks);
    sortCharts(&series);
    for (const ControlSeries &s : series)
        for (const KeptBreak &b : breaks.value(controlSeriesKey(s)))
            *rows << AlarmRow{s.station,  s.fixture, s.step,    s.name, chartRuleName(b.rule),
                              b.firstRun, b.lastRun, b.points()};
    return true;
}

} // namespace

bool readAlarmRows(const QString &dbUrl, const ReportFilter &filter, const ControlOptions &options,
                   QVector<AlarmRow> *rows, QString *error)
{
    rows->clear();
    // Kept charts that could not be read or judged again: every value judged, as for a window.
    if (wholeHistory(filter, options) && keptAlarmRows(dbUrl, rows, error))
        return true;
    rows->clear();
    ControlCharts charts;
    if (!readControlCharts(dbUrl, filter, options, &charts, error))
        return false;
    *rows = alarmRows(charts);
    return true;
}

} // namespace factory
