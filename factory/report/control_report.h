// The line's control charts from the records: per variable measurement (a limit
// and a spread in the window), station and fixture, the runs in time order
// judged against a baseline by the Western Electric rules; per attribute
// measurement (a count with limits 0..0) a p-chart. The alarms table lists
// every break; the control page draws the charts.
#ifndef KOVRA_FACTORY_CONTROL_REPORT_H
#define KOVRA_FACTORY_CONTROL_REPORT_H

#include "factory/record/control_chart.h"
#include "factory/report/report.h"
#include "factory/store/control_store.h"

#include <QByteArray>
#include <QHash>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <QVector>

namespace factory {

struct ControlCharts {
    QStringList runIds;
    QVector<ControlSeries> series; // those with breaks first, then by station and name
};

// A break as the alarms table lists it.
struct AlarmRow {
    QString station, fixture, step, measurement, rule, firstRun, lastRun;
    int runs = 0;
};

// How the baseline is chosen: the first `baselineRuns` runs of each station's
// and fixture's chart in the window, unless an engineer froze one.
struct ControlOptions {
    int baselineRuns = kDefaultBaselineRuns;
    bool useFrozen = true;
};

// Reads the charts of the window from an existing database (never makes one).
bool readControlCharts(const QString &dbUrl, const ReportFilter &filter,
                       const ControlOptions &options, ControlCharts *charts, QString *error);

// The alarms table of the window: over the whole history with the default
// baseline (frozen ones honoured) from the charts the store kept as records
// came; any other window, baseline or filter from the values, as the charts.
bool readAlarmRows(const QString &dbUrl, const ReportFilter &filter, const ControlOptions &options,
                   QVector<AlarmRow> *rows, QString *error);

// Every break of every chart, in the order of the charts.
QVector<AlarmRow> alarmRows(const ControlCharts &charts);
// The header "station,fixture,step,measurement,rule,first_run,last_run,runs" and
// a line per break; the same aligned for a terminal.
QString alarmsCsv(const QVector<AlarmRow> &rows);
QString alarmsText(const QVector<AlarmRow> &rows);
// The self-contained control page.
QByteArray controlHtml(const ControlCharts &charts, const ReportFilter &filter,
                       const ControlOptions &options);

// `kovra-factory spc baseline`: freezes the baseline of `measurement` ("AI-24
// CH2 mean") at `station` (and `fixture`, where not null) as the window's
// first `baselineRuns` runs give it, in the database, accepted by `by`.
// Exit status 0 one frozen, 1 none could be (no such chart, no spread), 2 the
// database could not be read or written.
struct BaselineRequest {
    QString dbUrl;
    ReportFilter filter;
    QString station, measurement, fixture, by;
    int baselineRuns = kDefaultBaselineRuns;
};
int freezeBaselines(const BaselineRequest &request, QTextStream &out, QTextStream &err);
// `kovra-factory alarm list`: the alarms of `station` (every one where null),
// newest first. Exit 0, or 2 when the database could not be read.
int listAlarms(const QString &dbUrl, const QString &station, QTextStream &out, QTextStream &err);

int acknowledgeAlarm(const QString &dbUrl, qint64 id, const QString &by, const QString &note,
                     QTextStream &out, QTextStream &err);

} // namespace factory

#endif
