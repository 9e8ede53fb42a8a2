// What the report's readers and pages share: the tables' cells as text, the
// window's conditions, the groups; the aggregate tables they read are the store's.
#ifndef KOVRA_FACTORY_REPORT_INTERNAL_H
#define KOVRA_FACTORY_REPORT_INTERNAL_H

#include "factory/record/record.h"
#include "factory/report/report.h"
#include "factory/store/aggregates.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

namespace factory {

// A report table's cells as text, its header line first: what the text, the
// CSV and the HTML show. For CSV fractions and plain numbers (12 significant
// digits), else percentages and values in their unit.
QVector<QStringList> reportCells(const Report &report, ReportTable table, bool csv);
// A fraction as a percentage with one decimal: "88.5 %"; "-" of nothing.
QString percentText(qint64 part, qint64 whole);
// A CSV field (RFC 4180: quoted where it holds a comma, a quote or a line end);
// rows aligned for a terminal, columns from `firstNumber` on right-aligned.
QString csvField(const QString &field);
QString alignedCells(const QVector<QStringList> &cells, int firstNumber);
// The window a page covers, as HTML: "Runs from 2026-12-01 to the last (UTC
// days), station <b>line-1</b>".
QString reportWindowText(const ReportFilter &filter);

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
// The page's golden runs in the window, by fixture, newest first (a bounded number).
bool readGoldenRuns(QSqlDatabase &db, const ReportFilter &filter, QVector<GoldenRow> *rows,
                    QString *error);
// The runs' link measurements in the window (golden units' aside), summed by name and limits.
bool readLinkMeasurements(QSqlDatabase &db, const ReportFilter &filter,
                          QVector<MeasurementRow> *rows, QString *error);
// Sets the units with a count above 0 of each attribute row of `rows`.
bool readDefectUnits(QSqlDatabase &db, const ReportFilter &filter, QVector<MeasurementRow> *rows,
                     QString *error);
// The days of the leading steps of `pareto` (most first).
bool readCauses(QSqlDatabase &db, const ReportFilter &filter, const QVector<ParetoRow> &pareto,
                QVector<CauseRow> *rows, QString *error);
// The window's units by day, station and plan (the yield table), by station, fixture and
// operator, and their sum.
bool readGroups(QSqlDatabase &db, const ReportFilter &filter, Report *report, QString *error);

} // namespace factory

#endif
