// Reading the report's tables from the aggregates: sums over the days of the
// window, every figure in SQL, one statement per table for both stores.
#include "factory/report/report.h"
#include "factory/report/report_internal.h"
#include "factory/store/store_internal.h"

#include <QHash>
#include <QSqlQuery>

#include <algorithm>
#include <tuple>

namespace factory {

// The names stand in the order in which whereOf reads them: day, station, plan, fixture, operator.
// The two sets must stay in step, since each is filled by position.
const FilterColumns kUnitColumns{"first_day", "first_station", "first_plan", "first_fixture",
                                 "first_operator"};
const FilterColumns kDayColumns{"day", "station", "plan_name", "fixture_id", "operator"};

// Column names are pasted into the SQL and come from constants; the filter's values go through
// placeholders and are kept in the order of their question marks. A window from 2024-03-01 and
// station A give "1 = 1 AND day >= ? AND station = ?" with those two values. A table prefix must
// bring its own dot, as none is added.
Where whereOf(const ReportFilter &f, const FilterColumns &c, const char *table)
{
    Where w;
    // The condition that holds for any row keeps the text valid after WHERE when the filter is
    // empty, and lets the others be joined with AND.
    QStringList conditions{QStringLiteral("1 = 1")};
    const auto add = [&](const char *column, const char *op, const QVariant &v) {
        conditions << QStringLiteral("%1%2 %3 ?")
                          .arg(QLatin1String(table ? table : ""), QLatin1String(column),
                               QLatin1String(op));
        w.values << v;
    };
    // Both ends belong to the window, so the same date in `since` and `until` selects that one
    // day.
    if (f.since.isValid())
        add(c.day, ">=", f.since.toString(Qt::ISODate));
    if (f.until.isValid())
        add(c.day, "<=", f.until.toString(Qt::ISODate));
    const QPair<const char *, QString> texts[] = {
        {c.station, f.station}, {c.plan, f.plan}, {c.fixture, f.fixture}, {c.op, f.operatorName}};
    // A null text means no condition. An empty one that is not null is a condition of its own and
    // selects rows whose column is empty.
    for (const auto &t : texts)
        if (!t.second.isNull())
            add(t.first, "=", t.second);
    w.sql = conditions.join(QStringLiteral(" AND "));
    return w;
}

// Values are bound by position, so the statement must hold the conditions exactly once and no
// other placeholder before them. A query that used the conditions twice would need the values
// twice.
bool select(QSqlQuery &q, const QString &sql, const Where &w, QString *error)
{
    // This has to be set before the query runs; the rows are then read once, front to back, as the
    // callers here do.
    q.setForwardOnly(true);
    bool ok = q.prepare(sql);
    for (int i = 0; ok && i < w.values.size(); ++i)
        q.bindValue(i, w.values[i]);
    if (ok && q.exec())
        return true;
    *error = sqlErrorText(q);
    return false;
}

namespace {

// Runs `sql` (the window's conditions at %1) and makes a row of each result,
// sorted by `before`: the shape of every table read whole.
template <class Row, class Make, class Before>
bool readRows(QSqlDatabase &db, const QString &sql, const Where &w, Make make, Before before,
              QVector<Row> *rows, QString *error)
{
    // The conditions replace %1, so any other percent sign followed by a digit in `sql` would be
    // taken for a place as well. The sort runs over the whole vector, including rows that were in
    // it before the call.
    QSqlQuery q(db);
    if (!select(q, sql.arg(w.sql), w, error))
        return false;
    while (q.next())
        *rows << make(q);
    std::sort(rows->begin(), rows->end(), before);
    return true;
}

// The units are counted as distinct over the window, so one that fails a step on two days counts
// once while its failures count twice. The share divides a step's sum by the window function's sum
// over all groups; the cast keeps that from being a whole-number division. Sums of 30 and 10 give
// 0.75 and 0.25.
bool readPareto(QSqlDatabase &db, const ReportFilter &f, QVector<ParetoRow> *rows, QString *error)
{
    return readRows(
        db,
        QStringLiteral("SELECT step, SUM(fail), SUM(error), COUNT(DISTINCT dut_id),"
                       " CAST(SUM(fail + error) AS DOUBLE PRECISION)"
                       " / SUM(SUM(fail + error)) OVER ()"
                       " FROM report_step_days WHERE %1 GROUP BY step"),
        whereOf(f, kDayColumns),
        [](const QSqlQuery &q) {
            // The columns are taken by position, so the SELECT list and the fields of ParetoRow
            // must change together.
            return ParetoRow{q.value(0).toString(), q.value(1).toLongLong(),
                             q.value(2).toLongLong(), q.value(3).toLongLong(),
                             q.value(4).toDouble()};
        },
        // Most first; ties by name, byte by byte, the same in both stores.
        [](const ParetoRow &a, const ParetoRow &b) {
            const qint64 na = a.fail + a.error, nb = b.fail + b.error;
            return na != nb ? na > nb : a.step < b.step;
        },
        rows, error);
}

// The sums of the window per measurement and its limits, then the mean, the
// sample standard deviation (from the sums about the limits' centre; a
// variance within rounding of none is none) and Cpk.
const char kMeasurementSql[] =
    "WITH g AS (SELECT step, measurement, unit, has_low, low, has_high, high, ref,"
    " SUM(n) AS n, SUM(sum_d) AS s, SUM(sumsq_d) AS q, MIN(min_value) AS mn,"
    " MAX(max_value) AS mx FROM %4 WHERE %1"
    " GROUP BY step, measurement, unit, has_low, low, has_high, high, ref),"
    " st AS (SELECT g.*, ref + s / n AS mean, CASE WHEN n > 1 THEN sqrt(CASE WHEN"
    " q - s * s / n > q * 1e-12 THEN (q - s * s / n) / (n - 1) ELSE 0 END) END AS sd FROM g)"
    " SELECT step, measurement, unit, has_low, low, has_high, high, n, mean, sd, mn, mx,"
    " CASE WHEN sd > 0 AND (has_low = 1 OR has_high = 1) THEN (CASE WHEN has_low = 1 AND has_high "
    "= 1 THEN (CASE WHEN"
    " high - mean < mean - low THEN high - mean ELSE mean - low END) WHEN has_high = 1"
    " THEN high - mean ELSE mean - low END) / (3 * sd) END, %2, %3 FROM st";

// A measurement and its limits as one text, to find a histogram's row by.
QString measurementKey(const MeasurementRow &m)
{
    // Seventeen significant digits tell any two different doubles apart, so limits that differ in
    // the last bit still get keys of their own. The sums' row and its bins come from separate
    // queries and meet through this text alone.
    return QStringList{m.step,
                       m.name,
                       m.unit,
                       QString::number(int(m.hasLow)),
                       QString::number(m.low, 'g', 17),
                       QString::number(int(m.hasHigh)),
                       QString::number(m.high, 'g', 17)}
        .join(QChar(0x1f));
}

// The columns from `first` on: step, measurement, unit, has_low, low, has_high, high.
MeasurementRow keyColumns(const QSqlQuery &q, int first)
{
    // Both measurement queries must list these seven columns in this order. A limit that is NULL
    // reads as 0, so `low` and `high` mean something only where their flag is set.
    MeasurementRow m;
    m.step = q.value(first).toString();
    m.name = q.value(first + 1).toString();
    m.unit = q.value(first + 2).toString();
    m.hasLow = q.value(first + 3).toInt() != 0;
    m.low = q.value(first + 4).toDouble();
    m.hasHigh = q.value(first + 5).toInt() != 0;
    m.high = q.value(first + 6).toDouble();
    return m;
}

// The positions follow the final SELECT of kMeasurementSql, with the bin width and origin as its
// last two columns.
MeasurementRow measurementRow(const QSqlQuery &q)
{
    MeasurementRow m = keyColumns(q, 0);
    m.n = q.value(7).toLongLong();
    m.mean = q.value(8).toDouble();
    // A single value has a NULL deviation, while several equal ones have a deviation of 0. The
    // flag keeps the two apart, as both read as 0 here.
    m.hasSd = !q.value(9).isNull();
    m.sd = q.value(9).toDouble();
    m.min = q.value(10).toDouble();
    m.max = q.value(11).toDouble();
    // Cpk is the distance from the mean to the nearer limit over three deviations: limits 4.8 and
    // 5.2, mean 5.1 and deviation 0.02 give 0.1 / 0.06, about 1.67. It is NULL where the deviation
    // is NULL or 0, or where there is no limit.
    m.hasCpk = !q.value(12).isNull();
    m.cpk = q.value(12).toDouble();
    m.binWidth = q.value(13).toDouble();
    m.binOrigin = q.value(14).toDouble();
    return m;
}

bool readBins(QSqlDatabase &db, const MeasurementTables &tables, const Where &w,
              QVector<MeasurementRow> *rows, const QHash<QString, int> &index, QString *error)
{
    QSqlQuery q(db);
    if (!select(q,
                QStringLiteral("SELECT step, measurement, unit, has_low, low, has_high, high,"
                               " bin, SUM(n) FROM %2 WHERE %1"
                               " GROUP BY step, measurement, unit, has_low, low, has_high, high,"
                               " bin")
                    .arg(w.sql, QLatin1String(tables.bins)),
                w, error))
        return false;
    // Bins of measurements that are not in `rows`, such as those without limits, find no entry in
    // the index and are passed over.
    while (q.next()) {
        const auto it = index.constFind(measurementKey(keyColumns(q, 0)));
        if (it != index.constEnd())
            (*rows)[*it].bins << qMakePair(q.value(7).toInt(), q.value(8).toLongLong());
    }
    // The query sets no order, so the bins are put in order of their number here.
    for (MeasurementRow &m : *rows)
        std::sort(m.bins.begin(), m.bins.end());
    return true;
}

bool readMeasurements(QSqlDatabase &db, const ReportFilter &f, bool histograms,
                      QVector<MeasurementRow> *rows, QVector<MeasurementRow> *info, QString *error)
{
    // The same conditions serve the sums and the bins, and both tables come from one entry of
    // kMeasurementTables, so a histogram covers the values its row sums up.
    const Where w = whereOf(f, kDayColumns);
    // The per-station sums, where the window takes every fixture and operator.
    const MeasurementTables &tables =
        kMeasurementTables[f.fixture.isNull() && f.operatorName.isNull() ? 1 : 0];
    QSqlQuery q(db);
    if (!select(q,
                QString::fromLatin1(kMeasurementSql)
                    .arg(w.sql, QLatin1String(kBinWidth), QLatin1String(kBinOrigin),
                         QLatin1String(tables.sums)),
                w, error))
        return false;
    // Without `info`, as when only the text is wanted, measurements that have no limits are
    // dropped.
    while (q.next()) {
        MeasurementRow m = measurementRow(q);
        // A count against 0..0 has no capability: its rate of defects says it.
        if (attributeLimits(m))
            m.hasCpk = false;
        // Values without limits are the page's (one line each), not the table's.
        if (m.hasLow || m.hasHigh)
            *rows << m;
        else if (info)
            *info << m;
    }
    // Nearest their limits first; those that do not vary last.
    std::sort(rows->begin(), rows->end(), [](const MeasurementRow &a, const MeasurementRow &b) {
        // Rows with a Cpk come before those without, the lowest first: 0.8, 1.67, then the rest by
        // step, name and limits. Cleared Cpks therefore have to be cleared before this sort.
        if (a.hasCpk != b.hasCpk)
            return a.hasCpk;
        if (a.hasCpk && a.cpk != b.cpk)
            return a.cpk < b.cpk;
        return std::tie(a.step, a.name, a.low, a.high) < std::tie(b.step, b.name, b.low, b.high);
    });
    if (!histograms)
        return true;
    // The index holds positions in `rows`, so it can be built only after the sort, and nothing may
    // reorder the rows until the bins are in.
    QHash<QString, int> index;
    for (int i = 0; i < rows->size(); ++i)
        index.insert(measurementKey((*rows)[i]), i);
    return readBins(db, tables, w, rows, index, error);
}

} // namespace

// reportTableFromName compares with these texts, so a new table needs a case here and an entry in
// that function's list.
const char *reportTableName(ReportTable table)
{
    switch (table) {
    case ReportTable::Yield:
        return "yield";
    case ReportTable::Pareto:
        return "pareto";
    case ReportTable::Measurements:
        return "measurements";
    case ReportTable::Causes:
        return "causes";
    }
    return "";
}

// The match is exact, case included. On an unknown name `table` keeps its value.
bool reportTableFromName(const QString &name, ReportTable *table)
{
    for (ReportTable t :
         {ReportTable::Yield, ReportTable::Pareto, ReportTable::Measurements, ReportTable::Causes})
        if (name == QLatin1String(reportTableName(t))) {
            *table = t;
            return true;
        }
    return false;
}

namespace {

// One table of the report (the causes' with the Pareto they follow).
bool readTable(QSqlDatabase &db, const ReportFilter &filter, ReportTable t, bool histograms,
               Report *r, QString *error)
{
    switch (t) {
    case ReportTable::Yield:
        return readGroups(db, filter, r, error);
    case ReportTable::Pareto:
        return readPareto(db, filter, &r->pareto, error);
    case ReportTable::Measurements:
        return readMeasurements(db, filter, histograms, &r->measurements,
                                histograms ? &r->info : nullptr, error);
    case ReportTable::Causes:
        break;
    }
    // readCauses takes the Pareto's rows as input. They are read into a local list, so asking for
    // the causes alone leaves the report's own Pareto empty.
    QVector<ParetoRow> pareto;
    return readPareto(db, filter, &pareto, error) &&
           readCauses(db, filter, pareto, &r->causes, error);
}

} // namespace

bool readReport(const QString &dbUrl, const ReportFilter &filter,
                const QVector<ReportTable> &tables, Report *report, QString *error, bool histograms)
{
    RecordDb records(dbUrl);
    if (!records.open(RecordDb::Access::ReadOnly, error))
        return false;
    QSqlDatabase db = records.database();
    // The tables gather in a local report, and the caller's is assigned only at the end, past the
    // error return.
    Report r;
    bool ok = true;
    // Once a table fails the rest are not read, so the first error's text is the one kept; `page`
    // is then false and the page's extra reads are skipped too.
    for (ReportTable t : tables)
        ok = ok && readTable(db, filter, t, histograms, &r, error);
    // `histograms` also stands for the page as a whole: it turns on the reads that the text does
    // without.
    const bool page = histograms && ok;
    if (page && tables.contains(ReportTable::Yield))
        ok = readGoldenRuns(db, filter, &r.golden, error);
    // readDefectUnits is given the measurements that the loop above has filled, so it has to come
    // after it.
    if (ok && page && tables.contains(ReportTable::Measurements))
        ok = readLinkMeasurements(db, filter, &r.link, error) &&
             readDefectUnits(db, filter, &r.measurements, error);
    if (page && tables.contains(ReportTable::Pareto))
        ok = readCauses(db, filter, r.pareto, &r.causes, error) &&
             readParetoDetail(records, filter, &r, error);
    // The store's shown URL goes in front of what the reads reported. A failure to open returns
    // earlier, with the text open() set.
    if (!ok) {
        *error = QStringLiteral("%1: %2").arg(records.shownUrl(), *error);
        return false;
    }
    *report = r;
    return true;
}

} // namespace factory
