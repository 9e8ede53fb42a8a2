// What the report's store and its readers share: the aggregate tables, the
// writer that fills them as records are stored, and many rows per statement.
#ifndef KOVRA_FACTORY_REPORT_INTERNAL_H
#define KOVRA_FACTORY_REPORT_INTERNAL_H

#include "factory/record/record.h"
#include "factory/record/report.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

namespace factory {

// The aggregate tables and their indexes, in the order they are made: each
// unit's first and last run, each day's failed steps per unit, each day's
// sums and histogram bins per measurement with limits. Keyed by the UTC day
// ("2026-12-22"), the station and the plan of the run.
extern const char *const kReportSchema[];
extern const int kReportSchemaCount;
// Makes the tables above and fills them from the runs already stored.
bool makeReportTables(QSqlDatabase &db, QString *error);

// A histogram bin's width and where bin 0 starts, as SQL over the columns
// has_low, low, has_high and high.
extern const char kBinWidth[];
extern const char kBinOrigin[];

// The clause by which a row of each table adds to the one already there.
extern const char kUnitsMerge[];
extern const char kStepsMerge[];
extern const char kSumsMerge[];
extern const char kBinsMerge[];

// How many values one statement may bind.
int maxBoundValues(const QSqlDatabase &db);

// Adds records that the database did not hold before to the aggregates, in
// the caller's transaction (the one that stores the records).
bool addToAggregates(QSqlDatabase &db, const QVector<const Record *> &records, QString *error);

// Fills `table (columns)` with many rows per statement: as many as the
// driver takes bound values (SQLite), or each column as one array
// (PostgreSQL); `tail` follows the rows (an ON CONFLICT clause).
class RowWriter
{
public:
    RowWriter(QSqlDatabase &db, const QString &table, const QStringList &columns,
              const QString &tail = QString());
    // Rows that refer to the rows of `first` go out after them: every
    // statement of this writer flushes `first` (and what it follows) before.
    void after(RowWriter *first) { m_first = first; }
    bool add(const QVariantList &row, QString *error);
    // Writes the rows still held (and those of what it follows).
    bool flush(QString *error);

private:
    bool run(int rows, QString *error);
    bool prepare(QSqlQuery &q, int rows, QString *error);
    void bind(QSqlQuery &q);

    QSqlDatabase m_db;
    QString m_head, m_tail, m_one;
    int m_columns, m_rowsPerStatement;
    QVariantList m_values;
    QSqlQuery m_full;
    bool m_fullPrepared = false, m_arrays = false;
    RowWriter *m_first = nullptr;
    QString m_error; // from the set-up, given by every call after it
};

// A report table's cells as text, its header line first: what the text, the
// CSV and the HTML show. For CSV fractions and plain numbers (12 significant
// digits), else percentages and values in their unit.
QVector<QStringList> reportCells(const Report &report, ReportTable table, bool csv);
// A fraction as a percentage with one decimal: "88.5 %"; "-" of nothing.
QString percentText(qint64 part, qint64 whole);

// The columns of the window's conditions in a table; the conditions and the
// values they bind (`table` before each column: "u.").
struct FilterColumns {
    const char *day, *station, *plan, *fixture, *op;
};
extern const FilterColumns kUnitColumns; // report_units: the first run's
extern const FilterColumns kDayColumns;  // the per-day tables
struct Where {
    QString sql;
    QVariantList values;
};
Where whereOf(const ReportFilter &filter, const FilterColumns &columns,
              const char *table = nullptr);
// Prepares `sql`, binds the values of `w` in order and runs it.
bool select(QSqlQuery &q, const QString &sql, const Where &w, QString *error);
// The UTC day of a time column, as the aggregates' day ("2026-12-22").
QString sqlDay(const QSqlDatabase &db, const QString &column);
class RecordDb;
// The page's way from the Pareto's bars to their units and runs (the Pareto read first).
bool readParetoDetail(RecordDb &records, const ReportFilter &filter, Report *report,
                      QString *error);
// The report's bytes on `out`, or in the file `outFile`; exit status 0, or 2
// with the problem on `err`.
int deliverReport(const QByteArray &bytes, const QString &outFile, QTextStream &out,
                  QTextStream &err);
// `report --run ID`: the run's own page, read back from the database.
int writeRunPage(const ReportRequest &request, QTextStream &out, QTextStream &err);
// The window's units by station and by fixture, and their sum.
bool readGroups(QSqlDatabase &db, const ReportFilter &filter, Report *report, QString *error);

// A database error in one line.
QString sqlErrorText(const QSqlQuery &query);

} // namespace factory

#endif
