// The top of the report's page: how the window went, in four figures and per
// station and fixture, and the first-pass yield's trend over its days.
#include "factory/report/report_internal.h"
#include "factory/report/report_page.h"
#include "factory/store/store_internal.h"

#include <QMap>

#include <algorithm>

namespace factory {

// The text is made printable first and escaped last, so the result can stand in element content
// and in double-quoted attributes. Apply it once per text: a second pass would turn &lt; into
// &amp;lt;.
QString htmlText(const QString &text)
{
    return printable(text, false).toHtmlEscaped();
}

// The fixed format never gives an exponent, and QString::number writes a point whatever the
// locale, where a decimal comma would break a coordinate pair. 276.286 becomes 276.3.
QString svgNumber(double v)
{
    return QString::number(v, 'f', 1);
}

namespace {

// yieldTrendSvg takes the row modulo 8, so the list's length and that number belong together. A
// ninth station gets the first colour again.
const char *const kPalette[] = {"#1a73e8", "#e8710a", "#188038", "#d01884",
                                "#9334e6", "#12b5cb", "#b06000", "#5f6368"};

// The value goes in as it is, so a text from outside would have to be passed through htmlText by
// the caller.
QString figure(const char *id, const QString &value, const char *label)
{
    return QStringLiteral("<div class=\"figure\" id=\"%1\"><b>%2</b><span>%3</span></div>")
        .arg(QLatin1String(id), value, QLatin1String(label));
}

// One row per group: its units, yields, retests and no fault found.
QString groupTable(const QVector<GroupRow> &rows, const char *id, const char *what)
{
    // The last column's share is of the units that failed first, not of all units. With 200 units
    // of which 10 failed first and 4 of those passed a retest, the cell holds the share of 4 in 10
    // and its title says so.
    QString html = QStringLiteral("<table id=\"%1\"><thead><tr><th>%2</th><th>units</th>"
                                  "<th>first-pass yield</th><th>final yield</th><th>retests</th>"
                                  "<th>no fault found</th></tr></thead><tbody>")
                       .arg(QLatin1String(id), QLatin1String(what));
    for (const GroupRow &g : rows)
        html += QStringLiteral("<tr><td>%1</td><td class=\"num\">%2</td><td class=\"num\">%3</td>"
                               "<td class=\"num\">%4</td><td class=\"num\">%5</td>"
                               "<td class=\"num\" title=\"%6 of %7 units that failed first\">"
                               "%8</td></tr>")
                    .arg(g.name.isEmpty() ? QStringLiteral("(none)") : htmlText(g.name),
                         QString::number(g.units), percentText(g.firstPass, g.units),
                         percentText(g.finalPass, g.units), QString::number(g.retests),
                         QString::number(g.noFaultFound), QString::number(g.failedFirst),
                         percentText(g.noFaultFound, g.failedFirst));
    return html + QStringLiteral("</tbody></table>");
}

} // namespace

QString summaryHtml(const Report &r)
{
    // The four figures come from the report's total row and are not added up from the groups
    // below.
    const GroupRow &t = r.total;
    QString html = QStringLiteral("<div class=\"figures\">");
    html += figure("total-units", QString::number(t.units), "units");
    html += figure("total-first-pass-yield", percentText(t.firstPass, t.units), "first-pass yield");
    html += figure("total-final-yield", percentText(t.finalPass, t.units), "final yield");
    html += figure("total-retests", QString::number(t.retests), "retests");
    html += QStringLiteral("</div>\n<div class=\"groups\">");
    // The stations and operators (a few each) one above the other, the fixtures beside.
    html += QStringLiteral("<div class=\"stack\">") +
            groupTable(r.stations, "stations", "station") +
            groupTable(r.operators, "operators", "operator") + QStringLiteral("</div>");
    html += groupTable(r.fixtures, "fixtures", "fixture");
    return html + QStringLiteral("</div>\n<p class=\"note\">No fault found: units that failed "
                                 "their first run and passed a retest the same day; a high "
                                 "share points at the fixture rather than the unit.</p>\n");
}

namespace {

// Counts are kept rather than shares, so that rows can be added up before dividing. 90 of 100 and
// 5 of 10 make 95 of 110, or 86.4 %, where the mean of the two shares would be 70 %.
struct DayYield {
    qint64 units = 0, firstPass = 0;
};

// The maps keep their keys sorted, which gives the lines their points in date order and the
// stations a fixed order by name, and with it their colours.
struct Trend {
    QDate first, last;
    QMap<QDate, DayYield> all;
    QMap<QString, QMap<QDate, DayYield>> stations;
};

Trend trendOf(const QVector<YieldRow> &rows)
{
    Trend t;
    for (const YieldRow &y : rows) {
        const QDate day = QDate::fromString(y.day, Qt::ISODate);
        // Each row is added twice, once to its day over all stations and once to its station's
        // day. The [] operator creates an entry of zeros on first use, and several rows for one
        // station and day add up.
        for (DayYield *d : {&t.all[day], &t.stations[y.station][day]})
            d->units += y.units, d->firstPass += y.firstPass;
    }
    // firstKey and lastKey need a map with entries; without rows both dates stay invalid and
    // yieldTrendSvg returns before using them.
    if (!t.all.isEmpty())
        t.first = t.all.firstKey(), t.last = t.all.lastKey();
    return t;
}

// The plot spans 56 to 570 across and 12 to 176 down. The right margin holds the legend, the
// bottom one the ticks, dates, unit counts and caption, so a change to either moves what stands in
// it.
struct Frame {
    double W = 720, H = 232, left = 56, right = 150, top = 12, bottom = 56;
    QDate first;
    qint64 days = 1;
    double x(const QDate &d) const
    {
        const double w = W - left - right;
        // Days are spaced by date, so a day without units leaves its gap. Of 8 days the fourth
        // lies at 56 + 3 / 7 * 514 = 276.3. A single day goes to the middle, 313, as days - 1
        // would be a division by zero.
        return left + (days < 2 ? w / 2 : double(first.daysTo(d)) / (days - 1) * w);
    }
    // SVG counts downwards, hence the 1 - fraction: a yield of 1 lies at 12, one half at 94 and 0
    // at 176.
    double y(double fraction) const { return top + (1 - fraction) * (H - top - bottom); }
};

QString axes(const Frame &f, const Trend &t)
{
    QString svg;
    for (int p = 0; p <= 100; p += 25)
        svg += QStringLiteral("<line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%2\" stroke=\"#e0e0e0\"/>"
                              "<text x=\"%4\" y=\"%5\" text-anchor=\"end\">%6 %</text>")
                   .arg(svgNumber(f.left), svgNumber(f.y(p / 100.0)), svgNumber(f.W - f.right),
                        svgNumber(f.left - 4), svgNumber(f.y(p / 100.0) + 3), QString::number(p));
    // A tick for every day, or every week on a long window; under each its units.
    const int step = f.days > 31 ? 7 : 1;
    // Ticks count from the first day: 31 days get 31 of them, 32 days get ticks on days 1, 8, 15,
    // 22 and 29. On a long window the last day has a tick only if the step lands on it.
    for (QDate d = t.first; d <= t.last; d = d.addDays(step)) {
        const double x = f.x(d);
        svg += QStringLiteral("<line class=\"tick\" x1=\"%1\" y1=\"%2\" x2=\"%1\" y2=\"%3\" "
                              "stroke=\"#9aa0a6\"/><text x=\"%1\" y=\"%4\" "
                              "text-anchor=\"middle\">%5</text>")
                   .arg(svgNumber(x), svgNumber(f.y(0)), svgNumber(f.y(0) + 4),
                        svgNumber(f.y(0) + 15), d.toString(QStringLiteral("MM-dd")));
        // A weekly tick still marks one day, so that day's units beneath it could be taken for the
        // week's. A day without rows shows 0, as value() returns an empty entry and adds none to
        // the map.
        if (step == 1)
            svg += QStringLiteral("<text class=\"units\" x=\"%1\" y=\"%2\" "
                                  "text-anchor=\"middle\">%3</text>")
                       .arg(svgNumber(x), svgNumber(f.y(0) + 27),
                            QString::number(t.all.value(d).units));
    }
    svg += QStringLiteral("<text x=\"%1\" y=\"%2\" text-anchor=\"middle\">%3</text>")
               .arg(svgNumber((f.left + f.W - f.right) / 2), svgNumber(f.H - 6),
                    step == 1 ? QStringLiteral("UTC day (units tested beneath)")
                              : QStringLiteral("UTC day (a tick a week)"));
    svg += QStringLiteral("<text transform=\"translate(12 %1) rotate(-90)\" "
                          "text-anchor=\"middle\">first-pass yield</text>")
               .arg(svgNumber(f.y(0.5)));
    return svg;
}

QString line(const Frame &f, const QMap<QDate, DayYield> &days, const QString &name,
             const QString &colour, const char *cls, double width)
{
    QStringList points;
    QString dots;
    // Days without units for this line have no entry and no dot; the line runs straight from the
    // day before the gap to the day after it.
    for (auto it = days.begin(); it != days.end(); ++it) {
        const double share = double(it.value().firstPass) / it.value().units;
        const QString x = svgNumber(f.x(it.key())), y = svgNumber(f.y(share));
        points << x + QLatin1Char(',') + y;
        // The dot's radius follows the line's width: 2.7 for a station's 1.2 and 4.0 for the
        // overall line's 2.5. The name is escaped here, so callers pass it raw.
        dots += QStringLiteral("<circle cx=\"%1\" cy=\"%2\" r=\"%3\" fill=\"%4\"><title>%5, %6: "
                               "%7 of %8 units</title></circle>")
                    .arg(x, y, svgNumber(width + 1.5), colour, htmlText(name),
                         it.key().toString(Qt::ISODate),
                         percentText(it.value().firstPass, it.value().units),
                         QString::number(it.value().units));
    }
    return QStringLiteral("<polyline class=\"%1\" fill=\"none\" stroke=\"%2\" stroke-width=\"%3\" "
                          "points=\"%4\"/>")
               .arg(QLatin1String(cls), colour, svgNumber(width), points.join(QLatin1Char(' '))) +
           dots;
}

// Unlike line(), this takes its text already escaped. Rows are 14 apart, so row 0 lies at 18 and
// row 3 at 60.
QString legendEntry(const Frame &f, int row, const QString &colour, const QString &text,
                    const char *dash)
{
    const double y = f.top + 14 * row + 6;
    return QStringLiteral("<line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%2\" stroke=\"%4\" "
                          "stroke-width=\"2\" stroke-dasharray=\"%5\"/>"
                          "<text x=\"%6\" y=\"%7\">%8</text>")
        .arg(svgNumber(f.W - f.right + 10), svgNumber(y), svgNumber(f.W - f.right + 28), colour,
             QLatin1String(dash), svgNumber(f.W - f.right + 32), svgNumber(y + 3), text);
}

} // namespace

QString yieldTrendSvg(const QVector<YieldRow> &rows, double target)
{
    const Trend t = trendOf(rows);
    Frame f;
    f.first = t.first;
    // Both ends count: 1 to 8 March are 7 days apart and make a window of 8.
    f.days = t.all.isEmpty() ? 1 : t.first.daysTo(t.last) + 1;
    QString svg = QStringLiteral("<svg class=\"chart yield\" width=\"%1\" height=\"%2\" "
                                 "xmlns=\"http://www.w3.org/2000/svg\">")
                      .arg(f.W)
                      .arg(f.H);
    if (t.all.isEmpty())
        return svg + QStringLiteral("<text x=\"20\" y=\"30\">no units</text></svg>");
    svg += axes(f, t);
    int row = 0;
    // `row` picks the colour and the legend's place alike, and goes on past the loop to place the
    // entries that follow the stations.
    for (auto it = t.stations.begin(); it != t.stations.end(); ++it, ++row) {
        const QString colour = QLatin1String(kPalette[row % 8]);
        svg += line(f, it.value(), it.key(), colour, "station", 1.2);
        // The name is shortened before it is escaped, so no entity is cut. The dots' titles keep
        // the full name, since line() is given the key itself.
        const QString name = it.key().size() > 22 ? it.key().left(21) + QChar(0x2026) : it.key();
        svg += legendEntry(f, row, colour, htmlText(name), "none");
    }
    // Drawn after the stations, so the overall line lies on top of theirs.
    svg +=
        line(f, t.all, QStringLiteral("all stations"), QStringLiteral("#202124"), "overall", 2.5);
    svg += legendEntry(f, row++, QStringLiteral("#202124"), QStringLiteral("all stations"), "none");
    if (target < 0)
        return svg + QStringLiteral("</svg>");
    // The target is a percentage and y() takes a fraction: 95 lies at 12 + 0.05 * 164 = 20.2.
    svg += QStringLiteral("<line class=\"target\" x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%2\" "
                          "stroke=\"#188038\" stroke-width=\"1.5\" stroke-dasharray=\"6 3\"/>")
               .arg(svgNumber(f.left), svgNumber(f.y(target / 100)), svgNumber(f.W - f.right));
    svg += legendEntry(f, row, QStringLiteral("#188038"),
                       QStringLiteral("target %1 %").arg(QString::number(target, 'f', 1)), "6 3");
    // The overall yield is what is held against the target, not a station's. With a target of 95,
    // a day with 94 of 100 is ringed, the ring centred on that day's dot.
    for (auto it = t.all.begin(); it != t.all.end(); ++it)
        if (double(it.value().firstPass) / it.value().units * 100 < target)
            svg += QStringLiteral("<circle class=\"below-target\" cx=\"%1\" cy=\"%2\" r=\"7\" "
                                  "fill=\"none\" stroke=\"#c5221f\" stroke-width=\"2\"/>")
                       .arg(svgNumber(f.x(it.key())),
                            svgNumber(f.y(double(it.value().firstPass) / it.value().units)));
    return svg + QStringLiteral("</svg>");
}

} // namespace factory
