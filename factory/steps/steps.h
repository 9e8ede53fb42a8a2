// The steps of a factory test run, one function per kind of step. Each
// measures through the board access API and fills a record step: its
// measurements against the plan's limits, its outcome, and on a failure a
// message naming the board, the channel and what was wrong.
#ifndef KOVRA_FACTORY_STEPS_H
#define KOVRA_FACTORY_STEPS_H

#include "factory/core/bench.h"
#include "factory/core/plan.h"
#include "factory/core/words.h"
#include "factory/record/record.h"

namespace factory {

struct StepRun {
    Step step;
    QString summary; // the measured values for the progress line ("4096 B")
    // The summary and the step's message in the operator's words (the record keeps the English).
    Words shownSummary, shownMessage;
    bool interrupted = false;
    bool linkLost = false; // ended for no answer of the co-processor: the run ends with it
};

StepRun runStep(const PlanStep &plan, Bench &bench);

namespace steps {
// A value judged against the plan's limits: INFO without limits, SKIPPED when
// it could not be taken (NaN).
Measurement measure(const QString &name, double value, const QString &unit, const Limit &lim);
} // namespace steps

} // namespace factory

#endif
