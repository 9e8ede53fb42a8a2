// The page's Pareto: the failed steps as bars with the cumulative share as a
// line, the same steps per station side by side, and the way from a bar to
// the units it counts and on to each unit's run. The lists and the runs are
// sections that show when a link targets them (CSS only: the page has no
// script), so the page stays short however many there are.
#include "factory/report/report_internal.h"
#include "factory/report/report_page.h"
#include "factory/store/record_store.h"
#include "factory/store/store_internal.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace factory {

namespace {

// The bars drawn; the table holds the rest.
constexpr int kBars = 15;
// The stations are sorted by name before the cut, so the first eight names get a column. Eight
// share the 520 units right of the step names, 65 each, of which 30 are kept for the count and 35
// remain for the bar.
constexpr int kStations = 8;

// The ellipsis counts towards the limit: a 40-character step cut at 32 becomes 31 characters and
// the ellipsis. Cut the raw name and escape afterwards, as the callers do; cutting escaped text
// could split an entity such as &amp; in two.
QString elided(const QString &name, int most)
{
    return name.size() > most ? name.left(most - 1) + QChar(0x2026) : name;
}

// Both the bar's link and its section's id come from here, given the same index into the report's
// Pareto, so the two must keep walking that list in the same order. Index 0 gives units-1.
QString unitsAnchor(int bar)
{
    return QStringLiteral("units-%1").arg(bar + 1);
}

// The id is escaped here, so callers put the result into href and id attributes as it is; escaping
// it again would change any id that holds an escaped character.
QString runAnchor(const QString &runId)
{
    return QStringLiteral("run-") + htmlText(runId);
}

// Which bars have their units listed.
QSet<QString> listedSteps(const Report &r)
{
    // A step is in this set exactly when some unit row names it. That is also the condition under
    // which paretoUnitsHtml writes a section for a Pareto row, so a bar is linked just when its
    // target exists.
    QSet<QString> steps;
    for (const ParetoUnit &u : r.paretoUnits)
        steps.insert(u.step);
    return steps;
}

// Draws the failed part from `left` and the errored part from where the first ends, with the sum
// behind both. If the largest sum is 20, the scale is 414 / 20 = 20.7: 15 failed and 5 errored
// give widths of 310.5 and 103.5, the bar ends at 614 and its count stands at 618.
QString paretoBar(const ParetoRow &p, int i, double y, double left, double scale, bool linked)
{
    // All the texts go into one arg() call, which replaces the places in a single pass. With
    // chained calls a step name holding %2 would be filled in by the next one.
    QString bar = QStringLiteral("<text x=\"%1\" y=\"%2\" text-anchor=\"end\">%3</text>")
                      .arg(svgNumber(left - 4), svgNumber(y + 11), htmlText(elided(p.step, 32)));
    bar += QStringLiteral("<rect class=\"fail\" x=\"%1\" y=\"%2\" width=\"%3\" height=\"12\" "
                          "fill=\"#c5221f\"/><rect class=\"error\" x=\"%4\" y=\"%2\" "
                          "width=\"%5\" height=\"12\" fill=\"#f9ab00\"/>")
               .arg(svgNumber(left), svgNumber(y + 2), svgNumber(p.fail * scale),
                    svgNumber(left + p.fail * scale), svgNumber(p.error * scale));
    bar += QStringLiteral("<text x=\"%1\" y=\"%2\">%3</text>")
               .arg(svgNumber(left + (p.fail + p.error) * scale + 4), svgNumber(y + 11),
                    QString::number(p.fail + p.error));
    if (!linked)
        return bar;
    // The whole bar, with name and count, becomes the link's content, so a click on any of them
    // leads to the list. The title carries the full step name, which the label may have cut.
    return QStringLiteral(
               "<a class=\"bar\" href=\"#%1\"><title>%2: %3 units, the list</title>%4</a>")
        .arg(unitsAnchor(i), htmlText(p.step), QString::number(p.units), bar);
}

} // namespace

QString paretoSvg(const Report &r)
{
    constexpr double W = 720, bar = 15, left = 200, right = 70, top = 26, bottom = 32;
    // The picture's height follows the number of bars drawn: 15 of them give 26 + 225 + 32 = 283.
    const int bars = std::min(int(r.pareto.size()), kBars);
    const double H = top + bar * bars + bottom;
    // `most` starts at 1 so that the scale below has a divisor when the Pareto is empty. Both
    // figures run over the whole Pareto, not just the drawn bars, so with more steps than bars the
    // cumulative line stops short of 100 % by the share of the rest.
    qint64 most = 1, all = 0;
    for (const ParetoRow &p : r.pareto)
        most = std::max(most, p.fail + p.error), all += p.fail + p.error;
    // The longest bar leaves room for its count before the cumulative labels.
    const double width = W - left - right, scale = width * 0.92 / double(most);
    QString svg = QStringLiteral("<svg class=\"chart pareto\" width=\"%1\" height=\"%2\" "
                                 "xmlns=\"http://www.w3.org/2000/svg\">")
                      .arg(W)
                      .arg(H);
    // The cumulative share's axis on top, the count's beneath.
    for (int p = 0; p <= 100; p += 50)
        svg +=
            QStringLiteral("<text x=\"%1\" y=\"12\" text-anchor=\"middle\">%2 %</text>"
                           "<line x1=\"%1\" y1=\"16\" x2=\"%1\" y2=\"%3\" stroke=\"#e0e0e0\"/>")
                .arg(svgNumber(left + width * p / 100), QString::number(p), svgNumber(H - bottom));
    svg += QStringLiteral("<text x=\"%1\" y=\"%2\" text-anchor=\"middle\">0</text>"
                          "<text x=\"%3\" y=\"%2\" text-anchor=\"middle\">%4</text>"
                          "<text x=\"%5\" y=\"%6\" text-anchor=\"middle\">failed and errored "
                          "steps (bars; a bar lists its units) and their cumulative share "
                          "(line, top axis)</text>")
               .arg(svgNumber(left), svgNumber(H - bottom + 12), svgNumber(left + width),
                    QString::number(most), svgNumber(left + width / 2), svgNumber(H - 6));
    const QSet<QString> listed = listedSteps(r);
    QStringList points;
    QString marks;
    qint64 sum = 0;
    for (int i = 0; i < bars; ++i) {
        const ParetoRow &p = r.pareto[i];
        const double y = top + i * bar;
        svg += paretoBar(p, i, y, left, scale, listed.contains(p.step));
        sum += p.fail + p.error;
        // With sums of 20, 15, 10 and 5, `all` is 50; after the second bar `sum` is 35, the share
        // 70 % and x is 200 + 450 * 0.7 = 515. The divisor is held at 1 or more for rows that are
        // all zero.
        const QString x = svgNumber(left + width * double(sum) / std::max<qint64>(1, all));
        // A bar starts 2 below its row's top and is 12 high, so 8 is its middle.
        points << x + QLatin1Char(',') + svgNumber(y + 8);
        marks += QStringLiteral("<circle cx=\"%1\" cy=\"%2\" r=\"2.5\" fill=\"#202124\"/>"
                                "<text class=\"cumulative-label\" x=\"%3\" y=\"%4\">%5</text>")
                     .arg(x, svgNumber(y + 8), svgNumber(left + width + 18), svgNumber(y + 11),
                          percentText(sum, all));
    }
    // SVG paints in document order, so the marks are collected apart and added after the line to
    // keep the dots on top of it.
    svg += QStringLiteral("<polyline class=\"cumulative\" fill=\"none\" stroke=\"#202124\" "
                          "stroke-width=\"1.5\" points=\"%1\"/>")
               .arg(points.join(QLatin1Char(' '))) +
           marks;
    return svg + QStringLiteral("</svg>");
}

// The first bars' steps again, one column per station: one station failing a
// step that the others pass points at its fixture.
QString stationParetoSvg(const Report &r)
{
    QStringList stations;
    QHash<QString, qint64> units;
    qint64 most = 1;
    for (const StationStepRow &s : r.stationSteps) {
        if (!stations.contains(s.station))
            stations << s.station;
        // The separator keeps pairs apart that would read the same when joined, such as "ab" with
        // "c" and "a" with "bc". The lookup in the drawing loop must build the key in the same
        // way.
        units.insert(s.step + QChar(0x1f) + s.station, s.units);
        most = std::max(most, s.units);
    }
    // Sorting comes before the cut, so which stations are shown depends on their names and not on
    // the order of the rows.
    std::sort(stations.begin(), stations.end());
    stations = stations.mid(0, kStations);
    const int bars = std::min(int(r.pareto.size()), kBars);
    constexpr double W = 720, left = 200, top = 20, row = 13;
    // Four stations get 130 each. Without stations the divisor is 1 and the step names stand
    // alone.
    const double column = (W - left) / std::max(1, int(stations.size()));
    QString svg = QStringLiteral("<svg class=\"chart pareto-stations\" width=\"%1\" height=\"%2\" "
                                 "xmlns=\"http://www.w3.org/2000/svg\">")
                      .arg(W)
                      .arg(top + row * bars + 8);
    for (int c = 0; c < stations.size(); ++c)
        svg += QStringLiteral("<text x=\"%1\" y=\"14\">%2</text>")
                   .arg(svgNumber(left + c * column + 2), htmlText(elided(stations[c], 16)));
    for (int i = 0; i < bars; ++i) {
        const double y = top + i * row;
        svg += QStringLiteral("<text x=\"%1\" y=\"%2\" text-anchor=\"end\">%3</text>")
                   .arg(svgNumber(left - 4), svgNumber(y + 10),
                        htmlText(elided(r.pareto[i].step, 32)));
        for (int c = 0; c < stations.size(); ++c) {
            // A station without a row for this step yields 0 from value(), which is drawn as a bar
            // of no width with the figure 0 beside it.
            const qint64 n = units.value(r.pareto[i].step + QChar(0x1f) + stations[c]);
            // One scale serves all columns, so bars compare across stations as well as steps. The
            // 30 taken off hold the count behind the longest bar.
            const double x = left + c * column + 2, w = (column - 30) * double(n) / most;
            svg += QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"10\" "
                                  "fill=\"#c5221f\"><title>%4 at %5: %6 units</title></rect>"
                                  "<text x=\"%7\" y=\"%8\">%6</text>")
                       .arg(svgNumber(x), svgNumber(y + 2), svgNumber(w),
                            htmlText(r.pareto[i].step), htmlText(stations[c]), QString::number(n),
                            svgNumber(x + w + 3), svgNumber(y + 10));
        }
    }
    return svg + QStringLiteral("</svg>");
}

// Per listed bar its latest units, each linking to its run; then the runs.
QString paretoUnitsHtml(const Report &r)
{
    QString html;
    // This runs over the whole Pareto, not just the drawn bars, so a step past the last bar gets
    // its section too if it has units.
    for (int i = 0; i < r.pareto.size(); ++i) {
        QString rows;
        int listed = 0;
        for (const ParetoUnit &u : r.paretoUnits)
            if (u.step == r.pareto[i].step) {
                ++listed;
                rows += QStringLiteral("<tr><td class=\"n\"><a href=\"#%1\">%2</a></td>"
                                       "<td>%3</td><td class=\"n\">%4</td>"
                                       "<td class=\"%5 n\">%6</td><td>%7</td></tr>")
                            .arg(runAnchor(u.runId), htmlText(u.dutId), htmlText(u.station),
                                 u.start.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm")),
                                 u.outcome.toLower().toHtmlEscaped(), htmlText(u.outcome),
                                 htmlText(u.message));
            }
        // An empty section would be one that no bar links to.
        if (rows.isEmpty())
            continue;
        html +=
            QStringLiteral("<section class=\"units\" id=\"%1\"><h3>%2: the latest %3 runs "
                           "of its %4 units</h3><table><thead><tr><th>serial</th><th>station</th>"
                           "<th>start (UTC)</th><th>outcome</th><th>message</th></tr></thead>"
                           "<tbody>%5</tbody></table></section>\n")
                .arg(unitsAnchor(i), htmlText(r.pareto[i].step), QString::number(listed),
                     QString::number(r.pareto[i].units), rows);
    }
    // Each run's section stands apart from the lists, so a run named under two bars is reached by
    // the same anchor from both. The prefix handed to recordSectionHtml is derived from the run's
    // own anchor.
    for (const Record &run : r.runs)
        html += QStringLiteral("<section class=\"run\" id=\"%1\">%2<p><a href=\"#pareto\">"
                               "back to the Pareto</a></p></section>\n")
                    .arg(runAnchor(run.runId),
                         recordSectionHtml(run, runAnchor(run.runId) + QLatin1Char('-')));
    return html;
}

} // namespace factory
