// The report's tables as text: aligned columns for a terminal, or one table as
// CSV with its header line for a spreadsheet. One list of columns per table
// serves both.
#include "factory/record/record_internal.h"
#include "factory/record/report.h"
#include "factory/record/report_internal.h"

#include <algorithm>

namespace factory {

namespace {

using Cells = QVector<QStringList>; // header first

// The precision counts significant digits, not decimals, and 'g' turns to an exponent for large
// values: at 6, 1234567 becomes 1.23457e+06.
QString number(double v, int precision)
{
    return QString::number(v, 'g', precision);
}

QString count(qint64 n)
{
    return QString::number(n);
}

// The precision goes unused here, but taking it lets reportCells call the three builders alike.
// Yields have four fixed decimals: 0.98214 becomes 0.9821.
Cells yieldCells(const Report &r, int)
{
    // The values below must keep this order, and reportText counts the three leading name columns
    // as its firstNumber.
    Cells cells{{"day", "station", "plan", "units", "first_pass", "first_pass_yield", "final_yield",
                 "retests"}};
    for (const YieldRow &y : r.yield)
        cells << QStringList{y.day,
                             y.station,
                             y.plan,
                             count(y.units),
                             count(y.firstPass),
                             QString::number(y.firstPassYield, 'f', 4),
                             QString::number(y.finalYield, 'f', 4),
                             count(y.retests)};
    return cells;
}

Cells paretoCells(const Report &r, int)
{
    Cells cells{{"step", "fail", "error", "units", "share"}};
    for (const ParetoRow &p : r.pareto)
        cells << QStringList{p.step, count(p.fail), count(p.error), count(p.units),
                             QString::number(p.share, 'f', 4)};
    return cells;
}

Cells measurementCells(const Report &r, int precision)
{
    Cells cells{
        {"step", "measurement", "unit", "n", "mean", "sd", "min", "max", "low", "high", "cpk"}};
    // A value whose has flag is false becomes an empty cell, not a 0 that reads as a measurement.
    // Leaving the cell out would move later values under the wrong headings.
    for (const MeasurementRow &m : r.measurements)
        cells << QStringList{m.step,
                             m.name,
                             m.unit,
                             count(m.n),
                             number(m.mean, precision),
                             m.hasSd ? number(m.sd, precision) : QString(),
                             number(m.min, precision),
                             number(m.max, precision),
                             m.hasLow ? number(m.low, precision) : QString(),
                             m.hasHigh ? number(m.high, precision) : QString(),
                             m.hasCpk ? QString::number(m.cpk, 'f', 3) : QString()};
    return cells;
}

} // namespace

QVector<QStringList> reportCells(const Report &r, ReportTable table, int precision)
{
    // Measurements leaves the switch for the return below it, so the function returns a table on
    // every path.
    switch (table) {
    case ReportTable::Yield:
        return yieldCells(r, precision);
    case ReportTable::Pareto:
        return paretoCells(r, precision);
    case ReportTable::Measurements:
        break;
    }
    return measurementCells(r, precision);
}

namespace {

// RFC 4180: a field with a comma, a quote or a line end is quoted, its quotes doubled.
QString csvField(const QString &field)
{
    if (!field.contains(QLatin1Char(',')) && !field.contains(QLatin1Char('"')) &&
        !field.contains(QLatin1Char('\n')) && !field.contains(QLatin1Char('\r')))
        return field;
    // replace works in place, hence the copy of the const field. The cell 5" probe, left becomes
    // "5"" probe, left".
    return QLatin1Char('"') + QString(field).replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
           QLatin1Char('"');
}

// Numbers right-aligned, names left; two spaces between columns.
QString aligned(const Cells &cells, int firstNumber)
{
    // The header sets the number of columns, so cells must hold at least that row, and no row may
    // be longer: width is indexed by each row's cells.
    QVector<int> width(cells.first().size(), 0);
    for (const QStringList &row : cells)
        for (int i = 0; i < row.size(); ++i)
            width[i] = std::max(width[i], int(row[i].size()));
    QString out;
    for (const QStringList &row : cells) {
        QStringList line;
        for (int i = 0; i < row.size(); ++i)
            line << (i < firstNumber ? row[i].leftJustified(width[i])
                                     : row[i].rightJustified(width[i]));
        // An empty last cell, such as a missing cpk, is padded to spaces alone; trimmed takes them
        // off the line's end.
        out += line.join(QStringLiteral("  ")).trimmed() + QLatin1Char('\n');
    }
    return out;
}

} // namespace

QString reportCsv(const Report &report, ReportTable table)
{
    QString out;
    // Twelve significant digits, against six in reportText. The header passes through the same
    // loop, so a table without rows still gives its header line.
    for (const QStringList &row : reportCells(report, table, 12)) {
        QStringList fields;
        for (const QString &f : row)
            fields << csvField(f);
        out += fields.join(QLatin1Char(',')) + QLatin1Char('\n');
    }
    return out;
}

QString reportText(const Report &report)
{
    // firstNumber is the index of the first right-aligned column and must follow any change to the
    // headers: 1 in Pareto leaves only step on the left.
    const struct {
        ReportTable table;
        const char *title, *none;
        int firstNumber;
    } tables[] = {
        {ReportTable::Yield, "First-pass yield by day, station and plan", "no units", 3},
        {ReportTable::Pareto, "Steps that failed or errored, most first", "no failed steps", 1},
        {ReportTable::Measurements, "Measurements with limits, lowest Cpk first",
         "no measurements with limits", 3},
    };
    QString out;
    for (const auto &t : tables) {
        Cells cells = reportCells(report, t.table, 6);
        // Done before aligned measures the cells, so that the widths fit the text as it is shown.
        for (QStringList &row : cells)
            for (QString &cell : row)
                cell = printable(cell, false);
        out += (out.isEmpty() ? QString() : QStringLiteral("\n")) + QLatin1String(t.title) +
               QStringLiteral(":\n");
        // The header is always there, so a size of 1 means no rows, and the line in brackets
        // stands in for the table.
        out += cells.size() > 1 ? aligned(cells, t.firstNumber)
                                : QStringLiteral("  (%1)\n").arg(QLatin1String(t.none));
    }
    return out;
}

} // namespace factory
