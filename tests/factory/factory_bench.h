// What the kovra-factory tests share: the runner as a process against a
// kovra-sim process on a temporary memory file, with its own spool and SQLite
// database, and the readers of what it printed.
#ifndef KOVRA_TESTS_FACTORY_BENCH_H
#define KOVRA_TESTS_FACTORY_BENCH_H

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

inline std::vector<StepLine> stepLines(const std::string &out)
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

inline std::string scenario(const char *name)
{
    return std::string(KOVRA_SIM_SCENARIOS "/") + name;
}

inline const factory::Measurement *measurement(const factory::Record &r, const char *step,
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
inline StepLine lineNamed(const std::vector<StepLine> &lines, const std::string &name)
{
    for (const StepLine &l : lines)
        if (l.name == name)
            return l;
    return StepLine();
}

inline std::set<std::string> notPassed(const std::vector<StepLine> &lines)
{
    std::set<std::string> names;
    for (const StepLine &l : lines)
        if (l.outcome != "PASS")
            names.insert(l.name);
    return names;
}

// The simulator saw the last word of every output and acquisition: 0 and stop.
inline void expectLeftAsFound(const std::string &simLog, bool driven = true)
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

// A plan file of these steps (JSON objects), named `name`.
inline std::string planFile(const TempDir &dir, const std::string &name, const std::string &steps)
{
    return dir.write(name + ".json", "{\"name\": \"" + name + "\", \"steps\": [" + steps + "]}");
}

} // namespace

#endif
