// What a set of records adds to the report's tables, summed here before it
// goes out: a few rows per day, station and measurement rather than a second
// pass of the database over every value just stored. The figures are the
// ones the tables' SQL makes of the runs already there (report_aggregates.cpp).
#include "factory/store/aggregates.h"
#include "factory/store/store_internal.h"

#include <QHash>
#include <QMap>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace factory {

namespace {

struct UnitSums {
    QString firstKey, firstDay, firstStation, firstPlan, firstFixture, firstOperator, lastKey;
    QString firstPassKey; // the earliest run that passed; empty: none did
    bool firstPass = false, lastPass = false;
    int runs = 0;
};

struct ValueSums {
    double sum = 0, squares = 0, min = 0, max = 0;
    qint64 n = 0;
};

// A measurement as the tables key it, past the place: its step, name, unit and limits.
struct MeasurementKey {
    QString step, name, unit;
    bool hasLow = false, hasHigh = false;
    double low = 0, high = 0;
};

// Limits compared as the key's text compares them: every NaN alike.
quint64 limitBits(double x)
{
    if (std::isnan(x))
        x = std::numeric_limits<double>::quiet_NaN();
    quint64 bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

bool operator==(const MeasurementKey &a, const MeasurementKey &b)
{
    return a.hasLow == b.hasLow && a.hasHigh == b.hasHigh && limitBits(a.low) == limitBits(b.low) &&
           limitBits(a.high) == limitBits(b.high) && a.step == b.step && a.name == b.name &&
           a.unit == b.unit;
}

uint qHash(const MeasurementKey &k, uint seed = 0)
{
    return ::qHash(k.step, seed) ^ ::qHash(k.name, seed + 1) ^ ::qHash(k.unit, seed + 2) ^
           ::qHash(limitBits(k.low) * 3 + limitBits(k.high) * 7 + k.hasLow + 2 * k.hasHigh, seed);
}

// Each place and each measurement once per set, by number: a value adds to its row by two
// look-ups of numbers, and the key's text is made once per row, not once per value.
struct Interned {
    QHash<QStringList, int> placeIds;
    QVector<QVariantList> places;
    QHash<MeasurementKey, int> measurementIds;
    QVector<QVariantList> measurements; // step, measurement, unit, has_low, low, has_high, high
    QVector<double> refs;

    int place(const QStringList &where);
    int measurement(const Step &s, const Measurement &m);
};

// A row of a grain: its place and measurement; with the bin, a histogram's.
quint64 rowId(int place, int measurement, int bin = 0)
{
    return (quint64(uint(place)) << 40) | (quint64(uint(measurement)) << 8) | quint64(bin + 64);
}

// Ordered by key when written: every transaction updates the rows it shares with another (the
// day's) in the same order, so two stores at once wait for each other and never deadlock.
struct BatchSums {
    QMap<QString, UnitSums> units;
    QMap<QString, QPair<QVariantList, QPair<int, int>>> steps; // key, fail and error
    Interned keys;
    // At each grain of kMeasurementTables.
    QHash<quint64, ValueSums> values[2];
    QHash<quint64, qint64> bins[2]; // count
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

int Interned::place(const QStringList &where)
{
    auto it = placeIds.constFind(where);
    if (it != placeIds.constEnd())
        return it.value();
    QVariantList key;
    for (const QString &column : where)
        key << text(column);
    places << key;
    return *placeIds.insert(where, int(places.size()) - 1);
}

int Interned::measurement(const Step &s, const Measurement &m)
{
    const double low = m.hasLow ? m.low : 0, high = m.hasHigh ? m.high : 0;
    const MeasurementKey k{s.name, m.name, m.unit, m.hasLow, m.hasHigh, low, high};
    auto it = measurementIds.constFind(k);
    if (it != measurementIds.constEnd())
        return it.value();
    measurements << QVariantList{text(s.name), text(m.name),   text(m.unit), int(m.hasLow),
                                 low,          int(m.hasHigh), high};
    refs << (m.hasLow && m.hasHigh ? (m.low + m.high) / 2 : m.hasLow ? m.low : high);
    return *measurementIds.insert(k, int(measurements.size()) - 1);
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

void addValue(BatchSums *b, int grain, int place, int measurement, const Measurement &m)
{
    const double ref = b->keys.refs[measurement];
    ValueSums &v = b->values[grain][rowId(place, measurement)];
    if (v.n == 0)
        v.min = v.max = m.value;
    const double d = m.value - ref;
    v.sum += d;
    v.squares += d * d;
    v.min = std::min(v.min, m.value);
    v.max = std::max(v.max, m.value);
    ++v.n;
    const double low = m.hasLow ? m.low : 0, high = m.hasHigh ? m.high : 0;
    ++b->bins[grain][rowId(place, measurement, binOf(m, low, high))];
}

void addRecord(BatchSums *b, const Record &r)
{
    const QString day = r.startTime.toUTC().date().toString(Qt::ISODate);
    addUnit(b, r, day);
    const QVariantList where{day, text(r.station), text(r.planName), text(r.fixtureId),
                             text(r.operatorName)};
    const QStringList place{day, r.station, r.planName, r.fixtureId, r.operatorName};
    const int places[2] = {b->keys.place(place), b->keys.place(place.mid(0, 3))};
    for (const Step &s : r.steps) {
        if (s.outcome == Outcome::Fail || s.outcome == Outcome::Error) {
            const QVariantList key = where + QVariantList{text(s.name), text(r.dutId)};
            auto &counts = b->steps[keyText(key)];
            counts.first = key;
            (s.outcome == Outcome::Fail ? counts.second.first : counts.second.second) += 1;
        }
        for (const Measurement &m : s.measurements)
            if (std::isfinite(m.value)) {
                const int id = b->keys.measurement(s, m);
                addValue(b, 0, places[0], id, m);
                addValue(b, 1, places[1], id, m);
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

// A grain's rows in the order of their keys' text, each with its key.
template <typename Sums>
QVector<QPair<QString, typename Sums::const_iterator>> inKeyOrder(const Interned &keys,
                                                                  const Sums &rows, bool bins)
{
    QVector<QPair<QString, typename Sums::const_iterator>> out;
    out.reserve(rows.size());
    for (auto it = rows.constBegin(); it != rows.constEnd(); ++it) {
        const int place = int(it.key() >> 40), measurement = int((it.key() >> 8) & 0xffffffff);
        QString id = keyText(keys.places[place] + keys.measurements[measurement]);
        if (bins)
            id += QChar(0x1f) + QString::number(int(it.key() & 0xff) - 64);
        out.append({id, it});
    }
    std::sort(out.begin(), out.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });
    return out;
}

QVariantList rowKey(const Interned &keys, quint64 id)
{
    return keys.places[int(id >> 40)] + keys.measurements[int((id >> 8) & 0xffffffff)];
}

bool writeValues(QSqlDatabase &db, const BatchSums &b, int grain, QString *error)
{
    const MeasurementTables &t = kMeasurementTables[grain];
    RowWriter sums(db, QLatin1String(t.sums),
                   measurementColumns(t) +
                       QStringList{"ref", "n", "sum_d", "sumsq_d", "min_value", "max_value"},
                   sumsMerge(t));
    for (const auto &row : inKeyOrder(b.keys, b.values[grain], false)) {
        const ValueSums &v = row.second.value();
        const int measurement = int((row.second.key() >> 8) & 0xffffffff);
        if (!sums.add(rowKey(b.keys, row.second.key()) + QVariantList{b.keys.refs[measurement], v.n,
                                                                      v.sum, v.squares, v.min,
                                                                      v.max},
                      error))
            return false;
    }
    // Every sum before any bin, whatever number of statements each takes: two transactions
    // that took their rows in different orders across the tables would lock each other out.
    if (!sums.flush(error))
        return false;
    RowWriter bins(db, QLatin1String(t.bins), measurementColumns(t) + QStringList{"bin", "n"},
                   binsMerge(t));
    for (const auto &row : inKeyOrder(b.keys, b.bins[grain], true))
        if (!bins.add(rowKey(b.keys, row.second.key()) +
                          QVariantList{int(row.second.key() & 0xff) - 64, row.second.value()},
                      error))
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
