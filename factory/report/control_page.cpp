// The control charts as the alarms table (CSV, text) and as a page of their
// own: a chart per measurement, station and fixture, its last runs drawn with
// the centre, the sigma lines and the flagged points marked with their rules.
#include "factory/record/record_internal.h"
#include "factory/report/control_report.h"
#include "factory/report/report_internal.h"
#include "factory/store/store_internal.h"

#include <QCoreApplication>
#include <QHash>

#include <algorithm>
#include <cmath>

namespace factory {

namespace {

// Escaping comes last, so whatever printable() returns is escaped as well and cannot end a tag or
// start one.
QString esc(const QString &text)
{
    return printable(text, false).toHtmlEscaped();
}

// Coordinates get one decimal, which is fine enough for a drawing and keeps the page small.
// QString::number ignores the locale, so the decimal sign is a point, as SVG needs.
QString num(double v)
{
    return QString::number(v, 'f', 1);
}

// The flags hold one bit per rule, so a point that breaks two rules gets both names, joined by a
// comma. A rule missing from this list would colour its point red but leave its label empty.
QString rulesOf(unsigned flags)
{
    QStringList names;
    for (ChartRule r : {ChartRule::Beyond3, ChartRule::TwoOfThree, ChartRule::FourOfFive,
                        ChartRule::EightInARow, ChartRule::P})
        if (flags & ruleBit(r))
            names << chartRuleName(r);
    return names.join(QLatin1Char(','));
}

// Row 0 is the header, even when there are no alarms. The text and the page take their cells from
// here, while the CSV takes only the header and writes its rows itself, so a change of columns
// must be made there too.
QVector<QStringList> alarmCells(const QVector<AlarmRow> &rows)
{
    QVector<QStringList> cells{
        {"station", "fixture", "step", "measurement", "rule", "first_run", "last_run", "runs"}};
    for (const AlarmRow &a : rows)
        cells << QStringList{a.station, a.fixture,  a.step,    a.measurement,
                             a.rule,    a.firstRun, a.lastRun, QString::number(a.runs)};
    return cells;
}

const char kStyle[] = R"(
body { font-family: sans-serif; margin: 1.5em; color: #202124; }
table { border-collapse: collapse; margin: .8em 0; }
td, th { padding: .2em .6em; text-align: left; border-top: 1px solid #e0e0e0; }
th { background: #f1f3f4; }
svg { background: #fff; border: 1px solid #dadce0; margin: .4em 0; }
svg text { font-size: 10px; fill: #5f6368; }
svg text.rule { fill: #c5221f; font-weight: bold; }
figure { margin: 0 0 1.2em 0; }
figcaption { font-size: 12px; }
.none { color: #5f6368; }
)";

// The drawing's frame: x by point, y by value, the chart's lines inside it.
struct Frame {
    // The margins leave 634 by 188 units for the points; the labels of the lines stand in the left
    // one.
    static constexpr double W = 720, H = 220, left = 70, right = 16, top = 14, bottom = 18;
    int points = 1;
    double lo = 0, hi = 1;
    double x(int i) const
    {
        // A single point goes to the middle, which also avoids dividing by zero. Three points land
        // at x 70, 387 and 704.
        return left + (points < 2 ? 0.5 : double(i) / (points - 1)) * (W - left - right);
    }
    // SVG counts y downwards, so hi lands at 14 and lo at 202. The two must differ, or this
    // divides by zero.
    double y(double v) const { return top + (hi - v) / (hi - lo) * (H - top - bottom); }
};

// Draws one level across the frame with its label in the left margin, set 3 units lower so that
// the text sits about level with the line. An empty dash gives a solid line. All texts go into a
// single arg() call, so a percent sign in a label is not taken for a place marker.
QString hLine(const Frame &f, double v, const char *colour, const char *dash, const QString &label)
{
    return QStringLiteral("<line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%2\" stroke=\"%4\"%5/>"
                          "<text x=\"4\" y=\"%6\">%7</text>")
        .arg(num(Frame::left), num(f.y(v)), num(Frame::W - Frame::right), QLatin1String(colour),
             *dash ? QStringLiteral(" stroke-dasharray=\"%1\"").arg(QLatin1String(dash))
                   : QString(),
             num(f.y(v) + 3), esc(label));
}

// The points and their line; a flagged point red, its rules above it.
QString pointsSvg(const Frame &f, const QVector<double> &v, const QVector<unsigned> &flags)
{
    // Both lists run in step, one entry per point drawn, and must be equally long. The line is
    // written before the circles because SVG paints in document order, and the points should lie
    // on top.
    QStringList line;
    QString svg;
    for (int i = 0; i < v.size(); ++i)
        line << num(f.x(i)) + QLatin1Char(',') + num(f.y(v[i]));
    svg += QStringLiteral("<polyline fill=\"none\" stroke=\"#8ab4f8\" points=\"%1\"/>")
               .arg(line.join(QLatin1Char(' ')));
    for (int i = 0; i < v.size(); ++i) {
        const bool flagged = flags[i] != 0;
        svg += QStringLiteral("<circle class=\"%1\" cx=\"%2\" cy=\"%3\" r=\"%4\" fill=\"%5\"/>")
                   .arg(flagged ? QStringLiteral("point flagged") : QStringLiteral("point"),
                        num(f.x(i)), num(f.y(v[i])), flagged ? QStringLiteral("3.5") : "2",
                        flagged ? QStringLiteral("#c5221f") : QStringLiteral("#1a73e8"));
        if (flagged)
            svg += QStringLiteral("<text class=\"rule\" x=\"%1\" y=\"%2\" "
                                  "text-anchor=\"middle\">%3</text>")
                       .arg(num(f.x(i)), num(f.y(v[i]) - 6), rulesOf(flags[i]));
    }
    return svg;
}

// Only opens the element: the caller appends the content and the closing tag.
QString svgOpen(const char *cls)
{
    return QStringLiteral("<svg class=\"chart %1\" width=\"%2\" height=\"%3\" "
                          "xmlns=\"http://www.w3.org/2000/svg\">")
        .arg(QLatin1String(cls))
        .arg(Frame::W)
        .arg(Frame::H);
}

QString individualsSvg(const ControlSeries &s)
{
    // Shorter series are drawn whole; in longer ones the baseline's own runs may lie before the
    // part drawn.
    const int from = std::max(0, int(s.points.size()) - kControlDrawnRuns);
    QVector<double> v;
    QVector<unsigned> flags;
    const ChartBaseline &b = s.baseline;
    Frame f;
    // Half a sigma of room beyond the outer lines: a centre of 10 with sigma 2 gives 3 to 17, the
    // lines lying at 4 and 16. The loop widens this for points further out, so no point leaves the
    // frame.
    f.lo = b.centre - 3.5 * b.sigma;
    f.hi = b.centre + 3.5 * b.sigma;
    for (int i = from; i < s.points.size(); ++i) {
        v << s.points[i].value;
        flags << s.points[i].flags;
        f.lo = std::min(f.lo, s.points[i].value);
        f.hi = std::max(f.hi, s.points[i].value);
    }
    f.points = int(v.size());
    QString svg = svgOpen("individuals");
    // Zero is left out because the centre gets a line of its own below, solid and labelled with
    // its value.
    for (int k : {-3, -2, -1, 1, 2, 3})
        svg += hLine(f, b.centre + k * b.sigma, std::abs(k) == 3 ? "#c5221f" : "#dadce0",
                     std::abs(k) == 3 ? "6,3" : "3,3",
                     QStringLiteral("%1%2σ").arg(k > 0 ? "+" : "−").arg(std::abs(k)));
    svg += hLine(f, b.centre, "#188038", "", valueText(b.centre, s.unit));
    return svg + pointsSvg(f, v, flags) + QStringLiteral("</svg>");
}

// The subgroups that hold the last runs drawn: their shares, each one's limit.
QString pSvg(const ControlSeries &s)
{
    const PChart &c = s.pchart;
    // The number of runs to draw is turned into whole subgroups, since each point here stands for
    // a subgroup.
    const int from = std::max(0, int(c.groups.size()) - kControlDrawnRuns / kPChartGroupRuns);
    Frame f;
    f.lo = 0;
    f.hi = 0;
    QVector<double> v;
    QVector<unsigned> flags;
    for (int g = from; g < c.groups.size(); ++g) {
        v << c.groups[g].share;
        // Turned into the bit of the P rule so that pointsSvg() can mark and label the subgroup
        // like any flagged point.
        flags << (c.groups[g].beyond ? ruleBit(ChartRule::P) : 0u);
        f.hi = std::max({f.hi, c.groups[g].share, c.groups[g].upper});
    }
    // A tenth of headroom above the highest share or limit: 0.2 gives 0.22. If all are zero the
    // scale runs to 1, as an empty range would divide by zero in y().
    f.hi = f.hi > 0 ? f.hi * 1.1 : 1;
    f.points = int(v.size());
    QString svg = svgOpen("p");
    svg += hLine(f, c.centre, "#188038", "", QStringLiteral("p %1").arg(c.centre, 0, 'f', 3));
    // Each subgroup has its own limit, so this is a line through points and not a level one.
    // Subtracting `from` puts each limit at the x of its share.
    QStringList upper;
    for (int g = from; g < c.groups.size(); ++g)
        upper << num(f.x(g - from)) + QLatin1Char(',') + num(f.y(c.groups[g].upper));
    svg += QStringLiteral("<polyline class=\"upper\" fill=\"none\" stroke=\"#c5221f\" "
                          "stroke-dasharray=\"6,3\" points=\"%1\"/>")
               .arg(upper.join(QLatin1Char(' ')));
    return svg + pointsSvg(f, v, flags) + QStringLiteral("</svg>");
}

QString chartFigure(const ControlSeries &s)
{
    QString html =
        QStringLiteral("<h3>%1 &#8212; station %2%3</h3>\n")
            .arg(esc(s.shownName()), esc(s.station),
                 s.fixture.isEmpty() ? QString() : QStringLiteral(", fixture ") + esc(s.fixture));
    // A count is judged by its p-chart and other values by their baseline; only the matching one
    // decides whether there is something to draw. Without it the heading stays, with the reason
    // below it.
    const bool valid = s.attribute ? s.pchart.valid : s.baseline.valid;
    if (!valid)
        return html + QStringLiteral("<p class=\"none\">No chart: %1 (%2 runs).</p>\n")
                          .arg(esc(s.attribute ? s.pchart.why : s.baseline.why))
                          .arg(s.points.size());
    // The numbers are those the chart was judged with, so for a frozen baseline the caption says
    // so instead of pointing to the first runs of the window.
    QString caption =
        s.attribute
            ? QStringLiteral("p-chart of the share of units with a count, subgroups of %1 runs; "
                             "p %2 over the first %3 runs")
                  .arg(kPChartGroupRuns)
                  .arg(s.pchart.centre, 0, 'g', 4)
                  .arg(s.pchart.baselineRuns)
            : QStringLiteral("centre %1, sigma %2 (average moving range / 1.128) over %3")
                  .arg(esc(valueText(s.baseline.centre, s.unit)),
                       esc(valueText(s.baseline.sigma, s.unit)),
                       s.frozen
                           ? QStringLiteral("a frozen baseline of %1 runs").arg(s.baseline.runs)
                           : QStringLiteral("the first %1 runs").arg(s.baseline.runs));
    caption += QStringLiteral("; %1 runs, the last %2 drawn")
                   .arg(s.points.size())
                   .arg(std::min(int(s.points.size()), kControlDrawnRuns));
    QStringList broken;
    // Each break is escaped by itself before joining, so the line breaks between them stay markup.
    for (const RuleBreak &b : s.breaks)
        broken << esc(breakText(s, b, false));
    return html + QStringLiteral("<figure>%1<figcaption>%2%3</figcaption></figure>\n")
                      .arg(s.attribute ? pSvg(s) : individualsSvg(s), caption,
                           broken.isEmpty()
                               ? QString()
                               : QStringLiteral("<br>") + broken.join(QStringLiteral("<br>")));
}

} // namespace

// One row per break, in the order of the charts. A break's first and last are positions among the
// points of its series, and each point leads on to its run id through the shared list. A series
// without breaks adds no row.
QVector<AlarmRow> alarmRows(const ControlCharts &charts)
{
    QVector<AlarmRow> rows;
    for (const ControlSeries &s : charts.series)
        for (const RuleBreak &b : s.breaks)
            rows << AlarmRow{s.station,
                             s.fixture,
                             s.step,
                             s.name,
                             chartRuleName(b.rule),
                             charts.runIds.value(s.points[b.first].run),
                             charts.runIds.value(s.points[b.last].run),
                             b.points()};
    return rows;
}

// Without alarms the result is the header line alone, so a reader always finds the column names.
QString alarmsCsv(const QVector<AlarmRow> &rows)
{
    QStringList header = alarmCells({}).constFirst();
    for (QString &f : header)
        f = csvField(f);
    QString out = header.join(QLatin1Char(',')) + QLatin1Char('\n');
    // A chart's names repeat over its breaks' rows: each made a field once.
    QHash<QString, QString> named;
    // Hands back a reference into the hash, which a later insert may invalidate; the caller copies
    // the text before asking for the next name.
    const auto name = [&named](const QString &text) -> const QString & {
        auto it = named.find(text);
        if (it == named.end())
            it = named.insert(text, csvField(text));
        return it.value();
    };
    // A rough length per row that saves growing the string again and again; longer rows still fit.
    out.reserve(rows.size() * 120);
    for (const AlarmRow &a : rows) {
        // These five and the three below must keep the order of the header from alarmCells().
        for (const QString *f : {&a.station, &a.fixture, &a.step, &a.measurement, &a.rule})
            out += name(*f) + QLatin1Char(',');
        out += csvField(a.firstRun) + QLatin1Char(',') + csvField(a.lastRun) + QLatin1Char(',') +
               QString::number(a.runs) + QLatin1Char('\n');
    }
    return out;
}

// The cells are made printable before they are aligned, so that the column widths are measured on
// the text that is shown.
QString alarmsText(const QVector<AlarmRow> &rows)
{
    QVector<QStringList> cells = alarmCells(rows);
    for (QStringList &row : cells)
        for (QString &cell : row)
            cell = printable(cell, false);
    return QStringLiteral("Control chart rule breaks:\n") +
           (cells.size() > 1 ? alignedCells(cells, 7) : QStringLiteral("  (no rule breaks)\n"));
}

// Builds the whole page in memory and returns it as UTF-8, matching the charset it declares. The
// charts must come judged and sorted, as readControlCharts() leaves them: nothing is computed or
// reordered here.
QByteArray controlHtml(const ControlCharts &charts, const ReportFilter &filter,
                       const ControlOptions &options)
{
    // The policy lets the page load nothing from outside and run no scripts. Its styles therefore
    // have to be inline, as kStyle is; a linked stylesheet would be refused.
    QString html =
        QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                       "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
                       "style-src 'unsafe-inline'; img-src data:\">"
                       "<title>Control charts</title><style>");
    html += QLatin1String(kStyle) + QStringLiteral("</style></head><body>\n");
    html += QStringLiteral("<h1>Control charts</h1><p class=\"window\">%1; "
                           "each chart judged against its baseline: the first %2 runs of its "
                           "station and fixture in the window unless one was frozen.</p>\n")
                .arg(reportWindowText(filter))
                .arg(options.baselineRuns);
    // The same rows as in the CSV and text forms, so the three agree for the same charts.
    const QVector<AlarmRow> rows = alarmRows(charts);
    html += QStringLiteral("<h2>Rule breaks</h2>\n");
    if (rows.isEmpty())
        html += QStringLiteral("<p class=\"none\">No rule breaks.</p>\n");
    else {
        const QVector<QStringList> cells = alarmCells(rows);
        html += QStringLiteral("<table id=\"alarms\"><thead><tr>");
        for (const QString &h : cells.first())
            html += QStringLiteral("<th>%1</th>").arg(esc(h));
        html += QStringLiteral("</tr></thead><tbody>");
        // Starts at 1 because row 0 has already become the table's head.
        for (int i = 1; i < cells.size(); ++i) {
            html += QStringLiteral("<tr>");
            for (const QString &cell : cells[i])
                html += QStringLiteral("<td>%1</td>").arg(esc(cell));
            html += QStringLiteral("</tr>");
        }
        html += QStringLiteral("</tbody></table>\n");
    }
    html += QStringLiteral("<h2>Charts, those with rule breaks first</h2>\n");
    if (charts.series.isEmpty())
        html += QStringLiteral("<p class=\"none\">No measurement with a limit varies in the "
                               "window.</p>\n");
    // The heading's promise of breaks first rests on the order of this list. Series that cannot be
    // drawn still get their heading and reason.
    for (const ControlSeries &s : charts.series)
        html += chartFigure(s);
    return (html + QStringLiteral("</body></html>\n")).toUtf8();
}

} // namespace factory
