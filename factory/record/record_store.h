// Keeping records: the files beside each other in an output directory, the
// database through Qt SQL (SQLite by default, PostgreSQL for a shared store),
// the spool for records the database could not take, and reading them back.
#ifndef KOVRA_FACTORY_RECORD_STORE_H
#define KOVRA_FACTORY_RECORD_STORE_H

#include "factory/record/record.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTextStream>

namespace factory {

// JSON form of a record (keys dut_id, outcome, start_time, end_time, steps, ...)
// and back; the round trip is exact.
QByteArray recordToJson(const Record &record);
bool recordFromJson(const QByteArray &json, Record *record, QString *error);

// The serial number names the record files, so it may not lead out of their
// directory: a serial that is empty, longer than 128 bytes, or holds '/', ".."
// or a control character is refused (never rewritten: a rewritten serial
// would file one unit's record under another's). False with *error saying why;
// the runner checks it with its arguments, before the run.
bool checkSerial(const QString &serial, QString *error);

// Writes DIR/<serial>-<UTC time>.json, .xml (JUnit) and .html beside it
// (DIR created if missing; an existing file is never overwritten).
// Returns the paths written, or an empty list with *error set.
QStringList writeRecordFiles(const Record &record, const QString &dir, QString *error);

// The JUnit XML report (one testcase per step) and the self-contained HTML
// report that writeRecordFiles puts beside the JSON file.
QByteArray recordToJunitXml(const Record &record);
QByteArray recordToHtml(const Record &record);

enum class StoreResult { Stored, Spooled, Failed };

// Database URLs: "postgresql://user@host[:port]/dbname[?libpq options]" or
// "sqlite:///path/file.db". Every function below that takes a URL uses this
// default when it is empty: an SQLite file under the user's data directory
// (<data dir>/kovra-factory/records.db).
QString defaultDbUrl();

// The URL without its password, if it holds one: the only form of a URL that
// goes into a message or a log. (A password belongs in PGPASSWORD or
// ~/.pgpass, which the PostgreSQL client library reads itself.)
QString shownDbUrl(const QString &dbUrl);

// False with *error when `dbUrl` is not a URL of a kind above, so that the
// runner can refuse it with its arguments rather than after the run.
bool checkDbUrl(const QString &dbUrl, QString *error);

// Where records wait that the database could not take: $KOVRA_FACTORY_SPOOL,
// else <user data dir>/kovra-factory/spool.
QString spoolDir();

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
