// kovra-factory on a loaded line: the co-processor leaving a few exchanges
// unanswered (shorter than a stall), as one slow core shared by the engine, the
// runner and the co-processor does, and the console itself descheduled while
// the co-processor answers on. A good unit is never FAILed for either; a broken
// one still FAILs on what is broken.
#include "tests/factory/factory_bench.h"

namespace {

const char kNext[] = R"({"step": "presence", "board": "AO-2"})";

// The co-processor skips 40 ms of exchanges `at` seconds after the first one
// (below the plan's stall time of 0.1 s): what the console sent in them is lost.
std::string missScenario(const TempDir &files, double at, const std::string &broken = {})
{
    std::ostringstream s;
    s << "{" << broken << (broken.empty() ? "" : ", ") << R"("faults": [{"type": "pause", "at": )"
      << at << R"(, "for": 0.04}]})";
    return files.write("miss.json", s.str());
}

struct MissIn {
    const char *name;
    const char *step;
    const char *stepName;
    double at;
    const char *broken; // the scenario's own keys: what the unit has wrong; empty: nothing
    const char *said;   // in a broken unit's message
    bool hit;           // the skipped exchanges surely carried what the step sent
};

class MissedExchanges : public ::testing::TestWithParam<MissIn>
{
};

// A good unit PASSes (its spoiled attempt measured again, kept with how many
// exchanges went unanswered); a broken one FAILs on its fault, from an attempt
// the co-processor answered throughout.
TEST_P(MissedExchanges, GoodUnitRunsAgainAndPassesBrokenUnitStillFails)
{
    const MissIn &p = GetParam();
    const bool broken = *p.broken != 0;
    TempDir files;
    Bench bench(missScenario(files, p.at, p.broken));
    ASSERT_TRUE(bench.started);
    const std::string plan = planFile(files, p.name, std::string(p.step) + ", " + kNext);
    std::vector<std::string> args = bench.runArgs();
    args.insert(args.end(), {"--plan", plan});
    EXPECT_EQ(bench.factory(args, 60s), broken ? 1 : 0) << bench.output() << bench.errors();

    const factory::Record r = bench.record();
    ASSERT_EQ(r.steps.size(), 2) << bench.output();
    const factory::Step &s = r.steps[0];
    EXPECT_EQ(s.outcome, broken ? factory::Outcome::Fail : factory::Outcome::Pass)
        << s.message.toStdString() << "\n"
        << bench.output();
    if (broken) {
        EXPECT_NE(s.message.indexOf(QLatin1String(p.said)), -1) << s.message.toStdString();
    }
    EXPECT_EQ(s.message.indexOf(QLatin1String("unanswered")), -1) << s.message.toStdString();
    if (p.hit) {
        ASSERT_EQ(s.attempts.size(), 2) << bench.output();
        EXPECT_NE(bench.output().find(std::string(p.stepName) + ": again after a stall"),
                  std::string::npos);
    }
    for (int i = 0; i < s.attempts.size(); ++i) {
        const factory::Attempt &a = s.attempts[i];
        EXPECT_TRUE(a.stalls.isEmpty()) << "40 ms is no stall";
        const bool last = i == s.attempts.size() - 1;
        EXPECT_EQ(a.message.contains(QLatin1String("exchanges unanswered by the co-processor")),
                  !last)
            << a.message.toStdString();
    }
    ASSERT_EQ(r.link.size(), 2);
    EXPECT_EQ(r.link[0].value, 0) << "no stall counted";
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, MissedExchanges,
    ::testing::Values(
        MissIn{"Loopback", R"({"step": "loopback", "port": "RS485-3"})", "RS485-3 loopback", 0.12,
               "", "", true},
        MissIn{"LoopbackBroken", R"({"step": "loopback", "port": "RS232-1"})", "RS232-1 loopback",
               0.12, R"("serialFaults": {"RS232-1": {"dropEvery": 500}})", "RS232-1: 8 of 4096 B",
               false},
        MissIn{"Can", R"({"step": "can", "from": "CAN2", "to": "CAN1", "frames": 1000})",
               "CAN2 to CAN1", 0.12, "", "", true},
        MissIn{"CanBroken", R"({"step": "can", "from": "CAN1", "to": "CAN2", "frames": 1000})",
               "CAN1 to CAN2", 0.12, R"("canFaults": {"CAN1": {"dropEvery": 25}})",
               "40 of 1000 frames missing on CAN2", false},
        MissIn{"DoDi", R"({"step": "dio", "pairs": [1, 2, 3, 4, 5, 6, 7, 8]})", "DO8/DI8", 0.15, "",
               "", false},
        MissIn{"DoDiBroken", R"({"step": "dio", "pairs": [1, 2, 3, 4, 5, 6, 7, 8]})", "DO8/DI8",
               0.15, R"("dio": {"stuck": {"DI5": 1}})", "DI5 stuck at 1", false},
        MissIn{"Ai12",
               R"({"step": "analog", "input": "AI-12 CH3", "mean": {"low": 0.7, "high": 0.8}})",
               "AI-12 CH3", 0.55, "", "", false}),
    [](const ::testing::TestParamInfo<MissIn> &info) { return std::string(info.param.name); });

// The console descheduled for longer than the link time-out (SIGSTOP, SIGCONT
// 0.8 s later) while the co-processor goes on answering, at instants of the
// default run, units one after another on one simulator: no link is lost, no
// stall counted and no step fails for the console's own lateness.
TEST(Lateness, ConsoleDescheduledWhileTheCoProcessorAnswersBlamesNothing)
{
    Bench bench;
    ASSERT_TRUE(bench.started);
    const double instants[] = {0.1, 0.5, 1.0};
    int unit = 0;
    for (const double at : instants) {
        SCOPED_TRACE("console stopped 0.8 s at " + std::to_string(at) + " s into the run");
        QDir(QString::fromStdString(bench.out())).removeRecursively();
        Process runner;
        ASSERT_TRUE(runner.start(KOVRA_FACTORY_PATH, bench.runArgs("SN-L" + std::to_string(++unit)),
                                 bench.stdoutFile(), bench.stderrFile()));
        ASSERT_TRUE(waitFor(
            [&] { return bench.output().find("engine started on") != std::string::npos; }, 30s));
        std::this_thread::sleep_for(std::chrono::milliseconds(int(at * 1000)));
        runner.signal(SIGSTOP);
        std::this_thread::sleep_for(800ms);
        runner.signal(SIGCONT);
        EXPECT_EQ(runner.wait(60s), 0) << bench.output();
        const factory::Record r = bench.record();
        EXPECT_EQ(r.outcome, factory::Outcome::Pass) << bench.output();
        for (const factory::Step &s : r.steps)
            EXPECT_NE(s.outcome, factory::Outcome::Fail) << s.message.toStdString();
        ASSERT_EQ(r.link.size(), 2);
        EXPECT_EQ(r.link[0].value, 0) << "the console's own lateness is no stall";
        EXPECT_EQ(bench.output().find("co-processor not answering"), std::string::npos)
            << bench.output();
    }
}

// A step's own time runs out while the console is descheduled (SIGSTOP inside
// a loopback of 0.6 s, SIGCONT 0.5 s later): no verdict on the port, an ERROR
// that says the console fell behind, the next step measured as usual.
TEST(Lateness, StepOutOfItsTimeWhileTheConsoleWasStoppedIsTheConsolesError)
{
    Bench bench;
    ASSERT_TRUE(bench.started);
    TempDir files;
    const std::string plan = planFile(
        files, "late",
        std::string(R"({"step": "loopback", "port": "RS485-3", "timeout": 0.6, "attempts": 1}, )") +
            kNext);
    std::vector<std::string> args = bench.runArgs();
    args.insert(args.end(), {"--plan", plan});
    Process runner;
    ASSERT_TRUE(runner.start(KOVRA_FACTORY_PATH, args, bench.stdoutFile(), bench.stderrFile()));
    ASSERT_TRUE(waitFor(
        [&] { return bench.output().find("engine started on") != std::string::npos; }, 30s));
    std::this_thread::sleep_for(150ms);
    runner.signal(SIGSTOP);
    std::this_thread::sleep_for(500ms);
    runner.signal(SIGCONT);
    EXPECT_EQ(runner.wait(60s), 1) << bench.output();
    const factory::Record r = bench.record();
    ASSERT_EQ(r.steps.size(), 2) << bench.output();
    EXPECT_EQ(r.steps[0].outcome, factory::Outcome::Error);
    EXPECT_NE(r.steps[0].message.indexOf(QLatin1String("the console fell behind its exchanges in "
                                                       "every attempt")),
              -1)
        << r.steps[0].message.toStdString();
    EXPECT_TRUE(r.steps[0].measurements.isEmpty());
    EXPECT_EQ(r.steps[1].outcome, factory::Outcome::Pass);
    EXPECT_EQ(r.outcome, factory::Outcome::Error);
}

} // namespace
