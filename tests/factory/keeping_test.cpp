// Keeping the record of a run: the spool when the database cannot take it,
// sync, a kill while the database is busy, a file size limit.
#include "tests/factory/factory_bench.h"

namespace {

// Where the record goes when the database is away, and a run that would have
// nowhere to keep it. One step is enough: the record's path is the same.
TEST(Keeping, UnreachableDatabaseSpoolsAndSyncDeliversOnce)
{
    Bench bench;
    ASSERT_TRUE(bench.started);
    const std::string plan = bench.dir.write(
        "one.json", R"({"name": "one step", "steps": [{"step": "presence", "board": "AO-1"}]})");
    // Nothing listens on port 1: the database cannot be reached.
    const std::string away = "postgresql://nobody@127.0.0.1:1/records";
    ASSERT_EQ(bench.factory({"run", "--serial", "SN-S", "--plan", plan, "--db", away}, 30s), 0)
        << bench.output() << bench.errors();
    EXPECT_NE(bench.output().find("spool"), std::string::npos) << bench.output();
    EXPECT_EQ(QDir(QString::fromStdString(bench.dir.file("spool")))
                  .entryList({QStringLiteral("*.json")})
                  .size(),
              1);

    // The record is meant for the server that was away, not for the
    // station's SQLite file: sync sends it there, or leaves it.
    ASSERT_EQ(bench.factory({"run", "--serial", "SN-R", "--plan", plan, "--db", bench.db()}, 30s),
              0)
        << bench.output();
    EXPECT_EQ(bench.factory({"sync", "--db", bench.db()}, 30s), 1) << bench.output();
    EXPECT_NE(bench.output().find("database not reached"), std::string::npos) << bench.output();
    EXPECT_NE(bench.output().find("127.0.0.1:1/records"), std::string::npos) << bench.output();
    QVector<factory::Record> stored;
    QString error;
    ASSERT_TRUE(factory::loadRecords(QStringLiteral("SN-S"), QString::fromStdString(bench.db()),
                                     &stored, &error))
        << error.toStdString();
    EXPECT_TRUE(stored.isEmpty());
    EXPECT_EQ(QDir(QString::fromStdString(bench.dir.file("spool")))
                  .entryList({QStringLiteral("*.json")})
                  .size(),
              1);

    // Neither the database nor the spool can take a record: exit 2. A file
    // stands where the spool's directory would be made.
    const std::string blocker = bench.dir.write("blocker", "");
    setenv("KOVRA_FACTORY_SPOOL", (blocker + "/spool").c_str(), 1);
    EXPECT_EQ(bench.factory({"run", "--serial", "SN-T", "--plan", plan, "--db", away}, 30s), 2)
        << bench.output() << bench.errors();
    // An output directory that cannot be made is refused before the unit is touched.
    EXPECT_EQ(
        bench.factory({"run", "--serial", "SN-U", "--plan", plan, "--out", blocker + "/out"}, 30s),
        2);
    EXPECT_NE(bench.errors().find("--out"), std::string::npos) << bench.errors();
    EXPECT_TRUE(stepLines(bench.output()).empty()) << bench.output();
}

// The verdict line is printed only once the record is on the disk: another
// writer holds the station's SQLite file, and the runner is killed (or
// interrupted) while it waits for it.
TEST(Keeping, KillAfterTheVerdictWhileTheDatabaseIsBusyLosesNothing)
{
    Bench bench;
    ASSERT_TRUE(bench.started);
    const std::string plan = bench.dir.write(
        "one.json", R"({"name": "one step", "steps": [{"step": "presence", "board": "AO-1"}]})");
    ASSERT_EQ(bench.factory({"run", "--serial", "SN-0", "--plan", plan, "--db", bench.db()}, 30s),
              0)
        << bench.output();
    const QDir spool(QString::fromStdString(bench.dir.file("spool")));
    for (const int sig : {SIGKILL, SIGTERM}) {
        SCOPED_TRACE(sig);
        QSqlDatabase holder = QSqlDatabase::addDatabase("QSQLITE", "holder");
        holder.setDatabaseName(QString::fromStdString(bench.dir.file("records.db")));
        ASSERT_TRUE(holder.open());
        QSqlQuery(holder).exec("BEGIN EXCLUSIVE");
        Process run;
        ASSERT_TRUE(run.start(KOVRA_FACTORY_PATH,
                              {"run", "--serial", "SN-K", "--plan", plan, "--db", bench.db()},
                              bench.stdoutFile(), bench.stderrFile()));
        ASSERT_TRUE(
            waitFor([&] { return bench.output().find("PASS: 1 of 1") != std::string::npos; }, 30s))
            << bench.output();
        // From the verdict line on, the record is in the spool.
        EXPECT_EQ(spool.entryList({"*.json"}).size(), 1);
        run.signal(sig);
        const int status = run.wait(5s);
        EXPECT_EQ(status, sig == SIGKILL ? 128 + SIGKILL : 2) << bench.output();
        if (sig == SIGTERM) {
            EXPECT_NE(bench.output().find("interrupted while it waited"), std::string::npos)
                << bench.output();
        }
        ASSERT_EQ(spool.entryList({"*.json"}).size(), 1);
        QSqlQuery(holder).exec("ROLLBACK");
        holder.close();
        holder = QSqlDatabase();
        QSqlDatabase::removeDatabase("holder");
        EXPECT_EQ(bench.factory({"sync"}, 30s), 0) << bench.output();
        EXPECT_TRUE(spool.entryList({"*.json"}).isEmpty());
    }
    QVector<factory::Record> stored;
    QString error;
    ASSERT_TRUE(factory::loadRecords(QStringLiteral("SN-K"), QString::fromStdString(bench.db()),
                                     &stored, &error))
        << error.toStdString();
    EXPECT_EQ(stored.size(), 2);
}

// A file size limit (ulimit -f) fails every write of the record: the runner
// says so and ends with its own status, never by SIGXFSZ.
TEST(Keeping, FileSizeLimitIsReportedNotASignal)
{
    Bench bench;
    ASSERT_TRUE(bench.started);
    const std::string plan = bench.dir.write(
        "one.json", R"({"name": "one step", "steps": [{"step": "presence", "board": "AO-1"}]})");
    // The limit on the runner alone: its lines reach the test's file through
    // a pipe, which no file size limit touches.
    std::vector<std::string> args = {
        "-c",
        "set -o pipefail; (ulimit -f 1; exec \"$0\" \"$@\" 2>&1) | cat",
        KOVRA_FACTORY_PATH,
        "run",
        "--serial",
        "SN-F",
        "--plan",
        plan,
        "--db",
        bench.db(),
        "--out",
        bench.out()};
    const int status = Process::run("/bin/bash", args, bench.stdoutFile(), bench.stderrFile(), 30s);
    EXPECT_EQ(status, 2) << bench.output() << bench.errors();
    EXPECT_NE(bench.output().find("PASS: 1 of 1"), std::string::npos) << bench.output();
    EXPECT_NE(bench.output().find("File too large"), std::string::npos) << bench.output();
    EXPECT_NE(bench.output().find("none of the record files was kept"), std::string::npos)
        << bench.output();
    EXPECT_NE(bench.output().find("record NOT stored"), std::string::npos) << bench.output();
    EXPECT_TRUE(bench.files(".json").empty() && bench.files(".xml").empty() &&
                bench.files(".html").empty());
}

} // namespace
