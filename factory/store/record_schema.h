// The record database's tables, in one place for every program that stores
// or reads records: made at the newest version in a new database, brought up
// from any older version on first use, each change in one transaction.
#ifndef KOVRA_FACTORY_RECORD_SCHEMA_H
#define KOVRA_FACTORY_RECORD_SCHEMA_H

#include <QSqlDatabase>
#include <QString>

namespace factory {

// 1: the first tables (times as ISO 8601 text everywhere).
// 2: PostgreSQL keeps times as timestamptz; a run's fixture id; each step's
//    start time.
// 3: the report's per-day aggregates (filled from the runs already stored)
//    and an index on the runs' start times.
// 4: the run a retest repeats.
// 5: the report's aggregates keyed also by fixture and operator.
// 6: the report's aggregates hold the values without limits (INFO) too.
// 7: the measurements' aggregates also per day, station and plan alone.
// 8: a golden unit's runs marked, and indexed by fixture.
// 9: a step's attempts and the run's link measurements.
// 10: the control charts' frozen baselines, the stations' alarms, and an
//     index on each station's and fixture's runs in time order.
constexpr int kRecordSchemaVersion = 11;

// Creates or migrates the tables of `db` (open) up to kRecordSchemaVersion.
// A database of a newer version is left alone: false, and *error names both
// versions. `shown` names the database in messages.
// A database that holds another program's tables and no record schema is
// refused (nothing is made in it).
bool prepareSchema(QSqlDatabase &db, const QString &shown, QString *error);

// The record schema's version in `db`, written nothing: false with *error when
// it has no record schema (naming the tables it holds instead, if any).
bool readSchemaVersion(QSqlDatabase &db, const QString &shown, int *version, QString *error);

} // namespace factory

#endif
