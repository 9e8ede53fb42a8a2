// The report as one self-contained HTML page: the three tables and their
// charts as inline SVG (no script, no fetched style or font; the page's
// policy forbids both). Station, plan and step names come from outside and
// are escaped wherever they appear.
#include "factory/record/record_internal.h"
#include "factory/record/report.h"
#include "factory/record/report_internal.h"

#include <algorithm>
#include <cmath>

namespace factory {

namespace {

// Text goes through printable() first and is HTML-escaped after that, so a quote, angle bracket or
// ampersand in a name arrives on the page as an entity. Apply it once per string: a second pass
// would escape the ampersands of the entities and show them as text.
QString esc(const QString &text)
{
    return printable(text, false).toHtmlEscaped();
}

// A tenth of a pixel is fine enough for a coordinate. QString::number writes a decimal point
// whatever the locale, which SVG needs.
QString num(double v)
{
    return QString::number(v, 'f', 1);
}

// The "svg text" rule outranks a fill attribute on a text element, which is why yieldSvg colours
// its station names with an inline style. The class names must match the ones htmlTable and
// histograms write.
const char kStyle[] = R"(
body { font-family: sans-serif; margin: 1.5em; color: #202124; }
table { border-collapse: collapse; margin: .8em 0; }
td, th { padding: .2em .6em; text-align: left; border-top: 1px solid #e0e0e0; }
th { background: #f1f3f4; }
td.num { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
svg { background: #fff; border: 1px solid #dadce0; margin: .4em 0; }
svg text { font-size: 10px; fill: #5f6368; }
.histograms { display: flex; flex-wrap: wrap; gap: .8em; }
.histograms figure { margin: 0; }
figcaption { font-size: 12px; }
)";

// yieldSvg picks a colour by station index modulo 8, the length of this array, so change the two
// together. A ninth station gets the first colour again.
const char *const kPalette[] = {"#1a73e8", "#e8710a", "#188038", "#d01884",
                                "#9334e6", "#12b5cb", "#b06000", "#5f6368"};

// First-pass yield per day, one line per station, 0 to 1 upwards.
QString yieldSvg(const QVector<YieldRow> &rows)
{
    QStringList days, stations;
    for (const YieldRow &y : rows) {
        if (!days.contains(y.day))
            days << y.day;
        if (!stations.contains(y.station))
            stations << y.station;
    }
    // Days are ISO dates as text, so string order is date order. A day's index in this list
    // becomes its x position.
    std::sort(days.begin(), days.end());
    constexpr double W = 640, H = 220, left = 40, right = 10, top = 10, bottom = 30;
    // Days are spaced by index, not by calendar, so a day without rows leaves no gap. The plot is
    // 590 wide from x = 40: three days fall at 40, 335 and 630. A single day goes to the middle,
    // 335, which also avoids a division by zero.
    const auto x = [&](int i) {
        return left + (days.size() < 2 ? 0.5 : double(i) / (days.size() - 1)) * (W - left - right);
    };
    // SVG's y grows downwards, hence 1 - v: a yield of 1 lies at 10, 0.5 at 100 and 0 at 190.
    const auto y = [&](double v) { return top + (1 - v) * (H - top - bottom); };
    // The 160 pixels beyond the plot's width hold the station names.
    QString svg = QStringLiteral("<svg class=\"chart yield\" width=\"%1\" height=\"%2\" "
                                 "xmlns=\"http://www.w3.org/2000/svg\">")
                      .arg(W + 160)
                      .arg(H);
    for (double v : {0.0, 0.5, 1.0})
        svg += QStringLiteral("<line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%2\" stroke=\"#e0e0e0\"/>"
                              "<text x=\"4\" y=\"%4\">%5</text>")
                   .arg(num(left), num(y(v)), num(W - right), num(y(v) + 3))
                   .arg(v, 0, 'f', 1);
    if (!days.isEmpty()) {
        svg += QStringLiteral("<text x=\"%1\" y=\"%2\">%3</text>")
                   .arg(num(left), num(H - 8), esc(days.first()));
        svg += QStringLiteral("<text x=\"%1\" y=\"%2\" text-anchor=\"end\">%3</text>")
                   .arg(num(W - right), num(H - 8), esc(days.last()));
    }
    for (int s = 0; s < stations.size(); ++s) {
        const char *colour = kPalette[s % 8];
        QStringList points;
        // The line joins its points in row order. readYield sorts by day first, so it runs left to
        // right; unsorted rows would make it double back.
        for (const YieldRow &r : rows)
            if (r.station == stations[s]) {
                // Rows of several plans on one day and station: one point each.
                const int i = int(days.indexOf(r.day));
                points << num(x(i)) + QLatin1Char(',') + num(y(r.firstPassYield));
                svg += QStringLiteral("<circle cx=\"%1\" cy=\"%2\" r=\"2.5\" fill=\"%3\"/>")
                           .arg(num(x(i)), num(y(r.firstPassYield)), QLatin1String(colour));
            }
        svg += QStringLiteral("<polyline fill=\"none\" stroke=\"%1\" points=\"%2\"/>")
                   .arg(QLatin1String(colour), points.join(QLatin1Char(' ')));
        svg +=
            QStringLiteral("<text x=\"%1\" y=\"%2\" style=\"fill:%3\">%4</text>")
                .arg(num(W + 4), num(top + 12 * (s + 1)), QLatin1String(colour), esc(stations[s]));
    }
    return svg + QStringLiteral("</svg>");
}

// One bar per failed step, the longest first.
QString paretoSvg(const QVector<ParetoRow> &rows)
{
    constexpr double W = 640, bar = 16, left = 200, right = 60;
    const double H = bar * rows.size() + 10;
    // Starting at 1 keeps the scale below from dividing by zero when no row has a count.
    qint64 most = 1;
    for (const ParetoRow &p : rows)
        most = std::max(most, p.fail + p.error);
    QString svg = QStringLiteral("<svg class=\"chart pareto\" width=\"%1\" height=\"%2\" "
                                 "xmlns=\"http://www.w3.org/2000/svg\">")
                      .arg(W)
                      .arg(H);
    for (int i = 0; i < rows.size(); ++i) {
        const ParetoRow &p = rows[i];
        // The widest bar fills the 380 pixels between the name column and the room for the count.
        // With a largest total of 8, a count is worth 47.5 pixels: 5 fails run from 200 to 437.5,
        // 3 errors go on from there to 580, and the total is written at 584.
        const double y = 5 + i * bar, scale = (W - left - right) / double(most);
        svg += QStringLiteral("<text x=\"%1\" y=\"%2\" text-anchor=\"end\">%3</text>")
                   .arg(num(left - 4), num(y + 11), esc(p.step));
        svg += QStringLiteral("<rect class=\"fail\" x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" "
                              "fill=\"#c5221f\"/>")
                   .arg(num(left), num(y + 2), num(p.fail * scale), num(bar - 4));
        svg += QStringLiteral("<rect class=\"error\" x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" "
                              "fill=\"#f9ab00\"/>")
                   .arg(num(left + p.fail * scale), num(y + 2), num(p.error * scale), num(bar - 4));
        svg += QStringLiteral("<text x=\"%1\" y=\"%2\">%3</text>")
                   .arg(num(left + (p.fail + p.error) * scale + 4), num(y + 11))
                   .arg(p.fail + p.error);
    }
    return svg + QStringLiteral("</svg>");
}

// A measurement's histogram with its limits (red) and mean (blue).
QString histogramSvg(const MeasurementRow &m)
{
    constexpr double W = 300, H = 120, pad = 8, bottom = 16;
    // No bins is the normal case when the report was read without histograms. The negated
    // comparison also catches a NaN width, which "binWidth <= 0" would let through.
    if (m.bins.isEmpty() || !(m.binWidth > 0))
        return QString();
    // The first and last bins give the extent only because readBins sorts them by bin number. Bin
    // b covers binOrigin + b * binWidth up to the start of bin b + 1, hence the + 1 for the upper
    // end.
    double lo = m.binOrigin + m.bins.first().first * m.binWidth;
    double hi = m.binOrigin + (m.bins.last().first + 1) * m.binWidth;
    // The range is widened so that the limits and the mean are on the plot even where no value
    // fell. Bins from 9 to 12 with limits 8 and 13 give a range of 8 to 13, and the value 9 is
    // then drawn at 8 + 1/5 * 284 = 64.8. A missing limit stands in as lo or hi and changes
    // nothing.
    for (const double v : {m.hasLow ? m.low : lo, m.hasHigh ? m.high : hi, m.mean})
        lo = std::min(lo, v), hi = std::max(hi, v);
    const double span = hi - lo > 0 ? hi - lo : 1;
    const auto x = [&](double v) { return pad + (v - lo) / span * (W - 2 * pad); };
    qint64 most = 1;
    for (const auto &b : m.bins)
        most = std::max(most, b.second);
    QString svg = QStringLiteral("<svg class=\"chart histogram\" width=\"%1\" height=\"%2\" "
                                 "xmlns=\"http://www.w3.org/2000/svg\">")
                      .arg(W)
                      .arg(H);
    for (const auto &b : m.bins) {
        const double x0 = x(m.binOrigin + b.first * m.binWidth);
        const double x1 = x(m.binOrigin + (b.first + 1) * m.binWidth);
        // The fullest bin is 96 pixels high, so its top lies at pad; the others are in proportion
        // to it.
        const double h = double(b.second) / most * (H - bottom - pad);
        // One pixel is taken off as a gap between neighbours, but a bar keeps at least one so that
        // narrow bins stay visible.
        svg += QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" "
                              "fill=\"#8ab4f8\"/>")
                   .arg(num(x0), num(H - bottom - h), num(std::max(1.0, x1 - x0 - 1)), num(h));
    }
    const auto mark = [&](double v, const char *cls, const char *colour) {
        return QStringLiteral("<line class=\"%1\" x1=\"%2\" y1=\"%3\" x2=\"%2\" y2=\"%4\" "
                              "stroke=\"%5\" stroke-width=\"1.5\"/>")
            .arg(QLatin1String(cls), num(x(v)), num(pad / 2), num(H - bottom),
                 QLatin1String(colour));
    };
    if (m.hasLow)
        svg += mark(m.low, "limit", "#c5221f");
    if (m.hasHigh)
        svg += mark(m.high, "limit", "#c5221f");
    svg += mark(m.mean, "mean", "#1a73e8");
    // The two labels are the ends of the plotted range, limits included, not the smallest and
    // largest measured value.
    svg += QStringLiteral("<text x=\"%1\" y=\"%2\">%3</text>")
               .arg(num(pad), num(H - 3), esc(valueText(lo, m.unit)));
    svg += QStringLiteral("<text x=\"%1\" y=\"%2\" text-anchor=\"end\">%3</text>")
               .arg(num(W - pad), num(H - 3), esc(valueText(hi, m.unit)));
    return svg + QStringLiteral("</svg>");
}

// A table of the same columns as the text and the CSV.
QString htmlTable(const Report &r, ReportTable table, int firstNumber)
{
    // Row 0 holds the column headings, so cells.first() must exist and the body below starts at 1.
    // Figures get 6 significant digits.
    const QVector<QStringList> cells = reportCells(r, table, 6);
    QString html =
        QStringLiteral("<table id=\"%1\"><thead><tr>").arg(QLatin1String(reportTableName(table)));
    for (const QString &h : cells.first())
        html += QStringLiteral("<th>%1</th>").arg(esc(h));
    html += QStringLiteral("</tr></thead><tbody>");
    for (int i = 1; i < cells.size(); ++i) {
        html += QStringLiteral("<tr>");
        // Columns before firstNumber are names and stay left-aligned; the rest take the "num"
        // class, which aligns them right with digits of equal width.
        for (int c = 0; c < cells[i].size(); ++c)
            html += (c < firstNumber ? QStringLiteral("<td>%1</td>")
                                     : QStringLiteral("<td class=\"num\">%1</td>"))
                        .arg(esc(cells[i][c]));
        html += QStringLiteral("</tr>");
    }
    return html + QStringLiteral("</tbody></table>\n");
}

QString histograms(const QVector<MeasurementRow> &rows)
{
    QString html = QStringLiteral("<div class=\"histograms\">");
    for (const MeasurementRow &m : rows) {
        const QString svg = histogramSvg(m);
        // A row without a drawable histogram gets no figure here but still has its line in the
        // table.
        if (svg.isEmpty())
            continue;
        html += QStringLiteral("<figure>%1<figcaption>%2 &#8212; %3: n %4, Cpk %5</figcaption>"
                               "</figure>")
                    .arg(svg, esc(m.step), esc(m.name))
                    .arg(m.n)
                    .arg(m.hasCpk ? QString::number(m.cpk, 'f', 2) : QStringLiteral("-"));
    }
    return html + QStringLiteral("</div>\n");
}

// The result is ready for the page: station and plan are escaped here, so the caller must not
// escape it again.
QString windowText(const ReportFilter &f)
{
    QStringList parts;
    parts << (f.since.isValid() ? f.since.toString(Qt::ISODate) : QStringLiteral("the first run"))
          << QStringLiteral("to")
          << (f.until.isValid() ? f.until.toString(Qt::ISODate) : QStringLiteral("the last"));
    // Null means no filter, as in whereOf; an empty but non-null name is a filter and is shown as
    // one.
    if (!f.station.isNull())
        parts << QStringLiteral(", station") << esc(f.station);
    if (!f.plan.isNull())
        parts << QStringLiteral(", plan") << esc(f.plan);
    // Joining with spaces leaves one in front of the comma of ", station" and ", plan"; the
    // replacement takes it out.
    return parts.join(QLatin1Char(' ')).replace(QStringLiteral(" ,"), QStringLiteral(","));
}

} // namespace

// Expects a report read with all three tables and with histograms, as writeReport asks for in this
// format. A table that was not read comes out without rows. The charts and tables keep the order
// of the rows given, so the sorting done in readReport is what the reader sees.
QByteArray reportHtml(const Report &r, const ReportFilter &filter)
{
    // The policy allows inline styles because the page depends on them, both the style element and
    // the style attributes in the yield chart. Anything fetched, and any script, falls under
    // default-src 'none'.
    QString html =
        QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                       "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
                       "style-src 'unsafe-inline'; img-src data:\">"
                       "<title>Line report</title><style>");
    html += QLatin1String(kStyle) + QStringLiteral("</style></head><body>\n");
    html += QStringLiteral("<h1>Line report</h1><p class=\"window\">Runs from %1 (UTC days)</p>\n")
                .arg(windowText(filter));
    // The number passed to htmlTable is the count of leading name columns: three for yield and
    // measurements, one for pareto. A column added in front in reportCells means changing it here.
    html += QStringLiteral("<h2>First-pass yield by day and station</h2>\n") + yieldSvg(r.yield) +
            htmlTable(r, ReportTable::Yield, 3);
    html += QStringLiteral("<h2>Steps that failed or errored</h2>\n") + paretoSvg(r.pareto) +
            htmlTable(r, ReportTable::Pareto, 1);
    html += QStringLiteral("<h2>Measurements, nearest their limits first</h2>\n") +
            histograms(r.measurements) + htmlTable(r, ReportTable::Measurements, 3);
    html += QStringLiteral("</body></html>\n");
    return html.toUtf8();
}

} // namespace factory
