// kovra-factory end to end: the runner as a process against a kovra-sim
// process on a temporary memory file, with its own spool and SQLite database.
// What it prints, its exit status, the record it keeps and the commands the
// simulator logged are checked; nothing is mocked.
#include "tests/support/sim_process.h"

#include "factory/core/stream_compare.h"
#include "factory/store/record_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <tuple>
#include <unistd.h>

using kovra_support::Process;
using kovra_support::readLog;
using kovra_support::readText;
using kovra_support::SimProcess;
using kovra_support::TempDir;
using kovra_support::waitFor;
using namespace std::chrono_literals;

namespace {

const int kDefaultSteps = 32;
// The default plan's togethers, in steps: the presences, the self-checks, every port and channel.
const int kDefaultTogethers[] = {5, 4, 23};

// A step's progress line: "[7/32] RS485-3 loopback ... PASS 4096 B in 0.18 s".
struct StepLine {
    int index = 0, total = 0;
    std::string name, outcome, rest;
};

std::vector<StepLine> stepLines(const std::string &out)
{
    static const std::regex re(R"(^\[(\d+)/(\d+)\] (.+?) \.\.\. (PASS|FAIL|ERROR|SKIPPED)(.*)$)");
    std::vector<StepLine> lines;
    std::istringstream in(out);
    std::string line;
    std::smatch m;
    while (std::getline(in, line))
        if (std::regex_match(line, m, re))
            lines.push_back({std::stoi(m[1]), std::stoi(m[2]), m[3], m[4], m[5]});
    return lines;
}

// A simulator on its own memory file, and everything a run keeps, in one
// temporary directory.
class Bench
{
public:
    explicit Bench(const std::string &scenario = std::string())
    {
        setenv("KOVRA_MEM_DEVICE", mem().c_str(), 1);
        setenv("KOVRA_FACTORY_SPOOL", dir.file("spool").c_str(), 1);
        // No station file, no station database, no default database of the
        // user's own: each case names what it uses.
        setenv("XDG_DATA_HOME", dir.file("data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
        unsetenv("KOVRA_FACTORY_DB");
        std::vector<std::string> args = {"--mem", mem(), "--log", simLog(), "--quiet"};
        if (!scenario.empty())
            args.insert(args.end(), {"--scenario", scenario});
        started = sim.start(args, dir.file("sim.out"), dir.file("sim.err")) &&
                  waitFor([&] { return !readLog(simLog()).isEmpty(); });
    }

    std::string mem() const { return dir.file("mem"); }
    std::string simLog() const { return dir.file("sim.log"); }
    std::string db() const { return "sqlite://" + dir.file("records.db"); }
    std::string out() const { return dir.file("records"); }
    std::string stdoutFile() const { return dir.file("factory.out"); }
    std::string stderrFile() const { return dir.file("factory.err"); }

    std::vector<std::string> runArgs(const std::string &serial = "SN-1") const
    {
        return {"run",    "--serial", serial, "--operator", "Ada", "--station",
                "line-3", "--db",     db(),   "--out",      out()};
    }

    // Runs kovra-factory to its end; returns its exit status.
    int factory(const std::vector<std::string> &args, std::chrono::milliseconds within = 90s)
    {
        return Process::run(KOVRA_FACTORY_PATH, args, stdoutFile(), stderrFile(), within);
    }
    std::string output() const { return readText(stdoutFile()); }
    std::string errors() const { return readText(stderrFile()); }

    // The record files the run wrote, by suffix.
    std::vector<std::string> files(const char *suffix) const
    {
        std::vector<std::string> list;
        for (const QString &f : QDir(QString::fromStdString(out()))
                                    .entryList({QStringLiteral("*") + QLatin1String(suffix)}))
            list.push_back(out() + "/" + f.toStdString());
        return list;
    }

    factory::Record record() const
    {
        factory::Record r;
        const std::vector<std::string> json = files(".json");
        QString error;
        if (json.size() != 1 ||
            !factory::recordFromJson(QByteArray::fromStdString(readText(json[0])), &r, &error))
            ADD_FAILURE() << "no single readable record: " << json.size() << " "
                          << error.toStdString();
        return r;
    }

    TempDir dir;
    SimProcess sim;
    bool started = false;
};

std::string scenario(const char *name)
{
    return std::string(KOVRA_SIM_SCENARIOS "/") + name;
}

const factory::Measurement *measurement(const factory::Record &r, const char *step,
                                        const char *name)
{
    for (const factory::Step &s : r.steps)
        if (s.name == QLatin1String(step))
            for (const factory::Measurement &m : s.measurements)
                if (m.name == QLatin1String(name))
                    return &m;
    return nullptr;
}

// The progress line of the step named so (the steps of a together end in any order).
StepLine lineNamed(const std::vector<StepLine> &lines, const std::string &name)
{
    for (const StepLine &l : lines)
        if (l.name == name)
            return l;
    return StepLine();
}

std::set<std::string> notPassed(const std::vector<StepLine> &lines)
{
    std::set<std::string> names;
    for (const StepLine &l : lines)
        if (l.outcome != "PASS")
            names.insert(l.name);
    return names;
}

// ------------------------------------------------------------ whole runs

TEST(Run, DefaultFixturePassesEveryStepAndKeepsTheRecordEverywhere)
{
    Bench bench;
    ASSERT_TRUE(bench.started);
    ASSERT_EQ(bench.factory(bench.runArgs()), 0) << bench.output() << bench.errors();

    const std::vector<StepLine> lines = stepLines(bench.output());
    ASSERT_EQ(lines.size(), size_t(kDefaultSteps)) << bench.output();
    // One line per step as it ends, each with its place in the plan: the
    // steps of a together end in any order, the togethers one after another.
    std::map<int, std::string> byIndex;
    for (size_t i = 0; i < lines.size(); ++i) {
        byIndex[lines[i].index] = lines[i].name;
        EXPECT_EQ(lines[i].total, kDefaultSteps);
        EXPECT_EQ(lines[i].outcome, "PASS") << lines[i].name << lines[i].rest;
    }
    // Every board and port under the console's label.
    std::set<std::string> names;
    for (const StepLine &l : lines)
        names.insert(l.name);
    for (const char *name :
         {"AI-24 presence", "DO-24 presence", "CAN self-check", "memory check", "RS485-1 loopback",
          "RS232-2 loopback", "CAN1 to CAN2", "CAN2 to CAN1", "DO8/DI8", "AO-1", "AO-2",
          "AI-24 CH1", "AI-24 CH4", "AI-12 CH1", "AI-12 CH8"})
        EXPECT_EQ(names.count(name), 1u) << name;
    EXPECT_NE(bench.output().find("RS485-3 loopback ... PASS 4096 B in"), std::string::npos);
    // The driver's start-up lines are the record's; the operator reads one line.
    EXPECT_EQ(bench.output().find("engine started on " + bench.mem() + "\n"), 0u) << bench.output();
    EXPECT_EQ(bench.output().find("sucessed"), std::string::npos) << bench.output();
    EXPECT_EQ(bench.output().find('\r'), std::string::npos);
    EXPECT_EQ(bench.errors(), "");

    // The record: JSON, JUnit XML and HTML beside each other, and the database.
    const factory::Record r = bench.record();
    EXPECT_EQ(r.dutId, QStringLiteral("SN-1"));
    EXPECT_EQ(r.operatorName, QStringLiteral("Ada"));
    EXPECT_EQ(r.station, QStringLiteral("line-3"));
    EXPECT_EQ(r.planName, QStringLiteral("factory fixture"));
    EXPECT_EQ(r.planHash.size(), 64);
    EXPECT_FALSE(r.softwareVersion.isEmpty());
    EXPECT_FALSE(r.interrupted);
    EXPECT_EQ(r.outcome, factory::Outcome::Pass);
    EXPECT_EQ(r.leftAsFound, QStringLiteral("confirmed"));
    EXPECT_TRUE(r.engineLog.contains(QStringLiteral("Map GPIO_5_BASE sucessed")))
        << r.engineLog.toStdString();
    EXPECT_FALSE(r.engineLog.contains(QLatin1Char('\r')));
    EXPECT_TRUE(r.startTime.isValid() && r.endTime >= r.startTime);
    ASSERT_EQ(r.steps.size(), kDefaultSteps);
    for (const factory::Step &s : r.steps) {
        EXPECT_EQ(s.outcome, factory::Outcome::Pass) << s.name.toStdString();
        EXPECT_FALSE(s.measurements.isEmpty()) << s.name.toStdString();
        // Judged against limits, or kept as a value: never a PASS without limits.
        for (const factory::Measurement &m : s.measurements)
            EXPECT_EQ(m.outcome,
                      m.hasLow || m.hasHigh ? factory::Outcome::Pass : factory::Outcome::Info)
                << s.name.toStdString() << " " << m.name.toStdString();
        EXPECT_EQ(s.samples.isEmpty(), !s.name.contains(QStringLiteral(" CH")))
            << s.name.toStdString();
    }
    EXPECT_EQ(bench.files(".xml").size(), 1u);
    EXPECT_EQ(bench.files(".html").size(), 1u);

    QVector<factory::Record> stored;
    QString error;
    ASSERT_TRUE(factory::loadRecords(QStringLiteral("SN-1"), QString::fromStdString(bench.db()),
                                     &stored, &error))
        << error.toStdString();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_TRUE(stored[0] == r);

    ASSERT_EQ(byIndex.size(), size_t(kDefaultSteps));
    for (int end = 0, g = 0; g < 3; ++g) {
        const int begin = end;
        end += kDefaultTogethers[g];
        for (int i = begin; i < end; ++i)
            EXPECT_TRUE(lines[size_t(i)].index > begin && lines[size_t(i)].index <= end)
                << lines[size_t(i)].name << " ended outside its together";
    }
    // The record in the plan's order; a together starts once the one before has ended, and
    // its steps run at once.
    for (int i = 0; i < r.steps.size(); ++i)
        EXPECT_EQ(r.steps[i].name.toStdString(), byIndex[i + 1]);
    const auto ends = [](const factory::Step &s) {
        return s.startTime.addMSecs(qint64(s.durationS * 1000));
    };
    for (int i = 0; i < 5; ++i)
        EXPECT_LE(ends(r.steps[i]).addMSecs(-2), r.steps[5].startTime) << i;
    const factory::Step &ai24 = r.steps[20], &ai12 = r.steps[31], &rs485 = r.steps[9];
    ASSERT_EQ(ai24.name, QStringLiteral("AI-24 CH1"));
    ASSERT_EQ(ai12.name, QStringLiteral("AI-12 CH8"));
    for (const factory::Step *s : {&ai12, &rs485})
        EXPECT_TRUE(s->startTime < ends(ai24) && ai24.startTime < ends(*s))
            << s->name.toStdString() << " did not run with AI-24 CH1";
    EXPECT_GE(r.steps[0].startTime, r.startTime);
    EXPECT_TRUE(r.fixtureId.isEmpty());

    ASSERT_EQ(bench.factory({"history", "--serial", "SN-1", "--db", bench.db()}, 10s), 0)
        << bench.errors();
    EXPECT_NE(bench.output().find("line-3"), std::string::npos) << bench.output();
    EXPECT_NE(bench.output().find("PASS"), std::string::npos) << bench.output();
    EXPECT_NE(bench.output().find("plan \"factory fixture\" " + r.planHash.left(12).toStdString()),
              std::string::npos)
        << bench.output();
}

// One broken thing per scenario fails exactly its step, and the line names
// the board or port and what was wrong.
// The start line shows what the operator typed as text: a control character
// would act on the terminal, a "%1" in the serial is no place for a value.
TEST(Run, StartLineShowsNamesAsTextNeverAsTerminalCodes)
{
    Bench bench;
    ASSERT_TRUE(bench.started);
    const std::string plan = bench.dir.write(
        "plan.json",
        R"({"name": "p\u001b[31m%2", "steps": [{"step": "presence", "board": "AI-24"}]})");
    ASSERT_EQ(bench.factory({"run", "--serial", "SN%1", "--operator", "Ada\x1b[2J\x07", "--station",
                             "line\x1b]0;x\x07-3", "--plan", plan, "--db", bench.db(), "--out",
                             bench.out()}),
              0)
        << bench.output() << bench.errors();
    const std::string out = bench.output();
    EXPECT_NE(out.find("unit SN%1, station line\\x1b]0;x\\x07-3, operator Ada\\x1b[2J\\x07, "
                       "plan \"p\\x1b[31m%2\" (" +
                       plan + ", 1 steps, sha256 "),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find_first_of("\x1b\x07"), std::string::npos) << out;
    const factory::Record r = bench.record();
    EXPECT_EQ(r.dutId, QStringLiteral("SN%1"));
    EXPECT_EQ(r.operatorName, QStringLiteral("Ada\x1b[2J\x07"))
        << "the record keeps what was given";
}

struct Broken {
    const char *scenario;
    std::set<std::string> failing;
    std::vector<std::string> said; // in the failing lines
    // step, measurement, value in the record; NaN: no value, SKIPPED
    std::vector<std::tuple<const char *, const char *, double>> measured = {};
};

const double kNoValue = std::nan("");

class BrokenUnit : public ::testing::TestWithParam<Broken>
{
};

TEST_P(BrokenUnit, FailsExactlyTheStepsOfWhatIsBrokenAndNamesIt)
{
    const Broken &b = GetParam();
    Bench bench(scenario(b.scenario));
    ASSERT_TRUE(bench.started) << bench.dir.file("sim.err");
    EXPECT_EQ(bench.factory(bench.runArgs()), 1) << bench.output() << bench.errors();

    const std::vector<StepLine> lines = stepLines(bench.output());
    ASSERT_EQ(lines.size(), size_t(kDefaultSteps)) << bench.output();
    EXPECT_EQ(notPassed(lines), b.failing) << bench.output();
    std::string failing;
    for (const StepLine &l : lines)
        if (l.outcome != "PASS") {
            EXPECT_EQ(l.outcome, "FAIL") << l.name << l.rest;
            failing += l.name + l.rest + "\n";
        }
    for (const std::string &s : b.said)
        EXPECT_NE(failing.find(s), std::string::npos) << s << " not in:\n" << failing;

    const factory::Record r = bench.record();
    EXPECT_EQ(r.outcome, factory::Outcome::Fail);
    for (const factory::Step &s : r.steps)
        EXPECT_EQ(s.outcome != factory::Outcome::Pass, b.failing.count(s.name.toStdString()) == 1)
            << s.name.toStdString();
    for (const auto &m : b.measured) {
        const factory::Measurement *got = measurement(r, std::get<0>(m), std::get<1>(m));
        ASSERT_NE(got, nullptr) << std::get<0>(m) << " " << std::get<1>(m);
        if (std::isnan(std::get<2>(m))) {
            EXPECT_TRUE(std::isnan(got->value)) << std::get<1>(m) << " " << got->value;
            EXPECT_EQ(got->outcome, factory::Outcome::Skipped) << std::get<1>(m);
        } else {
            EXPECT_EQ(got->value, std::get<2>(m)) << std::get<0>(m) << " " << std::get<1>(m);
        }
    }
}

std::set<std::string> withAi12Channels(std::set<std::string> names)
{
    for (int c = 1; c <= 8; ++c)
        names.insert("AI-12 CH" + std::to_string(c));
    return names;
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, BrokenUnit,
    ::testing::Values(
        Broken{"boards-missing.json",
               withAi12Channels({"AI-12 presence", "DO-24 presence", "CAN self-check",
                                 "RS485 self-check", "memory check", "RS232-2 loopback", "AO-1",
                                 "AO-2"}),
               {"AI-12: not connected", "AI-12 CH5: AI-12 board not connected",
                "DO-24: not connected (status word 0x00E4)", "CAN2: self-check failed",
                "RS485-3: self-check failed (code 0xE001)", "error code 0x0003",
                "RS232-2: 4096 of 4096 B missing (first at 0)", "AO-1 output 1: open circuit",
                "AO-1 output 12: open circuit", "AO-2 output 6: open circuit",
                "AI-12 CH5: AI-12 board not connected"},
               // Nothing back: nothing judged changed; the memory check's code kept, not judged.
               {{"RS232-2 loopback", "bytes_back", 0},
                {"RS232-2 loopback", "bytes_missing", 4096},
                {"RS232-2 loopback", "bytes_changed", kNoValue},
                {"memory check", "error code", 3}}},
        Broken{"broken-rs485-3-corrupt.json",
               {"RS485-3 loopback"},
               {"RS485-3: 0 of 4096 B missing, 4 changed (first at 999: sent 0x"},
               {{"RS485-3 loopback", "bytes_back", 4096},
                {"RS485-3 loopback", "bytes_missing", 0},
                {"RS485-3 loopback", "bytes_changed", 4}}},
        Broken{"broken-rs232-1-drop.json",
               {"RS232-1 loopback"},
               {"RS232-1: 8 of 4096 B missing (first at 499), 0 changed"},
               {{"RS232-1 loopback", "bytes_back", 4088},
                {"RS232-1 loopback", "bytes_missing", 8},
                {"RS232-1 loopback", "bytes_changed", 0}}},
        Broken{"broken-can1-drop.json",
               {"CAN1 to CAN2"},
               {"CAN1 to CAN2: 4 of 100 frames missing on CAN2 (first: frame 24, id 0x18010018), "
                "0 changed"},
               {{"CAN1 to CAN2", "frames_back", 96},
                {"CAN1 to CAN2", "frames_missing", 4},
                {"CAN1 to CAN2", "frames_changed", 0},
                {"CAN1 to CAN2", "frames_unexpected", 0}}},
        Broken{"broken-di5-stuck.json", {"DO8/DI8"}, {"DI5 stuck at 1"}},
        // Crossed plugs: neither port gets its own bytes back, DI1 and DI2 follow
        // the other's output.
        Broken{"broken-crossed-rs485.json",
               {"RS485-1 loopback", "RS485-2 loopback"},
               {"RS485-1: ", "RS485-2: "}},
        Broken{"broken-crossed-dio.json",
               {"DO8/DI8"},
               {"DI1: received DO2's levels", "DI2: received DO1's levels"}},
        Broken{"broken-ai24-ch2-level.json",
               {"AI-24 CH2"},
               {"AI-24 CH2: mean 1.1000 V above the high limit 1.0050 V"}},
        Broken{"broken-ai12-ch4-noisy.json",
               {"AI-12 CH4"},
               {"AI-12 CH4: peak-to-peak noise", "above the high limit 5.00 mV"}}),
    [](const ::testing::TestParamInfo<Broken> &info) {
        std::string name = info.param.scenario;
        name = name.substr(0, name.find('.'));
        for (char &c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

// The simulator saw the last word of every output and acquisition: 0 and stop.
void expectLeftAsFound(const std::string &simLog, bool driven = true)
{
    std::map<std::string, QJsonObject> last;
    for (const QJsonObject &c : readLog(simLog)) {
        const std::string board = c.value("board").toString().toStdString();
        const std::string command = c.value("command").toString().toStdString();
        const std::string key = board + " " + std::to_string(c.value("channel").toInt());
        if ((board == "AI-24" || board == "AI-12") && (command == "start" || command == "stop"))
            last[key] = c;
        if ((board == "DO-8" || board == "DO-24") && command == "set-outputs")
            last[key] = c;
        if ((board == "AO-1" || board == "AO-2") &&
            (command == "set-current" || command == "clear"))
            last[key] = c;
    }
    if (driven) {
        ASSERT_EQ(last.count("DO-8 0"), 1u);
    }
    for (const auto &entry : last) {
        const QJsonObject &c = entry.second;
        const QString command = c.value("command").toString();
        if (command == "start")
            ADD_FAILURE() << entry.first << " left acquiring";
        if (command == "set-current")
            ADD_FAILURE() << entry.first << " left at " << c.value("value").toDouble() << " mA";
        if (command == "set-outputs") {
            for (const QJsonValue &v : c.value("values").toArray())
                EXPECT_EQ(v.toInt(), 0) << entry.first << " left on";
        }
    }
}

// ------------------------------------------------------------ a silent co-processor

// A plan file of these steps (JSON objects), named `name`.
std::string planFile(const TempDir &dir, const std::string &name, const std::string &steps)
{
    return dir.write(name + ".json", "{\"name\": \"" + name + "\", \"steps\": [" + steps + "]}");
}

const char kAfterStep[] = R"({"step": "presence", "board": "AO-2"})";

// The co-processor stops answering inside a step of each kind, for longer
// than the plan's link time-out: that step is ERROR (the fixture's fault,
// never the unit's), the run ends there with the rest SKIPPED, and once the
// co-processor answers again the outputs go to 0 and the acquisitions stop.
// The step comes first in its plan, so the pause, timed from the first
// exchange, falls inside it: none of them can be done by then. The
// self-checks answer their request at once, so their pause comes with the
// first exchange.
struct PauseIn {
    const char *name;
    const char *step; // the plan's step
    const char *stepName;
    double at;   // seconds after the first exchange
    bool drives; // sets outputs or starts an acquisition
};

class LinkLost : public ::testing::TestWithParam<PauseIn>
{
};

TEST_P(LinkLost, StepIsErrorTheRestSkippedAndTheUnitLeftAsFound)
{
    const PauseIn &p = GetParam();
    TempDir files;
    std::ostringstream pause;
    pause << R"({"faults": [{"type": "pause", "at": )" << p.at << R"(, "for": 2}]})";
    Bench bench(files.write("pause.json", pause.str()));
    ASSERT_TRUE(bench.started);
    const std::string plan = planFile(files, p.name, std::string(p.step) + ", " + kAfterStep);
    std::vector<std::string> args = bench.runArgs();
    args.insert(args.end(), {"--plan", plan});
    EXPECT_EQ(bench.factory(args, 60s), 1) << bench.output() << bench.errors();

    const std::vector<StepLine> lines = stepLines(bench.output());
    ASSERT_EQ(lines.size(), 2u) << bench.output();
    EXPECT_EQ(lines[0].name, p.stepName);
    EXPECT_EQ(lines[0].outcome, "ERROR") << lines[0].rest;
    EXPECT_NE(lines[0].rest.find(": no answer from the co-processor for 0.5 s while "),
              std::string::npos)
        << lines[0].rest;
    EXPECT_EQ(lines[1].outcome, "SKIPPED");
    EXPECT_EQ(lines[1].rest,
              std::string(": not run: no answer from the co-processor in ") + p.stepName);
    EXPECT_NE(bench.output().find("ERROR: 0 of 2 steps passed (not passed: " +
                                  std::string(p.stepName) + "), 1 skipped"),
              std::string::npos)
        << bench.output();

    const factory::Record r = bench.record();
    EXPECT_EQ(r.outcome, factory::Outcome::Error);
    ASSERT_EQ(r.steps.size(), 2);
    EXPECT_EQ(r.steps[0].outcome, factory::Outcome::Error);
    EXPECT_EQ(r.steps[1].outcome, factory::Outcome::Skipped);
    EXPECT_EQ(r.leftAsFound.toStdString(), p.drives ? "confirmed" : "no output was changed");
    for (const factory::Step &s : r.steps)
        for (const factory::Measurement &m : s.measurements)
            EXPECT_NE(m.outcome, factory::Outcome::Fail) << m.name.toStdString();
    expectLeftAsFound(bench.simLog(), p.drives);

    // The fixture answers again: the next unit on it is tested as usual.
    ASSERT_TRUE(waitFor(
        [&] {
            for (const QJsonObject &e : readLog(bench.simLog()))
                if (e.value("event").toString() == QLatin1String("resumed"))
                    return true;
            return false;
        },
        10s));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    args[2] = "SN-2";
    EXPECT_EQ(bench.factory(args, 60s), 0) << bench.output();
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, LinkLost,
    ::testing::Values(
        PauseIn{"Presence", R"({"step": "presence", "board": "AI-24"})", "AI-24 presence", 0.02,
                false},
        PauseIn{"SelfCheck", R"({"step": "self-check", "group": "RS485"})", "RS485 self-check", 0,
                false},
        PauseIn{"MemoryCheck", R"({"step": "memory-check"})", "memory check", 0, false},
        PauseIn{"Loopback", R"({"step": "loopback", "port": "RS485-3"})", "RS485-3 loopback", 0.05,
                false},
        PauseIn{"Can", R"({"step": "can", "from": "CAN2", "to": "CAN1", "frames": 1000})",
                "CAN2 to CAN1", 0.05, false},
        PauseIn{"DoDi", R"({"step": "dio", "pairs": [1, 2, 3, 4, 5, 6, 7, 8]})", "DO8/DI8", 0.15,
                true},
        PauseIn{"Ao", R"({"step": "ao", "board": "AO-1", "current": 20})", "AO-1", 0.03, true},
        PauseIn{"Ai24",
                R"({"step": "analog", "input": "AI-24 CH1", "mean": {"low": 0.49, "high": 0.51}})",
                "AI-24 CH1", 0.7, true},
        PauseIn{"Ai12",
                R"({"step": "analog", "input": "AI-12 CH3", "mean": {"low": 0.7, "high": 0.8}})",
                "AI-12 CH3", 0.5, true}),
    [](const ::testing::TestParamInfo<PauseIn> &info) { return std::string(info.param.name); });

// A fixture that never answers (no co-processor at all): the run gives up
// within the link time-out and a second, keeps the record of it (a run of the
// fixture, not a verdict on the unit) and says that no output was changed.
TEST(LinkLost, DeadFixtureGivesUpAtOnceAndKeepsTheRecord)
{
    Bench bench;
    ASSERT_TRUE(bench.started);
    bench.sim.stop(SIGKILL);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(bench.factory(bench.runArgs(), 30s), 1) << bench.output() << bench.errors();
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Today's budget is 1.5 s; the bound leaves a loaded machine room and
    // still tells it from the runs of every step to its own time-out.
    EXPECT_LT(took, 6.0) << bench.output();

    const std::vector<StepLine> lines = stepLines(bench.output());
    ASSERT_EQ(lines.size(), size_t(kDefaultSteps)) << bench.output();
    // The presences run together: each of them waited for an answer.
    const size_t together = size_t(kDefaultTogethers[0]);
    for (size_t i = 0; i < together; ++i) {
        EXPECT_EQ(lines[i].outcome, "ERROR") << lines[i].name;
        EXPECT_NE(lines[i].rest.find("no answer from the co-processor for 0.5 s"),
                  std::string::npos);
    }
    for (size_t i = together; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].outcome, "SKIPPED") << lines[i].name << lines[i].rest;
    EXPECT_NE(bench.output().find("kovra-factory: no output was changed"), std::string::npos)
        << bench.output();

    const factory::Record r = bench.record();
    EXPECT_EQ(r.outcome, factory::Outcome::Error);
    EXPECT_EQ(r.leftAsFound, QStringLiteral("no output was changed"));
    QVector<factory::Record> stored;
    QString error;
    ASSERT_TRUE(factory::loadRecords(QStringLiteral("SN-1"), QString::fromStdString(bench.db()),
                                     &stored, &error))
        << error.toStdString();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_TRUE(stored[0] == r);

    const std::vector<std::string> xml = bench.files(".xml"), html = bench.files(".html");
    ASSERT_EQ(xml.size(), 1u);
    ASSERT_EQ(html.size(), 1u);
    const std::string junit = readText(xml[0]);
    size_t skipped = 0;
    for (size_t at = junit.find("<skipped "); at != std::string::npos;
         at = junit.find("<skipped ", at + 1))
        ++skipped;
    EXPECT_EQ(skipped, size_t(kDefaultSteps - 5)) << junit;
    EXPECT_NE(readText(html[0]).find("0 passed, 0 failed, 5 could not be measured, 27 skipped"),
              std::string::npos);
    ASSERT_EQ(bench.factory({"history", "--serial", "SN-1", "--db", bench.db()}, 10s), 0);
    EXPECT_NE(bench.output().find("ERROR  failed: AI-24 presence"), std::string::npos)
        << bench.output();
    EXPECT_NE(bench.output().find("27 skipped"), std::string::npos) << bench.output();
}

// ------------------------------------------------------------ a line of units

// One simulator, units one after another as on a line: the co-processor
// stops answering in the middle of a run, once for a moment and once for
// longer than the runner waits for it, and the runs after go on as usual.
TEST(Line, PausesEndTheirRunAndTheNextUnitsPass)
{
    Bench bench;
    ASSERT_TRUE(bench.started);
    const auto pausedRun = [&](const std::string &serial, const char *before, double into,
                               double hold) {
        QDir(QString::fromStdString(bench.out())).removeRecursively();
        Process runner;
        EXPECT_TRUE(runner.start(KOVRA_FACTORY_PATH, bench.runArgs(serial), bench.stdoutFile(),
                                 bench.stderrFile()));
        EXPECT_TRUE(waitFor([&] { return bench.output().find(before) != std::string::npos; }, 60s));
        std::this_thread::sleep_for(std::chrono::milliseconds(int(into * 1000)));
        bench.sim.signal(SIGSTOP);
        std::this_thread::sleep_for(std::chrono::milliseconds(int(hold * 1000)));
        bench.sim.signal(SIGCONT);
        const int status = runner.wait(60s);
        std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the next unit goes in
        return status;
    };

    // A moment's pause during an acquisition: confirmed once it answers again.
    EXPECT_EQ(pausedRun("SN-A", "memory check ...", 0.4, 2), 1) << bench.output();
    EXPECT_NE(bench.output().find("kovra-factory: the unit is left as found (outputs 0, "
                                  "acquisition stopped), as the co-processor answered"),
              std::string::npos)
        << bench.output();
    std::vector<StepLine> lines = stepLines(bench.output());
    ASSERT_EQ(lines.size(), size_t(kDefaultSteps));
    EXPECT_EQ(lineNamed(lines, "AI-24 CH1").outcome, "ERROR") << lineNamed(lines, "AI-24 CH1").rest;
    expectLeftAsFound(bench.simLog());

    // Silent for longer than the clean-up waits, in the DO walk: not "as found".
    EXPECT_EQ(pausedRun("SN-B", "memory check ...", 0.1, 8), 1) << bench.output();
    EXPECT_NE(bench.output().find("kovra-factory: leaving the unit as found was not confirmed"),
              std::string::npos)
        << bench.output();
    EXPECT_EQ(bench.output().find("left as found (outputs 0"), std::string::npos);
    lines = stepLines(bench.output());
    ASSERT_EQ(lines.size(), size_t(kDefaultSteps));
    EXPECT_EQ(lineNamed(lines, "DO8/DI8").outcome, "ERROR") << lineNamed(lines, "DO8/DI8").rest;
    EXPECT_EQ(bench.record().leftAsFound, QStringLiteral("not confirmed"));

    // The next unit: every step passes, and its clean-up leaves the fixture as found.
    QDir(QString::fromStdString(bench.out())).removeRecursively();
    std::vector<std::string> verbose = bench.runArgs("SN-C");
    verbose.push_back("--verbose");
    EXPECT_EQ(bench.factory(verbose), 0) << bench.output();
    EXPECT_NE(bench.output().find("Map GPIO_5_BASE sucessed"), std::string::npos);
    EXPECT_EQ(stepLines(bench.output()).size(), size_t(kDefaultSteps));
    EXPECT_EQ(bench.record().leftAsFound, QStringLiteral("confirmed"));
    expectLeftAsFound(bench.simLog());
}

// A CAN step hands its frames to the engine in batches it sends: more than
// one hand-over's worth is no reason to fail a unit.
TEST(Line, CanStepsOfManyFramesPass)
{
    Bench bench;
    ASSERT_TRUE(bench.started);
    for (int frames : {149, 150, 1000}) {
        const std::string plan =
            planFile(bench.dir, "can-" + std::to_string(frames),
                     R"({"step": "can", "from": "CAN1", "to": "CAN2", "frames": )" +
                         std::to_string(frames) + "}");
        std::vector<std::string> args = bench.runArgs();
        args.insert(args.end(), {"--plan", plan});
        EXPECT_EQ(bench.factory(args, 30s), 0) << bench.output();
        EXPECT_NE(
            bench.output().find("CAN1 to CAN2 ... PASS " + std::to_string(frames) + " frames in"),
            std::string::npos)
            << bench.output();
    }
}

// The DO/DI walk that runs out of time has read nothing settled: that is an
// ERROR of the step, never a verdict on the inputs.
TEST(Line, DoWalkOutOfTimeIsErrorNotAFailedInput)
{
    Bench bench(scenario("broken-di5-stuck.json"));
    ASSERT_TRUE(bench.started);
    const std::string shortPlan =
        planFile(bench.dir, "short", R"({"step": "dio", "pairs": [1, 2, 3, 4, 5, 6, 7, 8],
                                         "settle": 0.3, "timeout": 0.2})");
    std::vector<std::string> args = bench.runArgs();
    args.insert(args.end(), {"--plan", shortPlan});
    EXPECT_EQ(bench.factory(args, 30s), 1) << bench.output();
    std::vector<StepLine> lines = stepLines(bench.output());
    ASSERT_EQ(lines.size(), 1u) << bench.output();
    EXPECT_EQ(lines[0].outcome, "ERROR") << lines[0].rest;
    EXPECT_NE(lines[0].rest.find("DO8/DI8: time-out after 0.2 s while walking the outputs "
                                 "(pattern "),
              std::string::npos)
        << lines[0].rest;
    EXPECT_EQ(lines[0].rest.find("stuck"), std::string::npos) << lines[0].rest;

    // Given its time, the same walk names the one stuck input and no other.
    const std::string plan =
        planFile(bench.dir, "walk", R"({"step": "dio", "pairs": [1, 2, 3, 4, 5, 6, 7, 8]})");
    args = bench.runArgs();
    args.insert(args.end(), {"--plan", plan});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(bench.factory(args, 30s), 1) << bench.output();
    lines = stepLines(bench.output());
    ASSERT_EQ(lines.size(), 1u) << bench.output();
    EXPECT_EQ(lines[0].outcome, "FAIL");
    EXPECT_NE(lines[0].rest.find(": DI5 stuck at 1 (DO5 driven 0 and 1)"), std::string::npos)
        << lines[0].rest;
    EXPECT_EQ(lines[0].rest.find("DI7"), std::string::npos) << lines[0].rest;
}

// Interrupted in the middle of a step, the runner leaves the outputs at 0 and
// every acquisition stopped, and keeps the record marked as interrupted.
struct Interrupt {
    const char *name;
    size_t after;       // the progress lines before the together to interrupt
    double delay;       // seconds into that together
    const char *during; // a step that runs then
};

class Interrupted : public ::testing::TestWithParam<Interrupt>
{
};

TEST_P(Interrupted, LeavesTheUnitAsFoundAndKeepsTheRecord)
{
    const Interrupt &p = GetParam();
    Bench bench;
    ASSERT_TRUE(bench.started);
    Process runner;
    ASSERT_TRUE(
        runner.start(KOVRA_FACTORY_PATH, bench.runArgs(), bench.stdoutFile(), bench.stderrFile()));
    ASSERT_TRUE(waitFor([&] { return stepLines(bench.output()).size() >= p.after; }, 60s))
        << bench.output();
    std::this_thread::sleep_for(std::chrono::milliseconds(int(p.delay * 1000)));
    runner.signal(SIGINT);
    EXPECT_EQ(runner.wait(10s), 2) << bench.output() << bench.errors();
    EXPECT_NE(bench.output().find("interrupted"), std::string::npos) << bench.output();

    const factory::Record r = bench.record();
    EXPECT_TRUE(r.interrupted);
    EXPECT_EQ(r.outcome, factory::Outcome::Error);
    // Every step of the together interrupted has its record: those that had
    // ended as they ended, those still running ERROR.
    ASSERT_EQ(r.steps.size(), kDefaultSteps);
    for (const factory::Step &s : r.steps) {
        EXPECT_NE(s.outcome, factory::Outcome::Fail) << s.name.toStdString();
        if (s.outcome == factory::Outcome::Error) {
            EXPECT_TRUE(s.message.endsWith(QStringLiteral(": interrupted")))
                << s.name.toStdString() << ": " << s.message.toStdString();
        }
        if (s.name.toStdString() == p.during) {
            EXPECT_EQ(s.outcome, factory::Outcome::Error) << p.during;
        }
    }

    expectLeftAsFound(bench.simLog());
}

INSTANTIATE_TEST_SUITE_P(Points, Interrupted,
                         ::testing::Values(Interrupt{"DuringTheDoWalk", 9, 0.15, "DO8/DI8"},
                                           Interrupt{"DuringAnAcquisition", 9, 0.4, "AI-24 CH1"}),
                         [](const ::testing::TestParamInfo<Interrupt> &info) {
                             return std::string(info.param.name);
                         });

// Units one after another on one long-running simulator: each run asks for
// its own self-check and memory check, also when it starts right after the
// one before (the simulator still in that console's session).
TEST(Run, BackToBackRunsEachGetTheirOwnSelfCheckResults)
{
    Bench bench;
    ASSERT_TRUE(bench.started);
    const std::string plan = bench.dir.write("checks.json", R"({"name": "checks", "steps": [
        {"step": "self-check", "group": "CAN"}, {"step": "self-check", "group": "RS485"},
        {"step": "self-check", "group": "RS232"}, {"step": "memory-check"}]})");
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        const std::string serial = "SN-B" + std::to_string(run);
        ASSERT_EQ(bench.factory({"run", "--serial", serial, "--plan", plan, "--db", bench.db()}), 0)
            << bench.output() << bench.errors();
        const std::vector<StepLine> lines = stepLines(bench.output());
        ASSERT_EQ(lines.size(), 4u) << bench.output();
        for (const StepLine &l : lines)
            EXPECT_EQ(l.outcome, "PASS") << l.name << l.rest;
    }
    int requests = 0;
    for (const QJsonObject &c : readLog(bench.simLog()))
        requests += c.value("command").toString() == QStringLiteral("serial-self-check");
    EXPECT_EQ(requests, 2) << "one request per unit";
}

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

// With LANG in Chinese the terminal station speaks Chinese: its questions, the verdict line with
// the steps that did not pass, the cause beneath it; the verdict words stay, and the record
// stays English.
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
    ASSERT_TRUE(station.says("\nRS232-1 回环测试：")) << bench.output();
    station.scan("SN-2");
    ASSERT_TRUE(station.says("本机已按 SN-1 测试过。要按 SN-2 测试吗？")) << bench.output();
    station.endInput();
    EXPECT_EQ(station.wait(), 1) << bench.output() << bench.errors();
    EXPECT_NE(bench.output().find("共 1 次测试：0 PASS，1 FAIL"), std::string::npos)
        << bench.output();
    const factory::Record r = bench.record();
    ASSERT_EQ(r.steps.size(), 4);
    EXPECT_EQ(r.steps[3].name, QStringLiteral("RS232-1 loopback")) << "the record stays English";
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

// ------------------------------------------------------------ what came back

// What came back against what was sent: each difference told for what it is,
// the streams lined up again after it.
struct Diff {
    const char *name;
    std::vector<int> dropped, changed; // indices into what was sent
    std::vector<int> inserted;         // extra bytes before these indices of what was sent
    size_t missing, changedCount, unexpected;
    long firstMissing, firstChanged, firstUnexpected;
};

class StreamCompare : public ::testing::TestWithParam<Diff>
{
};

TEST_P(StreamCompare, MissingChangedAndUnexpectedToldApart)
{
    const Diff &c = GetParam();
    std::vector<uint8_t> sent(4096);
    uint32_t x = 12345;
    for (uint8_t &b : sent)
        b = uint8_t((x = x * 1664525u + 1013904223u) >> 24);
    std::vector<uint8_t> back;
    const auto has = [](const std::vector<int> &v, int i) {
        return std::find(v.begin(), v.end(), i) != v.end();
    };
    for (int i = 0; i <= int(sent.size()); ++i) {
        if (has(c.inserted, i))
            back.push_back(uint8_t(~sent[size_t(std::min<int>(i, int(sent.size()) - 1))]));
        if (i == int(sent.size()) || has(c.dropped, i))
            continue;
        back.push_back(has(c.changed, i) ? uint8_t(sent[size_t(i)] ^ 0xFF) : sent[size_t(i)]);
    }
    const factory::StreamDiff d =
        factory::compareStreams(sent, back, [](uint8_t a, uint8_t b) { return a == b; });
    EXPECT_EQ(d.missing, c.missing);
    EXPECT_EQ(d.changed, c.changedCount);
    EXPECT_EQ(d.unexpected, c.unexpected);
    EXPECT_EQ(d.firstMissing, c.firstMissing);
    EXPECT_EQ(d.firstChanged, c.firstChanged);
    EXPECT_EQ(d.firstUnexpected, c.firstUnexpected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StreamCompare,
    ::testing::Values(
        Diff{"Whole", {}, {}, {}, 0, 0, 0, -1, -1, -1},
        Diff{"EveryFiveHundredthDropped",
             {499, 999, 1499, 1999, 2499, 2999, 3499, 3999},
             {},
             {},
             8,
             0,
             0,
             499,
             -1,
             -1},
        Diff{"EveryThousandthChanged", {}, {999, 1999, 2999, 3999}, {}, 0, 4, 0, -1, 999, -1},
        Diff{"ABatchLost",
             {256, 257, 258, 259, 260, 261, 262, 263, 264, 265},
             {},
             {},
             10,
             0,
             0,
             256,
             -1,
             -1},
        Diff{"LastOnesDropped", {4094, 4095}, {}, {}, 2, 0, 0, 4094, -1, -1},
        Diff{"FirstAndLastChanged", {}, {0, 4095}, {}, 0, 2, 0, -1, 0, -1},
        Diff{"ExtraByteAndADrop", {3000}, {}, {100}, 1, 0, 1, 3000, -1, 100},
        Diff{"DropThenChange", {10}, {20}, {}, 1, 1, 0, 10, 20, -1}),
    [](const ::testing::TestParamInfo<Diff> &info) { return std::string(info.param.name); });

TEST(StreamCompare, NothingBackIsAllMissingAndNothingChanged)
{
    const std::vector<uint8_t> sent(100, 7), back;
    const factory::StreamDiff d =
        factory::compareStreams(sent, back, [](uint8_t a, uint8_t b) { return a == b; });
    EXPECT_EQ(d.missing, 100u);
    EXPECT_EQ(d.firstMissing, 0);
    EXPECT_EQ(d.changed, 0u);
    EXPECT_EQ(d.unexpected, 0u);
}

// ------------------------------------------------------------ refusals

TEST(Refusal, SecondRunnerAndConsoleAreRefusedWhileOneRuns)
{
    Bench bench;
    ASSERT_TRUE(bench.started);
    // A run long enough for the others to try while it holds the unit.
    const std::string plan = bench.dir.write(
        "long.json", R"({"name": "long", "steps": [{"step": "analog", "input": "AI-24 CH1",
                         "seconds": 15, "timeout": 20, "mean": {"low": 0.495, "high": 0.505}}]})");
    std::vector<std::string> args = bench.runArgs("SN-A");
    args.insert(args.end(), {"--plan", plan});
    Process first;
    const std::string out1 = bench.dir.file("first.out");
    ASSERT_TRUE(first.start(KOVRA_FACTORY_PATH, args, out1, bench.dir.file("first.err")));
    ASSERT_TRUE(waitFor([&] { return readText(out1).find("unit SN-A") != std::string::npos; }, 20s))
        << readText(out1);

    const std::string holder = "(pid " + std::to_string(first.pid()) + ")";
    EXPECT_EQ(bench.factory(bench.runArgs("SN-B"), 20s), 2);
    EXPECT_NE(bench.output().find("in use by another program " + holder), std::string::npos)
        << bench.output();
    EXPECT_NE(bench.output().find("did not start"), std::string::npos) << bench.output();
    EXPECT_TRUE(stepLines(bench.output()).empty());

#ifdef KOVRA_CONSOLE_PATH
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    Process console;
    const std::string cout = bench.dir.file("console.out"), cerr = bench.dir.file("console.err");
    ASSERT_TRUE(console.start(KOVRA_CONSOLE_PATH, {}, cout, cerr));
    // The console starts the engine on its third clock tick.
    EXPECT_TRUE(
        waitFor([&] { return readText(cerr).find("PsramInit failed.") != std::string::npos; }, 10s))
        << readText(cout) << readText(cerr);
    EXPECT_NE(readText(cout).find("in use by another program " + holder), std::string::npos)
        << readText(cout);
    EXPECT_TRUE(console.running());
    console.stop(SIGKILL);
#endif

    // The first run goes on undisturbed.
    EXPECT_EQ(first.wait(90s), 0) << readText(out1);
}

TEST(Refusal, NoMemoryDeviceExitsTwoWithOneClearLine)
{
    Bench bench;
    setenv("KOVRA_MEM_DEVICE", bench.dir.file("no/such/file").c_str(), 1);
    EXPECT_EQ(bench.factory(bench.runArgs(), 20s), 2);
    EXPECT_NE(bench.output().find("kovra-factory: the exchange engine did not start on " +
                                  bench.dir.file("no/such/file")),
              std::string::npos)
        << bench.output();
    EXPECT_TRUE(bench.files(".json").empty());
}

// A plan that cannot be right is refused before the unit is touched, naming
// the key path.
struct BadPlan {
    const char *name;
    const char *json;
    const char *said;
};

class BadPlans : public ::testing::TestWithParam<BadPlan>
{
};

TEST_P(BadPlans, ExitTwoNamingTheKeyPath)
{
    const BadPlan &p = GetParam();
    TempDir dir;
    const std::string plan = dir.write("plan.json", p.json);
    setenv("KOVRA_MEM_DEVICE", dir.file("mem").c_str(), 1);
    const std::string out = dir.file("out"), err = dir.file("err");
    EXPECT_EQ(Process::run(KOVRA_FACTORY_PATH, {"run", "--serial", "X", "--plan", plan}, out, err),
              2);
    EXPECT_NE(readText(err).find(std::string("plan ") + plan + ": " + p.said), std::string::npos)
        << readText(err);
    EXPECT_TRUE(stepLines(readText(out)).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Plans, BadPlans,
    ::testing::Values(
        BadPlan{"NotJson", "{\"name\": \"p\",\n \"steps\": [}", "not valid JSON at line 2"},
        BadPlan{"StepsNotAList", R"({"name": "p", "steps": {"step": "memory-check"}})",
                "steps: expected a non-empty array of steps, got an object"},
        BadPlan{"WrongType",
                R"({"name": "p", "steps": [{"step": "memory-check"},
                   {"step": "loopback", "port": "RS485-1", "bytes": "many"}]})",
                "steps[1].bytes: expected an integer from 1 to 1048576, got \"many\""},
        BadPlan{"UnknownStep",
                R"({"name": "p", "steps": [{"step": "memory-check"}, {"step": "loopbak"}]})",
                "steps[1].step: unknown step \"loopbak\""},
        BadPlan{"UnknownKey",
                R"({"name": "p", "steps": [{"step": "presence", "board": "AI-24", "satus": 0}]})",
                "steps[0].satus: unknown key"},
        BadPlan{"UnknownBoard", R"({"name": "p", "steps": [{"step": "ao", "board": "AO-3"}]})",
                "steps[0].board: unknown \"AO-3\""},
        BadPlan{"LowAboveHigh",
                R"({"name": "p", "steps": [{"step": "analog", "input": "AI-24 CH1",
                   "mean": {"low": 2.5, "high": 1.5}}]})",
                "steps[0].mean.low: low 2.5 is above high 1.5"},
        BadPlan{"MissingLimits",
                R"({"name": "p", "steps": [{"step": "analog", "input": "AI-12 CH3"}]})",
                "steps[0].mean: missing"},
        // The wide limit would replace the narrow one and pass the unit.
        BadPlan{"LimitGivenTwice",
                R"({"name": "p", "steps": [{"step": "analog", "input": "AI-24 CH1",
                   "mean": {"low": 0.45, "high": 0.55, "high": 100}}]})",
                "steps[0].mean.high: duplicate key (given again at line 2)"},
        // The acquisition would leave no time for the first samples: always ERROR.
        BadPlan{"SecondsNotBelowTimeout",
                R"({"name": "p", "steps": [{"step": "analog", "input": "AI-24 CH1",
                   "seconds": 4, "mean": {"low": 0, "high": 1}}]})",
                "steps[0].seconds: 4 s is not below the step's timeout of 4 s"},
        BadPlan{"NegativeSampleLimit",
                R"({"name": "p", "steps": [{"step": "analog", "input": "AI-12 CH1",
                   "mean": {"low": 0, "high": 1}, "samples": {"low": -5}}]})",
                "steps[0].samples.low: expected a number from 0 to 1000000000, got -5"},
        BadPlan{"NegativeNoiseLimit",
                R"({"name": "p", "steps": [{"step": "analog", "input": "AI-12 CH1",
                   "mean": {"low": 0, "high": 1}, "noise_rms": {"high": -0.1}}]})",
                "steps[0].noise_rms.high: expected a number from 0 to 1000000000, got -0.1"},
        BadPlan{"PromptWithoutText",
                R"({"name": "p", "steps": [{"step": "prompt", "expect": "yes"}]})",
                "steps[0].text: missing (what the operator is asked)"},
        BadPlan{
            "PromptExpectingMaybe",
            R"({"name": "p", "steps": [{"step": "prompt", "text": "Green?", "expect": "maybe"}]})",
            "steps[0].expect: unknown \"maybe\""},
        // Steps that start together may touch nothing another of them uses.
        BadPlan{"TogetherSharingAPort",
                R"({"name": "p", "steps": [{"step": "memory-check"}, {"together": [
                   {"step": "self-check", "group": "RS485"},
                   {"step": "loopback", "port": "RS232-1"},
                   {"step": "loopback", "port": "RS485-2"}]}]})",
                "steps[1].together[2]: RS485-2 loopback uses RS485-2, as steps[1].together[0] "
                "(RS485 self-check) does: they cannot run together"},
        BadPlan{"TogetherSharingACanReceiver",
                R"({"name": "p", "steps": [{"together": [
                   {"step": "can", "from": "CAN1", "to": "CAN2"},
                   {"step": "self-check", "group": "CAN"}]}]})",
                "steps[0].together[1]: CAN self-check uses CAN1 sending, as steps[0].together[0] "
                "(CAN1 to CAN2) does"},
        BadPlan{"TogetherWithAPrompt",
                R"({"name": "p", "steps": [{"together": [{"step": "memory-check"},
                   {"step": "prompt", "text": "Green?", "expect": "yes"}]}]})",
                "steps[0].together[1]: a prompt step runs alone, never in a together"},
        BadPlan{"TogetherWithinATogether",
                R"({"name": "p", "steps": [{"together": [{"step": "memory-check"},
                   {"together": [{"step": "presence", "board": "AO-1"},
                                 {"step": "presence", "board": "AO-2"}]}]}]})",
                "steps[0].together[1].together: a together cannot hold another together"},
        BadPlan{"TogetherOfOne",
                R"({"name": "p", "steps": [{"together": [{"step": "memory-check"}]}]})",
                "steps[0].together: holds 1 step: a together starts at least two at once"},
        BadPlan{"TogetherWithAStepKey",
                R"({"name": "p", "steps": [{"together": [{"step": "memory-check"},
                   {"step": "presence", "board": "AO-1"}], "timeout": 3}]})",
                "steps[0].timeout: unknown key"},
        BadPlan{"TogetherMemberUnknownKey",
                R"({"name": "p", "steps": [{"together": [{"step": "memory-check"},
                   {"step": "presence", "board": "AO-1", "satus": 0}]}]})",
                "steps[0].together[1].satus: unknown key"},
        BadPlan{"StepsGivenTwice",
                R"({"name": "p", "steps": [{"step": "memory-check"}],
                   "steps": [{"step": "presence", "board": "AI-24"}]})",
                "steps: duplicate key (given again at line 2)"}),
    [](const ::testing::TestParamInfo<BadPlan> &info) { return std::string(info.param.name); });

// A plan is read with limits: a device never ends, a FIFO would wait in the
// open for a writer, a huge plan would take the memory of the unit.
TEST(Plans, FileThatCannotBeAPlanIsRefusedWithOneLine)
{
    TempDir dir;
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string big = dir.write("big.json", std::string((1 << 20) + 1, ' '));
    std::string steps;
    for (int i = 0; i <= 1000; ++i)
        steps += std::string(i ? ", " : "") + R"({"step": "memory-check"})";
    const std::string many = dir.write("many.json", R"({"name": "p", "steps": [)" + steps + "]}");
    const struct {
        std::string plan;
        std::string said;
    } cases[] = {
        {"/dev/zero", "plan /dev/zero: not a regular file"},
        {fifo, "plan " + fifo + ": not a regular file"},
        {dir.file("."), "plan " + dir.file(".") + ": not a regular file"},
        {big, "plan " + big + ": holds 1048577 bytes, more than the 1 MiB a plan may have"},
        {many, "plan " + many + ": steps: holds 1001 steps, more than the 1000 a plan may have"},
    };
    setenv("KOVRA_MEM_DEVICE", dir.file("mem").c_str(), 1);
    const std::string out = dir.file("out"), err = dir.file("err");
    for (const auto &c : cases) {
        EXPECT_EQ(
            Process::run(KOVRA_FACTORY_PATH, {"run", "--serial", "X", "--plan", c.plan}, out, err),
            2)
            << c.plan;
        EXPECT_EQ(readText(err), "kovra-factory: " + c.said + "\n");
        EXPECT_TRUE(stepLines(readText(out)).empty());
    }
}

TEST(CommandLine, HelpUsageErrorsAndTheDefaultPlan)
{
    TempDir dir;
    const std::string out = dir.file("out"), err = dir.file("err");
    const auto run = [&](const std::vector<std::string> &args) {
        return Process::run(KOVRA_FACTORY_PATH, args, out, err);
    };
    EXPECT_EQ(run({"--help"}), 0);
    for (const char *word :
         {"run --serial SN", "history --serial SN", "sync", "--plan", "--db", "--out",
          "postgresql://", "Exit status", "KOVRA_MEM_DEVICE", "--fixture", "KOVRA_FACTORY_DB",
          "kovra-factory/station.json", "/etc/kovra-factory/station.json",
          "The command line\nwins, then the environment, then the station file"})
        EXPECT_NE(readText(out).find(word), std::string::npos) << word;

    struct Usage {
        std::vector<std::string> args;
        const char *said;
    };
    const Usage usages[] = {
        {{}, "no command given"},
        {{"test"}, "unknown command \"test\""},
        {{"run"}, "run needs --serial SN"},
        {{"run", "--serial", "../etc"}, "--serial:"},
        // The bytes would be stored as U+FFFD: two different serials filed as one.
        {{"run", "--serial",
          "SN\xff\xfe"
          "1"},
         "it is not valid UTF-8"},
        {{"history", "--serial", "X", "--out", "/tmp"}, "history takes no --out"},
        {{"run", "--serial", "X", "--db", "mysql://h/db"}, "--db:"},
        {{"run", "--serial", "X", "--plan", "/no/such/plan.json"}, "cannot read the file"},
    };
    for (const Usage &u : usages) {
        EXPECT_EQ(run(u.args), 2) << u.said;
        EXPECT_NE(readText(err).find(u.said), std::string::npos) << readText(err);
    }

    // The default plan as printed is a plan file that loads as it is.
    ASSERT_EQ(run({"plan"}), 0);
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(readText(out)));
    ASSERT_TRUE(doc.isObject());
    int steps = 0, togethers = 0;
    for (const QJsonValue &v : doc.object().value("steps").toArray()) {
        const QJsonArray together = v.toObject().value("together").toArray();
        steps += together.isEmpty() ? 1 : together.size();
        togethers += !together.isEmpty();
    }
    EXPECT_EQ(steps, kDefaultSteps);
    EXPECT_GT(togethers, 0) << "the default plan runs its ports and channels at once";
}

} // namespace
