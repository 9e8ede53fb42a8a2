/*
 * Builds the runs of a simulated line from random numbers that depend only on the options and the
 * unit's number. generateUnits gives each unit a generator of its own and passes it down through
 * run, step and measurement, so adding, dropping or reordering a draw changes the values after it
 * in that unit, retests included. Outcomes travel the other way, from measurement to step to run,
 * and decide whether the unit is tested again.
 */
#include "generated_runs.h"

#include <QUuid>

#include <cmath>
#include <random>

namespace records_test {

using factory::Measurement;
using factory::Outcome;
using factory::Record;
using factory::Step;

namespace {

// Pass is provisional here, since measurement() judges the value afterwards; Info stands for a
// measurement without limits.
Measurement limited(const char *name, double value, const char *unit, bool hasLow, double low,
                    bool hasHigh, double high)
{
    return measure(name, value, unit, hasLow, low, hasHigh, high,
                   hasLow || hasHigh ? Outcome::Pass : Outcome::Info);
}

// The kinds of measurement a step has, in turn: both limits, a high limit
// (noise), a low limit (a count), none (INFO), both limits and drifting.
Measurement measurement(const LineOptions &o, int kind, int stepIndex, int unit,
                        std::mt19937_64 &rng)
{
    // Made anew on each call, so that no spare value the distribution may hold back carries over
    // to the next measurement.
    std::normal_distribution<double> normal(0.0, o.spread);
    Measurement m;
    const double centre = 1.0 + 0.25 * stepIndex;
    switch (kind % 5) {
    case 0:
        // At spread 1 the limits lie 5 sigma from the centre (0.02 / 0.004), but only 2.5 sigma on
        // steps 3, 7, 11 and so on, which therefore fail about once in eighty runs.
        m = limited("mean", centre + (stepIndex % 4 == 3 ? 0.008 : 0.004) * normal(rng), "V", true,
                    centre - 0.02, true, centre + 0.02);
        break;
    case 1:
        m = limited("noise_pp", 0.0004 + 0.0001 * std::fabs(normal(rng)), "V", false, 0, true,
                    0.001);
        break;
    case 2:
        // With counts on, one value in twelve is 1 to 3 and fails, as both limits are 0; otherwise
        // one in 400 drops to 4000, below the low limit of 4096.
        if (o.counts)
            m = limited("bytes_missing", rng() % 12 == 0 ? double(1 + rng() % 3) : 0.0, "B", true,
                        0, true, 0);
        else
            m = limited("bytes_back", rng() % 400 == 0 ? 4000.0 : 4096.0, "B", true, 4096, false,
                        0);
        break;
    case 3:
        // Returns early to keep Info: the check below would turn a measurement without limits into
        // a Pass.
        return limited("temperature", 40 + std::normal_distribution<double>(0.0, 1.0)(rng), "C",
                       false, 0, false, 0);
    default:
        m = limited("offset", 0.002 * normal(rng) + unit * 1e-7, "V", true, -0.01, true, 0.01);
        break;
    }
    if (kind % 5 > 3)
        m.name = QStringLiteral("offset_%1").arg(kind);
    const bool out = (m.hasLow && m.value < m.low) || (m.hasHigh && m.value > m.high);
    m.outcome = out ? Outcome::Fail : Outcome::Pass;
    return m;
}

Step step(const LineOptions &o, int index, int unit, std::mt19937_64 &rng)
{
    Step s;
    s.name = index < o.stepNames.size() ? o.stepNames[index]
                                        : QStringLiteral("AI-24 CH%1").arg(index + 1);
    s.durationS = 0.1 + index * 0.01;
    for (int k = 0; k < o.measurementsPerStep; ++k) {
        s.measurements << measurement(o, k, index, unit, rng);
        Measurement &m = s.measurements.last();
        if (index < o.constantSteps) {
            // Replaced only after measurement() has drawn from the generator, so the later steps
            // of the run keep their values whatever constantSteps is. The new value passes: the
            // centre, the low limit itself (limits are inclusive) or half the high one.
            m.value = m.hasLow && m.hasHigh ? (m.low + m.high) / 2
                      : m.hasLow            ? m.low
                      : m.hasHigh           ? m.high / 2
                                            : 40;
            m.outcome = m.hasLow || m.hasHigh ? Outcome::Pass : Outcome::Info;
        }
    }
    s.outcome = Outcome::Pass;
    for (const Measurement &m : s.measurements)
        if (m.outcome == Outcome::Fail)
            s.outcome = Outcome::Fail;
    // Now and then the fixture could not measure: no values, not the unit's fault.
    if (rng() % 300 == 0) {
        s.outcome = Outcome::Error;
        s.message = QStringLiteral("no answer from the co-processor in 2 s");
        // Info measurements are skipped too, and with samples on the NaN reaches them as well,
        // since they start from the first value.
        for (Measurement &m : s.measurements) {
            m.value = std::nan("");
            m.outcome = Outcome::Skipped;
        }
    }
    if (s.outcome == Outcome::Fail)
        s.message = QStringLiteral("%1 outside its limits").arg(s.name);
    if (o.samples)
        for (int i = 0; i < 16; ++i)
            s.samples << s.measurements.value(0).value + 0.001 * (i % 3);
    return s;
}

Record run(const LineOptions &o, int unit, int attempt, std::mt19937_64 &rng)
{
    Record r;
    r.runId =
        QUuid::createUuidV5(QUuid(), QStringLiteral("%1/%2/%3").arg(o.seed).arg(unit).arg(attempt))
            .toString(QUuid::WithoutBraces);
    r.dutId = QStringLiteral("KQ580-%1").arg(unit, 6, 10, QLatin1Char('0'));
    r.operatorName = QStringLiteral("operator %1").arg(unit % 3);
    r.station = o.stations[(unit + attempt) % o.stations.size()];
    // Two fixtures a station, the unit's parity choosing.
    r.fixtureId = QStringLiteral("FX-%1%2")
                      .arg((unit + attempt) % o.stations.size())
                      .arg(QLatin1Char(unit % 2 ? 'b' : 'a'));
    r.softwareVersion = QStringLiteral("v1.4.0");
    r.planName = o.plans[unit % o.plans.size()];
    r.planHash = QStringLiteral("ab12");
    // Rounded up and at least 1: 100 units over 3 days make 34 a day, so unit 34 opens the second
    // day.
    const qint64 perDay = std::max<qint64>(1, (o.units + o.days - 1) / o.days);
    const QDate day = o.firstDay.addDays(unit / perDay);
    // Six in the morning on, a run every 40 s; a retest half an hour later.
    const int second = 6 * 3600 + int(unit % perDay) * 40 % (17 * 3600) + attempt * 1800;
    // Even the last retest starts on its unit's day: 6 h, at most 61160 s and 3600 s for two
    // retests make 86360 s, short of 86400.
    r.startTime = QDateTime(day, QTime(0, 0), Qt::UTC).addSecs(second).addMSecs(unit % 1000);
    r.endTime = r.startTime.addSecs(30);
    r.leftAsFound = QStringLiteral("confirmed");
    r.outcome = Outcome::Pass;
    if (o.link) {
        // A run in eleven stalls, once or twice, for 0.10 to 0.29 s at the longest (not drawn
        // from the generator: the other values stay as they were).
        const int stalls = (unit * 7 + attempt) % 11 == 0 ? 1 + unit % 2 : 0;
        r.link << measure("stalls", stalls, "", false, 0, false, 0, Outcome::Info)
               << measure("longest_stall", stalls ? 0.1 + (unit % 20) * 0.01 : 0.0, "s", false, 0,
                          false, 0, Outcome::Info);
    }
    for (int i = 0; i < o.steps; ++i) {
        r.steps << step(o, i, unit, rng);
        const Outcome s = r.steps.last().outcome;
        if (s == Outcome::Error || (s == Outcome::Fail && r.outcome == Outcome::Pass))
            r.outcome = s;
    }
    return r;
}

} // namespace

Measurement measure(const char *name, double value, const char *unit, bool hasLow, double low,
                    bool hasHigh, double high, Outcome outcome)
{
    Measurement m;
    m.name = QString::fromUtf8(name);
    m.value = value;
    m.unit = *unit ? QString::fromUtf8(unit) : QString();
    m.hasLow = hasLow;
    m.low = low;
    m.hasHigh = hasHigh;
    m.high = high;
    m.outcome = outcome;
    return m;
}

QVector<Record> generateUnits(const LineOptions &o, int first, int count)
{
    QVector<Record> out;
    for (int unit = first; unit < first + count; ++unit) {
        // Seeded from the seed and the unit alone, so a unit's runs are the same whichever range
        // asks for it; retests draw on from where the run before stopped.
        std::mt19937_64 rng(o.seed * 1000003u + quint64(unit));
        out << run(o, unit, 0, rng);
        // Most units that did not pass are tested again, a few twice.
        for (int attempt = 1; attempt < 3 && out.last().outcome != Outcome::Pass && rng() % 10 < 8;
             ++attempt)
            out << run(o, unit, attempt, rng);
    }
    return out;
}

} // namespace records_test
