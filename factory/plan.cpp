// Reading a plan. Every key is checked against its step kind: an unknown key
// or step, a value of the wrong type or range, or a low limit above its high
// one is an error naming the key path, so a typing error in a plan never
// passes a unit silently.
#include "factory/plan.h"

#include "api/kovra-q580-func.h"
#include "common/json_checker.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include <initializer_list>

// The default plan is compiled into a static library: its registration is
// called for, as a linker keeps no object that nothing refers to.
static void initPlanResources()
{
    Q_INIT_RESOURCE(plans);
}

namespace factory {

namespace {

using kovra::JsonChecker;

// The position in this table is what the readers store as a step's target, so the order must
// follow the board constants; readAo also takes a slice of it starting at BoardAo1.
const char *const kBoards[BoardCount] = {"AI-24", "AI-12", "AO-1", "AO-2", "DO-24"};
constexpr int kGroupCount = GroupRs232 + 1;
const char *const kGroups[kGroupCount] = {"CAN", "RS485", "RS232"};

// What a step reader is given: the checker, the step's object and its key path.
struct StepInput {
    JsonChecker &ck;
    const QJsonObject &obj;
    const QString &path;
};

bool readPresence(const StepInput &in, PlanStep *st)
{
    if (!in.ck.choice(in.obj, in.path, "board", JsonChecker::names(kBoards), &st->target) ||
        !in.ck.integer(in.obj, in.path, "status", 0, 0xFFFF, &st->status))
        return false;
    st->name = QStringLiteral("%1 presence").arg(QLatin1String(kBoards[st->target]));
    return true;
}

bool readSelfCheck(const StepInput &in, PlanStep *st)
{
    if (!in.ck.choice(in.obj, in.path, "group", JsonChecker::names(kGroups), &st->target))
        return false;
    st->name = QStringLiteral("%1 self-check").arg(QLatin1String(kGroups[st->target]));
    return true;
}

bool readMemoryCheck(const StepInput &, PlanStep *st)
{
    st->name = QStringLiteral("memory check");
    return true;
}

bool readLoopback(const StepInput &in, PlanStep *st)
{
    int port = 0;
    if (!in.ck.choice(in.obj, in.path, "port", JsonChecker::names(kovra::kUartNames), &port) ||
        !in.ck.integer(in.obj, in.path, "bytes", 1, 1 << 20, &st->bytes) ||
        !in.ck.integer(in.obj, in.path, "batch", 1, int(kovra::kUartTxMaxBytes), &st->batch))
        return false;
    // Ports are counted from 1 in a step, as uartName expects: the first entry of kUartNames has
    // index 0 and becomes target 1.
    st->target = port + 1;
    st->name = QStringLiteral("%1 loopback").arg(QLatin1String(kovra::kUartNames[port]));
    return true;
}

bool readCan(const StepInput &in, PlanStep *st)
{
    const QStringList cans = JsonChecker::names(kovra::kCanNames);
    int from = 0, to = 0;
    if (!in.ck.choice(in.obj, in.path, "from", cans, &from) ||
        !in.ck.choice(in.obj, in.path, "to", cans, &to) ||
        !in.ck.integer(in.obj, in.path, "frames", 1, 10000, &st->frames))
        return false;
    // Compared after both names have been resolved to indexes, and reported under "to", the key
    // the plan's writer has to change.
    if (from == to)
        return in.ck.fail(JsonChecker::member(in.path, "to"),
                          QStringLiteral("the frames must go to the other channel"));
    // The step keeps the sending channel, counted from 1; the receiving one goes into the name
    // alone.
    st->target = from + 1;
    st->name = QStringLiteral("%1 to %2").arg(cans[from], cans[to]);
    return true;
}

bool readDio(const StepInput &in, PlanStep *st)
{
    const QString pp = JsonChecker::member(in.path, "pairs");
    // A missing key gives an undefined value, which is not an array, so it is reported by the same
    // message as a wrong type or an empty array.
    const QJsonValue pv = in.obj.value(QStringLiteral("pairs"));
    if (!pv.isArray() || pv.toArray().isEmpty())
        return in.ck.fail(pp, QStringLiteral("expected an array of wired pairs 1 to %1, got %2")
                                  .arg(KOVRA_DO8_OUTPUT_COUNT)
                                  .arg(JsonChecker::describe(pv)));
    const QJsonArray pairs = pv.toArray();
    for (int i = 0; i < pairs.size(); ++i) {
        int n = 0;
        const QString ip = JsonChecker::item(pp, i);
        if (!in.ck.integer(pairs.at(i), ip, 1, KOVRA_DO8_OUTPUT_COUNT, &n))
            return false;
        // The pairs keep the plan's order, and a repeat is refused at its own position: [1, 2, 1]
        // fails at the third item.
        if (st->pairs.contains(n))
            return in.ck.fail(ip, QStringLiteral("pair %1 given twice").arg(n));
        st->pairs << n;
    }
    if (!in.ck.number(in.obj, in.path, "settle", 0.01, 10, &st->settle))
        return false;
    st->name = QStringLiteral("DO8/DI8");
    return true;
}

bool readAo(const StepInput &in, PlanStep *st)
{
    // The choice is made among the analog output boards alone, so target counts from 0 within this
    // slice, not within kBoards as it does for a presence step.
    const QStringList boards = JsonChecker::names(kBoards + BoardAo1, KOVRA_AO_BOARD_COUNT);
    if (!in.ck.choice(in.obj, in.path, "board", boards, &st->target) ||
        !in.ck.number(in.obj, in.path, "current", 4, 20, &st->current))
        return false;
    // Sized before "open" is looked at, so a plan without that key still yields one flag per
    // output, all false.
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
        // Outputs are numbered from 1 in the plan and from 0 in the vector; an output listed twice
        // just sets the same flag again.
        st->open[n - 1] = true;
    }
    return true;
}

// {"low": x, "high": y}, each optional unless required; low may not be above high,
// nor either below min (a count or a noise is never negative).
bool readLimit(const StepInput &in, const char *key, bool needLow, bool needHigh, double min,
               Limit *out)
{
    const QString p = JsonChecker::member(in.path, key);
    // An absent optional limit succeeds and leaves *out as it was, with the caller's defaults; an
    // absent one that needs a bound is an error.
    if (!in.obj.contains(QLatin1String(key)))
        return !(needLow || needHigh) ||
               in.ck.fail(p, QStringLiteral("missing (the limits {\"low\", \"high\"})"));
    const QJsonValue v = in.obj.value(QLatin1String(key));
    if (!v.isObject())
        return in.ck.fail(p, QStringLiteral("expected an object {\"low\", \"high\"}, got %1")
                                 .arg(JsonChecker::describe(v)));
    const QJsonObject lim = v.toObject();
    // Filled on the side and copied to *out after the last check, so a limit that fails halfway
    // does not leave one bound behind.
    Limit l;
    l.hasLow = lim.contains(QStringLiteral("low"));
    l.hasHigh = lim.contains(QStringLiteral("high"));
    // The unknown keys come first, so a misspelt bound is named as such before the bound it stands
    // for is reported missing. An object with neither bound passes where none is needed.
    if (!in.ck.keys(lim, p, {QStringLiteral("low"), QStringLiteral("high")}) ||
        (needLow && !in.ck.require(lim, p, "low")) ||
        (needHigh && !in.ck.require(lim, p, "high")) ||
        !in.ck.number(lim, p, "low", min, 1e9, &l.low) ||
        !in.ck.number(lim, p, "high", min, 1e9, &l.high))
        return false;
    // Equal bounds are allowed, so low 5 with high 5 accepts a single value; low 6 with high 5
    // fails.
    if (l.hasLow && l.hasHigh && l.low > l.high)
        return in.ck.fail(JsonChecker::member(p, "low"), QStringLiteral("low %1 is above high %2")
                                                             .arg(l.low, 0, 'g', 12)
                                                             .arg(l.high, 0, 'g', 12));
    *out = l;
    return true;
}

// The order is a contract with readAnalog, which works out the board and the channel from the
// position in this list: all AI-24 channels first, then those of AI-12.
QStringList analogInputs()
{
    QStringList out;
    for (int c = 1; c <= KOVRA_AI24_CHANNEL_COUNT; ++c)
        out << QStringLiteral("AI-24 CH%1").arg(c);
    for (int c = 1; c <= KOVRA_AI12_CHANNEL_COUNT; ++c)
        out << QStringLiteral("AI-12 CH%1").arg(c);
    return out;
}

bool readAnalog(const StepInput &in, PlanStep *st)
{
    int input = 0;
    const QStringList inputs = analogInputs();
    // The mean must have both bounds and may be negative; the noise and sample limits are optional
    // and start at 0.
    if (!in.ck.choice(in.obj, in.path, "input", inputs, &input) ||
        !in.ck.number(in.obj, in.path, "seconds", 0.01, 60, &st->seconds) ||
        !readLimit(in, "mean", true, true, -1e9, &st->mean) ||
        !readLimit(in, "noise_pp", false, false, 0, &st->noisePp) ||
        !readLimit(in, "noise_rms", false, false, 0, &st->noiseRms) ||
        !readLimit(in, "samples", false, false, 0, &st->samples))
        return false;
    // The first samples and the proof of the stop need time of their own.
    if (st->seconds >= st->timeout)
        return in.ck.fail(JsonChecker::member(in.path, "seconds"),
                          QStringLiteral("%1 s is not below the step's timeout of %2 s")
                              .arg(st->seconds, 0, 'g', 12)
                              .arg(st->timeout, 0, 'g', 12));
    // The first KOVRA_AI24_CHANNEL_COUNT positions are AI-24 channels. Position 0 is AI-24 CH1,
    // and the position equal to that count is AI-12 CH1, since the count is subtracted and 1
    // added.
    st->ai24 = input < KOVRA_AI24_CHANNEL_COUNT;
    st->channel = st->ai24 ? input + 1 : input - KOVRA_AI24_CHANNEL_COUNT + 1;
    st->name = inputs[input];
    return true;
}

// The step stores the position in this list (0 yes, 1 no, 2 confirm), so reordering it changes
// what a plan's answer means.
const char *const kExpect[] = {"yes", "no", "confirm"};

// A question to the operator, or a request to confirm; named by the plan, or by its text.
bool readPrompt(const StepInput &in, PlanStep *st)
{
    const QString tp = JsonChecker::member(in.path, "text");
    if (!in.ck.require(in.obj, in.path, "text", QStringLiteral("what the operator is asked")) ||
        !in.ck.text(in.obj.value(QStringLiteral("text")), tp, &st->text))
        return false;
    // Checked on a trimmed copy, so a text of blanks is refused while the text that is kept
    // retains its own spacing and line breaks.
    if (st->text.trimmed().isEmpty())
        return in.ck.fail(tp, QStringLiteral("expected what the operator is asked, got \"\""));
    if (!in.ck.choice(in.obj, in.path, "expect", JsonChecker::names(kExpect), &st->expect))
        return false;
    // simplified() folds line breaks and runs of blanks into single spaces, so a question of
    // several lines gives a name of one line. A "name" in the plan replaces it below.
    st->name = st->text.simplified();
    if (!in.obj.contains(QStringLiteral("name")))
        return true;
    const QString np = JsonChecker::member(in.path, "name");
    if (!in.ck.text(in.obj.value(QStringLiteral("name")), np, &st->name))
        return false;
    return !st->name.trimmed().isEmpty() ||
           in.ck.fail(np, QStringLiteral("expected the step's name, got \"\""));
}

// One row per step kind: its name in a plan, its default time-out, the keys it
// takes beside "step" and "timeout", and its reader.
struct KindInfo {
    const char *name;
    StepKind kind;
    double timeout; // seconds
    std::initializer_list<const char *> keys;
    bool (*read)(const StepInput &, PlanStep *);
};
const KindInfo kKinds[] = {
    {"presence", StepKind::Presence, 2, {"board", "status"}, readPresence},
    {"self-check", StepKind::SelfCheck, 5, {"group"}, readSelfCheck},
    {"memory-check", StepKind::MemoryCheck, 5, {}, readMemoryCheck},
    {"loopback", StepKind::Loopback, 5, {"port", "bytes", "batch"}, readLoopback},
    {"can", StepKind::Can, 5, {"from", "to", "frames"}, readCan},
    {"dio", StepKind::Dio, 10, {"pairs", "settle"}, readDio},
    {"ao", StepKind::Ao, 3, {"board", "current", "open"}, readAo},
    {"analog",
     StepKind::Analog,
     4,
     {"input", "seconds", "mean", "noise_pp", "noise_rms", "samples"},
     readAnalog},
    // no time-out unless the plan gives one: the operator may take a while
    {"prompt", StepKind::Prompt, 0, {"name", "text", "expect"}, readPrompt},
};

bool readStep(JsonChecker &ck, const QJsonValue &v, const QString &path, PlanStep *st)
{
    QJsonObject obj;
    if (!ck.object(v, path, &obj))
        return false;
    // Built in the order of kKinds, so the index that choice gives back can be used on the table
    // directly.
    QStringList kinds;
    for (const KindInfo &k : kKinds)
        kinds << QString::fromLatin1(k.name);
    int kind = 0;
    if (!ck.choice(obj, path, "step", kinds, &kind, QStringLiteral("step")))
        return false;
    const KindInfo &info = kKinds[kind];
    QStringList allowed = {QStringLiteral("step"), QStringLiteral("timeout")};
    for (const char *k : info.keys)
        allowed << QString::fromLatin1(k);
    st->kind = info.kind;
    // The default goes in first and the plan's own "timeout" overwrites it. A prompt's default of
    // 0 lies outside the range of 0.1 to 600, so a plan can leave the time-out off but cannot
    // write 0.
    st->timeout = info.timeout;
    // The order matters: the reader runs last, with the final time-out in place, because
    // readAnalog compares "seconds" with it. An analog step of 4 seconds fails with the default
    // time-out of 4 but passes with 5.
    return ck.keys(obj, path, allowed) && ck.number(obj, path, "timeout", 0.1, 600, &st->timeout) &&
           info.read(StepInput{ck, obj, path}, st);
}

bool readHeader(JsonChecker &ck, const QJsonObject &obj, Plan *p)
{
    if (!ck.keys(obj, QString(),
                 {QStringLiteral("name"), QStringLiteral("description"),
                  QStringLiteral("linkTimeout"), QStringLiteral("steps")}))
        return false;
    // A missing name and one of another type both fail isString, so one message covers them;
    // blanks alone do not count as a name.
    const QJsonValue name = obj.value(QStringLiteral("name"));
    if (!name.isString() || name.toString().trimmed().isEmpty())
        return ck.fail(
            QStringLiteral("name"),
            QStringLiteral("expected the plan's name, got %1").arg(JsonChecker::describe(name)));
    p->name = name.toString();
    // The description is checked to be text and then dropped, as the plan has no use for it here.
    QString description;
    return (!obj.contains(QStringLiteral("description")) ||
            ck.text(obj.value(QStringLiteral("description")), QStringLiteral("description"),
                    &description)) &&
           ck.number(obj, QString(), "linkTimeout", 0.05, 60, &p->linkTimeout);
}

} // namespace

const char *planBoardName(int board)
{
    // Takes a position in kBoards, as a presence step's target holds it; a number out of range
    // gives "?" instead of reading past the table.
    return board >= 0 && board < BoardCount ? kBoards[board] : "?";
}

const char *uartName(int uart)
{
    // Takes a port counted from 1, as a loopback step's target holds it; 0 gives "?".
    return uart >= 1 && uart <= KOVRA_UART_CHANNEL_COUNT ? kovra::kUartNames[uart - 1] : "?";
}

QByteArray defaultPlanJson()
{
    // Must come before the file is opened, or the resource path may not be there yet. A resource
    // that cannot be opened gives an empty array.
    initPlanResources();
    QFile f(QStringLiteral(":/factory/default.json"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool loadPlanFile(const QString &file, Plan *plan, QString *error)
{
    QByteArray json;
    JsonChecker ck(QStringLiteral("plan %1").arg(file), error);
    // The size is limited while reading, and loadPlan runs only after the read has succeeded, so
    // the read error in *error is not overwritten.
    return ck.readFile(file, kMaxPlanBytes, "a plan", &json) && loadPlan(json, file, plan, error);
}

bool loadPlan(const QByteArray &json, const QString &source, Plan *plan, QString *error)
{
    JsonChecker ck(QStringLiteral("plan %1").arg(source), error);
    QJsonObject obj;
    // Everything is gathered in a local plan and copied out at the end, so a failure at any step
    // leaves the caller's plan untouched.
    Plan p;
    p.source = source;
    // Taken over the bytes as they were read, so even a change of spacing gives another hash.
    p.hash = QCryptographicHash::hash(json, QCryptographicHash::Sha256).toHex();
    if (!ck.parse(json, &obj) || !readHeader(ck, obj, &p))
        return false;
    const QJsonValue steps = obj.value(QStringLiteral("steps"));
    if (!steps.isArray() || steps.toArray().isEmpty())
        return ck.fail(QStringLiteral("steps"),
                       QStringLiteral("expected a non-empty array of steps, got %1")
                           .arg(JsonChecker::describe(steps)));
    const QJsonArray list = steps.toArray();
    // Checked before the steps are read, so an oversized list is refused without working through
    // it.
    if (list.size() > kMaxPlanSteps)
        return ck.fail(QStringLiteral("steps"),
                       QStringLiteral("holds %1 steps, more than the %2 a plan may have")
                           .arg(list.size())
                           .arg(kMaxPlanSteps));
    for (int i = 0; i < list.size(); ++i) {
        PlanStep st;
        // Stops at the first bad step, whose position is in the key path, so the error names one
        // fault at a time.
        if (!readStep(ck, list.at(i), JsonChecker::item(QStringLiteral("steps"), i), &st))
            return false;
        p.steps << st;
    }
    *plan = p;
    return true;
}

} // namespace factory
