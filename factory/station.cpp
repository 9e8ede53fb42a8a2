/*
 * Runs units one after another on a single bench and keeps the session's totals. Each run's
 * verdict is tallied, and one whose record is only spooled is also queued in m_waiting. A later
 * heal() matches the queue against the run ids just sent, reports each match to the observer and
 * drops it. The final exit status comes from the counts and from flags that record a failed start,
 * an interruption or a run not made.
 */
#include "factory/station.h"

#include "factory/record/record_store.h"

#include <algorithm>

namespace factory {

namespace {

// How long a station spends on sending spooled records at a time: enough for
// a backlog of a few records, short enough that the next unit is not held up.
constexpr double kHealSeconds = 3;

} // namespace

QString countLine(const StationCount &c)
{
    QString line = QStringLiteral("%1 %2: %3 PASS, %4 FAIL")
                       .arg(c.runs)
                       .arg(c.runs == 1 ? QStringLiteral("run") : QStringLiteral("runs"))
                       .arg(c.passed)
                       .arg(c.failed);
    if (c.errors)
        line += QStringLiteral(", %1 ERROR").arg(c.errors);
    return line;
}

QString plainVerdictText(const UnitVerdict &v)
{
    QString text = QStringLiteral("%1 %2").arg(outcomeText(v.outcome), v.serial);
    if (!v.notPassed.isEmpty())
        text += QStringLiteral(": ") + v.notPassed.join(QStringLiteral(", "));
    if (v.interrupted)
        text += v.notPassed.isEmpty() ? QStringLiteral(": interrupted")
                                      : QStringLiteral(", interrupted");
    return text;
}

QString verdictText(const UnitVerdict &v)
{
    switch (v.place) {
    case RecordPlace::Stored:
        return plainVerdictText(v);
    case RecordPlace::Spooled: {
        // Cuts the outcome word and the space after it, so "PASS KQ-0042" leaves "KQ-0042" and the
        // outcome can stand in front of the notice.
        QString unit = plainVerdictText(v).mid(outcomeText(v.outcome).size() + 1);
        return QStringLiteral("%1, record not yet stored: keep the unit here (%2)")
            .arg(outcomeText(v.outcome), unit);
    }
    case RecordPlace::NotKept:
        break;
    }
    return plainVerdictText(v) + QStringLiteral(" (record NOT kept: keep the unit here)");
}

StationSession::StationSession(const Plan &plan, const RunOptions &options,
                               const StationSettings &settings, RunObserver &out,
                               PromptSource *prompts)
    : m_plan(plan), m_options(options), m_settings(settings), m_out(out), m_bench(plan.linkTimeout)
{
    m_bench.setPrompts(prompts);
}

StationSession::~StationSession()
{
    stop();
}

bool StationSession::start()
{
    m_started = startBench(m_bench, m_out);
    m_failedToStart = !m_started;
    return m_started;
}

bool StationSession::acceptSerial(const QString &serial, QString *error) const
{
    return checkStationSerial(serial, m_settings, error);
}

UnitVerdict StationSession::runUnit(const QString &serial)
{
    // Works on a copy, so the session's own options never carry a unit's serial.
    RunOptions options = m_options;
    options.serial = serial;
    const UnitRun run = factory::runUnit(m_plan, m_bench, options, m_out);
    tally(run.verdict, run.exitStatus);
    // A database that has just taken a record takes what else waits for it;
    // one that has just refused one is tried again while the station waits.
    if (run.verdict.place == RecordPlace::Stored)
        heal();
    return run.verdict;
}

void StationSession::tally(const UnitVerdict &v, int exitStatus)
{
    ++m_count.runs;
    if (v.outcome == Outcome::Pass)
        ++m_count.passed;
    else if (v.outcome == Outcome::Fail)
        ++m_count.failed;
    else
        ++m_count.errors;
    m_interrupted = m_interrupted || v.interrupted;
    // An interrupted run has its own flag. Both flags stay set, so later passes cannot bring the
    // session back to 0 or 1.
    m_notKept = m_notKept || (exitStatus == ExitNotMade && !v.interrupted);
    if (v.place == RecordPlace::Spooled)
        m_waiting << v;
}

void StationSession::heal()
{
    const SpoolSend sent = sendSpooledFor(m_options.dbUrl, kHealSeconds);
    if (sent.stored.isEmpty())
        return;
    const QString where = shownDbUrl(m_options.dbUrl.isEmpty() ? defaultDbUrl() : m_options.dbUrl);
    for (auto it = m_waiting.begin(); it != m_waiting.end();) {
        // Matched by run id, as the same serial may have run more than once; a verdict without a
        // match stays queued for the next call.
        if (!sent.stored.contains(it->runId)) {
            ++it;
            continue;
        }
        UnitVerdict stored = *it;
        stored.place = RecordPlace::Stored;
        stored.where = where;
        m_out.recordStored(stored);
        it = m_waiting.erase(it);
    }
}

// Clearing m_started makes a second call harmless, such as the destructor's after an explicit
// stop; a bench that did not start is not stopped here.
void StationSession::stop()
{
    if (m_started)
        m_bench.stop();
    m_started = false;
}

int StationSession::exitStatus() const
{
    if (m_failedToStart || m_interrupted || m_notKept)
        return ExitNotMade;
    // ERROR runs count as not passed: 2 PASS and 1 ERROR compare 2 with 3 and give ExitFail. With
    // no runs, 0 equals 0 and gives ExitPass.
    return m_count.passed == m_count.runs ? ExitPass : ExitFail;
}

} // namespace factory
