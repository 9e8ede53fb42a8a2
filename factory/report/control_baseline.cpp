// `spc baseline` and `alarm list`: the charts of a station's measurement as the report reads
// them, their baselines frozen in the database.
#include "factory/record/record_internal.h"
#include "factory/report/control_report.h"
#include "factory/report/report_internal.h"
#include "factory/store/store_internal.h"

#include <QSqlQuery>

namespace factory {

namespace {

// The charts of the request's station and measurement (and fixture), judged
// against the baselines of their first runs, never against one frozen before.
bool chartsToFreeze(const BaselineRequest &r, QVector<ControlSeries> *matching, QStringList *runIds,
                    QString *error)
{
    ControlOptions options;
    options.baselineRuns = r.baselineRuns;
    options.useFrozen = false;
    ControlCharts charts;
    // The whole window, as the report reads it: whether a measurement varies is
    // judged over every station.
    if (!readControlCharts(r.dbUrl, r.filter, options, &charts, error))
        return false;
    // A null fixture takes the charts of every fixture, an empty one only those without a fixture.
    // Several series may match, as one measurement has a series per fixture and per pair of
    // limits.
    for (const ControlSeries &s : charts.series)
        if (s.station == r.station && s.shownName() == r.measurement &&
            (r.fixture.isNull() || s.fixture == r.fixture))
            *matching << s;
    *runIds = charts.runIds;
    // The points of a series hold indexes into this list, not run ids, so the two must be handed
    // over together.
    return true;
}

} // namespace

// Returns 0 when at least one baseline was frozen, 1 when there was none to freeze, and 2 when the
// records could not be read or a baseline not stored. Series are handled one after another, so a
// return of 2 may follow lines that already reported others as frozen.
int freezeBaselines(const BaselineRequest &r, QTextStream &out, QTextStream &err)
{
    QVector<ControlSeries> matching;
    QStringList runIds;
    QString error;
    if (!chartsToFreeze(r, &matching, &runIds, &error)) {
        err << "spc: " << printable(error, false) << '\n';
        return 2;
    }
    // The read itself worked, so this is 1 and not the 2 of a database error. Measurements whose
    // values do not vary were dropped while reading and end up here too.
    if (matching.isEmpty()) {
        err << "spc: no chart of " << printable(r.measurement, false) << " at station "
            << printable(r.station, false)
            << " in the window (a measurement with a limit whose values vary)\n";
        return 1;
    }
    RecordDb records(r.dbUrl);
    if (!records.open(RecordDb::Access::ExistingOnly, &error)) {
        err << "spc: " << printable(error, false) << '\n';
        return 2;
    }
    QSqlDatabase db = records.database();
    int frozen = 0;
    for (const ControlSeries &s : matching) {
        const QString where = printable(
            QStringLiteral("%1 at %2%3")
                .arg(s.shownName(), s.station,
                     s.fixture.isEmpty() ? QString()
                                         : QStringLiteral(" (fixture %1)").arg(s.fixture)),
            false);
        // Only this series is passed over; the others can still be frozen and make the result 0.
        // The attribute test comes first because the reason for a count is given here, not taken
        // from its baseline.
        if (s.attribute || !s.baseline.valid) {
            err << "spc: " << where << ": no baseline to freeze: "
                << (s.attribute ? QStringLiteral("a count's p-chart has none") : s.baseline.why)
                << '\n';
            continue;
        }
        // The baseline covers the first points of the series, which are in time order: with 25
        // runs it goes from points[0] to points[24]. Both points are turned from an index into a
        // run id.
        const QString first = runIds.value(s.points.first().run);
        const QString last = runIds.value(s.points[s.baseline.runs - 1].run);
        if (!freezeBaseline(db, s, first, last, r.by, &error)) {
            err << "spc: " << where << ": not kept in " << records.shownUrl() << ": " << error
                << '\n';
            // A failed write ends the command, unlike a series without a baseline, which is
            // skipped.
            return 2;
        }
        out << "spc: baseline of " << where << " frozen: centre "
            << valueText(s.baseline.centre, s.unit) << ", sigma "
            << valueText(s.baseline.sigma, s.unit) << " over its first " << s.baseline.runs
            << " runs\n";
        ++frozen;
    }
    return frozen > 0 ? 0 : 1;
}

// A null station lists the alarms of all stations. An empty list is a normal result and returns 0;
// 2 means that the database could not be opened or read.
int listAlarms(const QString &dbUrl, const QString &station, QTextStream &out, QTextStream &err)
{
    RecordDb records(dbUrl);
    QString error;
    if (!records.open(RecordDb::Access::ExistingOnly, &error)) {
        err << "alarm: " << printable(error, false) << '\n';
        return 2;
    }
    QSqlDatabase db = records.database();
    QSqlQuery q(db);
    // Only this fixed text goes into the statement; the station's name is bound to its marker. "1
    // = 1" keeps the WHERE clause valid when there is no station to ask for, and then no value is
    // bound either.
    const QString where =
        station.isNull() ? QStringLiteral("1 = 1") : QStringLiteral("station = ?");
    if (!select(q,
                QStringLiteral("SELECT alarm_id, raised_at, station, fixture_id, step, measurement,"
                               " rule, runs, first_run, last_run, acknowledged_by, acknowledged_at,"
                               " note FROM station_alarms WHERE %1 ORDER BY alarm_id DESC")
                    .arg(where),
                Where{QString(), station.isNull() ? QVariantList() : QVariantList{station}},
                &error)) {
        err << "alarm: " << records.shownUrl() << ": " << error << '\n';
        return 2;
    }
    // The header is row 0, so the table has alarms only when it holds more than one row. Its order
    // must follow the columns selected above.
    QVector<QStringList> cells{{"id", "raised_at", "station", "fixture", "step", "measurement",
                                "rule", "runs", "first_run", "last_run", "acknowledged"}};
    while (q.next()) {
        const QString by = q.value(10).toString();
        QStringList row;
        // Columns 0 to 9 become cells as they are; 10 to 12 (who, when, note) are folded into the
        // last one, so 13 columns make 11 cells.
        for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9})
            row << printable(q.value(i).toString(), false);
        // Replaces the cell just filled from the same column, so that the time is shown in UTC
        // whatever form the driver gave it.
        row[1] = q.value(1).toDateTime().toUTC().toString(Qt::ISODate);
        // An alarm counts as open as long as no name is kept for its acknowledgement; a time or
        // note without a name would not be shown.
        row << (by.isEmpty()
                    ? QStringLiteral("OPEN")
                    : printable(QStringLiteral("by %1 at %2: %3")
                                    .arg(by, q.value(11).toDateTime().toUTC().toString(Qt::ISODate),
                                         q.value(12).toString()),
                                false));
        cells << row;
    }
    out << (cells.size() > 1 ? alignedCells(cells, 11) : QStringLiteral("no alarms\n"));
    return 0;
}

} // namespace factory
