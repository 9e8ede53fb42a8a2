// The command line of kovra-factory: a second runner refused, no memory
// device, plans that cannot be read, --help and the default plan.
#include "tests/factory/factory_bench.h"

namespace {

// ------------------------------------------------------------ refusals

TEST(Refusal, SecondRunnerAndConsoleAreRefusedWhileOneRuns)
{
    Bench bench;
    // The bench has to be up before a runner is started on it, so a bench that failed ends the
    // test here.
    ASSERT_TRUE(bench.started);
    // A run long enough for the others to try while it holds the unit.
    const std::string plan = bench.dir.write(
        "long.json", R"({"name": "long", "steps": [{"step": "analog", "input": "AI-24 CH1",
                         "seconds": 15, "timeout": 20, "mean": {"low": 0.495, "high": 0.505}}]})");
    // The extra --plan replaces nothing in the bench's usual arguments; it is added behind them,
    // so that only the first runner gets the long plan.
    std::vector<std::string> args = bench.runArgs("SN-A");
    args.insert(args.end(), {"--plan", plan});
    Process first;
    const std::string out1 = bench.dir.file("first.out");
    ASSERT_TRUE(first.start(KOVRA_FACTORY_PATH, args, out1, bench.dir.file("first.err")));
    // start() returns while the runner is still coming up. The line with the serial shows that it
    // has got as far as its unit; a second runner started sooner could take the unit first, and
    // the roles would be swapped.
    ASSERT_TRUE(waitFor([&] { return readText(out1).find("unit SN-A") != std::string::npos; }, 20s))
        << readText(out1);

    // The refusal has to name the process that holds the unit, so the expected text is built from
    // the first runner's own pid.
    const std::string holder = "(pid " + std::to_string(first.pid()) + ")";
    EXPECT_EQ(bench.factory(bench.runArgs("SN-B"), 20s), 2);
    EXPECT_NE(bench.output().find("in use by another program " + holder), std::string::npos)
        << bench.output();
    EXPECT_NE(bench.output().find("did not start"), std::string::npos) << bench.output();
    // Exit status and message could be right and the unit still have been touched. No step line
    // means that nothing of the plan was run.
    EXPECT_TRUE(stepLines(bench.output()).empty());

#ifdef KOVRA_CONSOLE_PATH
    // Lets the Qt program run on a machine without a display.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    Process console;
    const std::string cout = bench.dir.file("console.out"), cerr = bench.dir.file("console.err");
    ASSERT_TRUE(console.start(KOVRA_CONSOLE_PATH, {}, cout, cerr));
    // The console starts the engine on its third clock tick.
    EXPECT_TRUE(
        waitFor([&] { return readText(cerr).find("PsramInit failed.") != std::string::npos; }, 10s))
        << readText(cout) << readText(cerr);
    // The console reports the same holder, but on its standard output, while the failed engine
    // start is on its standard error.
    EXPECT_NE(readText(cout).find("in use by another program " + holder), std::string::npos)
        << readText(cout);
    // Unlike a second runner, which exits with 2, the console stays up without the engine, so the
    // test has to end it itself.
    EXPECT_TRUE(console.running());
    console.stop(SIGKILL);
#endif

    // The first run goes on undisturbed.
    EXPECT_EQ(first.wait(90s), 0) << readText(out1);
}

TEST(Refusal, NoMemoryDeviceExitsTwoWithOneClearLine)
{
    Bench bench;
    // The last argument makes setenv replace a value that is already set. The directories no/such
    // do not exist either, so the file cannot simply be created on opening.
    setenv("KOVRA_MEM_DEVICE", bench.dir.file("no/such/file").c_str(), 1);
    EXPECT_EQ(bench.factory(bench.runArgs(), 20s), 2);
    EXPECT_NE(bench.output().find("kovra-factory: the exchange engine did not start on " +
                                  bench.dir.file("no/such/file")),
              std::string::npos)
        << bench.output();
    // A run that never started must not leave a report that could be taken for a result of the
    // unit.
    EXPECT_TRUE(bench.files(".json").empty());
}

// A plan that cannot be right is refused before the unit is touched, naming
// the key path.
struct BadPlan {
    // Becomes the last part of the test's name, where GoogleTest accepts only letters, digits and
    // underscores.
    const char *name;
    const char *json;
    // What has to follow "plan <path>: " in the error. It is searched for, so a row may give just
    // the beginning of a longer message, as UnknownBoard does.
    const char *said;
};

// Holds nothing of its own; it only carries the parameter, so that every row becomes a test that
// can be run and can fail alone.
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
    // An engine that does not start also ends with status 2, so the status alone proves little.
    // The plan's path and the key path show that it was the plan that was refused.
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
        // Chinese beside the English: only where the plan names something itself.
        BadPlan{"ChineseOfADefaultName",
                R"({"name": "p", "steps": [{"step": "memory-check", "zh": {"name": "x"}}]})",
                "steps[0].zh: unknown key"},
        BadPlan{"ChineseKeyUnknown",
                R"({"name": "p", "steps": [{"step": "prompt", "text": "Green?", "expect": "yes",
                   "zh": {"question": "绿色？"}}]})",
                "steps[0].zh.question: unknown key"},
        BadPlan{"ChineseBlank",
                R"({"name": "p", "zh": {"name": " "}, "steps": [{"step": "memory-check"}]})",
                "zh.name: expected the words in Chinese, got \"\""},
        BadPlan{"ChinesePlanText",
                R"({"name": "p", "zh": {"text": "x"}, "steps": [{"step": "memory-check"}]})",
                "zh.text: unknown key"},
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
    // Nothing ever writes to this FIFO, so a program that opened it for reading in the ordinary
    // way would hang here and not fail.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // One byte more than 1 MiB. The content is blank, so a reader that ignored the size would
    // complain about the JSON and the message would not match.
    const std::string big = dir.write("big.json", std::string((1 << 20) + 1, ' '));
    std::string steps;
    // Runs from 0 to 1000 inclusive, which makes 1001 steps, one over the limit. The text is only
    // about 26 KB and valid JSON, so the count is the one thing that can refuse it.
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
        // Compared whole and not searched: one line with the reason, and nothing before or after
        // it.
        EXPECT_EQ(readText(err), "kovra-factory: " + c.said + "\n");
        EXPECT_TRUE(stepLines(readText(out)).empty());
    }
}

TEST(CommandLine, HelpUsageErrorsAndTheDefaultPlan)
{
    TempDir dir;
    const std::string out = dir.file("out"), err = dir.file("err");
    // Each call writes to the same two files, so their content has to be checked before the next
    // call.
    const auto run = [&](const std::vector<std::string> &args) {
        return Process::run(KOVRA_FACTORY_PATH, args, out, err);
    };
    EXPECT_EQ(run({"--help"}), 0);
    // Pieces of the help an operator depends on: commands, options, environment variables, where
    // the station file is looked for and which setting wins. The last entry contains a line break,
    // so wrapping the help text differently fails the test.
    for (const char *word :
         {"run --serial SN", "history --serial SN", "sync", "--plan", "--db", "--out",
          "postgresql://", "Exit status", "KOVRA_MEM_DEVICE", "--fixture", "KOVRA_FACTORY_DB",
          "kovra-factory/station.json", "/etc/kovra-factory/station.json", "report --run ID",
          "--target PERCENT", "--operator NAME",
          "The command line\nwins, then the environment, then the station file"})
        EXPECT_NE(readText(out).find(word), std::string::npos) << word;

    struct Usage {
        std::vector<std::string> args;
        const char *said;
    };
    // Every row must end with status 2, whether the fault is in the command, in an option that
    // belongs to another command or in a value. The serial with the bad bytes is written as two
    // literals because a hex escape takes in all the hex digits that follow, and the 1 would
    // become part of \xfe.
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
        {{"report", "--target", "120"}, "--target: \"120\" is not a percentage"},
        {{"report", "--run", "x; rm"}, "--run: \"x; rm\" is not a run id"},
        // The report's filters are its own: the missing database is what stops it.
        {{"report", "--db", "sqlite:///no/such/records.db", "--fixture", "FX-1", "--operator",
          "ann", "--station", "line-1", "--target", "95", "--format", "html"},
         "/no/such/records.db"},
    };
    for (const Usage &u : usages) {
        EXPECT_EQ(run(u.args), 2) << u.said;
        EXPECT_NE(readText(err).find(u.said), std::string::npos) << readText(err);
    }

    // The default plan as printed is a plan file that loads as it is.
    ASSERT_EQ(run({"plan"}), 0);
    // fromJson gives a null document for text it cannot parse, so the isObject check below also
    // covers output that is not JSON at all.
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(readText(out)));
    ASSERT_TRUE(doc.isObject());
    int steps = 0, togethers = 0;
    for (const QJsonValue &v : doc.object().value("steps").toArray()) {
        // A plain step has no "together", and Qt then returns an empty array. It counts as one
        // step, while a together counts as its members: one step and a together of three make 4.
        const QJsonArray together = v.toObject().value("together").toArray();
        steps += together.isEmpty() ? 1 : together.size();
        togethers += !together.isEmpty();
    }
    // Counts the steps that are run and not the entries of the list, so moving steps into or out
    // of a together leaves the number as it is.
    EXPECT_EQ(steps, kDefaultSteps);
    EXPECT_GT(togethers, 0) << "the default plan runs its ports and channels at once";
}

} // namespace
