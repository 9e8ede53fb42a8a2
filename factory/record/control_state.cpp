// A chart judged point by point: the rules look back over at most eight points,
// so the last seven and each rule's and side's open break carry the judgement on
// from one point to the next; the baseline's points are kept until it is complete.
#include "factory/record/control_state.h"

#include <QDataStream>
#include <QIODevice>

#include <algorithm>

namespace factory {

namespace {

// The points the longest rule looks back over, before the newest.
constexpr int kTailPoints = 7;

const ChartRule kIndividualRules[kWesternElectricRules] = {
    ChartRule::Beyond3, ChartRule::TwoOfThree, ChartRule::FourOfFive, ChartRule::EightInARow};

int slotOf(ChartRule rule, bool above)
{
    return 2 * (int(rule) - 1) + (above ? 0 : 1);
}

// A break of a chart's `points` kept as the store keeps them.
KeptBreak keptOf(const RuleBreak &b, const QVector<KeptPoint> &points)
{
    return KeptBreak{
        b.rule, b.above, b.first, b.last, points.value(b.first).runId, points.value(b.last).runId};
}

// Keeps `b` as the last break of its rule and side, and as changed.
void keep(KeptBreak *slot, const KeptBreak &b, QVector<KeptBreak> *changed)
{
    *slot = b;
    if (changed)
        *changed << b;
}

// The baseline complete (or frozen before the first point): the breaks of the
// points so far, the rules' open breaks from them.
void startJudging(ChartState *s, QVector<KeptBreak> *changed)
{
    QVector<double> values;
    for (const KeptPoint &p : s->head)
        values << p.value;
    s->baseline = individualsBaseline(values, kDefaultBaselineRuns);
    for (const RuleBreak &b : westernElectricBreaks(values, s->baseline))
        keep(&s->open[slotOf(b.rule, b.above)], keptOf(b, s->head), changed);
}

// The newest point `i` judged by each rule on each side.
void judgeNewest(ChartState *s, int i, const KeptPoint &p, QVector<KeptBreak> *changed)
{
    QVector<double> window;
    for (const KeptPoint &t : s->tail)
        window << t.value;
    window << p.value;
    const int offset = i - int(s->tail.size()); // the point index of window[0]
    for (ChartRule rule : kIndividualRules)
        for (bool above : {true, false}) {
            const int start = patternStart(rule, above, window, s->baseline);
            if (start < 0)
                continue;
            KeptBreak &open = s->open[slotOf(rule, above)];
            const int first = offset + start;
            KeptBreak b = open;
            if (open.first >= 0 && first <= open.last + 1) {
                b.last = i;
                b.lastRun = p.runId;
            } else {
                const QString firstRun = start < s->tail.size() ? s->tail[start].runId : p.runId;
                b = KeptBreak{rule, above, first, i, firstRun, p.runId};
            }
            keep(&open, b, changed);
        }
}

void addToPChart(ChartState *s, int i, double value, const QString &runId,
                 QVector<KeptBreak> *changed)
{
    const bool defective = value != 0;
    if (i % kPChartGroupRuns == 0) {
        s->groupDefective = 0;
        s->groupFirstRun = runId;
    }
    s->groupDefective += defective ? 1 : 0;
    s->headDefective += i < kDefaultBaselineRuns && defective ? 1 : 0;
    const int group = i / kPChartGroupRuns;
    if (i % kPChartGroupRuns != kPChartGroupRuns - 1 || group == 0)
        return;
    const int bad = s->headDefective;
    if (bad == 0 || bad == kDefaultBaselineRuns ||
        !pGroupBeyond(double(bad) / kDefaultBaselineRuns, kPChartGroupRuns, s->groupDefective))
        return;
    KeptBreak b{ChartRule::P, true, group * kPChartGroupRuns, i, s->groupFirstRun, runId};
    if (s->pOpen.first >= 0 && s->pOpen.last + 1 == b.first) {
        b.first = s->pOpen.first;
        b.firstRun = s->pOpen.firstRun;
    }
    keep(&s->pOpen, b, changed);
}

// The breaks of a chart not judged yet (fewer points than the baseline takes):
// its points are all in the head.
QVector<KeptBreak> headBreaks(const ChartState &s)
{
    QVector<double> values;
    for (const KeptPoint &p : s.head)
        values << p.value;
    QVector<KeptBreak> out;
    for (const RuleBreak &b :
         westernElectricBreaks(values, individualsBaseline(values, kDefaultBaselineRuns)))
        out << keptOf(b, s.head);
    return out;
}

// The p-chart's breaks: those kept, and the open subgroup's where it is beyond.
QVector<KeptBreak> pBreaks(const ChartState &s, QVector<KeptBreak> kept)
{
    const int bad = s.headDefective;
    if (s.points <= kPChartGroupRuns || bad == 0 || bad == kDefaultBaselineRuns)
        return kept;
    const int group = (s.points - 1) / kPChartGroupRuns, first = group * kPChartGroupRuns;
    const int runs = s.points - first;
    if (runs == kPChartGroupRuns ||
        !pGroupBeyond(double(bad) / kDefaultBaselineRuns, runs, s.groupDefective))
        return kept;
    if (!kept.isEmpty() && kept.last().last + 1 == first) {
        kept.last().last = s.points - 1;
        kept.last().lastRun = s.newestRun;
    } else
        kept << KeptBreak{ChartRule::P, true, first, s.points - 1, s.groupFirstRun, s.newestRun};
    return kept;
}

} // namespace

bool countLimits(bool hasLow, double low, bool hasHigh, double high)
{
    return (hasLow && hasHigh && low == 0 && high == 0) || (!hasLow && hasHigh && high == 0);
}

void addChartPoint(ChartState *s, double value, const QString &runId, QVector<KeptBreak> *changed)
{
    const int i = s->points;
    const KeptPoint p{value, runId};
    s->min = i == 0 ? value : std::min(s->min, value);
    s->max = i == 0 ? value : std::max(s->max, value);
    ++s->points;
    s->newestRun = runId;
    if (s->pKept)
        addToPChart(s, i, value, runId, changed);
    if (i < kDefaultBaselineRuns)
        s->head << p;
    if (s->frozen || i >= kDefaultBaselineRuns)
        judgeNewest(s, i, p, changed);
    else if (i == kDefaultBaselineRuns - 1)
        startJudging(s, changed);
    s->tail << p;
    if (s->tail.size() > kTailPoints)
        s->tail.removeFirst();
    // Judged from here on: the baseline's points are no longer needed.
    if (s->points == kDefaultBaselineRuns)
        s->head.clear();
}

QVector<KeptBreak> chartBreaks(const ChartState &s, bool attribute, const QVector<KeptBreak> &kept)
{
    QVector<KeptBreak> mine;
    for (const KeptBreak &b : kept)
        if ((b.rule == ChartRule::P) == attribute)
            mine << b;
    std::stable_sort(mine.begin(), mine.end(), [](const KeptBreak &a, const KeptBreak &b) {
        return a.first != b.first ? a.first < b.first : int(a.rule) < int(b.rule);
    });
    if (attribute)
        return pBreaks(s, mine);
    if (!s.frozen && s.points < kDefaultBaselineRuns)
        return headBreaks(s);
    return mine;
}

// Found by the container streams through the types' namespace.
static QDataStream &operator<<(QDataStream &out, const KeptPoint &p)
{
    return out << p.value << p.runId;
}

static QDataStream &operator>>(QDataStream &in, KeptPoint &p)
{
    return in >> p.value >> p.runId;
}

static QDataStream &operator<<(QDataStream &out, const KeptBreak &b)
{
    return out << qint32(b.rule) << b.above << qint32(b.first) << qint32(b.last) << b.firstRun
               << b.lastRun;
}

static QDataStream &operator>>(QDataStream &in, KeptBreak &b)
{
    qint32 rule = 0, first = 0, last = 0;
    in >> rule >> b.above >> first >> last >> b.firstRun >> b.lastRun;
    b.rule = ChartRule(rule), b.first = first, b.last = last;
    return in;
}

constexpr qint32 kStateFormat = 1;

QString chartStateText(const ChartState &s)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_15);
    out << kStateFormat << qint32(s.points) << s.min << s.max << s.newest << s.newestRun << s.dirty
        << s.pKept << s.frozen << s.baseline.valid << s.baseline.centre << s.baseline.sigma
        << s.baseline.movingRange << qint32(s.baseline.runs) << s.head << s.tail;
    for (const KeptBreak &b : s.open)
        out << b;
    out << qint32(s.headDefective) << qint32(s.groupDefective) << s.groupFirstRun << s.pOpen;
    return QString::fromLatin1(bytes.toBase64());
}

bool chartStateFromText(const QString &text, ChartState *s)
{
    const QByteArray bytes = QByteArray::fromBase64(text.toLatin1());
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_15);
    qint32 format = 0, points = 0, runs = 0, headDefective = 0, groupDefective = 0;
    in >> format;
    if (format != kStateFormat)
        return false;
    in >> points >> s->min >> s->max >> s->newest >> s->newestRun >> s->dirty >> s->pKept >>
        s->frozen >> s->baseline.valid >> s->baseline.centre >> s->baseline.sigma >>
        s->baseline.movingRange >> runs >> s->head >> s->tail;
    for (KeptBreak &b : s->open)
        in >> b;
    in >> headDefective >> groupDefective >> s->groupFirstRun >> s->pOpen;
    s->points = points, s->baseline.runs = runs;
    s->headDefective = headDefective, s->groupDefective = groupDefective;
    return in.status() == QDataStream::Ok;
}

} // namespace factory
