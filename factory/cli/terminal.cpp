#include "factory/cli/terminal.h"

#include "factory/core/bench.h"
#include "factory/core/station.h"
#include "factory/core/words.h"
#include "factory/store/record_store.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <mutex>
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

// The silence line a terminal counts in place, and whether it is on the screen
// unfinished: the next line printed starts below it.
std::mutex g_printLock;
bool g_liveShown = false;

void print(const QString &text)
{
    const std::lock_guard<std::mutex> lock(g_printLock);
    if (g_liveShown)
        std::fputs("\r\033[K", stdout);
    g_liveShown = false;
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void printLive(const QString &text)
{
    const std::lock_guard<std::mutex> lock(g_printLock);
    std::fputs("\r\033[K", stdout);
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
    g_liveShown = true;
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

void TerminalObserver::unitStarted(const QString &, int)
{
    m_steps.clear();
}

void TerminalObserver::stepFinished(const StepReport &step)
{
    m_steps << step;
}

void TerminalObserver::unitFinished(const UnitVerdict &verdict)
{
    UnitVerdict v = verdict;
    nameInWords(m_plan, &v);
    // `run` has printed its verdict line: an ERROR gets what to do beneath it.
    if (m_station) {
        const char *colour = v.outcome != Outcome::Pass       ? kRed
                             : v.place == RecordPlace::Stored ? kGreen
                                                              : kAmber;
        verdictLine(verdictText(v).shown(), colour);
        const Words cause = firstCause(m_plan, m_steps);
        if (v.outcome == Outcome::Fail && !cause.isEmpty())
            print(cause.shown());
    }
    if (v.outcome != Outcome::Error)
        return;
    const ErrorAdvice advice = errorAdvice(m_plan, v, m_steps);
    print(Words(QT_TRANSLATE_NOOP3("factory", "%1 %2", "why the unit was not judged, what to do"),
                {advice.why, advice.action})
              .shown());
    if (!advice.notMeasured.isEmpty())
        print(advice.notMeasured.shown());
}

void TerminalObserver::recordStored(const UnitVerdict &verdict)
{
    UnitVerdict v = verdict;
    nameInWords(m_plan, &v);
    print(Words(QT_TRANSLATE_NOOP("factory", "record of %1 (run %2) now stored in %3"),
                {printableText(v.serial), v.runId, v.where})
              .shown());
    verdictLine(plainVerdictText(v).shown(), v.outcome == Outcome::Pass ? kGreen : kRed);
}

void TerminalObserver::controlAlarm(const QString &text, bool stop)
{
    const QString line =
        stop ? Words(QT_TRANSLATE_NOOP("factory", "%1 (no new unit until it is acknowledged)"),
                     {text})
                   .shown()
             : text;
    if (isatty(STDOUT_FILENO))
        print(QStringLiteral("%1%2\033[0m").arg(QLatin1String(kAmber), line));
    else
        print(line);
}

void TerminalObserver::linkSilence(double seconds)
{
    // On a terminal the count runs in place, as the banner's does; a file or a
    // pipe gets one line as a silence begins and one as it ends.
    const double before = m_silence.exchange(seconds);
    if (seconds > 0 && isatty(STDOUT_FILENO))
        printLive(silenceText(seconds).shown());
    else if (seconds > 0 && before == 0)
        print(silenceText(seconds).shown());
    else if (seconds == 0 && before > 0)
        print(Words(QT_TRANSLATE_NOOP("factory", "co-processor answers again (silent for %1 s)"),
                    {QString::number(before, 'f', 1)})
                  .shown());
}

void TerminalObserver::stepAgain(const StepReport &step)
{
    print(againText(m_plan, step).shown());
}

InputLines::Read InputLines::next(QString *line, double idleSeconds)
{
    for (;;) {
        const int nl = m_buffer.indexOf('\n');
        if (nl >= 0 || (m_eof && !m_buffer.isEmpty())) {
            const QByteArray raw = nl >= 0 ? m_buffer.left(nl) : m_buffer;
            m_buffer.remove(0, nl >= 0 ? nl + 1 : m_buffer.size());
            const bool dropped = m_overlong;
            m_overlong = false;
            if (dropped)
                continue;
            if (raw.contains('\0')) {
                print(Words(QT_TRANSLATE_NOOP("factory", "input line refused: it holds a NUL byte"))
                          .shown());
                continue;
            }
            *line = QString::fromLocal8Bit(raw.endsWith('\r') ? raw.chopped(1) : raw);
            return Read::Line;
        }
        if (m_eof)
            return Read::End;
        if (g_interrupted)
            return Read::Interrupted;
        if (m_buffer.size() > kMaxLine) {
            m_buffer.clear();
            m_overlong = true;
        }
        pollfd pfd = {STDIN_FILENO, POLLIN, 0};
        const int timeout = idleSeconds < 0 ? -1 : int(std::ceil(idleSeconds * 1000));
        const int ready = poll(&pfd, 1, timeout);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0)
            return Read::Idle;
        char chunk[512];
        const ssize_t n = ready < 0 ? 0 : ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            m_eof = true;
        else
            m_buffer.append(chunk, int(n));
    }
}

void InputLines::dropTypedAhead()
{
    m_buffer.clear();
    m_overlong = false;
    for (;;) {
        pollfd pfd = {STDIN_FILENO, POLLIN, 0};
        if (poll(&pfd, 1, 0) <= 0 || !(pfd.revents & POLLIN))
            return;
        char chunk[512];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) {
            m_eof = n == 0;
            return;
        }
        // what ends in the middle of a line is the line the operator is typing
        const QByteArray got(chunk, int(n));
        const int nl = got.lastIndexOf('\n');
        if (nl < 0)
            m_buffer += got;
        else
            m_buffer = got.mid(nl + 1);
    }
}

namespace {

// y/yes/n/no in any case (是 and 否 too); for a confirmation also an empty line. False for anything
// else.
bool readAnswer(const QString &line, bool confirm, PromptAnswer *answer)
{
    const QString a = line.trimmed().toLower();
    if (a == QLatin1String("y") || a == QLatin1String("yes") || a == QStringLiteral("是") ||
        (confirm && a.isEmpty()))
        *answer = PromptAnswer::Yes;
    else if (a == QLatin1String("n") || a == QLatin1String("no") || a == QStringLiteral("否"))
        *answer = PromptAnswer::No;
    else
        return false;
    return true;
}

} // namespace

PromptAnswer TerminalPrompts::ask(const PromptRequest &request)
{
    // An Enter or a "y" typed during the earlier steps answers nothing.
    m_in.dropTypedAhead();
    const double deadline = request.timeout > 0 ? monotonicSeconds() + request.timeout : -1;
    const Words hint = request.confirm ? Words(QT_TRANSLATE_NOOP("factory", "[Enter to confirm]"))
                                       : Words(QT_TRANSLATE_NOOP("factory", "[y/n]"));
    print(fillIn(QStringLiteral("? %1 %2"), {request.text, hint.shown()}));
    for (;;) {
        QString line;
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
        print(request.confirm
                  ? Words(QT_TRANSLATE_NOOP("factory", "? press Enter to confirm, or answer n"))
                        .shown()
                  : Words(QT_TRANSLATE_NOOP("factory", "? answer y or n")).shown());
    }
}

int runOne(const Plan &plan, const RunOptions &options)
{
    TerminalObserver out(false, plan);
    InputLines in;
    TerminalPrompts prompts(in);
    return runPlan(plan, options, out, &prompts);
}

namespace {

// The answer to the station's own question, read from the next line as a
// serial is (a scanner's number and the answer may come in one go): true for
// yes; false for no, the end of input or an interrupt.
bool askYesNo(InputLines &in, const Words &question)
{
    print(fillIn(QStringLiteral("%1 %2"),
                 {question.shown(), Words(QT_TRANSLATE_NOOP("factory", "[y/n]")).shown()}));
    for (;;) {
        QString line;
        if (in.next(&line, -1) != InputLines::Read::Line)
            return false;
        PromptAnswer answer;
        if (readAnswer(line, false, &answer))
            return answer == PromptAnswer::Yes;
        print(Words(QT_TRANSLATE_NOOP("factory", "? answer y or n")).shown());
    }
}

// The next serial number to test, or false at the end of the session. While
// it waits, the records of the session that are only in the spool are sent
// as soon as their database answers. A serial other than the one tested last
// is asked about first.
bool nextSerial(InputLines &in, StationSession &session, QString *serial)
{
    print(Words(QT_TRANSLATE_NOOP("factory", "scan the next unit's serial number (end of input "
                                             "or Ctrl-C ends the session):"))
              .shown());
    for (;;) {
        QString line;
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
        if (!session.acceptSerial(line, &error)) {
            print(Words(QT_TRANSLATE_NOOP("factory", "%1; scan it again"), {error}).shown());
            continue;
        }
        // A fixture not verified by a golden unit tests none other.
        const Words refusal = session.goldenRefusal(line);
        if (!refusal.isEmpty()) {
            print(Words(QT_TRANSLATE_NOOP("factory", "%1: %2 not tested"),
                        {refusal, printableText(line)})
                      .shown());
            continue;
        }
        const QString &tested = session.testedSerial();
        if (!tested.isEmpty() && tested != line &&
            !askYesNo(in, serialChangeQuestion(tested, line))) {
            if (g_interrupted)
                return false;
            print(Words(QT_TRANSLATE_NOOP("factory", "not tested; scan the serial number again"))
                      .shown());
            continue;
        }
        *serial = line;
        return true;
    }
}

// A golden rule needs the fixture's id: scanned once where the station file names none.
bool scanFixtureId(InputLines &in, StationSession &session)
{
    while (session.needsFixtureId()) {
        print(Words(QT_TRANSLATE_NOOP("factory", "%1:"), {fixtureIdAsk()}).shown());
        QString line;
        if (in.next(&line, -1) != InputLines::Read::Line)
            return false;
        line = line.trimmed();
        QString error;
        if (!line.isEmpty() && checkSerial(line, &error))
            session.setFixtureId(line);
        else if (!line.isEmpty())
            print(Words(QT_TRANSLATE_NOOP("factory", "%1; scan it again"), {error}).shown());
    }
    const Words first = session.goldenRefusal(QString());
    if (!first.isEmpty())
        print(first.shown());
    return true;
}

} // namespace

int runStation(const Plan &plan, const RunOptions &options, const StationSettings &settings)
{
    TerminalObserver out(true, plan);
    InputLines in;
    TerminalPrompts prompts(in);
    StationSession session(plan, options, settings, out, &prompts);
    if (!session.start())
        return ExitNotMade;
    print(
        Words(QT_TRANSLATE_NOOP("factory",
                                "kovra-factory station %1: plan \"%2\" (%3 steps), records to %4"),
              {printableText(options.station), printableText(plan.name),
               QString::number(plan.steps.size()),
               printableText(shownDbUrl(options.dbUrl.isEmpty() ? defaultDbUrl() : options.dbUrl))})
            .shown());
    QString serial;
    const bool ready = scanFixtureId(in, session);
    while (ready && !session.interrupted() && nextSerial(in, session, &serial))
        session.runUnit(serial);
    session.stop();
    print(countLine(session.count()).shown());
    if (session.recordsWaiting())
        print(Words(QT_TRANSLATE_NOOP("factory", "records of this session are still only in the "
                                                 "spool %1: `kovra-factory sync` sends them"),
                    {spoolDir()})
                  .shown());
    return session.exitStatus();
}

} // namespace factory
