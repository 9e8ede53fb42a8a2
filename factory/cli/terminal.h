// The terminal front end of kovra-factory: the lines of a run on standard
// output, lines of standard input read with the run's signals in mind (a
// barcode scanner types a serial number and Enter), and the station's loop.
#ifndef KOVRA_FACTORY_TERMINAL_H
#define KOVRA_FACTORY_TERMINAL_H

#include "factory/core/plan.h"
#include "factory/core/prompt.h"
#include "factory/core/run_observer.h"
#include "factory/core/runner.h"
#include "factory/core/station_settings.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <atomic>

namespace factory {

// Prints the run's lines; in a station also each unit's verdict line (coloured
// on a terminal) and a record that reached its database later.
// In a station also the co-processor's silences as they begin and end, a step
// measured again after a stall, and an ERROR's advice beneath its verdict.
class TerminalObserver : public RunObserver
{
public:
    TerminalObserver(bool station, const Plan &plan) : m_station(station), m_plan(plan) {}
    void line(const QString &text) override;
    void unitStarted(const QString &serial, int steps) override;
    void stepFinished(const StepReport &step) override;
    void unitFinished(const UnitVerdict &verdict) override;
    void recordStored(const UnitVerdict &verdict) override;
    void linkSilence(double seconds) override;
    void stepAgain(const StepReport &step) override;
    void controlAlarm(const QString &text, bool stop) override;

private:
    void verdictLine(const QString &text, const char *colour);
    bool m_station;
    const Plan &m_plan;
    QVector<StepReport> m_steps;      // of the unit under test, on the thread that runs it
    std::atomic<double> m_silence{0}; // told last, from the session's watcher
};

// Lines of standard input, one at a time.
class InputLines
{
public:
    enum class Read { Line, End, Interrupted, Idle };
    // A line that holds a NUL byte is refused whole (said on standard output):
    // "KQ-0042\0 7" is no serial and "yes\0no" no answer.
    // The next line without its end (and a carriage return), Idle when none
    // came within `idleSeconds` (< 0: wait as long as it takes), Interrupted
    // on SIGINT, SIGTERM or SIGHUP, End at the end of input.
    Read next(QString *line, double idleSeconds);
    // Drops what was typed and not yet read: a question's answer is typed
    // after the question.
    void dropTypedAhead();

private:
    QByteArray m_buffer;
    bool m_eof = false;
    bool m_overlong = false; // the line being read is past the limit: dropped
};

// The plan's prompts answered with a line of standard input: y, yes, n or no
// in any case; a confirmation with Enter (or y, yes; n or no refuses it).
class TerminalPrompts : public PromptSource
{
public:
    explicit TerminalPrompts(InputLines &in) : m_in(in) {}
    PromptAnswer ask(const PromptRequest &request) override;

private:
    InputLines &m_in;
};

// `kovra-factory run`: one unit, its prompts answered from standard input.
int runOne(const Plan &plan, const RunOptions &options);

// `kovra-factory station`: serial numbers from standard input until its end
// or an interrupt between units; returns the exit status.
int runStation(const Plan &plan, const RunOptions &options, const StationSettings &settings);

} // namespace factory

#endif
