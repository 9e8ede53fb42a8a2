// The terminal front end of kovra-factory: the lines of a run on standard
// output, lines of standard input read with the run's signals in mind (a
// barcode scanner types a serial number and Enter), and the station's loop.
#ifndef KOVRA_FACTORY_TERMINAL_H
#define KOVRA_FACTORY_TERMINAL_H

#include "factory/plan.h"
#include "factory/prompt.h"
#include "factory/record/station_settings.h"
#include "factory/run_observer.h"
#include "factory/runner.h"

#include <QByteArray>
#include <QString>

namespace factory {

// Prints the run's lines; in a station also each unit's verdict line (coloured
// on a terminal) and a record that reached its database later.
class TerminalObserver : public RunObserver
{
public:
    explicit TerminalObserver(bool station) : m_station(station) {}
    void line(const QString &text) override;
    void unitFinished(const UnitVerdict &verdict) override;
    void recordStored(const UnitVerdict &verdict) override;

private:
    void verdictLine(const QString &text, const char *colour);
    bool m_station;
};

// Lines of standard input, one at a time.
class InputLines
{
public:
    enum class Read { Line, End, Interrupted, Idle };
    // The next line without its end (and a carriage return), Idle when none
    // came within `idleSeconds` (< 0: wait as long as it takes), Interrupted
    // on SIGINT, SIGTERM or SIGHUP, End at the end of input.
    Read next(QString *line, double idleSeconds);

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
