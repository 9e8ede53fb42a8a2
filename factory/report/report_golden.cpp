// The golden units' runs on each fixture: read from the runs (few, through their index), shown
// as a small section of the line's page. They are no part of the line's figures.
#include "factory/report/report_internal.h"
#include "factory/report/report_page.h"

namespace factory {

namespace {

// The page lists this many at most, the newest of each fixture first.
constexpr int kGoldenRunsShown = 200;

// The order follows FilterColumns: day, station, plan, fixture, op. "day" is no column of runs
// here but the name readGoldenRuns gives the computed UTC day, so conditions built from this set
// only work outside the subquery that defines it.
const FilterColumns kGoldenColumns = {"day", "station", "plan_name", "fixture_id", "operator"};

} // namespace

bool readGoldenRuns(QSqlDatabase &db, const ReportFilter &filter, QVector<GoldenRow> *rows,
                    QString *error)
{
    const Where w = whereOf(filter, kGoldenColumns);
    QSqlQuery q(db);
    // The inner select keeps plan_name and operator only so that the outer conditions can name
    // them. The limit is written into the text as a number, which leaves the values of `w` as the
    // only ones to bind. It cuts the whole sorted list, not each fixture's part, and run_id
    // settles the order of runs that started together.
    if (!select(q,
                QStringLiteral("SELECT fixture_id, dut_id, station, start_time, outcome FROM"
                               " (SELECT fixture_id, dut_id, station, plan_name, operator,"
                               " start_time, run_id, outcome, %1 AS day FROM runs"
                               " WHERE golden = 1) g WHERE %2"
                               " ORDER BY fixture_id, start_time DESC, run_id DESC LIMIT %3")
                    .arg(sqlDay(db, QStringLiteral("start_time")), w.sql)
                    .arg(kGoldenRunsShown),
                w, error))
        return false;
    // Cleared only once the query has run, so a failed one leaves the caller's rows as they were.
    rows->clear();
    while (q.next()) {
        GoldenRow r;
        r.fixture = q.value(0).toString();
        r.serial = q.value(1).toString();
        r.station = q.value(2).toString();
        const QVariant start = q.value(3);
        // The value may arrive as a date-time or as text. Text is taken to be UTC already and is
        // only cut: "2026-12-22T08:15:30" becomes "2026-12-22 08:15".
        r.start = start.type() == QVariant::DateTime
                      ? start.toDateTime().toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                      : start.toString().left(16).replace(QLatin1Char('T'), QLatin1Char(' '));
        r.outcome = q.value(4).toString();
        *rows << r;
    }
    return true;
}

QString goldenRunsHtml(const Report &report)
{
    // Without golden runs the page gets no heading and no empty table.
    if (report.golden.isEmpty())
        return QString();
    QString html = QStringLiteral("<h2 id=\"golden\">Golden units on each fixture</h2>\n"
                                  "<p>Runs of the golden units that verify a fixture; they are "
                                  "not counted in the figures above.</p>\n<table id=\"golden\">"
                                  "<thead><tr><th>fixture</th><th>start (UTC)</th><th>golden "
                                  "unit</th><th>station</th><th>outcome</th></tr></thead><tbody>");
    // Every value is escaped before it enters the row, and a run without a fixture shows "-".
    for (const GoldenRow &r : report.golden)
        html += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td><td>%5</td></tr>")
                    .arg(htmlText(r.fixture.isEmpty() ? QStringLiteral("-") : r.fixture),
                         htmlText(r.start), htmlText(r.serial), htmlText(r.station),
                         htmlText(r.outcome));
    return html + QStringLiteral("</tbody></table>\n");
}

} // namespace factory
