// The report's tables: per unit its first and last run, per day the failed
// steps and the sums and histogram bins of every measurement with limits;
// made at once with what the runs already stored give, in SQL for both
// stores (what the two dialects write differently is in kDialects). The
// records stored later add theirs in report_batch.cpp.
#include "factory/store/aggregates.h"

#include <QSqlError>
#include <QStringList>

#include <cmath>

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

// The centre a measurement's sums are taken about (the middle of its limits,
// or its one limit: the sums then stay small beside the values, and the
// standard deviation exact).
const char kRef[] = "CASE WHEN m.low IS NOT NULL AND m.high IS NOT NULL THEN (m.low + m.high) / 2"
                    " WHEN m.low IS NOT NULL THEN m.low ELSE COALESCE(m.high, 0) END";

} // namespace

// The bins: sixteen across two limits (or of a sixteenth of one limit's
// size) from the low limit, else from the high one; eight beyond the limits
// on a side with one, forty on the open side, the outermost taking the rest.
// A width that rounds to nothing (limits a few denormals apart) is a
// sixteenth: a bin is never a division by zero.
const char kBinWidth[] =
    "(CASE WHEN has_low = 1 AND has_high = 1 AND (high - low) / 16 > 1e-300 THEN (high - low) / 16"
    " WHEN has_low = 1 AND abs(low) / 16 > 1e-300 THEN abs(low) / 16"
    " WHEN has_low = 0 AND abs(high) / 16 > 1e-300 THEN abs(high) / 16 ELSE 1.0 / 16 END)";
const char kBinOrigin[] = "(CASE WHEN has_low = 1 THEN low ELSE high END)";

const char *const kReportSchema[] = {
    "CREATE INDEX IF NOT EXISTS runs_by_start ON runs (start_time)",
    "CREATE TABLE IF NOT EXISTS report_units ("
    " dut_id TEXT PRIMARY KEY, first_key %KEY% NOT NULL, first_day TEXT NOT NULL,"
    " first_station TEXT NOT NULL, first_plan TEXT NOT NULL, first_fixture TEXT NOT NULL,"
    " first_operator TEXT NOT NULL, first_pass INTEGER NOT NULL,"
    " last_key %KEY% NOT NULL, last_pass INTEGER NOT NULL, runs INTEGER NOT NULL,"
    " first_pass_key %KEY% NOT NULL)",
    "CREATE INDEX IF NOT EXISTS report_units_by_day ON report_units (first_day)",
    "CREATE TABLE IF NOT EXISTS report_step_days ("
    " day TEXT NOT NULL, station TEXT NOT NULL, plan_name TEXT NOT NULL, fixture_id TEXT NOT NULL,"
    " operator TEXT NOT NULL, step TEXT NOT NULL, dut_id TEXT NOT NULL, fail INTEGER NOT NULL,"
    " error INTEGER NOT NULL,"
    " PRIMARY KEY (day, station, plan_name, fixture_id, operator, step, dut_id))",
    // Each grain's (kMeasurementTables): %SUMS%, %BINS% and %PLACE% its own.
    "CREATE TABLE IF NOT EXISTS %SUMS% (%PLACE% step TEXT NOT NULL, measurement TEXT NOT NULL,"
    " unit TEXT NOT NULL, has_low INTEGER NOT NULL, low DOUBLE PRECISION NOT NULL,"
    " has_high INTEGER NOT NULL, high DOUBLE PRECISION NOT NULL, ref DOUBLE PRECISION NOT NULL,"
    " n INTEGER NOT NULL, sum_d DOUBLE PRECISION NOT NULL, sumsq_d DOUBLE PRECISION NOT NULL,"
    " min_value DOUBLE PRECISION NOT NULL, max_value DOUBLE PRECISION NOT NULL,"
    " PRIMARY KEY (%KEY%))",
    "CREATE TABLE IF NOT EXISTS %BINS% (%PLACE% step TEXT NOT NULL, measurement TEXT NOT NULL,"
    " unit TEXT NOT NULL, has_low INTEGER NOT NULL, low DOUBLE PRECISION NOT NULL,"
    " has_high INTEGER NOT NULL, high DOUBLE PRECISION NOT NULL, bin INTEGER NOT NULL,"
    " n INTEGER NOT NULL, PRIMARY KEY (%KEY%, bin))",
};
const int kReportSchemaCount = int(sizeof kReportSchema / sizeof kReportSchema[0]);

// How a row of each table takes in one that is already there: sums add up,
// the earlier first run and the later last run win.
const char kUnitsMerge[] = " ON CONFLICT (dut_id) DO UPDATE SET"
                           " first_key = CASE WHEN excluded.first_key < report_units.first_key"
                           " THEN excluded.first_key ELSE report_units.first_key END,"
                           " first_day = CASE WHEN excluded.first_key < report_units.first_key"
                           " THEN excluded.first_day ELSE report_units.first_day END,"
                           " first_station = CASE WHEN excluded.first_key < report_units.first_key"
                           " THEN excluded.first_station ELSE report_units.first_station END,"
                           " first_plan = CASE WHEN excluded.first_key < report_units.first_key"
                           " THEN excluded.first_plan ELSE report_units.first_plan END,"
                           " first_fixture = CASE WHEN excluded.first_key < report_units.first_key"
                           " THEN excluded.first_fixture ELSE report_units.first_fixture END,"
                           " first_operator = CASE WHEN excluded.first_key < report_units.first_key"
                           " THEN excluded.first_operator ELSE report_units.first_operator END,"
                           " first_pass = CASE WHEN excluded.first_key < report_units.first_key"
                           " THEN excluded.first_pass ELSE report_units.first_pass END,"
                           " last_key = CASE WHEN excluded.last_key > report_units.last_key"
                           " THEN excluded.last_key ELSE report_units.last_key END,"
                           " last_pass = CASE WHEN excluded.last_key > report_units.last_key"
                           " THEN excluded.last_pass ELSE report_units.last_pass END,"
                           " runs = report_units.runs + excluded.runs,"
                           " first_pass_key = CASE WHEN excluded.first_pass_key = ''"
                           " THEN report_units.first_pass_key WHEN report_units.first_pass_key = ''"
                           " OR excluded.first_pass_key < report_units.first_pass_key"
                           " THEN excluded.first_pass_key ELSE report_units.first_pass_key END";
const char kStepsMerge[] =
    " ON CONFLICT (day, station, plan_name, fixture_id, operator, step, dut_id)"
    " DO UPDATE SET"
    " fail = report_step_days.fail + excluded.fail,"
    " error = report_step_days.error + excluded.error";
const MeasurementTables kMeasurementTables[] = {
    {"report_measurement_days", "report_measurement_bins",
     "day, station, plan_name, fixture_id, operator"},
    {"report_station_measurement_days", "report_station_measurement_bins",
     "day, station, plan_name"},
};

QString measurementKeyColumns(const MeasurementTables &t)
{
    return QLatin1String(t.place) +
           QStringLiteral(", step, measurement, unit, has_low, low, has_high, high");
}

QString sumsMerge(const MeasurementTables &t)
{
    return QStringLiteral(" ON CONFLICT (%1) DO UPDATE SET n = %2.n + excluded.n,"
                          " sum_d = %2.sum_d + excluded.sum_d,"
                          " sumsq_d = %2.sumsq_d + excluded.sumsq_d,"
                          " min_value = CASE WHEN excluded.min_value < %2.min_value"
                          " THEN excluded.min_value ELSE %2.min_value END,"
                          " max_value = CASE WHEN excluded.max_value > %2.max_value"
                          " THEN excluded.max_value ELSE %2.max_value END")
        .arg(measurementKeyColumns(t), QLatin1String(t.sums));
}

QString binsMerge(const MeasurementTables &t)
{
    return QStringLiteral(" ON CONFLICT (%1, bin) DO UPDATE SET n = %2.n + excluded.n")
        .arg(measurementKeyColumns(t), QLatin1String(t.bins));
}

namespace {

// The runs already stored, when the tables are first made: the same figures
// as the records' own (report_batch.cpp), in SQL over the whole history.
QString unitsStatement(const Dialect &d)
{
    const QString key =
        QString::fromLatin1(d.timeKey).arg(QStringLiteral("start_time")) + " || ' ' || run_id";
    return QStringLiteral(
               "INSERT INTO report_units (dut_id, first_key, first_day, first_station, first_plan,"
               " first_fixture, first_operator, first_pass, last_key, last_pass, runs,"
               " first_pass_key)"
               " SELECT dut_id, MAX(CASE WHEN f = 1 THEN k END), MAX(CASE WHEN f = 1 THEN d END),"
               " MAX(CASE WHEN f = 1 THEN station END), MAX(CASE WHEN f = 1 THEN plan_name END),"
               " MAX(CASE WHEN f = 1 THEN fixture_id END), MAX(CASE WHEN f = 1 THEN operator END),"
               " MAX(CASE WHEN f = 1 THEN p END), MAX(CASE WHEN l = 1 THEN k END),"
               " MAX(CASE WHEN l = 1 THEN p END), COUNT(*),"
               " COALESCE(MIN(CASE WHEN p = 1 THEN k END), '')"
               " FROM (SELECT dut_id, station, plan_name, fixture_id, operator, %1 AS k, %2 AS d,"
               " CASE WHEN outcome = 'PASS' THEN 1 ELSE 0 END AS p,"
               " ROW_NUMBER() OVER (PARTITION BY dut_id ORDER BY start_time, run_id) AS f,"
               " ROW_NUMBER() OVER (PARTITION BY dut_id ORDER BY start_time DESC, run_id DESC)"
               " AS l FROM runs) b WHERE 1 = 1 GROUP BY dut_id%3")
        .arg(key, QString::fromLatin1(d.day).arg(QStringLiteral("start_time")),
             QLatin1String(kUnitsMerge));
}

QString stepsStatement(const Dialect &d)
{
    return QStringLiteral(
               "INSERT INTO report_step_days (day, station, plan_name, fixture_id, operator, step,"
               " dut_id, fail, error) SELECT day, station, plan_name, fixture_id, operator, step,"
               " dut_id,"
               " SUM(CASE WHEN outcome = 'FAIL' THEN 1 ELSE 0 END),"
               " SUM(CASE WHEN outcome = 'ERROR' THEN 1 ELSE 0 END)"
               " FROM (SELECT %1 AS day, r.station, r.plan_name, r.fixture_id, r.operator,"
               " s.name AS step, r.dut_id,"
               " s.outcome FROM runs r JOIN steps s ON s.run_id = r.run_id"
               " WHERE s.outcome IN ('FAIL', 'ERROR')) f WHERE 1 = 1"
               " GROUP BY day, station, plan_name, fixture_id, operator, step, dut_id%2")
        .arg(QString::fromLatin1(d.day).arg(QStringLiteral("r.start_time")),
             QLatin1String(kStepsMerge));
}

// The values of measurements, one row each (those without limits, INFO, too).
QString measuredValues(const Dialect &d)
{
    return QStringLiteral(
               "SELECT %1 AS day, r.station, r.plan_name, r.fixture_id, r.operator, s.name AS step,"
               " m.name AS measurement,"
               " m.unit, CASE WHEN m.low IS NULL THEN 0 ELSE 1 END AS has_low,"
               " COALESCE(m.low, 0) AS low, CASE WHEN m.high IS NULL THEN 0 ELSE 1 END AS has_high,"
               " COALESCE(m.high, 0) AS high, %2 AS ref, m.value"
               " FROM runs r JOIN steps s ON s.run_id = r.run_id"
               " JOIN measurements m ON m.run_id = s.run_id AND m.step_index = s.step_index"
               " WHERE m.value IS NOT NULL")
        .arg(QString::fromLatin1(d.day).arg(QStringLiteral("r.start_time")), QLatin1String(kRef));
}

QString sumsStatement(const Dialect &d, const MeasurementTables &t)
{
    return QStringLiteral("INSERT INTO %4 (%1, ref, n, sum_d, sumsq_d, min_value,"
                          " max_value) SELECT %1, ref, COUNT(*), SUM(value - ref),"
                          " SUM((value - ref) * (value - ref)), MIN(value), MAX(value) FROM (%2) v"
                          " WHERE 1 = 1 GROUP BY %1, ref%3")
        .arg(measurementKeyColumns(t), measuredValues(d), sumsMerge(t), QLatin1String(t.sums));
}

QString binsStatement(const Dialect &d, const MeasurementTables &t)
{
    // Far outliers are clamped by comparison, before any division: no
    // integer or floating-point overflow.
    const QString d0 = QStringLiteral("(value - %1)").arg(QLatin1String(kBinOrigin));
    const QString w = QLatin1String(kBinWidth);
    const QString lo = QStringLiteral("(CASE WHEN has_low = 1 THEN -8 ELSE -40 END)");
    const QString hi = QStringLiteral("(CASE WHEN has_high = 0 THEN 39 WHEN has_low = 0 THEN 7"
                                      " ELSE 23 END)");
    const QString bin = QStringLiteral("CASE WHEN %1 < %3 * %2 THEN %3 WHEN %1 >= (%4 + 1) * %2"
                                       " THEN %4 ELSE CAST(floor(%1 / %2) AS INTEGER) END")
                            .arg(d0, w, lo, hi);
    return QStringLiteral("INSERT INTO %5 (%1, bin, n)"
                          " SELECT %1, bin, COUNT(*) FROM (SELECT %1, %2 AS bin FROM (%3) v) b"
                          " WHERE 1 = 1 GROUP BY %1, bin%4")
        .arg(measurementKeyColumns(t), bin, measuredValues(d), binsMerge(t), QLatin1String(t.bins));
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

} // namespace

QString sqlErrorText(const QSqlQuery &query)
{
    const QString text = query.lastError().text().simplified();
    return text.isEmpty() ? QStringLiteral("unknown database error") : text;
}

bool preparedExec(QSqlQuery &q, const QString &sql, const QVariantList &values, QString *error)
{
    q.setForwardOnly(true);
    bool ok = q.prepare(sql);
    for (int i = 0; ok && i < values.size(); ++i)
        q.bindValue(i, values[i]);
    if (ok && q.exec())
        return true;
    *error = sqlErrorText(q);
    return false;
}

QString sqlDay(const QSqlDatabase &db, const QString &column)
{
    return QString::fromLatin1(dialectOf(db).day).arg(column);
}

// The elements of a PostgreSQL array's text form: "{a,b,"c d"}". Run ids and
// numbers hold no quote, comma or brace.
QVector<QStringRef> arrayElements(const QString &text)
{
    QVector<QStringRef> out;
    const QStringRef inner = text.midRef(1, text.size() - 2);
    for (QStringRef e : inner.split(QLatin1Char(','))) {
        if (e.startsWith(QLatin1Char('"')))
            e = e.mid(1, e.size() - 2);
        out << e;
    }
    return out;
}

double arrayNumber(const QStringRef &e)
{
    bool ok = false;
    const double v = e.toDouble(&ok);
    if (ok)
        return v;
    return e == QLatin1String("-Infinity")  ? -HUGE_VAL
           : e == QLatin1String("Infinity") ? HUGE_VAL
                                            : NAN;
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
    const Dialect &d = dialectOf(db);
    for (int i = 0; i < kReportSchemaCount; ++i) {
        const QString sql = QString::fromLatin1(kReportSchema[i]);
        if (!sql.contains(QLatin1String("%PLACE%"))) {
            statements << QString(sql).replace(QLatin1String("%KEY%"), QLatin1String(d.keyType));
            continue;
        }
        QStringList places;
        for (const MeasurementTables &t : kMeasurementTables) {
            QStringList place;
            for (const QString &c : QString::fromLatin1(t.place).split(QStringLiteral(", ")))
                place << c + QStringLiteral(" TEXT NOT NULL,");
            statements << QString(sql)
                              .replace(QLatin1String("%SUMS%"), QLatin1String(t.sums))
                              .replace(QLatin1String("%BINS%"), QLatin1String(t.bins))
                              .replace(QLatin1String("%PLACE%"), place.join(QLatin1Char(' ')))
                              .replace(QLatin1String("%KEY%"), measurementKeyColumns(t));
        }
    }
    // The runs stored before these tables existed.
    statements << unitsStatement(d) << stepsStatement(d);
    for (const MeasurementTables &t : kMeasurementTables)
        statements << sumsStatement(d, t) << binsStatement(d, t);
    return runAll(q, statements, error);
}

} // namespace factory
