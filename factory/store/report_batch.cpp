// What a set of records adds to the report's tables, summed here before it
// goes out: a few rows per day, station and measurement rather than a second
// pass of the database over every value just stored. The figures are the
// ones the tables' SQL makes of the runs already there (report_aggregates.cpp).
#include "factory/store/aggregates.h"
#include "factory/store/store_internal.h"

#include <QMap>

#include <algorithm>
#include <cmath>

namespace factory {

namespace {

struct UnitSums {
    QString firstKey, firstDay, firstStation, firstPlan, firstFixture, firstOperator, lastKey;
    QString firstPassKey; // the earliest run that passed; empty: none did
    bool firstPass = false, lastPass = false;
    int runs = 0;
};

struct ValueSums {
    QVariantList key; // day, station, plan, fixture, operator, step, measurement, unit, limits
    double ref = 0, sum = 0, squares = 0, min = 0, max = 0;
    qint64 n = 0;
};

// Ordered by key: every transaction updates the rows it shares with another (the day's) in
// the same order, so two stores at once wait for each other and never deadlock.
struct BatchSums {
    QMap<QString, UnitSums> units;
    QMap<QString, QPair<QVariantList, QPair<int, int>>> steps; // key, fail and error
    // At each grain of kMeasurementTables.
    QMap<QString, ValueSums> values[2];
    QMap<QString, QPair<QVariantList, qint64>> bins[2]; // key and bin, count
};

// A text never set is the empty text here, as in the record's own tables.
QVariant text(const QString &s)
{
    return s.isNull() ? QVariant(QStringLiteral("")) : QVariant(s);
}

QString keyText(const QVariantList &key)
{
    QStringList parts;
    for (const QVariant &v : key)
        parts << (v.type() == QVariant::Double ? QString::number(v.toDouble(), 'g', 17)
                                               : v.toString());
    return parts.join(QChar(0x1f));
}

// The bin of the histogram, as kBinWidth and kBinOrigin say: the outermost
// bins by comparison, before any division.
int binOf(const Measurement &m, double low, double high)
{
    const double one = m.hasLow ? low : high;
    const double two = (high - low) / 16, single = std::fabs(one) / 16;
    const double width = m.hasLow && m.hasHigh && two > 1e-300 ? two
                         : single > 1e-300                     ? single
                                                               : 1.0 / 16;
    const double d = m.value - one;
    const int lo = m.hasLow ? -8 : -40, hi = !m.hasHigh ? 39 : !m.hasLow ? 7 : 23;
    if (!(d >= lo * width))
        return lo;
    if (d >= (hi + 1) * width)
        return hi;
    return std::max(lo, std::min(hi, int(std::floor(d / width))));
}

void addUnit(BatchSums *b, const Record &r, const QString &day)
{
    const QString key = isoTime(r.startTime) + QLatin1Char(' ') + r.runId;
    const bool pass = r.outcome == Outcome::Pass;
    UnitSums &u = b->units[r.dutId];
    if (u.runs == 0 || key < u.firstKey)
        u.firstKey = key, u.firstDay = day, u.firstStation = r.station, u.firstPlan = r.planName,
        u.firstFixture = r.fixtureId, u.firstOperator = r.operatorName, u.firstPass = pass;
    if (u.runs == 0 || key > u.lastKey)
        u.lastKey = key, u.lastPass = pass;
    if (pass && (u.firstPassKey.isEmpty() || key < u.firstPassKey))
        u.firstPassKey = key;
    ++u.runs;
}

// `where`: the place columns of the grain (kMeasurementTables[grain]).
void addValue(BatchSums *b, int grain, const QVariantList &where, const Step &s,
              const Measurement &m)
{
    const double low = m.hasLow ? m.low : 0, high = m.hasHigh ? m.high : 0;
    const QVariantList key =
        where + QVariantList{text(s.name), text(m.name),   text(m.unit), int(m.hasLow),
                             low,          int(m.hasHigh), high};
    const QString id = keyText(key);
    ValueSums &v = b->values[grain][id];
    if (v.n == 0) {
        v.key = key;
        v.ref = m.hasLow && m.hasHigh ? (m.low + m.high) / 2 : m.hasLow ? m.low : high;
        v.min = v.max = m.value;
    }
    const double d = m.value - v.ref;
    v.sum += d;
    v.squares += d * d;
    v.min = std::min(v.min, m.value);
    v.max = std::max(v.max, m.value);
    ++v.n;
    const int bin = binOf(m, low, high);
    auto &count = b->bins[grain][id + QChar(0x1f) + QString::number(bin)];
    count.first = key + QVariantList{bin};
    ++count.second;
}

void addRecord(BatchSums *b, const Record &r)
{
    const QString day = r.startTime.toUTC().date().toString(Qt::ISODate);
    addUnit(b, r, day);
    const QVariantList where{day, text(r.station), text(r.planName), text(r.fixtureId),
                             text(r.operatorName)};
    for (const Step &s : r.steps) {
        if (s.outcome == Outcome::Fail || s.outcome == Outcome::Error) {
            const QVariantList key = where + QVariantList{text(s.name), text(r.dutId)};
            auto &counts = b->steps[keyText(key)];
            counts.first = key;
            (s.outcome == Outcome::Fail ? counts.second.first : counts.second.second) += 1;
        }
        for (const Measurement &m : s.measurements)
            if (std::isfinite(m.value)) {
                addValue(b, 0, where, s, m);
                addValue(b, 1, where.mid(0, 3), s, m);
            }
    }
}

// The key columns of a grain's tables, the place first.
QStringList measurementColumns(const MeasurementTables &t)
{
    return measurementKeyColumns(t).split(QStringLiteral(", "));
}

bool writeUnits(QSqlDatabase &db, const BatchSums &b, QString *error)
{
    RowWriter w(db, QStringLiteral("report_units"),
                {"dut_id", "first_key", "first_day", "first_station", "first_plan", "first_fixture",
                 "first_operator", "first_pass", "last_key", "last_pass", "runs", "first_pass_key"},
                QLatin1String(kUnitsMerge));
    for (auto it = b.units.begin(); it != b.units.end(); ++it) {
        const UnitSums &u = it.value();
        if (!w.add({text(it.key()), u.firstKey, u.firstDay, text(u.firstStation), text(u.firstPlan),
                    text(u.firstFixture), text(u.firstOperator), int(u.firstPass), u.lastKey,
                    int(u.lastPass), u.runs, text(u.firstPassKey)},
                   error))
            return false;
    }
    return w.flush(error);
}

bool writeSteps(QSqlDatabase &db, const BatchSums &b, QString *error)
{
    RowWriter w(db, QStringLiteral("report_step_days"),
                {"day", "station", "plan_name", "fixture_id", "operator", "step", "dut_id", "fail",
                 "error"},
                QLatin1String(kStepsMerge));
    for (const auto &s : b.steps)
        if (!w.add(s.first + QVariantList{s.second.first, s.second.second}, error))
            return false;
    return w.flush(error);
}

bool writeValues(QSqlDatabase &db, const BatchSums &b, int grain, QString *error)
{
    const MeasurementTables &t = kMeasurementTables[grain];
    RowWriter sums(db, QLatin1String(t.sums),
                   measurementColumns(t) +
                       QStringList{"ref", "n", "sum_d", "sumsq_d", "min_value", "max_value"},
                   sumsMerge(t));
    for (const ValueSums &v : b.values[grain])
        if (!sums.add(v.key + QVariantList{v.ref, v.n, v.sum, v.squares, v.min, v.max}, error))
            return false;
    // Every sum before any bin, whatever number of statements each takes: two transactions
    // that took their rows in different orders across the tables would lock each other out.
    if (!sums.flush(error))
        return false;
    RowWriter bins(db, QLatin1String(t.bins), measurementColumns(t) + QStringList{"bin", "n"},
                   binsMerge(t));
    for (const auto &c : b.bins[grain])
        if (!bins.add(c.first + QVariantList{c.second}, error))
            return false;
    return bins.flush(error);
}

} // namespace

bool addToAggregates(QSqlDatabase &db, const QVector<const Record *> &records, QString *error)
{
    BatchSums b;
    // A golden unit verifies the fixture: its runs are no part of the line's figures.
    for (const Record *r : records)
        if (!r->golden)
            addRecord(&b, *r);
    return writeUnits(db, b, error) && writeSteps(db, b, error) && writeValues(db, b, 0, error) &&
           writeValues(db, b, 1, error);
}

} // namespace factory
