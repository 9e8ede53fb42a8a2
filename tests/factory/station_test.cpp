// The station: its settings, units one after another with the engine up, the
// spool sent between units, interrupts, prompts at the terminal, and a
// retest naming the run it repeats.
#include "tests/factory/factory_bench.h"
#include "tests/support/english_left.h"

namespace {

// Where a station's settings come from: the command line, then the
// environment, then the station file; and what the file may refuse.
TEST(Station, SettingsComeFromTheCommandLineTheEnvironmentThenTheStationFile)
{
    Bench bench;
    ASSERT_TRUE(bench.started);
    const std::string plan = bench.dir.write(
        "one.json", R"({"name": "one step", "steps": [{"step": "presence", "board": "AO-1"}]})");
    const std::string fileDb = "sqlite://" + bench.dir.file("file.db");
    const std::string envDb = "sqlite://" + bench.dir.file("env.db");
    const std::string argDb = "sqlite://" + bench.dir.file("arg.db");
    ASSERT_EQ(system(("mkdir -p " + bench.dir.file("config/kovra-factory")).c_str()), 0);
    bench.dir.write("config/kovra-factory/station.json",
                    R"({"database": ")" + fileDb + R"(", "station": "line-7",
                        "fixture_id": "FX-0042", "serial_pattern": "KQ580-[0-9]{4}"})");
    struct Case {
        const char *name;
        const char *env; // KOVRA_FACTORY_DB, or nullptr
        std::vector<std::string> extra;
        std::string db, station, fixture;
    };
    const Case cases[] = {
        {"the file alone", nullptr, {}, fileDb, "line-7", "FX-0042"},
        {"the environment over the file", "env", {}, envDb, "line-7", "FX-0042"},
        {"the command line over both",
         "env",
         {"--db", argDb, "--station", "line-9", "--fixture", "FX-9"},
         argDb,
         "line-9",
         "FX-9"},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.env)
            setenv("KOVRA_FACTORY_DB", envDb.c_str(), 1);
        else
            unsetenv("KOVRA_FACTORY_DB");
        const std::string serial = "KQ580-000" + std::to_string(++n);
        std::vector<std::string> args = {"run", "--serial", serial, "--plan", plan};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        ASSERT_EQ(bench.factory(args, 30s), 0) << bench.output() << bench.errors();
        QVector<factory::Record> stored;
        QString error;
        ASSERT_TRUE(factory::loadRecords(QString::fromStdString(serial),
                                         QString::fromStdString(c.db), &stored, &error))
            << error.toStdString();
        ASSERT_EQ(stored.size(), 1);
        EXPECT_EQ(stored[0].station.toStdString(), c.station);
        EXPECT_EQ(stored[0].fixtureId.toStdString(), c.fixture);
    }
    unsetenv("KOVRA_FACTORY_DB");

    // Refused before the unit is touched, in one line.
    struct Refusal {
        std::vector<std::string> args;
        std::string file; // the station file's text for this case
        const char *said;
    };
    const std::string good = readText(bench.dir.file("config/kovra-factory/station.json"));
    const Refusal refusals[] = {
        {{"run", "--serial", "KQ580-12", "--plan", plan},
         good,
         "does not match the station's pattern \"KQ580-[0-9]{4}\""},
        {{"run", "--serial", "KQ580-0001 ", "--plan", plan}, good, "begins or ends with a blank"},
        {{"run", "--serial", "KQ580-0001", "--plan", plan}, R"({"fixture": "FX-1"})", "fixture"},
        {{"history", "--serial", "KQ580-0001"}, R"({"database": "mysql://h/db"})", "database"},
        {{"run", "--serial", "KQ580-0001", "--plan", plan},
         R"({"serial_pattern": "KQ(580"})",
         "serial_pattern"},
        {{"run", "--serial", "KQ580-0001", "--plan", plan},
         R"({"golden": {"serials": ["GOLD-1"], "every": "8 hours"}})",
         "golden.every"},
        {{"run", "--serial", "KQ580-0001", "--plan", plan},
         R"({"golden": {"serials": [], "every": "8h"}})",
         "golden.serials"},
        {{"run", "--serial", "KQ580-0001", "--plan", plan},
         R"({"golden": {"serials": ["GOLD 1 "], "every": "8h"}})",
         "golden.serials[0]"},
        {{"run", "--serial", "KQ580-0001", "--plan", plan},
         R"({"golden": {"serials": ["GOLD-1"]}})",
         "every"},
    };
    for (const Refusal &r : refusals) {
        bench.dir.write("config/kovra-factory/station.json", r.file);
        EXPECT_EQ(bench.factory(r.args, 30s), 2) << r.said;
        const std::string said = bench.errors();
        EXPECT_NE(said.find(r.said), std::string::npos) << said;
        // One line, and the usage hint after a bad argument.
        EXPECT_LE(std::count(said.begin(), said.end(), '\n'), 2) << said;
        EXPECT_TRUE(stepLines(bench.output()).empty()) << bench.output();
    }
}

// history and sync only read (sync moves what is kept): a missing SQLite
// file is named, with exit 2, and not made.
TEST(Station, ReadingCommandsNeverCreateADatabase)
{
    TempDir dir;
    setenv("KOVRA_FACTORY_SPOOL", dir.file("spool").c_str(), 1);
    setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
    const std::string missing = dir.file("nonexistent/dir/x.db");
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"history", "--serial", "SN-1", "--db", "sqlite://" + missing},
          std::vector<std::string>{"sync", "--db", "sqlite://" + missing}}) {
        EXPECT_EQ(Process::run(KOVRA_FACTORY_PATH, args, dir.file("out"), dir.file("err")), 2)
            << args[0];
        EXPECT_NE((readText(dir.file("out")) + readText(dir.file("err"))).find(missing),
                  std::string::npos)
            << readText(dir.file("out"));
    }
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(dir.file("nonexistent"))));
}

// ------------------------------------------------------------ the station

// `kovra-factory station` (or run) with its standard input on a FIFO, written
// line by line as a barcode scanner or the operator would type.
class Station
{
public:
    Station(Bench &bench, const std::vector<std::string> &options, const char *what = "station")
        : m_bench(bench)
    {
        m_fifo = bench.dir.file("scanner");
        unlink(m_fifo.c_str());
        mkfifo(m_fifo.c_str(), 0600);
        std::string command = std::string("exec \"$0\" ") + what;
        for (size_t i = 0; i < options.size(); ++i)
            command += " \"${" + std::to_string(i + 1) + "}\"";
        command += " < '" + m_fifo + "'";
        std::vector<std::string> args = {"-c", command, KOVRA_FACTORY_PATH};
        args.insert(args.end(), options.begin(), options.end());
        started = m_process.start("/bin/sh", args, bench.stdoutFile(), bench.stderrFile());
        m_scanner = started ? open(m_fifo.c_str(), O_WRONLY) : -1;
        started = m_scanner >= 0;
    }
    ~Station() { endInput(); }

    void scan(const std::string &line)
    {
        const std::string l = line + "\n";
        EXPECT_EQ(write(m_scanner, l.data(), l.size()), ssize_t(l.size()));
    }
    void endInput()
    {
        if (m_scanner >= 0)
            close(m_scanner);
        m_scanner = -1;
    }
    // Waits for a line of the station's output that holds `text`, `count` times.
    bool says(const std::string &text, int count = 1, std::chrono::milliseconds within = 60s)
    {
        return waitFor([&] { return occurrences(m_bench.output(), text) >= count; }, within);
    }
    static int occurrences(const std::string &out, const std::string &text)
    {
        int n = 0;
        for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1))
            ++n;
        return n;
    }
    int wait(std::chrono::milliseconds within = 60s) { return m_process.wait(within); }
    void signal(int sig) { m_process.signal(sig); }

    bool started = false;

private:
    Bench &m_bench;
    std::string m_fifo;
    Process m_process;
    int m_scanner = -1;
};

// Four steps that read results of the co-processor, a port and a board.
const char kShortPlan[] = R"({"name": "short", "steps": [
    {"step": "presence", "board": "AO-1"}, {"step": "self-check", "group": "RS232"},
    {"step": "memory-check"}, {"step": "loopback", "port": "RS232-1", "bytes": 512}]})";

int storedRuns(const Bench &bench, const char *serial)
{
    QVector<factory::Record> stored;
    QString error;
    if (!factory::loadRecords(QString::fromLatin1(serial), QString::fromStdString(bench.db()),
                              &stored, &error))
        return -1;
    return stored.size();
}

// Units one after another with the engine up: the engine is started once; the
// second unit's self-check is its own (the first unit's failed result is still
// in the engine's records when the co-processor's check passes again); a serial
// the station cannot test is refused and asked for again; the end of input
// ends the session with its count.
TEST(Station, UnitsOneAfterAnotherWithTheEngineUpEachWithItsOwnResults)
{
    TempDir scenarios;
    const std::string mended = scenarios.write("mended.json", R"({
        "selfCheck": {"rs232": [0, "0xE001"]},
        "faults": [{"at": 6, "type": "set", "settings": {"selfCheck": {"rs232": [0, 0]}}}]})");
    Bench bench(mended);
    ASSERT_TRUE(bench.started);
    const std::string plan = bench.dir.write("short.json", kShortPlan);
    Station station(bench, {"--plan", plan, "--db", bench.db(), "--operator", "Ada", "--station",
                            "line-3", "--out", bench.out()});
    ASSERT_TRUE(station.started);

    station.scan("SN-1");
    ASSERT_TRUE(station.says("\nFAIL SN-1: RS232 self-check\n")) << bench.output();
    ASSERT_TRUE(waitFor(
        [&] {
            for (const QJsonObject &l : readLog(bench.simLog()))
                if (l.value("event").toString() == QStringLiteral("fault"))
                    return true;
            return false;
        },
        30s));
    station.scan("bad/serial");
    station.scan("");
    station.scan("SN-2");
    station.scan("y"); // another serial than the one tested: asked about first
    ASSERT_TRUE(station.says("\nPASS SN-2\n")) << bench.output();
    station.endInput();
    EXPECT_EQ(station.wait(), 1) << bench.output() << bench.errors();

    const std::string out = bench.output();
    EXPECT_NE(out.find("\"bad/serial\""), std::string::npos) << out;
    EXPECT_EQ(Station::occurrences(out, "scan it again"), 1) << out;
    EXPECT_NE(out.find("\n2 runs: 1 PASS, 1 FAIL\n"), std::string::npos) << out;
    EXPECT_EQ(stepLines(out).size(), 8u) << out;
    int starts = 0, requests = 0;
    for (const QJsonObject &l : readLog(bench.simLog())) {
        starts += l.value("event").toString() == QStringLiteral("console-running");
        requests += l.value("command").toString() == QStringLiteral("serial-self-check");
    }
    EXPECT_EQ(starts, 1) << "the engine stays up across the session";
    EXPECT_EQ(requests, 2) << "one self-check request per unit";
    EXPECT_EQ(storedRuns(bench, "SN-1"), 1);
    EXPECT_EQ(storedRuns(bench, "SN-2"), 1);
    EXPECT_EQ(bench.files(".json").size(), 2u) << out;
}

// The station runs on the unit it tests: a serial other than the one tested last is asked
// about (one line naming both, answered by the next line); no leaves it untested, yes tests
// it; the same serial again needs no question.
TEST(Station, AnotherSerialInOneSessionIsAskedAboutFirst)
{
    Bench bench;
    ASSERT_TRUE(bench.started);
    const std::string plan = bench.dir.write("short.json", kShortPlan);
    Station station(bench, {"--plan", plan, "--db", bench.db()});
    ASSERT_TRUE(station.started);
    station.scan("SN-1");
    ASSERT_TRUE(station.says("\nPASS SN-1\n")) << bench.output();
    station.scan("SN-1");
    ASSERT_TRUE(station.says("\nPASS SN-1\n", 2)) << bench.output();
    station.scan("SN-2");
    ASSERT_TRUE(station.says("This unit was tested as SN-1. Test it as SN-2? [y/n]"))
        << bench.output();
    station.scan("n");
    ASSERT_TRUE(station.says("not tested; scan the serial number again")) << bench.output();
    station.scan("SN-2");
    station.scan("y");
    ASSERT_TRUE(station.says("\nPASS SN-2\n")) << bench.output();
    station.endInput();
    EXPECT_EQ(station.wait(), 0) << bench.output() << bench.errors();
    EXPECT_EQ(Station::occurrences(bench.output(), "Test it as"), 2) << bench.output();
    EXPECT_NE(bench.output().find("\n3 runs: 3 PASS, 0 FAIL\n"), std::string::npos)
        << bench.output();
    EXPECT_EQ(storedRuns(bench, "SN-1"), 2);
    EXPECT_EQ(storedRuns(bench, "SN-2"), 1);
}

// What the station reads is what it prints: a line with a NUL byte is refused whole, a serial
// with a zero-width or direction-changing character is refused, the station's name is printed
// as printable text with its "%1" as text; an answer typed before its question is no answer
// (the prompt times out, ERROR), and the ERROR says the unit was not judged, why and what to do.
TEST(Station, InputIsTakenOnlyAsItPrintsAndOnlyAfterItsQuestion)
{
    Bench bench;
    ASSERT_TRUE(bench.started);
    const std::string plan = bench.dir.write("ask.json", R"({"name": "ask", "steps": [
        {"step": "presence", "board": "AO-1"},
        {"step": "prompt", "name": "power LED", "text": "Is the power LED green?",
         "expect": "yes", "timeout": 1}]})");
    Station station(bench, {"--plan", plan, "--db", bench.db(), "--station", "line\x1b[2J%1-3"});
    ASSERT_TRUE(station.started);
    station.scan(std::string("SN-1\0 7", 7));
    station.scan("SN-13\xe2\x80\x8b");
    station.scan("SN-\xe2\x80\xae"
                 "31");
    station.scan("SN-1\ny"); // the y before its question
    ASSERT_TRUE(station.says("\nERROR SN-1: power LED\n")) << bench.output();
    station.endInput();
    EXPECT_EQ(station.wait(), 1) << bench.output() << bench.errors();
    const std::string out = bench.output();
    EXPECT_NE(out.find("kovra-factory station line\\x1b[2J%1-3: plan \"ask\" (2 steps)"),
              std::string::npos)
        << out;
    EXPECT_EQ(Station::occurrences(out, "input line refused: it holds a NUL byte"), 1) << out;
    EXPECT_EQ(Station::occurrences(out, "it holds an invisible or direction-changing character"), 2)
        << out;
    EXPECT_NE(out.find("power LED: no answer from the operator within 1 s"), std::string::npos)
        << out;
    EXPECT_NE(out.find("The unit was not judged: a question on the screen was not answered in "
                       "time. Test it again and answer the questions as they come.\n"
                       "Not measured: power LED\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(storedRuns(bench, "SN-1"), 1);
    EXPECT_EQ(out.find("SN-1\\x00"), std::string::npos) << "no unit filed under the NUL line";
}

// What an operator reads in Chinese holds none of the station's own English: every piece of the
// catalogue's English looked for in all the terminal printed.
void expectNoEnglishLeft(const std::string &out)
{
    const QString left =
        kovra_support::englishLeftIn(QString::fromStdString(out), QStringLiteral(KOVRA_FACTORY_TS));
    EXPECT_TRUE(left.isEmpty()) << "\"" << left.toStdString() << "\" in:\n" << out;
}

// With LANG in Chinese the terminal station speaks Chinese: its questions, the verdict line with
// the steps that did not pass, the cause beneath it naming the port once, the record's lines, a
// retest; the verdict words stay, and the record stays English.
TEST(Station, InChineseTheVerdictLineNamesTheCauseInChinese)
{
    Bench bench(KOVRA_SIM_SCENARIOS "/broken-rs232-1-drop.json");
    ASSERT_TRUE(bench.started);
    const std::string plan = bench.dir.write("short.json", kShortPlan);
    setenv("LANG", "zh_CN.UTF-8", 1);
    Station station(bench, {"--plan", plan, "--db", bench.db(), "--out", bench.out()});
    unsetenv("LANG");
    ASSERT_TRUE(station.started);
    station.scan("SN-1");
    ASSERT_TRUE(station.says("\nFAIL SN-1：RS232-1 回环测试\n")) << bench.output();
    ASSERT_TRUE(station.says("\nRS232-1 回环测试：512 B 中丢失")) << bench.output();
    station.scan("SN-1");
    ASSERT_TRUE(station.says("\nFAIL SN-1：RS232-1 回环测试\n", 2)) << bench.output();
    station.scan("SN-2");
    ASSERT_TRUE(station.says("本机已按 SN-1 测试过。要按 SN-2 测试吗？")) << bench.output();
    station.endInput();
    EXPECT_EQ(station.wait(), 1) << bench.output() << bench.errors();
    const std::string out = bench.output();
    EXPECT_NE(out.find("共 2 次测试：0 PASS，2 FAIL"), std::string::npos) << out;
    EXPECT_NE(out.find("\n复测，上次运行 "), std::string::npos) << out;
    EXPECT_NE(out.find("\n记录已存入 " + bench.db() + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\n记录文件：" + bench.out()), std::string::npos) << out;
    EXPECT_EQ(Station::occurrences(out, "RS232-1："), 0) << "the port named once: " << out;
    expectNoEnglishLeft(out);
    QVector<factory::Record> runs;
    QString error;
    ASSERT_TRUE(factory::loadRecords(QStringLiteral("SN-1"), QString::fromStdString(bench.db()),
                                     &runs, &error))
        << error.toStdString();
    ASSERT_EQ(runs.size(), 2);
    EXPECT_EQ(runs[1].retestOf, runs[0].runId);
    const factory::Record &r = runs[0];
    ASSERT_EQ(r.steps.size(), 4);
    EXPECT_EQ(r.steps[3].name, QStringLiteral("RS232-1 loopback")) << "the record stays English";
    EXPECT_TRUE(r.steps[3].message.startsWith(QStringLiteral("RS232-1: 1 of 512 B missing")))
        << r.steps[3].message.toStdString();
}

// In Chinese, a unit with a stall, then a lost link, while the database is away: the silence
// and the step measured again, the steps not run, the unit not left as found, the link's limit
// in the verdict, the record in the spool; none of it in the station's English.
TEST(Station, InChineseAStallALostLinkAndTheDatabaseAwayAreSaidInChinese)
{
    TempDir scenarios;
    Bench bench(scenarios.write("pauses.json", R"({"faults": [
        {"at": 2.5, "type": "pause", "for": 0.8}, {"at": 8, "type": "pause"}]})"));
    ASSERT_TRUE(bench.started);
    const std::string plan = bench.dir.write("long.json", R"({"name": "long", "linkTimeout": 2,
        "attempts": 2, "link": {"stalls": {"high": 0}}, "steps": [
        {"step": "presence", "board": "AO-1"},
        {"step": "analog", "input": "AI-24 CH1", "seconds": 3, "timeout": 20,
         "mean": {"low": 0.4, "high": 0.6}},
        {"step": "analog", "input": "AI-24 CH2", "seconds": 20, "timeout": 30,
         "mean": {"low": 0.4, "high": 0.6}},
        {"step": "loopback", "port": "RS232-2", "bytes": 512}]})");
    // a file where the database's folder is to be: the database cannot be opened
    const std::string blocker = bench.dir.write("dbdir", "");
    setenv("LANG", "zh_CN.UTF-8", 1);
    Station station(bench, {"--plan", plan, "--db", "sqlite://" + blocker + "/records.db"});
    unsetenv("LANG");
    ASSERT_TRUE(station.started);
    station.scan("SN-1");
    ASSERT_TRUE(station.says("\nERROR，记录尚未存入数据库：请将本机留在此处（SN-1：", 1, 90s))
        << bench.output();
    station.endInput();
    EXPECT_EQ(station.wait(90s), 1) << bench.output() << bench.errors();
    const std::string out = bench.output();
    for (const char *said :
         {"协处理器无应答（", "AI-24 CH1 采集：停顿后重新测量", "SKIPPED：未运行：",
          "协处理器链路：停顿次数 1 超出", "已放入缓存 ",
          "本机未被判定：协处理器停止了应答。请检查测试夹具及其电缆", "本次工作的记录仍只在缓存 "})
        EXPECT_NE(out.find(said), std::string::npos) << said << " not in:\n" << out;
    expectNoEnglishLeft(out);
}

// SIGINT while the station waits for the next unit ends the session as the
// end of input does; during a unit it ends that run as it ends `run`.
TEST(Station, InterruptBetweenUnitsEndsTheSessionDuringAUnitEndsTheRun)
{
    Bench bench;
    ASSERT_TRUE(bench.started);
    const std::string plan = bench.dir.write("short.json", kShortPlan);
    {
        Station station(bench, {"--plan", plan, "--db", bench.db()});
        ASSERT_TRUE(station.started);
        station.scan("SN-1");
        ASSERT_TRUE(station.says("\nPASS SN-1\n")) << bench.output();
        ASSERT_TRUE(station.says("scan the next unit's serial number", 2)) << bench.output();
        station.signal(SIGINT);
        EXPECT_EQ(station.wait(), 0) << bench.output() << bench.errors();
        EXPECT_NE(bench.output().find("\n1 run: 1 PASS, 0 FAIL\n"), std::string::npos)
            << bench.output();
    }
    Station station(bench, {"--db", bench.db()});
    ASSERT_TRUE(station.started);
    station.scan("SN-2");
    ASSERT_TRUE(station.says("memory check ...")) << bench.output();
    station.signal(SIGINT);
    EXPECT_EQ(station.wait(), 2) << bench.output() << bench.errors();
    const std::string out = bench.output();
    EXPECT_NE(out.find("kovra-factory: interrupted after "), std::string::npos) << out;
    EXPECT_NE(out.find("\nERROR SN-2: "), std::string::npos) << out;
    EXPECT_NE(out.find("\n1 run: 0 PASS, 0 FAIL, 1 ERROR\n"), std::string::npos) << out;
    EXPECT_EQ(storedRuns(bench, "SN-2"), 1) << "the record kept, as run keeps it";
}

// SIGINT while a unit is being left as found (the co-processor gone silent after outputs were
// driven, so the clean-up waits for it) ends the session once the unit's record is kept.
TEST(Station, InterruptDuringTheCleanUpEndsTheSession)
{
    TempDir scenarios;
    Bench bench(scenarios.write("pause.json", R"({"faults": [{"at": 3, "type": "pause"}]})"));
    ASSERT_TRUE(bench.started);
    const std::string plan = bench.dir.write("drives.json", R"({"name": "drives", "steps": [
        {"step": "ao", "board": "AO-1"},
        {"step": "analog", "input": "AI-24 CH1", "seconds": 8, "timeout": 12,
         "mean": {"low": 0.4, "high": 0.6}}]})");
    Station station(bench, {"--plan", plan, "--db", bench.db()});
    ASSERT_TRUE(station.started);
    station.scan("SN-1");
    ASSERT_TRUE(station.says("] AI-24 CH1 ... ERROR", 1, 30s)) << bench.output();
    station.signal(SIGINT);
    EXPECT_EQ(station.wait(20s), 1) << bench.output() << bench.errors();
    const std::string out = bench.output();
    EXPECT_NE(out.find("\nERROR SN-1: AI-24 CH1\n"), std::string::npos) << out;
    EXPECT_EQ(Station::occurrences(out, "scan the next unit's serial number"), 1) << out;
    EXPECT_NE(out.find("\n1 run: 0 PASS, 0 FAIL, 1 ERROR\n"), std::string::npos) << out;
    EXPECT_EQ(storedRuns(bench, "SN-1"), 1);
}

// A database that does not answer: the verdict says the record is only on
// the unit; once the database answers again the station sends it, and what
// else waited in the spool for that database, by itself; a record meant for
// another database is left to sync.
TEST(Station, RecordOnlyInTheSpoolIsSentWhenTheDatabaseAnswersAgain)
{
    Bench bench;
    ASSERT_TRUE(bench.started);
    const std::string plan = bench.dir.write("short.json", kShortPlan);
    // A file where the database's directory is to be: the database cannot be opened.
    const std::string blocker = bench.dir.write("dbdir", "");
    const std::string db = "sqlite://" + blocker + "/records.db";
    ASSERT_EQ(bench.factory({"run", "--serial", "SN-0", "--plan", plan, "--db", db}), 0)
        << bench.output();
    const std::string elsewhere = "postgresql://nobody@127.0.0.1:1/records";
    ASSERT_EQ(bench.factory({"run", "--serial", "SN-X", "--plan", plan, "--db", elsewhere}), 0)
        << bench.output();

    Station station(bench, {"--plan", plan, "--db", db});
    ASSERT_TRUE(station.started);
    station.scan("SN-1");
    ASSERT_TRUE(station.says("\nPASS, record not yet stored: keep the unit here (SN-1)\n"))
        << bench.output();
    ASSERT_EQ(unlink(blocker.c_str()), 0);
    ASSERT_TRUE(station.says("\nPASS SN-1\n", 1, 60s)) << bench.output();
    EXPECT_NE(bench.output().find("record of SN-1 (run "), std::string::npos) << bench.output();
    station.endInput();
    EXPECT_EQ(station.wait(), 0) << bench.output() << bench.errors();

    QVector<factory::Record> stored;
    QString error;
    for (const char *serial : {"SN-0", "SN-1"}) {
        ASSERT_TRUE(factory::loadRecords(QString::fromLatin1(serial), QString::fromStdString(db),
                                         &stored, &error))
            << error.toStdString();
        EXPECT_EQ(stored.size(), 1) << serial;
    }
    const QStringList left =
        QDir(QString::fromStdString(bench.dir.file("spool"))).entryList({QStringLiteral("*.json")});
    EXPECT_EQ(left.size(), 1) << "the record for the other database waits for sync";
}

// ------------------------------------------------------------ prompts

// Each kind of prompt answered at the terminal: a question judged against what
// the plan expects (an answer that is neither yes nor no is asked again), a
// confirmation with Enter, a prompt with a time-out that nobody answers.
TEST(Prompts, AnsweredAtTheTerminalAndJudgedAgainstTheirExpectation)
{
    Bench bench;
    ASSERT_TRUE(bench.started);
    const std::string plan = bench.dir.write("prompts.json", R"({"name": "prompts", "steps": [
        {"step": "prompt", "name": "power LED", "text": "Is the power LED green?", "expect": "yes"},
        {"step": "prompt", "name": "smoke", "text": "Any smoke?", "expect": "no"},
        {"step": "prompt", "text": "Connect the loopback plugs, then confirm", "expect": "confirm"},
        {"step": "prompt", "name": "late", "text": "Still there?", "expect": "yes", "timeout": 0.5},
        {"step": "presence", "board": "AO-1"}]})");
    Station run(bench,
                {"--serial", "SN-P", "--plan", plan, "--db", bench.db(), "--out", bench.out()},
                "run");
    ASSERT_TRUE(run.started);
    ASSERT_TRUE(run.says("? Is the power LED green? [y/n]")) << bench.output();
    run.scan("maybe");
    ASSERT_TRUE(run.says("? answer y or n")) << bench.output();
    run.scan("Y");
    ASSERT_TRUE(run.says("? Any smoke? [y/n]")) << bench.output();
    run.scan("YES");
    ASSERT_TRUE(run.says("? Connect the loopback plugs, then confirm [Enter to confirm]"))
        << bench.output();
    run.scan("");
    EXPECT_EQ(run.wait(), 1) << bench.output() << bench.errors();

    const std::vector<StepLine> lines = stepLines(bench.output());
    ASSERT_EQ(lines.size(), 5u) << bench.output();
    const char *outcomes[] = {"PASS", "FAIL", "PASS", "ERROR", "PASS"};
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].outcome, outcomes[i]) << lines[i].name << lines[i].rest;
    EXPECT_EQ(lines[2].name, "Connect the loopback plugs, then confirm");
    EXPECT_NE(lines[1].rest.find("smoke: the operator answered yes, the plan expects no"),
              std::string::npos)
        << lines[1].rest;
    EXPECT_NE(lines[3].rest.find("late: no answer from the operator within 0.5 s"),
              std::string::npos)
        << lines[3].rest;

    const factory::Record r = bench.record();
    ASSERT_EQ(r.steps.size(), 5);
    for (int i : {0, 1}) {
        ASSERT_EQ(r.steps[i].measurements.size(), 1) << i;
        const factory::Measurement &m = r.steps[i].measurements[0];
        EXPECT_EQ(m.name, QStringLiteral("answer"));
        EXPECT_EQ(m.value, 1) << "yes is 1";
        EXPECT_EQ(m.low, i == 0 ? 1 : 0);
    }
    EXPECT_TRUE(r.steps[2].measurements.isEmpty()) << "a confirmation measures nothing";
}

// A prompt at a station reads the same standard input as the serial numbers.
TEST(Prompts, AtTheStationTheAnswerIsTheNextLine)
{
    Bench bench;
    ASSERT_TRUE(bench.started);
    const std::string plan = bench.dir.write("prompt.json", R"({"name": "p", "steps": [
        {"step": "prompt", "name": "power LED", "text": "Is the power LED green?", "expect": "yes"},
        {"step": "presence", "board": "AO-1"}]})");
    Station station(bench, {"--plan", plan, "--db", bench.db()});
    ASSERT_TRUE(station.started);
    station.scan("SN-1");
    ASSERT_TRUE(station.says("? Is the power LED green? [y/n]")) << bench.output();
    station.scan("n");
    ASSERT_TRUE(station.says("\nFAIL SN-1: power LED\n")) << bench.output();
    // the station's own question reads the next line, as the serial does
    station.scan("SN-2\ny");
    ASSERT_TRUE(station.says("? Is the power LED green? [y/n]", 2)) << bench.output();
    station.scan("yes");
    ASSERT_TRUE(station.says("\nPASS SN-2\n")) << bench.output();
    station.endInput();
    EXPECT_EQ(station.wait(), 1) << bench.output();
    EXPECT_NE(bench.output().find("\n2 runs: 1 PASS, 1 FAIL\n"), std::string::npos);
}

// ------------------------------------------------------------ retests

// A unit run again names the run it repeats, in every form of its record; a
// first run names none (no key at all); history shows the chain.
TEST(Retest, ARunOfAUnitWithARecordNamesTheRunItRepeats)
{
    Bench bench;
    ASSERT_TRUE(bench.started);
    const std::string plan = bench.dir.write("short.json", kShortPlan);
    const std::vector<std::string> args = {"run",  "--serial",  "SN-R",  "--plan",    plan,
                                           "--db", bench.db(),  "--out", bench.out(), "--operator",
                                           "Ada",  "--station", "line-3"};
    ASSERT_EQ(bench.factory(args), 0) << bench.output();
    const factory::Record first = bench.record();
    EXPECT_TRUE(first.retestOf.isEmpty());
    const std::string firstJson = readText(bench.files(".json")[0]);
    EXPECT_EQ(firstJson.find("retest_of"), std::string::npos) << "absent on a first run";
    EXPECT_EQ(readText(bench.files(".xml")[0]).find("retest_of"), std::string::npos);
    EXPECT_EQ(readText(bench.files(".html")[0]).find("Retest of"), std::string::npos);
    QDir(QString::fromStdString(bench.out())).removeRecursively();

    // The same unit at a station: its record names the run before.
    Station station(bench, {"--plan", plan, "--db", bench.db(), "--out", bench.out()});
    ASSERT_TRUE(station.started);
    station.scan("SN-R");
    ASSERT_TRUE(station.says("\nPASS SN-R\n")) << bench.output();
    station.endInput();
    EXPECT_EQ(station.wait(), 0);
    EXPECT_NE(bench.output().find("retest of run " + first.runId.toStdString()), std::string::npos)
        << bench.output();
    const factory::Record second = bench.record();
    EXPECT_EQ(second.retestOf, first.runId);
    EXPECT_NE(readText(bench.files(".xml")[0])
                  .find("name=\"retest_of\" value=\"" + first.runId.toStdString() + "\""),
              std::string::npos);
    EXPECT_NE(readText(bench.files(".html")[0]).find(first.runId.toStdString()), std::string::npos);

    QVector<factory::Record> stored;
    QString error;
    ASSERT_TRUE(factory::loadRecords(QStringLiteral("SN-R"), QString::fromStdString(bench.db()),
                                     &stored, &error));
    ASSERT_EQ(stored.size(), 2);
    EXPECT_TRUE(stored[0].retestOf.isEmpty());
    EXPECT_EQ(stored[1].retestOf, first.runId);

    ASSERT_EQ(bench.factory({"history", "--serial", "SN-R", "--db", bench.db()}), 0);
    const std::string when =
        first.startTime.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
    std::istringstream lines(bench.output());
    std::string one, two;
    std::getline(lines, one);
    std::getline(lines, two);
    EXPECT_EQ(one.find("retest of"), std::string::npos) << one;
    EXPECT_EQ(one.rfind(when, 0), 0u) << one;
    EXPECT_NE(two.find("retest of the run of " + when + " UTC"), std::string::npos) << two;
}

// ------------------------------------------------------------ the golden unit

const char kGoldenAsk[] = "Test a golden unit on this fixture first";

// A station file with a golden rule, and the short plan.
std::string goldenStation(Bench &bench, const std::string &fixture, const char *every)
{
    EXPECT_EQ(system(("mkdir -p " + bench.dir.file("config/kovra-factory")).c_str()), 0);
    bench.dir.write(
        "config/kovra-factory/station.json",
        (fixture.empty() ? std::string("{") : R"({"fixture_id": ")" + fixture + "\", ") +
            R"("golden": {"serials": ["GOLD-1", "GOLD-2"], "every": ")" + every + "\"}}");
    return bench.dir.write("short.json", kShortPlan);
}

bool storedGolden(const Bench &bench, const char *serial)
{
    QVector<factory::Record> stored;
    QString error;
    factory::loadRecords(QString::fromLatin1(serial), QString::fromStdString(bench.db()), &stored,
                         &error);
    return !stored.isEmpty() &&
           std::all_of(stored.begin(), stored.end(), [](const factory::Record &r) {
               return r.golden && r.fixtureId == QStringLiteral("FX-1");
           });
}

// One simulator, one session: no golden run asks for one and tests no unit; a golden unit that
// fails raises the fixture alarm and still no unit is tested; once a golden unit passes, units
// are.
TEST(Golden, NoUnitIsTestedUntilAGoldenUnitPassesOnTheFixture)
{
    TempDir scenarios;
    const std::string mended = scenarios.write("mended.json", R"({
        "selfCheck": {"rs232": [0, "0xE001"]},
        "faults": [{"at": 6, "type": "set", "settings": {"selfCheck": {"rs232": [0, 0]}}}]})");
    Bench bench(mended);
    ASSERT_TRUE(bench.started);
    const std::string plan = goldenStation(bench, "FX-1", "8h");
    Station station(bench, {"--plan", plan, "--db", bench.db()});
    ASSERT_TRUE(station.started);
    ASSERT_TRUE(station.says(kGoldenAsk)) << bench.output() << bench.errors();

    station.scan("SN-1");
    ASSERT_TRUE(station.says(std::string(kGoldenAsk) + ": SN-1 not tested")) << bench.output();
    station.scan("GOLD-1");
    ASSERT_TRUE(station.says("\nFAIL GOLD-1: RS232 self-check\n")) << bench.output();
    const char alarm[] = "Fixture alarm: golden unit GOLD-1 failed on fixture FX-1; no unit is "
                         "tested here until a golden unit passes";
    ASSERT_TRUE(station.says(alarm)) << bench.output();
    ASSERT_TRUE(waitFor(
        [&] {
            for (const QJsonObject &l : readLog(bench.simLog()))
                if (l.value("event").toString() == QStringLiteral("fault"))
                    return true;
            return false;
        },
        30s));
    station.scan("SN-1");
    ASSERT_TRUE(station.says(std::string(alarm) + ". " + kGoldenAsk + ": SN-1 not tested"))
        << bench.output();
    station.scan("GOLD-2");
    station.scan("y");
    ASSERT_TRUE(station.says("\nPASS GOLD-2\n")) << bench.output();
    station.scan("SN-1");
    station.scan("y");
    ASSERT_TRUE(station.says("\nPASS SN-1\n")) << bench.output();
    station.endInput();
    EXPECT_EQ(station.wait(), 1) << bench.output() << bench.errors();

    int requests = 0;
    for (const QJsonObject &l : readLog(bench.simLog()))
        requests += l.value("command").toString() == QStringLiteral("serial-self-check");
    EXPECT_EQ(requests, 3) << "only GOLD-1, GOLD-2 and SN-1 are tested";
    EXPECT_EQ(storedRuns(bench, "SN-1"), 1);
    EXPECT_TRUE(storedGolden(bench, "GOLD-1"));
    EXPECT_TRUE(storedGolden(bench, "GOLD-2"));
    QVector<factory::Record> unit;
    QString error;
    ASSERT_TRUE(factory::loadRecords("SN-1", QString::fromStdString(bench.db()), &unit, &error));
    EXPECT_FALSE(unit.value(0).golden);
}

// Sessions one after another on one simulator: the fixture's id scanned where the station file
// names none; a golden pass found in the database verifies the fixture for the next session
// within "every", and no longer once it has passed.
TEST(Golden, AGoldenPassHoldsForEveryAcrossSessions)
{
    Bench bench;
    ASSERT_TRUE(bench.started);
    std::string plan = goldenStation(bench, "", "8h");
    {
        Station station(bench, {"--plan", plan, "--db", bench.db()});
        ASSERT_TRUE(station.started);
        ASSERT_TRUE(station.says("Scan this fixture's id:")) << bench.output() << bench.errors();
        station.scan("FX-1");
        ASSERT_TRUE(station.says(kGoldenAsk)) << bench.output();
        station.scan("GOLD-1");
        ASSERT_TRUE(station.says("\nPASS GOLD-1\n")) << bench.output();
        station.endInput();
        EXPECT_EQ(station.wait(), 0) << bench.output() << bench.errors();
        EXPECT_EQ(bench.output().find("did not say in time"), std::string::npos)
            << "a database not made yet has answered: no golden run" << bench.output();
    }
    EXPECT_TRUE(storedGolden(bench, "GOLD-1"));

    struct Case {
        const char *name;
        const char *every;
        bool tested;
    };
    const Case cases[] = {{"within every", "8h", true}, {"every passed", "1s", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        plan = goldenStation(bench, "FX-1", c.every);
        std::this_thread::sleep_for(1100ms);
        Station station(bench, {"--plan", plan, "--db", bench.db()});
        ASSERT_TRUE(station.started);
        station.scan("SN-1");
        const std::string said = c.tested ? "\nPASS SN-1\n" : std::string(kGoldenAsk) + ": SN-1";
        ASSERT_TRUE(station.says(said)) << bench.output();
        station.endInput();
        EXPECT_EQ(station.wait(), 0) << bench.output() << bench.errors();
    }
    EXPECT_EQ(storedRuns(bench, "SN-1"), 1);
}

// A golden pass that only reached the spool (the database away) verifies the fixture for the
// next session as one in the database does: the spool's runs stand beside the database's.
TEST(Golden, AGoldenPassOnlyInTheSpoolCounts)
{
    Bench bench;
    ASSERT_TRUE(bench.started);
    const std::string plan = goldenStation(bench, "FX-1", "8h");
    // nothing listens there: every connect is refused at once
    const std::string away = "postgresql://nobody@127.0.0.1:1/records?connect_timeout=1";
    {
        Station station(bench, {"--plan", plan, "--db", away});
        ASSERT_TRUE(station.started);
        ASSERT_TRUE(station.says(kGoldenAsk)) << bench.output() << bench.errors();
        station.scan("GOLD-1");
        ASSERT_TRUE(station.says("PASS, record not yet stored: keep the unit here (GOLD-1)"))
            << bench.output();
        station.endInput();
        station.wait();
    }
    Station station(bench, {"--plan", plan, "--db", away});
    ASSERT_TRUE(station.started);
    station.scan("SN-1");
    ASSERT_TRUE(station.says("PASS, record not yet stored: keep the unit here (SN-1)"))
        << bench.output();
    station.endInput();
    station.wait();
    EXPECT_EQ(Station::occurrences(bench.output(), kGoldenAsk), 0) << bench.output();
}

} // namespace
