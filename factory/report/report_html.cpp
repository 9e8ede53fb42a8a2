// The report as one self-contained HTML page: the three tables and their
// charts as inline SVG (no script, no fetched style or font; the page's
// policy forbids both). Station, plan and step names come from outside and
// are escaped wherever they appear.
#include "factory/report/report.h"
#include "factory/report/report_internal.h"
#include "factory/report/report_page.h"
#include "factory/store/record_store.h"
#include "factory/store/store_internal.h"

#include <algorithm>
#include <cmath>

namespace factory {

namespace {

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
.figures { display: flex; gap: 1em; margin: .6em 0; }
.figure { border: 1px solid #dadce0; border-radius: 6px; padding: .4em 1em; min-width: 8em; }
.figure b { display: block; font-size: 28px; color: #202124; }
.figure span { font-size: 13px; color: #5f6368; }
.groups { display: flex; gap: 2em; flex-wrap: wrap; align-items: flex-start; }
.note { font-size: 12px; color: #5f6368; }
details { margin: .4em 0; }
section.units, section.run { display: none; border-left: 3px solid #c5221f; padding-left: 1em; }
section.units:target, section.run:target { display: block; }
)";

// A measurement's histogram with its limits (red) and mean (blue).
QString histogramSvg(const MeasurementRow &m)
{
    constexpr double W = 300, H = 120, pad = 8, bottom = 16;
    if (m.bins.isEmpty() || !(m.binWidth > 0))
        return QString();
    double lo = m.binOrigin + m.bins.first().first * m.binWidth;
    double hi = m.binOrigin + (m.bins.last().first + 1) * m.binWidth;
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
        const double h = double(b.second) / most * (H - bottom - pad);
        svg += QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" "
                              "fill=\"#8ab4f8\"/>")
                   .arg(svgNumber(x0), svgNumber(H - bottom - h),
                        svgNumber(std::max(1.0, x1 - x0 - 1)), svgNumber(h));
    }
    const auto mark = [&](double v, const char *cls, const char *colour) {
        return QStringLiteral("<line class=\"%1\" x1=\"%2\" y1=\"%3\" x2=\"%2\" y2=\"%4\" "
                              "stroke=\"%5\" stroke-width=\"1.5\"/>")
            .arg(QLatin1String(cls), svgNumber(x(v)), svgNumber(pad / 2), svgNumber(H - bottom),
                 QLatin1String(colour));
    };
    if (m.hasLow)
        svg += mark(m.low, "limit", "#c5221f");
    if (m.hasHigh)
        svg += mark(m.high, "limit", "#c5221f");
    svg += mark(m.mean, "mean", "#1a73e8");
    svg += QStringLiteral("<text x=\"%1\" y=\"%2\">%3</text>")
               .arg(svgNumber(pad), svgNumber(H - 3), htmlText(valueText(lo, m.unit)));
    svg += QStringLiteral("<text x=\"%1\" y=\"%2\" text-anchor=\"end\">%3</text>")
               .arg(svgNumber(W - pad), svgNumber(H - 3), htmlText(valueText(hi, m.unit)));
    return svg + QStringLiteral("</svg>");
}

// A table of the same columns as the text and the CSV.
QString htmlTable(const Report &r, ReportTable table, int firstNumber)
{
    const QVector<QStringList> cells = reportCells(r, table, false);
    QString html =
        QStringLiteral("<table id=\"%1\"><thead><tr>").arg(QLatin1String(reportTableName(table)));
    for (const QString &h : cells.first())
        html += QStringLiteral("<th>%1</th>").arg(htmlText(h));
    html += QStringLiteral("</tr></thead><tbody>");
    for (int i = 1; i < cells.size(); ++i) {
        html += QStringLiteral("<tr>");
        for (int c = 0; c < cells[i].size(); ++c)
            html += (c < firstNumber ? QStringLiteral("<td>%1</td>")
                                     : QStringLiteral("<td class=\"num\">%1</td>"))
                        .arg(htmlText(cells[i][c]));
        html += QStringLiteral("</tr>");
    }
    return html + QStringLiteral("</tbody></table>\n");
}

QString histograms(const QVector<MeasurementRow> &rows)
{
    QString html = QStringLiteral("<div class=\"histograms\">");
    for (const MeasurementRow &m : rows) {
        const QString svg = histogramSvg(m);
        if (svg.isEmpty())
            continue;
        // One arg() call: a "%1" in a name stays in the name.
        html += QStringLiteral("<figure>%1<figcaption>%2 &#8212; %3: n %4, Cpk %5</figcaption>"
                               "</figure>")
                    .arg(svg, htmlText(m.step), htmlText(m.name), QString::number(m.n),
                         m.hasCpk ? QString::number(m.cpk, 'f', 2) : QStringLiteral("-"));
    }
    return html + QStringLiteral("</div>\n");
}

QString windowText(const ReportFilter &f)
{
    QString text =
        QStringLiteral("Runs from %1 to %2 (UTC days)")
            .arg(f.since.isValid() ? f.since.toString(Qt::ISODate)
                                   : QStringLiteral("the first run"),
                 f.until.isValid() ? f.until.toString(Qt::ISODate) : QStringLiteral("the last"));
    const QPair<const char *, QString> only[] = {{"station", f.station},
                                                 {"plan", f.plan},
                                                 {"fixture", f.fixture},
                                                 {"operator", f.operatorName}};
    for (const auto &o : only)
        if (!o.second.isNull())
            text +=
                QStringLiteral(", %1 <b>%2</b>").arg(QLatin1String(o.first), htmlText(o.second));
    return text;
}

} // namespace

QByteArray reportHtml(const Report &r, const ReportFilter &filter, double target)
{
    QString html =
        QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                       "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
                       "style-src 'unsafe-inline'; img-src data:\">"
                       "<title>Line report</title><style>");
    html += QLatin1String(recordHtmlStyle()) + QLatin1String(kStyle) +
            QStringLiteral("</style></head><body>\n");
    html +=
        QStringLiteral("<h1>Line report</h1><p class=\"window\">%1</p>\n").arg(windowText(filter));
    html += summaryHtml(r);
    html += QStringLiteral("<h2>First-pass yield by day</h2>\n") + yieldTrendSvg(r.yield, target) +
            QStringLiteral("<details><summary>By day, station and plan (%1 rows)</summary>")
                .arg(r.yield.size()) +
            htmlTable(r, ReportTable::Yield, 3) + QStringLiteral("</details>\n");
    html +=
        QStringLiteral("<h2 id=\"pareto\">Steps that failed or errored</h2>\n") + paretoSvg(r) +
        QStringLiteral("<h3>The same steps per station (units)</h3>\n") + stationParetoSvg(r) +
        QStringLiteral("<details><summary>Every failed step (%1)</summary>").arg(r.pareto.size()) +
        htmlTable(r, ReportTable::Pareto, 1) + QStringLiteral("</details>\n") + paretoUnitsHtml(r);
    html += QStringLiteral("<h2>Measurements, nearest their limits first</h2>\n") +
            histograms(r.measurements) + htmlTable(r, ReportTable::Measurements, 3);
    html += QStringLiteral("</body></html>\n");
    return html.toUtf8();
}

} // namespace factory
