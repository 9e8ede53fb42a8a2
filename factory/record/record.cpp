#include "factory/record/record.h"
#include "factory/record/record_internal.h"

#include <cmath>

namespace factory {

namespace {

struct OutcomeName {
    Outcome outcome;
    const char *text;
};
constexpr OutcomeName kOutcomeNames[] = {
    {Outcome::Pass, "PASS"}, {Outcome::Fail, "FAIL"}, {Outcome::Error, "ERROR"}};

bool sameValue(double a, double b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

} // namespace

const TextField kTextFields[7] = {{"run_id", &Record::runId},
                                  {"dut_id", &Record::dutId},
                                  {"operator", &Record::operatorName},
                                  {"station", &Record::station},
                                  {"software_version", &Record::softwareVersion},
                                  {"plan_name", &Record::planName},
                                  {"plan_hash", &Record::planHash}};

QString outcomeText(Outcome outcome)
{
    for (const OutcomeName &n : kOutcomeNames)
        if (n.outcome == outcome)
            return QString::fromLatin1(n.text);
    return QStringLiteral("ERROR");
}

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

bool operator==(const Measurement &a, const Measurement &b)
{
    return a.name == b.name && sameValue(a.value, b.value) && a.unit == b.unit &&
           a.hasLow == b.hasLow && a.hasHigh == b.hasHigh && (!a.hasLow || a.low == b.low) &&
           (!a.hasHigh || a.high == b.high) && a.outcome == b.outcome;
}

bool operator==(const Step &a, const Step &b)
{
    if (a.samples.size() != b.samples.size())
        return false;
    for (int i = 0; i < a.samples.size(); ++i)
        if (!sameValue(a.samples[i], b.samples[i]))
            return false;
    return a.name == b.name && a.outcome == b.outcome && a.durationS == b.durationS &&
           a.message == b.message && a.measurements == b.measurements;
}

bool operator==(const Record &a, const Record &b)
{
    return a.runId == b.runId && a.dutId == b.dutId && a.operatorName == b.operatorName &&
           a.station == b.station && a.softwareVersion == b.softwareVersion &&
           a.planName == b.planName && a.planHash == b.planHash && a.startTime == b.startTime &&
           a.endTime == b.endTime && a.outcome == b.outcome && a.interrupted == b.interrupted &&
           a.steps == b.steps;
}

} // namespace factory
