/*
 * Runs a test plan from a terminal, either once or as a station session that takes one serial
 * number after another. Output goes through the observer as flushed lines, while input arrives as
 * whole lines cut from a buffer that is filled from standard input. The station hands one
 * InputLines both to the prompts and to the serial number loop. A session has to start before the
 * first serial is asked for, and it is stopped before its count and exit status are read.
 */
#include "factory/terminal.h"

#include "factory/bench.h"
#include "factory/record/record_store.h"
#include "factory/station.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <poll.h>
#include <unistd.h>

namespace factory {

namespace {

// A serial number or an answer is a few dozen characters; a line past this
// is no input of ours and is dropped whole.
constexpr int kMaxLine = 4096;
// While the station waits for the next unit, records still only in the spool
// are offered to their database this often.
constexpr double kRetrySeconds = 5;

const char kGreen[] = "\033[1;32m";
const char kAmber[] = "\033[1;33m";
const char kRed[] = "\033[1;31m";

// The flush makes a question visible before the program blocks waiting for its answer, even when
// stdout is a pipe and therefore fully buffered.
void print(const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

void TerminalObserver::line(const QString &text)
{
    print(text);
}

void TerminalObserver::verdictLine(const QString &text, const char *colour)
{
    // A blank line before and after, and the colour of the banner on a
    // terminal, so that the verdict stands out of the progress lines.
    if (isatty(STDOUT_FILENO))
        print(QStringLiteral("\n%1%2\033[0m\n").arg(QLatin1String(colour), text));
    else
        print(QStringLiteral("\n%1\n").arg(text));
}

void TerminalObserver::unitFinished(const UnitVerdict &v)
{
    if (!m_station)
        return;
    // Green needs both a pass and a stored record; a pass whose record is elsewhere is amber, and
    // anything but a pass is red wherever its record went.
    const char *colour = v.outcome != Outcome::Pass       ? kRed
                         : v.place == RecordPlace::Stored ? kGreen
                                                          : kAmber;
    verdictLine(verdictText(v), colour);
}

void TerminalObserver::recordStored(const UnitVerdict &v)
{
    print(QStringLiteral("record of %1 (run %2) now stored in %3").arg(v.serial, v.runId, v.where));
    verdictLine(plainVerdictText(v), v.outcome == Outcome::Pass ? kGreen : kRed);
}

InputLines::Read InputLines::next(QString *line, double idleSeconds)
{
    // Buffered lines are handed out before end of input or an interrupt is considered: "A\nB\n"
    // read in one go yields A, then B on the next call without polling.
    for (;;) {
        const int nl = m_buffer.indexOf('\n');
        // At end of input, a last line without a newline still counts as a line.
        if (nl >= 0 || (m_eof && !m_buffer.isEmpty())) {
            const QByteArray raw = nl >= 0 ? m_buffer.left(nl) : m_buffer;
            m_buffer.remove(0, nl >= 0 ? nl + 1 : m_buffer.size());
            // What is left of an overlong line ends here; its tail is discarded and the line after
            // it is read normally.
            const bool dropped = m_overlong;
            m_overlong = false;
            if (dropped)
                continue;
            *line = QString::fromLocal8Bit(raw.endsWith('\r') ? raw.chopped(1) : raw);
            return Read::Line;
        }
        if (m_eof)
            return Read::End;
        if (g_interrupted)
            return Read::Interrupted;
        // No newline is in the buffer at this point, so all of it belongs to one line. Clearing it
        // bounds the memory, and the flag condemns the rest.
        if (m_buffer.size() > kMaxLine) {
            m_buffer.clear();
            m_overlong = true;
        }
        pollfd pfd = {STDIN_FILENO, POLLIN, 0};
        // Rounded up so that a short remainder still waits: 0.0004 s becomes 1 ms, not an
        // immediate return. Poll takes -1 as no limit.
        const int timeout = idleSeconds < 0 ? -1 : int(std::ceil(idleSeconds * 1000));
        const int ready = poll(&pfd, 1, timeout);
        // Going round again lets a signal that set g_interrupted be noticed above.
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0)
            return Read::Idle;
        char chunk[512];
        // A poll error other than EINTR is treated like end of input.
        const ssize_t n = ready < 0 ? 0 : ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            m_eof = true;
        else
            m_buffer.append(chunk, int(n));
    }
}

namespace {

// y/yes/n/no in any case; for a confirmation also an empty line. False for anything else.
bool readAnswer(const QString &line, bool confirm, PromptAnswer *answer)
{
    const QString a = line.trimmed().toLower();
    if (a == QLatin1String("y") || a == QLatin1String("yes") || (confirm && a.isEmpty()))
        *answer = PromptAnswer::Yes;
    else if (a == QLatin1String("n") || a == QLatin1String("no"))
        *answer = PromptAnswer::No;
    else
        return false;
    return true;
}

} // namespace

PromptAnswer TerminalPrompts::ask(const PromptRequest &request)
{
    // A fixed deadline keeps wrong answers from restarting the time: with 30 s allowed, a bad
    // answer after 10 s leaves 20. A timeout of zero or less means no limit.
    const double deadline = request.timeout > 0 ? monotonicSeconds() + request.timeout : -1;
    print(QStringLiteral("? %1 %2").arg(request.text, request.confirm
                                                          ? QStringLiteral("[Enter to confirm]")
                                                          : QStringLiteral("[y/n]")));
    for (;;) {
        QString line;
        // Clamped at zero because next() takes a negative time as waiting forever.
        const double left = deadline < 0 ? -1 : std::max(0.0, deadline - monotonicSeconds());
        switch (m_in.next(&line, left)) {
        case InputLines::Read::Idle:
            return PromptAnswer::TimedOut;
        case InputLines::Read::End:
            return PromptAnswer::NoOperator;
        case InputLines::Read::Interrupted:
            return PromptAnswer::Interrupted;
        case InputLines::Read::Line:
            break;
        }
        PromptAnswer answer;
        if (readAnswer(line, request.confirm, &answer))
            return answer;
        print(request.confirm ? QStringLiteral("? press Enter to confirm, or answer n")
                              : QStringLiteral("? answer y or n"));
    }
}

int runOne(const Plan &plan, const RunOptions &options)
{
    TerminalObserver out(false);
    InputLines in;
    TerminalPrompts prompts(in);
    return runPlan(plan, options, out, &prompts);
}

namespace {

// The next serial number to test, or false at the end of the session. While
// it waits, the records of the session that are only in the spool are sent
// as soon as their database answers.
bool nextSerial(InputLines &in, StationSession &session, QString *serial)
{
    print(QStringLiteral("scan the next unit's serial number (end of input or Ctrl-C ends the "
                         "session):"));
    for (;;) {
        QString line;
        // Asked anew on each pass, so the periodic wake-ups stop once no records are waiting.
        const InputLines::Read r = in.next(&line, session.recordsWaiting() ? kRetrySeconds : -1);
        if (r == InputLines::Read::Idle) {
            session.heal();
            continue;
        }
        if (r != InputLines::Read::Line)
            return false;
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        QString error;
        // The caller's serial is written only on acceptance; a refusal prints its reason and the
        // wait goes on.
        if (session.acceptSerial(line, &error)) {
            *serial = line;
            return true;
        }
        print(QStringLiteral("%1; scan it again").arg(error));
    }
}

} // namespace

int runStation(const Plan &plan, const RunOptions &options, const StationSettings &settings)
{
    TerminalObserver out(true);
    InputLines in;
    TerminalPrompts prompts(in);
    StationSession session(plan, options, settings, out, &prompts);
    if (!session.start())
        return ExitNotMade;
    print(QStringLiteral("kovra-factory station %1: plan \"%2\" (%3 steps), records to %4")
              .arg(options.station, plan.name)
              .arg(plan.steps.size())
              .arg(shownDbUrl(options.dbUrl.isEmpty() ? defaultDbUrl() : options.dbUrl)));
    QString serial;
    // The interrupt is checked first, so that one arriving during a unit ends the session without
    // asking for another serial.
    while (!session.interrupted() && nextSerial(in, session, &serial))
        session.runUnit(serial);
    session.stop();
    print(countLine(session.count()));
    if (session.recordsWaiting())
        print(QStringLiteral("records of this session are still only in the spool %1: "
                             "`kovra-factory sync` sends them")
                  .arg(spoolDir()));
    return session.exitStatus();
}

} // namespace factory
