// Records in a real PostgreSQL server, started by this test in a temporary
// directory on a free port (as the user postgres when we run as root, since
// initdb and the server refuse root), with password authentication over TCP:
// the shared store of a factory with many stations.
#include "control_line.h"
#include "factory/report/control_report.h"
#include "factory/store/store_internal.h"
#include "pg_server.h"
#include "record_samples.h"
#include "report_expected.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <random>

#include <pwd.h>
#include <unistd.h>

using namespace factory;
using namespace records_test;

namespace {

const QDateTime kStart = QDateTime(QDate(2026, 12, 22), QTime(10, 2, 3, 45), Qt::UTC);
const char *const kPassword = kPgPassword;

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

PgServer *server = nullptr;
QString serverProblem;

class RecordsPostgres : public IsolatedData
{
protected:
    static void SetUpTestSuite()
    {
        server = new PgServer;
        if (!server->start(&serverProblem))
            server->stop();
    }
    static void TearDownTestSuite()
    {
        server->stop();
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        IsolatedData::SetUp();
        if (postgresBin().isEmpty())
            GTEST_SKIP() << "PostgreSQL's initdb and pg_ctl are not installed (Debian package "
                            "postgresql, in scripts/packages/factory.txt): "
                         << serverProblem.toStdString();
        ASSERT_TRUE(serverProblem.isEmpty()) << serverProblem.toStdString();
        qputenv("PGPASSWORD", kPassword);
    }
    void TearDown() override { qunsetenv("PGPASSWORD"); }
};

} // namespace

TEST_F(RecordsPostgres, ReadsBackEqualStoresARunOnceAndCreatesItsSchemaOnce)
{
    const QString url = server->url();
    const Record first = sampleRecord(QStringLiteral("KQ580-PG1"), kStart);
    const Record later = sampleRecord(QStringLiteral("KQ580-PG1"), kStart.addSecs(600));
    for (const Record *r : {&later, &first, &first}) {
        QString message;
        EXPECT_EQ(int(storeRecord(*r, url, &message)), int(StoreResult::Stored))
            << message.toStdString();
        EXPECT_TRUE(message.endsWith(" in " + url)) << message.toStdString();
    }
    QVector<Record> back;
    QString error;
    ASSERT_TRUE(loadRecords(QStringLiteral("KQ580-PG1"), url, &back, &error))
        << error.toStdString();
    ASSERT_EQ(back.size(), 2);
    EXPECT_EQ(back[0], first);
    EXPECT_EQ(back[1], later);
    EXPECT_EQ(rowCount(url, "runs"), 2);
    EXPECT_EQ(rowCount(url, "steps"), 10);
    EXPECT_EQ(rowCount(url, "schema_version"), 1);
}

// The shared server goes away during a run: the record waits in the spool
// and a later sync, wherever the station's own database is, sends it to the
// server it was meant for.
TEST_F(RecordsPostgres, ServerDownSpoolsAndSyncSendsToThatServer)
{
    const Record r = sampleRecord(QStringLiteral("KQ580-PG2"), kStart);
    server->stop();
    QString message, error;
    const StoreResult result = storeRecord(r, server->url(), &message);
    ASSERT_TRUE(server->resume(&error)) << error.toStdString();
    EXPECT_EQ(int(result), int(StoreResult::Spooled)) << message.toStdString();
    EXPECT_EQ(spoolFiles(), QStringList(r.runId + ".json"));

    for (const QString &expected :
         {"sent " + r.runId + " (KQ580-PG2, 2026-12-22T10:02:03.045Z) to " + server->url(),
          QStringLiteral("nothing to send")}) {
        QString text;
        QTextStream out(&text);
        EXPECT_EQ(syncSpool(QString(), out), 0);
        out.flush();
        EXPECT_TRUE(text.contains(expected)) << text.toStdString();
    }
    EXPECT_TRUE(spoolFiles().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(path("data/kovra-factory/records.db")))
        << "not into the station's SQLite file";
    QVector<Record> back;
    ASSERT_TRUE(loadRecords(r.dutId, server->url(), &back, &error)) << error.toStdString();
    ASSERT_EQ(back.size(), 1);
    EXPECT_EQ(back[0], r);

    QString text;
    QTextStream out(&text);
    EXPECT_EQ(printHistory(r.dutId, server->url(), out), 0);
    out.flush();
    EXPECT_EQ(text, "2026-12-22 10:02:03 UTC  line-3 station 2  Zoë O'Neil  plan \"factory "
                    "fixture\" 9f86d081884c  FAIL  failed: RS485-3 loopback, CAN1 to CAN2, AI-12 "
                    "CH3\n"
                    "    RS485-3: byte 1234 of 4096 sent 0x5a, came back 0x5b\n"
                    "    CAN1 to CAN2: no frame came back within 5 s (co-processor not answering)\n"
                    "    AI-12 CH3: noise 0.04 V above 0.01 V\n");
}

// Another session holds a table lock (a migration, a VACUUM FULL): the store
// gives up after its statement time-out with the record spooled, and a kill
// or an interrupt in the wait leaves it spooled too.
// What a station asks of the database besides storing its record waits for a held table lock
// (a migration, VACUUM FULL) no longer than its own short time-out, where a store waits ten
// seconds: the look-up for the unit's last run before the unit is tested (a second), and the
// try between units to send what waits in the spool (two seconds a statement).
TEST_F(RecordsPostgres, ShortConnectionsDoNotWaitForAHeldTableLock)
{
    const QString url = server->url();
    const Record earlier = sampleRecord("KQ580-PG7", kStart);
    QString message;
    ASSERT_EQ(int(storeRecord(earlier, url, &message)), int(StoreResult::Stored))
        << message.toStdString();
    {
        EarlierRunLookup lookup(QStringLiteral("KQ580-PG7"), url);
        ASSERT_TRUE(lookup.wait(5000));
        EXPECT_EQ(lookup.runId(), earlier.runId);
    }
    const Record waiting = sampleRecord("KQ580-PG8", kStart);
    QString error;
    ASSERT_FALSE(spoolRecord(waiting, url, &error).isEmpty()) << error.toStdString();

    SqlSession holder(url);
    ASSERT_TRUE(holder.ok() && holder.exec("BEGIN") &&
                holder.exec("LOCK TABLE runs IN ACCESS EXCLUSIVE MODE"))
        << holder.error().toStdString();
    EarlierRunLookup lookup(QStringLiteral("KQ580-PG7"), url);
    EXPECT_TRUE(lookup.wait(5000)) << "the look-up ends by its own time-out";
    EXPECT_EQ(lookup.runId(), QString()) << "what is not known in time is not known";
    QElapsedTimer tried;
    tried.start();
    const SpoolSend sent = sendSpooledFor(url, 3);
    EXPECT_LT(tried.elapsed(), 6000) << "the try between units ends by its own time-out";
    EXPECT_TRUE(sent.stored.isEmpty());
    EXPECT_EQ(sent.left, 1);
    EXPECT_EQ(spoolFiles().size(), 1) << "left in the spool";
    holder.exec("ROLLBACK");
    EXPECT_EQ(sendSpooledFor(url, 3).stored, QStringList(waiting.runId));
}

TEST_F(RecordsPostgres, HeldTableLockNeitherHoldsTheStationNorLosesTheRecord)
{
    const QString url = server->url();
    QString message;
    ASSERT_EQ(int(storeRecord(sampleRecord("KQ580-PG4", kStart), url, &message)),
              int(StoreResult::Stored))
        << message.toStdString();
    const struct {
        int signal; // 0: none, the time-out ends the wait
        int status;
        const char *says;
    } cases[] = {
        {SIGKILL, 128 + SIGKILL, nullptr},
        {SIGTERM, 2, "interrupted while it waited"},
        {0, 10 + int(StoreResult::Spooled), "statement timeout"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.signal);
        SqlSession holder(url);
        ASSERT_TRUE(holder.ok() && holder.exec("BEGIN") &&
                    holder.exec("LOCK TABLE runs IN ACCESS EXCLUSIVE MODE"))
            << holder.error().toStdString();
        kovra_support::Process child;
        const QString childOut = path(QStringLiteral("child.out"));
        ASSERT_TRUE(startStoreChild(child, QStringLiteral("KQ580-PG5"), url, childOut));
        QElapsedTimer waited;
        waited.start();
        while (spoolFiles().isEmpty() && waited.elapsed() < 5000)
            QThread::msleep(20);
        ASSERT_EQ(spoolFiles().size(), 1) << "spooled before the database is asked";
        if (c.signal != 0) {
            QThread::msleep(300); // well into the wait for the lock
            ASSERT_TRUE(child.running()) << readFile(childOut).toStdString();
            child.signal(c.signal);
        }
        const int status = child.wait(std::chrono::seconds(c.signal ? 3 : 30));
        ASSERT_NE(status, -1);
        EXPECT_EQ(status, c.status);
        if (c.says) {
            EXPECT_TRUE(readFile(childOut).contains(c.says));
        }
        ASSERT_EQ(spoolFiles().size(), 1);
        const QJsonObject spooled =
            QJsonDocument::fromJson(readFile(QDir(spoolDir()).filePath(spoolFiles()[0]))).object();
        EXPECT_EQ(spooled["dut_id"].toString(), "KQ580-PG5");
        EXPECT_EQ(spooled["database"].toString(), url);
        holder.exec("ROLLBACK");
        QString text;
        QTextStream out(&text);
        EXPECT_EQ(syncSpool(QString(), out), 0);
        out.flush();
        EXPECT_TRUE(text.contains("1 sent")) << text.toStdString();
    }
}

// A database made by the first release: its times were text. On first use it
// becomes version 2, times timestamptz, and what it held reads back the same
// (and then version 3, which adds the report's tables, and 4, the run a retest repeats).
TEST_F(RecordsPostgres, VersionOneDatabaseBecomesVersionTwoOnFirstUse)
{
    QString error;
    {
        SqlSession admin(server->url());
        ASSERT_TRUE(admin.ok() && admin.exec("CREATE DATABASE records_v1"))
            << admin.error().toStdString();
    }
    const QString url =
        QStringLiteral("postgresql://kovra@127.0.0.1:%1/records_v1").arg(server->port());
    const Record old = sampleRecord("KQ580-V1", kStart);
    {
        SqlSession db(url);
        ASSERT_TRUE(db.ok() && createVersion1(db, old)) << db.error().toStdString();
    }
    // A reader changes nothing: it says which version it needs.
    QVector<Record> back;
    ASSERT_FALSE(loadRecords(old.dutId, url, &back, &error));
    EXPECT_TRUE(error.contains("has record schema version 1; reading it needs version"))
        << error.toStdString();
    const Record later = sampleRecord(old.dutId, kStart.addSecs(90));
    QString message;
    EXPECT_EQ(int(storeRecord(later, url, &message)), int(StoreResult::Stored))
        << message.toStdString();

    SqlSession db(url);
    QString value;
    const struct {
        const char *sql, *expected;
    } checks[] = {
        {"SELECT MAX(version) FROM schema_version", "11"},
        {"SELECT COUNT(*) FROM schema_version", "1"},
        {"SELECT data_type FROM information_schema.columns WHERE table_name = 'runs' AND "
         "column_name = 'start_time'",
         "timestamp with time zone"},
        {"SELECT data_type FROM information_schema.columns WHERE table_name = 'runs' AND "
         "column_name = 'end_time'",
         "timestamp with time zone"},
        {"SELECT data_type FROM information_schema.columns WHERE table_name = 'steps' AND "
         "column_name = 'start_time'",
         "timestamp with time zone"},
        // A query by date needs no cast.
        {"SELECT COUNT(*) FROM runs WHERE start_time >= '2026-12-22 10:02:03.045+00' AND "
         "start_time < '2026-12-23'",
         "2"}, // the old run and the one that brought the schema up

    };
    for (const auto &c : checks) {
        ASSERT_TRUE(db.exec(QString::fromLatin1(c.sql), &value)) << db.error().toStdString();
        EXPECT_EQ(value, c.expected) << c.sql;
    }

    ASSERT_TRUE(loadRecords(old.dutId, url, &back, &error)) << error.toStdString();
    ASSERT_EQ(back.size(), 2);
    EXPECT_EQ(back[0], asStoredByVersion1(old));
    EXPECT_EQ(back[1], later) << "milliseconds and the zone survive timestamptz";
}

TEST_F(RecordsPostgres, PasswordFromTheEnvironmentOrTheUrlAndNeverShown)
{
    const Record r = sampleRecord(QStringLiteral("KQ580-PG3"), kStart);
    QString message;
    qunsetenv("PGPASSWORD");
    EXPECT_EQ(int(storeRecord(r, server->url(), &message)), int(StoreResult::Spooled))
        << "no password, no store: " << message.toStdString();
    EXPECT_TRUE(message.contains("password")) << message.toStdString();

    const QString withPassword = QStringLiteral("postgresql://kovra:%1@127.0.0.1:%2/records")
                                     .arg(kPassword)
                                     .arg(server->port());
    QString text;
    QTextStream out(&text);
    EXPECT_EQ(syncSpool(withPassword, out), 0);
    EXPECT_EQ(int(storeRecord(r, withPassword, &message)), int(StoreResult::Stored));
    out.flush();
    EXPECT_TRUE(text.contains("1 sent")) << text.toStdString();
    EXPECT_FALSE((text + message).contains(kPassword)) << (text + message).toStdString();
}

// The line's report on the shared store: the same records as in SQLite give
// the same tables, and both the figures computed here from the records.
// Import stores its sets through several connections at once: sets of the same days update the
// same aggregate rows (and a unit's retest may be in another set than its first run) from
// transactions that overlap. Every set is stored, none is refused for a lock another held, and
// the tables hold the records' figures.
TEST_F(RecordsPostgres, SetsStoredAtOnceAddUpToTheRecordsFigures)
{
    LineOptions o;
    o.units = 240;
    o.days = 2;
    o.stations = QStringList{"line-1", "line-2"};
    o.plans = QStringList{"fixture"};
    o.spread = 2.0;
    const QVector<Record> records = generateUnits(o, 0, o.units);
    QString error;
    ASSERT_TRUE(server->createDatabase(QStringLiteral("sets"), &error)) << error.toStdString();
    const QString url =
        QString(server->url()).replace(QStringLiteral("/records"), QStringLiteral("/sets"));
    RecordImport import(url);
    ASSERT_TRUE(import.open(&error)) << error.toStdString();
    ASSERT_GT(import.sessions(), 1);
    constexpr int kSet = 7;
    for (int first = 0; first < records.size(); first += kSet)
        import.add(records.mid(first, kSet));
    int stored = 0;
    for (const RecordImport::SetResult &set : import.finish()) {
        EXPECT_TRUE(set.ok) << set.error.toStdString();
        stored +=
            int(std::count(set.results.begin(), set.results.end(), RecordDb::Insert::Inserted));
    }
    EXPECT_EQ(stored, records.size());
    Report report;
    ASSERT_TRUE(readReport(url, ReportFilter(),
                           {ReportTable::Yield, ReportTable::Pareto, ReportTable::Measurements},
                           &report, &error))
        << error.toStdString();
    expectSameReport(report, expectedReport(records, ReportFilter()), "sets stored at once");

    // A server that takes fewer connections than import asks for: it stores through those.
    SqlSession admin(server->url());
    ASSERT_TRUE(admin.ok() &&
                admin.exec("CREATE ROLE limited LOGIN PASSWORD 'limited-pw' CONNECTION LIMIT 3") &&
                admin.exec("CREATE DATABASE few OWNER limited"))
        << admin.error().toStdString();
    const QString few =
        QStringLiteral("postgresql://limited:limited-pw@127.0.0.1:%1/few").arg(server->port());
    RecordImport limited(few);
    ASSERT_TRUE(limited.open(&error)) << error.toStdString();
    EXPECT_EQ(limited.sessions(), 3);
    for (int first = 0; first < 70; first += kSet)
        limited.add(records.mid(first, kSet));
    for (const RecordImport::SetResult &set : limited.finish())
        EXPECT_TRUE(set.ok && set.results.count(RecordDb::Insert::Inserted) == kSet)
            << set.error.toStdString();
}

TEST_F(RecordsPostgres, ReportMatchesTheRecordsAndTheSqliteStore)
{
    LineOptions o;
    o.units = 200;
    o.days = 3;
    o.stations = QStringList{"line-1", "line <b>2</b> & \"more\"", "line-3"};
    o.plans = QStringList{"fixture", "fixture-b"};
    o.spread = 2.0;
    o.counts = true; // the units with a count, read from the runs
    o.link = true;   // the runs' stalls, read from the runs
    const QVector<Record> records = generateUnits(o, 0, o.units);
    QDir().mkpath(path("in"));
    const QStringList files = writeRecordFiles(records, path("in"));
    ASSERT_EQ(files.size(), records.size());
    // A database of its own: the line's tables count every run in it.
    QString error;
    ASSERT_TRUE(server->createDatabase(QStringLiteral("line"), &error)) << error.toStdString();
    const QString pgUrl =
        QString(server->url()).replace(QStringLiteral("/records"), QStringLiteral("/line"));
    const QString sqlite = sqliteUrl();
    for (const QString &url : {pgUrl, sqlite}) {
        QString text;
        QTextStream out(&text);
        // Half, then all: the second import stores only the other half.
        EXPECT_EQ(importRecordFiles(files.mid(0, files.size() / 2), url, out), 0);
        EXPECT_EQ(importRecordFiles(files, url, out), 0);
        out.flush();
        EXPECT_TRUE(text.contains(QStringLiteral("%1 stored, %2 already stored")
                                      .arg(files.size() - files.size() / 2)
                                      .arg(files.size() / 2)))
            << text.toStdString();
    }
    ReportFilter day, station;
    day.since = day.until = o.firstDay.addDays(2);
    station.station = o.stations[1];
    station.plan = o.plans[0];
    const QVector<ReportTable> tables{ReportTable::Yield, ReportTable::Pareto,
                                      ReportTable::Measurements};
    for (const ReportFilter &f : {ReportFilter(), day, station}) {
        Report pg, lite;
        ASSERT_TRUE(readReport(pgUrl, f, tables, &pg, &error)) << error.toStdString();
        ASSERT_TRUE(readReport(sqlite, f, tables, &lite, &error)) << error.toStdString();
        ASSERT_FALSE(pg.measurements.isEmpty());
        expectSameReport(pg, expectedReport(records, f), "PostgreSQL");
        expectSameReport(pg, lite, "PostgreSQL against SQLite");
    }

    // The database as the version before the report left it: the report says which version it
    // needs; a command that stores makes the tables from the runs it holds, the same figures.
    ASSERT_TRUE(asBeforeTheReport(pgUrl, &error)) << error.toStdString();
    Report filled;
    ASSERT_FALSE(readReport(pgUrl, ReportFilter(), tables, &filled, &error));
    EXPECT_TRUE(error.contains("reading it needs version")) << error.toStdString();
    QString text;
    QTextStream out(&text);
    ASSERT_EQ(importRecordFiles({}, pgUrl, out), 0) << text.toStdString();
    ASSERT_TRUE(readReport(pgUrl, ReportFilter(), tables, &filled, &error)) << error.toStdString();
    expectSameReport(filled, expectedReport(records, ReportFilter()), "PostgreSQL, filled");
}

// Through the import's several connections at once: another record under a run id the server
// holds, or one given earlier in the same import, is refused naming the run id.
TEST_F(RecordsPostgres, ImportRefusesAnotherRecordUnderAStoredRunId)
{
    const QString url = server->url();
    const Record stored = sampleRecord("KQ580-IMP1", kStart);
    QString message;
    ASSERT_EQ(int(storeRecord(stored, url, &message)), int(StoreResult::Stored))
        << message.toStdString();
    Record other = stored;
    other.steps[0].message = QStringLiteral("another verdict");
    const Record fresh = sampleRecord("KQ580-IMP2", kStart);
    Record freshOther = fresh;
    freshOther.station = QStringLiteral("another station");
    QStringList files;
    int n = 0;
    for (const Record &r : {other, stored, fresh, freshOther}) {
        QFile f(path(QStringLiteral("r%1.json").arg(n++)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(recordToJson(r));
        files << f.fileName();
    }
    QString text;
    QTextStream out(&text);
    EXPECT_EQ(importRecordFiles(files, url, out), 1);
    out.flush();
    EXPECT_TRUE(text.contains("refused " + files[0] + ": run_id: " + stored.runId +
                              " is another record's in"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("refused " + files[1] + ": run_id: " + stored.runId +
                              " is another record's, given in " + files[0]))
        << text.toStdString();
    EXPECT_TRUE(text.contains("refused " + files[3] + ": run_id: " + fresh.runId +
                              " is another record's, given in " + files[2]))
        << text.toStdString();
    EXPECT_TRUE(text.contains("1 stored, 0 already stored, 3 refused")) << text.toStdString();
    QVector<Record> back;
    QString error;
    ASSERT_TRUE(loadRecords(stored.dutId, url, &back, &error)) << error.toStdString();
    ASSERT_EQ(back.size(), 1);
    EXPECT_EQ(back[0], stored);
}

TEST_F(RecordsPostgres, ControlChartsAreTheSqliteStoresAndTheDriftBreaksRuleFour)
{
    QString error;
    ASSERT_TRUE(server->createDatabase(QStringLiteral("control"), &error)) << error.toStdString();
    const QString pgUrl =
        QString(server->url()).replace(QStringLiteral("/records"), QStringLiteral("/control"));
    QDir().mkpath(path("in"));
    const QStringList files = writeRecordFiles(controlLine(), path("in"));
    ControlCharts pg, lite;
    for (const QString &url : {pgUrl, sqliteUrl()}) {
        QString text;
        QTextStream out(&text);
        ASSERT_EQ(importRecordFiles(files, url, out), 0);
    }
    ASSERT_TRUE(readControlCharts(pgUrl, ReportFilter(), ControlOptions(), &pg, &error))
        << error.toStdString();
    ASSERT_TRUE(readControlCharts(sqliteUrl(), ReportFilter(), ControlOptions(), &lite, &error))
        << error.toStdString();
    ASSERT_EQ(pg.series.size(), lite.series.size());
    for (int i = 0; i < pg.series.size(); ++i) {
        const ControlSeries &a = pg.series[i], &b = lite.series[i];
        EXPECT_EQ(a.station + a.shownName(), b.station + b.shownName());
        EXPECT_DOUBLE_EQ(a.baseline.centre, b.baseline.centre);
        EXPECT_DOUBLE_EQ(a.baseline.sigma, b.baseline.sigma);
        ASSERT_EQ(a.points.size(), b.points.size());
        for (int k = 0; k < a.points.size(); ++k) {
            EXPECT_EQ(pg.runIds[a.points[k].run], lite.runIds[b.points[k].run]);
            EXPECT_EQ(a.points[k].value, b.points[k].value);
            EXPECT_EQ(a.points[k].flags, b.points[k].flags);
        }
    }
    const QString csv = alarmsCsv(alarmRows(pg));
    EXPECT_EQ(csv, alarmsCsv(alarmRows(lite)));
    EXPECT_TRUE(csv.contains(QStringLiteral("\nline-2,FX-2,AI-24 CH2,mean,4,%1,%2,19\n")
                                 .arg(controlLineRunId(1, 30), controlLineRunId(1, 48))))
        << csv.toStdString();
    EXPECT_EQ(csv.count(QStringLiteral("AI-24 CH2,mean")), 1) << "the drifting station only";
    // One day's window binds the days as the server's times.
    ReportFilter day;
    day.since = day.until = QDate(2026, 12, 1);
    ASSERT_TRUE(readControlCharts(pgUrl, day, ControlOptions(), &pg, &error));
    EXPECT_EQ(alarmsCsv(alarmRows(pg)), csv);
    day.since = day.until = QDate(2026, 12, 2);
    ASSERT_TRUE(readControlCharts(pgUrl, day, ControlOptions(), &pg, &error));
    EXPECT_TRUE(pg.series.isEmpty());
}

// The charts kept on the server as sets are stored at once (out of time order across
// connections), then with the runs shuffled: the alarms table of every value judged again, and the
// SQLite store's.
TEST_F(RecordsPostgres, KeptChartsGiveTheAlarmsOfEveryValueJudged)
{
    QVector<Record> line = wideLine();
    QString lite;
    for (const char *name : {"keptsets", "keptshuffled"}) {
        if (QLatin1String(name) == QLatin1String("keptshuffled"))
            std::shuffle(line.begin(), line.end(), std::mt19937(580));
        QString error;
        ASSERT_TRUE(server->createDatabase(QLatin1String(name), &error)) << error.toStdString();
        const QString url =
            QString(server->url()).replace(QStringLiteral("/records"), QLatin1Char('/') + name);
        RecordImport in(url);
        ASSERT_TRUE(in.open(&error)) << error.toStdString();
        for (int i = 0; i < line.size(); i += 60)
            in.add(line.mid(i, 60));
        for (const RecordImport::SetResult &r : in.finish())
            ASSERT_TRUE(r.ok) << r.error.toStdString();
        QString kept, judged;
        ASSERT_TRUE(keptAndJudgedAlarms(url, &kept, &judged, &error)) << error.toStdString();
        EXPECT_EQ(kept, judged) << name;
        EXPECT_TRUE(judged.contains(QLatin1String(",4,")) && judged.contains(QLatin1String(",p,")))
            << judged.toStdString();
        lite = kept;
    }
    RecordImport in(sqliteUrl());
    QString error, kept, judged;
    ASSERT_TRUE(in.open(&error)) << error.toStdString();
    in.add(wideLine());
    in.finish();
    ASSERT_TRUE(keptAndJudgedAlarms(sqliteUrl(), &kept, &judged, &error)) << error.toStdString();
    EXPECT_EQ(kept, lite) << "the SQLite store's";
}
