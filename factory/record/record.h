// The record of one factory test run: what was tested, by whom, where, with
// which software and plan, and what every step measured. The runner fills it;
// the writers and the stores in this folder keep it.
#ifndef KOVRA_FACTORY_RECORD_H
#define KOVRA_FACTORY_RECORD_H

#include <QDateTime>
#include <QString>
#include <QVector>

namespace factory {

// A step is PASS, FAIL (measured, outside the plan's limits), ERROR (could
// not measure: the fixture's fault, not the unit's) or SKIPPED (not run, its
// message says why). A measurement is PASS or FAIL when judged against
// limits, INFO when the plan gives none (a value kept, not judged), SKIPPED
// when it could not be taken (no value).
enum class Outcome { Pass, Fail, Error, Skipped, Info };
constexpr int kOutcomeCount = 5;

// "PASS", "FAIL", "ERROR", "SKIPPED", "INFO"; the inverse returns false for
// any other text.
QString outcomeText(Outcome outcome);
bool outcomeFromText(const QString &text, Outcome *outcome);
// The texts above as a list for a message: "\"PASS\", \"FAIL\", ... or \"INFO\"".
QString outcomeTexts();

// A value with its unit, in the precision the operator reads it: volts in the
// unit that reads best (9.7 µV, 12.50 mV, 2.5013 V), seconds to 0.01 s,
// counts as whole numbers, status words (unit "word") in hex (0x00E4); "-"
// for no value. The progress lines and the HTML report show values this way.
QString valueText(double value, const QString &unit);

struct Measurement {
    QString name;     // "mean", "noise_pp", "bytes_back", ...
    double value = 0; // what was measured (NaN when nothing could be)
    QString unit;     // "V", "B", "frames", "word" (a status word), "" ...
    bool hasLow = false, hasHigh = false;
    double low = 0, high = 0; // the plan's limits, where it gives them
    Outcome outcome = Outcome::Pass;
};

// One measuring of a step: a step that a stall of the co-processor may have
// spoiled is measured again, and each time is kept.
struct Attempt {
    QDateTime startTime; // UTC
    double durationS = 0;
    QVector<double> stalls; // the seconds of each stall of the co-processor in it
    Outcome outcome = Outcome::Pass;
    QString message;
    QVector<Measurement> measurements;
};

struct Step {
    QString name; // "RS485-3 loopback", "AI-24 CH1", ...
    Outcome outcome = Outcome::Pass;
    QDateTime startTime;  // UTC; invalid in a record made before steps kept it
    double durationS = 0; // wall time of the step, every attempt included
    QString message;      // what was wrong, naming board, channel and cause; empty on a pass
    QVector<Measurement> measurements; // the last attempt's
    QVector<double> samples;           // analog steps: the samples to plot (volts), else empty
    // Every attempt, when the step was measured more than once or a stall came
    // in its one attempt; empty: measured once, no stall (and in older records).
    QVector<Attempt> attempts;
};

struct Record {
    QString runId; // a UUID the runner sets at start: a record's key in every store
    QString dutId; // the unit's serial number
    QString operatorName;
    QString station;         // host name unless given
    QString fixtureId;       // the test fixture's own id, from the station's settings; may be empty
    QString retestOf;        // the run of the same unit this one repeats; empty for a first run
    QString softwareVersion; // git describe at build time
    QString planName;
    QString planHash;    // sha256 of the plan's bytes, hex
    QDateTime startTime; // UTC
    QDateTime endTime;   // UTC
    Outcome outcome = Outcome::Pass;
    bool interrupted = false; // stopped by a signal before the last step
    // A golden unit's run: a unit known to be good, tested to verify the fixture. Kept like any
    // run and left out of the line's figures (yield, Pareto, capability, control charts).
    bool golden = false;
    // What the clean-up at the end achieved: "confirmed" (the co-processor
    // answered the commands that set every output to 0 and stopped every
    // acquisition), "not confirmed" (it did not answer them in time), or "no
    // output was changed" (the run drove nothing, so nothing needed undoing).
    QString leftAsFound;
    // What the exchange engine's driver printed while it started, one line
    // each ("Map ... sucessed", "...: Success").
    QString engineLog;
    QVector<Step> steps;
    // The link to the co-processor over the run, beside the steps:
    // `stalls` (how many) and `longest_stall` (s), INFO unless the plan gives
    // limits; empty in older records.
    QVector<Measurement> link;
};

// Field by field; two NaN values count as equal (a value nothing could measure
// reads back as NaN from every store).
bool operator==(const Measurement &a, const Measurement &b);
bool operator==(const Attempt &a, const Attempt &b);
bool operator==(const Step &a, const Step &b);
bool operator==(const Record &a, const Record &b);
inline bool operator!=(const Record &a, const Record &b)
{
    return !(a == b);
}

} // namespace factory

#endif
