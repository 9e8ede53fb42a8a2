// The line's aggregate tables beside the records: their schema, the writer
// that fills them in the transaction that stores each record, and many rows
// per statement. The report reads them; the store keeps them.
#ifndef KOVRA_FACTORY_AGGREGATES_H
#define KOVRA_FACTORY_AGGREGATES_H

#include "factory/record/record.h"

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

// The measurements' sums and histogram bins at two grains: also per fixture
// and operator (first; what a report for one fixture or operator reads), and
// per day, station and plan alone (what every other report reads: the rows of
// all fixtures and operators summed once, as they are stored). `place`: the
// key columns before the measurement's own.
struct MeasurementTables {
    const char *sums, *bins, *place;
};
extern const MeasurementTables kMeasurementTables[2];
// The key columns of a table pair; the clause by which a row adds to one there.
QString measurementKeyColumns(const MeasurementTables &tables);
QString sumsMerge(const MeasurementTables &tables);
QString binsMerge(const MeasurementTables &tables);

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

// The elements of a PostgreSQL array's text form: "{a,b,"c d"}" (run ids and
// numbers, which hold no quote, comma or brace); an element as a number
// (Infinity, -Infinity and NaN as PostgreSQL writes them).
QVector<QStringRef> arrayElements(const QString &text);
double arrayNumber(const QStringRef &element);

// A database error in one line.
QString sqlErrorText(const QSqlQuery &query);
// Prepares `sql`, binds `values` in their order and runs it forward only; false with the
// error in one line.
bool preparedExec(QSqlQuery &q, const QString &sql, const QVariantList &values, QString *error);

} // namespace factory

#endif
