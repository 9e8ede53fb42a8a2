// What the writers and the stores of this folder share; not for the runner.
#ifndef KOVRA_FACTORY_RECORD_INTERNAL_H
#define KOVRA_FACTORY_RECORD_INTERNAL_H

#include "factory/record/record.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>

namespace factory {

// The run's text fields, under the one name each has in every store: JSON
// key, JUnit property and database column. The times, the outcome and the
// interrupted flag follow them, each in the form its store needs.
struct TextField {
    const char *key;
    QString Record::*member;
};
extern const TextField kTextFields[7];

// UTC, ISO 8601 with milliseconds: "2026-12-22T09:29:08.123Z". Sorts as it runs.
QString isoTime(const QDateTime &time);
bool parseIsoTime(const QString &text, QDateTime *time);

// Text from outside (serials, operator names, messages) made safe to show on
// a terminal or to put in XML: control characters (other than tab and line
// ends where `keepLines`) become U+FFFD.
QString printable(const QString &text, bool keepLines);

// Writes `bytes` to `path` so that the file either holds all of them or does
// not exist: a temporary file beside it, fsync, rename, fsync of the folder.
// With `replace` false an existing file is left as it is and the call fails.
bool writeFileDurably(const QString &path, const QByteArray &bytes, bool replace, QString *error);

// The failed steps of a record (FAIL or ERROR), by name, ", " between them
// ("" when none); the steps of a record with an outcome.
QString failedSteps(const Record &record);
int stepsWith(const Record &record, Outcome outcome);

// One connection to the record database, for the life of the object.
class RecordDb
{
public:
    explicit RecordDb(const QString &dbUrl);
    ~RecordDb();
    RecordDb(const RecordDb &) = delete;
    RecordDb &operator=(const RecordDb &) = delete;

    // Connects and creates the schema on first use (or checks its version).
    bool open(QString *error);
    QString shownUrl() const { return m_shown; }

    enum class Insert { Inserted, AlreadyStored, Failed };
    // The whole record in one transaction, unless its run id is already there.
    Insert insert(const Record &record, QString *error);
    bool load(const QString &serial, QVector<Record> *records, QString *error);

private:
    bool createSchema(QString *error);
    bool addRunColumns(QString *error);
    bool runExists(const QString &runId, bool *exists, QString *error);

    QString m_url, m_shown, m_connection;
};

// Records waiting in the spool, with the file each came from.
struct Spooled {
    QString path;
    Record record;
};
// Every readable spooled record; unreadable files are named in *problems.
QVector<Spooled> readSpool(QStringList *problems);

} // namespace factory

#endif
