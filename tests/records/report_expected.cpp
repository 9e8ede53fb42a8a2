/*
 * Works out in memory, with plain loops over the test's records, the figures a report on them
 * should show, and checks a report against them. expectedReport fills one Report part by part:
 * yield and group figures count units, each placed by its first run among all the records, while
 * Pareto, cause, measurement and link figures count the runs that fall in the window themselves.
 * expectSameReport then compares two reports part by part, exactly for counts and within a
 * relative tolerance for computed values. Two helpers prepare test input: one takes a database
 * back to schema version 2, the other writes records out as JSON files.
 */
#include "report_expected.h"

#include "record_samples.h"
#include "record_store.h"

#include <QFile>
#include <QMap>
#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <tuple>

namespace records_test {

using namespace factory;

namespace {

// Days are UTC days and both ends are included: since = until = 22 December keeps the runs started
// on that day and no others. An invalid date leaves its end open.
bool inWindow(const ReportFilter &f, const Record &r)
{
    const QDate day = r.startTime.toUTC().date();
    // A null filter string matches everything. An empty one that is not null matches only records
    // whose field is empty too, so the two must not be swapped.
    const auto is = [](const QString &wanted, const QString &value) {
        return wanted.isNull() || wanted == value;
    };
    return (!f.since.isValid() || day >= f.since) && (!f.until.isValid() || day <= f.until) &&
           is(f.station, r.station) && is(f.plan, r.planName) && is(f.fixture, r.fixtureId) &&
           is(f.operatorName, r.operatorName);
}

// Each unit's runs, first run first.
QMap<QString, QVector<const Record *>> unitsOf(const QVector<Record> &records)
{
    // The map holds pointers into `records`, which must outlive it and must not be resized while
    // it is in use. Each list has at least one run, so first() and last() need no check in the
    // callers.
    QMap<QString, QVector<const Record *>> byUnit;
    for (const Record &r : records)
        byUnit[r.dutId] << &r;
    for (auto &runs : byUnit)
        std::sort(runs.begin(), runs.end(), [](const Record *a, const Record *b) {
            // The run id settles equal start times, so which run is first and which is last does
            // not depend on the order of the records.
            return std::tie(a->startTime, a->runId) < std::tie(b->startTime, b->runId);
        });
    return byUnit;
}

// The window's units by station, fixture and operator, and in all, counted run by run.
void expectedGroups(const QVector<Record> &records, const ReportFilter &f, Report *report)
{
    // A unit belongs to the station, fixture and operator of its first run, even if it was
    // retested elsewhere. The window is tested on that run alone: a unit first run the day before
    // `since` is left out with all its retests, and a unit that is in brings its later runs along,
    // those after `until` included.
    QMap<QString, GroupRow> stations, fixtures, operators;
    for (const auto &runs : unitsOf(records)) {
        const Record &first = *runs.first();
        if (!inWindow(f, first))
            continue;
        // No fault found means that the first run did not pass but a later one did on the same UTC
        // day. Fail then Pass on one day gives 1 retest, 1 final pass, 1 failed first and 1 no
        // fault found; with the Pass on the next day the last figure is 0 and the others stay.
        bool retestPassed = false;
        for (const Record *r : runs)
            retestPassed =
                retestPassed || (r != &first && r->outcome == Outcome::Pass &&
                                 r->startTime.toUTC().date() == first.startTime.toUTC().date());
        // operator[] makes a station's, fixture's or operator's row on first use. The three maps
        // are separate, so no insertion here disturbs a pointer taken from another one.
        for (GroupRow *g : {&report->total, &stations[first.station], &fixtures[first.fixtureId],
                            &operators[first.operatorName]}) {
            ++g->units;
            g->firstPass += first.outcome == Outcome::Pass;
            g->finalPass += runs.last()->outcome == Outcome::Pass;
            g->retests += runs.size() - 1;
            g->failedFirst += first.outcome != Outcome::Pass;
            g->noFaultFound += first.outcome != Outcome::Pass && retestPassed;
        }
    }
    const QPair<QMap<QString, GroupRow> *, QVector<GroupRow> *> lists[] = {
        {&stations, &report->stations},
        {&fixtures, &report->fixtures},
        {&operators, &report->operators}};
    // The maps iterate by key, so each list comes out sorted by name, the order in which
    // expectSameReport walks it.
    for (const auto &l : lists)
        for (auto it = l.first->begin(); it != l.first->end(); ++it) {
            it.value().name = it.key();
            *l.second << it.value();
        }
}

QVector<YieldRow> expectedYield(const QVector<Record> &records, const ReportFilter &f)
{
    // ISO day text sorts as the dates do, so the rows come out by day, then station, then plan.
    QMap<std::tuple<QString, QString, QString>, YieldRow> rows;
    for (const auto &runs : unitsOf(records)) {
        const Record &first = *runs.first();
        const QDate day = first.startTime.toUTC().date();
        if (!inWindow(f, first))
            continue;
        YieldRow &y = rows[{day.toString(Qt::ISODate), first.station, first.planName}];
        y.day = day.toString(Qt::ISODate);
        y.station = first.station;
        y.plan = first.planName;
        ++y.units;
        y.firstPass += first.outcome == Outcome::Pass;
        y.finalYield += runs.last()->outcome == Outcome::Pass; // a count until the end
        y.retests += runs.size() - 1;
    }
    QVector<YieldRow> out;
    // Each row is copied before its counts become shares. A row exists only once a unit was
    // counted in it, so units is at least 1. With 4 units, 3 passing first and all 4 in the end,
    // the yields are 0.75 and 1.
    for (YieldRow y : rows) {
        y.firstPassYield = double(y.firstPass) / y.units;
        y.finalYield /= y.units;
        out << y;
    }
    return out;
}

// Unlike the yield, this tests the window on each run: a retest inside it counts even when the
// unit's first run was earlier. A step that fails in three runs of one unit adds 3 to its failures
// and 1 to its units.
QVector<ParetoRow> expectedPareto(const QVector<Record> &records, const ReportFilter &f)
{
    QMap<QString, ParetoRow> rows;
    QMap<QString, QSet<QString>> units;
    qint64 all = 0;
    for (const Record &r : records) {
        if (!inWindow(f, r))
            continue;
        for (const Step &s : r.steps) {
            if (s.outcome != Outcome::Fail && s.outcome != Outcome::Error)
                continue;
            ParetoRow &p = rows[s.name];
            p.step = s.name;
            (s.outcome == Outcome::Fail ? p.fail : p.error) += 1;
            units[s.name].insert(r.dutId);
            ++all;
        }
    }
    QVector<ParetoRow> out;
    for (ParetoRow p : rows) {
        p.units = units[p.step].size();
        // The share is of all failed and errored steps in the window, not of runs: 3 fails and 1
        // error out of 10 give 0.4. Without failures there are no rows, so there is no division by
        // 0.
        p.share = double(p.fail + p.error) / all;
        out << p;
    }
    // The sort must be stable: rows arrive in name order from the map, and steps with equal counts
    // have to keep it.
    std::stable_sort(out.begin(), out.end(), [](const ParetoRow &a, const ParetoRow &b) {
        return a.fail + a.error > b.fail + b.error;
    });
    return out;
}

// The first five Pareto steps' failed and errored runs and their units, day by day.
QVector<CauseRow> expectedCauses(const QVector<Record> &records, const ReportFilter &f,
                                 const QVector<ParetoRow> &pareto)
{
    // expectedPareto's order is the ranking here. With fewer than five rows mid() returns what
    // there is, and an empty Pareto gives no causes.
    QStringList leading;
    for (const ParetoRow &p : pareto.mid(0, 5))
        leading << p.step;
    // Keyed by rank and then ISO day, the rows come out in Pareto order with each step's days
    // ascending. A day without a failure of the step gets no row.
    QMap<QPair<int, QString>, CauseRow> rows;
    QMap<QPair<int, QString>, QSet<QString>> units;
    for (const Record &r : records) {
        if (!inWindow(f, r))
            continue;
        const QString day = r.startTime.toUTC().date().toString(Qt::ISODate);
        for (const Step &s : r.steps) {
            // indexOf gives -1 for a step outside the leading ones, which the next test drops.
            const int rank = int(leading.indexOf(s.name));
            if (rank < 0 || (s.outcome != Outcome::Fail && s.outcome != Outcome::Error))
                continue;
            CauseRow &c = rows[{rank, day}];
            c.step = s.name, c.day = day;
            (s.outcome == Outcome::Fail ? c.fail : c.error) += 1;
            units[{rank, day}].insert(r.dutId);
        }
    }
    QVector<CauseRow> out;
    for (auto it = rows.begin(); it != rows.end(); ++it) {
        it.value().units = units.value(it.key()).size();
        out << it.value();
    }
    return out;
}

// The runs' link measurements (golden units' aside), by name and limits.
QVector<MeasurementRow> expectedLink(const QVector<Record> &records, const ReportFilter &f)
{
    // The same name with another unit or other limits is a row of its own. Both maps share the
    // key, so a row always has at least one value when the mean, minimum and maximum are taken.
    QMap<QStringList, MeasurementRow> rows;
    QMap<QStringList, QVector<double>> values;
    for (const Record &r : records)
        if (inWindow(f, r) && !r.golden)
            for (const Measurement &m : r.link) {
                const QStringList key{m.name,
                                      m.unit,
                                      QString::number(m.hasLow),
                                      QString::number(m.low),
                                      QString::number(m.hasHigh),
                                      QString::number(m.high)};
                MeasurementRow &row = rows[key];
                row.step = QStringLiteral("link");
                row.name = m.name, row.unit = m.unit;
                // A limit that is absent is stored as 0; hasLow and hasHigh tell it from a real
                // limit of 0.
                row.hasLow = m.hasLow, row.low = m.hasLow ? m.low : 0;
                row.hasHigh = m.hasHigh, row.high = m.hasHigh ? m.high : 0;
                values[key] << m.value;
            }
    QVector<MeasurementRow> out;
    for (auto it = rows.begin(); it != rows.end(); ++it) {
        const QVector<double> &v = values[it.key()];
        MeasurementRow m = it.value();
        m.n = v.size();
        m.mean = std::accumulate(v.begin(), v.end(), 0.0) / double(m.n);
        m.min = *std::min_element(v.begin(), v.end());
        m.max = *std::max_element(v.begin(), v.end());
        out << m;
    }
    return out;
}

// Per attribute measurement the window's units (by their first run) with a count above 0 in
// a run of the window.
void expectedDefectUnits(const QVector<Record> &records, const ReportFilter &f,
                         QVector<MeasurementRow> *rows)
{
    // A unit counts only if its first run is in the window, the same rule as for the unit totals,
    // so the defect units can be set against total.units.
    QSet<QString> windowUnits;
    for (const auto &runs : unitsOf(records))
        if (inWindow(f, *runs.first()))
            windowUnits.insert(runs.first()->dutId);
    for (MeasurementRow &row : *rows) {
        if (measurementKind(row) != MeasurementKind::Attribute)
            continue;
        // A set, so a unit with a nonzero count in several runs or steps is counted once. The
        // limits are compared only where the measurement has them, as the row holds 0 for an
        // absent one.
        QSet<QString> units;
        for (const Record &r : records)
            if (inWindow(f, r) && !r.golden && windowUnits.contains(r.dutId))
                for (const Step &s : r.steps)
                    for (const Measurement &m : s.measurements)
                        if (s.name == row.step && m.name == row.name && m.hasLow == row.hasLow &&
                            m.hasHigh == row.hasHigh && (!m.hasLow || m.low == row.low) &&
                            (!m.hasHigh || m.high == row.high) && std::isfinite(m.value) &&
                            m.value != 0)
                            units.insert(r.dutId);
        row.defectUnits = units.size();
    }
}

// The histogram's bins as the report documents them.
int binOf(const MeasurementRow &m, double x)
{
    // statistics() puts 16 bins between two limits, numbered 0 to 15 from the low one, and 8 more
    // on either side give -8 to 23. With one limit the origin is that limit: -8 to 39 for a low
    // one, -40 to 7 for a high one.
    const double lo = m.hasLow ? -8 : -40, hi = !m.hasHigh ? 39 : !m.hasLow ? 7 : 23;
    // For limits 0 and 16 the width is 1: 3.5 falls in bin 3, 16 itself in bin 16, the first one
    // past the limit, and 100 in the end bin 23. The clamp is done on doubles, before the cast,
    // because a far outlier may not fit an int.
    const double b = std::floor((x - m.binOrigin) / m.binWidth);
    return int(std::max(lo, std::min(hi, b)));
}

// `m` comes with its names and limits set, and `values` must not be empty, since the mean, minimum
// and maximum are taken without a check.
MeasurementRow statistics(MeasurementRow m, const QVector<double> &values)
{
    m.n = values.size();
    double sum = 0;
    for (double v : values)
        sum += v;
    m.mean = sum / m.n;
    // A second pass over the deviations from the mean, divided by n - 1 below. A single value has
    // no deviation to speak of: hasSd is false and sd is 0.
    double squares = 0;
    for (double v : values)
        squares += (v - m.mean) * (v - m.mean);
    m.min = *std::min_element(values.begin(), values.end());
    m.max = *std::max_element(values.begin(), values.end());
    m.hasSd = m.n > 1;
    m.sd = m.hasSd ? std::sqrt(squares / (m.n - 1)) : 0;
    // Values that do not vary have no Cpk (rounding aside).
    m.hasCpk = m.hasSd && m.sd > 1e-9 * std::max(1.0, std::fabs(m.mean));
    // Tiny spread is taken as rounding: with a mean of 5, an sd up to 5e-9 becomes 0. This has to
    // come before the test for counts, which clears hasCpk too but must leave sd alone, so that
    // counts that vary can still be told from constants.
    if (!m.hasCpk)
        m.sd = 0;
    // Counts against 0..0 (or at most 0) have no capability.
    const bool whole = std::floor(m.min) == m.min && std::floor(m.max) == m.max;
    if ((m.hasLow && m.hasHigh && m.low == 0 && m.high == 0) ||
        (!m.hasLow && m.hasHigh && m.high == 0 && whole && m.min >= 0))
        m.hasCpk = false;
    // An absent limit is 0 here, so `up` or `down` may mean nothing; the next line picks the ones
    // that have a limit. Limits 0 and 10 with mean 6 and sd 1 give min(4, 6) / 3, about 1.33.
    // Where sd is 0 the quotient is not a usable number, so cpk may be read only when hasCpk is
    // set.
    const double up = m.high - m.mean, down = m.mean - m.low;
    m.cpk = (m.hasLow && m.hasHigh ? std::min(up, down) : m.hasHigh ? up : down) / (3 * m.sd);
    const double one = m.hasLow ? m.low : m.high;
    // The width must never be 0, as binOf divides by it. Limits 0 and 8 give 0.5, a lone high
    // limit of 32 gives 2, equal limits 5 and 5 fall back to 5/16, and 0 and 0 to 1/16. In that
    // last case a count of 0 lands in bin 0, 1 in bin 16 and 2 or more in bin 23, so the bins
    // other than 0 hold the nonzero counts.
    const double two = (m.high - m.low) / 16, single = std::fabs(one) / 16;
    m.binWidth = m.hasLow && m.hasHigh && two > 1e-300 ? two : single > 1e-300 ? single : 1.0 / 16;
    m.binOrigin = one;
    QMap<int, qint64> bins;
    // binOf reads binWidth and binOrigin, so both must be set by now. Only bins that hold a value
    // are listed, in ascending order.
    for (double v : values)
        ++bins[binOf(m, v)];
    for (auto it = bins.begin(); it != bins.end(); ++it)
        m.bins << qMakePair(it.key(), it.value());
    return m;
}

QVector<MeasurementRow> expectedMeasurements(const QVector<Record> &records, const ReportFilter &f)
{
    QMap<QStringList, MeasurementRow> keys;
    QMap<QStringList, QVector<double>> values;
    for (const Record &r : records) {
        if (!inWindow(f, r))
            continue;
        for (const Step &s : r.steps)
            for (const Measurement &m : s.measurements) {
                // Values that are not finite would spoil the sums, and without a limit there is
                // neither a Cpk nor an origin for the bins.
                if (!std::isfinite(m.value) || !(m.hasLow || m.hasHigh))
                    continue;
                MeasurementRow row;
                row.step = s.name;
                row.name = m.name;
                row.unit = m.unit;
                row.hasLow = m.hasLow, row.low = m.hasLow ? m.low : 0;
                row.hasHigh = m.hasHigh, row.high = m.hasHigh ? m.high : 0;
                // 17 significant digits tell any two different doubles apart, so limits that
                // differ only in the last place stay separate. The last part is 1 for a high limit
                // only, 2 for a low one only and 3 for both; without it "at most 5" and "0 to 5"
                // would share a key, as an absent limit is stored as 0.
                const QStringList key{s.name,
                                      m.name,
                                      m.unit,
                                      QString::number(row.low, 'g', 17),
                                      QString::number(row.high, 'g', 17),
                                      QString::number(m.hasLow * 2 + m.hasHigh)};
                keys[key] = row;
                values[key] << m.value;
            }
    }
    QVector<MeasurementRow> out;
    for (auto it = keys.begin(); it != keys.end(); ++it)
        out << statistics(it.value(), values[it.key()]);
    // Lowest Cpk first, then the rows without one in key order. The comparison looks at cpk only
    // when both rows have it, because the field may otherwise hold a NaN, which would break the
    // ordering the sort relies on.
    std::stable_sort(out.begin(), out.end(), [](const MeasurementRow &a, const MeasurementRow &b) {
        return a.hasCpk != b.hasCpk ? a.hasCpk : a.hasCpk && a.cpk < b.cpk;
    });
    return out;
}

// The tolerance scales with the expected value: 200 with 1e-12 allows 2e-10. The floor of 1e-12
// keeps it above 0 when 0 is expected, and a `relative` of 0 asks for equality.
void near(double actual, double expected, double relative, const std::string &what)
{
    EXPECT_NEAR(actual, expected, relative * std::max(1e-12, std::fabs(expected))) << what;
}

std::string rowName(const MeasurementRow &m)
{
    return QStringLiteral("%1 / %2 [%3, %4]")
        .arg(m.step, m.name)
        .arg(m.hasLow ? QString::number(m.low) : QStringLiteral("-"))
        .arg(m.hasHigh ? QString::number(m.high) : QStringLiteral("-"))
        .toStdString();
}

// The caller has already matched step, name and limits, so those are not compared again. Minimum,
// maximum and bin origin are taken over from the input and must be equal; sd and Cpk get the wider
// 1e-7, since rounding depends on how the squares are summed.
void expectSameMeasurement(const MeasurementRow &a, const MeasurementRow &e, const std::string &w)
{
    EXPECT_EQ(a.n, e.n) << w;
    EXPECT_EQ(a.unit, e.unit) << w;
    near(a.mean, e.mean, 1e-12, w + " mean");
    near(a.min, e.min, 0, w + " min");
    near(a.max, e.max, 0, w + " max");
    EXPECT_EQ(a.hasSd, e.hasSd) << w;
    near(a.sd, e.sd, 1e-7, w + " sd");
    EXPECT_EQ(a.hasCpk, e.hasCpk) << w;
    if (a.hasCpk && e.hasCpk)
        near(a.cpk, e.cpk, 1e-7, w + " cpk");
    near(a.binWidth, e.binWidth, 1e-15, w + " bin width");
    near(a.binOrigin, e.binOrigin, 0, w + " bin origin");
    EXPECT_EQ(a.bins, e.bins) << w;
    EXPECT_EQ(a.defectUnits, e.defectUnits) << w << " units with a count";
}

} // namespace

// The order matters twice: the causes need the finished Pareto for their ranking, and the defect
// units are written into measurement rows that must already exist.
Report expectedReport(const QVector<Record> &records, const ReportFilter &filter)
{
    Report r;
    expectedGroups(records, filter, &r);
    r.yield = expectedYield(records, filter);
    r.pareto = expectedPareto(records, filter);
    r.causes = expectedCauses(records, filter, r.pareto);
    r.measurements = expectedMeasurements(records, filter);
    expectedDefectUnits(records, filter, &r.measurements);
    r.link = expectedLink(records, filter);
    return r;
}

// An ASSERT that fails ends only this function, leaving the later parts unchecked while the
// calling test goes on. The size checks have to be ASSERTs, because the loops after them index
// both lists by the same number.
void expectSameReport(const Report &actual, const Report &expected, const QString &what)
{
    const std::string w = what.toStdString();
    const auto yieldRows = [](const Report &r) {
        QString text;
        for (const YieldRow &y : r.yield)
            text += QStringLiteral("%1 %2 %3 %4\n").arg(y.day, y.station, y.plan).arg(y.units);
        return text.toStdString();
    };
    ASSERT_EQ(actual.yield.size(), expected.yield.size()) << w << "\n"
                                                          << yieldRows(actual) << "expected:\n"
                                                          << yieldRows(expected);
    for (int i = 0; i < actual.yield.size(); ++i) {
        const YieldRow &a = actual.yield[i], &e = expected.yield[i];
        const std::string row =
            w + " yield " + (e.day + " " + e.station + " " + e.plan).toStdString();
        EXPECT_EQ(std::tie(a.day, a.station, a.plan), std::tie(e.day, e.station, e.plan)) << row;
        EXPECT_EQ(std::tie(a.units, a.firstPass, a.retests),
                  std::tie(e.units, e.firstPass, e.retests))
            << row;
        near(a.firstPassYield, e.firstPassYield, 1e-12, row);
        near(a.finalYield, e.finalYield, 1e-12, row);
    }
    const auto groupText = [](const GroupRow &g) {
        // All seven texts go into one arg() call, so a name that itself contains something like %2
        // is not filled in by a later figure. Comparing whole texts also makes a failure show
        // every figure of the row.
        return QStringLiteral("%1: %2 units, %3 first pass, %4 final, %5 retests, %6 failed first, "
                              "%7 no fault found")
            .arg(g.name, QString::number(g.units), QString::number(g.firstPass),
                 QString::number(g.finalPass), QString::number(g.retests),
                 QString::number(g.failedFirst), QString::number(g.noFaultFound))
            .toStdString();
    };
    EXPECT_EQ(groupText(actual.total), groupText(expected.total)) << w;
    for (const auto &g : {qMakePair(&actual.stations, &expected.stations),
                          qMakePair(&actual.fixtures, &expected.fixtures),
                          qMakePair(&actual.operators, &expected.operators)}) {
        ASSERT_EQ(g.first->size(), g.second->size()) << w;
        for (int i = 0; i < g.first->size(); ++i)
            EXPECT_EQ(groupText((*g.first)[i]), groupText((*g.second)[i])) << w;
    }
    ASSERT_EQ(actual.pareto.size(), expected.pareto.size()) << w;
    for (int i = 0; i < actual.pareto.size(); ++i) {
        const ParetoRow &a = actual.pareto[i], &e = expected.pareto[i];
        EXPECT_EQ(std::tie(a.step, a.fail, a.error, a.units),
                  std::tie(e.step, e.fail, e.error, e.units))
            << w << " pareto row " << i;
        near(a.share, e.share, 1e-12, w + " pareto share");
    }
    const auto causeText = [](const QVector<CauseRow> &rows) {
        QString text;
        for (const CauseRow &c : rows)
            text += QStringLiteral("%1 %2: %3 fail, %4 error, %5 units\n")
                        .arg(c.step, c.day, QString::number(c.fail), QString::number(c.error),
                             QString::number(c.units));
        return text.toStdString();
    };
    EXPECT_EQ(causeText(actual.causes), causeText(expected.causes)) << w;
    ASSERT_EQ(actual.link.size(), expected.link.size()) << w << " link measurements";
    // Link rows are compared by position, so the report must list them in the key order of
    // expectedLink: name, unit, then limits.
    for (int i = 0; i < actual.link.size(); ++i) {
        const MeasurementRow &a = actual.link[i], &e = expected.link[i];
        const std::string row = w + " link " + e.name.toStdString();
        EXPECT_EQ(std::tie(a.step, a.name, a.unit, a.n), std::tie(e.step, e.name, e.unit, e.n))
            << row;
        near(a.mean, e.mean, 1e-12, row + " mean");
        near(a.min, e.min, 0, row + " min");
        near(a.max, e.max, 0, row + " max");
    }
    ASSERT_EQ(actual.measurements.size(), expected.measurements.size()) << w;
    for (int i = 0; i < actual.measurements.size(); ++i) {
        const MeasurementRow &a = actual.measurements[i];
        // Rows are looked up by step, name and limits rather than by position, because those with
        // equal Cpk, or with none, may stand in any order among themselves. The order that does
        // matter is checked below.
        const auto e =
            std::find_if(expected.measurements.begin(), expected.measurements.end(),
                         [&](const MeasurementRow &m) {
                             return std::tie(m.step, m.name, m.hasLow, m.low, m.hasHigh, m.high) ==
                                    std::tie(a.step, a.name, a.hasLow, a.low, a.hasHigh, a.high);
                         });
        ASSERT_NE(e, expected.measurements.end()) << w << " unexpected " << rowName(a);
        expectSameMeasurement(a, *e, w + " " + rowName(a));
        // Lowest Cpk first, those without one last.
        if (i > 0) {
            // Comparing neighbours is enough for the whole list: 0.8, 1.2, none passes, while none
            // followed by 0.8 fails, as does 1.2 followed by 0.8.
            const MeasurementRow &p = actual.measurements[i - 1];
            EXPECT_TRUE(!a.hasCpk || (p.hasCpk && p.cpk <= a.cpk))
                << w << " order at " << rowName(a);
        }
    }
}

// The statements run in turn and the first failure stops them, with the session's error in *error;
// a session that did not open is caught by the same test. The version is set last, so it changes
// only after every drop has worked. On success *error is left as it was.
bool asBeforeTheReport(const QString &url, QString *error)
{
    SqlSession db(url);
    for (const char *sql :
         {"DROP TABLE report_units", "DROP TABLE report_step_days",
          "DROP TABLE report_measurement_days", "DROP TABLE report_measurement_bins",
          "DROP INDEX runs_by_start", "UPDATE schema_version SET version = 2"})
        if (!db.ok() || !db.exec(QString::fromLatin1(sql))) {
            *error = db.error();
            return false;
        }
    return true;
}

// `dir` must exist, as opening a file does not create its folder. A record that could not be
// written is missing from the returned list, so a caller can tell by its size. Files are named by
// run id: of two records with the same id the later one overwrites the earlier, and the path is
// listed twice.
QStringList writeRecordFiles(const QVector<Record> &records, const QString &dir)
{
    QStringList paths;
    for (const Record &r : records) {
        const QString path = dir + QLatin1Char('/') + r.runId + QStringLiteral(".json");
        QFile f(path);
        if (f.open(QIODevice::WriteOnly) && f.write(recordToJson(r)) > 0)
            paths << path;
    }
    return paths;
}

} // namespace records_test
