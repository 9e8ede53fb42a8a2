/*
 * Builds the runs that the control chart tests judge, and compares two ways of getting the alarms
 * from them. Every value of controlLine() follows from the station and the run index alone, so a
 * test can say beforehand which runs break a rule and name them with controlLineRunId().
 * wideLine() takes its runs from the generator instead. keptAndJudgedAlarms() reads a database
 * both ways and gives both results as CSV, ready to compare as text.
 */
#include "control_line.h"
#include "factory/report/control_report.h"
#include "generated_runs.h"

#include <QUuid>

#include <algorithm>

namespace records_test {

using factory::Measurement;
using factory::Outcome;
using factory::Record;
using factory::Step;

namespace {

Measurement judged(const char *name, double value, const char *unit, bool hasLow, double low,
                   bool hasHigh, double high)
{
    // A value on a limit passes: with limits 0..0 a count of 0 passes and 12 fails.
    const bool out = (hasLow && value < low) || (hasHigh && value > high);
    return measure(name, value, unit, hasLow, low, hasHigh, high,
                   out ? Outcome::Fail : Outcome::Pass);
}

Step step(const char *name, const QVector<Measurement> &measurements)
{
    Step s;
    s.name = QString::fromUtf8(name);
    s.durationS = 0.2;
    s.measurements = measurements;
    s.outcome = Outcome::Pass;
    for (const Measurement &m : measurements)
        if (m.outcome == Outcome::Fail)
            s.outcome = Outcome::Fail;
    return s;
}

Record controlRun(int station, int k)
{
    Record r;
    r.runId = controlLineRunId(station, k);
    // The last three digits are the index, padded with zeros (run 7 ends in 007): the tests read
    // it back from there.
    r.dutId = QStringLiteral("KQ580-C%1%2").arg(station).arg(k, 3, 10, QLatin1Char('0'));
    r.operatorName = QStringLiteral("operator");
    r.station = QStringLiteral("line-%1").arg(station + 1);
    r.fixtureId = QStringLiteral("FX-%1").arg(station + 1);
    r.softwareVersion = QStringLiteral("v1.4.0");
    r.planName = QStringLiteral("fixture");
    r.planHash = QStringLiteral("ab12");
    // One run a minute, the stations in turn: the last, index 59 at station 2, starts at minute
    // 179, so the whole line falls on one day.
    r.startTime =
        QDateTime(QDate(2026, 12, 1), QTime(6, 0), Qt::UTC).addSecs((3 * k + station) * 60);
    r.endTime = r.startTime.addSecs(30);
    r.leftAsFound = QStringLiteral("confirmed");
    // Above the centre on even runs, below on odd ones: no rule breaks.
    double mean = 2.5 + (k % 2 ? -0.0004 : 0.0004);
    // Odd runs 29 and 49 lie below the centre, so the stretch above it is exactly 30 to 48.
    if (station == 1 && k >= 30 && k < 49)
        mean = 2.5 + (k % 2 ? 0.0002 : 0.0003);
    const double noise = station == 0 ? 0.0005 : 0.0005 + (k % 2 ? 0.00001 : -0.00001);
    const bool lost = station == 2 && (k == 3 || (k >= 52 && k < 56));
    r.steps << step("AI-24 CH1", {judged("mean", 1.25, "V", true, 1.23, true, 1.27)})
            << step("AI-24 CH2",
                    {judged("mean", mean, "V", true, 2.48, true, 2.52),
                     judged("noise_pp", noise, "V", false, 0, true, 0.001),
                     measure("temperature", 40 + k % 3, "C", false, 0, false, 0, Outcome::Info)})
            << step("RS485-1 loopback",
                    {judged("lost_bytes", lost ? 12 : 0, "B", true, 0, true, 0)});
    r.outcome = Outcome::Pass;
    for (const Step &s : r.steps)
        if (s.outcome == Outcome::Fail)
            r.outcome = Outcome::Fail;
    return r;
}

} // namespace

QString controlLineRunId(int station, int index)
{
    // A version 5 UUID depends only on its namespace and name, so the same station and index give
    // the same id each time.
    return QUuid::createUuidV5(QUuid(), QStringLiteral("control/%1/%2").arg(station).arg(index))
        .toString(QUuid::WithoutBraces);
}

QVector<Record> controlLine()
{
    QVector<Record> out;
    for (int k = 0; k < kControlLineRuns; ++k)
        for (int station = 0; station < 3; ++station)
            out << controlRun(station, k);
    return out;
}

QVector<Record> wideLine()
{
    LineOptions o;
    o.units = 900;
    o.days = 4;
    o.stations = QStringList{"line-1", "line-2", "line-3", "line-4"};
    o.steps = 3;
    o.spread = 1.6;
    o.counts = true;
    QVector<Record> runs = generateUnits(o, 0, o.units);
    // Stable, so runs that start together stay in the generator's order.
    std::stable_sort(runs.begin(), runs.end(),
                     [](const Record &a, const Record &b) { return a.startTime < b.startTime; });
    return runs;
}

bool keptAndJudgedAlarms(const QString &url, QString *kept, QString *judged, QString *error)
{
    QVector<factory::AlarmRow> rows;
    factory::ControlCharts charts;
    // When a read fails, neither *kept nor *judged is written.
    if (!factory::readAlarmRows(url, factory::ReportFilter(), factory::ControlOptions(), &rows,
                                error) ||
        !factory::readControlCharts(url, factory::ReportFilter(), factory::ControlOptions(),
                                    &charts, error))
        return false;
    *kept = factory::alarmsCsv(rows);
    *judged = factory::alarmsCsv(factory::alarmRows(charts));
    return true;
}

} // namespace records_test
