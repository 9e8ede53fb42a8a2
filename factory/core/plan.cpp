// Reading a plan. Every key is checked against its step kind: an unknown key
// or step, a value of the wrong type or range, or a low limit above its high
// one is an error naming the key path, so a typing error in a plan never
// passes a unit silently.
#include "factory/core/plan.h"

#include "api/kovra-q580-func.h"
#include "common/json_checker.h"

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
    Q_INIT_RESOURCE(plans);
}

namespace factory {

namespace {

using kovra::JsonChecker;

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
    if (from == to)
        return in.ck.fail(JsonChecker::member(in.path, "to"),
                          QStringLiteral("the frames must go to the other channel"));
    st->target = from + 1;
    st->name = QStringLiteral("%1 to %2").arg(cans[from], cans[to]);
    return true;
}

bool readDio(const StepInput &in, PlanStep *st)
{
    const QString pp = JsonChecker::member(in.path, "pairs");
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
    const QStringList boards = JsonChecker::names(kBoards + BoardAo1, KOVRA_AO_BOARD_COUNT);
    if (!in.ck.choice(in.obj, in.path, "board", boards, &st->target) ||
        !in.ck.number(in.obj, in.path, "current", 4, 20, &st->current))
        return false;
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
    if (!in.obj.contains(QLatin1String(key)))
        return !(needLow || needHigh) ||
               in.ck.fail(p, QStringLiteral("missing (the limits {\"low\", \"high\"})"));
    const QJsonValue v = in.obj.value(QLatin1String(key));
    if (!v.isObject())
        return in.ck.fail(p, QStringLiteral("expected an object {\"low\", \"high\"}, got %1")
                                 .arg(JsonChecker::describe(v)));
    const QJsonObject lim = v.toObject();
    Limit l;
    l.hasLow = lim.contains(QStringLiteral("low"));
    l.hasHigh = lim.contains(QStringLiteral("high"));
    if (!in.ck.keys(lim, p, {QStringLiteral("low"), QStringLiteral("high")}) ||
        (needLow && !in.ck.require(lim, p, "low")) ||
        (needHigh && !in.ck.require(lim, p, "high")) ||
        !in.ck.number(lim, p, "low", min, 1e9, &l.low) ||
        !in.ck.number(lim, p, "high", min, 1e9, &l.high))
        return false;
    if (l.hasLow && l.hasHigh && l.low > l.high)
        return in.ck.fail(JsonChecker::member(p, "low"), QStringLiteral("low %1 is above high %2")
                                                             .arg(l.low, 0, 'g', 12)
                                                             .arg(l.high, 0, 'g', 12));
    *out = l;
    return true;
}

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
    st->ai24 = input < KOVRA_AI24_CHANNEL_COUNT;
    st->channel = st->ai24 ? input + 1 : input - KOVRA_AI24_CHANNEL_COUNT + 1;
    st->name = inputs[input];
    return true;
}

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

// ------------------------------------------------------------ running together

// What a step drives or listens on: two steps that share any of it cannot run
// at once (a port's bytes, a channel's frames or samples, a board's outputs).
QStringList usesBoard(const PlanStep &st)
{
    return {QLatin1String(kBoards[st.target])};
}

QStringList usesAoBoard(const PlanStep &st)
{
    return {QLatin1String(kBoards[BoardAo1 + st.target])};
}

QStringList canPorts(int from, int to)
{
    return {QStringLiteral("CAN%1 sending").arg(from), QStringLiteral("CAN%1 receiving").arg(to)};
}

QStringList usesGroup(const PlanStep &st)
{
    if (st.target == GroupCan)
        return canPorts(1, 2) + canPorts(2, 1);
    QStringList ports;
    const int first = st.target == GroupRs485 ? 1 : 5, last = st.target == GroupRs485 ? 4 : 6;
    for (int u = first; u <= last; ++u)
        ports << QLatin1String(uartName(u));
    return ports;
}

QStringList usesMemory(const PlanStep &)
{
    return {QStringLiteral("the data recorder memory")};
}

QStringList usesPort(const PlanStep &st)
{
    return {QLatin1String(uartName(st.target))};
}

QStringList usesCan(const PlanStep &st)
{
    return canPorts(st.target, st.target == 1 ? 2 : 1);
}

QStringList usesDio(const PlanStep &)
{
    return {QStringLiteral("DO8/DI8")};
}

QStringList usesInput(const PlanStep &st)
{
    return {st.name};
}

// ------------------------------------------------------------ bounds

constexpr double kExchange = 0.010; // one exchange with the co-processor
// An analog channel delivers a block every so long at its start-up rate: AI-24
// half a second's worth of samples, AI-12 250 samples at 1000 per second.
constexpr double kAi24BlockSeconds = 0.5;
constexpr double kAi12BlockSeconds = 0.25;
// An extended CAN frame of 8 bytes on the line, with its stuffing at worst.
constexpr double kCanFrameBits = 160;

double boundNone(const PlanStep &)
{
    return 0;
}

double boundPresence(const PlanStep &)
{
    return 5 * kExchange; // the majority of five answers
}

double boundSelfCheck(const PlanStep &)
{
    return 3 * kExchange; // the request out, the results on both chips
}

double boundLoopback(const PlanStep &st)
{
    const double line = 10.0 * st.bytes / kovra::kCfgStartUartBaudRate; // start, 8 bits, stop
    const double handOver = std::ceil(double(st.bytes) / st.batch) * kExchange;
    return std::max(line, handOver) + kExchange;
}

double boundCan(const PlanStep &st)
{
    const double line = kCanFrameBits * st.frames / kovra::kCfgStartCanBitRate;
    const double handOver = std::ceil(double(st.frames) / kovra::kCanTxMaxQueued) * kExchange;
    return std::max(line, handOver) + kExchange;
}

double boundDio(const PlanStep &st)
{
    return 2 * st.pairs.size() * 2 * kExchange; // each pattern out and read back
}

double boundAo(const PlanStep &)
{
    return 4 * kExchange; // the fault words of the set outputs
}

double boundAnalog(const PlanStep &st)
{
    const double block = st.ai24 ? kAi24BlockSeconds : kAi12BlockSeconds;
    return block + st.seconds + block;
}

// ------------------------------------------------------------ kinds

// One row per step kind: its name in a plan, its default time-out, the keys it
// takes beside "step" and "timeout", its reader, what it uses and its bound.
struct KindInfo {
    const char *name;
    StepKind kind;
    double timeout; // seconds
    std::initializer_list<const char *> keys;
    bool (*read)(const StepInput &, PlanStep *);
    QStringList (*uses)(const PlanStep &); // null: the step runs alone, never together
    double (*bound)(const PlanStep &);
};
const KindInfo kKinds[] = {
    {"presence",
     StepKind::Presence,
     2,
     {"board", "status"},
     readPresence,
     usesBoard,
     boundPresence},
    {"self-check", StepKind::SelfCheck, 5, {"group"}, readSelfCheck, usesGroup, boundSelfCheck},
    {"memory-check", StepKind::MemoryCheck, 5, {}, readMemoryCheck, usesMemory, boundSelfCheck},
    {"loopback",
     StepKind::Loopback,
     5,
     {"port", "bytes", "batch"},
     readLoopback,
     usesPort,
     boundLoopback},
    {"can", StepKind::Can, 5, {"from", "to", "frames"}, readCan, usesCan, boundCan},
    {"dio", StepKind::Dio, 10, {"pairs", "settle"}, readDio, usesDio, boundDio},
    {"ao", StepKind::Ao, 3, {"board", "current", "open"}, readAo, usesAoBoard, boundAo},
    {"analog",
     StepKind::Analog,
     4,
     {"input", "seconds", "mean", "noise_pp", "noise_rms", "samples"},
     readAnalog,
     usesInput,
     boundAnalog},
    // no time-out unless the plan gives one: the operator may take a while; the
    // operator's own time is no part of the bound
    {"prompt", StepKind::Prompt, 0, {"name", "text", "expect"}, readPrompt, nullptr, boundNone},
};

const KindInfo &kindOf(const PlanStep &st)
{
    for (const KindInfo &k : kKinds)
        if (k.kind == st.kind)
            return k;
    return kKinds[0];
}

bool readStep(JsonChecker &ck, const QJsonValue &v, const QString &path, PlanStep *st)
{
    QJsonObject obj;
    if (!ck.object(v, path, &obj))
        return false;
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
    st->timeout = info.timeout;
    return ck.keys(obj, path, allowed) && ck.number(obj, path, "timeout", 0.1, 600, &st->timeout) &&
           info.read(StepInput{ck, obj, path}, st);
}

bool readOne(JsonChecker &ck, const QJsonValue &v, const QString &path, QVector<PlanStep> *steps)
{
    PlanStep st;
    if (!readStep(ck, v, path, &st))
        return false;
    *steps << st;
    return true;
}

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
    const KindInfo &kind = kindOf(st);
    if (!kind.uses)
        return ck.fail(path, QStringLiteral("a %1 step runs alone, never in a together")
                                 .arg(QLatin1String(kind.name)));
    const QStringList uses = kind.uses(st);
    for (int j = 0; j < before.size(); ++j)
        for (const QString &u : kindOf(before[j]).uses(before[j]))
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
    if (!ck.keys(obj, path, {QStringLiteral("together")}))
        return false;
    if (!tv.isArray())
        return ck.fail(tp, QStringLiteral("expected an array of at least two steps, got %1")
                               .arg(JsonChecker::describe(tv)));
    if (tv.toArray().size() < 2)
        return ck.fail(tp, QStringLiteral("holds %1 step: a together starts at least two at once")
                               .arg(tv.toArray().size()));
    const QJsonArray members = tv.toArray();
    QVector<PlanStep> group;
    QStringList paths;
    for (int k = 0; k < members.size(); ++k) {
        const QString mp = JsonChecker::item(tp, k);
        if (isTogether(members.at(k)))
            return ck.fail(JsonChecker::member(mp, "together"),
                           QStringLiteral("a together cannot hold another together"));
        PlanStep st;
        if (!readStep(ck, members.at(k), mp, &st) || !checkMember(ck, mp, st, group, paths))
            return false;
        st.together = number;
        group << st;
        paths << mp;
    }
    *steps += group;
    return true;
}

bool readHeader(JsonChecker &ck, const QJsonObject &obj, Plan *p)
{
    if (!ck.keys(obj, QString(),
                 {QStringLiteral("name"), QStringLiteral("description"),
                  QStringLiteral("linkTimeout"), QStringLiteral("steps")}))
        return false;
    const QJsonValue name = obj.value(QStringLiteral("name"));
    if (!name.isString() || name.toString().trimmed().isEmpty())
        return ck.fail(
            QStringLiteral("name"),
            QStringLiteral("expected the plan's name, got %1").arg(JsonChecker::describe(name)));
    p->name = name.toString();
    QString description;
    return (!obj.contains(QStringLiteral("description")) ||
            ck.text(obj.value(QStringLiteral("description")), QStringLiteral("description"),
                    &description)) &&
           ck.number(obj, QString(), "linkTimeout", 0.05, 60, &p->linkTimeout);
}

} // namespace

const char *planBoardName(int board)
{
    return board >= 0 && board < BoardCount ? kBoards[board] : "?";
}

const char *uartName(int uart)
{
    return uart >= 1 && uart <= KOVRA_UART_CHANNEL_COUNT ? kovra::kUartNames[uart - 1] : "?";
}

double stepBound(const PlanStep &step)
{
    return kindOf(step).bound(step);
}

double planBound(const Plan &plan)
{
    double total = 0;
    for (int i = 0; i < plan.steps.size();) {
        double longest = stepBound(plan.steps[i]);
        const int together = plan.steps[i].together;
        int j = i + 1;
        for (; together && j < plan.steps.size() && plan.steps[j].together == together; ++j)
            longest = std::max(longest, stepBound(plan.steps[j]));
        total += longest;
        i = j;
    }
    return total;
}

QByteArray defaultPlanJson()
{
    initPlanResources();
    QFile f(QStringLiteral(":/factory/default.json"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool loadPlanFile(const QString &file, Plan *plan, QString *error)
{
    QByteArray json;
    JsonChecker ck(QStringLiteral("plan %1").arg(file), error);
    return ck.readFile(file, kMaxPlanBytes, "a plan", &json) && loadPlan(json, file, plan, error);
}

bool loadPlan(const QByteArray &json, const QString &source, Plan *plan, QString *error)
{
    JsonChecker ck(QStringLiteral("plan %1").arg(source), error);
    QJsonObject obj;
    Plan p;
    p.source = source;
    p.hash = QCryptographicHash::hash(json, QCryptographicHash::Sha256).toHex();
    if (!ck.parse(json, &obj) || !readHeader(ck, obj, &p))
        return false;
    const QJsonValue steps = obj.value(QStringLiteral("steps"));
    if (!steps.isArray() || steps.toArray().isEmpty())
        return ck.fail(QStringLiteral("steps"),
                       QStringLiteral("expected a non-empty array of steps, got %1")
                           .arg(JsonChecker::describe(steps)));
    const QJsonArray list = steps.toArray();
    if (list.size() > kMaxPlanSteps)
        return ck.fail(QStringLiteral("steps"),
                       QStringLiteral("holds %1 steps, more than the %2 a plan may have")
                           .arg(list.size())
                           .arg(kMaxPlanSteps));
    int togethers = 0;
    for (int i = 0; i < list.size(); ++i) {
        const QString path = JsonChecker::item(QStringLiteral("steps"), i);
        const QJsonValue v = list.at(i);
        if (!(isTogether(v) ? readTogether(ck, v.toObject(), path, ++togethers, &p.steps)
                            : readOne(ck, v, path, &p.steps)))
            return false;
    }
    if (p.steps.size() > kMaxPlanSteps)
        return ck.fail(QStringLiteral("steps"),
                       QStringLiteral("holds %1 steps, more than the %2 a plan may have")
                           .arg(p.steps.size())
                           .arg(kMaxPlanSteps));
    *plan = p;
    return true;
}

} // namespace factory
