// The report's tables as text: aligned columns for a terminal, or one table as
// CSV with its header line for a spreadsheet. One list of columns per table
// serves both.
#include "factory/report/report.h"
#include "factory/report/report_internal.h"
#include "factory/store/store_internal.h"

#include <algorithm>

namespace factory {

namespace {

using Cells = QVector<QStringList>; // header first

// A fraction for a program, or a percentage for a reader.
QString share(double fraction, bool csv)
{
    // For example 0.875 becomes "0.8750" in the CSV and "87.5 %" in the text; only the text form
    // is scaled by 100 and carries a sign.
    return csv ? QString::number(fraction, 'f', 4)
               : QString::number(fraction * 100, 'f', 1) + QStringLiteral(" %");
}

// A value for a program (12 significant digits), or in its unit for a reader.
QString value(double v, const QString &unit, bool csv)
{
    return csv ? QString::number(v, 'g', 12) : valueText(v, unit);
}

QString count(qint64 n)
{
    return QString::number(n);
}

// Each row must list its cells in the order of the header, since nothing else ties a value to its
// column name; the same holds for the three functions below.
Cells yieldCells(const Report &r, bool csv)
{
    Cells cells{{"day", "station", "plan", "units", "first_pass", "first_pass_yield", "final_yield",
                 "retests"}};
    for (const YieldRow &y : r.yield)
        cells << QStringList{y.day,
                             y.station,
                             y.plan,
                             count(y.units),
                             count(y.firstPass),
                             share(y.firstPassYield, csv),
                             share(y.finalYield, csv),
                             count(y.retests)};
    return cells;
}

Cells paretoCells(const Report &r, bool csv)
{
    Cells cells{{"step", "fail", "error", "units", "share"}};
    // Nothing is sorted here: rows keep the order they have in the report, which the title "most
    // first" in reportText relies on.
    for (const ParetoRow &p : r.pareto)
        cells << QStringList{p.step, count(p.fail), count(p.error), count(p.units),
                             share(p.share, csv)};
    return cells;
}

// Takes no csv flag because its cells are names and whole counts, which read the same in both
// forms.
Cells causeCells(const Report &r)
{
    Cells cells{{"step", "day", "fail", "error", "units"}};
    for (const CauseRow &c : r.causes)
        cells << QStringList{c.step, c.day, count(c.fail), count(c.error), count(c.units)};
    return cells;
}

Cells measurementCells(const Report &r, bool csv)
{
    Cells cells{
        {"step", "measurement", "unit", "n", "mean", "sd", "min", "max", "low", "high", "cpk"}};
    // A statistic or limit that does not exist gives an empty cell, not 0, so it cannot be taken
    // for a measured value and the row still has as many cells as the header. Cpk has no unit, so
    // it gets three decimals in both forms.
    for (const MeasurementRow &m : r.measurements)
        cells << QStringList{m.step,
                             m.name,
                             m.unit,
                             count(m.n),
                             value(m.mean, m.unit, csv),
                             m.hasSd ? value(m.sd, m.unit, csv) : QString(),
                             value(m.min, m.unit, csv),
                             value(m.max, m.unit, csv),
                             m.hasLow ? value(m.low, m.unit, csv) : QString(),
                             m.hasHigh ? value(m.high, m.unit, csv) : QString(),
                             m.hasCpk ? QString::number(m.cpk, 'f', 3) : QString()};
    return cells;
}

} // namespace

QVector<QStringList> reportCells(const Report &r, ReportTable table, bool csv)
{
    switch (table) {
    case ReportTable::Yield:
        return yieldCells(r, csv);
    case ReportTable::Pareto:
        return paretoCells(r, csv);
    case ReportTable::Causes:
        return causeCells(r);
    case ReportTable::Measurements:
        // Leaves the switch for the return below, so every path returns a table, even for a value
        // outside the enumeration.
        break;
    }
    return measurementCells(r, csv);
}

QString percentText(qint64 part, qint64 whole)
{
    // With no units there is no ratio to show, and the check also keeps zero out of the division.
    // The cast avoids integer division: 7 of 8 gives 0.875, shown as "87.5 %".
    return whole > 0 ? share(double(part) / whole, false) : QStringLiteral("-");
}

namespace {

// A name that a spreadsheet would take for a formula (=, +, - or @ first)
// gets a leading ' and stays text; a number, negative ones too, stays a number.
QString neutralised(const QString &field)
{
    if (field.isEmpty() || !QStringLiteral("=+-@").contains(field.front()))
        return field;
    // The whole field has to parse as a number to stay as it is: "-0.5" is kept, while "-5V rail"
    // becomes "'-5V rail".
    bool number = false;
    field.toDouble(&number);
    return number ? field : QLatin1Char('\'') + field;
}

} // namespace

// RFC 4180: a field with a comma, a quote or a line end is quoted, its quotes doubled.
QString csvField(const QString &text)
{
    // Done before the quoting, so that the added ' ends up inside the quotes: =A1,B1 becomes
    // "'=A1,B1".
    const QString field = neutralised(text);
    if (!field.contains(QLatin1Char(',')) && !field.contains(QLatin1Char('"')) &&
        !field.contains(QLatin1Char('\n')) && !field.contains(QLatin1Char('\r')))
        return field;
    // The copy is needed because replace() changes the string it is called on, and field is const.
    return QLatin1Char('"') + QString(field).replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
           QLatin1Char('"');
}

// Numbers right-aligned, names left; two spaces between columns.
QString alignedCells(const Cells &cells, int firstNumber)
{
    // Needs at least the header row, and no row longer than it, as width has one entry per header
    // cell.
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
        // Trimming removes the blanks that an empty last cell, such as a missing cpk, would leave
        // at the line's end.
        out += line.join(QStringLiteral("  ")).trimmed() + QLatin1Char('\n');
    }
    return out;
}

QString reportCsv(const Report &report, ReportTable table)
{
    QString out;
    // The header is row 0 and passes through the same loop, so a table without rows still yields
    // its header line.
    for (const QStringList &row : reportCells(report, table, true)) {
        QStringList fields;
        for (const QString &f : row)
            fields << csvField(f);
        out += fields.join(QLatin1Char(',')) + QLatin1Char('\n');
    }
    return out;
}

QString reportText(const Report &report)
{
    // firstNumber is the index of the first right-aligned column, so it must follow the column
    // order of the cell functions: yield starts with day, station and plan, hence 3.
    const struct {
        ReportTable table;
        const char *title, *none;
        int firstNumber;
    } tables[] = {
        {ReportTable::Yield, "First-pass yield by day, station and plan", "no units", 3},
        {ReportTable::Pareto, "Steps that failed or errored, most first", "no failed steps", 1},
        {ReportTable::Causes, "The leading failed steps by day", "no failed steps", 2},
        {ReportTable::Measurements, "Measurements with limits, lowest Cpk first",
         "no measurements with limits", 3},
    };
    const GroupRow &all = report.total;
    // The counts are turned into strings first because this form of arg() takes only strings; it
    // fills all four places in one pass.
    QString out = QStringLiteral("Units %1, first-pass yield %2, final yield %3, retests %4\n")
                      .arg(QString::number(all.units), percentText(all.firstPass, all.units),
                           percentText(all.finalPass, all.units), QString::number(all.retests));
    for (const auto &t : tables) {
        Cells cells = reportCells(report, t.table, false);
        // Cells are rewritten in place before alignedCells measures them, so the widths fit the
        // text that is really printed. The CSV path does not go through this step.
        for (QStringList &row : cells)
            for (QString &cell : row)
                cell = printable(cell, false);
        out += QStringLiteral("\n") + QLatin1String(t.title) + QStringLiteral(":\n");
        // The header alone makes the size 1, so only a larger table has rows to print; otherwise
        // the table's "none" text stands in.
        out += cells.size() > 1 ? alignedCells(cells, t.firstNumber)
                                : QStringLiteral("  (%1)\n").arg(QLatin1String(t.none));
    }
    return out;
}

} // namespace factory
