// What the record's writers share with the stores; not for the runner.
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
    bool optional;          // records made before it was kept have none: read as ""
    bool omitEmpty = false; // empty: no JSON key and no JUnit property at all
};
extern const TextField kTextFields[9];

// A spooled record's JSON: the record's, with the URL of the database it is
// meant for (never with a password) under "database"; "" when it names none.
QByteArray recordToJson(const Record &record, const QString &database);
bool recordFromJson(const QByteArray &json, Record *record, QString *database, QString *error);
// "attempt 1: FAIL, 0.75 s, stalls 0.30 s: <message>", as the record files show an attempt.
QString attemptLine(int number, const Attempt &a);
// A step's attempts and a run's link measurements as the database keeps them:
// compact JSON lists ("" for none), the same members as in the record file.
QString attemptsToText(const QVector<Attempt> &attempts);
bool attemptsFromText(const QString &text, QVector<Attempt> *attempts, QString *error);
QString measurementsToText(const QVector<Measurement> &measurements);
bool measurementsFromText(const QString &text, QVector<Measurement> *measurements, QString *error);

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
// fsync of a folder, so that a name just made or removed in it survives a power cut.
void syncFolder(const QString &dir);

// Reads a whole spooled record: only a regular file, not through a link at
// its name (the spool is a folder others may write to), not blocking on a
// FIFO, and at most `maxBytes`. False with *error naming the path and what is
// wrong. (Hand-written files, which may well be links, go through the JSON
// checker's reader.) With `ownOnly`, a file of another owner than this
// process's user is refused too.
// `headBytes` (if not -1) reads only the file's first bytes.
bool readRegularFile(const QString &path, qint64 maxBytes, QByteArray *bytes, QString *error,
                     bool ownOnly = false, qint64 headBytes = -1);

// A run id as the runner makes it: a UUID. Nothing else keys a record.
bool validRunId(const QString &runId);

// The failed steps of a record (FAIL or ERROR), by name, ", " between them
// ("" when none); the steps of a record with an outcome.
QString failedSteps(const Record &record);
int stepsWith(const Record &record, Outcome outcome);

} // namespace factory

#endif
