// Reading a plan. Every key is checked against its step kind: an unknown key
// or step, a value of the wrong type or range, or a low limit above its high
// one is an error naming the key path, so a typing error in a plan never
// passes a unit silently.
#include "factory/plan.h"

#include "api/kovra-q580-func.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStringList>

#include <cmath>
#include <initializer_list>

namespace factory {

namespace {

const char *const kBoards[BoardCount] = {"AI-24", "AI-12", "AO-1", "AO-2", "DO-24"};
const char *const kUarts[6] = {"RS485-1", "RS485-2", "RS485-3", "RS485-4", "RS232-1", "RS232-2"};
const char *const kGroups[3] = {"CAN", "RS485", "RS232"};

struct KindInfo {
    const char *name;
    StepKind kind;
    double timeout;                           // default, seconds
    std::initializer_list<const char *> keys; // beside "step" and "timeout"
};
const KindInfo kKinds[] = {
    {"presence", StepKind::Presence, 2, {"board", "status"}},
    {"self-check", StepKind::SelfCheck, 5, {"group"}},
    {"memory-check", StepKind::MemoryCheck, 5, {}},
    {"loopback", StepKind::Loopback, 5, {"port", "bytes", "batch"}},
    {"can", StepKind::Can, 5, {"from", "to", "frames"}},
    {"dio", StepKind::Dio, 10, {"pairs", "settle"}},
    {"ao", StepKind::Ao, 3, {"board", "current", "open"}},
    {"analog",
     StepKind::Analog,
     4,
     {"input", "seconds", "mean", "noise_pp", "noise_rms", "samples"}},
};

QString describe(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
        return QString::number(v.toDouble(), 'g', 12);
    case QJsonValue::String:
        return QLatin1Char('"') + v.toString() + QLatin1Char('"');
    case QJsonValue::Array:
        return QStringLiteral("an array");
    case QJsonValue::Object:
        return QStringLiteral("an object");
    default:
        return QStringLiteral("null");
    }
}

class Checker
{
public:
    Checker(const QString &source, QString *error) : m_source(source), m_error(error) {}

    bool fail(const QString &path, const QString &what)
    {
        *m_error = QStringLiteral("plan %1: %2: %3").arg(m_source, path, what);
        return false;
    }

    bool keys(const QJsonObject &obj, const QString &path, const QStringList &allowed)
    {
        for (auto it = obj.begin(); it != obj.end(); ++it)
            if (!allowed.contains(it.key()))
                return fail(sub(path, it.key()), QStringLiteral("unknown key (expected one of: %1)")
                                                     .arg(allowed.join(QStringLiteral(", "))));
        return true;
    }

    bool number(const QJsonObject &obj, const QString &path, const char *key, double min,
                double max, double *out)
    {
        if (!obj.contains(QLatin1String(key)))
            return true;
        const QJsonValue v = obj.value(QLatin1String(key));
        if (!v.isDouble() || !std::isfinite(v.toDouble()) || v.toDouble() < min ||
            v.toDouble() > max)
            return fail(sub(path, key), QStringLiteral("expected a number from %1 to %2, got %3")
                                            .arg(min, 0, 'g', 12)
                                            .arg(max, 0, 'g', 12)
                                            .arg(describe(v)));
        *out = v.toDouble();
        return true;
    }

    bool integer(const QJsonValue &v, const QString &path, int min, int max, int *out)
    {
        if (!v.isDouble() || std::floor(v.toDouble()) != v.toDouble() || v.toDouble() < min ||
            v.toDouble() > max)
            return fail(path, QStringLiteral("expected an integer from %1 to %2, got %3")
                                  .arg(min)
                                  .arg(max)
                                  .arg(describe(v)));
        *out = int(v.toDouble());
        return true;
    }

    bool integer(const QJsonObject &obj, const QString &path, const char *key, int min, int max,
                 int *out)
    {
        return !obj.contains(QLatin1String(key)) ||
               integer(obj.value(QLatin1String(key)), sub(path, key), min, max, out);
    }

    // One name out of a list; the index is returned.
    bool name(const QJsonObject &obj, const QString &path, const char *key,
              const QStringList &names, int *out)
    {
        const QString p = sub(path, key);
        if (!obj.contains(QLatin1String(key)))
            return fail(p, QStringLiteral("missing (one of: %1)").arg(names.join(", ")));
        const QJsonValue v = obj.value(QLatin1String(key));
        const int i = v.isString() ? names.indexOf(v.toString()) : -1;
        if (i < 0)
            return fail(p, QStringLiteral("unknown %1 (expected one of: %2)")
                               .arg(describe(v), names.join(", ")));
        *out = i;
        return true;
    }

    // {"low": x, "high": y}, each optional unless required; low may not be above high.
    bool limit(const QJsonObject &obj, const QString &path, const char *key, bool needLow,
               bool needHigh, Limit *out)
    {
        const QString p = sub(path, key);
        if (!obj.contains(QLatin1String(key))) {
            if (needLow || needHigh)
                return fail(p, QStringLiteral("missing (the limits {\"low\", \"high\"})"));
            return true;
        }
        const QJsonValue v = obj.value(QLatin1String(key));
        if (!v.isObject())
            return fail(
                p,
                QStringLiteral("expected an object {\"low\", \"high\"}, got %1").arg(describe(v)));
        const QJsonObject lim = v.toObject();
        if (!keys(lim, p, {QStringLiteral("low"), QStringLiteral("high")}))
            return false;
        Limit l;
        l.hasLow = lim.contains(QStringLiteral("low"));
        l.hasHigh = lim.contains(QStringLiteral("high"));
        if (needLow && !l.hasLow)
            return fail(sub(p, "low"), QStringLiteral("missing"));
        if (needHigh && !l.hasHigh)
            return fail(sub(p, "high"), QStringLiteral("missing"));
        if (!number(lim, p, "low", -1e9, 1e9, &l.low) ||
            !number(lim, p, "high", -1e9, 1e9, &l.high))
            return false;
        if (l.hasLow && l.hasHigh && l.low > l.high)
            return fail(sub(p, "low"), QStringLiteral("low %1 is above high %2")
                                           .arg(l.low, 0, 'g', 12)
                                           .arg(l.high, 0, 'g', 12));
        *out = l;
        return true;
    }

    static QString sub(const QString &path, const QString &key)
    {
        return path.isEmpty() ? key : path + QLatin1Char('.') + key;
    }
    static QString sub(const QString &path, const char *key)
    {
        return sub(path, QString::fromLatin1(key));
    }

private:
    QString m_source;
    QString *m_error;
};

QStringList names(const char *const *list, int n)
{
    QStringList out;
    for (int i = 0; i < n; ++i)
        out << QString::fromLatin1(list[i]);
    return out;
}

QStringList analogInputs()
{
    QStringList out;
    for (int c = 1; c <= 4; ++c)
        out << QStringLiteral("AI-24 CH%1").arg(c);
    for (int c = 1; c <= 8; ++c)
        out << QStringLiteral("AI-12 CH%1").arg(c);
    return out;
}

bool readStep(Checker &ck, const QJsonValue &v, const QString &path, PlanStep *st)
{
    if (!v.isObject())
        return ck.fail(path, QStringLiteral("expected an object, got %1").arg(describe(v)));
    const QJsonObject obj = v.toObject();
    const KindInfo *info = nullptr;
    QStringList kinds;
    for (const KindInfo &k : kKinds) {
        kinds << QString::fromLatin1(k.name);
        if (obj.value(QStringLiteral("step")) == QLatin1String(k.name))
            info = &k;
    }
    if (!info)
        return ck.fail(Checker::sub(path, "step"),
                       obj.contains(QStringLiteral("step"))
                           ? QStringLiteral("unknown step %1 (expected one of: %2)")
                                 .arg(describe(obj.value(QStringLiteral("step"))), kinds.join(", "))
                           : QStringLiteral("missing (one of: %1)").arg(kinds.join(", ")));
    QStringList allowed = {QStringLiteral("step"), QStringLiteral("timeout")};
    for (const char *k : info->keys)
        allowed << QString::fromLatin1(k);
    if (!ck.keys(obj, path, allowed))
        return false;
    st->kind = info->kind;
    st->timeout = info->timeout;
    if (!ck.number(obj, path, "timeout", 0.1, 600, &st->timeout))
        return false;

    switch (st->kind) {
    case StepKind::Presence: {
        int status = 0;
        if (!ck.name(obj, path, "board", names(kBoards, BoardCount), &st->target) ||
            !ck.integer(obj, path, "status", 0, 0xFFFF, &status))
            return false;
        st->status = uint16_t(status);
        st->name = QStringLiteral("%1 presence").arg(QLatin1String(kBoards[st->target]));
        return true;
    }
    case StepKind::SelfCheck:
        if (!ck.name(obj, path, "group", names(kGroups, 3), &st->target))
            return false;
        st->name = QStringLiteral("%1 self-check").arg(QLatin1String(kGroups[st->target]));
        return true;
    case StepKind::MemoryCheck:
        st->name = QStringLiteral("memory check");
        return true;
    case StepKind::Loopback: {
        int port = 0;
        if (!ck.name(obj, path, "port", names(kUarts, 6), &port) ||
            !ck.integer(obj, path, "bytes", 1, 1 << 20, &st->bytes) ||
            !ck.integer(obj, path, "batch", 1, int(kovra::kUartTxMaxBytes), &st->batch))
            return false;
        st->target = port + 1;
        st->name = QStringLiteral("%1 loopback").arg(QLatin1String(kUarts[port]));
        return true;
    }
    case StepKind::Can: {
        const QStringList cans = {QStringLiteral("CAN1"), QStringLiteral("CAN2")};
        int from = 0, to = 0;
        if (!ck.name(obj, path, "from", cans, &from) || !ck.name(obj, path, "to", cans, &to) ||
            !ck.integer(obj, path, "frames", 1, 10000, &st->frames))
            return false;
        if (from == to)
            return ck.fail(Checker::sub(path, "to"),
                           QStringLiteral("the frames must go to the other channel"));
        st->target = from + 1;
        st->name = QStringLiteral("%1 to %2").arg(cans[from], cans[to]);
        return true;
    }
    case StepKind::Dio: {
        const QString pp = Checker::sub(path, "pairs");
        const QJsonValue pv = obj.value(QStringLiteral("pairs"));
        if (!pv.isArray() || pv.toArray().isEmpty())
            return ck.fail(
                pp, QStringLiteral("expected an array of wired pairs 1 to 8, got %1")
                        .arg(obj.contains(QStringLiteral("pairs")) ? describe(pv) : "nothing"));
        const QJsonArray pairs = pv.toArray();
        for (int i = 0; i < pairs.size(); ++i) {
            int n = 0;
            const QString ip = QStringLiteral("%1[%2]").arg(pp).arg(i);
            if (!ck.integer(pairs.at(i), ip, 1, 8, &n))
                return false;
            if (st->pairs.contains(n))
                return ck.fail(ip, QStringLiteral("pair %1 given twice").arg(n));
            st->pairs << n;
        }
        if (!ck.number(obj, path, "settle", 0.01, 10, &st->settle))
            return false;
        st->name = QStringLiteral("DO8/DI8");
        return true;
    }
    case StepKind::Ao: {
        const QStringList boards = {QStringLiteral("AO-1"), QStringLiteral("AO-2")};
        if (!ck.name(obj, path, "board", boards, &st->target) ||
            !ck.number(obj, path, "current", 4, 20, &st->current))
            return false;
        st->open = QVector<bool>(12, false);
        if (obj.contains(QStringLiteral("open"))) {
            const QString op = Checker::sub(path, "open");
            const QJsonValue ov = obj.value(QStringLiteral("open"));
            if (!ov.isArray())
                return ck.fail(op, QStringLiteral("expected an array of outputs 1 to 12, got %1")
                                       .arg(describe(ov)));
            const QJsonArray outs = ov.toArray();
            for (int i = 0; i < outs.size(); ++i) {
                int n = 0;
                if (!ck.integer(outs.at(i), QStringLiteral("%1[%2]").arg(op).arg(i), 1, 12, &n))
                    return false;
                st->open[n - 1] = true;
            }
        }
        st->name = boards[st->target];
        return true;
    }
    case StepKind::Analog: {
        int input = 0;
        const QStringList inputs = analogInputs();
        if (!ck.name(obj, path, "input", inputs, &input) ||
            !ck.number(obj, path, "seconds", 0.01, 60, &st->seconds) ||
            !ck.limit(obj, path, "mean", true, true, &st->mean) ||
            !ck.limit(obj, path, "noise_pp", false, false, &st->noisePp) ||
            !ck.limit(obj, path, "noise_rms", false, false, &st->noiseRms) ||
            !ck.limit(obj, path, "samples", false, false, &st->samples))
            return false;
        st->ai24 = input < 4;
        st->channel = st->ai24 ? input + 1 : input - 3;
        st->name = inputs[input];
        return true;
    }
    }
    return true;
}

} // namespace

const char *planBoardName(int board)
{
    return board >= 0 && board < BoardCount ? kBoards[board] : "?";
}

const char *uartName(int uart)
{
    return uart >= 1 && uart <= 6 ? kUarts[uart - 1] : "?";
}

QByteArray defaultPlanJson()
{
    QFile f(QStringLiteral(":/factory/default.json"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool loadPlan(const QByteArray &json, const QString &source, Plan *plan, QString *error)
{
    Checker ck(source, error);
    QJsonParseError perr;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &perr);
    if (perr.error != QJsonParseError::NoError) {
        const int line = json.left(perr.offset).count('\n') + 1;
        *error = QStringLiteral("plan %1: not valid JSON at line %2 (offset %3): %4")
                     .arg(source)
                     .arg(line)
                     .arg(perr.offset)
                     .arg(perr.errorString());
        return false;
    }
    if (!doc.isObject())
        return ck.fail(QStringLiteral("(top level)"), QStringLiteral("expected one JSON object"));
    const QJsonObject obj = doc.object();
    if (!ck.keys(obj, QString(),
                 {QStringLiteral("name"), QStringLiteral("description"),
                  QStringLiteral("linkTimeout"), QStringLiteral("steps")}))
        return false;

    Plan p;
    p.source = source;
    p.hash = QCryptographicHash::hash(json, QCryptographicHash::Sha256).toHex();
    const QJsonValue name = obj.value(QStringLiteral("name"));
    if (!name.isString() || name.toString().trimmed().isEmpty())
        return ck.fail(QStringLiteral("name"),
                       QStringLiteral("expected the plan's name, got %1")
                           .arg(obj.contains(QStringLiteral("name")) ? describe(name) : "nothing"));
    p.name = name.toString();
    if (obj.contains(QStringLiteral("description")) &&
        !obj.value(QStringLiteral("description")).isString())
        return ck.fail(QStringLiteral("description"),
                       QStringLiteral("expected a text, got %1")
                           .arg(describe(obj.value(QStringLiteral("description")))));
    if (!ck.number(obj, QString(), "linkTimeout", 0.05, 60, &p.linkTimeout))
        return false;
    const QJsonValue steps = obj.value(QStringLiteral("steps"));
    if (!steps.isArray() || steps.toArray().isEmpty())
        return ck.fail(
            QStringLiteral("steps"),
            QStringLiteral("expected a non-empty array of steps, got %1")
                .arg(obj.contains(QStringLiteral("steps")) ? describe(steps) : "nothing"));
    const QJsonArray list = steps.toArray();
    for (int i = 0; i < list.size(); ++i) {
        PlanStep st;
        if (!readStep(ck, list.at(i), QStringLiteral("steps[%1]").arg(i), &st))
            return false;
        p.steps << st;
    }
    *plan = p;
    return true;
}

} // namespace factory
