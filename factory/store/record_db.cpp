// The record database through Qt SQL: SQLite on the station by default,
// PostgreSQL for the factory's shared store. One schema for both
// (record_schema.cpp); every value goes through a bound parameter.
#include "factory/store/aggregates.h"
#include "factory/store/control_states.h"
#include "factory/store/record_schema.h"
#include "factory/store/record_store.h"
#include "factory/store/store_internal.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <cmath>

namespace factory {

namespace {

// Long enough for a busy server to take a record, short enough that a station
// whose record waits in the spool anyway is not held: per statement, and so
// also for a table lock that another session holds.
constexpr int kStatementTimeoutMs = 10000;
// A glance before a run: what the database does not say in this time, the run goes on without.
constexpr int kGlanceTimeoutMs = 1000;
// A station's try between units to send what waits in the spool: the next unit waits for it.
constexpr int kBriefTimeoutMs = 2000;

// A short connection's options: SQLite's busy wait `ms` (read only for a glance); PostgreSQL's
// connect time-out at libpq's least (a value below 2 s counts as 2 s), whatever the URL gave.
QString shortOptions(const DbTarget &t, bool readOnly, int ms)
{
    // For SQLite the options are built anew and those of the URL are dropped. A glance of 1000 ms
    // gets "QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=1000", a brief connection of 2000 ms the
    // busy time-out alone.
    if (t.driver == QLatin1String("QSQLITE"))
        return (readOnly ? QStringLiteral("QSQLITE_OPEN_READONLY;") : QString()) +
               QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(ms);
    QStringList kept;
    // Takes out the URL's own time-out and leaves its other options:
    // "sslmode=require;connect_timeout=30" becomes "sslmode=require;connect_timeout=2".
    for (const QString &option : t.options.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (!option.startsWith(QLatin1String("connect_timeout=")))
            kept << option;
    kept << QStringLiteral("connect_timeout=2");
    return kept.join(QLatin1Char(';'));
}

// A QString that was never set binds as NULL; the columns want the empty text.
QVariant text(const QString &s)
{
    return s.isNull() ? QVariant(QStringLiteral("")) : QVariant(s);
}

// NaN and the infinities go in as NULL, like a limit that is not set. The NULL carries the type of
// a double, so that the driver binds it as a number.
QVariant nullable(bool has, double v)
{
    return has && std::isfinite(v) ? QVariant(v) : QVariant(QVariant::Double);
}

// The columns of a run, in the order the insert binds and the load reads them.
QString runColumns()
{
    QStringList columns;
    for (const TextField &f : kTextFields)
        columns << QLatin1String(f.key);
    // These eight follow the text fields, and loadRuns() reads them by their distance from the
    // first: start_time is 0, link is 7. A column added here needs its value at the same place in
    // runRow() and its read in loadRuns().
    columns << QStringLiteral("start_time") << QStringLiteral("end_time")
            << QStringLiteral("outcome") << QStringLiteral("interrupted")
            << QStringLiteral("left_as_found") << QStringLiteral("engine_log")
            << QStringLiteral("golden") << QStringLiteral("link");
    return columns.join(QStringLiteral(", "));
}

// The way back from nullable(). An infinity that was stored as NULL returns as NaN.
double fromNullable(const QVariant &v)
{
    return v.isNull() ? std::nan("") : v.toDouble();
}

// JSON has no NaN, so a sample that is not finite becomes null. It keeps its place, and the
// samples after it keep their index.
QString samplesText(const QVector<double> &samples)
{
    QJsonArray a;
    for (double v : samples)
        a.append(std::isfinite(v) ? QJsonValue(v) : QJsonValue());
    return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact));
}

// Text that is not a JSON array gives an empty list, without an error.
QVector<double> samplesFromText(const QString &text)
{
    QVector<double> out;
    for (const QJsonValue &v : QJsonDocument::fromJson(text.toUtf8()).array())
        out << (v.isNull() ? std::nan("") : v.toDouble());
    return out;
}

QString sqlError(const QSqlError &e)
{
    // libpq's messages run over several lines with tabs: one line for the operator.
    const QString text = e.text().simplified();
    // Callers put this behind their own words, so it must not be empty.
    return text.isEmpty() ? QStringLiteral("unknown database error") : text;
}

// Prepares and runs one statement with its values bound in order.
bool exec(QSqlQuery &q, const QString &sql, const QVariantList &values, QString *error)
{
    // Rows are read once, from first to last, with next(); the driver then need not keep those
    // already passed. The setting has to come before the statement runs.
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
    // Values are bound by position, so their order and number must match the question marks in
    // `sql`.
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec()) {
        *error = sqlError(q.lastError());
        return false;
    }
    return true;
}

} // namespace

// The shown form is made from m_url, not from the argument, so that it also names the default
// database when the argument is empty. This depends on m_url being initialised before m_shown.
RecordDb::RecordDb(const QString &dbUrl)
    : m_url(dbUrl.isEmpty() ? defaultDbUrl() : dbUrl), m_shown(shownDbUrl(m_url))
{
    // Qt keeps connections by name for the whole process, and adding a name again replaces the
    // earlier connection. The counter gives each object its own; it is atomic so that two threads
    // cannot draw the same number.
    static QAtomicInt counter;
    m_connection = QStringLiteral("kovra-factory-record-%1").arg(counter.fetchAndAddRelaxed(1));
}

QSqlDatabase RecordDb::database() const
{
    // The false keeps Qt from opening a closed connection by itself: opening is left to open(),
    // which also sets the time-outs.
    return QSqlDatabase::database(m_connection, false);
}

// Qt wants no handle or query left on a connection when it is removed. Whoever takes database()
// must let it go before this object ends, which the order of declaration gives: a handle declared
// after the RecordDb is destroyed before it.
RecordDb::~RecordDb()
{
    // open() can fail before it adds the connection, or may not have been called at all.
    if (!QSqlDatabase::contains(m_connection))
        return;
    QSqlDatabase::database(m_connection, false).close();
    // The handle in the line above is a temporary and is gone by now. A named one would still be
    // in use here.
    QSqlDatabase::removeDatabase(m_connection);
}

namespace {

// Reading commands name a database that is there, or say where they looked.
bool sqliteFileThere(const DbTarget &t, RecordDb::Access access, QString *error)
{
    // SQLite makes an empty file for a path that does not exist, so a mistyped name would look
    // like a database without runs. The check has to come before the connection is opened.
    if (access != RecordDb::Access::CreateIfMissing) {
        if (QFileInfo::exists(t.database))
            return true;
        *error = QStringLiteral("no record database at %1 (none is made by a command that only "
                                "reads or sends)")
                     .arg(printable(t.database, false));
        return false;
    }
    // Succeeds as well when the folder is there already. Only the folder is made here; the file
    // comes with the opening.
    if (QDir().mkpath(QFileInfo(t.database).absolutePath()))
        return true;
    // what the station's operator reads beneath a record not stored: in the operator's words
    *error = QCoreApplication::translate("factory", "cannot create the folder of %1")
                 .arg(printable(t.database, false));
    return false;
}

} // namespace

// Checks the URL, the driver and the file, then adds and opens the connection, sets the session's
// limits and at last sees to the schema. A failure after the connection was added leaves it
// registered until the destructor removes it.
bool RecordDb::open(Access access, QString *error, Wait wait)
{
    const bool glance = wait == Wait::Glance;
    const int timeout = glance                ? kGlanceTimeoutMs
                        : wait == Wait::Brief ? kBriefTimeoutMs
                                              : kStatementTimeoutMs;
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
    if (sqlite && !sqliteFileThere(t, access, error))
        return false;
    QSqlDatabase db = QSqlDatabase::addDatabase(t.driver, m_connection);
    db.setDatabaseName(t.database);
    db.setHostName(t.host);
    db.setPort(t.port);
    db.setUserName(t.user);
    db.setPassword(t.password);
    const bool readOnly = access == Access::ReadOnly;
    // With Wait::Store the options of the URL hold unchanged; the two short waits go through
    // shortOptions(). A glance has its read-only option from there, which is why the next test
    // leaves it out.
    QString options = wait == Wait::Store ? t.options : shortOptions(t, glance, timeout);
    if (readOnly && sqlite && !glance)
        options = QStringLiteral("QSQLITE_OPEN_READONLY;") + options;
    db.setConnectOptions(options);
    if (!db.open()) {
        *error = QStringLiteral("cannot open %1: %2").arg(m_shown, sqlError(db.lastError()));
        return false;
    }
    // The SET statements are PostgreSQL's and hold for the rest of the session. A short SQLite
    // connection has its wait in the connect options already. The chain stops at the first
    // failure, whose text is then wrapped in the message below.
    QSqlQuery q(db);
    // The server's notices ("relation ... already exists, skipping") are not
    // the operator's business.
    // A table lock that another session holds (a migration, VACUUM FULL) is waited for within
    // the statement's time-out; a short connection waits for no lock longer than it waits at all.
    if (!sqlite &&
        !(exec(q, QStringLiteral("SET statement_timeout = %1").arg(timeout), {}, error) &&
          (wait == Wait::Store ||
           exec(q, QStringLiteral("SET lock_timeout = %1").arg(timeout), {}, error)) &&
          exec(q, QStringLiteral("SET client_min_messages = warning"), {}, error) &&
          (!readOnly ||
           exec(q, QStringLiteral("SET default_transaction_read_only = on"), {}, error)))) {
        *error = QStringLiteral("cannot set a statement time-out on %1: %2").arg(m_shown, *error);
        return false;
    }
    // Releases the last statement, so that it is not still active while the schema is checked or
    // prepared on the same connection.
    q.finish();
    if (readOnly && !glance) {
        // An earlier version's file is read from a copy, on a connection of the same name.
        q = QSqlQuery();
        db = QSqlDatabase();
        return checkReadable(sqlite, t.database, error);
    }
    // A glance takes the tables as they are, because preparing a schema could write and take
    // longer than it may wait. If a table or column is not there, its own query fails and says so.
    return glance || prepareSchema(db, m_shown, error);
}

// *exists is set only when the query ran; on false it keeps the caller's value.
bool RecordDb::runExists(const QString &runId, bool *exists, QString *error)
{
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
    // NULL counts as read: the result is true with an invalid time. A caller that cannot do
    // without the time has to test isValid() too, as loadRuns() does.
    if (v.isNull()) {
        *time = QDateTime();
        return true;
    }
    // PostgreSQL's driver may give the time in another zone. Turning it to UTC makes it the same
    // whichever database it came from.
    if (v.type() == QVariant::DateTime) {
        *time = v.toDateTime().toUTC();
        return time->isValid();
    }
    return parseIsoTime(v.toString(), time);
}

// A step may have no start time. It is stored as NULL, which timeFrom() gives back as the invalid
// time.
QVariant timeValue(const QDateTime &time)
{
    return time.isValid() ? QVariant(isoTime(time)) : QVariant(QVariant::String);
}

// The values must stand in the order of runColumns(), as nothing but the position ties a value to
// its column. Both walk kTextFields first, so a field added there is followed in both.
QVariantList runRow(const Record &r)
{
    QVariantList values;
    for (const TextField &f : kTextFields)
        values << text(r.*f.member);
    values << isoTime(r.startTime) << isoTime(r.endTime) << outcomeText(r.outcome)
           << int(r.interrupted) << text(r.leftAsFound) << text(r.engineLog) << int(r.golden)
           << text(measurementsToText(r.link));
    return values;
}

// Each table's rows for the records, many to a statement.
bool writeRows(QSqlDatabase &db, const QVector<const Record *> &records, QString *error)
{
    RowWriter runs(db, QStringLiteral("runs"), runColumns().split(QStringLiteral(", ")));
    RowWriter steps(db, QStringLiteral("steps"),
                    {"run_id", "step_index", "name", "outcome", "start_time", "duration_s",
                     "message", "samples", "attempts"});
    RowWriter measurements(db, QStringLiteral("measurements"),
                           {"run_id", "step_index", "measurement_index", "name", "value", "unit",
                            "low", "high", "outcome"});
    // Steps refer to their run, measurements to their step.
    steps.after(&runs);
    measurements.after(&steps);
    for (const Record *r : records) {
        if (!runs.add(runRow(*r), error))
            return false;
        // The indices stored are the places in the record, counted from 0 without gaps.
        // loadSteps() relies on that when it puts the measurements back under their steps.
        for (int i = 0; i < r->steps.size(); ++i) {
            const Step &s = r->steps[i];
            if (!steps.add({text(r->runId), i, text(s.name), outcomeText(s.outcome),
                            timeValue(s.startTime), s.durationS, text(s.message),
                            samplesText(s.samples), text(attemptsToText(s.attempts))},
                           error))
                return false;
            for (int j = 0; j < s.measurements.size(); ++j) {
                const Measurement &m = s.measurements[j];
                // A value that was not measured is NaN in the record and NULL in the table.
                if (!measurements.add({text(r->runId), i, j, text(m.name), nullable(true, m.value),
                                       text(m.unit), nullable(m.hasLow, m.low),
                                       nullable(m.hasHigh, m.high), outcomeText(m.outcome)},
                                      error))
                    return false;
            }
        }
    }
    // This is the one flush, so the chain set up with after() has to carry along the runs and
    // steps that still wait; a step must not arrive before its run.
    return measurements.flush(error);
}

} // namespace

// Asks in groups, since a statement takes a limited number of parameters: 1200 records make three
// queries, with 500, 500 and 200 ids. Ids found are added to *stored, and what it held before
// stays.
bool RecordDb::storedRuns(const QVector<Record> &records, QSet<QString> *stored, QString *error)
{
    QSqlQuery q(database());
    constexpr int kIdsPerStatement = 500;
    for (int first = 0; first < records.size(); first += kIdsPerStatement) {
        QVariantList ids;
        for (int i = first; i < std::min(int(records.size()), first + kIdsPerStatement); ++i)
            ids << records[i].runId;
        // The first question mark is fixed and the rest are repeated size - 1 times. The loop runs
        // only while records remain, so a group is never empty.
        if (!exec(q,
                  QStringLiteral("SELECT run_id FROM runs WHERE run_id IN (?%1)")
                      .arg(QStringLiteral(", ?").repeated(ids.size() - 1)),
                  ids, error))
            return false;
        while (q.next())
            stored->insert(q.value(0).toString());
    }
    return true;
}

// The set of one goes the same way as a large one. insertAll() fills the results before anything
// can fail, and the default covers a list without an entry.
RecordDb::Insert RecordDb::insert(const Record &r, QString *error)
{
    QVector<Insert> results;
    insertAll({r}, &results, error);
    return results.value(0, Insert::Failed);
}

// Writes the runs that are new in one transaction, together with the aggregates and chart states
// that follow from them. If that fails, the records are tried singly, so one bad record does not
// keep the others out. The outcome of each stands in *results, at the index of its record.
bool RecordDb::insertAll(const QVector<Record> &records, QVector<Insert> *results, QString *error)
{
    QSqlDatabase db = database();
    // Failed is the starting value, so an early return reports nothing as stored.
    results->fill(Insert::Failed, records.size());
    QSet<QString> stored;
    // An empty set is a success and asks the database nothing.
    if (records.isEmpty() || !storedRuns(records, &stored, error))
        return records.isEmpty();
    // Each run once, also when a set holds it twice.
    QVector<const Record *> fresh;
    // The results are set ahead of the writing and hold only if the commit succeeds. Each id joins
    // `stored` as it is seen: for A, B, A with none in the database, the results are Inserted,
    // Inserted, AlreadyStored, and `fresh` points to the first two.
    for (int i = 0; i < records.size(); ++i) {
        const bool known = stored.contains(records[i].runId);
        (*results)[i] = known ? Insert::AlreadyStored : Insert::Inserted;
        if (!known)
            fresh << &records[i];
        stored.insert(records[i].runId);
    }
    if (fresh.isEmpty())
        return true;
    if (!db.transaction()) {
        *error = sqlError(db.lastError());
        // Without a transaction nothing is written, so the results set above are withdrawn.
        results->fill(Insert::Failed);
        return false;
    }
    // The rows go first, because the aggregates and chart states are brought up to date for runs
    // that are then in the tables. All of it shares the transaction, so a run is never stored
    // without being counted, or counted without being stored. The optional hook runs between the
    // two; the comma turns its call into true.
    const bool ok = writeRows(db, fresh, error) && (!m_beforeCharts || (m_beforeCharts(), true)) &&
                    addToAggregates(db, fresh, error) &&
                    keepControlStates(db, fresh, error, m_chartsLocked);
    if (ok && db.commit())
        return true;
    // writeRows() and the steps after it fill *error themselves; only a failed commit has to be
    // asked for.
    if (ok)
        *error = sqlError(db.lastError());
    // The rollback must come before the single tries: each begins a transaction of its own, and
    // PostgreSQL refuses all further statements in one that has failed.
    db.rollback();
    return insertOneByOne(records, results, error);
}

// After a set failed: another station may have stored one of its runs
// meanwhile, or one record is what the database refuses. Each alone then.
bool RecordDb::insertOneByOne(const QVector<Record> &records, QVector<Insert> *results,
                              QString *error)
{
    // A set of one ends the recursion. It has just failed alone, so it is not tried again; what
    // remains to be asked is whether the run is there by now through someone else. The reason for
    // the failure stays in *error even when the answer is AlreadyStored, so the result counts, not
    // the text.
    if (records.size() == 1) {
        bool exists = false;
        QString ignored;
        (*results)[0] = runExists(records[0].runId, &exists, &ignored) && exists
                            ? Insert::AlreadyStored
                            : Insert::Failed;
        return (*results)[0] != Insert::Failed;
    }
    bool all = true;
    for (int i = 0; i < records.size(); ++i) {
        QVector<Insert> one;
        QString why;
        // The call stands before `all`, so that && does not skip the records after a failed one.
        // Of three records with the second refused, the first and third are stored and the
        // function returns false.
        all = insertAll({records[i]}, &one, &why) && all;
        (*results)[i] = one.value(0, Insert::Failed);
        // When several records fail, the reason of the last one is kept.
        if ((*results)[i] == Insert::Failed)
            *error = why;
    }
    return all;
}

// `where` becomes part of the SQL text and must be a column name fixed in the code; load() passes
// dut_id and loadRun() passes run_id. The value to look for is bound.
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
        // After this loop `column` is the index of start_time, and the reads below count from
        // there.
        for (const TextField &f : kTextFields)
            r.*f.member = runs.value(column++).toString();
        // timeFrom() accepts NULL, but a run needs both of its times, hence the added tests.
        const bool ok = timeFrom(runs.value(column), &r.startTime) && r.startTime.isValid() &&
                        timeFrom(runs.value(column + 1), &r.endTime) && r.endTime.isValid() &&
                        outcomeFromText(runs.value(column + 2).toString(), &r.outcome);
        r.interrupted = runs.value(column + 3).toInt() != 0;
        r.leftAsFound = runs.value(column + 4).toString();
        r.engineLog = runs.value(column + 5).toString();
        r.golden = runs.value(column + 6).toInt() != 0;
        QString why;
        // One run that cannot be read fails the whole load. The runs before it are already in
        // *records, so callers pass a list of their own and hand it on only after success.
        if (!ok || !measurementsFromText(runs.value(column + 7).toString(), &r.link, &why)) {
            *error = QStringLiteral("run %1 in %2: a time or an outcome is not readable")
                         .arg(printable(r.runId, false), m_shown);
            return false;
        }
        *records << r;
    }
    return true;
}

// Reads the steps first and then all the run's measurements in one query, not one per step.
// r->steps must be empty at the start, because a measurement finds its step by its index in that
// list.
bool RecordDb::loadSteps(Record *r, QString *error)
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery steps(db), measurements(db);
    if (!exec(steps,
              QStringLiteral("SELECT name, outcome, start_time, duration_s, message, samples, "
                             "attempts FROM steps WHERE run_id = ? ORDER BY step_index"),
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
        // The text from attemptsFromText() does not name the run, so the message is wrapped with
        // the run and the database.
        if (!attemptsFromText(steps.value(6).toString(), &s.attempts, error)) {
            *error =
                QStringLiteral("run %1 in %2: %3").arg(printable(r->runId, false), m_shown, *error);
            return false;
        }
        r->steps << s;
    }
    if (!exec(measurements,
              QStringLiteral("SELECT step_index, name, value, unit, low, high, outcome FROM "
                             "measurements WHERE run_id = ? ORDER BY step_index, "
                             "measurement_index"),
              {r->runId}, error))
        return false;
    while (measurements.next()) {
        const int i = measurements.value(0).toInt();
        // A measurement whose index points to no loaded step is passed over, as the access below
        // would go outside the list.
        if (i < 0 || i >= r->steps.size())
            continue;
        Measurement m;
        m.name = measurements.value(1).toString();
        m.value = fromNullable(measurements.value(2));
        m.unit = measurements.value(3).toString();
        // NULL means that there is no limit, while a stored 0 is a limit at zero. The flag keeps
        // the two apart, as `low` is 0 in both cases.
        m.hasLow = !measurements.value(4).isNull();
        m.low = m.hasLow ? measurements.value(4).toDouble() : 0;
        m.hasHigh = !measurements.value(5).isNull();
        m.high = m.hasHigh ? measurements.value(5).toDouble() : 0;
        outcomeFromText(measurements.value(6).toString(), &m.outcome);
        r->steps[i].measurements << m;
    }
    return true;
}

// The runs are gathered in a local list and handed over at the end, so *records keeps its content
// if a later run fails to load. A serial without runs gives an empty list and true.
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

bool RecordDb::latestRun(const QString &serial, QString *runId, QDateTime *start, QString *error)
{
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.setForwardOnly(true);
    if (!exec(q,
              QStringLiteral("SELECT run_id, start_time FROM runs WHERE dut_id = ? "
                             "ORDER BY start_time DESC, run_id DESC LIMIT 1"),
              {serial}, error))
        return false;
    // A serial without a run is no error: the function returns true with an empty id and an
    // invalid start, and the caller tells the case by these.
    runId->clear();
    *start = QDateTime();
    if (!q.next())
        return true;
    *runId = q.value(0).toString();
    if (!timeFrom(q.value(1), start)) {
        *error = QStringLiteral("run %1 has no valid start time").arg(printable(*runId, false));
        return false;
    }
    return true;
}

// Only golden runs that came to an end with PASS or FAIL count, so an interrupted one or one with
// another outcome does not hide the last usable one. When the fixture has none, *run is the
// default GoldenRun and the result is true.
bool RecordDb::latestGoldenRun(const QString &fixtureId, GoldenRun *run, QString *error)
{
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.setForwardOnly(true);
    if (!exec(q,
              QStringLiteral("SELECT run_id, dut_id, start_time, outcome FROM runs "
                             "WHERE golden = 1 AND fixture_id = ? AND outcome IN ('PASS', 'FAIL') "
                             "AND interrupted = 0 ORDER BY start_time DESC, run_id DESC LIMIT 1"),
              {fixtureId}, error))
        return false;
    *run = GoldenRun();
    if (!q.next())
        return true;
    run->runId = q.value(0).toString();
    run->serial = q.value(1).toString();
    // The id and serial are set by now. On failure the whole struct is emptied, so that the caller
    // does not take a half-read run for a usable one.
    if (!timeFrom(q.value(2), &run->start) ||
        !outcomeFromText(q.value(3).toString(), &run->outcome)) {
        *error = QStringLiteral("golden run %1 is not readable").arg(printable(run->runId, false));
        *run = GoldenRun();
        return false;
    }
    return true;
}

// A run that is not there returns true with *found false and leaves *record alone; false is kept
// for a database that could not be read.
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
    // The connection lives as long as this call. The records hold their own values, so they
    // outlast it.
    RecordDb db(dbUrl);
    return db.open(RecordDb::Access::ReadOnly, error) && db.load(serial, records, error);
}

} // namespace factory
