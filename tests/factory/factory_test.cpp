// kovra-factory end to end: whole runs of the runner as a process against a
// kovra-sim process, units broken one way each, a silent co-processor, a line
// of units, interrupts; what it prints, its exit status, the record it keeps
// and the commands the simulator logged are checked; nothing is mocked.
#include "tests/factory/factory_bench.h"

namespace {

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
    // in the record's messages, where the line leaves out what its step's name says already
    std::vector<std::string> recorded = {};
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
    std::string messages;
    for (const factory::Step &s : r.steps)
        messages += s.message.toStdString() + "\n";
    for (const std::string &s : b.recorded)
        EXPECT_NE(messages.find(s), std::string::npos) << s << " not in:\n" << messages;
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
                "RS485-3: self-check failed (code 0xE001)", "error code 0x0003", "RS232-2 loopback",
                "4096 of 4096 B missing (first at 0)", "AO-1 output 1: open circuit",
                "AO-1 output 12: open circuit", "AO-2 output 6: open circuit",
                "AI-12 CH5: AI-12 board not connected"},
               // Nothing back: nothing judged changed; the memory check's code kept, not judged.
               {{"RS232-2 loopback", "bytes_back", 0},
                {"RS232-2 loopback", "bytes_missing", 4096},
                {"RS232-2 loopback", "bytes_changed", kNoValue},
                {"memory check", "error code", 3}},
               {"RS232-2: 4096 of 4096 B missing (first at 0)"}},
        Broken{"broken-rs485-3-corrupt.json",
               {"RS485-3 loopback"},
               {"RS485-3 loopback", "0 of 4096 B missing, 4 changed (first at 999: sent 0x"},
               {{"RS485-3 loopback", "bytes_back", 4096},
                {"RS485-3 loopback", "bytes_missing", 0},
                {"RS485-3 loopback", "bytes_changed", 4}},
               {"RS485-3: 0 of 4096 B missing, 4 changed (first at 999: sent 0x"}},
        Broken{"broken-rs232-1-drop.json",
               {"RS232-1 loopback"},
               {"s: 8 of 4096 B missing (first at 499), 0 changed"},
               {{"RS232-1 loopback", "bytes_back", 4088},
                {"RS232-1 loopback", "bytes_missing", 8},
                {"RS232-1 loopback", "bytes_changed", 0}},
               {"RS232-1: 8 of 4096 B missing (first at 499), 0 changed"}},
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
               {"received RS485-2's bytes", "received RS485-1's bytes"},
               {},
               {"RS485-1: received RS485-2's bytes", "RS485-2: received RS485-1's bytes"}},
        Broken{"broken-crossed-dio.json",
               {"DO8/DI8"},
               {"DI1: received DO2's levels", "DI2: received DO1's levels"}},
        Broken{"broken-ai24-ch2-level.json",
               {"AI-24 CH2"},
               {"s: mean 1.1000 V above the high limit 1.0050 V"},
               {},
               {"AI-24 CH2: mean 1.1000 V above the high limit 1.0050 V"}},
        Broken{"broken-ai12-ch4-noisy.json",
               {"AI-12 CH4"},
               {"s: peak-to-peak noise", "above the high limit 5.00 mV"},
               {},
               {"AI-12 CH4: peak-to-peak noise"}}),
    [](const ::testing::TestParamInfo<Broken> &info) {
        std::string name = info.param.scenario;
        name = name.substr(0, name.find('.'));
        for (char &c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

// ------------------------------------------------------------ a silent co-processor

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
    // Whose it is and what to do, beneath the verdict line; the steps not measured listed.
    EXPECT_NE(bench.output().find("The unit was not judged: the co-processor stopped answering. "
                                  "Check the fixture and its cable, then test the unit again."),
              std::string::npos)
        << bench.output();
    EXPECT_NE(bench.output().find("Not measured: " + std::string(p.stepName)), std::string::npos)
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
    // the step's name once in its line; the record names it for the programs that read it
    EXPECT_NE(lines[0].rest.find(" s: time-out after 0.2 s while walking the outputs (pattern "),
              std::string::npos)
        << lines[0].rest;
    EXPECT_TRUE(bench.record().steps.value(0).message.startsWith(
        QStringLiteral("DO8/DI8: time-out after 0.2 s while walking the outputs (pattern ")))
        << bench.record().steps.value(0).message.toStdString();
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

} // namespace

// ------------------------------------------------------------ silence proves nothing

// When a run's steps started: its first line is printed just before them.
const char kRunStarted[] = "kovra-factory ";

// A silent co-processor, as each step saw it: nothing FAILs on the good fixture,
// no step PASSes on evidence taken in a silence (none ends later than 0.1 s into
// it), and a silence longer than the link time-out during the steps ends the run
// in ERROR, every step started after it SKIPPED.
void expectNothingJudgedOnSilence(const factory::Record &r, const QDateTime &silenceFrom,
                                  int status, const std::string &output)
{
    bool caught = false;
    for (const factory::Step &s : r.steps) {
        EXPECT_NE(s.outcome, factory::Outcome::Fail)
            << s.name.toStdString() << ": " << s.message.toStdString() << output;
        if (s.outcome == factory::Outcome::Skipped)
            continue;
        const QDateTime end = s.startTime.addMSecs(qint64(s.durationS * 1000));
        if (s.outcome == factory::Outcome::Pass) {
            EXPECT_LE(end, silenceFrom.addMSecs(100))
                << s.name.toStdString() << " passed " << silenceFrom.msecsTo(end)
                << " ms into the silence";
        }
        caught = caught || s.outcome == factory::Outcome::Error;
        if (s.startTime > silenceFrom.addMSecs(100))
            ADD_FAILURE() << s.name.toStdString() << " started after the link was lost";
    }
    EXPECT_EQ(status, caught ? 1 : 0) << output;
    EXPECT_EQ(r.outcome, caught ? factory::Outcome::Error : factory::Outcome::Pass);
}

// Units one after another on one simulator, each frozen (SIGSTOP, then SIGCONT
// 3 s later) at another instant of its run: in the presences, the
// self-checks, the loopbacks, the DO walk, the AI-12 acquisitions and their
// stop proofs, the AI-24 stop proofs, and after the steps.
TEST(Silence, FreezesAtInstantsOverAWholeRunJudgeNothing)
{
    Bench bench;
    ASSERT_TRUE(bench.started);
    const double instants[] = {0.02, 0.07, 0.2, 0.45, 0.7, 0.85, 1.3, 1.55, 1.9};
    int unit = 0;
    for (const double at : instants) {
        SCOPED_TRACE("frozen " + std::to_string(at) + " s into the run");
        QDir(QString::fromStdString(bench.out())).removeRecursively();
        Process runner;
        ASSERT_TRUE(runner.start(KOVRA_FACTORY_PATH, bench.runArgs("SN-F" + std::to_string(++unit)),
                                 bench.stdoutFile(), bench.stderrFile()));
        ASSERT_TRUE(
            waitFor([&] { return bench.output().find(kRunStarted) != std::string::npos; }, 30s));
        std::this_thread::sleep_for(std::chrono::milliseconds(int(at * 1000)));
        const QDateTime frozen = QDateTime::currentDateTimeUtc();
        bench.sim.signal(SIGSTOP);
        std::this_thread::sleep_for(3s);
        bench.sim.signal(SIGCONT);
        const int status = runner.wait(60s);
        expectNothingJudgedOnSilence(bench.record(), frozen, status, bench.output());
        // Said while it lasts, and once it answers again.
        if (at < 1.6) {
            EXPECT_NE(bench.output().find("co-processor not answering (0."), std::string::npos)
                << bench.output();
            EXPECT_NE(bench.output().find("co-processor answers again (silent for "),
                      std::string::npos);
        }
        std::this_thread::sleep_for(300ms); // the next unit goes in
    }
}

// The simulator's own pause (it goes on converting, but leaves the exchanges
// unanswered) at instants timed from its first exchange, one simulator each:
// the silence began where the steps the lost link caught stopped hearing answers,
// the link time-out before they ended.
class PausedRun : public ::testing::TestWithParam<double>
{
};

TEST_P(PausedRun, JudgesNothingOnTheSilence)
{
    TempDir files;
    std::ostringstream pause;
    pause << R"({"faults": [{"type": "pause", "at": )" << GetParam() << R"(, "for": 3}]})";
    Bench bench(files.write("pause.json", pause.str()));
    ASSERT_TRUE(bench.started);
    const int status = bench.factory(bench.runArgs(), 60s);
    const factory::Record r = bench.record();
    QDateTime lost;
    for (const factory::Step &s : r.steps)
        if (s.outcome == factory::Outcome::Error) {
            const QDateTime end = s.startTime.addMSecs(qint64(s.durationS * 1000) - 500);
            lost = lost.isValid() ? std::min(lost, end) : end;
        }
    ASSERT_TRUE(lost.isValid() || status == 0) << bench.output();
    expectNothingJudgedOnSilence(r, lost.isValid() ? lost : r.endTime, status, bench.output());
}

// In the presences, the loopbacks, the DO walk and AI-12 acquisitions, the AI-12
// stop proofs, the AI-24 acquisitions and their stop proofs.
INSTANTIATE_TEST_SUITE_P(Instants, PausedRun,
                         ::testing::Values(0.04, 0.15, 0.25, 0.4, 0.55, 0.8, 0.95, 1.1, 1.3, 1.45,
                                           1.65, 1.8),
                         [](const ::testing::TestParamInfo<double> &info) {
                             return "At" + std::to_string(int(info.param * 1000)) + "ms";
                         });

// ------------------------------------------------------------ short stalls

// The co-processor silent for 0.3 s (shorter than the link time-out) inside a
// step of each kind that a stall may spoil: the step is measured again once the
// link answers steadily and PASSes, both attempts in the record, the first with
// its stall; the run's link measurements count it.
class ShortStall : public ::testing::TestWithParam<PauseIn>
{
};

TEST_P(ShortStall, StepRunsAgainAndPassesWithBothAttemptsKept)
{
    const PauseIn &p = GetParam();
    TempDir files;
    std::ostringstream pause;
    pause << R"({"faults": [{"type": "pause", "at": )" << p.at << R"(, "for": 0.3}]})";
    Bench bench(files.write("stall.json", pause.str()));
    ASSERT_TRUE(bench.started);
    const std::string plan = planFile(files, p.name, std::string(p.step) + ", " + kAfterStep);
    std::vector<std::string> args = bench.runArgs();
    args.insert(args.end(), {"--plan", plan});
    EXPECT_EQ(bench.factory(args, 60s), 0) << bench.output() << bench.errors();
    EXPECT_NE(bench.output().find(std::string(p.stepName) + ": again after a stall"),
              std::string::npos)
        << bench.output();

    const factory::Record r = bench.record();
    ASSERT_EQ(r.steps.size(), 2);
    const factory::Step &s = r.steps[0];
    EXPECT_EQ(s.outcome, factory::Outcome::Pass) << s.message.toStdString();
    ASSERT_EQ(s.attempts.size(), 2) << bench.output();
    EXPECT_FALSE(s.attempts[0].stalls.isEmpty());
    EXPECT_TRUE(s.attempts[1].stalls.isEmpty());
    EXPECT_EQ(s.attempts[1].outcome, factory::Outcome::Pass);
    EXPECT_TRUE(s.attempts[1].measurements == s.measurements);
    EXPECT_LE(s.attempts[0].startTime, s.attempts[1].startTime);
    ASSERT_EQ(r.link.size(), 2);
    EXPECT_EQ(r.link[0].name, QStringLiteral("stalls"));
    EXPECT_GE(r.link[0].value, 1);
    EXPECT_EQ(r.link[1].name, QStringLiteral("longest_stall"));
    EXPECT_NEAR(r.link[1].value, 0.3, 0.1);
    EXPECT_EQ(r.link[1].outcome, factory::Outcome::Info);

    // Every store keeps the attempts: the database gives back the same record.
    QVector<factory::Record> stored;
    QString error;
    ASSERT_TRUE(factory::loadRecords(QStringLiteral("SN-1"), QString::fromStdString(bench.db()),
                                     &stored, &error))
        << error.toStdString();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_TRUE(stored[0] == r);
    const std::vector<std::string> xml = bench.files(".xml"), html = bench.files(".html");
    ASSERT_EQ(xml.size(), 1u);
    EXPECT_NE(readText(xml[0]).find("attempt 1: "), std::string::npos);
    EXPECT_NE(readText(xml[0]).find("link.longest_stall"), std::string::npos);
    ASSERT_EQ(html.size(), 1u);
    EXPECT_NE(readText(html[0]).find("attempt 2: PASS"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ShortStall,
    ::testing::Values(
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

// A step allowed one attempt stalls in it: ERROR, saying so, nothing it measured
// taken as a verdict; with a limit on the longest stall, the run FAILs on it.
TEST(Stalls, EveryAttemptStalledIsErrorAndALimitOnTheLongestStallFails)
{
    TempDir files;
    Bench bench(
        files.write("stall.json", R"({"faults": [{"type": "pause", "at": 0.05, "for": 0.3}]})"));
    ASSERT_TRUE(bench.started);
    const std::string plan = files.write(
        "one.json", R"({"name": "one", "link": {"longest_stall": {"high": 0.2}}, "steps": [
            {"step": "loopback", "port": "RS485-3", "attempts": 1}, )" +
                        std::string(kAfterStep) + "]}");
    std::vector<std::string> args = bench.runArgs();
    args.insert(args.end(), {"--plan", plan});
    EXPECT_EQ(bench.factory(args, 60s), 1) << bench.output();
    const factory::Record r = bench.record();
    ASSERT_EQ(r.steps.size(), 2);
    EXPECT_EQ(r.steps[0].outcome, factory::Outcome::Error);
    EXPECT_TRUE(r.steps[0].message.startsWith(
        "RS485-3 loopback: the co-processor stalled in every attempt (longest 0.3"))
        << r.steps[0].message.toStdString();
    EXPECT_TRUE(r.steps[0].message.endsWith("s): nothing it measured can be trusted"));
    EXPECT_TRUE(r.steps[0].measurements.isEmpty());
    ASSERT_EQ(r.steps[0].attempts.size(), 1);
    EXPECT_FALSE(r.steps[0].attempts[0].stalls.isEmpty());
    EXPECT_EQ(r.steps[1].outcome, factory::Outcome::Pass);
    ASSERT_EQ(r.link.size(), 2);
    EXPECT_EQ(r.link[1].outcome, factory::Outcome::Fail);
    EXPECT_EQ(r.outcome, factory::Outcome::Fail);
    EXPECT_NE(bench.output().find("the co-processor's link: longest_stall"), std::string::npos)
        << bench.output();
}

// Units one after another on one simulator, each frozen for 0.3 s at another
// instant of the default run: every run PASSes, the steps the stall caught
// measured again.
TEST(Stalls, ShortFreezesOverAWholeRunLeaveEveryRunPassing)
{
    Bench bench;
    ASSERT_TRUE(bench.started);
    const double instants[] = {0.03, 0.15, 0.4, 0.7, 1.1, 1.4};
    int unit = 0;
    for (const double at : instants) {
        SCOPED_TRACE("frozen 0.3 s at " + std::to_string(at) + " s into the run");
        QDir(QString::fromStdString(bench.out())).removeRecursively();
        Process runner;
        ASSERT_TRUE(runner.start(KOVRA_FACTORY_PATH, bench.runArgs("SN-S" + std::to_string(++unit)),
                                 bench.stdoutFile(), bench.stderrFile()));
        ASSERT_TRUE(
            waitFor([&] { return bench.output().find(kRunStarted) != std::string::npos; }, 30s));
        std::this_thread::sleep_for(std::chrono::milliseconds(int(at * 1000)));
        bench.sim.signal(SIGSTOP);
        std::this_thread::sleep_for(300ms);
        bench.sim.signal(SIGCONT);
        EXPECT_EQ(runner.wait(60s), 0) << bench.output();
        const factory::Record r = bench.record();
        EXPECT_EQ(r.outcome, factory::Outcome::Pass);
        ASSERT_EQ(r.link.size(), 2);
        EXPECT_GE(r.link[0].value, 1) << "the stall counted";
        std::this_thread::sleep_for(300ms);
    }
}

// ------------------------------------------------------------ record files

// A run killed between its record files' temporaries and their names leaves
// them hidden in --out: the next run there removes those that are provably a
// run's own (their name, older than a minute); a fresh one and other files stay.
TEST(Keeping, StaleTemporariesOfKilledRunsAreRemovedByTheNextRun)
{
    Bench bench;
    ASSERT_TRUE(bench.started);
    TempDir files;
    const std::string plan = planFile(files, "short", R"({"step": "presence", "board": "AI-24"})");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(bench.out())));
    const auto plant = [&](const std::string &name, int ageSeconds) {
        const std::string path = bench.out() + "/" + name;
        std::FILE *f = std::fopen(path.c_str(), "w");
        EXPECT_NE(f, nullptr);
        if (f) {
            std::fputs("{", f);
            std::fclose(f);
        }
        const time_t then = time(nullptr) - ageSeconds;
        const timespec times[2] = {{then, 0}, {then, 0}};
        EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        return path;
    };
    const std::string stale[] = {plant(".SN-K-20270104T010203Z.json.Ab3dE9", 120),
                                 plant(".SN-K-20270104T010203Z.xml.x0Y1z2", 120),
                                 plant(".SN-K-20270104T010203Z-2.html.QQQQQQ", 3600)};
    const std::string kept[] = {plant(".SN-K-20270104T010204Z.json.Fresh1", 5),
                                plant(".notes.json.Ab3dE9", 120), plant("notes.txt", 3600)};
    std::vector<std::string> args = bench.runArgs("SN-K");
    args.insert(args.end(), {"--plan", plan});
    ASSERT_EQ(bench.factory(args), 0) << bench.output();
    for (const std::string &p : stale)
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(p))) << p;
    for (const std::string &p : kept)
        EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(p))) << p;
    EXPECT_EQ(bench.files(".json").size(), 1u);
}

// ------------------------------------------------------------ the retest look-up

// A database that refuses the connection says nothing about the unit, as a slow
// one: the run says so, and the unit's run still in its spool is the one it repeats.
TEST(Retest, RefusedDatabaseIsNoAnswerAndTheSpoolStillCounts)
{
    Bench bench;
    ASSERT_TRUE(bench.started);
    TempDir files;
    const std::string plan = planFile(files, "short", R"({"step": "presence", "board": "AI-24"})");
    // Nothing listens on port 1: every connection is refused at once.
    const std::vector<std::string> args = {
        "run",   "--serial", "SN-Q", "--plan", plan, "--db", "postgresql://kovra@127.0.0.1:1/none",
        "--out", bench.out()};
    ASSERT_EQ(bench.factory(args), 0) << bench.output();
    const factory::Record first = bench.record();
    EXPECT_TRUE(first.retestOf.isEmpty());
    EXPECT_NE(bench.output().find("the record database did not say ("), std::string::npos)
        << bench.output();
    EXPECT_NE(bench.output().find("whether this unit was tested before; the record names no "
                                  "earlier run"),
              std::string::npos)
        << bench.output();
    QDir(QString::fromStdString(bench.out())).removeRecursively();

    ASSERT_EQ(bench.factory(args), 0) << bench.output();
    EXPECT_EQ(bench.record().retestOf, first.runId);
    EXPECT_NE(bench.output().find("retest of run " + first.runId.toStdString()), std::string::npos)
        << bench.output();
    EXPECT_NE(bench.output().find("the record names only the unit's run still in its spool"),
              std::string::npos)
        << bench.output();
}
