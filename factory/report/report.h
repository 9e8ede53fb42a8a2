// The line's view of the records: first-pass yield per day, station and plan,
// the steps that fail most, and the process capability of every measurement
// with limits. The figures come from per-day aggregates that the database
// keeps beside the records (updated in the transaction that stores each
// record), so a report costs what its window holds, not the whole history.
#ifndef KOVRA_FACTORY_REPORT_H
#define KOVRA_FACTORY_REPORT_H

#include "factory/record/record.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <QVector>

namespace factory {

// Which runs a report takes: UTC days from `since` to `until` (both kept; an
// invalid date leaves that side open), of one station, plan, fixture and
// operator where given (a null text takes any).
struct ReportFilter {
    QDate since, until;
    QString station, plan, fixture, operatorName;
};

// A unit counts once, on the day, station and plan of its first run.
struct YieldRow {
    QString day, station, plan;
    qint64 units = 0, firstPass = 0, retests = 0;
    double firstPassYield = 0; // units whose first run passed, of units
    double finalYield = 0;     // units whose last run (any day) passed, of units
};

// A step that failed or errored: its runs of each kind, the units they were
// on, and its share of all the failed and errored steps in the window.
struct ParetoRow {
    QString step;
    qint64 fail = 0, error = 0, units = 0;
    double share = 0;
};

// One measurement with limits: its statistics over the window (sample
// standard deviation) and Cpk, one-sided where one limit exists; no Cpk where
// the values do not vary. `bins` counts the values in the bins of the
// histogram: bin k holds [binOrigin + k binWidth, binOrigin + (k + 1) binWidth),
// sixteen bins across two limits (else of a sixteenth of the one limit's
// size), the outermost ones all that lies beyond.
struct MeasurementRow {
    QString step, name, unit;
    qint64 n = 0;
    double mean = 0, sd = 0, min = 0, max = 0;
    bool hasLow = false, hasHigh = false, hasSd = false, hasCpk = false;
    double low = 0, high = 0, cpk = 0;
    double binWidth = 0, binOrigin = 0;
    QVector<QPair<int, qint64>> bins; // bin, count: lowest bin first
    // The page's, of attribute data: the window's units (by their first run) with a count
    // above 0 in a run of the window; -1: not read.
    qint64 defectUnits = -1;
};

// The units of a group (the window, a station, a fixture, an operator) by their first run;
// no fault found: those whose first run did not pass and that passed on a
// retest the same day (the record holds no repair).
struct GroupRow {
    QString name;
    qint64 units = 0, firstPass = 0, finalPass = 0, retests = 0, failedFirst = 0, noFaultFound = 0;
};

// One of the Pareto's leading steps on one day: its failed and errored runs
// and the units they were on.
struct CauseRow {
    QString step, day;
    qint64 fail = 0, error = 0, units = 0;
};

// A run behind a Pareto bar: the unit, where and when, and what the step said.
struct ParetoUnit {
    QString step, dutId, station, runId, outcome, message;
    QDateTime start;
};

// A step's failed and errored units at one station.
struct StationStepRow {
    QString step, station;
    qint64 units = 0;
};

// What a measurement's values are: attribute limits (0..0, or at most 0 for
// whole counts) make a count, never given a Cpk; a count with some other
// than 0 is attribute data (its defects); values with a spread and a limit
// are variable (Cpk, a histogram); the rest do not vary (constant).
enum class MeasurementKind { Variable, Attribute, Constant };
bool attributeLimits(const MeasurementRow &m);
MeasurementKind measurementKind(const MeasurementRow &m);

// A golden unit's run on a fixture, for the page: never in the figures.
struct GoldenRow {
    QString fixture, start, serial, station, outcome; // start: "yyyy-MM-dd HH:mm", UTC
};

struct Report {
    GroupRow total;                                  // read with the yield table
    QVector<GroupRow> stations, fixtures, operators; // by name
    QVector<YieldRow> yield;
    QVector<ParetoRow> pareto;
    QVector<CauseRow> causes;             // the first Pareto steps' days, in the Pareto's order
    QVector<MeasurementRow> measurements; // lowest Cpk first, those without last
    QVector<MeasurementRow> info;         // the page's: values without limits (INFO)
    // The page's: the runs' link measurements (stalls, longest_stall), by name and limits.
    QVector<MeasurementRow> link;
    // The page's, read with the Pareto: the steps per station, the latest runs
    // behind the first bars (newest first) and those runs themselves.
    QVector<StationStepRow> stationSteps;
    QVector<ParetoUnit> paretoUnits;
    QVector<Record> runs;
    QVector<GoldenRow> golden; // the page's: by fixture, newest first
};

enum class ReportTable { Yield, Pareto, Measurements, Causes };
// "yield", "pareto", "measurements", "causes" and back.
const char *reportTableName(ReportTable table);
bool reportTableFromName(const QString &name, ReportTable *table);

// Reads the tables of `tables` from an existing database (never makes one);
// the measurements' histogram bins, the Pareto per station and the units and
// runs behind its bars only where `histograms` (the page shows them, the
// tables do not). The causes' days are read with the Pareto for the page, or
// as a table of their own.
bool readReport(const QString &dbUrl, const ReportFilter &filter,
                const QVector<ReportTable> &tables, Report *report, QString *error,
                bool histograms = true);

// The three tables aligned for a terminal; one table with its header line as
// CSV; the self-contained HTML page (inline SVG, no scripts).
QString reportText(const Report &report);
QString reportCsv(const Report &report, ReportTable table);
// `target`: the first-pass yield aimed at, in percent, drawn on the trend (none below 0).
QByteArray reportHtml(const Report &report, const ReportFilter &filter, double target = -1);

// `kovra-factory import`: stores each record file once (by run id); a file
// that is not a record is refused with one line naming it and the key path.
// Exit status: 0 all stored or already there, 1 a file refused, 2 the
// database could not take them.
int importRecordFiles(const QStringList &files, const QString &dbUrl, QTextStream &out);

// `kovra-factory report`: reads the tables and writes them to `outFile`, or
// to `out` when it is empty. Exit status: 0, or 2 when the database is not
// there (none is made) or cannot be read, or the file cannot be written.
enum class ReportFormat { Text, Csv, Html };
struct ReportRequest {
    QString dbUrl;
    ReportFilter filter;
    ReportFormat format = ReportFormat::Text;
    bool hasTable = false; // text and CSV: only `table` (CSV: yield unless given)
    ReportTable table = ReportTable::Yield;
    // The control charts instead: the alarms table (text, CSV) or the control
    // page (HTML), judged against baselines of `baselineRuns` runs.
    bool alarms = false, controlPage = false;
    int baselineRuns = 25;
    QString outFile;
    double target = -1; // the page's first-pass yield target in percent; none below 0
    QString runId;      // set: the page of that one run, as the database holds it
};
// The report on `out` (or in the file `outFile`); a problem on `err`, so that it never lands in
// a CSV or page that `out` is redirected to. Exit status 0, or 2 when it could not be made.
int writeReport(const ReportRequest &request, QTextStream &out, QTextStream &err);

} // namespace factory

#endif
