// The steps' shared pieces: measurements, the step's context, board words,
// self-check results and patterns.
#include "factory/steps/step_support.h"

#include <cmath>
#include <map>

namespace factory {

namespace steps {

namespace {

// Fresh answers a reading of the board words is taken over: the words of one
// exchange the co-processor missed read as zero, so the majority counts.
constexpr int kBoardAnswers = 5;

int (*const kConnectStatus[BoardCount])(uint16_t *) = {
    KOVRAGetAI24BrdConnectStatus, KOVRAGetAI12BrdConnectStatus, KOVRAGetAO1BrdConnectStatus,
    KOVRAGetAO2BrdConnectStatus, KOVRAGetDO24BrdConnectStatus};

} // namespace

Limit exactly(double v)
{
    Limit l;
    l.hasLow = l.hasHigh = true;
    l.low = l.high = v;
    return l;
}

Measurement measure(const QString &name, double value, const QString &unit, const Limit &lim)
{
    Measurement m;
    m.name = name;
    m.value = value;
    m.unit = unit;
    m.hasLow = lim.hasLow;
    m.hasHigh = lim.hasHigh;
    m.low = lim.low;
    m.high = lim.high;
    if (std::isnan(value))
        m.outcome = Outcome::Skipped;
    else if (!lim.hasLow && !lim.hasHigh)
        m.outcome = Outcome::Info;
    else if ((lim.hasLow && value < lim.low) || (lim.hasHigh && value > lim.high))
        m.outcome = Outcome::Fail;
    return m;
}

Words outsideLimits(const Words &step, const Measurement &m, const Words &what,
                    QString (*format)(double))
{
    const bool low = m.hasLow && m.value < m.low;
    return Words::about(step,
                        Words(low ? QT_TRANSLATE_NOOP("factory", "%1 %2 below the low limit %3")
                                  : QT_TRANSLATE_NOOP("factory", "%1 %2 above the high limit %3"),
                              {what, format(m.value), format(low ? m.low : m.high)}));
}

QString plainNumber(double v)
{
    return QString::number(v);
}

QString hex16(unsigned v)
{
    return valueText(v, QStringLiteral("word"));
}

QString hex8(unsigned v)
{
    return QStringLiteral("0x%1").arg(v, 2, 16, QLatin1Char('0'));
}

QString volts(double v)
{
    return valueText(v, QStringLiteral("V"));
}

bool readBoard(StepContext &cx, int board, BoardAnswer *out)
{
    std::map<std::pair<bool, uint16_t>, int> votes;
    const Wait w = cx.bench.eachAnswer(
        kBoardAnswers,
        [&] {
            uint16_t status = 0;
            const bool connected = kConnectStatus[board](&status) != 0;
            ++votes[{connected, status}];
        },
        cx.left());
    if (!cx.ok(w, Words(QT_TRANSLATE_NOOP("factory", "reading the %1 board words"),
                        {QString::fromLatin1(planBoardName(board))})))
        return false;
    int best = -1;
    for (const auto &v : votes)
        if (v.second > best) {
            best = v.second;
            out->connected = v.first.first;
            out->status = v.first.second;
        }
    cx.bench.rememberBoard(board, out->connected, out->status);
    return true;
}

bool boardThere(StepContext &cx, int board)
{
    // A board this unit's presence step (or an earlier step on it) proved is
    // not asked again: its words do not change within a run.
    BoardAnswer a;
    if (!cx.bench.knownBoard(board, &a.connected, &a.status) && !readBoard(cx, board, &a))
        return false;
    cx.add(measure(QStringLiteral("connected"), a.connected ? 1 : 0, QString(), exactly(1)));
    if (!a.connected)
        cx.fail(Words(QT_TRANSLATE_NOOP("factory", "%1: %2 board not connected (status word %3)"),
                      {cx.name(), QString::fromLatin1(planBoardName(board)), hex16(a.status)}));
    return a.connected;
}

bool awaitResults(StepContext &cx, int block, Results *r)
{
    if (!cx.ok(cx.bench.requestSelfCheck(cx.left()),
               Words(QT_TRANSLATE_NOOP("factory", "sending the self-check request"))) ||
        !cx.ok(cx.bench.waitFor([&] { return cx.bench.selfCheckArrived(block); }, cx.left()),
               Words(QT_TRANSLATE_NOOP("factory",
                                       "waiting for the co-processor's self-check results"))))
        return false;
    // The results come on both chips: take them once the second copy is in.
    if (!cx.ok(cx.bench.eachAnswer(
                   2, [] {}, cx.left()),
               Words(QT_TRANSLATE_NOOP("factory", "reading the self-check results"))))
        return false;
    r->read();
    return true;
}

double boundSelfCheck(const PlanStep &)
{
    return 3 * kExchange; // the request out, the results on both chips
}

QStringList canPorts(int from, int to)
{
    return {QStringLiteral("CAN%1 sending").arg(from), QStringLiteral("CAN%1 receiving").arg(to)};
}

std::vector<uint8_t> pattern(int seed, size_t n)
{
    std::vector<uint8_t> p(n);
    uint32_t x = 0x9E3779B9u * uint32_t(seed + 1);
    for (size_t i = 0; i < n; ++i) {
        x = x * 1664525u + 1013904223u;
        p[i] = uint8_t(x >> 24);
    }
    return p;
}

} // namespace steps

} // namespace factory
