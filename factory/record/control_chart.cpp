// The rules as one table (window, points needed in it, line in sigmas), judged
// by one loop per side; the baselines and the p-chart beside them.
#include "factory/record/control_chart.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace factory {

namespace {

// One rule: at least `needed` of the last `window` points must lie beyond the line on one side.
struct RuleShape {
    ChartRule rule;
    int window, needed;
    double sigmas; // the line beyond which a point counts (0: the centre)
};
const RuleShape kRules[kWesternElectricRules] = {
    {ChartRule::Beyond3, 1, 1, 3},
    {ChartRule::TwoOfThree, 3, 2, 2},
    {ChartRule::FourOfFive, 5, 4, 1},
    {ChartRule::EightInARow, 8, 8, 0},
};

// Adds the stretch [first, last] to `breaks`, into the last one of the same
// rule and side where they overlap or touch.
void addStretch(QVector<RuleBreak> *breaks, int open, const RuleBreak &stretch)
{
    // `open` is the index of the last stretch, or -1 for none. With [2, 4] there, a stretch from 5
    // touches it and extends it, while one from 6 starts anew.
    if (open >= 0 && stretch.first <= (*breaks)[open].last + 1) {
        (*breaks)[open].last = stretch.last;
        return;
    }
    *breaks << stretch;
}

// Slides the window over one side of the centre, keeping a running count of the points beyond the
// line. For two of three, with points 1 and 2 beyond and 0 not, the count at i = 2 is 2 and the
// stretch is [1, 2].
void judgeSide(const QVector<double> &values, const ChartBaseline &b, const RuleShape &shape,
               bool above, QVector<RuleBreak> *breaks, QVector<unsigned> *flags)
{
    const int n = int(values.size());
    QVector<bool> beyond(n);
    for (int i = 0; i < n; ++i) {
        const double d = above ? values[i] - b.centre : b.centre - values[i];
        // Strictly greater, so a point on the line does not count; with 0 sigmas, a point equal to
        // the centre interrupts a run of eight.
        beyond[i] = d > shape.sigmas * b.sigma;
    }
    int open = -1, count = 0;
    for (int i = 0; i < n; ++i) {
        count += beyond[i] ? 1 : 0;
        if (i >= shape.window)
            count -= beyond[i - shape.window] ? 1 : 0;
        // Judged once the window is full, and at points that are beyond themselves, so a stretch
        // ends on such a point.
        if (i < shape.window - 1 || !beyond[i] || count < shape.needed)
            continue;
        int first = i - shape.window + 1;
        // Skips leading points that are not beyond; it stops at i at the latest, as beyond[i]
        // holds here.
        while (!beyond[first])
            ++first;
        // A stretch may span points within the line: with 0 and 2 beyond but not 1, it is [0, 2]
        // and 1 gets no flag.
        for (int k = first; flags && k <= i; ++k)
            if (beyond[k])
                (*flags)[k] |= ruleBit(shape.rule);
        const int before = int(breaks->size());
        addStretch(breaks, open, RuleBreak{shape.rule, above, first, i});
        // If the stretch was appended, its index is the old size; if it was merged, the open one
        // stays.
        open = int(breaks->size()) > before ? before : open;
    }
}

} // namespace

QString chartRuleName(ChartRule rule)
{
    return rule == ChartRule::P ? QStringLiteral("p") : QString::number(int(rule));
}

bool chartRuleFromName(const QString &name, ChartRule *rule)
{
    // Tries the names that chartRuleName gives, so the two stay inverse; an unknown name leaves
    // *rule alone.
    for (ChartRule r : {ChartRule::Beyond3, ChartRule::TwoOfThree, ChartRule::FourOfFive,
                        ChartRule::EightInARow, ChartRule::P})
        if (name == chartRuleName(r)) {
            *rule = r;
            return true;
        }
    return false;
}

ChartBaseline individualsBaseline(const QVector<double> &values, int runs)
{
    ChartBaseline b;
    // Clamped to 0 up to the number of values, so a negative or too large request is harmless to
    // the loops below.
    b.runs = std::min(int(values.size()), std::max(runs, 0));
    if (b.runs < 2) {
        b.why = QStringLiteral("fewer than two runs in the baseline");
        return b;
    }
    double sum = values[0], ranges = 0;
    for (int i = 1; i < b.runs; ++i) {
        sum += values[i];
        ranges += std::fabs(values[i] - values[i - 1]);
    }
    b.centre = sum / b.runs;
    // There is one range fewer than there are runs. For 10, 12, 11 the centre is 11 and the ranges
    // 2 and 1 average 1.5.
    b.movingRange = ranges / (b.runs - 1);
    b.sigma = b.movingRange / kMovingRangeD2;
    // A spread lost in the rounding of the values is none.
    if (!(b.movingRange > 1e-12 * std::fabs(b.centre))) {
        b.why = QStringLiteral("the baseline's average moving range is 0");
        return b;
    }
    b.valid = true;
    return b;
}

QVector<RuleBreak> westernElectricBreaks(const QVector<double> &values,
                                         const ChartBaseline &baseline, QVector<unsigned> *flags)
{
    QVector<RuleBreak> breaks;
    // Sized before the baseline is checked, so the caller gets one entry per value even when
    // nothing can be judged.
    if (flags)
        *flags = QVector<unsigned>(values.size(), 0u);
    if (!baseline.valid)
        return breaks;
    for (const RuleShape &shape : kRules)
        for (bool above : {true, false}) {
            // A fresh list for each rule and side, because addStretch merges into the last stretch
            // and must not meet one of another rule.
            QVector<RuleBreak> side;
            judgeSide(values, baseline, shape, above, &side, flags);
            breaks << side;
        }
    std::stable_sort(breaks.begin(), breaks.end(), [](const RuleBreak &a, const RuleBreak &b) {
        return a.first != b.first ? a.first < b.first : int(a.rule) < int(b.rule);
    });
    return breaks;
}

PChart pChart(const QVector<bool> &defective, const QVector<int> &group, int baselineRuns)
{
    PChart c;
    const int n = int(std::min(defective.size(), group.size()));
    c.baselineRuns = std::min(n, std::max(baselineRuns, 0));
    int bad = 0;
    for (int i = 0; i < c.baselineRuns; ++i)
        bad += defective[i] ? 1 : 0;
    for (int i = 0; i < n; ++i) {
        // The groups grow to the highest index seen, so indexes must not be negative; one that is
        // skipped stays with 0 runs and is passed over below.
        if (c.groups.size() <= group[i])
            c.groups.resize(group[i] + 1);
        ++c.groups[group[i]].runs;
        c.groups[group[i]].defective += defective[i] ? 1 : 0;
    }
    // A share of 0 or 1 has no spread, so limits drawn from it would mean nothing; the counts per
    // group are still returned.
    if (c.baselineRuns == 0 || bad == 0 || bad == c.baselineRuns) {
        c.why = c.baselineRuns == 0 ? QStringLiteral("no runs in the baseline")
                : bad == 0          ? QStringLiteral("no unit of the baseline has a count")
                                    : QStringLiteral("every unit of the baseline has a count");
        return c;
    }
    c.valid = true;
    c.centre = double(bad) / c.baselineRuns;
    for (PGroup &g : c.groups) {
        if (g.runs == 0)
            continue;
        // With a centre of 0.1 and 25 runs, the spread is 3 * sqrt(0.09 / 25) = 0.18. The upper
        // limit is 0.28 and the lower one is cut to 0, so 8 of 25 (0.32) is beyond.
        const double spread = 3 * std::sqrt(c.centre * (1 - c.centre) / g.runs);
        g.share = double(g.defective) / g.runs;
        g.upper = std::min(1.0, c.centre + spread);
        g.lower = std::max(0.0, c.centre - spread);
        g.beyond = pGroupBeyond(c.centre, g.runs, g.defective);
    }
    return c;
}

bool pGroupBeyond(double centre, int runs, int defective)
{
    const double spread = 3 * std::sqrt(centre * (1 - centre) / runs);
    // Just the upper side is judged. Where the limit is cut to 1, no share can exceed it: a centre
    // of 0.5 with 4 runs gives 0.5 + 0.75. `runs` must be above 0.
    return double(defective) / runs > std::min(1.0, centre + spread);
}

// Judges the newest point alone, by the same test as judgeSide, and gives the index in `window`
// where its pattern starts, or -1. ChartRule::P has no row in kRules and so gives -1.
int patternStart(ChartRule rule, bool above, const QVector<double> &window, const ChartBaseline &b)
{
    const RuleShape *shape = nullptr;
    for (const RuleShape &r : kRules)
        shape = r.rule == rule ? &r : shape;
    const int n = int(window.size());
    if (!shape || !b.valid || n < shape->window)
        return -1;
    const auto beyond = [&](int i) {
        const double d = above ? window[i] - b.centre : b.centre - window[i];
        return d > shape->sigmas * b.sigma;
    };
    if (!beyond(n - 1))
        return -1;
    int count = 0, first = -1;
    // Older points than the rule needs are ignored: for four of five with 7 values, the loop
    // starts at 2.
    for (int i = n - shape->window; i < n; ++i)
        if (beyond(i)) {
            ++count;
            first = first < 0 ? i : first;
        }
    return count >= shape->needed ? first : -1;
}

QVector<RuleBreak> pChartBreaks(const PChart &chart)
{
    QVector<RuleBreak> breaks;
    int run = 0, open = -1;
    for (const PGroup &g : chart.groups) {
        if (chart.valid && g.beyond) {
            const int before = int(breaks.size());
            // Turns groups into run numbers by adding up their sizes, which needs groups of
            // consecutive runs. Three groups of 25 with the last beyond give [50, 74];
            // neighbouring groups beyond merge into one stretch.
            addStretch(&breaks, open, RuleBreak{ChartRule::P, true, run, run + g.runs - 1});
            open = int(breaks.size()) > before ? before : open;
        }
        run += g.runs;
    }
    return breaks;
}

void judgeSeries(ControlSeries *s, int baselineRuns)
{
    QVector<double> values;
    values.reserve(s->points.size());
    for (const ControlPoint &p : s->points)
        values << p.value;
    QVector<unsigned> flags(values.size(), 0u);
    if (s->attribute) {
        QVector<bool> defective;
        QVector<int> group;
        for (int i = 0; i < values.size(); ++i) {
            // Any count other than 0 makes the unit defective, however large it is.
            defective << (values[i] != 0);
            group << i / kPChartGroupRuns;
        }
        s->pchart = pChart(defective, group, baselineRuns);
        s->breaks = pChartBreaks(s->pchart);
        // Within a group beyond the limit, the defective units alone are marked.
        for (const RuleBreak &b : s->breaks)
            for (int i = b.first; i <= b.last; ++i)
                flags[i] |= defective[i] ? ruleBit(ChartRule::P) : 0u;
    } else {
        // A frozen baseline is kept as it came, so later runs are judged against it and do not
        // shift it.
        if (!s->frozen)
            s->baseline = individualsBaseline(values, baselineRuns);
        s->breaks = westernElectricBreaks(values, s->baseline, &flags);
    }
    // Assigns the flags anew, so marks from an earlier judgement do not linger.
    for (int i = 0; i < flags.size(); ++i)
        s->points[i].flags = flags[i];
}

QString breakText(const ControlSeries &s, const RuleBreak &b, bool translated)
{
    // The texts are the station's too, which shows them in the operator's language.
    const auto tr = [translated](const char *text) {
        // The lambda gets its text as a variable, so each literal is marked with QT_TRANSLATE_NOOP
        // for lupdate to find it.
        return translated ? QCoreApplication::translate("factory", text)
                          : QString::fromLatin1(text);
    };
    const QString side = b.above ? tr(QT_TRANSLATE_NOOP("factory", "above"))
                                 : tr(QT_TRANSLATE_NOOP("factory", "below"));
    QString what;
    switch (b.rule) {
    case ChartRule::Beyond3:
        what = tr(QT_TRANSLATE_NOOP("factory", "%1 run(s) beyond 3 sigma %2 the centre"))
                   .arg(b.points())
                   .arg(side);
        break;
    case ChartRule::TwoOfThree:
        what =
            tr(QT_TRANSLATE_NOOP("factory", "2 of 3 runs beyond 2 sigma %1 the centre")).arg(side);
        break;
    case ChartRule::FourOfFive:
        what =
            tr(QT_TRANSLATE_NOOP("factory", "4 of 5 runs beyond 1 sigma %1 the centre")).arg(side);
        break;
    case ChartRule::EightInARow:
        what = tr(QT_TRANSLATE_NOOP("factory", "%1 runs in a row %2 the centre"))
                   .arg(b.points())
                   .arg(side);
        break;
    case ChartRule::P:
        what = tr(QT_TRANSLATE_NOOP("factory", "more units with a count than the p-chart allows"));
        break;
    }
    return s.shownName() + QStringLiteral(": ") + what;
}

QString controlSeriesKey(const ControlSeries &s)
{
    // The limits are part of the key, so changing one starts another series. The has-flags tell a
    // missing limit from one of 0, and 17 digits keep two different doubles apart.
    return QStringList{s.station,
                       s.fixture,
                       s.step,
                       s.name,
                       s.unit,
                       QString::number(int(s.hasLow)),
                       QString::number(s.hasLow ? s.low : 0.0, 'g', 17),
                       QString::number(int(s.hasHigh)),
                       QString::number(s.hasHigh ? s.high : 0.0, 'g', 17)}
        .join(QChar(0x1f));
}

} // namespace factory
