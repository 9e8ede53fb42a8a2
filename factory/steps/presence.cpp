// The presence of a board: its connect answer and status word, the majority of five answers.
#include "factory/steps/step_kind.h"
#include "factory/steps/step_support.h"

namespace factory {

namespace steps {

namespace {

// `target` keeps the board's index in `kPlanBoards`, and the name is built from it, so it is set
// only after both keys have been read.
bool readPresence(const StepInput &in, PlanStep *st)
{
    if (!in.ck.choice(in.obj, in.path, "board", JsonChecker::names(kPlanBoards), &st->target) ||
        !in.ck.integer(in.obj, in.path, "status", 0, 0xFFFF, &st->status))
        return false;
    st->name = QStringLiteral("%1 presence").arg(QLatin1String(kPlanBoards[st->target]));
    return true;
}

QStringList usesBoard(const PlanStep &st)
{
    // Two steps on one board share this string and so never run at once; nothing here keeps steps
    // on different boards apart.
    return {QLatin1String(kPlanBoards[st.target])};
}

double boundPresence(const PlanStep &)
{
    return 5 * kExchange; // the majority of five answers
}

void presence(StepContext &cx)
{
    const int board = cx.plan.target;
    BoardAnswer a;
    // On failure `readBoard` has already put the ERROR on the step, so a return is enough.
    if (!readBoard(cx, board, &a))
        return;
    cx.add(measure(QStringLiteral("connected"), a.connected ? 1 : 0, QString(), exactly(1)));
    // A 16-bit word is exact in a double, so equal limits are a true equality test.
    cx.add(measure(QStringLiteral("status"), a.status, QStringLiteral("word"),
                   exactly(cx.plan.status)));
    const QString name = QLatin1String(planBoardName(board));
    cx.summary(Words(a.connected ? QT_TRANSLATE_NOOP("factory", "connected, status %1")
                                 : QT_TRANSLATE_NOOP("factory", "not connected, status %1"),
                     {hex16(a.status)}));
    // A missing board is reported alone: if its status reads 0 where the plan expects 1, both
    // measurements fail but the message names only the connection.
    if (!a.connected)
        cx.fail(Words(QT_TRANSLATE_NOOP("factory", "%1: not connected (status word %2)"),
                      {name, hex16(a.status)}));
    else if (a.status != cx.plan.status)
        cx.fail(Words(QT_TRANSLATE_NOOP("factory", "%1: status word %2, the plan expects %3"),
                      {name, hex16(a.status), hex16(cx.plan.status)}));
}

} // namespace

} // namespace steps

// The time-out is 2 s, against a bound of 5 × 0.010 = 0.05 s.
const StepKindRow kPresenceKind = {"presence",
                                   StepKind::Presence,
                                   2,
                                   {"board", "status"},
                                   steps::readPresence,
                                   steps::usesBoard,
                                   steps::boundPresence,
                                   steps::presence,
                                   false,
                                   false};

} // namespace factory
