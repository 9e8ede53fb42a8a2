// The control charts as the store keeps them while it stores records: per
// station, fixture and measurement with a limit the chart's state (control_state.h)
// and its breaks over the whole history, in the transaction that stores the runs.
// A run older than a chart's newest point marks the chart to be judged again
// from its values (at the end of an import, or when next read).
#ifndef KOVRA_FACTORY_CONTROL_STATES_H
#define KOVRA_FACTORY_CONTROL_STATES_H

#include "factory/record/control_chart.h"
#include "factory/record/control_state.h"
#include "factory/record/record.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVector>

#include <functional>

namespace factory {

// What `records` (not in the database before) add to their charts, in the
// caller's transaction.
// `locked` (when set) is called once their stations' and fixtures' charts are locked.
bool keepControlStates(QSqlDatabase &db, const QVector<const Record *> &records, QString *error,
                       const std::function<void()> &locked = {});

// The charts marked to be judged again (every chart where not `dirtyOnly`)
// judged from their values, in the caller's transaction. *judged (when given)
// gets how many stations' and fixtures' charts were.
// On PostgreSQL the transaction's statements then have all the time they need, unless
// `bounded` (a station's check between units keeps the connection's time-outs).
bool judgeControlStates(QSqlDatabase &db, bool dirtyOnly, QString *error, int *judged = nullptr,
                        bool bounded = false);
// The charts marked to be judged again judged, in a transaction of its own; false
// with *error (and nothing changed) when they could not be.
bool judgeDirtyControlStates(QSqlDatabase &db, QString *error, bool bounded = false);
// The migration's: every chart judged from the runs already stored.
bool makeControlStates(QSqlDatabase &db, QString *error);
// Whether a chart is marked to be judged again.
bool anyDirtyControlState(QSqlDatabase &db, bool *dirty, QString *error);
// Marks the charts of `series`'s station and fixture to be judged again.
bool markControlStatesDirty(QSqlDatabase &db, const ControlSeries &series, QString *error);

// The chart that measurement `m` of step `s` in record `r` is a point of (a limit
// that is not finite is none); a point only where it has a limit and a finite value.
ControlSeries chartKeyOf(const Record &r, const Step &s, const Measurement &m);
// The chart key of a row whose first nine columns are station, fixture_id, step,
// measurement, unit, has_low, low, has_high and high.
ControlSeries chartKeyOfRow(const QSqlQuery &q);

// A chart as kept: its key (station, fixture and measurement in `series`), its
// state and its kept breaks.
struct KeptChart {
    ControlSeries series;
    ChartState state;
    QVector<KeptBreak> breaks;
};
// The kept charts, in the order the report reads charts before it sorts them; of
// `station` and `fixture` alone where `station` is not null. `newestRun`, when
// not null: only the breaks whose last run it is.
bool readKeptCharts(QSqlDatabase &db, const QString &station, const QString &fixture,
                    const QString &newestRun, QVector<KeptChart> *charts, QString *error);

// The station's check (control_store.h) from its runs' values, as before the
// charts were kept: for a baseline of other than the default runs, and for
// charts marked to be judged again.
struct StationAlarm;
bool checkStationAlarmsFromValues(const QString &dbUrl, const QString &runId, int baselineRuns,
                                  QVector<StationAlarm> *raised, QString *error);
// Raises the alarm of `b` at `c`'s station, or extends the one the same break
// raised (its first run the break's, or its last one of `carried`); *raised
// says whether it is new.
bool keepAlarm(QSqlDatabase &db, const ControlSeries &c, const KeptBreak &b,
               const QStringList &carried, StationAlarm *alarm, bool *raised, QString *error);

} // namespace factory

#endif
