// The report's aggregates, kept as records are stored: per unit its first and
// last run, per day the failed steps and the sums of every measurement with
// limits. One set of statements for both stores, run over the runs just
// stored (the batch table) or, when the tables are first made, over every
// run there is; what the two dialects write differently is in kDialects.
#include "factory/record/report_internal.h"

#include <QSqlError>
#include <QStringList>

namespace factory {

namespace {

struct Dialect {
    const char *driver;
    // A run's start time as the text that orders runs (ISO 8601, UTC, ms)
    // and its UTC day; `%1` is the column.
    const char *timeKey, *day;
    // Text that compares byte by byte, as the time keys need.
    const char *keyType;
    // Values per statement. SQLite looks up each parameter by its place
    // among all of a statement's: a long statement costs the square of its length.
    int maxBoundValues;
    // Lifts the statement time-out for the rest of the transaction: filling
    // the tables from a long history takes longer than a record does.
    const char *untimed;
};
const Dialect kDialects[] = {
    {"QSQLITE", "%1", "substr(%1, 1, 10)", "TEXT", 999, nullptr},
    {"QPSQL", "to_char(%1 AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"')",
     "to_char(%1 AT TIME ZONE 'UTC', 'YYYY-MM-DD')", "TEXT COLLATE \"C\"", 65535,
     "SET LOCAL statement_timeout = 0"},
};

const Dialect &dialectOf(const QSqlDatabase &db)
{
    for (const Dialect &d : kDialects)
        if (db.driverName() == QLatin1String(d.driver))
            return d;
    return kDialects[0];
}

// The measurement's key columns, the centre its sums are taken about (the
// middle of its limits, or its one limit: the sums then stay small beside the
// values, and the standard deviation exact) and its histogram bin.
const char kMeasurementKey[] =
    "day, station, plan_name, step, measurement, unit, has_low, low, has_high, high";
const char kRef[] = "CASE WHEN m.low IS NOT NULL AND m.high IS NOT NULL THEN (m.low + m.high) / 2"
                    " WHEN m.low IS NOT NULL THEN m.low ELSE m.high END";

} // namespace

// The bins: sixteen across two limits (or of a sixteenth of one limit's
// size) from the low limit, else from the high one; eight beyond the limits
// on a side with one, forty on the open side, the outermost taking the rest.
const char kBinWidth[] =
    "(CASE WHEN has_low = 1 AND has_high = 1 AND high > low THEN (high - low) / 16"
    " WHEN has_low = 1 AND low <> 0 THEN abs(low) / 16"
    " WHEN has_low = 0 AND high <> 0 THEN abs(high) / 16 ELSE 1.0 / 16 END)";
const char kBinOrigin[] = "(CASE WHEN has_low = 1 THEN low ELSE high END)";

const char *const kReportSchema[] = {
    "CREATE INDEX IF NOT EXISTS runs_by_start ON runs (start_time)",
    "CREATE TABLE IF NOT EXISTS report_units ("
    " dut_id TEXT PRIMARY KEY, first_key %KEY% NOT NULL, first_day TEXT NOT NULL,"
    " first_station TEXT NOT NULL, first_plan TEXT NOT NULL, first_pass INTEGER NOT NULL,"
    " last_key %KEY% NOT NULL, last_pass INTEGER NOT NULL, runs INTEGER NOT NULL)",
    "CREATE INDEX IF NOT EXISTS report_units_by_day ON report_units (first_day)",
    "CREATE TABLE IF NOT EXISTS report_step_days ("
    " day TEXT NOT NULL, station TEXT NOT NULL, plan_name TEXT NOT NULL, step TEXT NOT NULL,"
    " dut_id TEXT NOT NULL, fail INTEGER NOT NULL, error INTEGER NOT NULL,"
    " PRIMARY KEY (day, station, plan_name, step, dut_id))",
    "CREATE TABLE IF NOT EXISTS report_measurement_days ("
    " day TEXT NOT NULL, station TEXT NOT NULL, plan_name TEXT NOT NULL, step TEXT NOT NULL,"
    " measurement TEXT NOT NULL, unit TEXT NOT NULL, has_low INTEGER NOT NULL,"
    " low DOUBLE PRECISION NOT NULL, has_high INTEGER NOT NULL, high DOUBLE PRECISION NOT NULL,"
    " ref DOUBLE PRECISION NOT NULL, n INTEGER NOT NULL, sum_d DOUBLE PRECISION NOT NULL,"
    " sumsq_d DOUBLE PRECISION NOT NULL, min_value DOUBLE PRECISION NOT NULL,"
    " max_value DOUBLE PRECISION NOT NULL,"
    " PRIMARY KEY (day, station, plan_name, step, measurement, unit, has_low, low, has_high,"
    " high))",
    "CREATE TABLE IF NOT EXISTS report_measurement_bins ("
    " day TEXT NOT NULL, station TEXT NOT NULL, plan_name TEXT NOT NULL, step TEXT NOT NULL,"
    " measurement TEXT NOT NULL, unit TEXT NOT NULL, has_low INTEGER NOT NULL,"
    " low DOUBLE PRECISION NOT NULL, has_high INTEGER NOT NULL, high DOUBLE PRECISION NOT NULL,"
    " bin INTEGER NOT NULL, n INTEGER NOT NULL,"
    " PRIMARY KEY (day, station, plan_name, step, measurement, unit, has_low, low, has_high,"
    " high, bin))",
};
const int kReportSchemaCount = int(sizeof kReportSchema / sizeof kReportSchema[0]);

namespace {

QString unitsStatement(const Dialect &d, const QString &runs)
{
    const QString key =
        QString::fromLatin1(d.timeKey).arg(QStringLiteral("start_time")) + " || ' ' || run_id";
    return QStringLiteral(
               "INSERT INTO report_units (dut_id, first_key, first_day, first_station, first_plan,"
               " first_pass, last_key, last_pass, runs)"
               " SELECT dut_id, MAX(CASE WHEN f = 1 THEN k END), MAX(CASE WHEN f = 1 THEN d END),"
               " MAX(CASE WHEN f = 1 THEN station END), MAX(CASE WHEN f = 1 THEN plan_name END),"
               " MAX(CASE WHEN f = 1 THEN p END), MAX(CASE WHEN l = 1 THEN k END),"
               " MAX(CASE WHEN l = 1 THEN p END), COUNT(*)"
               " FROM (SELECT dut_id, station, plan_name, %1 AS k, %2 AS d,"
               " CASE WHEN outcome = 'PASS' THEN 1 ELSE 0 END AS p,"
               " ROW_NUMBER() OVER (PARTITION BY dut_id ORDER BY start_time, run_id) AS f,"
               " ROW_NUMBER() OVER (PARTITION BY dut_id ORDER BY start_time DESC, run_id DESC)"
               " AS l FROM runs WHERE %3) b WHERE 1 = 1 GROUP BY dut_id"
               " ON CONFLICT (dut_id) DO UPDATE SET"
               " first_key = CASE WHEN excluded.first_key < report_units.first_key"
               " THEN excluded.first_key ELSE report_units.first_key END,"
               " first_day = CASE WHEN excluded.first_key < report_units.first_key"
               " THEN excluded.first_day ELSE report_units.first_day END,"
               " first_station = CASE WHEN excluded.first_key < report_units.first_key"
               " THEN excluded.first_station ELSE report_units.first_station END,"
               " first_plan = CASE WHEN excluded.first_key < report_units.first_key"
               " THEN excluded.first_plan ELSE report_units.first_plan END,"
               " first_pass = CASE WHEN excluded.first_key < report_units.first_key"
               " THEN excluded.first_pass ELSE report_units.first_pass END,"
               " last_key = CASE WHEN excluded.last_key > report_units.last_key"
               " THEN excluded.last_key ELSE report_units.last_key END,"
               " last_pass = CASE WHEN excluded.last_key > report_units.last_key"
               " THEN excluded.last_pass ELSE report_units.last_pass END,"
               " runs = report_units.runs + excluded.runs")
        .arg(key, QString::fromLatin1(d.day).arg(QStringLiteral("start_time")),
             QString(runs).replace(QLatin1String("%RUN%"), QLatin1String("run_id")));
}

QString stepsStatement(const Dialect &d, const QString &runs)
{
    return QStringLiteral(
               "INSERT INTO report_step_days (day, station, plan_name, step, dut_id, fail, error)"
               " SELECT day, station, plan_name, step, dut_id,"
               " SUM(CASE WHEN outcome = 'FAIL' THEN 1 ELSE 0 END),"
               " SUM(CASE WHEN outcome = 'ERROR' THEN 1 ELSE 0 END)"
               " FROM (SELECT %1 AS day, r.station, r.plan_name, s.name AS step, r.dut_id,"
               " s.outcome FROM runs r JOIN steps s ON s.run_id = r.run_id"
               " WHERE %2 AND s.outcome IN ('FAIL', 'ERROR')) f WHERE 1 = 1"
               " GROUP BY day, station, plan_name, step, dut_id"
               " ON CONFLICT (day, station, plan_name, step, dut_id) DO UPDATE SET"
               " fail = report_step_days.fail + excluded.fail,"
               " error = report_step_days.error + excluded.error")
        .arg(QString::fromLatin1(d.day).arg(QStringLiteral("r.start_time")),
             QString(runs).replace(QLatin1String("%RUN%"), QLatin1String("r.run_id")));
}

// The values of measurements with limits of the selected runs, one row each.
QString measuredValues(const Dialect &d, const QString &runs)
{
    return QStringLiteral(
               "SELECT %1 AS day, r.station, r.plan_name, s.name AS step, m.name AS measurement,"
               " m.unit, CASE WHEN m.low IS NULL THEN 0 ELSE 1 END AS has_low,"
               " COALESCE(m.low, 0) AS low, CASE WHEN m.high IS NULL THEN 0 ELSE 1 END AS has_high,"
               " COALESCE(m.high, 0) AS high, %2 AS ref, m.value"
               " FROM runs r JOIN steps s ON s.run_id = r.run_id"
               " JOIN measurements m ON m.run_id = s.run_id AND m.step_index = s.step_index"
               " WHERE %3 AND m.value IS NOT NULL AND (m.low IS NOT NULL OR m.high IS NOT NULL)")
        .arg(QString::fromLatin1(d.day).arg(QStringLiteral("r.start_time")), QLatin1String(kRef),
             QString(runs).replace(QLatin1String("%RUN%"), QLatin1String("r.run_id")));
}

QString sumsStatement(const Dialect &d, const QString &runs)
{
    const QString t = QStringLiteral("report_measurement_days");
    return QStringLiteral(
               "INSERT INTO %1 (%2, ref, n, sum_d, sumsq_d, min_value, max_value)"
               " SELECT %2, ref, COUNT(*), SUM(value - ref), SUM((value - ref) * (value - ref)),"
               " MIN(value), MAX(value) FROM (%3) v WHERE 1 = 1 GROUP BY %2, ref"
               " ON CONFLICT (%2) DO UPDATE SET n = %1.n + excluded.n,"
               " sum_d = %1.sum_d + excluded.sum_d, sumsq_d = %1.sumsq_d + excluded.sumsq_d,"
               " min_value = CASE WHEN excluded.min_value < %1.min_value"
               " THEN excluded.min_value ELSE %1.min_value END,"
               " max_value = CASE WHEN excluded.max_value > %1.max_value"
               " THEN excluded.max_value ELSE %1.max_value END")
        .arg(t, QLatin1String(kMeasurementKey), measuredValues(d, runs));
}

QString binsStatement(const Dialect &d, const QString &runs)
{
    // Far outliers are clamped before the cast: no integer overflows.
    const QString x = QStringLiteral("((value - %1) / %2)")
                          .arg(QLatin1String(kBinOrigin), QLatin1String(kBinWidth));
    const QString lo = QStringLiteral("(CASE WHEN has_low = 1 THEN -8 ELSE -40 END)");
    const QString hi = QStringLiteral("(CASE WHEN has_high = 0 THEN 39 WHEN has_low = 0 THEN 7"
                                      " ELSE 23 END)");
    const QString bin = QStringLiteral("CASE WHEN %1 < %2 THEN %2 WHEN %1 >= %3 + 1 THEN %3"
                                       " ELSE CAST(floor(%1) AS INTEGER) END")
                            .arg(x, lo, hi);
    return QStringLiteral(
               "INSERT INTO report_measurement_bins (%1, bin, n)"
               " SELECT %1, bin, COUNT(*) FROM (SELECT %1, %2 AS bin FROM (%3) v) b WHERE 1 = 1"
               " GROUP BY %1, bin ON CONFLICT (%1, bin) DO UPDATE SET"
               " n = report_measurement_bins.n + excluded.n")
        .arg(QLatin1String(kMeasurementKey), bin, measuredValues(d, runs));
}

bool runAll(QSqlQuery &q, const QStringList &statements, QString *error)
{
    for (const QString &sql : statements)
        if (!q.exec(sql)) {
            *error = sqlErrorText(q);
            return false;
        }
    return true;
}

QStringList aggregateStatements(const QSqlDatabase &db, const QString &runs)
{
    const Dialect &d = dialectOf(db);
    return {unitsStatement(d, runs), stepsStatement(d, runs), sumsStatement(d, runs),
            binsStatement(d, runs)};
}

} // namespace

QString sqlErrorText(const QSqlQuery &query)
{
    const QString text = query.lastError().text().simplified();
    return text.isEmpty() ? QStringLiteral("unknown database error") : text;
}

int maxBoundValues(const QSqlDatabase &db)
{
    return dialectOf(db).maxBoundValues;
}

bool makeReportTables(QSqlDatabase &db, QString *error)
{
    QSqlQuery q(db);
    QStringList statements;
    if (dialectOf(db).untimed)
        statements << QLatin1String(dialectOf(db).untimed);
    for (int i = 0; i < kReportSchemaCount; ++i)
        statements << QString::fromLatin1(kReportSchema[i])
                          .replace(QLatin1String("%KEY%"), QLatin1String(dialectOf(db).keyType));
    // The runs stored before these tables existed.
    statements << aggregateStatements(db, QStringLiteral("1 = 1"));
    return runAll(q, statements, error);
}

bool addToAggregates(QSqlDatabase &db, const QVector<const Record *> &records, QString *error)
{
    QSqlQuery q(db);
    if (!runAll(q,
                {QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS report_batch (run_id TEXT "
                                "PRIMARY KEY)"),
                 QStringLiteral("DELETE FROM report_batch")},
                error))
        return false;
    RowWriter batch(db, QStringLiteral("report_batch"), {QStringLiteral("run_id")});
    for (const Record *r : records)
        if (!batch.add({r->runId}, error))
            return false;
    return batch.flush(error) &&
           runAll(q,
                  aggregateStatements(db,
                                      QStringLiteral("%RUN% IN (SELECT run_id FROM report_batch)")),
                  error);
}

} // namespace factory
