// The data recorder's memory check: its verdict, and its error code kept.
#include "factory/steps/step_kind.h"
#include "factory/steps/step_support.h"

namespace factory {

namespace steps {

namespace {

// Takes no settings, so there is nothing to refuse and it succeeds on any input. The empty key
// list in kMemoryCheckKind goes with this.
bool readMemoryCheck(const StepInput &, PlanStep *st)
{
    st->name = QStringLiteral("memory check");
    return true;
}

QStringList usesMemory(const PlanStep &)
{
    return {QStringLiteral("the data recorder memory")};
}

void memoryCheck(StepContext &cx)
{
    Results r;
    // On false the step ends with no measurement, so r is not read unless the results arrived.
    if (!awaitResults(cx, KOVRA_SELFCHECK_MEMORY, &r))
        return;
    // The flag becomes 1 or 0 to fit a numeric limit, and exactly 1 passes.
    cx.add(measure(QStringLiteral("passed"), r.mem.Passed ? 1 : 0, QString(), exactly(1)));
    // The code is kept, not judged: the check's own verdict is "passed".
    cx.add(measure(QStringLiteral("error code"), r.mem.ErrCode, QStringLiteral("word"), Limit()));
    // Each outcome has a whole sentence of its own, so that both can be translated without joining
    // pieces.
    cx.summary(Words(r.mem.Passed ? QT_TRANSLATE_NOOP("factory", "passed, code %1")
                                  : QT_TRANSLATE_NOOP("factory", "failed, code %1"),
                     {hex16(r.mem.ErrCode)}));
    // Passed alone decides: a code other than zero beside a passed check is shown in the summary
    // but doesn't fail the step.
    if (!r.mem.Passed)
        cx.fail(
            Words(QT_TRANSLATE_NOOP("factory", "data recorder memory check failed, error code %1"),
                  {hex16(r.mem.ErrCode)}));
}

} // namespace

} // namespace steps

// The time bound is the one named for the self-check, so a change to boundSelfCheck also changes
// this step.
const StepKindRow kMemoryCheckKind = {"memory-check",
                                      StepKind::MemoryCheck,
                                      5,
                                      {},
                                      steps::readMemoryCheck,
                                      steps::usesMemory,
                                      steps::boundSelfCheck,
                                      steps::memoryCheck,
                                      false,
                                      false};

} // namespace factory
