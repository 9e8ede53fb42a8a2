// The report's figures computed here from the records themselves, the plain
// way (two passes over every value), to hold the database's figures against;
// and the comparison of two reports.
#ifndef KOVRA_TESTS_REPORT_EXPECTED_H
#define KOVRA_TESTS_REPORT_EXPECTED_H

#include "factory/report/report.h"
#include "generated_runs.h"

#include <QString>

namespace records_test {

factory::Report expectedReport(const QVector<factory::Record> &records,
                               const factory::ReportFilter &filter);

// Every row alike (figures to rounding), the tables in the same order
// (measurements: by Cpk, the rows of equal Cpk in any order). `what` names
// the comparison in a failure.
void expectSameReport(const factory::Report &actual, const factory::Report &expected,
                      const QString &what);

// The database at `url` as the version before the report left it: the
// report's tables gone, schema version 2.
bool asBeforeTheReport(const QString &url, QString *error);

// Writes each record to DIR/<run id>.json; the paths.
QStringList writeRecordFiles(const QVector<factory::Record> &records, const QString &dir);

} // namespace records_test

#endif
