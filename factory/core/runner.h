// One factory test run: the unit's engine started, the plan's steps in their
// order with a progress line each, the unit left as it was found, the record
// kept (files in the output directory when one is given, the database or its
// spool always).
#ifndef KOVRA_FACTORY_RUNNER_H
#define KOVRA_FACTORY_RUNNER_H

#include "factory/core/bench.h"
#include "factory/core/plan.h"
#include "factory/core/run_observer.h"

#include <QString>

namespace factory {

// Exit statuses of `kovra-factory run`.
enum ExitStatus { ExitPass = 0, ExitFail = 1, ExitNotMade = 2 };

struct RunOptions {
    QString serial;
    QString operatorName;
    QString station;
    QString fixtureId;    // empty: none given
    QString dbUrl;        // empty: the default database
    QString outDir;       // empty: no record files
    bool verbose = false; // the engine's start-up lines too
    bool golden = false;  // the unit is one of the station's golden units
};

// Catches SIGINT, SIGTERM and SIGHUP for the run: the current step ends, the
// unit is left as found and the record is kept, marked as interrupted. SIGPIPE
// is ignored.
void installRunSignals();

// One unit on a bench that is up: the plan's steps, the unit left as found,
// the record kept; the observer hears every line and step. The verdict is the
// caller's to tell (unitFinished), once what follows from it is settled.
struct UnitRun {
    UnitVerdict verdict;
    int exitStatus = ExitNotMade; // what `run` exits with for this unit
};
UnitRun runUnit(const Plan &plan, Bench &bench, const RunOptions &options, RunObserver &out);

// Starts the engine for units; false (the observer told why) when it did not
// start. The driver's start-up lines go to the observer only when `verbose`.
bool startBench(Bench &bench, RunObserver &out, bool verbose = false);

// `kovra-factory run`: the engine started, one unit, the engine stopped.
// `prompts` answers the plan's prompts (may be null: a prompt then ends in ERROR).
int runPlan(const Plan &plan, const RunOptions &options, RunObserver &out, PromptSource *prompts);

} // namespace factory

#endif
