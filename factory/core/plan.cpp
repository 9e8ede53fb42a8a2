// Reading a plan. Every key is checked against its step kind: an unknown key
// or step, a value of the wrong type or range, or a low limit above its high
// one is an error naming the key path, so a typing error in a plan never
// passes a unit silently.
#include "factory/core/plan.h"

#include "api/kovra-q580-func.h"
#include "common/json_checker.h"
#include "factory/steps/step_kind.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <initializer_list>

// The default plan is compiled into a static library: its registration is
// called for, as a linker keeps no object that nothing refers to.
static void initPlanResources()
{
    // Q_INIT_RESOURCE declares a function, so it has to be expanded outside any namespace; that is
    // why this wrapper stands before namespace factory opens.
    Q_INIT_RESOURCE(plans);
}

namespace factory {

// Indexed by PlanBoard, so the names have to stay in that enum's order.
const char *const kPlanBoards[BoardCount] = {"AI-24", "AI-12", "AO-1", "AO-2", "DO-24"};

namespace {

// What a plan says in Chinese beside its English: {"zh": {"name": ..., "text": ...}}, each
// key optional, each a text that is not blank.
bool readChinese(JsonChecker &ck, const QJsonObject &obj, const QString &path,
                 const QStringList &keys, QString *name, QString *text)
{
    // No "zh" is no error: the outputs keep what they held, and the English is shown.
    if (!obj.contains(QStringLiteral("zh")))
        return true;
    const QString zp = JsonChecker::member(path, "zh");
    QJsonObject zh;
    if (!ck.object(obj.value(QStringLiteral("zh")), zp, &zh) || !ck.keys(zh, zp, keys))
        return false;
    // `text` may be null, as readHeader passes it: its `keys` hold only "name", so a "text" key is
    // refused above before out[1] is used.
    QString *const out[] = {name, text};
    const char *const names[] = {"name", "text"};
    for (int k = 0; k < 2; ++k) {
        if (!zh.contains(QLatin1String(names[k])))
            continue;
        const QString kp = JsonChecker::member(zp, names[k]);
        if (!ck.text(zh.value(QLatin1String(names[k])), kp, out[k]))
            return false;
        if (out[k]->trimmed().isEmpty())
            return ck.fail(kp, QStringLiteral("expected the words in Chinese, got \"\""));
    }
    return true;
}

// The kind is read first, because it decides which other keys are allowed, the default time-out
// and the function that reads the rest.
bool readStep(JsonChecker &ck, const QJsonValue &v, const QString &path, PlanStep *st)
{
    QJsonObject obj;
    if (!ck.object(v, path, &obj))
        return false;
    // Built in the order of kStepKinds, so the index of the chosen name is also the index of its
    // row.
    QStringList kinds;
    for (int k = 0; k < kStepKindCount; ++k)
        kinds << QString::fromLatin1(kStepKinds[k]->name);
    int kind = 0;
    if (!ck.choice(obj, path, "step", kinds, &kind, QStringLiteral("step")))
        return false;
    const StepKindRow &info = *kStepKinds[kind];
    QStringList allowed = {QStringLiteral("step"), QStringLiteral("timeout"),
                           QStringLiteral("attempts")};
    for (const char *k : info.keys)
        allowed << QString::fromLatin1(k);
    // what a plan names itself may be given in Chinese too
    const bool own = info.kind == StepKind::Prompt;
    if (own)
        allowed << QStringLiteral("zh");
    st->kind = info.kind;
    // Set before the plan's own value is read, so the kind's default stands when there is none. A
    // plan cannot write 0 for "no time-out", as the range starts at 0.1; a prompt gets its 0 from
    // here.
    st->timeout = info.timeout;
    // The chain stops at the first error, and unknown keys are looked for before any value is
    // read. Without "attempts" the step keeps 0, which means the plan's number.
    return ck.keys(obj, path, allowed) && ck.number(obj, path, "timeout", 0.1, 600, &st->timeout) &&
           ck.integer(obj, path, "attempts", 1, 10, &st->attempts) &&
           info.read(StepInput{ck, obj, path}, st) &&
           (!own || readChinese(ck, obj, path, {QStringLiteral("name"), QStringLiteral("text")},
                                &st->zhName, &st->zhText));
}

bool readOne(JsonChecker &ck, const QJsonValue &v, const QString &path, QVector<PlanStep> *steps)
{
    PlanStep st;
    if (!readStep(ck, v, path, &st))
        return false;
    *steps << st;
    return true;
}

// The key alone decides, whatever its value: {"together": 5} goes to readTogether, which can say
// that an array was expected.
bool isTogether(const QJsonValue &v)
{
    return v.isObject() && v.toObject().contains(QStringLiteral("together"));
}

// The members of a together, each where nothing another member uses is
// touched: what two of them share is named, and so are the steps that must
// run alone and a together within a together.
bool checkMember(JsonChecker &ck, const QString &path, const PlanStep &st,
                 const QVector<PlanStep> &before, const QStringList &beforePaths)
{
    // A kind without a `uses` function cannot tell what it touches, so it may not share a
    // together.
    const StepKindRow &kind = stepKindOf(st.kind);
    if (!kind.uses)
        return ck.fail(path, QStringLiteral("a %1 step runs alone, never in a together")
                                 .arg(QLatin1String(kind.name)));
    const QStringList uses = kind.uses(st);
    // Each earlier member passed the check above, so its `uses` is not null here. Comparing every
    // new member with all before it covers each pair once: for three members 0-1, then 0-2 and
    // 1-2.
    for (int j = 0; j < before.size(); ++j)
        for (const QString &u : stepKindOf(before[j].kind).uses(before[j]))
            if (uses.contains(u))
                return ck.fail(path, QStringLiteral("%1 uses %2, as %3 (%4) does: they cannot "
                                                    "run together")
                                         .arg(st.name, u, beforePaths[j], before[j].name));
    return true;
}

bool readTogether(JsonChecker &ck, const QJsonObject &obj, const QString &path, int number,
                  QVector<PlanStep> *steps)
{
    const QString tp = JsonChecker::member(path, "together");
    const QJsonValue tv = obj.value(QStringLiteral("together"));
    // Nothing may stand beside "together": a time-out or a number of attempts belongs to the
    // single members.
    if (!ck.keys(obj, path, {QStringLiteral("together")}))
        return false;
    if (!tv.isArray())
        return ck.fail(tp, QStringLiteral("expected an array of at least two steps, got %1")
                               .arg(JsonChecker::describe(tv)));
    if (tv.toArray().size() < 2)
        return ck.fail(tp, QStringLiteral("holds %1 step: a together starts at least two at once")
                               .arg(tv.toArray().size()));
    const QJsonArray members = tv.toArray();
    // Members gather here and join *steps only when all of them are good; `paths` runs parallel to
    // it, so that a conflict can name the earlier member's place in the plan.
    QVector<PlanStep> group;
    QStringList paths;
    for (int k = 0; k < members.size(); ++k) {
        const QString mp = JsonChecker::item(tp, k);
        // Looked for before readStep, which would only complain of the keys and not say that
        // nesting is the trouble.
        if (isTogether(members.at(k)))
            return ck.fail(JsonChecker::member(mp, "together"),
                           QStringLiteral("a together cannot hold another together"));
        PlanStep st;
        if (!readStep(ck, members.at(k), mp, &st) || !checkMember(ck, mp, st, group, paths))
            return false;
        // This number is all that marks the group later: planBound and the runner take
        // neighbouring steps with the same non-zero number as one together.
        st.together = number;
        group << st;
        paths << mp;
    }
    *steps += group;
    return true;
}

// "link": {"stalls": {"low", "high"}, "longest_stall": {"low", "high"}}: limits on the
// run's stalls, which then judge them (a co-processor that stalls is a fault of the unit).
bool readLink(JsonChecker &ck, const QJsonObject &obj, Plan *p)
{
    // Without "link" both limits stay without low and high, so the stalls are recorded but not
    // judged.
    if (!obj.contains(QStringLiteral("link")))
        return true;
    QJsonObject link;
    const QString path = QStringLiteral("link");
    return ck.object(obj.value(path), path, &link) &&
           ck.keys(link, path, {QStringLiteral("stalls"), QStringLiteral("longest_stall")}) &&
           readLimit(StepInput{ck, link, path}, "stalls", false, false, 0, &p->stalls) &&
           readLimit(StepInput{ck, link, path}, "longest_stall", false, false, 0, &p->longestStall);
}

bool readHeader(JsonChecker &ck, const QJsonObject &obj, Plan *p)
{
    // "steps" is only allowed here; loadPlan reads it once the header is good.
    if (!ck.keys(obj, QString(),
                 {QStringLiteral("name"), QStringLiteral("zh"), QStringLiteral("description"),
                  QStringLiteral("linkTimeout"), QStringLiteral("stall"),
                  QStringLiteral("attempts"), QStringLiteral("link"), QStringLiteral("steps")}) ||
        !readChinese(ck, obj, QString(), {QStringLiteral("name")}, &p->zhName, nullptr))
        return false;
    const QJsonValue name = obj.value(QStringLiteral("name"));
    if (!name.isString() || name.toString().trimmed().isEmpty())
        return ck.fail(
            QStringLiteral("name"),
            QStringLiteral("expected the plan's name, got %1").arg(JsonChecker::describe(name)));
    p->name = name.toString();
    // Checked for its type and then dropped: Plan has no field for it.
    QString description;
    // The stall is compared last, when both values are final, as a plan may give only one of them.
    // With "linkTimeout": 0.08 alone, the default stall of 0.1 is not below it and the plan is
    // refused; equal values are refused too.
    return (!obj.contains(QStringLiteral("description")) ||
            ck.text(obj.value(QStringLiteral("description")), QStringLiteral("description"),
                    &description)) &&
           ck.number(obj, QString(), "linkTimeout", 0.05, 60, &p->linkTimeout) &&
           ck.number(obj, QString(), "stall", 0.02, 60, &p->stall) &&
           ck.integer(obj, QString(), "attempts", 1, 10, &p->attempts) && readLink(ck, obj, p) &&
           (p->stall < p->linkTimeout ||
            ck.fail(QStringLiteral("stall"),
                    QStringLiteral("%1 s is not below the linkTimeout of %2 s")
                        .arg(p->stall, 0, 'g', 12)
                        .arg(p->linkTimeout, 0, 'g', 12)));
}

} // namespace

const char *planBoardName(int board)
{
    return board >= 0 && board < BoardCount ? kPlanBoards[board] : "?";
}

const char *uartName(int uart)
{
    // UARTs count from 1, the name table from 0.
    return uart >= 1 && uart <= KOVRA_UART_CHANNEL_COUNT ? kovra::kUartNames[uart - 1] : "?";
}

double stepBound(const PlanStep &step)
{
    return stepKindOf(step.kind).bound(step);
}

// Walks the plan group by group. Steps of 2 s alone, 3 s and 5 s in one together and 1 s alone
// give 2 + 5 + 1 = 8 s.
double planBound(const Plan &plan)
{
    double total = 0;
    for (int i = 0; i < plan.steps.size();) {
        double longest = stepBound(plan.steps[i]);
        const int together = plan.steps[i].together;
        int j = i + 1;
        // The test of `together` keeps neighbouring steps that run alone (all 0) from being taken
        // for one group.
        for (; together && j < plan.steps.size() && plan.steps[j].together == together; ++j)
            longest = std::max(longest, stepBound(plan.steps[j]));
        total += longest;
        i = j;
    }
    return total;
}

QByteArray defaultPlanJson()
{
    // Has to come before the open, or the resource path may not be registered yet.
    initPlanResources();
    QFile f(QStringLiteral(":/factory/default.json"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool loadPlanFile(const QString &file, Plan *plan, QString *error)
{
    QByteArray json;
    JsonChecker ck(QStringLiteral("plan %1").arg(file), error);
    // loadPlan makes its own checker from the same file name, so errors in reading and in content
    // name the same source.
    return ck.readFile(file, kMaxPlanBytes, "a plan", &json) && loadPlan(json, file, plan, error);
}

bool loadPlan(const QByteArray &json, const QString &source, Plan *plan, QString *error)
{
    JsonChecker ck(QStringLiteral("plan %1").arg(source), error);
    QJsonObject obj;
    // Filled aside and copied to *plan at the very end, so a plan that fails leaves the caller's
    // as it was.
    Plan p;
    p.source = source;
    // Taken over the bytes as given, not the parsed values: a changed space or key order gives
    // another hash.
    p.hash = QCryptographicHash::hash(json, QCryptographicHash::Sha256).toHex();
    if (!ck.parse(json, &obj) || !readHeader(ck, obj, &p))
        return false;
    const QJsonValue steps = obj.value(QStringLiteral("steps"));
    if (!steps.isArray() || steps.toArray().isEmpty())
        return ck.fail(QStringLiteral("steps"),
                       QStringLiteral("expected a non-empty array of steps, got %1")
                           .arg(JsonChecker::describe(steps)));
    const QJsonArray list = steps.toArray();
    // Bounds the array before any step is read; a together counts as one entry here.
    if (list.size() > kMaxPlanSteps)
        return ck.fail(QStringLiteral("steps"),
                       QStringLiteral("holds %1 steps, more than the %2 a plan may have")
                           .arg(list.size())
                           .arg(kMaxPlanSteps));
    // Incremented before use, so the first together is 1 and 0 stays free for steps that run
    // alone.
    int togethers = 0;
    for (int i = 0; i < list.size(); ++i) {
        const QString path = JsonChecker::item(QStringLiteral("steps"), i);
        const QJsonValue v = list.at(i);
        if (!(isTogether(v) ? readTogether(ck, v.toObject(), path, ++togethers, &p.steps)
                            : readOne(ck, v, path, &p.steps)))
            return false;
    }
    // Counted again with the togethers unfolded: 600 togethers of two steps pass the first check
    // as 600 entries and fail here as 1200 steps.
    if (p.steps.size() > kMaxPlanSteps)
        return ck.fail(QStringLiteral("steps"),
                       QStringLiteral("holds %1 steps, more than the %2 a plan may have")
                           .arg(p.steps.size())
                           .arg(kMaxPlanSteps));
    *plan = p;
    return true;
}

} // namespace factory
