// The units behind the counts' defects: a count above 0 against limits of 0..0 fails its
// step, so the units with one are among the failed steps of the per-day table; their runs
// there (by the runs' index on the serial), those steps (by their key) and the counts not 0.
// Bounded by the failures of the counted steps, not by the window's runs.
#include "factory/report/report_internal.h"

#include <QHash>

#include <tuple>

namespace factory {

namespace {

QString keyOf(const QString &step, const QString &name, const QString &unit, bool hasLow,
              double low, bool hasHigh, double high)
{
    return QStringList{step,
                       name,
                       unit,
                       hasLow ? QString::number(low, 'g', 17) : QString(),
                       hasHigh ? QString::number(high, 'g', 17) : QString(),
                       QString::number(int(hasLow) * 2 + int(hasHigh))}
        .join(QChar(0x1f));
}

} // namespace

bool readDefectUnits(QSqlDatabase &db, const ReportFilter &f, QVector<MeasurementRow> *rows,
                     QString *error)
{
    QHash<QString, int> wanted;
    QStringList steps;
    for (int i = 0; i < rows->size(); ++i) {
        MeasurementRow &m = (*rows)[i];
        if (measurementKind(m) != MeasurementKind::Attribute)
            continue;
        m.defectUnits = 0;
        wanted.insert(keyOf(m.step, m.name, m.unit, m.hasLow, m.low, m.hasHigh, m.high), i);
        if (!steps.contains(m.step))
            steps << m.step;
    }
    if (steps.isEmpty())
        return true;
    // The window's units (by their first run, as the figures count them) in the window's runs.
    const Where days = whereOf(f, kDayColumns, "d."), units = whereOf(f, kUnitColumns, "u.");
    Where w{days.sql + QStringLiteral(" AND ") + units.sql, days.values + units.values};
    w.sql += QStringLiteral(" AND d.step IN (%1)")
                 .arg(QStringLiteral("?, ").repeated(int(steps.size()) - 1) + QLatin1Char('?'));
    for (const QString &s : steps)
        w.values << s;
    const QString sql =
        QStringLiteral("SELECT s.name, m.name, m.unit, m.low, m.high, COUNT(DISTINCT r.dut_id)"
                       " FROM report_step_days d JOIN report_units u ON u.dut_id = d.dut_id"
                       " JOIN runs r ON r.dut_id = d.dut_id AND r.station = d.station"
                       " AND r.plan_name = d.plan_name AND r.fixture_id = d.fixture_id"
                       " AND r.operator = d.operator AND r.golden = 0 AND %1 = d.day"
                       " JOIN steps s ON s.run_id = r.run_id AND s.name = d.step"
                       " JOIN measurements m ON m.run_id = s.run_id AND m.step_index = s.step_index"
                       " WHERE %2 AND m.value IS NOT NULL AND m.value <> 0"
                       " GROUP BY s.name, m.name, m.unit, m.low, m.high")
            .arg(sqlDay(db, QStringLiteral("r.start_time")), w.sql);
    QSqlQuery q(db);
    if (!select(q, sql, w, error))
        return false;
    while (q.next()) {
        const auto it = wanted.constFind(keyOf(q.value(0).toString(), q.value(1).toString(),
                                               q.value(2).toString(), !q.value(3).isNull(),
                                               q.value(3).toDouble(), !q.value(4).isNull(),
                                               q.value(4).toDouble()));
        if (it != wanted.constEnd())
            (*rows)[*it].defectUnits = q.value(5).toLongLong();
    }
    return true;
}

} // namespace factory
