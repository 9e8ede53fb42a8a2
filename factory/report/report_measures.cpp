// The page's measurements told apart: variable data (a limit and a spread)
// get Cpk and a histogram; attribute data (counts whose limits are 0..0) a
// defect table and never a Cpk; constants one line each in a compact table.
#include "factory/record/record.h"
#include "factory/report/report_internal.h"
#include "factory/report/report_page.h"

#include <algorithm>
#include <cmath>

namespace factory {

// Counts are recognised in two forms: limits of exactly 0..0, or an upper limit of 0 alone with a
// whole, non-negative minimum and maximum. With no lower limit, values from 0 to 3 count as
// attribute data, while 0 to 0.5 do not. Only the two extremes are looked at, not the values
// between them.
bool attributeLimits(const MeasurementRow &m)
{
    // Needed only for the form without a lower limit, where a measured quantity could also have an
    // upper limit of 0.
    const bool whole = m.min == std::floor(m.min) && m.max == std::floor(m.max);
    return (m.hasLow && m.hasHigh && m.low == 0 && m.high == 0) ||
           (!m.hasLow && m.hasHigh && m.high == 0 && whole && m.min >= 0);
}

MeasurementKind measurementKind(const MeasurementRow &m)
{
    // A count that was 0 in every run is no defect to list. It fails this test, and the next one
    // bars it from Variable, so it ends among the constants.
    if (attributeLimits(m) && !(m.min == 0 && m.max == 0))
        return MeasurementKind::Attribute;
    // A spread is required as well as its presence: a standard deviation of 0 would leave nothing
    // to divide by in a Cpk. No limit is asked for here; measurementsHtml never sends the rows of
    // r.info and r.link through this function.
    return m.hasSd && m.sd > 0 && !attributeLimits(m) ? MeasurementKind::Variable
                                                      : MeasurementKind::Constant;
}

namespace {

// The runs whose count was not 0: all but those of bin 0, [0, a sixteenth).
qint64 nonZero(const MeasurementRow &m)
{
    // Stays 0 when no bin has index 0, and then all runs had a count. With 500 runs and 497 in bin
    // 0 the result is 3.
    qint64 zero = 0;
    for (const auto &b : m.bins)
        if (b.first == 0)
            zero = b.second;
    return m.n - zero;
}

// The bins' clamps: the outermost bin on each side holds all beyond it.
int lowestBin(const MeasurementRow &m)
{
    // These indices must match the clamps used when the bins were filled, because bars() finds the
    // outermost bins by comparing with them. With both limits the bins run from -8 to 23, with a
    // lower one only from -8 to 39, with an upper one only from -40 to 7, with none from -40 to
    // 39.
    return m.hasLow ? -8 : -40;
}

int highestBin(const MeasurementRow &m)
{
    return !m.hasHigh ? 39 : !m.hasLow ? 7 : 23;
}

// Maps a value linearly to a pixel and needs hi > lo, which the padding in axisOf provides. With
// lo 0, hi 10, left 26 and width 186 the value 5 lands at 119.
struct Axis {
    double lo, hi, left, width;
    double x(double v) const { return left + (v - lo) / (hi - lo) * width; }
};

// The x axis spans the values' minimum and maximum and the limits.
Axis axisOf(const MeasurementRow &m, double left, double width)
{
    double lo = m.min, hi = m.max;
    // A missing limit is replaced by the minimum or maximum, which changes nothing, so its unset
    // field never stretches the axis.
    for (const double v : {m.hasLow ? m.low : m.min, m.hasHigh ? m.high : m.max})
        lo = std::min(lo, v), hi = std::max(hi, v);
    // The margin is 3 % of the span: 4.75 to 5.25 becomes 4.735 to 5.265. Where all values and
    // limits coincide it is 1 % of the value, or 1e-12 at zero, so that Axis::x never divides by
    // zero.
    const double pad = hi > lo ? (hi - lo) * 0.03 : std::max(1e-12, std::fabs(hi) * 0.01);
    return Axis{lo - pad, hi + pad, left, width};
}

// `most` is the largest bin count and must be above 0; that bin gets the full `height`. `base` is
// the y of the zero line, and bars grow upwards by subtracting from it, as y increases downwards
// in SVG.
QString bars(const MeasurementRow &m, const Axis &a, double base, double height, qint64 most)
{
    QString svg;
    for (const auto &b : m.bins) {
        // An outermost bin reaches out to the value furthest beyond it.
        double x0 = m.binOrigin + b.first * m.binWidth, x1 = x0 + m.binWidth;
        if (b.first == lowestBin(m))
            x0 = std::min(x0, m.min);
        if (b.first == highestBin(m))
            x1 = std::max(x1, m.max);
        // Keeps a bin that reaches past the padded axis inside the plot.
        x0 = std::max(x0, a.lo), x1 = std::min(x1, a.hi);
        // With 64 pixels of height and 40 runs in the fullest bin, a bin of 10 runs is 16 high.
        const double h = double(b.second) / most * height;
        // Half a pixel is taken off to part neighbouring bars, and a width of at least 1 keeps
        // very narrow bins visible. The title gives the exact count on hover.
        svg += QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" "
                              "fill=\"#8ab4f8\"><title>%5</title></rect>")
                   .arg(svgNumber(a.x(x0)), svgNumber(base - h),
                        svgNumber(std::max(1.0, a.x(x1) - a.x(x0) - 0.5)), svgNumber(h),
                        QString::number(b.second));
    }
    return svg;
}

// `right` puts the label to the right of its line, otherwise it ends just left of it. Callers
// choose the side facing the middle so that text does not run off the edge. The label is not
// escaped, so only fixed words may be passed.
QString mark(const Axis &a, double v, const char *cls, const char *colour, const QString &label,
             double top, double base, bool right)
{
    // The label's colour is a style attribute because the page's "svg text" rule would override a
    // plain fill attribute.
    return QStringLiteral("<line class=\"%1\" x1=\"%2\" y1=\"%3\" x2=\"%2\" y2=\"%4\" "
                          "stroke=\"%5\" stroke-width=\"1.5\"/><text x=\"%6\" y=\"%7\" "
                          "text-anchor=\"%8\" style=\"fill:%5\">%9</text>")
        .arg(QLatin1String(cls), svgNumber(a.x(v)), svgNumber(top), svgNumber(base),
             QLatin1String(colour), svgNumber(a.x(v) + (right ? 2 : -2)), svgNumber(top + 7),
             right ? QStringLiteral("start") : QStringLiteral("end"), label);
}

// One line: the value (the mean, with the range where it varies), the limits.
QString constantRow(const MeasurementRow &m)
{
    QString value = valueText(m.mean, m.unit);
    // The rows of r.info and r.link reach this table unclassified and may vary, so the range is
    // shown with the mean when there is one.
    if (m.max > m.min)
        value +=
            QStringLiteral(" (%1 to %2)").arg(valueText(m.min, m.unit), valueText(m.max, m.unit));
    return QStringLiteral("<tr><td>%1</td><td>%2</td><td class=\"num\">%3</td>"
                          "<td class=\"num\">%4</td><td class=\"num\">%5</td>"
                          "<td class=\"num\">%6</td></tr>")
        .arg(htmlText(m.step), htmlText(m.name), htmlText(value),
             m.hasLow ? htmlText(valueText(m.low, m.unit)) : QString(),
             m.hasHigh ? htmlText(valueText(m.high, m.unit)) : QString(), QString::number(m.n));
}

// The counts' defects by unit: the units with a count above 0, of the window's units (a unit
// once however many of its runs had one), beside the runs; by run where the units were not read.
QString defectsHtml(const QVector<MeasurementRow> &rows, qint64 units)
{
    // One row without a unit count (below 0) switches the whole table to runs, so that every rate
    // in it has the same base, the one its heading names.
    const bool byUnit = std::all_of(rows.begin(), rows.end(),
                                    [](const MeasurementRow &m) { return m.defectUnits >= 0; });
    QString html =
        QStringLiteral("<h2>Counts, limits 0..0 (no Cpk) <span class=\"note\">%1</span></h2>\n"
                       "<table id=\"attributes\"><thead><tr><th>step</th>"
                       "<th>measurement</th><th>units with a count</th><th>rate</th>"
                       "<th>ppm</th><th>runs</th><th>runs with a count</th>"
                       "<th>largest</th></tr></thead><tbody>")
            .arg(byUnit ? QStringLiteral("Rate and ppm of the window's %1 units, a unit "
                                         "once")
                              .arg(units)
                        : QStringLiteral("Rate and ppm of the runs."));
    for (const MeasurementRow &m : rows) {
        // A unit with three bad runs adds 3 to the runs with a count but 1 to `bad` when counting
        // by unit. The base `of` has to change along with it.
        const qint64 badRuns = nonZero(m), bad = byUnit ? m.defectUnits : badRuns;
        const qint64 of = byUnit ? units : m.n;
        // 3 bad units of 1200 give 2500 ppm. With a base of 0 the divisor becomes 1, so the cell
        // stays a number, while percentText shows "-".
        html +=
            QStringLiteral("<tr><td>%1</td><td>%2</td><td class=\"num\">%3</td>"
                           "<td class=\"num\">%4</td><td class=\"num\">%5</td>"
                           "<td class=\"num\">%6</td><td class=\"num\">%7</td>"
                           "<td class=\"num\">%8</td></tr>")
                .arg(htmlText(m.step), htmlText(m.name), QString::number(bad), percentText(bad, of),
                     QString::number(std::llround(1e6 * double(bad) / std::max<qint64>(1, of))),
                     QString::number(m.n), QString::number(badRuns),
                     htmlText(valueText(m.max, m.unit)));
    }
    return html + QStringLiteral("</tbody></table>\n");
}

} // namespace

QString histogramSvg(const MeasurementRow &m)
{
    constexpr double W = 218, H = 112, left = 26, right = 6, top = 20, bottom = 28;
    // Written as a negation so that a NaN width is turned away too. The caller's figure then holds
    // only its caption.
    if (m.bins.isEmpty() || !(m.binWidth > 0))
        return QString();
    const Axis a = axisOf(m, left, W - left - right);
    // Starts at 1 so that bars() can divide by it even if every bin is empty.
    qint64 most = 1;
    for (const auto &b : m.bins)
        most = std::max(most, b.second);
    // The zero line is at y 84 and the plot is 186 wide and 64 high; the space below holds two
    // lines of text.
    const double base = H - bottom;
    QString svg =
        QStringLiteral("<svg class=\"histogram\" data-step=\"%1\" data-measurement=\"%2\" "
                       "width=\"%3\" height=\"%4\" xmlns=\"http://www.w3.org/2000/svg\">")
            .arg(htmlText(m.step), htmlText(m.name), QString::number(W), QString::number(H));
    // The count axis, then the bars and the lines with their labels.
    svg += QStringLiteral("<line x1=\"%1\" y1=\"%2\" x2=\"%1\" y2=\"%3\" stroke=\"#9aa0a6\"/>"
                          "<text x=\"%4\" y=\"%5\" text-anchor=\"end\">%6</text>"
                          "<text x=\"%4\" y=\"%3\" text-anchor=\"end\">0</text>"
                          "<line x1=\"%1\" y1=\"%3\" x2=\"%7\" y2=\"%3\" stroke=\"#9aa0a6\"/>")
               .arg(svgNumber(left), svgNumber(top), svgNumber(base), svgNumber(left - 3),
                    svgNumber(top + 4), QString::number(most), svgNumber(W - right));
    svg += bars(m, a, base, base - top, most);
    // A label normally goes towards the middle of the plot. With no upper limit the low label
    // always goes right, wherever its line falls.
    const bool lowRight = !m.hasHigh || a.x(m.low) < W / 2;
    if (m.hasLow)
        svg += mark(a, m.low, "limit", "#c5221f", QStringLiteral("low"), top - 12, base, lowRight);
    if (m.hasHigh)
        svg += mark(a, m.high, "limit", "#c5221f", QStringLiteral("high"), top - 12, base,
                    a.x(m.high) < W / 2);
    // The mean's line starts 8 pixels below those of the limits, so its label sits lower and stays
    // apart when the mean is close to a limit.
    svg += mark(a, m.mean, "mean", "#1a73e8", QStringLiteral("mean"), top - 4, base,
                a.x(m.mean) < W / 2);
    // The numbers at the ends are those of the padded axis, a little beyond the data; the real
    // minimum and maximum stand in the line beneath.
    svg += QStringLiteral("<text x=\"%1\" y=\"%2\">%3</text>"
                          "<text x=\"%4\" y=\"%2\" text-anchor=\"end\">%5</text>"
                          "<text x=\"%6\" y=\"%7\" text-anchor=\"middle\">min %8, max %9</text>")
               .arg(svgNumber(left), svgNumber(base + 11), htmlText(valueText(a.lo, m.unit)),
                    svgNumber(W - right), htmlText(valueText(a.hi, m.unit)),
                    svgNumber((left + W - right) / 2), svgNumber(H - 4),
                    htmlText(valueText(m.min, m.unit)), htmlText(valueText(m.max, m.unit)));
    return svg + QStringLiteral("</svg>");
}

QString measurementsHtml(const Report &r)
{
    // Whole reports serve as containers because reportTableHtml takes a Report; only their
    // measurements are filled. Each row goes into exactly one of them and keeps its place, so
    // "lowest Cpk first" relies on the order in which r.measurements arrives.
    Report variable, attribute, constant;
    for (const MeasurementRow &m : r.measurements)
        (measurementKind(m) == MeasurementKind::Variable    ? variable
         : measurementKind(m) == MeasurementKind::Attribute ? attribute
                                                            : constant)
                .measurements
            << m;
    QString html = QStringLiteral(
        "<h2>Measurements that vary, lowest Cpk first</h2>\n<p class=\"legend\">"
        "<span style=\"color:#c5221f\">&#9474; limits</span> "
        "<span style=\"color:#1a73e8\">&#9474; mean</span> "
        "<span style=\"color:#8ab4f8\">&#9608; runs per bin</span> (the outermost bins "
        "hold all beyond them)</p>\n<div class=\"histograms\">");
    for (const MeasurementRow &m : variable.measurements) {
        // One arg() call: a "%1" in a name stays in the name.
        html += QStringLiteral("<figure>%1<figcaption>%2 &#8212; %3: n %4, Cpk %5</figcaption>"
                               "</figure>")
                    .arg(histogramSvg(m), htmlText(m.step), htmlText(m.name), QString::number(m.n),
                         QString::number(m.cpk, 'f', 2));
    }
    html += QStringLiteral("</div>\n<details><summary>Capability of the %1 measurements that "
                           "vary</summary>%2</details>\n")
                .arg(QString::number(variable.measurements.size()),
                     reportTableHtml(variable, ReportTable::Measurements, 3));
    // The rate by unit divides by the window's total, so readGroups must have filled r.total
    // before the page is built.
    html += defectsHtml(attribute.measurements, r.total.units);
    // The two numbers in the summary add up to the rows of the table, as the loop below walks the
    // same three lists.
    html += QStringLiteral("<details><summary>%1 measurements that did not vary, %2 without "
                           "limits</summary><table id=\"constants\"><thead><tr><th>step</th>"
                           "<th>measurement</th><th>value</th><th>low</th><th>high</th>"
                           "<th>runs</th></tr></thead><tbody>")
                .arg(QString::number(constant.measurements.size()),
                     QString::number(r.info.size() + r.link.size()));
    // The run's link measurements (its stalls) with the other values no limit judges.
    const QVector<MeasurementRow> *const lines[] = {&constant.measurements, &r.info, &r.link};
    for (const QVector<MeasurementRow> *rows : lines)
        for (const MeasurementRow &m : *rows)
            html += constantRow(m);
    return html + QStringLiteral("</tbody></table></details>\n");
}

} // namespace factory
