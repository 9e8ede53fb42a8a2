// The record database through Qt SQL: SQLite on the station by default,
// PostgreSQL for the factory's shared store. One schema for both (types both
// understand); every value goes through a bound parameter.
#include "factory/record/record_internal.h"
#include "factory/record/record_store.h"

#include <QAtomicInt>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QUrl>
#include <QUrlQuery>
#include <QVariant>

#include <cmath>

namespace factory {

namespace {

constexpr int kSchemaVersion = 1;

// Run, step and measurement: one row each. A value nothing could measure and
// a limit the plan does not give are NULL; a step's samples are a JSON list.
const char *const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS runs ("
    " run_id TEXT PRIMARY KEY, dut_id TEXT NOT NULL, operator TEXT NOT NULL,"
    " station TEXT NOT NULL, software_version TEXT NOT NULL, plan_name TEXT NOT NULL,"
    " plan_hash TEXT NOT NULL, start_time TEXT NOT NULL, end_time TEXT NOT NULL,"
    " outcome TEXT NOT NULL, interrupted INTEGER NOT NULL,"
    " left_as_found TEXT NOT NULL DEFAULT '', engine_log TEXT NOT NULL DEFAULT '')",
    "CREATE INDEX IF NOT EXISTS runs_by_dut ON runs (dut_id, start_time)",
    "CREATE TABLE IF NOT EXISTS steps ("
    " run_id TEXT NOT NULL REFERENCES runs (run_id), step_index INTEGER NOT NULL,"
    " name TEXT NOT NULL, outcome TEXT NOT NULL, duration_s DOUBLE PRECISION NOT NULL,"
    " message TEXT NOT NULL, samples TEXT NOT NULL, PRIMARY KEY (run_id, step_index))",
    "CREATE TABLE IF NOT EXISTS measurements ("
    " run_id TEXT NOT NULL, step_index INTEGER NOT NULL, measurement_index INTEGER NOT NULL,"
    " name TEXT NOT NULL, value DOUBLE PRECISION, unit TEXT NOT NULL,"
    " low DOUBLE PRECISION, high DOUBLE PRECISION, outcome TEXT NOT NULL,"
    " PRIMARY KEY (run_id, step_index, measurement_index),"
    " FOREIGN KEY (run_id, step_index) REFERENCES steps (run_id, step_index))",
};

// Columns of the runs table that its first form did not have: a database made
// then gets them on first use, empty for the runs it holds.
const char *const kAddedRunColumns[] = {"left_as_found", "engine_log"};

struct DbTarget {
    QString driver; // QSQLITE or QPSQL
    QString database, host, user, password, options;
    int port = -1;
};

bool parseDbUrl(const QString &text, DbTarget *t, QString *error)
{
    const QString url = text.isEmpty() ? defaultDbUrl() : text;
    const QUrl u(url, QUrl::StrictMode);
    const QString scheme = u.scheme().toLower();
    if (!u.isValid()) {
        *error = QStringLiteral("database URL %1: %2").arg(shownDbUrl(url), u.errorString());
        return false;
    }
    if (scheme == QLatin1String("sqlite")) {
        t->driver = QStringLiteral("QSQLITE");
        t->database = u.path();
        t->options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000");
        if (t->database.isEmpty() || !u.host().isEmpty()) {
            *error = QStringLiteral("database URL %1: give the file as sqlite:///path/file.db")
                         .arg(shownDbUrl(url));
            return false;
        }
        return true;
    }
    if (scheme != QLatin1String("postgresql") && scheme != QLatin1String("postgres")) {
        *error = QStringLiteral("database URL %1: not postgresql://user@host[:port]/dbname nor "
                                "sqlite:///path/file.db")
                     .arg(shownDbUrl(url));
        return false;
    }
    t->driver = QStringLiteral("QPSQL");
    t->host = u.host();
    t->port = u.port(-1);
    t->user = u.userName();
    t->password = u.password();
    t->database = u.path().mid(1);
    if (t->database.isEmpty() || t->database.contains(QLatin1Char('/'))) {
        *error = QStringLiteral("database URL %1: name the database, as in "
                                "postgresql://user@host/dbname")
                     .arg(shownDbUrl(url));
        return false;
    }
    // Without a time-out of its own, a connection to a host that has gone
    // away waits for TCP to give up: minutes, at the end of a run.
    QStringList options{QStringLiteral("connect_timeout=5")};
    for (const auto &item : QUrlQuery(u).queryItems(QUrl::FullyDecoded)) {
        // The driver joins options with spaces: a value may not split itself.
        const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_.:/-]*$"));
        if (!plain.match(item.first).hasMatch() || !plain.match(item.second).hasMatch() ||
            item.first.isEmpty()) {
            *error = QStringLiteral("database URL %1: option \"%2\" is not a plain key=value")
                         .arg(shownDbUrl(url), item.first);
            return false;
        }
        if (item.first == QLatin1String("connect_timeout"))
            options.removeFirst();
        options << item.first + QLatin1Char('=') + item.second;
    }
    t->options = options.join(QLatin1Char(';'));
    return true;
}

// A QString that was never set binds as NULL; the columns want the empty text.
QVariant text(const QString &s)
{
    return s.isNull() ? QVariant(QStringLiteral("")) : QVariant(s);
}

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
    columns << QStringLiteral("start_time") << QStringLiteral("end_time")
            << QStringLiteral("outcome") << QStringLiteral("interrupted");
    for (const char *added : kAddedRunColumns)
        columns << QLatin1String(added);
    return columns.join(QStringLiteral(", "));
}

double fromNullable(const QVariant &v)
{
    return v.isNull() ? std::nan("") : v.toDouble();
}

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

QString defaultDbUrl()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QUrl::fromLocalFile(dir + QStringLiteral("/kovra-factory/records.db"))
        .toString()
        .replace(QStringLiteral("file://"), QStringLiteral("sqlite://"));
}

QString shownDbUrl(const QString &dbUrl)
{
    const QUrl u(dbUrl, QUrl::TolerantMode);
    if (u.isValid())
        return u.toString(QUrl::RemovePassword);
    // Unparsable: still nothing between "user:" and "@" may show.
    QString text = dbUrl;
    text.replace(QRegularExpression(QStringLiteral("(//[^/@:]*):[^/@]*@")), QStringLiteral("\\1@"));
    return text;
}

bool checkDbUrl(const QString &dbUrl, QString *error)
{
    DbTarget t;
    return parseDbUrl(dbUrl, &t, error);
}

RecordDb::RecordDb(const QString &dbUrl)
    : m_url(dbUrl.isEmpty() ? defaultDbUrl() : dbUrl), m_shown(shownDbUrl(m_url))
{
    static QAtomicInt counter;
    m_connection = QStringLiteral("kovra-factory-record-%1").arg(counter.fetchAndAddRelaxed(1));
}

RecordDb::~RecordDb()
{
    if (!QSqlDatabase::contains(m_connection))
        return;
    QSqlDatabase::database(m_connection, false).close();
    QSqlDatabase::removeDatabase(m_connection);
}

bool RecordDb::open(QString *error)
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
    if (t.driver == QLatin1String("QSQLITE") &&
        !QDir().mkpath(QFileInfo(t.database).absolutePath())) {
        *error = QStringLiteral("cannot create the folder of %1").arg(t.database);
        return false;
    }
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
    int version = 0;
    // Outside a transaction: on PostgreSQL a failed statement would end it.
    if (exec(q, QStringLiteral("SELECT MAX(version) FROM schema_version"), {}, error) && q.next())
        version = q.value(0).toInt();
    q.finish();
    if (version == 0 && !createSchema(error)) {
        *error = QStringLiteral("cannot create the record tables in %1: %2").arg(m_shown, *error);
        return false;
    }
    if (version != 0 && version <= kSchemaVersion && !addRunColumns(error)) {
        *error = QStringLiteral("cannot add to the record tables in %1: %2").arg(m_shown, *error);
        return false;
    }
    if (version > kSchemaVersion) {
        *error = QStringLiteral("%1 has record schema version %2; this program knows version %3 "
                                "and leaves it alone")
                     .arg(m_shown)
                     .arg(version)
                     .arg(kSchemaVersion);
        return false;
    }
    return true;
}

bool RecordDb::createSchema(QString *error)
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!db.transaction()) {
        *error = sqlError(db.lastError());
        return false;
    }
    QSqlQuery q(db);
    bool ok = true;
    for (const char *statement : kSchema)
        ok = ok && exec(q, QString::fromLatin1(statement), {}, error);
    ok =
        ok && exec(q, QStringLiteral("SELECT COUNT(*) FROM schema_version"), {}, error) && q.next();
    if (ok && q.value(0).toInt() == 0)
        ok = exec(q, QStringLiteral("INSERT INTO schema_version (version) VALUES (?)"),
                  {kSchemaVersion}, error);
    q.finish();
    if (ok && db.commit())
        return true;
    if (ok)
        *error = sqlError(db.lastError());
    db.rollback();
    return false;
}

bool RecordDb::addRunColumns(QString *error)
{
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    for (const char *column : kAddedRunColumns) {
        QString missing;
        if (exec(q, QStringLiteral("SELECT %1 FROM runs WHERE 1 = 0").arg(QLatin1String(column)),
                 {}, &missing))
            continue;
        if (!exec(q,
                  QStringLiteral("ALTER TABLE runs ADD COLUMN %1 TEXT NOT NULL DEFAULT ''")
                      .arg(QLatin1String(column)),
                  {}, error))
            return false;
    }
    return true;
}

bool RecordDb::runExists(const QString &runId, bool *exists, QString *error)
{
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    if (!exec(q, QStringLiteral("SELECT 1 FROM runs WHERE run_id = ?"), {runId}, error))
        return false;
    *exists = q.next();
    return true;
}

RecordDb::Insert RecordDb::insert(const Record &r, QString *error)
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    bool exists = false;
    if (!runExists(r.runId, &exists, error))
        return Insert::Failed;
    if (exists)
        return Insert::AlreadyStored;
    if (!db.transaction()) {
        *error = sqlError(db.lastError());
        return Insert::Failed;
    }
    bool ok;
    {
        QSqlQuery q(db);
        QVariantList values;
        for (const TextField &f : kTextFields)
            values << text(r.*f.member);
        values << isoTime(r.startTime) << isoTime(r.endTime) << outcomeText(r.outcome)
               << int(r.interrupted) << text(r.leftAsFound) << text(r.engineLog);
        ok = exec(q,
                  QStringLiteral("INSERT INTO runs (%1) VALUES (?%2)")
                      .arg(runColumns(), QStringLiteral(", ?").repeated(values.size() - 1)),
                  values, error);
        QSqlQuery qs(db), qm(db);
        const auto failed = [&](const QSqlQuery &query) {
            *error = sqlError(query.lastError());
            return false;
        };
        ok = ok && (qs.prepare(QStringLiteral(
                        "INSERT INTO steps (run_id, step_index, name, outcome, duration_s, "
                        "message, samples) VALUES (?, ?, ?, ?, ?, ?, ?)")) ||
                    failed(qs));
        ok = ok && (qm.prepare(QStringLiteral(
                        "INSERT INTO measurements (run_id, step_index, measurement_index, name, "
                        "value, unit, low, high, outcome) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)")) ||
                    failed(qm));
        for (int i = 0; ok && i < r.steps.size(); ++i) {
            const Step &s = r.steps[i];
            int k = 0;
            for (const QVariant &v :
                 {text(r.runId), QVariant(i), text(s.name), QVariant(outcomeText(s.outcome)),
                  QVariant(s.durationS), text(s.message), QVariant(samplesText(s.samples))})
                qs.bindValue(k++, v);
            ok = qs.exec() || failed(qs);
            for (int j = 0; ok && j < s.measurements.size(); ++j) {
                const Measurement &m = s.measurements[j];
                k = 0;
                for (const QVariant &v :
                     {text(r.runId), QVariant(i), QVariant(j), text(m.name),
                      nullable(true, m.value), text(m.unit), nullable(m.hasLow, m.low),
                      nullable(m.hasHigh, m.high), QVariant(outcomeText(m.outcome))})
                    qm.bindValue(k++, v);
                ok = qm.exec() || failed(qm);
            }
        }
    }
    if (ok && db.commit())
        return Insert::Inserted;
    if (ok)
        *error = sqlError(db.lastError());
    db.rollback();
    // Another station's sync may have stored the same run meanwhile.
    QString ignored;
    if (runExists(r.runId, &exists, &ignored) && exists)
        return Insert::AlreadyStored;
    return Insert::Failed;
}

bool RecordDb::load(const QString &serial, QVector<Record> *records, QString *error)
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery runs(db), steps(db), measurements(db);
    if (!exec(runs,
              QStringLiteral("SELECT %1 FROM runs WHERE dut_id = ? ORDER BY start_time, run_id")
                  .arg(runColumns()),
              {serial}, error))
        return false;
    QVector<Record> out;
    while (runs.next()) {
        Record r;
        int column = 0;
        for (const TextField &f : kTextFields)
            r.*f.member = runs.value(column++).toString();
        const bool ok = parseIsoTime(runs.value(column).toString(), &r.startTime) &&
                        parseIsoTime(runs.value(column + 1).toString(), &r.endTime) &&
                        outcomeFromText(runs.value(column + 2).toString(), &r.outcome);
        r.interrupted = runs.value(column + 3).toInt() != 0;
        r.leftAsFound = runs.value(column + 4).toString();
        r.engineLog = runs.value(column + 5).toString();
        if (!ok) {
            *error = QStringLiteral("run %1 in %2: a time or an outcome is not readable")
                         .arg(r.runId, m_shown);
            return false;
        }
        out << r;
    }
    for (Record &r : out) {
        if (!exec(steps,
                  QStringLiteral("SELECT name, outcome, duration_s, message, samples FROM steps "
                                 "WHERE run_id = ? ORDER BY step_index"),
                  {r.runId}, error))
            return false;
        while (steps.next()) {
            Step s;
            s.name = steps.value(0).toString();
            outcomeFromText(steps.value(1).toString(), &s.outcome);
            s.durationS = steps.value(2).toDouble();
            s.message = steps.value(3).toString();
            s.samples = samplesFromText(steps.value(4).toString());
            r.steps << s;
        }
        if (!exec(measurements,
                  QStringLiteral("SELECT step_index, name, value, unit, low, high, outcome FROM "
                                 "measurements WHERE run_id = ? ORDER BY step_index, "
                                 "measurement_index"),
                  {r.runId}, error))
            return false;
        while (measurements.next()) {
            const int i = measurements.value(0).toInt();
            if (i < 0 || i >= r.steps.size())
                continue;
            Measurement m;
            m.name = measurements.value(1).toString();
            m.value = fromNullable(measurements.value(2));
            m.unit = measurements.value(3).toString();
            m.hasLow = !measurements.value(4).isNull();
            m.low = m.hasLow ? measurements.value(4).toDouble() : 0;
            m.hasHigh = !measurements.value(5).isNull();
            m.high = m.hasHigh ? measurements.value(5).toDouble() : 0;
            outcomeFromText(measurements.value(6).toString(), &m.outcome);
            r.steps[i].measurements << m;
        }
    }
    *records = out;
    return true;
}

bool loadRecords(const QString &serial, const QString &dbUrl, QVector<Record> *records,
                 QString *error)
{
    RecordDb db(dbUrl);
    return db.open(error) && db.load(serial, records, error);
}

} // namespace factory
