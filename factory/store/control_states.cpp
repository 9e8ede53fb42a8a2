// The kept control charts: read, advanced by the records of a transaction, and
// judged again from the values where points came out of time order. A chart's
// station and fixture are locked (PostgreSQL) before its state is read, so two
// transactions never advance one chart from the same state.
#include "factory/store/control_states.h"
#include "factory/record/record_internal.h"
#include "factory/store/aggregates.h"
#include "factory/store/control_store.h"

#include <QHash>
#include <QMap>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>

namespace factory {

namespace {

// The order of these nine columns is a contract: keyValues binds values in it, chartKeyOfRow reads
// columns 0 to 8 by position, and the queries that select one more column after them read it as
// column 9. The list is also the conflict target of the upserts, so a change here must be made in
// all of those places.
const QStringList kKeyColumns{"station", "fixture_id", "step",     "measurement", "unit",
                              "has_low", "low",        "has_high", "high"};

bool isPostgres(const QSqlDatabase &db)
{
    return db.driverName() == QLatin1String("QPSQL");
}

// A null QString would be bound as SQL NULL, which no "station = ?" matches and which does not
// conflict with an equal row in an upsert. Null and empty text therefore both become the empty
// string.
QVariant text(const QString &s)
{
    return s.isNull() ? QVariant(QStringLiteral("")) : QVariant(s);
}

// An absent limit is written as flag 0 and value 0.0, so the key holds no NULL. The flag tells it
// from a real limit of 0: no low limit gives (0, 0.0), a low limit of zero gives (1, 0.0).
QVariantList keyValues(const ControlSeries &s)
{
    return {text(s.station),        text(s.fixture), text(s.step),
            text(s.name),           text(s.unit),    int(s.hasLow),
            s.hasLow ? s.low : 0.0, int(s.hasHigh),  s.hasHigh ? s.high : 0.0};
}

// A point on its way into a chart: its time key orders it.
struct TimedPoint {
    QString key; // ISO time, a space, the run id
    KeptPoint point;
};

// Cuts the key at its first space, which drops the run id: two runs that started at the same time
// give equal results here although their keys differ.
QString timeOf(const QString &key)
{
    return key.section(QLatin1Char(' '), 0, 0);
}

// A chart that a transaction changes.
struct ChartWork {
    ControlSeries key;
    ChartState state;
    // Set once a row of control_states was found for the chart; where it stays false, advance
    // starts the state with the frozen baseline.
    bool known = false;
    QVector<TimedPoint> points;
    // What addChartPoint reported, in order; one break may stand here several times as it grows,
    // and writeCharts keeps the last.
    QVector<KeptBreak> changed;
};

// A chart's key, compared and hashed as it is: a value finds its chart without
// the key made into text.
struct ChartId {
    QString station, fixture, step, name, unit;
    bool hasLow = false, hasHigh = false;
    double low = 0, high = 0;
    // Limits that are absent become 0 whatever the series holds in them, so that equality and hash
    // do not depend on a leftover number.
    explicit ChartId(const ControlSeries &s)
        : station(s.station), fixture(s.fixture), step(s.step), name(s.name), unit(s.unit),
          hasLow(s.hasLow), hasHigh(s.hasHigh), low(s.hasLow ? s.low : 0),
          high(s.hasHigh ? s.high : 0)
    {
    }
    bool operator==(const ChartId &o) const
    {
        return hasLow == o.hasLow && hasHigh == o.hasHigh && low == o.low && high == o.high &&
               name == o.name && step == o.step && unit == o.unit && station == o.station &&
               fixture == o.fixture;
    }
};

// Each field gets its own seed because the parts are joined by XOR: with one seed, a step and a
// measurement of the same name would cancel each other out to 0.
uint qHash(const ChartId &k, uint seed = 0)
{
    return ::qHash(k.name, seed) ^ ::qHash(k.step, seed + 1) ^ ::qHash(k.station, seed + 2) ^
           ::qHash(k.fixture, seed + 3) ^ ::qHash(k.unit, seed + 4) ^ ::qHash(k.low, seed + 5) ^
           ::qHash(k.high, seed + 6) ^ uint(k.hasLow) ^ (uint(k.hasHigh) << 1);
}

struct Work {
    // Positions in charts rather than pointers, as the vector may move its elements when it grows.
    QHash<ChartId, int> index;
    QVector<ChartWork> charts;
    QMap<QString, QPair<QString, QString>> places; // by lock key: station and fixture

    ChartWork &chart(const ControlSeries &key);
};

// Finds the chart of a key or adds it, and notes its station and fixture in places. The reference
// holds only until a later call adds another chart, since that may move the vector's elements.
ChartWork &Work::chart(const ControlSeries &key)
{
    const ChartId k(key);
    auto it = index.constFind(k);
    if (it != index.constEnd())
        return charts[*it];
    ChartWork w;
    w.key = key;
    w.state.pKept = countLimits(key.hasLow, key.low, key.hasHigh, key.high);
    charts << w;
    // The hash comes first, padded to the ten digits of the largest 32-bit number, so that the
    // map's text order is the numeric order of the hashes: 42 becomes 0000000042 and sorts before
    // 0000000100, where bare "100" would sort before "42". Station and fixture follow, so that two
    // places with one hash both stay in the map.
    places.insert(QString::number(qHash(key.station + QChar(0x1f) + key.fixture))
                          .rightJustified(10, QLatin1Char('0')) +
                      key.station + QChar(0x1f) + key.fixture,
                  qMakePair(key.station, key.fixture));
    return charts[*index.insert(k, int(charts.size()) - 1)];
}

// The values of a record with a limit, into their charts (a golden unit's none).
void collect(Work *work, const Record &r)
{
    if (r.golden)
        return;
    const QString time = isoTime(r.startTime) + QLatin1Char(' ') + r.runId;
    for (const Step &s : r.steps)
        for (const Measurement &m : s.measurements) {
            const ControlSeries key = chartKeyOf(r, s, m);
            // Must agree with the filter of the queries that judge a chart again from its values:
            // no golden runs, and a value with at least one limit.
            if (!(key.hasLow || key.hasHigh) || !std::isfinite(m.value))
                continue;
            work->chart(key).points << TimedPoint{time, KeptPoint{m.value, r.runId}};
        }
}

// Each station's and fixture's charts locked for the transaction, in one order.
bool lockPlaces(QSqlDatabase &db, const Work &work, QString *error)
{
    if (!isPostgres(db))
        return true;
    QSqlQuery q(db);
    for (auto it = work.places.begin(); it != work.places.end(); ++it)
        if (!preparedExec(q, QStringLiteral("SELECT pg_advisory_xact_lock(580581, ?)"),
                          {int(qHash(it->first + QChar(0x1f) + it->second))}, error))
            return false;
    return true;
}

// Reads with one query per station and fixture, not per chart, and passes over the rows of charts
// that this transaction has no point for. A chart without a row stays unknown.
bool readStates(QSqlDatabase &db, Work *work, QString *error)
{
    QSqlQuery q(db);
    for (const auto &place : work->places) {
        if (!preparedExec(q,
                          QStringLiteral("SELECT %1, body FROM control_states WHERE station = ?"
                                         " AND fixture_id = ?")
                              .arg(kKeyColumns.join(QStringLiteral(", "))),
                          {text(place.first), text(place.second)}, error))
            return false;
        while (q.next()) {
            const auto it = work->index.constFind(ChartId(chartKeyOfRow(q)));
            if (it == work->index.constEnd())
                continue;
            ChartWork &w = work->charts[*it];
            // First holds whether the text could be read. If not, the chart is marked dirty, to be
            // judged from its values; then known becomes true either way, because a row exists and
            // the chart must not be started as a new one.
            w.known = chartStateFromText(q.value(9).toString(), &w.state);
            w.state.dirty = w.state.dirty || !w.known;
            w.known = true;
        }
    }
    return true;
}

// Whether the state was judged against the baseline frozen now (or none).
bool frozenAsNow(const ChartState &s, const QHash<QString, ChartBaseline> &frozen,
                 const ControlSeries &key)
{
    const auto it = frozen.constFind(controlSeriesKey(key));
    if (it == frozen.constEnd())
        return !s.frozen;
    return s.frozen && s.baseline.centre == it->centre && s.baseline.sigma == it->sigma;
}

// Has to run before the chart's first point is added, as the points are judged against the
// baseline held in the state.
void startState(ChartWork *w, const QHash<QString, ChartBaseline> &frozen)
{
    const auto it = frozen.constFind(controlSeriesKey(w->key));
    if (it != frozen.constEnd()) {
        w->state.frozen = true;
        w->state.baseline = *it;
    }
}

// The chart's points added in time order; out of it, only counted and marked.
void advance(ChartWork *w, const QHash<QString, ChartBaseline> &frozen)
{
    ChartState &s = w->state;
    if (!w->known)
        startState(w, frozen);
    std::sort(w->points.begin(), w->points.end(),
              [](const TimedPoint &a, const TimedPoint &b) { return a.key < b.key; });
    // The times must strictly rise, so an equal time counts as out of order. With the newest point
    // at 10:00, points at 10:05 and 10:10 are added, while points at 10:00 and 10:10 mark the
    // chart.
    bool ordered = !s.dirty && frozenAsNow(s, frozen, w->key) &&
                   (s.points == 0 || timeOf(w->points.first().key) > timeOf(s.newest));
    // The same strict rule within the batch: a measurement taken twice in one record under the
    // same key has one time twice, and so marks its chart.
    for (int i = 1; ordered && i < w->points.size(); ++i)
        ordered = timeOf(w->points[i].key) > timeOf(w->points[i - 1].key);
    if (ordered) {
        for (const TimedPoint &p : w->points)
            addChartPoint(&s, p.point.value, p.point.runId, &w->changed);
        // addChartPoint is given no time, so the newest key is set here, from the last point of
        // the sorted batch.
        s.newest = w->points.last().key;
        return;
    }
    // From here no rule is applied and no break changes; count, minimum, maximum and newest point
    // are still kept current until the chart is judged again.
    s.dirty = true;
    for (const TimedPoint &p : w->points) {
        // The first point of an empty chart is both minimum and maximum; the initial members must
        // not take part in the comparison.
        s.min = s.points == 0 ? p.point.value : std::min(s.min, p.point.value);
        s.max = s.points == 0 ? p.point.value : std::max(s.max, p.point.value);
        ++s.points;
        // Whole keys are compared, run id included, so among equal times the greater run id is the
        // newest. Older points leave newest and newestRun alone.
        if (p.key > s.newest) {
            s.newest = p.key;
            s.newestRun = p.point.runId;
        }
    }
}

// Builds the tail of an INSERT that overwrites the columns of set in a row with the same key:
// "body" gives "body = excluded.body". The database needs a unique index or primary key over
// exactly the columns of key.
QString upsert(const QStringList &key, const QStringList &set)
{
    QStringList assignments;
    for (const QString &c : set)
        assignments << QStringLiteral("%1 = excluded.%1").arg(c);
    return QStringLiteral(" ON CONFLICT (%1) DO UPDATE SET %2")
        .arg(key.join(QStringLiteral(", ")), assignments.join(QStringLiteral(", ")));
}

// Both lists are in the order in which writeCharts binds its values after the key.
const QStringList kStateColumns{"points", "min_value", "max_value", "newest", "dirty", "body"};
const QStringList kBreakColumns{"rule",       "above",     "first_point",
                                "last_point", "first_run", "last_run"};

// With merge, rows already there are overwritten; without it the rows are plainly inserted, which
// requires that the caller has deleted the old ones, as judgePlace does.
bool writeCharts(QSqlDatabase &db, const QVector<ChartWork> &charts, bool merge, QString *error)
{
    RowWriter states(db, QStringLiteral("control_states"), kKeyColumns + kStateColumns,
                     merge ? upsert(kKeyColumns, kStateColumns) : QString());
    // A break is identified by its chart, rule, side and first point. When it grows, only its last
    // point and last run are replaced.
    RowWriter breaks(db, QStringLiteral("control_breaks"), kKeyColumns + kBreakColumns,
                     merge ? upsert(kKeyColumns + QStringList{"rule", "above", "first_point"},
                                    {"last_point", "last_run"})
                           : QString());
    breaks.after(&states);
    for (const ChartWork &w : charts) {
        const ChartState &s = w.state;
        if (!states.add(keyValues(w.key) + QVariantList{s.points, s.min, s.max, s.newest,
                                                        int(s.dirty), chartStateText(s)},
                        error))
            return false;
        // The last change of each break only: a statement may not touch a row twice.
        QMap<QPair<int, int>, KeptBreak> last;
        // Rule and side are packed into one number, rule 3 above giving 7 and below giving 6, and
        // paired with the first point. A break from point 5 reported with last point 7 and then 8
        // is inserted twice under one key, so the row gets 8.
        for (const KeptBreak &b : w.changed)
            last.insert(qMakePair(int(b.rule) * 2 + int(b.above), b.first), b);
        for (const KeptBreak &b : last)
            if (!breaks.add(keyValues(w.key) + QVariantList{chartRuleName(b.rule), int(b.above),
                                                            b.first, b.last, text(b.firstRun),
                                                            text(b.lastRun)},
                            error))
                return false;
    }
    return breaks.flush(error);
}

} // namespace

ControlSeries chartKeyOf(const Record &r, const Step &s, const Measurement &m)
{
    ControlSeries key;
    key.station = r.station, key.fixture = r.fixtureId, key.step = s.name;
    key.name = m.name, key.unit = m.unit;
    key.hasLow = m.hasLow && std::isfinite(m.low);
    key.hasHigh = m.hasHigh && std::isfinite(m.high);
    key.low = key.hasLow ? m.low : 0, key.high = key.hasHigh ? m.high : 0;
    return key;
}

// Reads by position, so a query must select kKeyColumns first and in their order; its own columns
// begin at 9.
ControlSeries chartKeyOfRow(const QSqlQuery &q)
{
    ControlSeries s;
    s.station = q.value(0).toString();
    s.fixture = q.value(1).toString();
    s.step = q.value(2).toString();
    s.name = q.value(3).toString();
    s.unit = q.value(4).toString();
    s.hasLow = q.value(5).toInt() != 0;
    s.low = q.value(6).toDouble();
    s.hasHigh = q.value(7).toInt() != 0;
    s.high = q.value(8).toDouble();
    return s;
}

// The order matters: the keys are collected to know what to lock, the locks are taken before any
// state is read, and they last until the caller's transaction ends, so the states written are
// based on what was read.
bool keepControlStates(QSqlDatabase &db, const QVector<const Record *> &records, QString *error,
                       const std::function<void()> &locked)
{
    Work work;
    for (const Record *r : records)
        collect(&work, *r);
    // Records without a chartable value return here, before any lock, and then `locked` is not
    // called.
    if (work.charts.isEmpty())
        return true;
    QHash<QString, ChartBaseline> frozen;
    if (!lockPlaces(db, work, error))
        return false;
    if (locked)
        locked();
    if (!readStates(db, &work, error) || !readFrozenBaselines(db, &frozen, error))
        return false;
    for (ChartWork &w : work.charts)
        advance(&w, frozen);
    return writeCharts(db, work.charts, true, error);
}

namespace {

// The rows of different charts come interleaved, but in time order within each chart, which
// addChartPoint relies on. The run id breaks ties just as it does in the keys that collect makes.
const char kPlaceValues[] =
    "SELECT s.name, m.name, m.unit, m.low, m.high, r.start_time, r.run_id, m.value"
    " FROM runs r JOIN steps s ON s.run_id = r.run_id"
    " JOIN measurements m ON m.run_id = s.run_id AND m.step_index = s.step_index"
    " WHERE r.station = ? AND r.fixture_id = ? AND r.golden = 0 AND m.value IS NOT NULL"
    " AND (m.low IS NOT NULL OR m.high IS NOT NULL) ORDER BY r.start_time, r.run_id";

// A driver may return the start time as a date-time or as text; the first is put in the form
// collect uses, so that kept and new keys can be compared as text.
QString timeKeyOf(const QVariant &v)
{
    return v.type() == QVariant::DateTime ? isoTime(v.toDateTime()) : v.toString();
}

// PostgreSQL hands each chart over as two arrays (a row per value would cost a round of the
// driver per value), with its newest time.
const char kPlaceArrays[] =
    "SELECT s.name, m.name, m.unit, m.low, m.high, max(r.start_time),"
    " array_agg(r.run_id ORDER BY r.start_time, r.run_id),"
    " array_agg(m.value ORDER BY r.start_time, r.run_id)"
    " FROM runs r JOIN steps s ON s.run_id = r.run_id"
    " JOIN measurements m ON m.run_id = s.run_id AND m.step_index = s.step_index"
    " WHERE r.station = ? AND r.fixture_id = ? AND r.golden = 0 AND m.value IS NOT NULL"
    " AND (m.low IS NOT NULL OR m.high IS NOT NULL) GROUP BY s.name, m.name, m.unit, m.low, m.high";

// Both place queries select step, name, unit, low and high as their first five columns. NULL means
// no limit, and its value becomes 0 as in chartKeyOf.
ControlSeries placeKey(const QSqlQuery &q, const QString &station, const QString &fixture)
{
    ControlSeries key;
    key.station = station, key.fixture = fixture;
    key.step = q.value(0).toString(), key.name = q.value(1).toString();
    key.unit = q.value(2).toString();
    key.hasLow = !q.value(3).isNull(), key.low = key.hasLow ? q.value(3).toDouble() : 0;
    key.hasHigh = !q.value(4).isNull(), key.high = key.hasHigh ? q.value(4).toDouble() : 0;
    return key;
}

bool readPlaceArrays(QSqlDatabase &db, const QString &station, const QString &fixture,
                     const QHash<QString, ChartBaseline> &frozen, Work *work, QString *error)
{
    QSqlQuery q(db);
    // The charts are sorted in one pass: room for it in memory rather than on disk.
    if (!q.exec(QStringLiteral("SET LOCAL work_mem = '256MB'"))) {
        *error = sqlErrorText(q);
        return false;
    }
    if (!preparedExec(q, QLatin1String(kPlaceArrays), {text(station), text(fixture)}, error))
        return false;
    while (q.next()) {
        ChartWork &w = work->chart(placeKey(q, station, fixture));
        // Grouping gives one row per chart, so the baseline is set once, before its points.
        startState(&w, frozen);
        // The element vectors hold QStringRefs, which do not own their text; these named strings
        // must outlive the loop below.
        const QString ids = q.value(6).toString(), values = q.value(7).toString();
        const QVector<QStringRef> id = arrayElements(ids), value = arrayElements(values);
        // Both arrays are aggregated in the same order, so position i in each belongs to the same
        // run.
        for (int i = 0; i < id.size() && i < value.size(); ++i)
            addChartPoint(&w.state, arrayNumber(value[i]), id[i].toString(), &w.changed);
        w.state.newest = timeKeyOf(q.value(5)) + QLatin1Char(' ') + w.state.newestRun;
    }
    return true;
}

// Every chart of a station and fixture judged from its values, in place of what was kept.
bool judgePlace(QSqlDatabase &db, const QString &station, const QString &fixture,
                const QHash<QString, ChartBaseline> &frozen, QString *error)
{
    Work work;
    QSqlQuery q(db);
    if (isPostgres(db)) {
        if (!readPlaceArrays(db, station, fixture, frozen, &work, error))
            return false;
    } else if (!preparedExec(q, QLatin1String(kPlaceValues), {text(station), text(fixture)}, error))
        return false;
    // Only for the other drivers, whose query ran just above; on PostgreSQL the arrays have
    // already filled work.
    while (!isPostgres(db) && q.next()) {
        ChartWork &w = work.chart(placeKey(q, station, fixture));
        // As the charts are interleaved, the count of points tells whether this row is the chart's
        // first.
        if (w.state.points == 0)
            startState(&w, frozen);
        const QString run = q.value(6).toString();
        addChartPoint(&w.state, q.value(7).toDouble(), run, &w.changed);
        // The rows come in time order, so the last assignment is the newest point.
        w.state.newest = timeKeyOf(q.value(5)) + QLatin1Char(' ') + run;
    }
    for (const char *table : {"control_breaks", "control_states"})
        if (!preparedExec(q,
                          QStringLiteral("DELETE FROM %1 WHERE station = ? AND fixture_id = ?")
                              .arg(QLatin1String(table)),
                          {text(station), text(fixture)}, error))
            return false;
    return writeCharts(db, work.charts, false, error);
}

// One marked chart brings in its whole station and fixture, since judgePlace replaces all charts
// of a place together.
bool places(QSqlDatabase &db, bool dirtyOnly, QVector<QPair<QString, QString>> *out, QString *error)
{
    QSqlQuery q(db);
    if (!preparedExec(q,
                      dirtyOnly ? QStringLiteral("SELECT DISTINCT station, fixture_id FROM "
                                                 "control_states WHERE dirty = 1")
                                : QStringLiteral("SELECT DISTINCT station, fixture_id FROM runs "
                                                 "WHERE golden = 0"),
                      {}, error))
        return false;
    while (q.next())
        *out << qMakePair(q.value(0).toString(), q.value(1).toString());
    return true;
}

} // namespace

bool judgeControlStates(QSqlDatabase &db, bool dirtyOnly, QString *error, int *judged, bool bounded)
{
    QSqlQuery untimed(db);
    // The time-out is lifted for this transaction only and comes back when it ends.
    if (isPostgres(db) && !bounded &&
        !untimed.exec(QStringLiteral("SET LOCAL statement_timeout = 0"))) {
        *error = sqlErrorText(untimed);
        return false;
    }
    QVector<QPair<QString, QString>> todo;
    QHash<QString, ChartBaseline> frozen;
    if (!places(db, dirtyOnly, &todo, error) || !readFrozenBaselines(db, &frozen, error))
        return false;
    Work locks;
    for (const auto &p : todo) {
        ControlSeries key;
        key.station = p.first, key.fixture = p.second;
        locks.chart(key);
    }
    if (!lockPlaces(db, locks, error))
        return false;
    for (const auto &p : todo)
        if (!judgePlace(db, p.first, p.second, frozen, error))
            return false;
    // Counts places, not charts, and is set only when all of them were judged.
    if (judged)
        *judged = int(todo.size());
    return true;
}

// Looks for a mark first, so that the usual case of none costs one short query and no transaction.
// A failure in judging or in the commit rolls everything back.
bool judgeDirtyControlStates(QSqlDatabase &db, QString *error, bool bounded)
{
    bool dirty = false;
    if (!anyDirtyControlState(db, &dirty, error))
        return false;
    if (!dirty)
        return true;
    if (!db.transaction()) {
        *error = QStringLiteral("cannot begin a transaction");
        return false;
    }
    if (judgeControlStates(db, true, error, nullptr, bounded) && db.commit())
        return true;
    db.rollback();
    return false;
}

// Begins no transaction itself, and leaves `bounded` false, so the statement time-out is lifted on
// PostgreSQL.
bool makeControlStates(QSqlDatabase &db, QString *error)
{
    return judgeControlStates(db, false, error);
}

bool anyDirtyControlState(QSqlDatabase &db, bool *dirty, QString *error)
{
    QSqlQuery q(db);
    if (!preparedExec(q, QStringLiteral("SELECT 1 FROM control_states WHERE dirty = 1 LIMIT 1"), {},
                      error))
        return false;
    *dirty = q.next();
    return true;
}

bool markControlStatesDirty(QSqlDatabase &db, const ControlSeries &s, QString *error)
{
    QSqlQuery q(db);
    return preparedExec(
        q,
        QStringLiteral("UPDATE control_states SET dirty = 1 WHERE station = ? AND fixture_id = ?"),
        {text(s.station), text(s.fixture)}, error);
}

namespace {

// A chart's breaks come as one text ("rule above first last first_run last_run,...",
// run ids hold no space or comma): a row per chart, not per break, through the driver.
bool readBreaks(QSqlDatabase &db, const QString &where, const QVariantList &values,
                QHash<QString, int> &index, QVector<KeptChart> *charts, QString *error)
{
    const QString joined = QStringLiteral("rule || ' ' || above || ' ' || first_point || ' ' || "
                                          "last_point || ' ' || first_run || ' ' || last_run");
    const QString agg = isPostgres(db) ? QStringLiteral("string_agg(%1, ',')").arg(joined)
                                       : QStringLiteral("group_concat(%1, ',')").arg(joined);
    QSqlQuery q(db);
    const QString key = kKeyColumns.join(QStringLiteral(", "));
    if (!preparedExec(q,
                      QStringLiteral("SELECT %1, %2 FROM control_breaks WHERE %3 GROUP BY %1")
                          .arg(key, agg, where),
                      values, error))
        return false;
    while (q.next()) {
        const auto it = index.constFind(controlSeriesKey(chartKeyOfRow(q)));
        if (it == index.constEnd())
            continue;
        const QString text = q.value(9).toString();
        QVector<KeptBreak> &out = (*charts)[*it].breaks;
        // There is one comma fewer than there are breaks, so this reserves the room in one step.
        out.reserve(out.size() + text.count(QLatin1Char(',')) + 1);
        // From "2 1 5 7 r10 r12,p 0 ..." the first pass finds the comma at 15 and reads rule 2,
        // above, points 5 to 7, runs r10 to r12; the next pass starts at 16.
        for (int at = 0; at < text.size();) {
            // Six fields apart by spaces, up to the next comma, read in place.
            int end = text.indexOf(QLatin1Char(','), at);
            end = end < 0 ? int(text.size()) : end;
            QStringRef f[6];
            int n = 0;
            // The bound includes end so that an empty last run still counts as the sixth field; a
            // text with fewer fields leaves the loop with n below 6 and is skipped.
            for (int from = at; n < 6 && from <= end; ++n) {
                int space = n < 5 ? text.indexOf(QLatin1Char(' '), from) : end;
                space = space < 0 || space > end ? end : space;
                f[n] = text.midRef(from, space - from);
                from = space + 1;
            }
            at = end + 1;
            // Accepts a single character, p or 1 to 4, before it is turned into a ChartRule, so
            // other text never becomes a value of the enum.
            const QChar r = f[0].isEmpty() ? QChar() : f[0].at(0);
            if (n != 6 || f[0].size() != 1 || !(r == QLatin1Char('p') || (r >= '1' && r <= '4')))
                continue;
            const ChartRule rule =
                r == QLatin1Char('p') ? ChartRule::P : ChartRule(r.unicode() - '0');
            out << KeptBreak{rule,
                             f[1] != QLatin1String("0"),
                             f[2].toInt(),
                             f[3].toInt(),
                             f[4].toString(),
                             f[5].toString()};
        }
    }
    return true;
}

} // namespace

bool readKeptCharts(QSqlDatabase &db, const QString &station, const QString &fixture,
                    const QString &newestRun, QVector<KeptChart> *charts, QString *error)
{
    // The order of the report's values: NULL limits last on PostgreSQL, first on SQLite.
    const QString nulls = isPostgres(db) ? QStringLiteral("1 - has_low, low, 1 - has_high, high")
                                         : QStringLiteral("has_low, low, has_high, high");
    // Null and empty differ here: a null station asks for all charts, an empty one for the charts
    // stored with no station name.
    const QString where = station.isNull() ? QStringLiteral("1 = 1")
                                           : QStringLiteral("station = ? AND fixture_id = ?");
    const QVariantList values =
        station.isNull() ? QVariantList() : QVariantList{text(station), text(fixture)};
    QSqlQuery q(db);
    if (!preparedExec(q,
                      QStringLiteral("SELECT %1, body FROM control_states WHERE %2 ORDER BY"
                                     " station, fixture_id, step, measurement, unit, %3")
                          .arg(kKeyColumns.join(QStringLiteral(", ")), where, nulls),
                      values, error))
        return false;
    // Maps each chart's key to its position in *charts, taken before the append, so the breaks
    // find their chart even if the caller's vector already held some.
    QHash<QString, int> index;
    while (q.next()) {
        KeptChart c;
        c.series = chartKeyOfRow(q);
        // A state that cannot be read does not fail the call; the chart is returned marked, for
        // the caller to see that it must be judged again.
        if (!chartStateFromText(q.value(9).toString(), &c.state))
            c.state.dirty = true;
        index.insert(controlSeriesKey(c.series), int(charts->size()));
        *charts << c;
    }
    if (newestRun.isNull())
        return readBreaks(db, where, values, index, charts, error);
    // The extra placeholder stands last in the condition, so its value is appended last. The
    // charts themselves are not filtered by the run, only their breaks.
    return readBreaks(db, where + QStringLiteral(" AND last_run = ?"),
                      values + QVariantList{newestRun}, index, charts, error);
}

} // namespace factory
