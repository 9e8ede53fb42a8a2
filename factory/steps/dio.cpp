// DO8 wired to DI8: a walk of patterns over the wired pairs, each input judged against its output.
#include "factory/steps/step_kind.h"
#include "factory/steps/step_support.h"

#include <algorithm>
#include <map>

namespace factory {

namespace steps {

namespace {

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

QStringList usesDio(const PlanStep &)
{
    return {QStringLiteral("DO8/DI8")};
}

double boundDio(const PlanStep &st)
{
    return 2 * st.pairs.size() * 2 * kExchange; // each pattern out and read back
}

void setDo8(const uint8_t states[8])
{
    for (unsigned i = 0; i < KOVRA_DO8_OUTPUT_COUNT; ++i)
        KOVRASetDO8Output(i + 1, states[i]);
}

struct DoPattern {
    uint8_t out[8];
};

// Both levels on every pair: each output alone high, then each alone low
// with the others high, so a stuck input and two inputs swapped both show.
QVector<DoPattern> doPatterns(const QVector<int> &pairs)
{
    QVector<DoPattern> patterns;
    for (int level = 1; level >= 0; --level)
        for (int p : pairs) {
            DoPattern pat = {};
            for (int q : pairs)
                pat.out[q - 1] = uint8_t(q == p ? level : !level);
            patterns << pat;
        }
    return patterns;
}

// The input of pair q against what its output was driven to in each pattern.
// Crossed wires: the input of pair q read what another output of the walk was
// driven to, pattern by pattern. 0: none.
int followedOutput(int q, const QVector<int> &g, const QVector<DoPattern> &patterns)
{
    for (int p = 1; p <= int(KOVRA_DO8_OUTPUT_COUNT); ++p) {
        bool same = p != q, driven = false;
        for (int i = 0; i < patterns.size(); ++i) {
            same = same && g[i] == patterns[i].out[p - 1];
            driven = driven || patterns[i].out[p - 1] != patterns[0].out[p - 1];
        }
        if (same && driven)
            return p;
    }
    return 0;
}

void judgeDi(StepContext &cx, int q, const QVector<int> &g, const QVector<DoPattern> &patterns,
             int *wrong)
{
    int mismatches = 0, first = -1;
    for (int i = 0; i < patterns.size(); ++i)
        if (g[i] != patterns[i].out[q - 1]) {
            ++mismatches;
            if (first < 0)
                first = i;
        }
    cx.add(measure(QStringLiteral("DI%1 mismatches").arg(q), mismatches, QStringLiteral("patterns"),
                   exactly(0)));
    if (!mismatches)
        return;
    ++*wrong;
    if (const int p = followedOutput(q, g, patterns)) {
        cx.fail(Words(QT_TRANSLATE_NOOP("factory", "DI%1: received DO%2's levels"),
                      {QString::number(q), QString::number(p)}));
        return;
    }
    const bool stuck = std::all_of(g.begin(), g.end(), [&](int v) { return v == g[0]; });
    if (stuck)
        cx.fail(Words(QT_TRANSLATE_NOOP("factory", "DI%1 stuck at %2 (DO%1 driven 0 and 1)"),
                      {QString::number(q), QString::number(g[0])}));
    else
        cx.fail(Words(
            QT_TRANSLATE_NOOP("factory", "DI%1 reads %2 with DO%1 at %3 (%4 of %5 patterns wrong)"),
            {QString::number(q), QString::number(g[first]),
             QString::number(patterns[first].out[q - 1]), QString::number(mismatches),
             QString::number(patterns.size())}));
}

// Sets one pattern and reads the inputs once they follow it, or once the
// co-processor has answered for the settle time without them following (a
// stuck or miswired input). False when the step ended first: out of time or
// no answer is the fixture's ERROR, never a verdict on an input.
bool doSettle(StepContext &cx, const DoPattern &pat, int index, int count,
              std::map<int, QVector<int>> *got)
{
    const QVector<int> &pairs = cx.plan.pairs;
    setDo8(pat.out);
    // Inputs read before the outputs reached the unit are the last pattern's:
    // they may match this one by chance (two crossed wires do). So the count
    // of answers starts once the exchange has taken the outputs (the engine's
    // pass may come late on a loaded machine, while the co-processor answers
    // on), and the inputs count from the third answer after that.
    bool taken = false;
    unsigned sent = 0;
    const auto matches = [&] {
        if (!taken) {
            taken = DO8_UpdateFlag.load() == 0;
            sent = cx.bench.answers();
            return false;
        }
        if (cx.bench.answers() - sent < 3)
            return false;
        for (int q : pairs)
            if ((KOVRAGetDI8InputStatus(unsigned(q)) != 0) != (pat.out[q - 1] != 0))
                return false;
        return true;
    };
    const Wait w = waitOrQuiet(
        cx, matches, [] { return false; }, cx.plan.settle);
    if (!cx.ok(w, Words(QT_TRANSLATE_NOOP("factory", "walking the outputs (pattern %1 of %2)"),
                        {QString::number(index), QString::number(count)})))
        return false;
    for (int q : pairs)
        (*got)[q] << (KOVRAGetDI8InputStatus(unsigned(q)) != 0 ? 1 : 0);
    return true;
}

void dio(StepContext &cx)
{
    const QVector<int> &pairs = cx.plan.pairs;
    const QVector<DoPattern> patterns = doPatterns(pairs);
    // got[k][i]: what DIk read in pattern i
    std::map<int, QVector<int>> got;
    const uint8_t off[8] = {};
    for (int i = 0; i < patterns.size(); ++i)
        if (!doSettle(cx, patterns[i], i + 1, patterns.size(), &got)) {
            setDo8(off);
            return;
        }
    setDo8(off);

    int wrong = 0;
    for (int q : pairs)
        judgeDi(cx, q, got[q], patterns, &wrong);
    const Words walked(QT_TRANSLATE_NOOP("factory", "%1 pairs, %2 patterns"),
                       {QString::number(pairs.size()), QString::number(patterns.size())});
    cx.summary(wrong ? Words(QT_TRANSLATE_NOOP("factory", "%1, %2 inputs wrong"),
                             {walked, QString::number(wrong)})
                     : walked);
}

} // namespace

} // namespace steps

const StepKindRow kDioKind = {"dio",
                              StepKind::Dio,
                              10,
                              {"pairs", "settle"},
                              steps::readDio,
                              steps::usesDio,
                              steps::boundDio,
                              steps::dio,
                              true,
                              true};

} // namespace factory
