/*
 * Turns the names in a plan into Words that can be shown in the operator's language. A step's
 * English name is matched against the pattern of its kind, and the parts found become the
 * arguments of the translatable pattern. A kind without a pattern, or a name that does not fit it,
 * falls back to the plan's own English and Chinese.
 */
#include "factory/core/plan_words.h"

#include <QRegularExpression>

namespace factory {

namespace {

// The names the plan gives its steps, by kind: the English is the plan's own
// ("RS232-1 loopback"), its parts the arguments.
struct DefaultName {
    StepKind kind;
    MarkedText name;
};
const DefaultName kDefaultNames[] = {
    {StepKind::Presence, QT_TRANSLATE_NOOP3("factory", "%1 presence", "step: a board")},
    {StepKind::SelfCheck, QT_TRANSLATE_NOOP3("factory", "%1 self-check", "step: a group")},
    {StepKind::MemoryCheck, QT_TRANSLATE_NOOP3("factory", "memory check", "step")},
    {StepKind::Loopback, QT_TRANSLATE_NOOP3("factory", "%1 loopback", "step: a serial port")},
    {StepKind::Can, QT_TRANSLATE_NOOP3("factory", "%1 to %2", "step: two CAN channels")},
    {StepKind::Dio, QT_TRANSLATE_NOOP3("factory", "DO8/DI8", "step: the wired pairs")},
    {StepKind::Ao, QT_TRANSLATE_NOOP3("factory", "%1", "step: an analog output board")},
    {StepKind::Analog, QT_TRANSLATE_NOOP3("factory", "%1", "step: an analog input")},
};

} // namespace

Words planTitle(const Plan &plan)
{
    return Words::own(plan.name, plan.zhName);
}

Words stepTitle(const PlanStep &step)
{
    for (const DefaultName &d : kDefaultNames) {
        if (d.kind != step.kind)
            continue;
        QString pattern = QRegularExpression::escape(QString::fromUtf8(d.name.source));
        pattern.replace(QRegularExpression(QStringLiteral("\\\\%\\d")), QStringLiteral("(.+)"));
        const QRegularExpressionMatch m =
            QRegularExpression(QLatin1Char('^') + pattern + QLatin1Char('$')).match(step.name);
        // Each kind has one row, so no later one could fit.
        if (!m.hasMatch())
            break;
        Words title(d.name);
        for (int i = 1; i <= m.lastCapturedIndex(); ++i)
            title.add(m.captured(i));
        return title;
    }
    // a prompt named by its text shows its text's Chinese
    const bool byText = step.name == step.text.simplified();
    // A Chinese name given by the plan comes first; the text's Chinese stands in only when the
    // English name is the text itself.
    return Words::own(step.name, step.zhName.isEmpty() && byText ? step.zhText : step.zhName);
}

Words promptText(const PlanStep &step)
{
    return Words::own(step.text, step.zhText);
}

} // namespace factory
