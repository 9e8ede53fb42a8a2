// The HTML report of a run: one self-contained file (no scripts, no fetched
// style or fonts) to look at instead of reading the JSON. Every text in it
// comes from outside (serials, operator names, plan names, messages) and is
// escaped.
#include "factory/record/record_files.h"
#include "factory/record/record_internal.h"

#include <algorithm>
#include <cmath>

namespace factory {

namespace {

// Control characters go first, then toHtmlEscaped turns <, >, & and the double quote into
// entities. Line ends and tabs are kept, so that a multi-line text still reads right inside a pre
// element. The result fits element text and double-quoted attributes, not single-quoted ones.
QString esc(const QString &text)
{
    return printable(text, true).toHtmlEscaped();
}

// The lower-cased outcome text doubles as the CSS class, so FAIL becomes "fail". The class names
// in kStyle have to follow outcomeText: an outcome whose text changes loses its colours without
// any error.
QString outcomeClass(Outcome o)
{
    return outcomeText(o).toLower();
}

// Used by recordToHtml inside its own page and handed out by recordHtmlStyle for pages that hold
// sections. The h1.pass, h1.fail and h1.error rules undo the background that the plain .pass,
// .fail and .error rules would give the heading.
const char kStyle[] = R"(
body { font-family: sans-serif; margin: 1.5em; color: #202124; }
h1 { padding: .4em .6em; border-radius: 4px; }
table { border-collapse: collapse; margin: .8em 0; }
td, th { padding: .25em .6em; text-align: left; vertical-align: top; }
th { background: #f1f3f4; }
table.meta td:first-child { color: #5f6368; }
table.steps td { border-top: 1px solid #e0e0e0; }
table.steps tr.m td { border-top: none; }
td.num { text-align: right; font-variant-numeric: tabular-nums; }
td.num, td.n, td.o { white-space: nowrap; }
.pass { background: #e6f4ea; } .pass .o, h1.pass { color: #137333; }
.fail { background: #fce8e6; } .fail .o, h1.fail { color: #c5221f; }
.error { background: #fef7e0; } .error .o, h1.error { color: #b06000; }
.skipped { background: #f1f3f4; } .skipped .o { color: #5f6368; }
.info .o { color: #5f6368; font-weight: normal; }
h1.pass, h1.fail, h1.error { background: none; border: 2px solid currentColor; }
.o { font-weight: bold; }
svg { background: #fff; border: 1px solid #dadce0; }
svg text { font-size: 10px; fill: #5f6368; }
)";

// The limits drawn on a step's plot: those of its mean, where the plan gives them.
const Measurement *meanOf(const Step &s)
{
    // Takes the first match. The pointer leads into the step's own list, so it holds only while
    // that step lives and its measurements are not changed.
    for (const Measurement &m : s.measurements)
        if (m.name == QLatin1String("mean"))
            return &m;
    // No such measurement means no limit lines; samplesSvg then scales by the samples alone.
    return nullptr;
}

// The plot's points: every sample, or of a long series the maximum and the
// minimum of each of 300 columns.
template <class Y> QString plotPoints(const QVector<double> &v, Y y, double left, double plotW)
{
    QString points;
    const int columns = 300;
    const auto point = [&](double px, double py) {
        points += QString::number(px, 'f', 1) + QLatin1Char(',') + QString::number(py, 'f', 1) +
                  QLatin1Char(' ');
    };
    // Up to 600 samples are drawn one by one, spread evenly over the width. With a plot 308 wide
    // starting at 46, three samples land at x = 46, 200 and 354. A single sample sits at the left
    // edge, because size - 1 would be a division by zero.
    if (v.size() <= 2 * columns) {
        for (int i = 0; i < v.size(); ++i)
            point(left + (v.size() == 1 ? 0 : plotW * i / (v.size() - 1)), y(v[i]));
    } else {
        // Here there are more than 600 samples, so each column covers at least two and
        // minmax_element never gets an empty range. With 1000 samples column 0 takes 0 to 2,
        // column 1 takes 3 to 5, and the last one ends at 999.
        for (int c = 0; c < columns; ++c) {
            // The product is formed in 64 bits, since a series of several million samples times
            // the column number no longer fits an int.
            const int a = int(qint64(v.size()) * c / columns);
            const int b = int(qint64(v.size()) * (c + 1) / columns);
            const auto mm = std::minmax_element(v.begin() + a, v.begin() + b);
            // Dividing by columns - 1 puts the first column on the left edge and the last on the
            // right edge.
            const double px = left + plotW * c / (columns - 1);
            // Both points share one x, so the polyline draws a vertical stroke over the column's
            // whole range.
            point(px, y(*mm.second));
            point(px, y(*mm.first));
        }
    }
    return points;
}

// A small line plot of the step's samples, their range and the mean's limits.
// Long series are reduced to the minimum and maximum of each of 300 columns,
// so that every spike still shows.
QString samplesSvg(const Step &s)
{
    constexpr double W = 360, H = 90, left = 46, right = 6, top = 6, bottom = 16;
    QVector<double> v;
    // NaN and infinities are left out: they would spoil the minimum and maximum and give no usable
    // coordinates. The remaining points close up, so a gap does not show in the curve.
    for (double x : s.samples)
        if (std::isfinite(x))
            v << x;
    // With nothing to draw the result is empty, and stepsTable then adds no row for the plot.
    if (v.isEmpty())
        return QString();
    double lo = *std::min_element(v.begin(), v.end());
    double hi = *std::max_element(v.begin(), v.end());
    const Measurement *mean = meanOf(s);
    // The range grows to take in the limits, so that their lines fall inside the plot even when
    // all the samples lie far from them.
    if (mean && mean->hasLow && std::isfinite(mean->low))
        lo = std::min(lo, mean->low), hi = std::max(hi, mean->low);
    if (mean && mean->hasHigh && std::isfinite(mean->high))
        lo = std::min(lo, mean->high), hi = std::max(hi, mean->high);
    // A flat series would make y divide by zero. Samples that are all 5.0 get the range 4.5 to
    // 5.5, which the padding widens to 4.45 to 5.55.
    if (hi - lo < 1e-12)
        lo -= 0.5, hi += 0.5;
    const double pad = (hi - lo) * 0.05;
    lo -= pad, hi += pad;
    // SVG counts y downwards, so hi maps to 6 (top) and lo to 74 (H - bottom). The lambda holds lo
    // and hi by reference: they must have their final values before its first call.
    const auto y = [&](double x) { return top + (hi - x) / (hi - lo) * (H - top - bottom); };
    const double plotW = W - left - right;

    const QString points = plotPoints(v, y, left, plotW);

    QString svg = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" "
                                 "height=\"%2\" viewBox=\"0 0 %1 %2\">")
                      .arg(W)
                      .arg(H);
    const auto limitLine = [&](double at) {
        svg += QStringLiteral("<line x1=\"%1\" x2=\"%2\" y1=\"%3\" y2=\"%3\" stroke=\"#c5221f\" "
                              "stroke-dasharray=\"4 3\"/>")
                   .arg(left)
                   .arg(W - right)
                   .arg(y(at), 0, 'f', 1);
    };
    // The limit lines come before the polyline because SVG paints in document order; the curve
    // thus lies on top of them.
    if (mean && mean->hasLow && std::isfinite(mean->low))
        limitLine(mean->low);
    if (mean && mean->hasHigh && std::isfinite(mean->high))
        limitLine(mean->high);
    svg += QStringLiteral("<polyline fill=\"none\" stroke=\"#1a73e8\" stroke-width=\"1\" "
                          "points=\"%1\"/>")
               .arg(points.trimmed());
    // The labels take the padding off again, so they show the real ends of the range rather than
    // the edges of the plot.
    svg += QStringLiteral("<text x=\"2\" y=\"%1\">%2</text><text x=\"2\" y=\"%3\">%4</text>")
               .arg(top + 8)
               .arg(valueText(hi - pad, QStringLiteral("V")))
               .arg(H - bottom)
               .arg(valueText(lo + pad, QStringLiteral("V")));
    // Counts the step's samples as recorded, including those left out of the curve as not finite.
    svg += QStringLiteral("<text x=\"%1\" y=\"%2\">%3 samples</text></svg>")
               .arg(left)
               .arg(H - 3)
               .arg(s.samples.size());
    return svg;
}

// A limit that is not set gives an empty cell instead of the value stored in its place.
QString limit(const Measurement &m, bool has, double v)
{
    return has ? esc(valueText(v, m.unit)) : QString();
}

QString metaTable(const Record &record)
{
    // Indexed by the outcome's integer value, so kOutcomeCount must exceed the largest one.
    int counts[kOutcomeCount] = {};
    for (const Step &s : record.steps)
        ++counts[int(s.outcome)];
    // The duration comes from the run's two times, not from the sum of its steps: 83460 ms shows
    // as "83.5 s".
    const struct {
        const char *label;
        QString value;
    } meta[] = {{"Serial number", record.dutId},
                {"Operator", record.operatorName},
                {"Station", record.station},
                {"Start (UTC)", isoTime(record.startTime)},
                {"End (UTC)", isoTime(record.endTime)},
                {"Duration", QStringLiteral("%1 s").arg(
                                 record.startTime.msecsTo(record.endTime) / 1000.0, 0, 'f', 1)},
                {"Plan", record.planName},
                {"Plan SHA-256", record.planHash},
                {"Software", record.softwareVersion},
                {"Run", record.runId},
                {"Retest of", record.retestOf},
                {"Left as found", record.leftAsFound}};
    QString h = QStringLiteral("<table class=\"meta\">\n");
    // Only an empty "Retest of" drops its row; the other rows stay, with an empty cell, so that a
    // missing value is seen.
    for (const auto &m : meta)
        if (!(m.value.isEmpty() && QLatin1String(m.label) == QLatin1String("Retest of")))
            h += QStringLiteral("<tr><td>%1</td><td>%2</td></tr>\n")
                     .arg(QLatin1String(m.label), esc(m.value));
    for (const Measurement &m : record.link)
        h += QStringLiteral("<tr><td>Link: %1</td><td>%2 %3</td></tr>\n")
                 .arg(esc(m.name), esc(valueText(m.value, m.unit)), outcomeText(m.outcome));
    // Steps with the outcome Info count in the total but have no figure of their own, so the four
    // figures can add up to less than the total.
    h += QStringLiteral("<tr><td>Steps</td><td>%1: %2 passed, %3 failed, %4 could not be "
                        "measured, %5 skipped</td></tr>\n</table>\n")
             .arg(record.steps.size())
             .arg(counts[int(Outcome::Pass)])
             .arg(counts[int(Outcome::Fail)])
             .arg(counts[int(Outcome::Error)])
             .arg(counts[int(Outcome::Skipped)]);
    if (!record.engineLog.isEmpty())
        h += QStringLiteral("<details><summary>Engine start-up</summary><pre>%1</pre></details>\n")
                 .arg(esc(record.engineLog));
    return h;
}

// What went wrong first, linked to its step: the reason to open the report.
// `anchor` goes before each step's id, so that several runs share a page.
QString problemList(const Record &record, const QString &anchor)
{
    QString h;
    // The number in the link is the step's index plus one, as in the row ids of stepsTable. Both
    // must get the same anchor, or the links lead nowhere.
    for (int i = 0; i < record.steps.size(); ++i) {
        const Step &s = record.steps[i];
        if (s.outcome == Outcome::Fail || s.outcome == Outcome::Error)
            h += QStringLiteral("<li class=\"%1\"><a href=\"#%2step-%3\">%4</a> <span "
                                "class=\"o\">%5</span> %6</li>\n")
                     .arg(outcomeClass(s.outcome), anchor, QString::number(i + 1), esc(s.name),
                          outcomeText(s.outcome), esc(s.message));
    }
    // A run without problems gets no list at all, rather than an empty one.
    return h.isEmpty() ? h : QStringLiteral("<ul>\n") + h + QStringLiteral("</ul>\n");
}

// A measurement's row: its value and limits as the progress lines show them.
QString measurementRow(const Measurement &m)
{
    // The first cell spans the four step columns (number, name, outcome, time), so that the other
    // five line up with the measurement columns of the header.
    return QStringLiteral("<tr class=\"m %1\"><td colspan=\"4\"></td><td class=\"n\">%2</td>"
                          "<td class=\"num\">%3</td><td class=\"num\">%4</td>"
                          "<td class=\"num\">%5</td><td class=\"o\">%6</td></tr>\n")
        .arg(outcomeClass(m.outcome), esc(m.name), esc(valueText(m.value, m.unit)),
             limit(m, m.hasLow, m.low), limit(m, m.hasHigh, m.high), outcomeText(m.outcome));
}

// Every step; the measurements and samples of every step, or (`allSteps`
// false) only of those that did not pass.
QString stepsTable(const Record &record, const QString &anchor, bool allSteps)
{
    QString h = QStringLiteral("<table class=\"steps\">\n<tr><th>#</th><th>Step</th>"
                               "<th>Outcome</th><th>Time</th><th>Measurement</th><th>Value</th>"
                               "<th>Low</th><th>High</th><th></th></tr>\n");
    for (int i = 0; i < record.steps.size(); ++i) {
        const Step &s = record.steps[i];
        const QString sc = outcomeClass(s.outcome);
        // All values go into a single arg() call, which is why the number is made a string first.
        // Chained calls would search text already filled in, and a message holding "%7" would be
        // taken for a place to fill.
        h +=
            QStringLiteral("<tr id=\"%1step-%2\" class=\"%3\"><td class=\"num\">%2</td>"
                           "<td class=\"n\">%4</td><td class=\"o\">%5</td><td class=\"num\">%6</td>"
                           "<td colspan=\"5\">%7</td></tr>\n")
                .arg(anchor, QString::number(i + 1), sc, esc(s.name), outcomeText(s.outcome),
                     s.outcome == Outcome::Skipped ? QString()
                                                   : valueText(s.durationS, QStringLiteral("s")),
                     esc(s.message));
        // The step keeps its own row, so the numbering has no holes; only its details are left
        // out. Skipped steps are not left out here.
        if (!allSteps && (s.outcome == Outcome::Pass || s.outcome == Outcome::Info))
            continue;
        for (const Measurement &m : s.measurements)
            h += measurementRow(m);
        for (int a = 0; a < s.attempts.size(); ++a) {
            h += QStringLiteral("<tr class=\"m %1\"><td colspan=\"4\"></td><td colspan=\"5\">"
                                "%2</td></tr>\n")
                     .arg(outcomeClass(s.attempts[a].outcome),
                          esc(attemptLine(a + 1, s.attempts[a])));
            for (const Measurement &m : s.attempts[a].measurements)
                h += measurementRow(m);
        }
        // The SVG is inserted without esc, since it is markup; escaping it would show its source
        // as text.
        const QString svg = samplesSvg(s);
        if (!svg.isEmpty())
            h += QStringLiteral("<tr class=\"m %1\"><td colspan=\"4\"></td><td colspan=\"5\">%2"
                                "</td></tr>\n")
                     .arg(sc, svg);
    }
    return h + QStringLiteral("</table>\n");
}

} // namespace

// Builds the whole page in reading order: outcome, run data, problems, then the steps in full.
// With the empty anchor the step ids are "step-1", "step-2" and so on, which is enough for the one
// run on this page.
QByteArray recordToHtml(const Record &record)
{
    const QString outcome = outcomeText(record.outcome);
    QString h;
    h += QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
                        "<title>%1 %2</title>\n<style>%3</style></head>\n<body>\n")
             .arg(esc(record.dutId), outcome, QLatin1String(kStyle));
    h += QStringLiteral("<h1 class=\"%1\">%2: %3%4</h1>\n")
             .arg(outcomeClass(record.outcome), esc(record.dutId), outcome,
                  record.interrupted ? QStringLiteral(" (interrupted)") : QString());
    h += metaTable(record) + problemList(record, QString()) + stepsTable(record, QString(), true);
    h += QStringLiteral("</body></html>\n");
    // The encoding must match the charset named in the page's head.
    return h.toUtf8();
}

// The page around it has to include recordHtmlStyle() once and give each record on it a different
// anchor, as ids would otherwise repeat and links jump to the wrong run. With the anchor "r2-" the
// third step is "r2-step-3".
QString recordSectionHtml(const Record &record, const QString &anchor)
{
    return QStringLiteral("<h3 class=\"%1\">%2: %3</h3>\n")
               .arg(outcomeClass(record.outcome), esc(record.dutId), outcomeText(record.outcome)) +
           metaTable(record) + problemList(record, anchor) + stepsTable(record, anchor, false);
}

// Points to a constant of this file, valid for the whole run of the program; the caller does not
// free it.
const char *recordHtmlStyle()
{
    return kStyle;
}

} // namespace factory
