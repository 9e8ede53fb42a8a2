// A record in its files: its JSON form, the JUnit XML and the self-contained
// HTML report, and the set of the three written side by side in a folder.
#ifndef KOVRA_FACTORY_RECORD_FILES_H
#define KOVRA_FACTORY_RECORD_FILES_H

#include "factory/record/record.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace factory {

// JSON form of a record (keys dut_id, outcome, start_time, end_time, steps, ...)
// and back; the round trip is exact.
QByteArray recordToJson(const Record &record);
bool recordFromJson(const QByteArray &json, Record *record, QString *error);

// The serial number names the record files, so it may not lead out of their
// directory: a serial that is empty, longer than 128 bytes, or holds '/', ".."
// or a control character is refused (never rewritten: a rewritten serial
// would file one unit's record under another's), and so is one that begins or
// ends with a blank. False with *error saying why;
// the runner checks it with its arguments, before the run.
bool checkSerial(const QString &serial, QString *error);

// Writes DIR/<serial>-<UTC time>.json, .xml (JUnit) and .html beside it
// (DIR created if missing; an existing file is never overwritten).
// Returns the paths written, or an empty list with *error set.
QStringList writeRecordFiles(const Record &record, const QString &dir, QString *error);

// One file of a record's set: its suffix (".json") and its bytes.
struct RecordFile {
    const char *suffix;
    QByteArray bytes;
};
// Writes the files as one set, DIR/<serial>-<UTC time><suffix> each (a second
// set within one second gets "-2", "-3", ... by the first file's name), as
// writeRecordFiles does: all or none, never overwriting.
QStringList writeRecordFileSet(const Record &record, const QString &dir,
                               const std::vector<RecordFile> &files, QString *error);

// The JUnit XML report (one testcase per step) and the self-contained HTML
// report that writeRecordFiles puts beside the JSON file.
QByteArray recordToJunitXml(const Record &record);
QByteArray recordToHtml(const Record &record);
// The same as a section of another page: a heading, the run's table, what
// went wrong, and its steps with the measurements of those that did not pass;
// `anchor` before each step's id. Its style is recordHtmlStyle().
QString recordSectionHtml(const Record &record, const QString &anchor);
const char *recordHtmlStyle();

} // namespace factory

#endif
