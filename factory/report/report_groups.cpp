// The top of the report and the yield table: the window's units, first-pass and final yield and
// retests, and the same per station, fixture and operator, with the units that
// a retest the same day passed (no fault found). One statement over the units
// of the window, summed here by station, fixture, operator and in all.
#include "factory/report/report.h"
#include "factory/report/report_internal.h"

#include <QMap>

#include <tuple>

namespace factory {

namespace {

void add(GroupRow *to, const GroupRow &row)
{
    to->units += row.units;
    to->firstPass += row.firstPass;
    to->finalPass += row.finalPass;
    to->retests += row.retests;
    to->failedFirst += row.failedFirst;
    to->noFaultFound += row.noFaultFound;
}

QVector<GroupRow> rowsOf(const QMap<QString, GroupRow> &groups)
{
    QVector<GroupRow> rows;
    for (auto it = groups.begin(); it != groups.end(); ++it) {
        rows << it.value();
        rows.last().name = it.key();
    }
    return rows;
}

} // namespace

bool readGroups(QSqlDatabase &db, const ReportFilter &filter, Report *report, QString *error)
{
    const Where w = whereOf(filter, kUnitColumns);
    // No fault found: the unit's earliest passing run is on the day of its
    // first run, which did not pass. One sort of the window's units serves the
    // yield by day, station and plan and the groups.
    const QString sql =
        QStringLiteral(
            "SELECT first_day, first_station, first_plan, first_fixture, first_operator, COUNT(*),"
            " SUM(first_pass), SUM(last_pass), SUM(runs - 1), SUM(1 - first_pass), SUM(CASE WHEN"
            " first_pass = 0 AND substr(first_pass_key, 1, 10) = first_day THEN 1 ELSE 0 END)"
            " FROM report_units WHERE %1 GROUP BY first_day, first_station, first_plan,"
            " first_fixture, first_operator")
            .arg(w.sql);
    QSqlQuery q(db);
    if (!select(q, sql, w, error))
        return false;
    QMap<QString, GroupRow> stations, fixtures, operators;
    QMap<std::tuple<QString, QString, QString>, YieldRow> days;
    GroupRow total;
    while (q.next()) {
        GroupRow row;
        row.units = q.value(5).toLongLong();
        row.firstPass = q.value(6).toLongLong();
        row.finalPass = q.value(7).toLongLong();
        row.retests = q.value(8).toLongLong();
        row.failedFirst = q.value(9).toLongLong();
        row.noFaultFound = q.value(10).toLongLong();
        add(&stations[q.value(1).toString()], row);
        add(&fixtures[q.value(3).toString()], row);
        add(&operators[q.value(4).toString()], row);
        add(&total, row);
        YieldRow &y = days[std::make_tuple(q.value(0).toString(), q.value(1).toString(),
                                           q.value(2).toString())];
        y.units += row.units, y.firstPass += row.firstPass, y.retests += row.retests;
        y.finalYield += double(row.finalPass); // a count until the end
    }
    report->yield.clear();
    for (auto it = days.begin(); it != days.end(); ++it) {
        YieldRow y = it.value();
        std::tie(y.day, y.station, y.plan) = it.key();
        y.firstPassYield = double(y.firstPass) / double(y.units);
        y.finalYield /= double(y.units);
        report->yield << y;
    }
    report->total = total;
    report->stations = rowsOf(stations);
    report->fixtures = rowsOf(fixtures);
    report->operators = rowsOf(operators);
    return true;
}

} // namespace factory
