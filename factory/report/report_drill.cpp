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

bool readUnits(QSqlDatabase &db, const ReportFilter &f, const QStringList &steps,
               QVector<ParetoUnit> *rows, QString *error)
{
    if (steps.isEmpty())
        return true;
    Where w = whereOf(f, kDayColumns);
    w.sql += QStringLiteral(" AND step IN (%1)")
                 .arg(QStringLiteral("?, ").repeated(int(steps.size()) - 1) + QLatin1Char('?'));
    for (const QString &s : steps)
        w.values << s;
    const QString sql =
        QStringLiteral(
            "WITH d AS (SELECT day, station, plan_name, fixture_id, operator, step, dut_id,"
            " ROW_NUMBER() OVER (PARTITION BY step ORDER BY day DESC, dut_id DESC) AS k"
            " FROM report_step_days WHERE %1)"
            " SELECT d.step, d.dut_id, r.station, r.run_id, s.outcome, s.message FROM d"
            " JOIN runs r ON r.dut_id = d.dut_id AND r.station = d.station"
            " AND r.plan_name = d.plan_name AND r.fixture_id = d.fixture_id"
            " AND r.operator = d.operator AND %2 = d.day"
            " JOIN steps s ON s.run_id = r.run_id AND s.name = d.step"
            " AND s.outcome IN ('FAIL', 'ERROR')"
            " WHERE d.k <= %3 ORDER BY d.step, r.start_time DESC, r.run_id DESC")
            .arg(w.sql, sqlDay(db, QStringLiteral("r.start_time")), QString::number(kUnitsPerStep));
    QSqlQuery q(db);
    if (!select(q, sql, w, error))
        return false;
    while (q.next()) {
        ParetoUnit u;
        u.step = q.value(0).toString();
        u.dutId = q.value(1).toString();
        u.station = q.value(2).toString();
        u.runId = q.value(3).toString();
        u.outcome = q.value(4).toString();
        u.message = q.value(5).toString();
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
    return true;
}

} // namespace factory
