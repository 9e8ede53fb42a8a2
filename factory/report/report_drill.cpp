// From a Pareto bar to the units behind it and on to their runs: the steps'
// failed units per station, the latest runs that failed or errored each of
// the first steps, and those runs read back whole. Bounded whatever the
// window holds: the runs are picked from the per-day table first, then
// found by the runs' index on serial and time.
#include "factory/report/report.h"
#include "factory/report/report_internal.h"
#include "factory/store/record_store.h"
#include "factory/store/store_internal.h"

#include <QHash>

#include <algorithm>

namespace factory {

namespace {

// The bars whose units the page lists, and the latest units of each.
constexpr int kListedSteps = 10;
constexpr int kUnitsPerStep = 8;

bool readStationSteps(QSqlDatabase &db, const ReportFilter &f, QVector<StationStepRow> *rows,
                      QString *error)
{
    const Where w = whereOf(f, kDayColumns);
    QSqlQuery q(db);
    if (!select(q,
                QStringLiteral("SELECT step, station, COUNT(DISTINCT dut_id) FROM"
                               " report_step_days WHERE %1 GROUP BY step, station")
                    .arg(w.sql),
                w, error))
        return false;
    while (q.next())
        *rows << StationStepRow{q.value(0).toString(), q.value(1).toString(),
                                q.value(2).toLongLong()};
    return true;
}

// A unit that failed or errored a step on a day, where and how it was tested.
struct Candidate {
    QString step, dutId, place; // place: day, station, plan, fixture, operator
};

QString placeOf(const QSqlQuery &q, int first)
{
    QStringList parts;
    for (int i = first; i < first + 5; ++i)
        parts << q.value(i).toString();
    return parts.join(QChar(0x1f));
}

// "?, ?, ..." for `n` values.
QString marks(int n)
{
    return QStringLiteral("?, ").repeated(n - 1) + QLatin1Char('?');
}

// The latest units of each step, from the per-day table alone.
bool readCandidates(QSqlDatabase &db, const ReportFilter &f, const QStringList &steps,
                    QVector<Candidate> *out, QString *error)
{
    Where w = whereOf(f, kDayColumns);
    w.sql += QStringLiteral(" AND step IN (%1)").arg(marks(int(steps.size())));
    for (const QString &s : steps)
        w.values << s;
    QSqlQuery q(db);
    if (!select(q,
                QStringLiteral("SELECT step, dut_id, day, station, plan_name, fixture_id, operator"
                               " FROM (SELECT step, dut_id, day, station, plan_name, fixture_id,"
                               " operator, ROW_NUMBER() OVER (PARTITION BY step ORDER BY day DESC,"
                               " dut_id DESC) AS k FROM report_step_days WHERE %1) d WHERE k <= %2")
                    .arg(w.sql, QString::number(kUnitsPerStep)),
                w, error))
        return false;
    while (q.next())
        *out << Candidate{q.value(0).toString(), q.value(1).toString(), placeOf(q, 2)};
    return true;
}

// The runs of those units (by the runs' index on the serial) at those places,
// then their steps that failed or errored (by the steps' key): the listed units.
bool readUnits(QSqlDatabase &db, const ReportFilter &f, const QStringList &steps,
               QVector<ParetoUnit> *rows, QString *error)
{
    QVector<Candidate> candidates;
    if (steps.isEmpty())
        return true;
    if (!readCandidates(db, f, steps, &candidates, error))
        return false;
    if (candidates.isEmpty())
        return true;
    Where units;
    for (const Candidate &c : candidates)
        if (!units.values.contains(c.dutId))
            units.values << c.dutId;
    QSqlQuery q(db);
    if (!select(
            q,
            QStringLiteral("SELECT r.run_id, r.dut_id, r.station, %1, r.station, r.plan_name,"
                           " r.fixture_id, r.operator FROM runs r WHERE r.dut_id IN (%2)")
                .arg(sqlDay(db, QStringLiteral("r.start_time")), marks(int(units.values.size()))),
            units, error))
        return false;
    QHash<QString, QStringList> wanted; // run id: the steps it is listed for
    QHash<QString, QString> stations;
    while (q.next())
        for (const Candidate &c : candidates)
            if (c.dutId == q.value(1).toString() && c.place == placeOf(q, 3)) {
                wanted[q.value(0).toString()] << c.step;
                stations.insert(q.value(0).toString(), q.value(2).toString());
            }
    if (wanted.isEmpty())
        return true;
    Where runs;
    for (auto it = wanted.begin(); it != wanted.end(); ++it)
        runs.values << it.key();
    if (!select(
            q,
            QStringLiteral("SELECT s.run_id, s.name, s.outcome, s.message, r.dut_id FROM steps s"
                           " JOIN runs r ON r.run_id = s.run_id WHERE s.run_id IN (%1)"
                           " AND s.outcome IN ('FAIL', 'ERROR')")
                .arg(marks(int(runs.values.size()))),
            runs, error))
        return false;
    while (q.next()) {
        const QString run = q.value(0).toString();
        if (!wanted.value(run).contains(q.value(1).toString()))
            continue;
        ParetoUnit u;
        u.step = q.value(1).toString();
        u.runId = run;
        u.outcome = q.value(2).toString();
        u.message = q.value(3).toString();
        u.dutId = q.value(4).toString();
        u.station = stations.value(run);
        *rows << u;
    }
    return true;
}

} // namespace

bool readParetoDetail(RecordDb &records, const ReportFilter &f, Report *r, QString *error)
{
    QSqlDatabase db = records.database();
    QStringList steps;
    for (int i = 0; i < r->pareto.size() && i < kListedSteps; ++i)
        steps << r->pareto[i].step;
    if (!readStationSteps(db, f, &r->stationSteps, error) ||
        !readUnits(db, f, steps, &r->paretoUnits, error))
        return false;
    QHash<QString, int> read;
    for (ParetoUnit &u : r->paretoUnits) {
        if (!read.contains(u.runId)) {
            Record run;
            bool found = false;
            if (!records.loadRun(u.runId, &run, &found, error))
                return false;
            if (!found)
                continue;
            read.insert(u.runId, int(r->runs.size()));
            r->runs << run;
        }
        u.start = r->runs[read.value(u.runId)].startTime;
    }
    // By step, the latest first.
    std::sort(r->paretoUnits.begin(), r->paretoUnits.end(),
              [](const ParetoUnit &a, const ParetoUnit &b) {
                  return a.step != b.step     ? a.step < b.step
                         : a.start != b.start ? a.start > b.start
                                              : a.runId > b.runId;
              });
    return true;
}

} // namespace factory
