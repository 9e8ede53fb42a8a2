// A question to the operator, or a request to confirm, through the bench's prompt source.
#include "factory/steps/step_kind.h"
#include "factory/steps/step_support.h"

namespace factory {

namespace steps {

namespace {

const char *const kExpect[] = {"yes", "no", "confirm"};

// A question to the operator, or a request to confirm; named by the plan, or by its text.
bool readPrompt(const StepInput &in, PlanStep *st)
{
    const QString tp = JsonChecker::member(in.path, "text");
    if (!in.ck.require(in.obj, in.path, "text", QStringLiteral("what the operator is asked")) ||
        !in.ck.text(in.obj.value(QStringLiteral("text")), tp, &st->text))
        return false;
    if (st->text.trimmed().isEmpty())
        return in.ck.fail(tp, QStringLiteral("expected what the operator is asked, got \"\""));
    if (!in.ck.choice(in.obj, in.path, "expect", JsonChecker::names(kExpect), &st->expect))
        return false;
    st->name = st->text.simplified();
    if (!in.obj.contains(QStringLiteral("name")))
        return true;
    const QString np = JsonChecker::member(in.path, "name");
    if (!in.ck.text(in.obj.value(QStringLiteral("name")), np, &st->name))
        return false;
    return !st->name.trimmed().isEmpty() ||
           in.ck.fail(np, QStringLiteral("expected the step's name, got \"\""));
}

double boundNone(const PlanStep &)
{
    return 0;
}

// Why a prompt got no answer, as the step's ERROR says it; false when it got one.
bool unanswered(StepContext &cx, PromptAnswer answer)
{
    switch (answer) {
    case PromptAnswer::Yes:
    case PromptAnswer::No:
        return false;
    case PromptAnswer::Interrupted:
        cx.ok(Wait::Interrupted, QString());
        break;
    case PromptAnswer::TimedOut:
        cx.error(Words(QT_TRANSLATE_NOOP("factory", "%1: no answer from the operator within %2 s"),
                       {cx.name(), QString::number(cx.plan.timeout, 'g', 3)}));
        break;
    case PromptAnswer::NoOperator:
        cx.error(Words(QT_TRANSLATE_NOOP("factory", "%1: no one to answer (end of input)"),
                       {cx.name()}));
        break;
    }
    return true;
}

void prompt(StepContext &cx)
{
    PromptSource *source = cx.bench.prompts();
    if (source == nullptr) {
        cx.error(Words(QT_TRANSLATE_NOOP("factory", "%1: no one to answer the prompt here"),
                       {cx.name()}));
        return;
    }
    const bool confirm = cx.plan.expect == ExpectConfirm;
    const PromptAnswer answer = source->ask(
        PromptRequest{cx.name().shown(), promptText(cx.plan).shown(), confirm, cx.plan.timeout});
    if (unanswered(cx, answer))
        return;
    const bool yes = answer == PromptAnswer::Yes;
    if (confirm) {
        cx.summary(yes ? Words(QT_TRANSLATE_NOOP("factory", "confirmed"))
                       : Words(QT_TRANSLATE_NOOP("factory", "not confirmed")));
        if (!yes)
            cx.fail(Words(QT_TRANSLATE_NOOP("factory", "%1: not confirmed by the operator"),
                          {cx.name()}));
        return;
    }
    const bool wantYes = cx.plan.expect == ExpectYes;
    cx.add(measure(QStringLiteral("answer"), yes ? 1 : 0, QString(), exactly(wantYes ? 1 : 0)));
    const Words yesWord(QT_TRANSLATE_NOOP("factory", "yes")),
        noWord(QT_TRANSLATE_NOOP("factory", "no"));
    cx.summary(yes ? yesWord : noWord);
    if (yes != wantYes)
        cx.fail(
            Words(QT_TRANSLATE_NOOP("factory", "%1: the operator answered %2, the plan expects %3"),
                  {cx.name(), yes ? yesWord : noWord, wantYes ? yesWord : noWord}));
}

} // namespace

} // namespace steps

// No time-out unless the plan gives one: the operator may take a while; the
// operator's own time is no part of the bound. A prompt runs alone, never together.
const StepKindRow kPromptKind = {"prompt",
                                 StepKind::Prompt,
                                 0,
                                 {"name", "text", "expect"},
                                 steps::readPrompt,
                                 nullptr,
                                 steps::boundNone,
                                 steps::prompt,
                                 false,
                                 false};

} // namespace factory
