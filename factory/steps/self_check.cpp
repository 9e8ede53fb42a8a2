// A self-check group of the co-processor (CAN, RS485, RS232): each channel's own verdict,
// taken from results sent after this unit's request.
#include "factory/steps/step_kind.h"
#include "factory/steps/step_support.h"

namespace factory {

namespace steps {

namespace {

// The count comes from the last group, so `GroupRs232` must stay last and the names below must
// keep the enum's order: the index chosen in the plan is compared with the enum values.
constexpr int kGroupCount = GroupRs232 + 1;
const char *const kGroups[kGroupCount] = {"CAN", "RS485", "RS232"};

bool readSelfCheck(const StepInput &in, PlanStep *st)
{
    if (!in.ck.choice(in.obj, in.path, "group", JsonChecker::names(kGroups), &st->target))
        return false;
    st->name = QStringLiteral("%1 self-check").arg(QLatin1String(kGroups[st->target]));
    return true;
}

QStringList usesGroup(const PlanStep &st)
{
    // Both directions are listed, sending and receiving on CAN1 and on CAN2, so the check clashes
    // with a step that uses either channel in either direction.
    if (st.target == GroupCan)
        return canPorts(1, 2) + canPorts(2, 1);
    QStringList ports;
    // RS485 holds UART 1 to 4 and RS232 holds UART 5 and 6; `selfCheck` numbers its records the
    // same way.
    const int first = st.target == GroupRs485 ? 1 : 5, last = st.target == GroupRs485 ? 4 : 6;
    for (int u = first; u <= last; ++u)
        ports << QLatin1String(uartName(u));
    return ports;
}

// Flags become codes counted from 1: with the second and fourth set the text is "2, 4", with no
// flag set "none".
Words canFaults(const __CAN_Check_Rst &r)
{
    QStringList codes;
    for (int i = 0; i < 4; ++i)
        if (r.Fault[i])
            codes << QString::number(i + 1);
    return codes.isEmpty() ? Words(QT_TRANSLATE_NOOP("factory", "none"))
                           : Words(codes.join(QStringLiteral(", ")));
}

// Code 0xE001 clears the first detail flag, which starts set; 0xE002 clears
// the second, which starts clear, so a failure that leaves the first flag set
// was reported with 0xE002.
QString serialFault(const __RS422_Check_Rst &r)
{
    return r.Detail[0] ? QStringLiteral("0xE002") : QStringLiteral("0xE001");
}

void selfCheck(StepContext &cx)
{
    Results r;
    // RS485 and RS232 arrive in one serial block, so either group waits for the same block and
    // then reads its own records.
    const int block = cx.plan.target == GroupCan ? KOVRA_SELFCHECK_CAN : KOVRA_SELFCHECK_SERIAL;
    if (!awaitResults(cx, block, &r))
        return;
    // `faults` is filled for a passed channel too, where it means nothing; it is shown only when
    // `passed` is false.
    struct Channel {
        QString name;
        bool passed;
        Words faults;
    };
    QVector<Channel> channels;
    switch (cx.plan.target) {
    case GroupCan:
        for (int c = 0; c < 2; ++c)
            channels << Channel{
                QStringLiteral("CAN%1").arg(c + 1), r.can[c].Passed != 0,
                Words(QT_TRANSLATE_NOOP("factory", "fault code %1"), {canFaults(r.can[c])})};
        break;
    case GroupRs485:
    case GroupRs232: {
        const bool rs485 = cx.plan.target == GroupRs485;
        for (int p = 0; p < (rs485 ? 4 : 2); ++p) {
            // Records count from 0 within their group: RS232 record 0 is UART 5, record 1 is UART
            // 6.
            const __RS422_Check_Rst &rec = rs485 ? r.rs485[p] : r.rs232[p];
            channels << Channel{QLatin1String(uartName(rs485 ? p + 1 : p + 5)), rec.Passed != 0,
                                Words(QT_TRANSLATE_NOOP("factory", "code %1"), {serialFault(rec)})};
        }
        break;
    }
    }
    QVector<Words> summary;
    // The loop goes on past a failure, so each channel gets its measurement, and the step's
    // message joins the problems of all that failed.
    for (const Channel &c : channels) {
        cx.add(
            measure(c.name + QStringLiteral(" passed"), c.passed ? 1 : 0, QString(), exactly(1)));
        summary << Words(c.passed ? QT_TRANSLATE_NOOP("factory", "%1 passed")
                                  : QT_TRANSLATE_NOOP("factory", "%1 failed"),
                         {c.name});
        if (!c.passed)
            cx.fail(Words(QT_TRANSLATE_NOOP("factory", "%1: self-check failed (%2)"),
                          {c.name, c.faults}));
    }
    cx.summary(joined(summary));
}

} // namespace

} // namespace steps

// The bound is three exchanges, 0.03 s, well inside the default 5 s. With `drives` false there is
// nothing for the clean-up to undo, and with `stallSpoils` false a stall does not cause a repeat.
const StepKindRow kSelfCheckKind = {"self-check",
                                    StepKind::SelfCheck,
                                    5,
                                    {"group"},
                                    steps::readSelfCheck,
                                    steps::usesGroup,
                                    steps::boundSelfCheck,
                                    steps::selfCheck,
                                    false,
                                    false};

} // namespace factory
