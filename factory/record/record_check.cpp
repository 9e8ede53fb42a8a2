// What a record file from elsewhere must be before it is stored: a record the runner could have
// made. One that contradicts itself (a PASS with steps that failed, limits upside down, an end
// before its start) or whose times depend on where it is read would be counted by the report as
// if it were true, so it is refused, naming the key that is wrong.
#include "factory/record/record_check.h"

#include "factory/record/record_files.h"
#include "factory/record/record_internal.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace factory {

namespace {

// The span a record's times may fall in: no station ran before this, and none runs a year ahead
// of the importing machine's clock.
const QDateTime kEarliest(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC);
constexpr qint64 kLatestAheadDays = 366;

struct Problem {
    QString key, why;
};

// A record's times are UTC: a time without a zone would be read in the importing machine's.
bool checkTime(const QJsonValue &raw, const QDateTime &time, const QString &key, Problem *p)
{
    static const QRegularExpression zoned(QStringLiteral("(Z|[+-]\\d\\d:?\\d\\d)$"));
    if (!raw.isString())
        return true;
    if (!zoned.match(raw.toString()).hasMatch()) {
        *p = {key, QStringLiteral("a time without a zone (a record's times are UTC: end it in "
                                  "\"Z\")")};
        return false;
    }
    const QDateTime latest = QDateTime::currentDateTimeUtc().addDays(kLatestAheadDays);
    if (time.isValid() && (time < kEarliest || time > latest)) {
        *p = {key, QStringLiteral("%1 is outside %2 .. %3")
                       .arg(isoTime(time), isoTime(kEarliest), isoTime(latest))};
        return false;
    }
    return true;
}

bool checkTimes(const Record &r, const QJsonObject &raw, Problem *p)
{
    if (!checkTime(raw.value(QLatin1String("start_time")), r.startTime,
                   QStringLiteral("start_time"), p) ||
        !checkTime(raw.value(QLatin1String("end_time")), r.endTime, QStringLiteral("end_time"), p))
        return false;
    const QJsonArray steps = raw.value(QLatin1String("steps")).toArray();
    for (int i = 0; i < r.steps.size() && i < steps.size(); ++i)
        if (!checkTime(steps[i].toObject().value(QLatin1String("start_time")), r.steps[i].startTime,
                       QStringLiteral("steps[%1].start_time").arg(i), p))
            return false;
    if (r.endTime < r.startTime) {
        *p = {QStringLiteral("end_time"), QStringLiteral("%1 is before start_time %2")
                                              .arg(isoTime(r.endTime), isoTime(r.startTime))};
        return false;
    }
    return true;
}

// A PASS outside its limits by more than the rounding of a decimal text.
bool outside(const Measurement &m)
{
    const double scale = std::max({std::fabs(m.low), std::fabs(m.high), std::fabs(m.value)});
    const double slack = scale * 1e-9;
    return !std::isfinite(m.value) || (m.hasLow && m.value < m.low - slack) ||
           (m.hasHigh && m.value > m.high + slack);
}

bool checkMeasurement(const Measurement &m, const QString &at, Problem *p)
{
    if (m.hasLow && m.hasHigh && m.low > m.high) {
        *p = {at + QStringLiteral(".low"),
              QStringLiteral("%1 is above high %2").arg(m.low, 0, 'g', 17).arg(m.high, 0, 'g', 17)};
        return false;
    }
    if (m.outcome == Outcome::Pass && outside(m)) {
        *p = {at + QStringLiteral(".outcome"),
              QStringLiteral("PASS, but value %1 is outside its limits").arg(m.value, 0, 'g', 17)};
        return false;
    }
    return true;
}

bool checkSteps(const Record &r, Problem *p)
{
    for (int i = 0; i < r.steps.size(); ++i) {
        const Step &s = r.steps[i];
        const QString at = QStringLiteral("steps[%1]").arg(i);
        if (r.outcome == Outcome::Pass &&
            (s.outcome == Outcome::Fail || s.outcome == Outcome::Error)) {
            *p = {QStringLiteral("outcome"),
                  QStringLiteral("PASS, but %1 (\"%2\") is %3")
                      .arg(at, printable(s.name, false), outcomeText(s.outcome))};
            return false;
        }
        for (int j = 0; j < s.measurements.size(); ++j)
            if (!checkMeasurement(s.measurements[j],
                                  at + QStringLiteral(".measurements[%1]").arg(j), p))
                return false;
    }
    return true;
}

bool checkRun(const Record &r, Problem *p)
{
    QString why;
    if (!validRunId(r.runId) || r.runId != r.runId.toLower()) {
        *p = {QStringLiteral("run_id"),
              QStringLiteral("not a run id as the runner makes one (a UUID in lower case)")};
        return false;
    }
    if (!checkSerial(r.dutId, &why)) {
        *p = {QStringLiteral("dut_id"), why};
        return false;
    }
    if (r.outcome == Outcome::Info) {
        *p = {QStringLiteral("outcome"),
              QStringLiteral("INFO is a measurement's outcome, never a run's")};
        return false;
    }
    return true;
}

} // namespace

bool checkRecordFromOutside(const Record &record, const QJsonObject &raw, QString *key,
                            QString *why)
{
    Problem p;
    if (checkRun(record, &p) && checkTimes(record, raw, &p) && checkSteps(record, &p))
        return true;
    *key = p.key;
    *why = p.why;
    return false;
}

} // namespace factory
