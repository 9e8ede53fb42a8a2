/*
 * Turns the values of a run record into text, reads outcome words back, and compares records field
 * by field. One table of outcome words serves both directions of the conversion and the list used
 * in messages, so these cannot drift apart. Measured values are formatted by unit, with volts
 * scaled by their size and other units falling through to a general number format. Equality
 * descends from a record through its steps and attempts to single measurements, where NaN needs
 * its own treatment. Nothing here keeps state between calls.
 */
#include "factory/record/record.h"
#include "factory/record/record_internal.h"

#include <QRegularExpression>
#include <QStringList>

#include <cmath>

namespace factory {

namespace {

struct OutcomeName {
    Outcome outcome;
    const char *text;
};
// The order here is also the order in which outcomeTexts() lists the words.
constexpr OutcomeName kOutcomeNames[kOutcomeCount] = {{Outcome::Pass, "PASS"},
                                                      {Outcome::Fail, "FAIL"},
                                                      {Outcome::Error, "ERROR"},
                                                      {Outcome::Skipped, "SKIPPED"},
                                                      {Outcome::Info, "INFO"}};

// Plain == is false for NaN against NaN, which would make a record with an unmeasured value differ
// from its own copy.
bool sameValue(double a, double b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

} // namespace

// Ties each text key to a pointer to its Record member, so code can loop over the fields instead
// of naming each one.
const TextField kTextFields[9] = {{"run_id", &Record::runId, false},
                                  {"dut_id", &Record::dutId, false},
                                  {"operator", &Record::operatorName, false},
                                  {"station", &Record::station, false},
                                  {"fixture_id", &Record::fixtureId, true},
                                  {"software_version", &Record::softwareVersion, false},
                                  {"plan_name", &Record::planName, false},
                                  {"plan_hash", &Record::planHash, false},
                                  {"retest_of", &Record::retestOf, true, true}};

QString outcomeText(Outcome outcome)
{
    for (const OutcomeName &n : kOutcomeNames)
        if (n.outcome == outcome)
            return QString::fromLatin1(n.text);
    // Reached only by a value outside the table, such as a bad cast.
    return QStringLiteral("ERROR");
}

// The match is exact and case-sensitive; on false, *outcome is left as it was.
bool outcomeFromText(const QString &text, Outcome *outcome)
{
    for (const OutcomeName &n : kOutcomeNames) {
        if (text == QLatin1String(n.text)) {
            *outcome = n.outcome;
            return true;
        }
    }
    return false;
}

QString outcomeTexts()
{
    QStringList texts;
    for (const OutcomeName &n : kOutcomeNames)
        texts << QStringLiteral("\"%1\"").arg(QLatin1String(n.text));
    const QString last = texts.takeLast();
    return texts.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last;
}

namespace {

QString voltsText(double v)
{
    // The magnitude picks the unit and the sign stays: -0.0125 gives "-12.50 mV". Zero skips both
    // small units and reads "0.0000 V".
    const double a = std::fabs(v);
    if (a != 0 && a < 1e-3)
        return QString::number(v * 1e6, 'f', 1) + QStringLiteral(" µV");
    if (a != 0 && a < 1)
        return QString::number(v * 1e3, 'f', 2) + QStringLiteral(" mV");
    return QString::number(v, 'f', 4) + QStringLiteral(" V");
}

} // namespace

QString valueText(double value, const QString &unit)
{
    // NaN and infinity must leave here, since the rounding and integer casts below have no defined
    // result for them.
    if (!std::isfinite(value))
        return QStringLiteral("-");
    if (unit == QLatin1String("V"))
        return voltsText(value);
    // Only the low 16 bits are shown, so 228 gives 0x00E4 and -1 gives 0xFFFF. The prefix stays
    // outside toUpper() to keep its small x.
    if (unit == QLatin1String("word"))
        return QStringLiteral("0x") +
               QStringLiteral("%1")
                   .arg(qulonglong(std::llround(value)) & 0xFFFFu, 4, 16, QLatin1Char('0'))
                   .toUpper();
    if (unit == QLatin1String("s"))
        return QString::number(value, 'f', 2) + QStringLiteral(" s");
    // Six significant digits, never in e-notation (a reader compares them with limits).
    const double a = std::fabs(value);
    // Whole numbers keep all their digits: 1234567 would become 1.23457e+06 under 'g'. The 1e15
    // bound keeps the cast within qlonglong's range.
    QString number = value == std::floor(value) && a < 1e15 ? QString::number(qlonglong(value))
                                                            : QString::number(value, 'g', 6);
    // For small values the decimals follow the exponent: 0.0000123456 has floor(log10) = -5, so 10
    // decimals keep six significant digits. Zero never gets to log10, as it took the whole-number
    // branch.
    if (number.contains(QLatin1Char('e')))
        number = QString::number(value, 'f', a >= 1 ? 0 : 5 - int(std::floor(std::log10(a))));
    return unit.isEmpty() ? number : number + QLatin1Char(' ') + unit;
}

bool validRunId(const QString &runId)
{
    static const QRegularExpression uuid(
        QStringLiteral("^[0-9a-fA-F]{8}(-[0-9a-fA-F]{4}){3}-[0-9a-fA-F]{12}$"));
    return uuid.match(runId).hasMatch();
}

bool operator==(const Measurement &a, const Measurement &b)
{
    // A limit's number counts only when its flag is set, so a leftover value behind a false flag
    // makes no difference.
    return a.name == b.name && sameValue(a.value, b.value) && a.unit == b.unit &&
           a.hasLow == b.hasLow && a.hasHigh == b.hasHigh && (!a.hasLow || a.low == b.low) &&
           (!a.hasHigh || a.high == b.high) && a.outcome == b.outcome;
}

QString attemptLine(int number, const Attempt &a)
{
    QStringList stalls;
    for (double v : a.stalls)
        stalls << QString::number(v, 'f', 2);
    QString line = QStringLiteral("attempt %1: %2, %3 s")
                       .arg(number)
                       .arg(outcomeText(a.outcome))
                       .arg(a.durationS, 0, 'f', 2);
    line += stalls.isEmpty()
                ? QStringLiteral(", no stall")
                : QStringLiteral(", stalls %1 s").arg(stalls.join(QStringLiteral(", ")));
    // Appended rather than passed through arg(), so a "%1" in the message stays as written.
    if (!a.message.isEmpty())
        line += QStringLiteral(": ") + a.message;
    return line;
}

bool operator==(const Attempt &a, const Attempt &b)
{
    return a.startTime == b.startTime && a.durationS == b.durationS && a.stalls == b.stalls &&
           a.outcome == b.outcome && a.message == b.message && a.measurements == b.measurements;
}

bool operator==(const Step &a, const Step &b)
{
    // Sizes first, because the loop indexes both lists by a's length. Samples go through
    // sameValue() as they may hold NaN.
    if (a.samples.size() != b.samples.size())
        return false;
    for (int i = 0; i < a.samples.size(); ++i)
        if (!sameValue(a.samples[i], b.samples[i]))
            return false;
    return a.name == b.name && a.outcome == b.outcome && a.startTime == b.startTime &&
           a.durationS == b.durationS && a.message == b.message &&
           a.measurements == b.measurements && a.attempts == b.attempts;
}

// A field added to Record must be added here too, or records differing only in it compare equal.
bool operator==(const Record &a, const Record &b)
{
    return a.runId == b.runId && a.dutId == b.dutId && a.operatorName == b.operatorName &&
           a.station == b.station && a.fixtureId == b.fixtureId && a.retestOf == b.retestOf &&
           a.softwareVersion == b.softwareVersion && a.planName == b.planName &&
           a.planHash == b.planHash && a.startTime == b.startTime && a.endTime == b.endTime &&
           a.outcome == b.outcome && a.interrupted == b.interrupted && a.golden == b.golden &&
           a.leftAsFound == b.leftAsFound && a.engineLog == b.engineLog && a.steps == b.steps &&
           a.link == b.link;
}

} // namespace factory
