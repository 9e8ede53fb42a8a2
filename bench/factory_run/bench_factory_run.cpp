// What a factory run costs the line: the plan (the default one unless --plan
// names another) run by kovra-factory against a kovra-sim on a memory file of
// its own, several times, each run's wall time and CPU time beside the bound
// the plan itself sets: each together as long as its longest step, summed with
// the steps that run alone (and, for comparison, every step one after another).
//
//   bench_factory_run [--runs 3] [--plan FILE] [--scenario FILE]
#include "factory/core/plan.h"
#include "tests/support/sim_process.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>

using kovra_support::Process;
using kovra_support::readLog;
using kovra_support::readText;
using kovra_support::SimProcess;
using kovra_support::TempDir;

namespace {

struct Options {
    int runs = 3;
    QString plan;     // empty: the default plan
    QString scenario; // empty: the default fixture
};

bool parseOptions(const QStringList &args, Options *o)
{
    for (int i = 1; i < args.size(); ++i) {
        const QString &a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == QLatin1String("--runs") && hasValue)
            o->runs = std::max(1, args[++i].toInt());
        else if (a == QLatin1String("--plan") && hasValue)
            o->plan = args[++i];
        else if (a == QLatin1String("--scenario") && hasValue)
            o->scenario = args[++i];
        else
            return false;
    }
    return true;
}

double now()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// CPU time of the children that have ended (user and system).
double childrenCpu()
{
    rusage ru;
    getrusage(RUSAGE_CHILDREN, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
}

bool loadBenchPlan(const Options &o, factory::Plan *plan)
{
    QString error;
    const bool ok = o.plan.isEmpty()
                        ? factory::loadPlan(factory::defaultPlanJson(),
                                            QStringLiteral("the default plan"), plan, &error)
                        : factory::loadPlanFile(o.plan, plan, &error);
    if (!ok)
        std::fprintf(stderr, "bench_factory_run: %s\n", qPrintable(error));
    return ok;
}

double sequentialBound(const factory::Plan &plan)
{
    double total = 0;
    for (const factory::PlanStep &s : plan.steps)
        total += factory::stepBound(s);
    return total;
}

// The last line kovra-factory printed that starts with its verdict.
std::string verdictLine(const std::string &out)
{
    std::string last;
    size_t at = 0;
    while (at < out.size()) {
        const size_t end = std::min(out.find('\n', at), out.size());
        const std::string line = out.substr(at, end - at);
        for (const char *v : {"PASS: ", "FAIL: ", "ERROR: "})
            if (line.rfind(v, 0) == 0)
                last = line;
        at = end + 1;
    }
    return last;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Options o;
    if (!parseOptions(app.arguments(), &o)) {
        std::fprintf(stderr, "usage: bench_factory_run [--runs N] [--plan FILE] [--scenario "
                             "FILE]\n");
        return 2;
    }
    factory::Plan plan;
    if (!loadBenchPlan(o, &plan))
        return 2;

    TempDir dir;
    setenv("KOVRA_MEM_DEVICE", dir.file("mem").c_str(), 1);
    setenv("KOVRA_FACTORY_SPOOL", dir.file("spool").c_str(), 1);
    setenv("XDG_DATA_HOME", dir.file("data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
    unsetenv("KOVRA_FACTORY_DB");
    std::vector<std::string> simArgs = {"--mem", dir.file("mem"), "--log", dir.file("sim.log"),
                                        "--quiet"};
    if (!o.scenario.isEmpty())
        simArgs.insert(simArgs.end(), {"--scenario", o.scenario.toStdString()});
    SimProcess sim;
    if (!sim.start(simArgs, dir.file("sim.out"), dir.file("sim.err")) ||
        !kovra_support::waitFor([&] { return !readLog(dir.file("sim.log")).isEmpty(); })) {
        std::fprintf(stderr, "bench_factory_run: kovra-sim did not start: %s\n",
                     readText(dir.file("sim.err")).c_str());
        return 2;
    }

    std::printf("plan \"%s\": %d steps, bound %.2f s (one after another %.2f s)\n",
                qPrintable(plan.name), int(plan.steps.size()), factory::planBound(plan),
                sequentialBound(plan));
    double best = 1e9, bestCpu = 0;
    for (int r = 1; r <= o.runs; ++r) {
        std::vector<std::string> args = {"run", "--serial", "BENCH-" + std::to_string(r), "--db",
                                         "sqlite://" + dir.file("records.db")};
        if (!o.plan.isEmpty())
            args.insert(args.end(), {"--plan", o.plan.toStdString()});
        const double cpu0 = childrenCpu(), t0 = now();
        const int status = Process::run(KOVRA_FACTORY_PATH, args, dir.file("run.out"),
                                        dir.file("run.err"), std::chrono::seconds(300));
        const double wall = now() - t0, cpu = childrenCpu() - cpu0;
        std::printf("run %d: wall %.2f s, CPU %.2f s (%.1f %%), exit %d: %s\n", r, wall, cpu,
                    100.0 * cpu / wall, status, verdictLine(readText(dir.file("run.out"))).c_str());
        if (wall < best) {
            best = wall;
            bestCpu = cpu;
        }
    }
    std::printf("best of %d: wall %.2f s, CPU %.2f s; bound %.2f s (%.2fx the bound)\n", o.runs,
                best, bestCpu, factory::planBound(plan), best / factory::planBound(plan));
    std::fflush(stdout);
    return 0;
}
