/*
 * Runs a station's session of units on one bench and words what the operator reads about them. The
 * free functions turn verdicts and step reports into translatable text, taking the plan's titles
 * where a report still fits the plan. A session is started once, then takes units one at a time:
 * each run goes through the fixture's judgement, the count, the observer, the control charts and
 * the spool, in that order. The fixture's last golden run, the counts and the verdicts still
 * waiting for the database live in the session and carry over from unit to unit.
 */
#include "factory/core/station.h"

#include "factory/store/control_store.h"
#include "factory/store/record_store.h"

#include <algorithm>
#include <chrono>

namespace factory {

namespace {

// How long a station spends on sending spooled records at a time: enough for
// a backlog of a few records, short enough that the next unit is not held up.
constexpr double kHealSeconds = 3;
// A silence of the co-processor is told once it is this long (the cycle is
// 10 ms), and again every tick while it lasts.

} // namespace

Words countLine(const StationCount &c)
{
    Words line(c.runs == 1 ? QT_TRANSLATE_NOOP("factory", "%1 run: %2 PASS, %3 FAIL")
                           : QT_TRANSLATE_NOOP("factory", "%1 runs: %2 PASS, %3 FAIL"),
               {QString::number(c.runs), QString::number(c.passed), QString::number(c.failed)});
    // The line so far becomes %1 of the longer one, so ERROR shows only when there is one: "4
    // runs: 2 PASS, 1 FAIL, 1 ERROR".
    if (c.errors)
        line =
            Words(QT_TRANSLATE_NOOP("factory", "%1, %2 ERROR"), {line, QString::number(c.errors)});
    return line;
}

namespace {

Words notPassedList(const UnitVerdict &v)
{
    // The titles are used only when there is one for each name, as nameInWords() leaves them;
    // otherwise the plain names are listed, so that no step drops out of the text.
    if (v.shownNotPassed.size() == v.notPassed.size())
        return joined(v.shownNotPassed);
    QVector<Words> names;
    for (const QString &n : v.notPassed)
        names << Words(n);
    return joined(names);
}

// "KQ-0042: RS232-1 loopback, AO-2", ", interrupted" when it was.
Words unitPart(const UnitVerdict &v)
{
    Words unit(printableText(v.serial));
    if (!v.notPassed.isEmpty())
        unit = Words(QT_TRANSLATE_NOOP("factory", "%1: %2"), {unit, notPassedList(v)});
    // The separator depends on whether names came before: "KQ-0042: interrupted" without any,
    // "KQ-0042: AO-2, interrupted" with them.
    if (v.interrupted)
        unit = Words(v.notPassed.isEmpty() ? QT_TRANSLATE_NOOP("factory", "%1: interrupted")
                                           : QT_TRANSLATE_NOOP("factory", "%1, interrupted"),
                     {unit});
    return unit;
}

} // namespace

Words plainVerdictText(const UnitVerdict &v)
{
    return Words(QT_TRANSLATE_NOOP3("factory", "%1 %2", "verdict, unit"),
                 {outcomeText(v.outcome), unitPart(v)});
}

Words verdictText(const UnitVerdict &v)
{
    // A stored record needs no remark; the other places also tell the operator to keep the unit.
    // There is no default label, so a compiler that checks switches over enums can point here when
    // a place is added.
    switch (v.place) {
    case RecordPlace::Stored:
        return plainVerdictText(v);
    case RecordPlace::Spooled:
        return Words(
            QT_TRANSLATE_NOOP("factory", "%1, record not yet stored: keep the unit here (%2)"),
            {outcomeText(v.outcome), unitPart(v)});
    case RecordPlace::NotKept:
        break;
    }
    return Words(QT_TRANSLATE_NOOP("factory", "%1 (record NOT kept: keep the unit here)"),
                 {plainVerdictText(v)});
}

// Fills shownNotPassed with one entry for each name in notPassed, in the same order. Clearing
// first makes a second call harmless: appended titles would make the sizes differ, and
// notPassedList() would fall back to plain names.
void nameInWords(const Plan &plan, UnitVerdict *verdict)
{
    verdict->shownNotPassed.clear();
    for (const QString &name : verdict->notPassed) {
        // A name that no step of the plan has stays as it is.
        Words shown(name);
        for (const PlanStep &step : plan.steps)
            if (step.name == name) {
                shown = stepTitle(step);
                break;
            }
        verdict->shownNotPassed << shown;
    }
}

Words stepName(const Plan &plan, const StepReport &step)
{
    if (!step.shownName.isEmpty())
        return step.shownName;
    // Reports count steps from 1, the plan's vector from 0: index 3 is row 2, and index 0 gives
    // row -1, which the range check turns away. The name must match too, so a report made with a
    // different plan keeps its own name instead of borrowing another step's title.
    const int row = step.index - 1;
    if (row >= 0 && row < plan.steps.size() && plan.steps[row].name == step.name)
        return stepTitle(plan.steps[row]);
    return Words(step.name);
}

Words stepResult(const StepReport &step)
{
    // Summary and message each fall back to their plain text on their own, so a report may have
    // only one of them in shown form.
    const Words summary = step.shownSummary.isEmpty() ? Words(step.summary) : step.shownSummary;
    const Words message = step.shownMessage.isEmpty() ? Words(step.message) : step.shownMessage;
    if (message.isEmpty())
        return summary;
    if (summary.isEmpty())
        return message;
    return Words(QT_TRANSLATE_NOOP("factory", "%1: %2"), {summary, message});
}

// The cause is the failed or errored step with the lowest index, wherever it stands in the vector:
// an ERROR at step 5 listed before a FAIL at step 2 still gives step 2. Skipped steps are no
// cause. The result is empty when no step failed or errored.
Words firstCause(const Plan &plan, const QVector<StepReport> &steps)
{
    const StepReport *first = nullptr;
    for (const StepReport &s : steps)
        if ((s.outcome == Outcome::Fail || s.outcome == Outcome::Error) &&
            (!first || s.index < first->index))
            first = &s;
    if (!first)
        return Words();
    const Words message =
        first->shownMessage.isEmpty() ? Words(first->message) : first->shownMessage;
    if (message.isEmpty())
        return stepName(plan, *first);
    return Words(QT_TRANSLATE_NOOP("factory", "%1: %2"), {stepName(plan, *first), message});
}

// Explains a unit that was not judged. An interruption outranks an unanswered prompt, and whatever
// is left is put down to the co-processor. Steps in ERROR and skipped ones are both listed as not
// measured, in the order of the reports.
ErrorAdvice errorAdvice(const Plan &plan, const UnitVerdict &verdict,
                        const QVector<StepReport> &steps)
{
    ErrorAdvice advice;
    bool promptUnanswered = false;
    QVector<Words> notMeasured;
    for (const StepReport &s : steps) {
        if (s.outcome != Outcome::Error && s.outcome != Outcome::Skipped)
            continue;
        notMeasured << stepName(plan, s);
        const int row = s.index - 1;
        // Only a prompt that itself ended in ERROR counts; one that was skipped was never put to
        // the operator. The kind comes from the plan by row, hence the range check.
        promptUnanswered = promptUnanswered ||
                           (s.outcome == Outcome::Error && row >= 0 && row < plan.steps.size() &&
                            plan.steps[row].kind == StepKind::Prompt);
    }
    if (verdict.interrupted) {
        advice.why = Words(QT_TRANSLATE_NOOP("factory", "The unit was not judged: the test was "
                                                        "stopped before its end."));
        advice.action = Words(QT_TRANSLATE_NOOP("factory", "Test the unit again."));
    } else if (promptUnanswered) {
        advice.why = Words(QT_TRANSLATE_NOOP("factory", "The unit was not judged: a question on "
                                                        "the screen was not answered in time."));
        advice.action = Words(QT_TRANSLATE_NOOP("factory", "Test it again and answer the "
                                                           "questions as they come."));
    } else {
        advice.why = Words(QT_TRANSLATE_NOOP("factory", "The unit was not judged: the "
                                                        "co-processor stopped answering."));
        advice.action = Words(QT_TRANSLATE_NOOP("factory", "Check the fixture and its cable, "
                                                           "then test the unit again."));
    }
    if (!notMeasured.isEmpty())
        advice.notMeasured =
            Words(QT_TRANSLATE_NOOP("factory", "Not measured: %1"), {joined(notMeasured)});
    return advice;
}

Words serialChangeQuestion(const QString &tested, const QString &serial)
{
    return Words(QT_TRANSLATE_NOOP("factory", "This unit was tested as %1. Test it as %2?"),
                 {printableText(tested), printableText(serial)});
}

Words silenceText(double seconds)
{
    // One decimal is kept: 2.34 reads "2.3 s".
    return Words(QT_TRANSLATE_NOOP("factory", "co-processor not answering (%1 s)"),
                 {QString::number(seconds, 'f', 1)});
}

Words againText(const Plan &plan, const StepReport &step)
{
    return Words(QT_TRANSLATE_NOOP("factory", "%1: again after a stall"), {stepName(plan, step)});
}

StationSession::StationSession(const Plan &plan, const RunOptions &options,
                               const StationSettings &settings, RunObserver &out,
                               PromptSource *prompts)
    : m_plan(plan), m_options(options), m_settings(settings), m_out(out), m_bench(plan.linkTimeout)
{
    // The prompts are in place before start() brings the bench up. The fixture's id is held in
    // both m_options and m_fixture, and setFixtureId() keeps the two in step.
    m_bench.setPrompts(prompts);
    m_fixture.fixtureId = options.fixtureId;
}

StationSession::~StationSession()
{
    stop();
}

bool StationSession::start()
{
    m_started = startBench(m_bench, m_out);
    // Kept apart from m_started, which stop() clears: exitStatus() must still know of a failed
    // start afterwards.
    m_failedToStart = !m_started;
    // When the golden rule holds but no fixture id was given, the look-up waits for
    // setFixtureId().
    if (m_started && hasGoldenRule(m_settings) && !needsFixtureId())
        lookUpFixture();
    if (m_started) {
        m_watch = std::make_unique<LinkWatch>(m_bench, m_out);
    }
    return m_started;
}

bool StationSession::acceptSerial(const QString &serial, QString *error) const
{
    // The serial is checked first; the database is asked about alarms only for one that passes.
    return checkStationSerial(serial, m_settings, error) &&
           stationAlarmsAllow(m_options, m_settings, error);
}

// True lets the next unit in. When false, *error names the first open alarm and the command that
// acknowledges it; any further ones show up once that one is closed.
bool stationAlarmsAllow(const RunOptions &options, const StationSettings &settings, QString *error)
{
    // With no stop rule set the database is not asked at all.
    if (settings.stopRules == 0)
        return true;
    QVector<StationAlarm> open;
    QString why;
    // A database that does not answer in time stops no unit: its alarms are
    // the line's to see, and the records go on to the spool.
    if (!openStationAlarms(options.dbUrl, options.station, options.fixtureId, settings.stopRules,
                           &open, &why) ||
        open.isEmpty())
        return true;
    *error =
        Words(QT_TRANSLATE_NOOP("factory", "No new unit: alarm %1 is open (%2). The line engineer "
                                           "acknowledges it: kovra-factory alarm ack %1 --by NAME "
                                           "--note TEXT"),
              {QString::number(open.first().id), open.first().text})
            .shown();
    return false;
}

void StationSession::checkAlarms(const UnitVerdict &v)
{
    // The charts look the run up by its id in the database, so a spooled or lost record has
    // nothing to be checked against.
    if (v.place != RecordPlace::Stored)
        return;
    QVector<StationAlarm> raised;
    QString why;
    if (!checkStationAlarms(m_options.dbUrl, v.runId, kDefaultBaselineRuns, &raised, &why)) {
        m_out.line(Words(QT_TRANSLATE_NOOP("factory", "control charts not checked: %1"),
                         {printableText(why)})
                       .shown());
        return;
    }
    // The flag tells the observer whether this alarm's rule is among the stop rules, the same mask
    // stationAlarmsAllow() goes by for the next unit.
    for (const StationAlarm &a : raised)
        m_out.controlAlarm(
            Words(QT_TRANSLATE_NOOP("factory", "%1 — tell the line engineer"), {a.text}).shown(),
            (m_settings.stopRules & ruleBit(a.rule)) != 0);
}

bool StationSession::needsFixtureId() const
{
    return hasGoldenRule(m_settings) && m_options.fixtureId.isEmpty();
}

void StationSession::setFixtureId(const QString &fixtureId)
{
    m_options.fixtureId = fixtureId;
    // Starting from a fresh state keeps the previous fixture's golden run from speaking for the
    // new one.
    m_fixture = FixtureState();
    m_fixture.fixtureId = fixtureId;
    if (hasGoldenRule(m_settings))
        lookUpFixture();
}

// Once a session: from then on the session's own golden runs tell.
void StationSession::lookUpFixture()
{
    bool fromDb = false;
    m_fixture.last =
        latestGoldenRun(m_fixture.fixtureId, m_settings.goldenSerials, m_options.dbUrl, &fromDb);
    // The run found is used either way; the line only tells the operator that it rests on the
    // spool.
    if (!fromDb)
        m_out.line(
            Words(QT_TRANSLATE_NOOP("factory", "kovra-factory: the record database did not say in "
                                               "time whether a golden unit passed on fixture %1; "
                                               "the spool's runs alone tell"),
                  {printableText(m_fixture.fixtureId)})
                .shown());
    const Words alarm = fixtureAlarm(m_fixture);
    if (!alarm.isEmpty())
        m_out.line(alarm.shown());
}

Words StationSession::goldenRefusal(const QString &serial) const
{
    if (needsFixtureId())
        return fixtureIdAsk();
    // The namespace is spelled out because this method hides the free function of the same name.
    return factory::goldenRefusal(m_settings, m_fixture, serial, QDateTime::currentDateTimeUtc());
}

// A golden unit's verdict judges the fixture; false when it judges nothing (not judged itself).
bool StationSession::judgeFixture(const UnitVerdict &v, const QDateTime &start)
{
    // An interrupted or errored golden run leaves the fixture's last result standing.
    if (v.interrupted || (v.outcome != Outcome::Pass && v.outcome != Outcome::Fail))
        return false;
    m_fixture.last.runId = v.runId;
    m_fixture.last.serial = v.serial;
    m_fixture.last.start = start;
    m_fixture.last.outcome = v.outcome;
    return true;
}

UnitVerdict StationSession::runUnit(const QString &serial)
{
    // A copy, so that one unit's serial and golden mark do not linger in the session's options.
    RunOptions options = m_options;
    options.serial = serial;
    options.golden = hasGoldenRule(m_settings) && isGoldenSerial(m_settings, serial);
    // Taken before the run and in UTC, as is the present time goldenRefusal() passes along with
    // the fixture's state.
    const QDateTime start = QDateTime::currentDateTimeUtc();
    const UnitRun run = factory::runUnit(m_plan, m_bench, options, m_out);
    // The session takes the verdict in (the fixture judged, the serial tested, the count) before
    // a front end hears it: one that takes the next serial at the verdict finds them settled.
    const bool judged = options.golden && judgeFixture(run.verdict, start);
    m_tested = serial;
    tally(run.verdict, run.exitStatus);
    m_out.unitFinished(run.verdict);
    // Asked only after a golden unit that judged the fixture, so a standing alarm is not repeated
    // after every ordinary unit.
    const Words alarm = judged ? fixtureAlarm(m_fixture) : Words();
    if (!alarm.isEmpty())
        m_out.line(alarm.shown());
    checkAlarms(run.verdict);
    // A signal while the unit was being left as found ends the session as one
    // at any other moment does.
    m_signalled = g_interrupted != 0;
    // A database that has just taken a record takes what else waits for it;
    // one that has just refused one is tried again while the station waits.
    if (run.verdict.place == RecordPlace::Stored)
        heal();
    return run.verdict;
}

// Whatever is neither PASS nor FAIL counts as an error, so the three counts add up to runs.
void StationSession::tally(const UnitVerdict &v, int exitStatus)
{
    ++m_count.runs;
    if (v.outcome == Outcome::Pass)
        ++m_count.passed;
    else if (v.outcome == Outcome::Fail)
        ++m_count.failed;
    else
        ++m_count.errors;
    // Both marks stay set for the rest of the session: later good units do not clear them, and
    // exitStatus() reads them at the end.
    m_interrupted = m_interrupted || v.interrupted;
    m_notKept = m_notKept || (exitStatus == ExitNotMade && !v.interrupted);
    // Waits here until heal() can tell the observer that its record was stored.
    if (v.place == RecordPlace::Spooled)
        m_waiting << v;
}

void StationSession::heal()
{
    const SpoolSend sent = sendSpooledFor(m_options.dbUrl, kHealSeconds);
    if (sent.stored.isEmpty())
        return;
    // An empty dbUrl means the default database, so that one is named.
    const QString where = shownDbUrl(m_options.dbUrl.isEmpty() ? defaultDbUrl() : m_options.dbUrl);
    // Runs sent from the spool that are not waiting here are passed over. The loop header does not
    // advance: erase() already returns the next element, and a second step would skip it.
    for (auto it = m_waiting.begin(); it != m_waiting.end();) {
        if (!sent.stored.contains(it->runId)) {
            ++it;
            continue;
        }
        // The observer gets the verdict with its new place filled in, before the waiting entry is
        // removed.
        UnitVerdict stored = *it;
        stored.place = RecordPlace::Stored;
        stored.where = where;
        m_out.recordStored(stored);
        it = m_waiting.erase(it);
    }
}

void StationSession::stop()
{
    // The watch was built on the bench, so it goes first. A second call does nothing more, which
    // lets the destructor follow an explicit stop().
    m_watch.reset();
    if (m_started)
        m_bench.stop();
    m_started = false;
}

int StationSession::exitStatus() const
{
    // A start that failed, an interruption or a run not made outweighs the counts. Otherwise 4
    // passed of 5 gives ExitFail, and a session without units gives ExitPass, since 0 equals 0.
    if (m_failedToStart || m_interrupted || m_notKept)
        return ExitNotMade;
    return m_count.passed == m_count.runs ? ExitPass : ExitFail;
}

} // namespace factory
