// A station session: one unit after another on the unit's own engine, which
// is started once and stays up. Each unit's serial is checked against the
// station's pattern, the plan runs exactly as `kovra-factory run` runs it
// (the same runner, the same record), and what only reached the spool is sent
// to its database as soon as it answers again. A front end (the terminal, a
// touch window) drives it from one thread of its own and hears everything
// through its RunObserver.
//
// A window drives it from a worker thread (a QObject moved to a QThread):
// start() once; for each serial acceptSerial(), then runUnit(), which blocks
// for the unit's run; heal() from a timer on the worker every few seconds
// while recordsWaiting(); stop() before the thread ends. The observer's calls
// come on the worker and are forwarded to the GUI thread as queued signals;
// the window's PromptSource shows its dialog on the GUI thread and blocks ask()
// on the worker until the operator answers or the prompt's time-out passes.
#ifndef KOVRA_FACTORY_STATION_H
#define KOVRA_FACTORY_STATION_H

#include "factory/core/bench.h"
#include "factory/core/golden.h"
#include "factory/core/link_watch.h"
#include "factory/core/plan.h"
#include "factory/core/plan_words.h"
#include "factory/core/run_observer.h"
#include "factory/core/runner.h"
#include "factory/core/station_settings.h"
#include "factory/core/words.h"

#include <QVector>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace factory {

struct StationCount {
    int runs = 0, passed = 0, failed = 0, errors = 0;
};

// "3 runs: 2 PASS, 1 FAIL" (", 1 ERROR" when a run ended in ERROR).
Words countLine(const StationCount &count);

// The verdict as the operator reads it: "PASS KQ-0042", "FAIL KQ-0042: RS232-1
// loopback, AO-2"; with the record only in the spool "PASS, record not yet
// stored: keep the unit here (KQ-0042)".
Words verdictText(const UnitVerdict &verdict);
// The same for a verdict whose record is stored: "PASS KQ-0042", ...
Words plainVerdictText(const UnitVerdict &verdict);

// The verdict's steps that did not pass named in the operator's words.
void nameInWords(const Plan &plan, UnitVerdict *verdict);
// A step's name and result in the operator's words.
Words stepName(const Plan &plan, const StepReport &step);
Words stepResult(const StepReport &step);
// Why the first step that did not pass failed: "RS232-1 loopback: 8 of 4096 B
// missing (first at 499)"; empty when every step passed.
Words firstCause(const Plan &plan, const QVector<StepReport> &steps);

// What an ERROR means for the people at the line: the unit was not judged,
// why, and what to do; then the steps that were not measured.
struct ErrorAdvice {
    Words why;         // "The unit was not judged: the co-processor stopped answering."
    Words action;      // "Check the fixture and its cable, then test it again."
    Words notMeasured; // "Not measured: AI-24 CH1, AI-24 CH2"
};
ErrorAdvice errorAdvice(const Plan &plan, const UnitVerdict &verdict,
                        const QVector<StepReport> &steps);

// "This unit was tested as KQ-0042. Test it as KQ-0043?"
Words serialChangeQuestion(const QString &tested, const QString &serial);
// "co-processor not answering (1.2 s)"
Words silenceText(double seconds);
// "RS232-1 loopback: again after a stall"
Words againText(const Plan &plan, const StepReport &step);

// False with *error (in the operator's words) while an alarm of a rule the
// station file sets to stop is open at this station and fixture.
bool stationAlarmsAllow(const RunOptions &options, const StationSettings &settings, QString *error);

class StationSession
{
public:
    // `options` as for `run` (its serial is not used); `settings` give the
    // serial pattern; `prompts` answers the plan's prompts (may be null: a
    // prompt then ends in ERROR). The observer and the prompt source outlive
    // the session.
    StationSession(const Plan &plan, const RunOptions &options, const StationSettings &settings,
                   RunObserver &out, PromptSource *prompts);
    ~StationSession();
    StationSession(const StationSession &) = delete;
    StationSession &operator=(const StationSession &) = delete;

    // Starts the engine; false (the observer told why) when it did not start.
    bool start();
    // False with *error in one line when the serial cannot be tested here.
    bool acceptSerial(const QString &serial, QString *error) const;
    // A golden rule and no fixture id in the station file: the front end
    // scans it once (fixtureIdAsk) and hands it over before the first unit.
    bool needsFixtureId() const;
    void setFixtureId(const QString &fixtureId);
    // Empty when `serial` may be tested now; else what the operator reads
    // (a golden unit first, the fixture alarm).
    Words goldenRefusal(const QString &serial) const;
    const FixtureState &fixture() const { return m_fixture; }
    // Runs the plan for one accepted serial and keeps the record; once the
    // database has taken it, sends what else waits in the spool for it.
    UnitVerdict runUnit(const QString &serial);
    // Sends what waits in the spool for the database, for a few seconds at
    // most; call it while the station waits for the next unit. Cheap when
    // nothing waits.
    void heal();
    // Records of this session that are only in the spool.
    bool recordsWaiting() const { return !m_waiting.isEmpty(); }
    int waitingRecords() const { return m_waiting.size(); }
    // A unit was interrupted (SIGINT during its run), or a signal came while
    // the unit was being left as found: the session ends.
    bool interrupted() const { return m_interrupted || m_signalled; }
    // The serial last tested in this session, empty before the first unit: a
    // station tests the unit it runs on, so another serial is asked about
    // first (a mis-scan would file this unit's run under another unit).
    const QString &testedSerial() const { return m_tested; }
    // Stops the engine (the unit left as found). Also done by the destructor.
    void stop();

    StationCount count() const { return m_count; }
    // 0 every unit passed, 1 one did not, 2 the station could not run, a
    // unit was interrupted or its record could not be kept.
    int exitStatus() const;

private:
    void tally(const UnitVerdict &v, int exitStatus);
    // After a stored record: the control charts of its measurements, an alarm
    // told to the observer for each new break.
    void checkAlarms(const UnitVerdict &v);
    void lookUpFixture();
    bool judgeFixture(const UnitVerdict &v, const QDateTime &start);

    const Plan m_plan;
    RunOptions m_options;
    const StationSettings m_settings;
    RunObserver &m_out;
    Bench m_bench;
    bool m_started = false, m_failedToStart = false, m_interrupted = false, m_notKept = false;
    bool m_signalled = false;
    QString m_tested;
    // Watches the co-processor's answers while the engine is up and tells the
    // observer of a silence as it goes on.
    std::unique_ptr<LinkWatch> m_watch; // while the engine runs
    StationCount m_count;
    QVector<UnitVerdict> m_waiting; // only in the spool so far
    FixtureState m_fixture;
};

} // namespace factory

#endif
