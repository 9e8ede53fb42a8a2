// The control charts' tables in the record database: the baselines that
// engineers froze and the alarms that stations raised, kept until an engineer
// acknowledges them.
#ifndef KOVRA_FACTORY_CONTROL_STORE_H
#define KOVRA_FACTORY_CONTROL_STORE_H

#include "factory/record/control_chart.h"

#include <QHash>
#include <QSqlDatabase>
#include <QString>
#include <QTextStream>
#include <QVector>

namespace factory {

// The frozen baselines by controlSeriesKey().
bool readFrozenBaselines(QSqlDatabase &db, QHash<QString, ChartBaseline> *frozen, QString *error);

// Keeps the baseline of `series` (valid), in place of one frozen before.
bool freezeBaseline(QSqlDatabase &db, const ControlSeries &series, const QString &firstRun,
                    const QString &lastRun, const QString &by, QString *error);

// An alarm a station raised: a rule its own run broke, kept in the database
// until an engineer acknowledges it.
struct StationAlarm {
    qint64 id = -1;
    ChartRule rule = ChartRule::Beyond3;
    int runs = 0;
    QString text; // breakText(), in the operator's language
};
// After the run `runId` was stored: its measurements with limits over the last runs
// of its station and fixture, judged against their baselines (frozen, else the
// first `baselineRuns` runs); the alarms of the breaks its run is the newest
// point of, raised once per break (a break carried on by a later run extends
// its alarm). A glance: about a second at most; false with *error when the
// database could not be read in that time.
bool checkStationAlarms(const QString &dbUrl, const QString &runId, int baselineRuns,
                        QVector<StationAlarm> *raised, QString *error);
// The alarms not yet acknowledged at `station` and `fixture` whose rules are
// in `rules` (a mask of ruleBit()); a glance, as above.
bool openStationAlarms(const QString &dbUrl, const QString &station, const QString &fixture,
                       unsigned rules, QVector<StationAlarm> *open, QString *error);
// `kovra-factory alarm ack ID --by NAME --note TEXT` (`alarm list` is the
// report's). Exit 0; 1 no such alarm open; 2 the database could not be read
// or written.
int acknowledgeAlarm(const QString &dbUrl, qint64 id, const QString &by, const QString &note,
                     QTextStream &out, QTextStream &err);

} // namespace factory

#endif
