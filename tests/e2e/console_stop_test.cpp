// The console as systemd and a terminal stop it: the real program, offscreen, against kovra-sim.
// SIGTERM, SIGINT and SIGHUP close the window, so the engine stops and gives the dual-port
// RAM back: exit status 0, its lock on the memory file dropped, and the simulator sees the
// exchange end.
#include <gtest/gtest.h>

#include "tests/support/sim_process.h"

#include "common/owner_lock.h"

#include <QJsonObject>

#include <csignal>
#include <cstdlib>
#include <string>

namespace {

using kovra_support::Process;
using kovra_support::readLog;
using kovra_support::readText;
using kovra_support::SimProcess;
using kovra_support::TempDir;
using kovra_support::waitFor;
using namespace std::chrono_literals;

bool logHas(const std::string &path, const char *event)
{
    for (const QJsonObject &line : readLog(path))
        if (line.value(QStringLiteral("event")).toString() == QLatin1String(event))
            return true;
    return false;
}

bool engineRuns(const std::string &mem)
{
    return kovra::OwnerLock::holderOf(mem.c_str(), kovra::OwnerLock::kEngine) > 0;
}

struct StopSignal {
    int sig;
    const char *name;
};

class ConsoleStop : public ::testing::TestWithParam<StopSignal>
{
};

TEST_P(ConsoleStop, EndsTheEngineAndExitsWith0)
{
    const TempDir dir;
    const std::string mem = dir.file("kovra.mem");
    const std::string simLog = dir.file("sim.jsonl");

    SimProcess sim;
    ASSERT_TRUE(sim.start({"--mem", mem, "--log", simLog, "--quiet"}, dir.file("sim.out"),
                          dir.file("sim.err")));
    ASSERT_TRUE(waitFor([&] { return logHas(simLog, "start"); }, 10s))
        << readText(dir.file("sim.err"));

    setenv("KOVRA_MEM_DEVICE", mem.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    Process console;
    ASSERT_TRUE(
        console.start(KOVRA_CONSOLE_PATH, {}, dir.file("console.out"), dir.file("console.err")));
    // The engine starts on the window's third clock tick, about three seconds in.
    ASSERT_TRUE(waitFor([&] { return logHas(simLog, "console-running") && engineRuns(mem); }, 30s))
        << readText(dir.file("console.err"));

    console.signal(GetParam().sig);
    EXPECT_EQ(console.wait(15s), 0) << readText(dir.file("console.err"));
    EXPECT_FALSE(engineRuns(mem)) << "the engine did not stop: its lock stays";
    EXPECT_TRUE(waitFor([&] { return logHas(simLog, "console-stopped"); }, 10s))
        << readText(simLog);
    EXPECT_EQ(sim.stop(SIGTERM), 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, ConsoleStop,
                         ::testing::Values(StopSignal{SIGTERM, "SIGTERM"},
                                           StopSignal{SIGINT, "SIGINT"},
                                           StopSignal{SIGHUP, "SIGHUP"}),
                         [](const ::testing::TestParamInfo<StopSignal> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
