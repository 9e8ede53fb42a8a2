// The record database through Qt SQL: SQLite on the station by default,
// PostgreSQL for the factory's shared store. One schema for both
// (record_schema.cpp); every value goes through a bound parameter.
#include "factory/record/record_internal.h"
#include "factory/record/record_schema.h"
#include "factory/record/record_store.h"

#include <QAtomicInt>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <cmath>

namespace factory {

namespace {

// Long enough for a busy server to take a record, short enough that a station
// whose record waits in the spool anyway is not held: per statement, and so
// also for a table lock that another session holds.
constexpr int kStatementTimeoutMs = 10000;

// A QString that was never set binds as NULL; the columns want the empty text.
QVariant text(const QString &s)
{
    return s.isNull() ? QVariant(QStringLiteral("")) : QVariant(s);
}

// Stores NULL both for a limit that does not exist and for a number that is not finite. A
// measurement's NaN value comes back as NaN through fromNullable, but an infinite one also comes
// back as NaN, and an infinite limit loads as no limit at all.
QVariant nullable(bool has, double v)
{
    // The NULL is typed as a double, so the driver binds it as a number and not as an untyped
    // value.
    return has && std::isfinite(v) ? QVariant(v) : QVariant(QVariant::Double);
}

// The columns of a run, in the order the insert binds and the load reads them.
QString runColumns()
{
    QStringList columns;
    for (const TextField &f : kTextFields)
        columns << QLatin1String(f.key);
    // insertRun appends its values in this same order and loadRuns reads them by offset after the
    // text fields: start_time at +0, outcome at +2, engine_log at +5. A column added here needs
    // the same place in both, or values land in the wrong fields.
    columns << QStringLiteral("start_time") << QStringLiteral("end_time")
            << QStringLiteral("outcome") << QStringLiteral("interrupted")
            << QStringLiteral("left_as_found") << QStringLiteral("engine_log");
    return columns.join(QStringLiteral(", "));
}

double fromNullable(const QVariant &v)
{
    return v.isNull() ? std::nan("") : v.toDouble();
}

// JSON has no NaN or infinity, so such a sample becomes null and keeps its place: 1.5, NaN, 2 is
// stored as [1.5,null,2]. samplesFromText turns the null back into NaN.
QString samplesText(const QVector<double> &samples)
{
    QJsonArray a;
    for (double v : samples)
        a.append(std::isfinite(v) ? QJsonValue(v) : QJsonValue());
    return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact));
}

QVector<double> samplesFromText(const QString &text)
{
    QVector<double> out;
    // Text that does not parse as a JSON array yields no samples rather than an error.
    for (const QJsonValue &v : QJsonDocument::fromJson(text.toUtf8()).array())
        out << (v.isNull() ? std::nan("") : v.toDouble());
    return out;
}

QString sqlError(const QSqlError &e)
{
    // libpq's messages run over several lines with tabs: one line for the operator.
    const QString text = e.text().simplified();
    return text.isEmpty() ? QStringLiteral("unknown database error") : text;
}

// Prepares and runs one statement with its values bound in order.
bool exec(QSqlQuery &q, const QString &sql, const QVariantList &values, QString *error)
{
    // Has to be set before the statement runs. The driver then need not keep rows already passed,
    // which is enough here because the readers only step ahead with next().
    q.setForwardOnly(true);
    // PostgreSQL prepares no DDL; a statement without values needs no binding.
    if (values.isEmpty()) {
        if (q.exec(sql))
            return true;
        *error = sqlError(q.lastError());
        return false;
    }
    if (!q.prepare(sql)) {
        *error = sqlError(q.lastError());
        return false;
    }
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec()) {
        *error = sqlError(q.lastError());
        return false;
    }
    return true;
}

} // namespace

// m_shown is built from m_url, so the class must declare m_url first: members are initialised in
// the order of their declaration, not in the order written here.
RecordDb::RecordDb(const QString &dbUrl)
    : m_url(dbUrl.isEmpty() ? defaultDbUrl() : dbUrl), m_shown(shownDbUrl(m_url))
{
    static QAtomicInt counter;
    // Qt keeps connections by name for the whole process, and adding one under a name in use
    // replaces the other. The counter gives each object its own: the first gets 0, the next 1.
    m_connection = QStringLiteral("kovra-factory-record-%1").arg(counter.fetchAndAddRelaxed(1));
}

RecordDb::~RecordDb()
{
    // An open() that failed before addDatabase, or was not called, leaves no connection to remove.
    if (!QSqlDatabase::contains(m_connection))
        return;
    // The handle is a temporary that is gone at the end of this statement. removeDatabase must
    // come after it, since Qt warns and breaks queries when a handle is still alive.
    QSqlDatabase::database(m_connection, false).close();
    QSqlDatabase::removeDatabase(m_connection);
}

namespace {

// Reading commands name a database that is there, or say where they looked.
bool sqliteFileThere(const DbTarget &t, RecordDb::Access access, QString *error)
{
    // SQLite makes a missing file when it opens one, so a mistyped path would otherwise read as an
    // empty database instead of an error.
    if (access == RecordDb::Access::ExistingOnly) {
        if (QFileInfo::exists(t.database))
            return true;
        *error = QStringLiteral("no record database at %1 (none is made by a command that only "
                                "reads or sends)")
                     .arg(printable(t.database, false));
        return false;
    }
    // SQLite makes the file but not its folder. mkpath also succeeds when the folder is already
    // there.
    if (QDir().mkpath(QFileInfo(t.database).absolutePath()))
        return true;
    *error = QStringLiteral("cannot create the folder of %1").arg(printable(t.database, false));
    return false;
}

} // namespace

// Checks the URL, the driver and the SQLite path before a connection is registered, then opens it
// and readies the schema. The other methods look the connection up by name, so this must have
// succeeded before they are called.
bool RecordDb::open(Access access, QString *error)
{
    DbTarget t;
    if (!parseDbUrl(m_url, &t, error))
        return false;
    if (!QSqlDatabase::isDriverAvailable(t.driver)) {
        *error = QStringLiteral("Qt SQL driver %1 is not installed (Debian: %2)")
                     .arg(t.driver, t.driver == QLatin1String("QPSQL")
                                        ? QStringLiteral("libqt5sql5-psql")
                                        : QStringLiteral("libqt5sql5-sqlite"));
        return false;
    }
    const bool sqlite = t.driver == QLatin1String("QSQLITE");
    // `access` matters for SQLite only; a PostgreSQL database is reached through its server, with
    // no file to look for.
    if (sqlite && !sqliteFileThere(t, access, error))
        return false;
    QSqlDatabase db = QSqlDatabase::addDatabase(t.driver, m_connection);
    db.setDatabaseName(t.database);
    db.setHostName(t.host);
    db.setPort(t.port);
    db.setUserName(t.user);
    db.setPassword(t.password);
    db.setConnectOptions(t.options);
    if (!db.open()) {
        *error = QStringLiteral("cannot open %1: %2").arg(m_shown, sqlError(db.lastError()));
        return false;
    }
    QSqlQuery q(db);
    // The server's notices ("relation ... already exists, skipping") are not
    // the operator's business.
    if (!sqlite && !(exec(q, QStringLiteral("SET statement_timeout = %1").arg(kStatementTimeoutMs),
                          {}, error) &&
                     exec(q, QStringLiteral("SET client_min_messages = warning"), {}, error))) {
        *error = QStringLiteral("cannot set a statement time-out on %1: %2").arg(m_shown, *error);
        return false;
    }
    // Ends the last SET before the schema is prepared on the same connection. The time-out is set
    // by now, so on PostgreSQL it covers the schema statements too.
    q.finish();
    return prepareSchema(db, m_shown, error);
}

bool RecordDb::runExists(const QString &runId, bool *exists, QString *error)
{
    // `false` asks for the connection as it stands, without opening it if it is closed. On failure
    // *exists is left untouched, so it counts only when this returns true.
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    if (!exec(q, QStringLiteral("SELECT 1 FROM runs WHERE run_id = ?"), {runId}, error))
        return false;
    *exists = q.next();
    return true;
}

namespace {

// A time as its column gives it back: QDateTime from timestamptz, ISO 8601
// text from SQLite; NULL is the invalid time.
bool timeFrom(const QVariant &v, QDateTime *time)
{
    // NULL is a success with an invalid time, because a step may have no start time. Where a time
    // is required, as for a run's start and end, the caller has to test isValid() as well.
    if (v.isNull()) {
        *time = QDateTime();
        return true;
    }
    if (v.type() == QVariant::DateTime) {
        *time = v.toDateTime().toUTC();
        return time->isValid();
    }
    return parseIsoTime(v.toString(), time);
}

// The counterpart of timeFrom: an invalid time is stored as NULL and is read back as an invalid
// time.
QVariant timeValue(const QDateTime &time)
{
    return time.isValid() ? QVariant(isoTime(time)) : QVariant(QVariant::String);
}

// Binds the text fields first and then the six fixed columns, as runColumns() names them. The
// placeholders are counted from the values: nine values give one "?" and eight times ", ?".
bool insertRun(QSqlDatabase &db, const Record &r, QString *error)
{
    QSqlQuery q(db);
    QVariantList values;
    for (const TextField &f : kTextFields)
        values << text(r.*f.member);
    values << isoTime(r.startTime) << isoTime(r.endTime) << outcomeText(r.outcome)
           << int(r.interrupted) << text(r.leftAsFound) << text(r.engineLog);
    return exec(q,
                QStringLiteral("INSERT INTO runs (%1) VALUES (?%2)")
                    .arg(runColumns(), QStringLiteral(", ?").repeated(values.size() - 1)),
                values, error);
}

// Runs a statement that is already prepared. Binding by position replaces the values of the row
// before, so one prepared insert serves all rows as long as each call passes the full list.
bool execBound(QSqlQuery &q, const QVariantList &values, QString *error)
{
    for (int k = 0; k < values.size(); ++k)
        q.bindValue(k, values[k]);
    if (q.exec())
        return true;
    *error = sqlError(q.lastError());
    return false;
}

// Writes each step, then its measurements, under their positions in the record. The second step's
// third measurement gets step_index 1 and measurement_index 2, and loadSteps relies on these
// numbers to restore the order. A failure midway leaves rows behind, so the caller must hold a
// transaction.
bool insertSteps(QSqlDatabase &db, const Record &r, QString *error)
{
    QSqlQuery qs(db), qm(db);
    if (!qs.prepare(QStringLiteral("INSERT INTO steps (run_id, step_index, name, outcome, "
                                   "start_time, duration_s, message, samples) "
                                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?)")) ||
        !qm.prepare(QStringLiteral(
            "INSERT INTO measurements (run_id, step_index, measurement_index, name, "
            "value, unit, low, high, outcome) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"))) {
        *error = sqlError(qs.lastError().isValid() ? qs.lastError() : qm.lastError());
        return false;
    }
    for (int i = 0; i < r.steps.size(); ++i) {
        const Step &s = r.steps[i];
        if (!execBound(qs,
                       {text(r.runId), i, text(s.name), outcomeText(s.outcome),
                        timeValue(s.startTime), s.durationS, text(s.message),
                        samplesText(s.samples)},
                       error))
            return false;
        for (int j = 0; j < s.measurements.size(); ++j) {
            const Measurement &m = s.measurements[j];
            if (!execBound(qm,
                           {text(r.runId), i, j, text(m.name), nullable(true, m.value),
                            text(m.unit), nullable(m.hasLow, m.low), nullable(m.hasHigh, m.high),
                            outcomeText(m.outcome)},
                           error))
                return false;
        }
    }
    return true;
}

} // namespace

// Stores the run, its steps and its measurements in one transaction, so a reader finds the whole
// record or none of it. Go by the returned value, not by *error: after a lost race the result is
// AlreadyStored while *error still holds the failed insert's message.
RecordDb::Insert RecordDb::insert(const Record &r, QString *error)
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    bool exists = false;
    if (!runExists(r.runId, &exists, error))
        return Insert::Failed;
    // A run id already present ends here without comparing or overwriting the stored record, so
    // sending the same record again does no harm.
    if (exists)
        return Insert::AlreadyStored;
    if (!db.transaction()) {
        *error = sqlError(db.lastError());
        return Insert::Failed;
    }
    const bool ok = insertRun(db, r, error) && insertSteps(db, r, error);
    if (ok && db.commit())
        return Insert::Inserted;
    // insertRun and insertSteps have set *error themselves; only a failed commit still has to be
    // reported.
    if (ok)
        *error = sqlError(db.lastError());
    // Must come before the next query: PostgreSQL refuses further statements in a transaction that
    // has failed until it is rolled back.
    db.rollback();
    // Another station's sync may have stored the same run meanwhile.
    QString ignored;
    // A separate string for this second look keeps the reason of the failed insert in *error.
    if (runExists(r.runId, &exists, &ignored) && exists)
        return Insert::AlreadyStored;
    return Insert::Failed;
}

// Loads the runs without their steps. `where` becomes part of the SQL text as a column name, so it
// must be a fixed name from the code, as in load and loadRun; only `key` is bound. Runs are
// appended as they are read, so on failure *records may hold some of them.
bool RecordDb::loadRuns(const QString &where, const QString &key, QVector<Record> *records,
                        QString *error)
{
    QSqlQuery runs(QSqlDatabase::database(m_connection, false));
    if (!exec(runs,
              QStringLiteral("SELECT %1 FROM runs WHERE %2 = ? ORDER BY start_time, run_id")
                  .arg(runColumns(), where),
              {key}, error))
        return false;
    while (runs.next()) {
        Record r;
        int column = 0;
        // After this loop `column` is the index of start_time, the first column behind the text
        // fields.
        for (const TextField &f : kTextFields)
            r.*f.member = runs.value(column++).toString();
        const bool ok = timeFrom(runs.value(column), &r.startTime) && r.startTime.isValid() &&
                        timeFrom(runs.value(column + 1), &r.endTime) && r.endTime.isValid() &&
                        outcomeFromText(runs.value(column + 2).toString(), &r.outcome);
        r.interrupted = runs.value(column + 3).toInt() != 0;
        r.leftAsFound = runs.value(column + 4).toString();
        r.engineLog = runs.value(column + 5).toString();
        r.leftAsFound = runs.value(column + 4).toString();
        r.engineLog = runs.value(column + 5).toString();
        // One unreadable run fails the whole load, so that the caller does not take a shorter list
        // for the full history.
        if (!ok) {
            *error = QStringLiteral("run %1 in %2: a time or an outcome is not readable")
                         .arg(printable(r.runId, false), m_shown);
            return false;
        }
        *records << r;
    }
    return true;
}

// Fills in the steps and then their measurements with two queries. It appends, so *r must come
// with no steps, as loadRuns leaves it.
bool RecordDb::loadSteps(Record *r, QString *error)
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery steps(db), measurements(db);
    if (!exec(steps,
              QStringLiteral("SELECT name, outcome, start_time, duration_s, message, samples "
                             "FROM steps WHERE run_id = ? ORDER BY step_index"),
              {r->runId}, error))
        return false;
    while (steps.next()) {
        Step s;
        s.name = steps.value(0).toString();
        outcomeFromText(steps.value(1).toString(), &s.outcome);
        timeFrom(steps.value(2), &s.startTime);
        s.durationS = steps.value(3).toDouble();
        s.message = steps.value(4).toString();
        s.samples = samplesFromText(steps.value(5).toString());
        r->steps << s;
    }
    if (!exec(measurements,
              QStringLiteral("SELECT step_index, name, value, unit, low, high, outcome FROM "
                             "measurements WHERE run_id = ? ORDER BY step_index, "
                             "measurement_index"),
              {r->runId}, error))
        return false;
    while (measurements.next()) {
        // step_index is used directly as a position in r->steps. That holds because insertSteps
        // numbers steps from 0 without gaps and the query above returned them in that order.
        const int i = measurements.value(0).toInt();
        if (i < 0 || i >= r->steps.size())
            continue;
        Measurement m;
        m.name = measurements.value(1).toString();
        m.value = fromNullable(measurements.value(2));
        m.unit = measurements.value(3).toString();
        // hasLow, not the number, tells whether there is a limit: a NULL gives false with low 0, a
        // stored 0 gives true with low 0.
        m.hasLow = !measurements.value(4).isNull();
        m.low = m.hasLow ? measurements.value(4).toDouble() : 0;
        m.hasHigh = !measurements.value(5).isNull();
        m.high = m.hasHigh ? measurements.value(5).toDouble() : 0;
        outcomeFromText(measurements.value(6).toString(), &m.outcome);
        r->steps[i].measurements << m;
    }
    return true;
}

// A serial with no runs is a success with an empty list. The records are gathered in a local list
// first, so *records keeps its old content when any run or step fails to load.
bool RecordDb::load(const QString &serial, QVector<Record> *records, QString *error)
{
    QVector<Record> out;
    if (!loadRuns(QStringLiteral("dut_id"), serial, &out, error))
        return false;
    for (Record &r : out)
        if (!loadSteps(&r, error))
            return false;
    *records = out;
    return true;
}

// A run that is not there returns true with *found false and leaves *record alone; false means the
// database could not be read.
bool RecordDb::loadRun(const QString &runId, Record *record, bool *found, QString *error)
{
    QVector<Record> out;
    if (!loadRuns(QStringLiteral("run_id"), runId, &out, error))
        return false;
    *found = !out.isEmpty();
    if (*found && !loadSteps(&out[0], error))
        return false;
    if (*found)
        *record = out[0];
    return true;
}

bool loadRecords(const QString &serial, const QString &dbUrl, QVector<Record> *records,
                 QString *error)
{
    RecordDb db(dbUrl);
    // The records are plain copies, so they stay valid after `db` closes its connection on return.
    // load is not tried when open fails, and *error then says why.
    return db.open(RecordDb::Access::ExistingOnly, error) && db.load(serial, records, error);
}

} // namespace factory
