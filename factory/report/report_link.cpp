// The runs' link measurements (how many stalls of the co-processor, the longest), which the
// record keeps beside the steps and the aggregates do not hold: read from the runs of the
// window, each distinct set of values once with the number of runs that gave it (most runs
// never stall, so the sets are few), and summed here.
#include "factory/record/record_internal.h"
#include "factory/report/report_internal.h"
#include "factory/store/record_store.h"

#include <QMap>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace factory {

namespace {

// The window's conditions on the runs themselves: the start time (UTC days, through its
// index), then the station, plan, fixture and operator as the per-day tables take them;
// golden units' runs are not the line's.
Where runsWhere(const ReportFilter &f)
{
    ReportFilter places = f;
    places.since = places.until = QDate();
    Where w = whereOf(places, {"", "station", "plan_name", "fixture_id", "operator"});
    w.sql += QStringLiteral(" AND golden = 0 AND link <> ''");
    const auto midnight = [](const QDate &d) {
        return isoTime(QDateTime(d, QTime(0, 0), Qt::UTC));
    };
    if (f.since.isValid())
        w.sql += QStringLiteral(" AND start_time >= ?"), w.values << midnight(f.since);
    if (f.until.isValid())
        w.sql += QStringLiteral(" AND start_time < ?"), w.values << midnight(f.until.addDays(1));
    return w;
}

struct LinkSums {
    MeasurementRow row;
    double sum = 0;
};

void addValue(LinkSums *s, double value, qint64 runs)
{
    MeasurementRow &m = s->row;
    m.min = m.n == 0 ? value : std::min(m.min, value);
    m.max = m.n == 0 ? value : std::max(m.max, value);
    m.n += runs;
    s->sum += value * double(runs);
}

} // namespace

bool readLinkMeasurements(QSqlDatabase &db, const ReportFilter &filter,
                          QVector<MeasurementRow> *rows, QString *error)
{
    Where w = runsWhere(filter);
    // Most runs never stall and keep the same text: the first run's stands for it, so that
    // the runs are grouped by a short key (the others' few texts apart).
    QSqlQuery first(db);
    if (!select(first, QStringLiteral("SELECT link FROM runs WHERE %1 LIMIT 1").arg(w.sql), w,
                error))
        return false;
    const QString common = first.next() ? first.value(0).toString() : QString();
    first.finish();
    w.values.prepend(common);
    QSqlQuery q(db);
    if (!select(q,
                QStringLiteral("SELECT l, COUNT(*) FROM (SELECT CASE WHEN link = ? THEN ''"
                               " ELSE link END AS l FROM runs WHERE %1) k GROUP BY l")
                    .arg(w.sql),
                w, error))
        return false;
    // By name, unit and limits, as the aggregates key a measurement.
    QMap<std::tuple<QString, QString, bool, double, bool, double>, LinkSums> sums;
    while (q.next()) {
        QVector<Measurement> link;
        QString why;
        const QString text = q.value(0).toString();
        if (!measurementsFromText(text.isEmpty() ? common : text, &link, &why))
            continue; // a run's unreadable link is the run's page's to say, not the line's
        for (const Measurement &m : link) {
            if (!std::isfinite(m.value))
                continue;
            const double low = m.hasLow ? m.low : 0, high = m.hasHigh ? m.high : 0;
            LinkSums &s = sums[std::make_tuple(m.name, m.unit, m.hasLow, low, m.hasHigh, high)];
            if (s.row.n == 0) {
                s.row.step = QStringLiteral("link");
                s.row.name = m.name, s.row.unit = m.unit;
                s.row.hasLow = m.hasLow, s.row.low = low, s.row.hasHigh = m.hasHigh;
                s.row.high = high;
            }
            addValue(&s, m.value, q.value(1).toLongLong());
        }
    }
    rows->clear();
    for (LinkSums &s : sums) {
        s.row.mean = s.sum / double(s.row.n);
        *rows << s.row;
    }
    return true;
}

} // namespace factory
