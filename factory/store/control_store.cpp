// The control charts' tables. Frozen baselines: the centre and sigma of a chart that an engineer
// accepted, kept in the database, so that later runs are judged against a line that the runs being
// judged did not set.
#include "factory/store/control_store.h"
#include "factory/record/record_internal.h"
#include "factory/store/aggregates.h"
#include "factory/store/control_states.h"
#include "factory/store/store_internal.h"

#include <QCoreApplication>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>

namespace factory {

namespace {

// These nine columns together are the identity of a chart, in an order that two other places rely
// on: keyValues() binds its values in it, and readFrozenBaselines() counts on the baseline's own
// columns starting right after, at index 9.
const char kColumns[] =
    "station, fixture_id, step, measurement, unit, has_low, low, has_high, high";

// A limit that is not set is bound as 0.0 beside a flag of 0, not as NULL, because the WHERE of
// freezeBaseline() compares with "=" and NULL equals nothing in SQL. A series with only a high
// limit of 5 ends in 0, 0.0, 1, 5.0, which stays distinct from one whose low limit really is 0 (1,
// 0.0, 1, 5.0).
QVariantList keyValues(const ControlSeries &s)
{
    return {s.station,
            s.fixture,
            s.step,
            s.name,
            s.unit,
            int(s.hasLow),
            s.hasLow ? s.low : 0.0,
            int(s.hasHigh),
            s.hasHigh ? s.high : 0.0};
}

} // namespace

// Adds to *frozen without clearing it first, so the caller passes an empty hash. When the query
// fails, *frozen is left as it was and *error says why.
bool readFrozenBaselines(QSqlDatabase &db, QHash<QString, ChartBaseline> *frozen, QString *error)
{
    QSqlQuery q(db);
    if (!preparedExec(
            q,
            QStringLiteral("SELECT %1, centre, sigma, moving_range, runs FROM control_baselines")
                .arg(QLatin1String(kColumns)),
            {}, error))
        return false;
    while (q.next()) {
        const ControlSeries s = chartKeyOfRow(q);
        ChartBaseline b;
        b.valid = true;
        b.centre = q.value(9).toDouble();
        b.sigma = q.value(10).toDouble();
        b.movingRange = q.value(11).toDouble();
        b.runs = q.value(12).toInt();
        // The key must come from the same function that checkStationAlarmsFromValues() looks up
        // with, or a frozen chart would silently be judged against its first runs instead.
        frozen->insert(controlSeriesKey(s), b);
    }
    return true;
}

// Replaces the chart's row and judges the charts' states again in one transaction, so that no
// reader finds the old line gone without the new one, or states that belong to the line before.
bool freezeBaseline(QSqlDatabase &db, const ControlSeries &s, const QString &firstRun,
                    const QString &lastRun, const QString &by, QString *error)
{
    // The connection must not be inside a transaction already: this function begins, commits and
    // rolls back its own.
    if (!db.transaction()) {
        *error = QStringLiteral("cannot begin a transaction");
        return false;
    }
    QSqlQuery q(db);
    const QString where = QStringLiteral("station = ? AND fixture_id = ? AND step = ? AND "
                                         "measurement = ? AND unit = ? AND has_low = ? AND "
                                         "low = ? AND has_high = ? AND high = ?");
    // The chain stops at the first failure, which leaves its text in *error. The DELETE comes
    // first so that one row per chart remains; the states are marked and judged last, when the new
    // row can already be read. The 17 placeholders are the nine of keyValues(), four of the
    // baseline, the two run ids, the time and the name.
    const bool ok =
        preparedExec(q, QStringLiteral("DELETE FROM control_baselines WHERE ") + where,
                     keyValues(s), error) &&
        preparedExec(
            q,
            QStringLiteral("INSERT INTO control_baselines (%1, centre, sigma, moving_range, "
                           "runs, first_run, last_run, accepted_at, accepted_by) VALUES "
                           "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                .arg(QLatin1String(kColumns)),
            keyValues(s) << s.baseline.centre << s.baseline.sigma << s.baseline.movingRange
                         << s.baseline.runs << firstRun << lastRun
                         << isoTime(QDateTime::currentDateTimeUtc()) << by,
            error) &&
        markControlStatesDirty(db, s, error) && judgeControlStates(db, true, error);
    if (ok && db.commit())
        return true;
    // A failed statement has already filled *error; a failed commit has not. In both cases the
    // rollback brings the earlier baseline back.
    if (ok)
        *error = QStringLiteral("cannot commit the baseline");
    db.rollback();
    return false;
}

namespace {

// The runs a check reads: the baseline's first and the last ones, whose
// patterns (eight in a row at most) a new run may complete or carry on.
constexpr int kRecentRuns = 40;

// The station's and fixture's first `first` and last kRecentRuns runs, oldest first.
bool runsToJudge(QSqlDatabase &db, const Record &r, int first, QStringList *runs, QString *error)
{
    QSqlQuery q(db);
    // Both queries use this text, with %1 as the direction of both sort columns and %2 as the
    // limit. The run_id settles equal start times, so the two queries agree on one order. Golden
    // runs are left out of the baseline as well as of the judged runs.
    const QString sql =
        QStringLiteral("SELECT run_id FROM runs WHERE station = ? AND fixture_id = ? AND"
                       " golden = 0 ORDER BY start_time %1, run_id %1 LIMIT %2");
    QStringList head, tail;
    if (!preparedExec(q, sql.arg(QStringLiteral("ASC")).arg(first), {r.station, r.fixtureId},
                      error))
        return false;
    while (q.next())
        head << q.value(0).toString();
    if (!preparedExec(q, sql.arg(QStringLiteral("DESC")).arg(kRecentRuns), {r.station, r.fixtureId},
                      error))
        return false;
    // The second query delivers the newest run first, so each id goes to the front and the list
    // ends up oldest first.
    while (q.next())
        tail.prepend(q.value(0).toString());
    *runs = head;
    // Short histories are in both lists, and a run may be listed once only. With `first` at 20 and
    // 30 stored runs, the tail repeats the 20 of the head and adds 10, giving 30; with 100 stored
    // runs, the list has 20 + 40 = 60 entries and a gap in the middle.
    for (const QString &id : tail)
        if (!head.contains(id))
            *runs << id;
    return true;
}

// Makes the text by which a measurement of the record and a row of the database are recognised as
// the same series. A missing limit becomes an empty part, which differs from the "0" of a limit at
// zero, and the separator keeps neighbouring parts from running together ("a", "bc" against "ab",
// "c").
QString keyOf(const QString &step, const QString &name, const QString &unit, const QVariant &low,
              const QVariant &high)
{
    return QStringList{step, name, unit, low.isNull() ? QString() : low.toString(),
                       high.isNull() ? QString() : high.toString()}
        .join(QChar(0x1f));
}

// The values of `runs` of every measurement with limits that `record` holds,
// each series in the order of `runs`.
bool seriesOf(QSqlDatabase &db, const Record &record, const QStringList &runs,
              QVector<ControlSeries> *out, QString *error)
{
    // Maps a series' key to its index in *out, so that the rows below find their series without a
    // search.
    QHash<QString, int> wanted;
    for (const Step &s : record.steps)
        for (const Measurement &m : s.measurements) {
            // A measurement without a value in this run gives the run no point on that chart, so
            // there is nothing the run could have broken there.
            if (!(m.hasLow || m.hasHigh) || std::isnan(m.value))
                continue;
            ControlSeries c;
            c.station = record.station;
            c.fixture = record.fixtureId;
            c.step = s.name;
            c.name = m.name;
            c.unit = m.unit;
            c.hasLow = m.hasLow, c.low = m.hasLow ? m.low : 0;
            c.hasHigh = m.hasHigh, c.high = m.hasHigh ? m.high : 0;
            // Two limits at exactly 0 mark the series as an attribute, which is not judged here.
            c.attribute = c.hasLow && c.hasHigh && c.low == 0 && c.high == 0;
            if (c.attribute)
                continue;
            // The index is taken before the append, so it is the place the series is about to get.
            // If the record holds the same key twice, the later series takes the entry and the
            // earlier one stays without points, which newBreaks() passes over.
            wanted.insert(keyOf(c.step, c.name, c.unit, m.hasLow ? QVariant(m.low) : QVariant(),
                                m.hasHigh ? QVariant(m.high) : QVariant()),
                          int(out->size()));
            *out << c;
        }
    // A point's `run` is the place of its run in `runs`, not an id; newBreaks() compares it with
    // the number of baseline runs.
    QHash<QString, int> order;
    for (int i = 0; i < runs.size(); ++i)
        order.insert(runs[i], i);
    QSqlQuery q(db);
    // Needs at least one run, which the caller makes sure of. Three runs give "?, ?, ?".
    const QString marks = QStringLiteral("?, ").repeated(int(runs.size()) - 1) + QLatin1Char('?');
    QVariantList ids;
    for (const QString &id : runs)
        ids << id;
    if (!preparedExec(
            q,
            QStringLiteral("SELECT m.run_id, s.name, m.name, m.unit, m.low, m.high, m.value"
                           " FROM steps s JOIN measurements m ON m.run_id = s.run_id AND"
                           " m.step_index = s.step_index WHERE m.run_id IN (%1) AND"
                           " m.value IS NOT NULL")
                .arg(marks),
            ids, error))
        return false;
    while (q.next()) {
        const auto it = wanted.constFind(keyOf(q.value(1).toString(), q.value(2).toString(),
                                               q.value(3).toString(), q.value(4), q.value(5)));
        if (it != wanted.constEnd())
            (*out)[*it].points << ControlPoint{order.value(q.value(0).toString()),
                                               q.value(6).toDouble(), 0};
    }
    // The query promises no order, while the rules look at points in a row, so the points are put
    // into the order of the runs.
    for (ControlSeries &c : *out)
        std::sort(c.points.begin(), c.points.end(),
                  [](const ControlPoint &a, const ControlPoint &b) { return a.run < b.run; });
    return true;
}

// The points after the baseline's runs (all, where the two overlap) judged
// against the baseline; the breaks that the newest point ends.
QVector<RuleBreak> newBreaks(ControlSeries *c, int baselineRuns, bool overlap, int newestRun)
{
    // Only breaks that end at the newest run count, so a series without a point in that run has
    // none to report.
    if (c->points.isEmpty() || c->points.last().run != newestRun)
        return {};
    QVector<double> base, judged;
    QVector<ControlPoint> kept;
    for (const ControlPoint &p : c->points) {
        if (p.run < baselineRuns)
            base << p.value;
        // With an overlap a point goes into both lists. For 45 runs and a baseline of 20, runs 0
        // to 19 set the line and all 45 are judged; for a list of 60, runs 0 to 19 set it and 20
        // to 59 are judged.
        if (overlap || p.run >= baselineRuns) {
            judged << p.value;
            kept << p;
        }
    }
    // A frozen baseline is already in place here and must not be replaced by one taken from the
    // runs.
    if (!c->frozen)
        c->baseline = individualsBaseline(base, int(base.size()));
    // The breaks hold indices into `judged`. Keeping the same points in the series, in the same
    // order, lets the caller use these indices on c.points.
    c->points = kept;
    QVector<RuleBreak> ending;
    for (const RuleBreak &b : westernElectricBreaks(judged, c->baseline))
        if (b.last == int(judged.size()) - 1)
            ending << b;
    return ending;
}

} // namespace

// Raises the alarm of `b`, or extends the one that the same break raised
// before (its first run the break's, or its last run one of `carried`, the
// break's earlier runs). True in *raised when it is new.
bool keepAlarm(QSqlDatabase &db, const ControlSeries &c, const KeptBreak &b,
               const QStringList &carried, StationAlarm *alarm, bool *raised, QString *error)
{
    // The newest alarm of the same series and rule is the one candidate for an extension. The
    // limits are not compared, and neither is the acknowledgement: a break that goes on after it
    // was acknowledged extends its alarm and does not raise another.
    const QString rule = chartRuleName(b.rule);
    QSqlQuery q(db);
    if (!preparedExec(
            q,
            QStringLiteral("SELECT alarm_id, last_run, first_run FROM station_alarms WHERE"
                           " station = ? AND fixture_id = ? AND step = ? AND measurement = ? AND"
                           " unit = ? AND rule = ? ORDER BY alarm_id DESC LIMIT 1"),
            {c.station, c.fixture, c.step, c.name, c.unit, rule}, error))
        return false;
    alarm->text = breakText(c, RuleBreak{b.rule, b.above, b.first, b.last}, true);
    alarm->rule = b.rule;
    alarm->runs = b.points();
    // If the alarm ended at run r7 and run r8 carries the break on, r7 is among `carried` and the
    // row is extended. The comparison of the first runs finds the same break when a run is checked
    // again.
    if (q.next() &&
        (carried.contains(q.value(1).toString()) || q.value(2).toString() == b.firstRun)) {
        // The id is read before the UPDATE, because preparing a new statement on `q` discards the
        // row.
        alarm->id = q.value(0).toLongLong();
        *raised = false;
        return preparedExec(q,
                            QStringLiteral("UPDATE station_alarms SET last_run = ?, runs = ? WHERE "
                                           "alarm_id = ?"),
                            {b.lastRun, b.points(), alarm->id}, error);
    }
    *raised = true;
    // The empty acknowledged_by marks the alarm as open; openStationAlarms() and
    // acknowledgeAlarm() both test for it.
    if (!preparedExec(
            q,
            QStringLiteral("INSERT INTO station_alarms (station, fixture_id, step, measurement,"
                           " unit, rule, first_run, last_run, runs, raised_at, acknowledged_by,"
                           " note) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, '', '')"),
            {c.station, c.fixture, c.step, c.name, c.unit, rule, b.firstRun, b.lastRun, b.points(),
             isoTime(QDateTime::currentDateTimeUtc())},
            error))
        return false;
    // Where the driver reports no id, the alarm is stored all the same and is handed back with -1.
    const QVariant id = q.lastInsertId();
    alarm->id = id.isValid() ? id.toLongLong() : -1;
    return true;
}

// Loads the run, picks the runs to compare, gathers its series and keeps an alarm for each break
// that ends at the newest run. No transaction spans the alarms, so those kept before a failure
// stay stored, and *raised already holds the new ones among them when false is returned.
bool checkStationAlarmsFromValues(const QString &dbUrl, const QString &runId, int baselineRuns,
                                  QVector<StationAlarm> *raised, QString *error)
{
    RecordDb records(dbUrl);
    Record record;
    bool found = false;
    // It writes its alarms: a brief connection (a glance only reads).
    if (!records.open(RecordDb::Access::ExistingOnly, error, RecordDb::Wait::Brief) ||
        !records.loadRun(runId, &record, &found, error))
        return false;
    if (!found)
        return true;
    QSqlDatabase db = records.database();
    QStringList runs;
    QVector<ControlSeries> series;
    QHash<QString, ChartBaseline> frozen;
    if (!runsToJudge(db, record, baselineRuns, &runs, error))
        return false;
    // Golden runs are not counted, so the list can be empty although the run was found. The return
    // also protects seriesOf(), whose list of placeholders needs one run at least.
    if (runs.isEmpty())
        return true;
    if (!seriesOf(db, record, runs, &series, error) || !readFrozenBaselines(db, &frozen, error))
        return false;
    // A young station has fewer runs than the baseline asks for: with 12 of 20, all 12 set the
    // line.
    const int head = std::min(int(runs.size()), baselineRuns);
    // With 20 baseline runs the two parts are separate from 60 runs on. At 50, the last 40 begin
    // at place 10, inside the baseline, so all the points are judged.
    const bool overlap = runs.size() < baselineRuns + kRecentRuns;
    for (ControlSeries &c : series) {
        // This has to be settled before newBreaks(), which computes a baseline for each series
        // that is not frozen.
        const auto it = frozen.constFind(controlSeriesKey(c));
        c.frozen = it != frozen.constEnd();
        if (c.frozen)
            c.baseline = *it;
        for (const RuleBreak &b : newBreaks(&c, head, overlap, int(runs.size()) - 1)) {
            StationAlarm alarm;
            bool isNew = false;
            QStringList carried;
            // Collects the runs from one before the break up to one before its end. A break over
            // places 30 to 37 gives 29 to 36; a single point at 39 gives 38, so that one bad run
            // after another extends one alarm.
            for (int i = std::max(0, b.first - 1); i < b.last; ++i)
                carried << runs.value(c.points[i].run);
            // Places in the list shift as runs are added, so the stored alarm names its runs by
            // id.
            const KeptBreak kept{b.rule,
                                 b.above,
                                 b.first,
                                 b.last,
                                 runs.value(c.points[b.first].run),
                                 runs.value(c.points[b.last].run)};
            if (!keepAlarm(db, c, kept, carried, &alarm, &isNew, error))
                return false;
            // An extended alarm is updated in the database but not reported again.
            if (isNew)
                *raised << alarm;
        }
    }
    return true;
}

bool openStationAlarms(const QString &dbUrl, const QString &station, const QString &fixture,
                       unsigned rules, QVector<StationAlarm> *open, QString *error)
{
    RecordDb records(dbUrl);
    if (!records.open(RecordDb::Access::ExistingOnly, error, RecordDb::Wait::Glance))
        return false;
    QSqlDatabase db = records.database();
    QSqlQuery q(db);
    if (!preparedExec(
            q,
            QStringLiteral("SELECT alarm_id, station, fixture_id, step, measurement, unit, rule,"
                           " runs FROM station_alarms WHERE station = ? AND fixture_id = ? AND"
                           " acknowledged_by = '' ORDER BY alarm_id"),
            {station, fixture}, error))
        return false;
    while (q.next()) {
        // A row whose rule name is not known, or whose rule is not in the mask, is passed over and
        // is no error. The initial value is not used as a result.
        ChartRule rule = ChartRule::Beyond3;
        if (!chartRuleFromName(q.value(6).toString(), &rule) || !(rules & ruleBit(rule)))
            continue;
        // The table holds neither limits nor baseline, so the text here names the measurement and
        // the rule alone, without the detail that breakText() gives when the alarm is raised.
        ControlSeries c;
        c.step = q.value(3).toString();
        c.name = q.value(4).toString();
        StationAlarm a;
        a.id = q.value(0).toLongLong();
        a.rule = rule;
        a.runs = q.value(7).toInt();
        a.text = c.shownName() + QStringLiteral(": ") +
                 QCoreApplication::translate("factory", "rule %1 broken").arg(chartRuleName(rule));
        *open << a;
    }
    return true;
}

int acknowledgeAlarm(const QString &dbUrl, qint64 id, const QString &by, const QString &note,
                     QTextStream &out, QTextStream &err)
{
    RecordDb records(dbUrl);
    QString error;
    if (!records.open(RecordDb::Access::ExistingOnly, &error)) {
        err << "alarm: " << printable(error, false) << '\n';
        return 2;
    }
    QSqlDatabase db = records.database();
    QSqlQuery q(db);
    // The test for an open alarm is part of the UPDATE, so of two engineers who acknowledge at
    // once, the first one's name and note stay and the second is told that no such alarm is open.
    if (!preparedExec(
            q,
            QStringLiteral("UPDATE station_alarms SET acknowledged_by = ?, acknowledged_at = ?,"
                           " note = ? WHERE alarm_id = ? AND acknowledged_by = ''"),
            {by, isoTime(QDateTime::currentDateTimeUtc()), note, id}, &error)) {
        err << "alarm: " << records.shownUrl() << ": " << error << '\n';
        return 2;
    }
    // No row changed means either that the id does not exist or that the alarm was acknowledged
    // before; the message covers both.
    if (q.numRowsAffected() != 1) {
        err << "alarm: no open alarm " << id << " in " << records.shownUrl() << '\n';
        return 1;
    }
    out << "alarm " << id << " acknowledged by " << printable(by, false) << '\n';
    return 0;
}

} // namespace factory
