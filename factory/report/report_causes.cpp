// The trend of the leading causes: for the steps that failed most in the
// window, their failed and errored runs per day, from the per-day table (one
// statement over the window's rows of those steps), drawn as small charts side
// by side on one scale, a bar a day (a week on long windows) with its count.
#include "factory/report/report_internal.h"
#include "factory/report/report_page.h"

#include <QMap>

#include <algorithm>
#include <cmath>

namespace factory {

namespace {

// The causes followed: the Pareto's first bars.
constexpr int kCauses = 5;

// A bucket's first day: the day itself, or the Monday of its week on long windows.
QDate bucketOf(const QDate &day, bool weeks)
{
    return weeks ? day.addDays(1 - day.dayOfWeek()) : day;
}

} // namespace

bool readCauses(QSqlDatabase &db, const ReportFilter &f, const QVector<ParetoRow> &pareto,
                QVector<CauseRow> *rows, QString *error)
{
    rows->clear();
    QStringList steps;
    for (const ParetoRow &p : pareto.mid(0, kCauses))
        steps << p.step;
    if (steps.isEmpty())
        return true;
    Where w = whereOf(f, kDayColumns);
    w.sql += QStringLiteral(" AND step IN (%1)")
                 .arg(QStringLiteral("?, ").repeated(int(steps.size()) - 1) + QLatin1Char('?'));
    for (const QString &s : steps)
        w.values << s;
    QSqlQuery q(db);
    if (!select(q,
                QStringLiteral("SELECT step, day, SUM(fail), SUM(error), COUNT(DISTINCT dut_id)"
                               " FROM report_step_days WHERE %1 GROUP BY step, day")
                    .arg(w.sql),
                w, error))
        return false;
    while (q.next())
        *rows << CauseRow{q.value(0).toString(), q.value(1).toString(), q.value(2).toLongLong(),
                          q.value(3).toLongLong(), q.value(4).toLongLong()};
    // In the Pareto's order, each step's days in order.
    std::sort(rows->begin(), rows->end(), [&](const CauseRow &a, const CauseRow &b) {
        const int ia = int(steps.indexOf(a.step)), ib = int(steps.indexOf(b.step));
        return ia != ib ? ia < ib : a.day < b.day;
    });
    return true;
}

namespace {

struct CauseChart {
    QString step;
    QMap<QDate, qint64> runs; // failed and errored runs per bucket
    qint64 total = 0;
};

struct CauseFrame {
    double W = 370, H = 104, left = 30, right = 8, top = 30, bottom = 26;
    QVector<QDate> buckets;
    qint64 most = 1;
    double slot() const { return (W - left - right) / std::max(1, int(buckets.size())); }
    double base() const { return H - bottom; }
    double height(qint64 n) const { return double(n) / most * (base() - top); }
};

QString causeSvg(const CauseChart &c, const CauseFrame &f, bool weeks)
{
    QString svg = QStringLiteral("<svg class=\"cause\" data-step=\"%1\" width=\"%2\" height=\"%3\" "
                                 "xmlns=\"http://www.w3.org/2000/svg\"><text class=\"title\" "
                                 "x=\"%4\" y=\"14\" style=\"font-size:12px;fill:#202124\">%5: %6 "
                                 "failed or errored runs</text>")
                      .arg(htmlText(c.step), svgNumber(f.W), svgNumber(f.H), svgNumber(f.left),
                           htmlText(c.step.size() > 24 ? c.step.left(23) + QChar(0x2026) : c.step),
                           QString::number(c.total));
    svg +=
        QStringLiteral("<line x1=\"%1\" y1=\"%2\" x2=\"%1\" y2=\"%3\" stroke=\"#9aa0a6\"/>"
                       "<line x1=\"%1\" y1=\"%3\" x2=\"%4\" y2=\"%3\" stroke=\"#9aa0a6\"/>"
                       "<text x=\"%5\" y=\"%6\" text-anchor=\"end\">%7</text>"
                       "<text x=\"%5\" y=\"%3\" text-anchor=\"end\">0</text>")
            .arg(svgNumber(f.left), svgNumber(f.top), svgNumber(f.base()), svgNumber(f.W - f.right),
                 svgNumber(f.left - 3), svgNumber(f.top + 4), QString::number(f.most));
    const double slot = f.slot();
    // A label under every bucket where they fit, else under every few.
    const int every = std::max(1, int(std::ceil(34 / slot)));
    for (int i = 0; i < f.buckets.size(); ++i) {
        const qint64 n = c.runs.value(f.buckets[i]);
        const double x = f.left + i * slot, h = f.height(n), mid = x + slot / 2;
        if (n > 0)
            svg += QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" "
                                  "fill=\"#c5221f\"><title>%5 %6: %7 runs</title></rect>")
                       .arg(svgNumber(x + 1), svgNumber(f.base() - h),
                            svgNumber(std::max(1.0, slot - 2)), svgNumber(h),
                            weeks ? QStringLiteral("week of") : QStringLiteral("day"),
                            f.buckets[i].toString(Qt::ISODate), QString::number(n));
        if (slot >= 14)
            svg += QStringLiteral("<text class=\"count\" x=\"%1\" y=\"%2\" "
                                  "text-anchor=\"middle\">%3</text>")
                       .arg(svgNumber(mid), svgNumber(f.base() - h - 2), QString::number(n));
        if (i % every == 0)
            svg += QStringLiteral("<text x=\"%1\" y=\"%2\" text-anchor=\"middle\">%3</text>")
                       .arg(svgNumber(mid), svgNumber(f.base() + 12),
                            f.buckets[i].toString(QStringLiteral("MM-dd")));
    }
    svg += QStringLiteral("<text x=\"%1\" y=\"%2\" text-anchor=\"middle\">%3</text>")
               .arg(svgNumber((f.left + f.W - f.right) / 2), svgNumber(f.H - 4),
                    weeks ? QStringLiteral("runs per week (UTC, from Monday)")
                          : QStringLiteral("runs per UTC day"));
    return svg + QStringLiteral("</svg>");
}

} // namespace

QString causesHtml(const Report &r)
{
    if (r.causes.isEmpty())
        return QString();
    QVector<CauseChart> charts;
    QDate first, last;
    for (const CauseRow &c : r.causes) {
        const QDate day = QDate::fromString(c.day, Qt::ISODate);
        first = first.isValid() ? std::min(first, day) : day;
        last = last.isValid() ? std::max(last, day) : day;
    }
    // Every day of the window that the causes span, or every week on a long one.
    const bool weeks = first.daysTo(last) + 1 > 31;
    CauseFrame f;
    for (QDate d = bucketOf(first, weeks); d <= last; d = d.addDays(weeks ? 7 : 1))
        f.buckets << d;
    for (const CauseRow &c : r.causes) {
        if (charts.isEmpty() || charts.last().step != c.step)
            charts << CauseChart{c.step, {}, 0};
        qint64 &n = charts.last().runs[bucketOf(QDate::fromString(c.day, Qt::ISODate), weeks)];
        n += c.fail + c.error;
        charts.last().total += c.fail + c.error;
        f.most = std::max(f.most, n);
    }
    QString html = QStringLiteral("<div class=\"causes\"><h3>The leading steps over time, on one "
                                  "scale</h3>\n");
    for (const CauseChart &c : charts)
        html += causeSvg(c, f, weeks);
    return html + QStringLiteral("</div>\n");
}

} // namespace factory
