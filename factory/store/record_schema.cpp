// Run, step and measurement: one row each. A value nothing could measure and
// a limit the plan does not give are NULL; a step's samples are a JSON list.
// Times are timestamptz on PostgreSQL and ISO 8601 text ("...Z", which sorts
// as it runs) on SQLite, which has no time type.
#include "factory/store/record_schema.h"
#include "factory/store/aggregates.h"
#include "factory/store/control_states.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <iterator>

namespace factory {

namespace {

// "%TIME%" stands for the dialect's time type; "%IFNEW%" before a column
// added to a table makes the statement add it only where it is missing.
struct Statement {
    const char *sql;
    bool postgresOnly;
};

// The control charts' tables: the baselines that engineers froze, one per
// chart (a measurement as the report keys it, at a station and fixture); the
// alarms that stations raised, until acknowledged; the runs of a station and
// fixture in time order, for the check after each record.
const char kControlBaselines[] =
    "CREATE TABLE IF NOT EXISTS control_baselines ("
    " station TEXT NOT NULL, fixture_id TEXT NOT NULL, step TEXT NOT NULL,"
    " measurement TEXT NOT NULL, unit TEXT NOT NULL, has_low INTEGER NOT NULL,"
    " low DOUBLE PRECISION NOT NULL, has_high INTEGER NOT NULL, high DOUBLE PRECISION NOT NULL,"
    " centre DOUBLE PRECISION NOT NULL, sigma DOUBLE PRECISION NOT NULL,"
    " moving_range DOUBLE PRECISION NOT NULL, runs INTEGER NOT NULL, first_run TEXT NOT NULL,"
    " last_run TEXT NOT NULL, accepted_at %TIME% NOT NULL, accepted_by TEXT NOT NULL,"
    " PRIMARY KEY (station, fixture_id, step, measurement, unit, has_low, low, has_high, high))";
const char kStationAlarms[] =
    "CREATE TABLE IF NOT EXISTS station_alarms (alarm_id %SERIAL%, station TEXT NOT NULL,"
    " fixture_id TEXT NOT NULL, step TEXT NOT NULL, measurement TEXT NOT NULL,"
    " unit TEXT NOT NULL, rule TEXT NOT NULL, first_run TEXT NOT NULL, last_run TEXT NOT NULL,"
    " runs INTEGER NOT NULL, raised_at %TIME% NOT NULL, acknowledged_by TEXT NOT NULL,"
    " acknowledged_at %TIME%, note TEXT NOT NULL)";
const char kStationAlarmsIndex[] = "CREATE INDEX IF NOT EXISTS station_alarms_by_chart ON "
                                   "station_alarms (station, fixture_id, step,"
                                   " measurement, rule)";
const char kRunsByStation[] =
    "CREATE INDEX IF NOT EXISTS runs_by_station ON runs (station, fixture_id, start_time)";

// The control charts as kept while records are stored: a state per chart, and
// its breaks over the whole history (control_states.cpp).
const char kControlStates[] =
    "CREATE TABLE IF NOT EXISTS control_states ("
    " station TEXT NOT NULL, fixture_id TEXT NOT NULL, step TEXT NOT NULL,"
    " measurement TEXT NOT NULL, unit TEXT NOT NULL, has_low INTEGER NOT NULL,"
    " low DOUBLE PRECISION NOT NULL, has_high INTEGER NOT NULL, high DOUBLE PRECISION NOT NULL,"
    " points INTEGER NOT NULL, min_value DOUBLE PRECISION NOT NULL,"
    " max_value DOUBLE PRECISION NOT NULL, newest TEXT NOT NULL, dirty INTEGER NOT NULL,"
    " body TEXT NOT NULL,"
    " PRIMARY KEY (station, fixture_id, step, measurement, unit, has_low, low, has_high, high))";
const char kControlStatesDirty[] =
    "CREATE INDEX IF NOT EXISTS control_states_dirty ON control_states (dirty)";
const char kControlBreaks[] =
    "CREATE TABLE IF NOT EXISTS control_breaks ("
    " station TEXT NOT NULL, fixture_id TEXT NOT NULL, step TEXT NOT NULL,"
    " measurement TEXT NOT NULL, unit TEXT NOT NULL, has_low INTEGER NOT NULL,"
    " low DOUBLE PRECISION NOT NULL, has_high INTEGER NOT NULL, high DOUBLE PRECISION NOT NULL,"
    " rule TEXT NOT NULL, above INTEGER NOT NULL, first_point INTEGER NOT NULL,"
    " last_point INTEGER NOT NULL, first_run TEXT NOT NULL, last_run TEXT NOT NULL,"
    " PRIMARY KEY (station, fixture_id, step, measurement, unit, has_low, low, has_high, high,"
    " rule, above, first_point))";
const char kControlBreaksByRun[] = "CREATE INDEX IF NOT EXISTS control_breaks_by_run ON "
                                   "control_breaks (station, fixture_id, last_run)";

const Statement kCreate[] = {
    {"CREATE TABLE runs ("
     " run_id TEXT PRIMARY KEY, dut_id TEXT NOT NULL, operator TEXT NOT NULL,"
     " station TEXT NOT NULL, software_version TEXT NOT NULL, plan_name TEXT NOT NULL,"
     " plan_hash TEXT NOT NULL, start_time %TIME% NOT NULL, end_time %TIME% NOT NULL,"
     " outcome TEXT NOT NULL, interrupted INTEGER NOT NULL,"
     " left_as_found TEXT NOT NULL DEFAULT '', engine_log TEXT NOT NULL DEFAULT '',"
     " fixture_id TEXT NOT NULL DEFAULT '', retest_of TEXT NOT NULL DEFAULT '',"
     " golden INTEGER NOT NULL DEFAULT 0, link TEXT NOT NULL DEFAULT '')",
     false},
    {"CREATE INDEX runs_by_dut ON runs (dut_id, start_time)", false},
    {"CREATE INDEX runs_golden ON runs (fixture_id, start_time) WHERE golden = 1", false},
    {"CREATE TABLE steps ("
     " run_id TEXT NOT NULL REFERENCES runs (run_id), step_index INTEGER NOT NULL,"
     " name TEXT NOT NULL, outcome TEXT NOT NULL, duration_s DOUBLE PRECISION NOT NULL,"
     " message TEXT NOT NULL, samples TEXT NOT NULL, start_time %TIME%,"
     " attempts TEXT NOT NULL DEFAULT '', PRIMARY KEY (run_id, step_index))",
     false},
    {"CREATE TABLE measurements ("
     " run_id TEXT NOT NULL, step_index INTEGER NOT NULL, measurement_index INTEGER NOT NULL,"
     " name TEXT NOT NULL, value DOUBLE PRECISION, unit TEXT NOT NULL,"
     " low DOUBLE PRECISION, high DOUBLE PRECISION, outcome TEXT NOT NULL,"
     " PRIMARY KEY (run_id, step_index, measurement_index),"
     " FOREIGN KEY (run_id, step_index) REFERENCES steps (run_id, step_index))",
     false},
    {kControlBaselines, false},
    {kStationAlarms, false},
    {kStationAlarmsIndex, false},
    {kRunsByStation, false},
    {kControlStates, false},
    {kControlStatesDirty, false},
    {kControlBreaks, false},
    {kControlBreaksByRun, false},
};

// From version 1. Its times were ISO 8601 text with a zone, which PostgreSQL
// reads as they are; the index on the start time is rebuilt with the column.
// Later builds of version 1 added how the unit was left and the engine's
// start-up lines to its runs: those columns are added only where missing.
const Statement kFrom1[] = {
    {"ALTER TABLE runs ALTER COLUMN start_time TYPE timestamptz USING start_time::timestamptz",
     true},
    {"ALTER TABLE runs ALTER COLUMN end_time TYPE timestamptz USING end_time::timestamptz", true},
    {"ALTER TABLE runs ADD COLUMN %IFNEW%left_as_found TEXT NOT NULL DEFAULT ''", false},
    {"ALTER TABLE runs ADD COLUMN %IFNEW%engine_log TEXT NOT NULL DEFAULT ''", false},
    {"ALTER TABLE runs ADD COLUMN fixture_id TEXT NOT NULL DEFAULT ''", false},
    {"ALTER TABLE steps ADD COLUMN start_time %TIME%", false},
};

// From version 3: the run a retest repeats ('' for a first run).
const Statement kFrom3[] = {
    {"ALTER TABLE runs ADD COLUMN %IFNEW%retest_of TEXT NOT NULL DEFAULT ''", false},
};

// From version 8: a step's attempts and the run's link measurements, as JSON
// lists ('' for none: a step measured once without a stall, an older run).
const Statement kFrom8[] = {
    {"ALTER TABLE steps ADD COLUMN %IFNEW%attempts TEXT NOT NULL DEFAULT ''", false},
    {"ALTER TABLE runs ADD COLUMN %IFNEW%link TEXT NOT NULL DEFAULT ''", false},
};

// From version 2 to 6: the report's tables keyed also by fixture and
// operator (version 5), holding the values without limits too (6), the
// measurements' also per station alone (7), made again from the runs.
const Statement kRemakeReport[] = {
    {"DROP TABLE IF EXISTS report_units", false},
    {"DROP TABLE IF EXISTS report_step_days", false},
    {"DROP TABLE IF EXISTS report_measurement_days", false},
    {"DROP TABLE IF EXISTS report_measurement_bins", false},
    {"DROP TABLE IF EXISTS report_station_measurement_days", false},
    {"DROP TABLE IF EXISTS report_station_measurement_bins", false},
};

// From version 7: a golden unit's runs marked (none before), found by fixture through an index
// of their own.
const Statement kFrom7[] = {
    {"ALTER TABLE runs ADD COLUMN %IFNEW%golden INTEGER NOT NULL DEFAULT 0", false},
    {"CREATE INDEX IF NOT EXISTS runs_golden ON runs (fixture_id, start_time) WHERE golden = 1",
     false},
};

// From version 9: the control charts' tables.
const Statement kFrom9[] = {
    {kControlBaselines, false},
    {kStationAlarms, false},
    {kStationAlarmsIndex, false},
    {kRunsByStation, false},
};

// From version 10: the kept control charts, filled from the runs already stored.
const Statement kFrom10[] = {
    {kControlStates, false},
    {kControlStatesDirty, false},
    {kControlBreaks, false},
    {kControlBreaksByRun, false},
};

// What a version adds beyond plain statements: the report's tables, which
// are filled from the runs already there.
struct Migration {
    int from;
    const Statement *begin, *end;
    bool (*then)(QSqlDatabase &db, QString *error);
};
const Migration kMigrations[] = {
    {0, std::begin(kCreate), std::end(kCreate), makeReportTables},
    {1, std::begin(kFrom1), std::end(kFrom1), nullptr},
    {3, std::begin(kFrom3), std::end(kFrom3), nullptr},
    {6, std::begin(kRemakeReport), std::end(kRemakeReport), makeReportTables},
    {7, std::begin(kFrom7), std::end(kFrom7), nullptr},
    {8, std::begin(kFrom8), std::end(kFrom8), nullptr},
    {9, std::begin(kFrom9), std::end(kFrom9), nullptr},
    {10, std::begin(kFrom10), std::end(kFrom10), makeControlStates},
};

bool run(QSqlQuery &q, const QString &sql, QString *error)
{
    if (q.exec(sql))
        return true;
    *error = q.lastError().text().simplified();
    return false;
}

// The version in the database, 0 for one without record tables. Inside the
// transaction, after the table is sure to exist: on PostgreSQL a failed
// statement would end the transaction.
bool readVersion(QSqlQuery &q, int *version, QString *error)
{
    if (!run(q,
             QStringLiteral("CREATE TABLE IF NOT EXISTS schema_version "
                            "(version INTEGER NOT NULL)"),
             error) ||
        !run(q, QStringLiteral("SELECT MAX(version) FROM schema_version"), error))
        return false;
    *version = q.next() ? q.value(0).toInt() : 0;
    q.finish();
    return true;
}

// PostgreSQL says IF NOT EXISTS; SQLite has no such clause, but a statement
// that fails there leaves the transaction as it was, so it is asked first.
bool runStatement(QSqlQuery &q, const Statement &s, bool postgres, QString *error)
{
    QString sql = QString::fromLatin1(s.sql).replace(
        QLatin1String("%TIME%"), postgres ? QStringLiteral("timestamptz") : QStringLiteral("TEXT"));
    sql.replace(QLatin1String("%SERIAL%"), postgres ? QStringLiteral("BIGSERIAL PRIMARY KEY")
                                                    : QStringLiteral("INTEGER PRIMARY KEY"));
    const int ifNew = sql.indexOf(QLatin1String("%IFNEW%"));
    if (ifNew >= 0 && postgres)
        sql.replace(QLatin1String("%IFNEW%"), QStringLiteral("IF NOT EXISTS "));
    if (ifNew >= 0 && !postgres) {
        sql.remove(QLatin1String("%IFNEW%"));
        const QString column = sql.mid(ifNew).section(QLatin1Char(' '), 0, 0);
        const QString table = sql.section(QLatin1Char(' '), 2, 2);
        QString ignored;
        if (run(q, QStringLiteral("SELECT %1 FROM %2 WHERE 1 = 0").arg(column, table), &ignored))
            return true;
    }
    return run(q, sql, error);
}

bool migrate(QSqlDatabase &db, QSqlQuery &q, int version, bool postgres, QString *error)
{
    for (const Migration &m : kMigrations) {
        if (m.from < version)
            continue;
        for (const Statement *s = m.begin; s != m.end; ++s)
            if ((postgres || !s->postgresOnly) && !runStatement(q, *s, postgres, error))
                return false;
        if (m.then && !m.then(db, error))
            return false;
        // A new database is made at the newest version at once.
        if (m.from == 0)
            break;
    }
    return run(q, QStringLiteral("DELETE FROM schema_version"), error) &&
           run(q,
               QStringLiteral("INSERT INTO schema_version (version) VALUES (%1)")
                   .arg(kRecordSchemaVersion),
               error);
}

// The tables of an SQLite file other than the record schema's: another program's, if it has
// no record schema.
QStringList otherTables(QSqlQuery &q)
{
    QStringList names;
    if (q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT "
                              "LIKE 'sqlite_%' AND name <> 'schema_version' ORDER BY name")))
        while (q.next())
            names << q.value(0).toString();
    q.finish();
    return names;
}

QString notRecords(const QString &shown, const QStringList &tables)
{
    return QStringLiteral("%1 holds no record schema but another program's tables (%2): "
                          "nothing is read from it or made in it")
        .arg(shown, tables.mid(0, 5).join(QStringLiteral(", ")));
}

bool upgrade(QSqlDatabase &db, const QString &shown, QString *error)
{
    const bool postgres = db.driverName() == QLatin1String("QPSQL");
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // A migration rewrites whole tables, which on a factory's store of years
    // takes longer than one statement may: it has all the time it needs, the
    // record being spooled already. Waiting for a lock stays bounded.
    if (postgres && !(run(q, QStringLiteral("SET LOCAL statement_timeout = 0"), error) &&
                      run(q, QStringLiteral("SET LOCAL lock_timeout = 10000"), error)))
        return false;
    // Two stations that find a new database at once: one makes the tables,
    // the other then finds them made.
    if (postgres && !run(q, QStringLiteral("SELECT pg_advisory_xact_lock(580580)"), error))
        return false;
    q.finish();
    int version = 0;
    if (!readVersion(q, &version, error))
        return false;
    if (version > kRecordSchemaVersion) {
        *error = QStringLiteral("%1 has record schema version %2; this program knows version %3 "
                                "and leaves it alone")
                     .arg(shown)
                     .arg(version)
                     .arg(kRecordSchemaVersion);
        return false;
    }
    if (version == kRecordSchemaVersion)
        return true;
    if (version == 0 && !postgres) {
        const QStringList tables = otherTables(q);
        if (!tables.isEmpty()) {
            *error = notRecords(shown, tables);
            return false;
        }
    }
    if (migrate(db, q, version, postgres, error))
        return true;
    *error = QStringLiteral("cannot %1 the record tables in %2: %3")
                 .arg(version == 0 ? QStringLiteral("create")
                                   : QStringLiteral("update (from version %1)").arg(version),
                      shown, *error);
    return false;
}

} // namespace

bool readSchemaVersion(QSqlDatabase &db, const QString &shown, int *version, QString *error)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (q.exec(QStringLiteral("SELECT MAX(version) FROM schema_version")) && q.next() &&
        !q.value(0).isNull()) {
        *version = q.value(0).toInt();
        return true;
    }
    q.finish();
    const QStringList tables =
        db.driverName() == QLatin1String("QSQLITE") ? otherTables(q) : QStringList();
    *error = tables.isEmpty()
                 ? QStringLiteral("%1 holds no record schema (no records have been stored in it)")
                       .arg(shown)
                 : notRecords(shown, tables);
    return false;
}

bool prepareSchema(QSqlDatabase &db, const QString &shown, QString *error)
{
    {
        // Most opens find the newest version: no transaction, no lock.
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("SELECT MAX(version) FROM schema_version")) && q.next() &&
            q.value(0).toInt() == kRecordSchemaVersion)
            return true;
    }
    if (!db.transaction()) {
        *error = QStringLiteral("%1: %2").arg(shown, db.lastError().text().simplified());
        return false;
    }
    if (!upgrade(db, shown, error)) {
        db.rollback();
        return false;
    }
    if (db.commit())
        return true;
    *error = QStringLiteral("%1: %2").arg(shown, db.lastError().text().simplified());
    db.rollback();
    return false;
}

} // namespace factory
