// The line's two commands over the record database: `import` stores record
// files from elsewhere (a station that had no database), `report` writes the
// line's tables.
#include "common/json_checker.h"
#include "factory/record/record_check.h"
#include "factory/report/control_report.h"
#include "factory/report/report.h"
#include "factory/report/report_internal.h"
#include "factory/store/record_store.h"
#include "factory/store/store_internal.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHash>

namespace factory {

// The report's bytes on `out`, or in the file `outFile`; exit status 0, or 2
// with the problem on `err`.
int deliverReport(const QByteArray &bytes, const QString &outFile, QTextStream &out,
                  QTextStream &err);
// `report --run ID`: the run's own page, read back from the database.
int writeRunPage(const ReportRequest &request, QTextStream &out, QTextStream &err);

namespace {

// A record file is a record's JSON, a few MB with its samples at most.
constexpr qint64 kMaxRecordFileBytes = 64 << 20;
// Records per transaction: big enough that a large import is not a round
// trip per record, small enough that memory stays modest (records with long
// sample series make a set of fewer).
constexpr int kRecordsPerTransaction = 500;
constexpr qint64 kSetBytes = 16 << 20;

// The record in `path`, or false with *error: one line naming the file and,
// where the file is JSON, the key path of what is wrong.
bool readRecordFile(const QString &path, Record *record, QString *error)
{
    QByteArray bytes;
    if (!readRegularFile(path, kMaxRecordFileBytes, &bytes, error))
        return false;
    // The house's checker first: a syntax error by its line, a key given twice.
    kovra::JsonChecker check(path, error);
    QJsonObject object;
    if (!check.parse(bytes, &object))
        return false;
    QString why, key;
    if (!recordFromJson(bytes, record, &why))
        return check.fail(why.section(QStringLiteral(": "), 0, 0),
                          why.section(QStringLiteral(": "), 1));
    if (!checkRecordFromOutside(*record, object, &key, &why))
        return check.fail(key, why);
    return true;
}

struct ImportCount {
    int stored = 0, already = 0, refused = 0;
};

// A record as its run id keys it, to tell the same record given twice from another under its id.
QByteArray digest(const Record &r)
{
    return QCryptographicHash::hash(recordToJson(r), QCryptographicHash::Sha256);
}

struct Given {
    QString file;
    QByteArray digest;
};

// Reads the files into sets and hands each over. A run given twice is stored once; another
// record under a run id given before is refused, naming both files.
void queueFiles(const QStringList &files, RecordImport &import, QVector<QStringList> *setFiles,
                ImportCount *count, QTextStream &out)
{
    QHash<QString, Given> given;
    QVector<Record> set;
    QStringList names;
    qint64 bytes = 0;
    for (int i = 0; i < files.size(); ++i) {
        Record r;
        QString error;
        if (!readRecordFile(files[i], &r, &error)) {
            out << "refused " << printable(error, false) << '\n';
            ++count->refused;
        } else if (const auto it = given.constFind(r.runId); it != given.constEnd()) {
            if (it->digest == digest(r)) {
                ++count->already;
            } else {
                out << "refused " << printable(files[i], false) << ": run_id: " << r.runId
                    << " is another record's, given in " << printable(it->file, false) << '\n';
                ++count->refused;
            }
        } else {
            given.insert(r.runId, {files[i], digest(r)});
            bytes += recordBytes(r);
            set << r;
            names << files[i];
        }
        if (set.size() == kRecordsPerTransaction || bytes >= kSetBytes ||
            (i + 1 == files.size() && !set.isEmpty())) {
            import.add(set);
            *setFiles << names;
            set.clear();
            names.clear();
            bytes = 0;
        }
    }
}

} // namespace

int importRecordFiles(const QStringList &files, const QString &dbUrl, QTextStream &out)
{
    RecordImport import(dbUrl);
    QString error;
    if (!import.open(&error)) {
        out << "import: " << error << '\n';
        return 2;
    }
    ImportCount count;
    QVector<QStringList> setFiles;
    queueFiles(files, import, &setFiles, &count, out);
    bool stored = true;
    const QVector<RecordImport::SetResult> results = import.finish();
    for (int i = 0; i < results.size(); ++i) {
        const RecordImport::SetResult &result = results[i];
        for (int j = 0; j < result.results.size(); ++j) {
            if (result.results[j] == RecordDb::Insert::Inserted)
                ++count.stored;
            else if (result.results[j] == RecordDb::Insert::AlreadyStored)
                ++count.already;
        }
        for (const RecordImport::Differing &d : result.differing) {
            out << "refused " << printable(setFiles[i].value(d.index), false)
                << ": run_id: " << d.runId << " is another record's in " << import.shownUrl()
                << '\n';
            --count.already;
            ++count.refused;
        }
        if (!result.ok)
            out << "import: not stored in " << import.shownUrl() << ": " << result.error << '\n';
        stored = stored && result.ok;
    }
    if (count.stored == 0 && count.refused == 0 && stored)
        out << "import: nothing stored: " << count.already << " record(s) already in "
            << import.shownUrl() << '\n';
    else
        out << "import: " << count.stored << " stored, " << count.already << " already stored, "
            << count.refused << " refused (" << import.shownUrl() << ")\n";
    return !stored ? 2 : count.refused > 0 ? 1 : 0;
}

// `report --table alarms` and `report --format html --page control`.
int writeControlReport(const ReportRequest &request, QTextStream &out, QTextStream &err)
{
    ControlOptions options;
    options.baselineRuns = request.baselineRuns;
    ControlCharts charts;
    QVector<AlarmRow> rows;
    QString error;
    const bool page = request.format == ReportFormat::Html;
    if (!(page ? readControlCharts(request.dbUrl, request.filter, options, &charts, &error)
               : readAlarmRows(request.dbUrl, request.filter, options, &rows, &error))) {
        err << "report: " << printable(error, false) << '\n';
        return 2;
    }
    const QByteArray bytes = page ? controlHtml(charts, request.filter, options)
                             : request.format == ReportFormat::Csv ? alarmsCsv(rows).toUtf8()
                                                                   : alarmsText(rows).toUtf8();
    return deliverReport(bytes, request.outFile, out, err);
}

int writeReport(const ReportRequest &request, QTextStream &out, QTextStream &err)
{
    if (!request.runId.isNull())
        return writeRunPage(request, out, err);
    if (request.alarms || (request.controlPage && request.format == ReportFormat::Html))
        return writeControlReport(request, out, err);
    QVector<ReportTable> tables{ReportTable::Yield, ReportTable::Pareto, ReportTable::Causes,
                                ReportTable::Measurements};
    if (request.format != ReportFormat::Html && request.hasTable)
        tables = {request.table};
    Report report;
    QString error;
    if (!readReport(request.dbUrl, request.filter, tables, &report, &error,
                    request.format == ReportFormat::Html)) {
        err << "report: " << printable(error, false) << '\n';
        return 2;
    }
    QByteArray bytes;
    switch (request.format) {
    case ReportFormat::Text:
        bytes = reportText(report).toUtf8();
        break;
    case ReportFormat::Csv:
        bytes = reportCsv(report, tables.first()).toUtf8();
        break;
    case ReportFormat::Html:
        bytes = reportHtml(report, request.filter, request.target);
        break;
    }
    return deliverReport(bytes, request.outFile, out, err);
}

int deliverReport(const QByteArray &bytes, const QString &outFile, QTextStream &out,
                  QTextStream &err)
{
    QString error;
    if (outFile.isEmpty()) {
        out << QString::fromUtf8(bytes);
        return 0;
    }
    if (!writeFileDurably(outFile, bytes, true, &error)) {
        err << "report: " << error << '\n';
        return 2;
    }
    return 0;
}

int writeRunPage(const ReportRequest &request, QTextStream &out, QTextStream &err)
{
    if (!validRunId(request.runId)) {
        err << "report: --run: \"" << printable(request.runId, false) << "\" is not a run id\n";
        return 2;
    }
    RecordDb records(request.dbUrl);
    QString error;
    Record run;
    bool found = false;
    if (!records.open(RecordDb::Access::ExistingOnly, &error) ||
        !records.loadRun(request.runId, &run, &found, &error)) {
        err << "report: " << printable(error, false) << '\n';
        return 2;
    }
    if (!found) {
        err << "report: no run " << printable(request.runId, false) << " in " << records.shownUrl()
            << '\n';
        return 2;
    }
    return deliverReport(recordToHtml(run), request.outFile, out, err);
}

} // namespace factory
