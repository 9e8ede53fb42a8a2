// Keeping records: the files beside each other in an output directory, the
// database through Qt SQL (SQLite by default, PostgreSQL for a shared store),
// the spool for records the database could not take, and reading them back.
#ifndef KOVRA_FACTORY_RECORD_STORE_H
#define KOVRA_FACTORY_RECORD_STORE_H

#include "record.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTextStream>

namespace factory {

// JSON form of a record (keys dut_id, outcome, start_time, end_time, steps, ...)
// and back; the round trip is exact.
QByteArray recordToJson(const Record &record);
bool recordFromJson(const QByteArray &json, Record *record, QString *error);

// Writes DIR/<serial>-<UTC time>.json, .xml (JUnit) and .html beside it.
// Returns the paths written, or an empty list with *error set.
QStringList writeRecordFiles(const Record &record, const QString &dir, QString *error);

enum class StoreResult { Stored, Spooled, Failed };

// The default database URL (an SQLite file under the user's data directory)
// when `dbUrl` is empty; "postgresql://user@host[:port]/dbname" or
// "sqlite:///path/file.db" otherwise.
QString defaultDbUrl();

// Stores the record in the database; when the database cannot be reached or
// refuses it, writes it to the spool directory instead. `message` says which
// happened, in one line for the operator.
StoreResult storeRecord(const Record &record, const QString &dbUrl, QString *message);

// Sends every spooled record to the database; a record already stored is not
// stored again. Returns the exit status for `kovra-factory sync` (0 all sent).
int syncSpool(const QString &dbUrl, QTextStream &out);

// `kovra-factory history`: one line per earlier run of `serial`. Exit status.
int printHistory(const QString &serial, const QString &dbUrl, QTextStream &out);

// Reads back every record stored for `serial`, oldest first (for tests and history).
bool loadRecords(const QString &serial, const QString &dbUrl, QVector<Record> *records,
                 QString *error);

} // namespace factory

#endif
