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

// reportHtml puts these rules after recordHtmlStyle(), so where two rules are equally specific the
// one here wins. The sections of units and runs stay hidden until a link's fragment names their
// id; :target then shows that one, which is how the page opens details without a script.
const char kStyle[] = R"(
body { font-family: sans-serif; margin: 1.5em; color: #202124; }
table { border-collapse: collapse; margin: .8em 0; }
td, th { padding: .2em .6em; text-align: left; border-top: 1px solid #e0e0e0; }
th { background: #f1f3f4; }
td.num { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
svg { background: #fff; border: 1px solid #dadce0; margin: .4em 0; }
svg text { font-size: 10px; fill: #5f6368; }
.histograms { display: flex; flex-wrap: wrap; gap: 10px; }
.histograms figure { margin: 0; width: 218px; }
.histograms figcaption { font-size: 11px; }
.groups table { font-size: 13px; }
.legend { font-size: 12px; }
.figures { display: flex; gap: 1em; margin: .6em 0; }
.figure { border: 1px solid #dadce0; border-radius: 6px; padding: .4em 1em; min-width: 8em; }
.figure b { display: block; font-size: 28px; color: #202124; }
.figure span { font-size: 13px; color: #5f6368; }
.pareto-row { display: flex; flex-wrap: wrap; gap: 16px; align-items: flex-start; }
.causes { display: flex; flex-direction: column; gap: 4px; width: 372px; }
.causes h3 { margin: .2em 0; font-size: 15px; }
.causes svg { margin: 0; }
.stack { display: flex; flex-direction: column; align-items: flex-start; }
.stack table { margin: .3em 0; }
.groups { display: flex; gap: 2em; flex-wrap: wrap; align-items: flex-start; }
.note { font-size: 12px; color: #5f6368; }
details { margin: .4em 0; }
section.units, section.run { display: none; border-left: 3px solid #c5221f; padding-left: 1em; }
section.units:target, section.run:target { display: block; }
)";

} // namespace

// A table of the same columns as the text and the CSV.
QString reportTableHtml(const Report &r, ReportTable table, int firstNumber)
{
    // The cells come in the form for reading, not the CSV one. Row 0 is the header and is taken
    // without a check, so reportCells has to return at least that row even for an empty report.
    const QVector<QStringList> cells = reportCells(r, table, false);
    QString html =
        QStringLiteral("<table id=\"%1\"><thead><tr>").arg(QLatin1String(reportTableName(table)));
    for (const QString &h : cells.first())
        html += QStringLiteral("<th>%1</th>").arg(htmlText(h));
    html += QStringLiteral("</tr></thead><tbody>");
    // Starts at 1 because row 0 has become the head.
    for (int i = 1; i < cells.size(); ++i) {
        html += QStringLiteral("<tr>");
        // Columns before `firstNumber` are text, the rest are right-aligned numbers. The yield
        // table passes 3, so day, station and plan stay on the left and the counts and yields line
        // up on the right.
        for (int c = 0; c < cells[i].size(); ++c)
            html += (c < firstNumber ? QStringLiteral("<td>%1</td>")
                                     : QStringLiteral("<td class=\"num\">%1</td>"))
                        .arg(htmlText(cells[i][c]));
        html += QStringLiteral("</tr>");
    }
    return html + QStringLiteral("</tbody></table>\n");
}

namespace {

} // namespace

// The result is markup, with the names already escaped. A caller inserts it as it is; escaping it
// again would show the <b> tags as text.
QString reportWindowText(const ReportFilter &f)
{
    // Either end may be open: an invalid date is replaced by words, not left blank.
    QString text =
        QStringLiteral("Runs from %1 to %2 (UTC days)")
            .arg(f.since.isValid() ? f.since.toString(Qt::ISODate)
                                   : QStringLiteral("the first run"),
                 f.until.isValid() ? f.until.toString(Qt::ISODate) : QStringLiteral("the last"));
    const QPair<const char *, QString> only[] = {{"station", f.station},
                                                 {"plan", f.plan},
                                                 {"fixture", f.fixture},
                                                 {"operator", f.operatorName}};
    // Tested for null, not for empty: a filter set to the empty string is still shown, with
    // nothing between the tags, while one that was not set is left out.
    for (const auto &o : only)
        if (!o.second.isNull())
            text +=
                QStringLiteral(", %1 <b>%2</b>").arg(QLatin1String(o.first), htmlText(o.second));
    return text;
}

QByteArray reportHtml(const Report &r, const ReportFilter &filter, double target)
{
    // The policy has to allow inline styles, since both the <style> element below and the style
    // attributes of the chart labels depend on it. Images may only be data: URLs.
    QString html =
        QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                       "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
                       "style-src 'unsafe-inline'; img-src data:\">"
                       "<title>Line report</title><style>");
    html += QLatin1String(recordHtmlStyle()) + QLatin1String(kStyle) +
            QStringLiteral("</style></head><body>\n");
    html += QStringLiteral("<h1>Line report</h1><p class=\"window\">%1</p>\n")
                .arg(reportWindowText(filter));
    // The link is relative, so it works when the control page lies beside this one as
    // control.html.
    html += QStringLiteral("<p class=\"control\"><a href=\"control.html\">Control charts and "
                           "rule breaks</a> (report --format html --page control)</p>\n");
    html += summaryHtml(r);
    // Each arg() applies to its own literal before the pieces are joined. Called on the joined
    // string it would also replace a "%1" that happened to stand in a station or plan name.
    html += QStringLiteral("<h2>First-pass yield by day</h2>\n") + yieldTrendSvg(r.yield, target) +
            QStringLiteral("<details><summary>By day, station and plan (%1 rows)</summary>")
                .arg(r.yield.size()) +
            reportTableHtml(r, ReportTable::Yield, 3) + QStringLiteral("</details>\n");
    // The two charts share the left column and the causes stand beside them; the full table is
    // folded below. The units come last, outside the row. Only the first column of the Pareto
    // table is text, hence the 1.
    html +=
        QStringLiteral("<h2 id=\"pareto\">Steps that failed or errored</h2>\n"
                       "<div class=\"pareto-row\"><div>") +
        paretoSvg(r) + QStringLiteral("<h3>The same steps per station (units)</h3>\n") +
        stationParetoSvg(r) + QStringLiteral("</div>") + causesHtml(r) +
        QStringLiteral("</div>\n") +
        QStringLiteral("<details><summary>Every failed step (%1)</summary>").arg(r.pareto.size()) +
        reportTableHtml(r, ReportTable::Pareto, 1) + QStringLiteral("</details>\n") +
        paretoUnitsHtml(r);
    html += measurementsHtml(r);
    html += goldenRunsHtml(r);
    html += QStringLiteral("</body></html>\n");
    // UTF-8 to agree with the charset declared in the head.
    return html.toUtf8();
}

} // namespace factory
