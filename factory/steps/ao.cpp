// An AO board: every output set to the plan's current, its open-circuit words against the plan.
#include "factory/steps/step_kind.h"
#include "factory/steps/step_support.h"

namespace factory {

namespace steps {

namespace {

// Fills the step from the plan's JSON. The board is kept as a zero-based index in target, which
// usesAoBoard and ao both build on, and the current must lie within 4 to 20 mA. False comes back
// at the first value the checker refuses.
bool readAo(const StepInput &in, PlanStep *st)
{
    const QStringList boards = JsonChecker::names(kPlanBoards + BoardAo1, KOVRA_AO_BOARD_COUNT);
    if (!in.ck.choice(in.obj, in.path, "board", boards, &st->target) ||
        !in.ck.number(in.obj, in.path, "current", 4, 20, &st->current))
        return false;
    // Sized before the optional "open" key is looked at, because ao() indexes it for every output.
    // A plan without the key so expects a load everywhere.
    st->open = QVector<bool>(KOVRA_AO_OUTPUT_COUNT, false);
    st->name = boards[st->target];
    if (!in.obj.contains(QStringLiteral("open")))
        return true;
    const QString op = JsonChecker::member(in.path, "open");
    const QJsonValue ov = in.obj.value(QStringLiteral("open"));
    if (!ov.isArray())
        return in.ck.fail(op, QStringLiteral("expected an array of outputs 1 to %1, got %2")
                                  .arg(KOVRA_AO_OUTPUT_COUNT)
                                  .arg(JsonChecker::describe(ov)));
    const QJsonArray outs = ov.toArray();
    for (int i = 0; i < outs.size(); ++i) {
        int n = 0;
        if (!in.ck.integer(outs.at(i), JsonChecker::item(op, i), 1, KOVRA_AO_OUTPUT_COUNT, &n))
            return false;
        // Outputs count from 1 in the plan and from 0 here: 3 sets open[2]. The range check above
        // keeps the index inside the vector, and an output given twice just sets its flag again.
        st->open[n - 1] = true;
    }
    return true;
}

QStringList usesAoBoard(const PlanStep &st)
{
    return {QLatin1String(kPlanBoards[BoardAo1 + st.target])};
}

double boundAo(const PlanStep &)
{
    return 4 * kExchange; // the fault words of the set outputs
}

void ao(StepContext &cx)
{
    const int b = cx.plan.target;
    if (!boardThere(cx, b == 0 ? BoardAo1 : BoardAo2))
        return;
    // Set, clear and read are picked together, so that one step can't set one board and clear the
    // other.
    void (*const set)(uint8_t, float) = b == 0 ? KOVRASetAO1Output : KOVRASetAO2Output;
    void (*const clear)(uint8_t) = b == 0 ? KOVRASetAO1ClearOutput : KOVRASetAO2ClearOutput;
    uint8_t (*const fault)(uint8_t) = b == 0 ? KOVRAGetAO1FaultStatus : KOVRAGetAO2FaultStatus;
    const int outputs = int(KOVRA_AO_OUTPUT_COUNT);
    for (int i = 1; i <= outputs; ++i)
        set(uint8_t(i), float(cx.plan.current));
    // Each answer carries the fault words asked for one exchange earlier.
    uint8_t open[KOVRA_AO_OUTPUT_COUNT] = {};
    // Each run of the callback overwrites the whole array, so the words of its last run are the
    // ones judged. Earlier words may date from before the current was set.
    const Wait w = cx.bench.eachAnswer(
        4,
        [&] {
            for (int i = 1; i <= outputs; ++i)
                open[i - 1] = fault(uint8_t(i));
        },
        cx.left());
    // Cleared before the wait's result is looked at: returning first would leave the outputs
    // driven when the step runs out of time.
    for (int i = 1; i <= outputs; ++i)
        clear(uint8_t(i));
    if (!cx.ok(w, Words(QT_TRANSLATE_NOOP("factory", "reading the open-circuit status"))))
        return;
    int opens = 0;
    // With a plan of "open": [2], a nonzero word on output 2 measures 1 against exactly 1 and
    // passes. The same word on output 3 measures 1 against 0 and fails.
    for (int i = 1; i <= outputs; ++i) {
        const bool isOpen = open[i - 1] != 0, expectOpen = cx.plan.open[i - 1];
        opens += isOpen;
        cx.add(measure(QStringLiteral("OUT%1 open circuit").arg(i), isOpen ? 1 : 0, QString(),
                       exactly(expectOpen ? 1 : 0)));
        if (isOpen != expectOpen)
            cx.fail(
                isOpen
                    ? Words(QT_TRANSLATE_NOOP("factory", "%1 output %2: open circuit at %3 mA, the "
                                                         "plan expects a load"),
                            {cx.name(), QString::number(i), QString::number(cx.plan.current)})
                    : Words(QT_TRANSLATE_NOOP("factory",
                                              "%1 output %2: a load, the plan expects an "
                                              "open circuit"),
                            {cx.name(), QString::number(i)}));
    }
    // The count takes in the open outputs the plan expected as well as the others, and the summary
    // is given whether or not an output failed.
    cx.summary(Words(
        QT_TRANSLATE_NOOP("factory", "%1 outputs at %2 mA, %3 open"),
        {QString::number(outputs), QString::number(cx.plan.current), QString::number(opens)}));
}

} // namespace

} // namespace steps

const StepKindRow kAoKind = {"ao",
                             StepKind::Ao,
                             3,
                             {"board", "current", "open"},
                             steps::readAo,
                             steps::usesAoBoard,
                             steps::boundAo,
                             steps::ao,
                             true,
                             true};

} // namespace factory
