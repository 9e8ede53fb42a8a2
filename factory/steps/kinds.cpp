// The table of step kinds, and a step run through its kind's runner.
#include "factory/steps/step_kind.h"
#include "factory/steps/step_support.h"
#include "factory/steps/steps.h"

namespace factory {

// stepKindOf searches by kind, so the order matters only for the first row, its fallback. A kind
// left out here would not be run by runStep.
const StepKindRow *const kStepKinds[] = {
    &kPresenceKind, &kSelfCheckKind, &kMemoryCheckKind, &kLoopbackKind, &kCanKind,
    &kDioKind,      &kAoKind,        &kAnalogKind,      &kPromptKind,
};
const int kStepKindCount = int(sizeof kStepKinds / sizeof kStepKinds[0]);

// {"low": x, "high": y}, each optional unless required; low may not be above high,
// nor either below min (a count or a noise is never negative).
bool readLimit(const StepInput &in, const char *key, bool needLow, bool needHigh, double min,
               Limit *out)
{
    const QString p = JsonChecker::member(in.path, key);
    // An absent key is fine when neither bound is needed, and *out then keeps what the caller had
    // in it.
    if (!in.obj.contains(QLatin1String(key)))
        return !(needLow || needHigh) ||
               in.ck.fail(p, QStringLiteral("missing (the limits {\"low\", \"high\"})"));
    const QJsonValue v = in.obj.value(QLatin1String(key));
    if (!v.isObject())
        return in.ck.fail(p, QStringLiteral("expected an object {\"low\", \"high\"}, got %1")
                                 .arg(JsonChecker::describe(v)));
    const QJsonObject lim = v.toObject();
    // Collected in a local and copied out last, so a refused limit leaves the caller's untouched.
    Limit l;
    l.hasLow = lim.contains(QStringLiteral("low"));
    l.hasHigh = lim.contains(QStringLiteral("high"));
    if (!in.ck.keys(lim, p, {QStringLiteral("low"), QStringLiteral("high")}) ||
        (needLow && !in.ck.require(lim, p, "low")) ||
        (needHigh && !in.ck.require(lim, p, "high")) ||
        !in.ck.number(lim, p, "low", min, 1e9, &l.low) ||
        !in.ck.number(lim, p, "high", min, 1e9, &l.high))
        return false;
    // Compared only when both were given: {"low": 2} alone has no high to be above. Equal bounds
    // are allowed.
    if (l.hasLow && l.hasHigh && l.low > l.high)
        return in.ck.fail(JsonChecker::member(p, "low"), QStringLiteral("low %1 is above high %2")
                                                             .arg(l.low, 0, 'g', 12)
                                                             .arg(l.high, 0, 'g', 12));
    *out = l;
    return true;
}

// Returns the first row for a kind not in the table, so a caller must compare the row's kind with
// the one it asked for, as runStep does.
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
    // Guards against that fallback, which would otherwise run another kind's step on this plan.
    if (kind.kind == plan.kind) {
        // The bench is told before the runner can set its first output.
        if (kind.drives)
            bench.driving();
        kind.run(cx);
    }
    // Reached also when a runner returned early or none matched, and its time counts in the
    // duration.
    cx.finish();
    run.step.durationS = monotonicSeconds() - t0;
    return run;
}

} // namespace factory
