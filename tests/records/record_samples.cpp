/*
 * Gives the record tests a fixed sample run, direct access to a database by its URL, and a child
 * process that stores a run. startStoreChild starts this same program again, and storeChildMain,
 * called with the child's arguments, builds its own sampleRecord, stores it and reports through
 * stdout and the exit code. SqlSession and rowCount go to the database through Qt SQL connections
 * of their own; createVersion1 fills old tables through a SqlSession, and asStoredByVersion1 cuts
 * a record down to match.
 */
#include "record_samples.h"

#include "generated_runs.h"

#include "factory/store/spool_database_sink.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUuid>

#include <arpa/inet.h>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace records_test {

using factory::Measurement;
using factory::Outcome;
using factory::Record;
using factory::Step;

namespace {

Step step(const char *name, Outcome outcome, double duration, const char *message,
          QVector<Measurement> measurements, QVector<double> samples = {})
{
    Step s;
    s.name = QString::fromUtf8(name);
    s.outcome = outcome;
    s.durationS = duration;
    // A step that passed has no message at all: a null QString, as the runner leaves it.
    s.message = *message ? QString::fromUtf8(message) : QString();
    s.measurements = measurements;
    s.samples = samples;
    return s;
}

} // namespace

// An empty runId gets a random UUID, so two such calls make two different runs; pass an id to get
// the same run twice. The outcome is set by hand, not worked out from the steps.
Record sampleRecord(const QString &serial, const QDateTime &start, const QString &runId)
{
    Record r;
    r.runId = runId.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces) : runId;
    r.dutId = serial;
    r.operatorName = QStringLiteral("Zoë O'Neil");
    r.station = QStringLiteral("line-3 station 2");
    r.fixtureId = QStringLiteral("FX-0042 rev B");
    r.softwareVersion = QStringLiteral("v1.4-12-g0123abc");
    r.planName = QStringLiteral("factory fixture");
    r.planHash = QStringLiteral("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");
    r.startTime = start.toUTC();
    r.endTime = start.toUTC().addMSecs(41237);
    r.outcome = Outcome::Fail;

    QVector<double> level, noisy;
    for (int i = 0; i < 400; ++i)
        level << 2.5 + 0.001 * std::sin(i * 0.1) + 0.1 / 3; // digits no short form holds
    for (int i = 0; i < 5000; ++i)
        noisy << 1.25 + 0.02 * std::sin(i * 0.37) * std::cos(i * 0.011);
    // Between them the steps have both limits, one or none, a value that is NaN, a failure without
    // any limit to explain it, and 0.1 + 0.2, which is not the double 0.3 and comes back equal
    // only if all its digits are kept.
    r.steps << step("AI-24 presence", Outcome::Pass, 0.103, "",
                    {measure("status", 4660, "", true, 4660, true, 4660, Outcome::Pass)})
            << step("AI-24 CH1", Outcome::Pass, 2.0417, "",
                    {measure("mean", 2.5333, "V", true, 2.4, true, 2.6, Outcome::Pass),
                     measure("noise_pp", 0.0021, "V", false, 0, true, 0.01, Outcome::Pass),
                     measure("noise_rms", 0.1 + 0.2, "V", false, 0, true, 0.5, Outcome::Pass),
                     measure("samples", 400, "", true, 100, false, 0, Outcome::Pass)},
                    level)
            << step("RS485-3 loopback", Outcome::Fail, 0.42,
                    "RS485-3: byte 1234 of 4096 sent 0x5a, came back 0x5b",
                    {measure("bytes_back", 4096, "B", true, 4096, false, 0, Outcome::Pass),
                     measure("first_bad_byte", 1234, "", false, 0, false, 0, Outcome::Fail)})
            << step("CAN1 to CAN2", Outcome::Error, 5.0,
                    "CAN1 to CAN2: no frame came back within 5 s (co-processor not answering)",
                    {measure("frames_back", std::nan(""), "frames", true, 100, false, 0,
                             Outcome::Error)})
            << step("AI-12 CH3", Outcome::Fail, 1.5, "AI-12 CH3: noise 0.04 V above 0.01 V",
                    {measure("mean", 1.25, "V", true, 1.2, true, 1.3, Outcome::Pass),
                     measure("noise_pp", 0.04, "V", false, 0, true, 0.01, Outcome::Fail)},
                    noisy);
    QDateTime at = r.startTime;
    for (Step &s : r.steps) {
        s.startTime = at;
        // Steps follow one another with 7 ms between them, the duration cut to whole milliseconds:
        // 2.0417 s moves the next start on by 2041 + 7 = 2048 ms.
        at = at.addMSecs(qint64(s.durationS * 1000) + 7);
    }
    return r;
}

// The object's address is in the connection name, so sessions alive at the same time do not share
// one. A failed open only leaves its text in m_error; exec() then returns false.
SqlSession::SqlSession(const QString &url)
    : m_name(QStringLiteral("test-session-%1").arg(quintptr(this)))
{
    const QUrl u(url);
    const bool pg = u.scheme() == QLatin1String("postgresql");
    QSqlDatabase db =
        QSqlDatabase::addDatabase(pg ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"), m_name);
    // PostgreSQL wants the bare name, so "/records" becomes "records"; for SQLite the path is the
    // file and stays whole.
    db.setDatabaseName(pg ? u.path().mid(1) : u.path());
    db.setHostName(u.host());
    db.setPort(u.port(-1));
    db.setUserName(u.userName());
    if (!db.open())
        m_error = db.lastError().text();
}

SqlSession::~SqlSession()
{
    // False keeps database() from reopening the connection. The handle is a temporary, gone before
    // removeDatabase, which warns about a connection still in use.
    QSqlDatabase::database(m_name, false).close();
    QSqlDatabase::removeDatabase(m_name);
}

// The result is the first column of the first row, or a null string when there is no row. On
// failure it is left untouched, and m_error is not cleared by a later success.
bool SqlSession::exec(const QString &sql, QString *result)
{
    QSqlQuery q(QSqlDatabase::database(m_name, false));
    if (!q.exec(sql)) {
        m_error = q.lastError().text();
        return false;
    }
    if (result)
        *result = q.next() ? q.value(0).toString() : QString();
    return true;
}

// Clears what createVersion1 leaves out: it has no column for the fixture id or a step's start,
// inserts no measurements and writes '[]' for the samples. The copy leaves the caller's record
// whole.
Record asStoredByVersion1(Record record)
{
    record.fixtureId.clear();
    for (Step &s : record.steps) {
        s.startTime = QDateTime();
        s.measurements.clear();
        s.samples.clear();
    }
    return record;
}

// The tables as version 1 of the program made them, and a run as it stored
// one: times as ISO 8601 text, no fixture id, no step start times.
bool createVersion1(SqlSession &db, const Record &r)
{
    // The order matters: steps refers to runs, and measurements to steps. The version row is
    // inserted unconditionally, so a second call on the same database would add another.
    const char *const schema[] = {
        "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)",
        "CREATE TABLE IF NOT EXISTS runs ("
        " run_id TEXT PRIMARY KEY, dut_id TEXT NOT NULL, operator TEXT NOT NULL,"
        " station TEXT NOT NULL, software_version TEXT NOT NULL, plan_name TEXT NOT NULL,"
        " plan_hash TEXT NOT NULL, start_time TEXT NOT NULL, end_time TEXT NOT NULL,"
        " outcome TEXT NOT NULL, interrupted INTEGER NOT NULL)",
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
        "INSERT INTO schema_version (version) VALUES (1)",
    };
    for (const char *statement : schema)
        if (!db.exec(QString::fromLatin1(statement)))
            return false;
    // Doubles each apostrophe, so O'Neil becomes 'O''Neil'. A null string turns into '', which the
    // NOT NULL columns accept.
    const auto quoted = [](const QString &t) {
        return QLatin1Char('\'') + QString(t).replace(QLatin1Char('\''), QStringLiteral("''")) +
               QLatin1Char('\'');
    };
    const auto iso = [](const QDateTime &t) { return t.toUTC().toString(Qt::ISODateWithMs); };
    // There is no column list, so the values must keep the order of CREATE TABLE. The later arg()
    // calls fill the lowest marker left, %10 and then %11.
    if (!db.exec(QStringLiteral("INSERT INTO runs VALUES (%1, %2, %3, %4, %5, %6, %7, %8, %9, "
                                "%10, %11)")
                     .arg(quoted(r.runId), quoted(r.dutId), quoted(r.operatorName),
                          quoted(r.station), quoted(r.softwareVersion), quoted(r.planName),
                          quoted(r.planHash), quoted(iso(r.startTime)), quoted(iso(r.endTime)))
                     .arg(quoted(factory::outcomeText(r.outcome)))
                     .arg(int(r.interrupted))))
        return false;
    for (int i = 0; i < r.steps.size(); ++i) {
        const Step &s = r.steps[i];
        // 17 significant digits bring a double back exactly.
        if (!db.exec(QStringLiteral("INSERT INTO steps VALUES (%1, %2, %3, %4, %5, %6, '[]')")
                         .arg(quoted(r.runId))
                         .arg(i)
                         .arg(quoted(s.name), quoted(factory::outcomeText(s.outcome)))
                         .arg(s.durationS, 0, 'g', 17)
                         .arg(quoted(s.message))))
            return false;
    }
    return true;
}

// The process that `storeInChild` starts: this test program again, which
// stores one sample record and says what happened.
int storeChildMain(int argc, char **argv)
{
    // -1 means that the arguments are not those of a store child; otherwise they are mode, serial
    // and URL.
    if (argc != 4)
        return -1;
    const bool signalled = std::strcmp(argv[1], kSignalledStoreChild) == 0;
    if (!signalled && std::strcmp(argv[1], kStoreChild) != 0)
        return -1;
    const factory::Record record =
        sampleRecord(QString::fromUtf8(argv[2]), QDateTime::currentDateTimeUtc());
    const QString url = QString::fromUtf8(argv[3]);
    QString message;
    factory::StoreResult result = factory::StoreResult::Failed;
    if (signalled) {
        // By default SIGTERM ends the process, so the handler has to be in place before raise().
        std::signal(SIGTERM, [](int) {});
        factory::SpoolDatabaseSink sink(url);
        sink.secure(record);
        // The signal lands between secure() and keep(), and raise() returns only once the handler
        // has run.
        std::raise(SIGTERM);
        message = sink.keep(record).line;
        result = sink.result();
    } else {
        result = factory::storeRecord(record, url, &message);
    }
    std::printf("%s\n", message.toUtf8().constData());
    std::fflush(stdout);
    return 10 + int(result);
}

bool startStoreChild(kovra_support::Process &child, const QString &serial, const QString &url,
                     const QString &out, const char *mode)
{
    return child.start(QCoreApplication::applicationFilePath().toStdString(),
                       {mode, serial.toStdString(), url.toStdString()}, out.toStdString(),
                       std::string());
}

void IsolatedData::SetUp()
{
    // A failed assertion leaves SetUp here, before the variables are pointed into a folder that
    // does not exist.
    ASSERT_TRUE(m_dir.isValid());
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("data"))));
    qputenv("KOVRA_FACTORY_SPOOL", QFile::encodeName(m_dir.filePath(QStringLiteral("spool"))));
}

// Hidden files are listed too, so a leftover whose name starts with a dot also shows.
QStringList IsolatedData::spoolFiles() const
{
    return QDir(factory::spoolDir()).entryList(QDir::Files | QDir::Hidden);
}

// Returns -1 when the database cannot be opened or the query fails, for instance for want of the
// table, which keeps that apart from an empty table's 0. The inner block ends the database handle
// and the query before removeDatabase takes the connection away.
int rowCount(const QString &url, const QString &table)
{
    const QUrl u(url);
    int rows = -1;
    {
        const bool pg = u.scheme() == QLatin1String("postgresql");
        QSqlDatabase db = QSqlDatabase::addDatabase(
            pg ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"), QStringLiteral("rowCount"));
        db.setDatabaseName(pg ? u.path().mid(1) : u.path());
        db.setHostName(u.host());
        db.setPort(u.port(-1));
        db.setUserName(u.userName());
        db.setPassword(u.password());
        if (db.open()) {
            QSqlQuery q(db);
            // The table name is the test's own constant.
            if (q.exec(QStringLiteral("SELECT COUNT(*) FROM ") + table) && q.next())
                rows = q.value(0).toInt();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("rowCount"));
    return rows;
}

} // namespace records_test
