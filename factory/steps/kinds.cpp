// The table of step kinds, and a step run through its kind's runner.
#include "factory/steps/step_kind.h"
#include "factory/steps/step_support.h"
#include "factory/steps/steps.h"

namespace factory {

const StepKindRow *const kStepKinds[] = {
    &kPresenceKind, &kSelfCheckKind, &kMemoryCheckKind, &kLoopbackKind, &kCanKind,
    &kDioKind,      &kAoKind,        &kAnalogKind,      &kPromptKind,
};
const int kStepKindCount = int(sizeof kStepKinds / sizeof kStepKinds[0]);

const StepKindRow &stepKindOf(StepKind kind)
{
    for (const StepKindRow *k : kStepKinds)
        if (k->kind == kind)
            return *k;
    return *kStepKinds[0];
}

StepRun runStep(const PlanStep &plan, Bench &bench)
{
    StepRun run;
    const double t0 = monotonicSeconds();
    bench.beginStep();
    steps::StepContext cx(plan, bench, &run);
    const StepKindRow &kind = stepKindOf(plan.kind);
    if (kind.kind == plan.kind) {
        if (kind.drives)
            bench.driving();
        kind.run(cx);
    }
    cx.finish();
    run.step.durationS = monotonicSeconds() - t0;
    return run;
}

} // namespace factory
