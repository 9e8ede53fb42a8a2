// What the steps share: the context a step runs in (its deadline, its
// measurements, ERROR told from FAIL), measurements against limits, the board
// words, the self-check results, the test patterns and the waits that end on
// a quiet line. Only for the files of this folder.
#ifndef KOVRA_FACTORY_STEP_SUPPORT_H
#define KOVRA_FACTORY_STEP_SUPPORT_H

#include "factory/core/bench.h"
#include "factory/core/plan.h"
#include "factory/core/plan_words.h"
#include "factory/core/words.h"
#include "factory/record/record.h"
#include "factory/steps/steps.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace factory {

namespace steps {

constexpr double kExchange = 0.010; // one exchange with the co-processor
// Bytes or frames stop coming back: the rest is taken as lost after this.
constexpr double kQuiet = 0.3;

Limit exactly(double v);
// What a FAIL measurement says: "<step>: <what> <value> below the low limit <low>" (or above
// the high one), the numbers written by `format`.
Words outsideLimits(const Words &step, const Measurement &m, const Words &what,
                    QString (*format)(double));
QString plainNumber(double v);
QString hex16(unsigned v);
QString hex8(unsigned v);
// Volts in the unit that reads best, as the reports show them.
QString volts(double v);

class StepContext
{
public:
    StepContext(const PlanStep &plan, Bench &bench, StepRun *run)
        : plan(plan), bench(bench), run(run), m_deadline(monotonicSeconds() + plan.timeout)
    {
        run->step.name = plan.name;
    }

    double left() const { return std::max(0.0, m_deadline - monotonicSeconds()); }

    // The step's name in the operator's words, for its messages.
    Words name() const { return stepTitle(plan); }

    // A wait that did not get what it waited for ends the step in ERROR,
    // saying what it was waiting for. Returns true when it did.
    bool ok(Wait w, const Words &what)
    {
        switch (w) {
        case Wait::Done:
            return true;
        case Wait::Interrupted:
            run->interrupted = true;
            return error(Words::about(
                name(), Words(QT_TRANSLATE_NOOP3("factory", "interrupted", "a step"))));
        case Wait::LinkLost:
            run->linkLost = true;
            return error(Words::about(
                name(), Words(QT_TRANSLATE_NOOP("factory", "no answer from the co-processor for "
                                                           "%1 s while %2"),
                              {QString::number(bench.linkTimeout(), 'g', 3), what})));
        case Wait::TimedOut:
            return error(Words::about(
                name(), Words(QT_TRANSLATE_NOOP("factory", "time-out after %1 s while %2"),
                              {QString::number(plan.timeout, 'g', 3), what})));
        }
        return false;
    }

    bool error(const Words &message)
    {
        m_error = true;
        run->step.message = message.english();
        run->shownMessage = message;
        return false;
    }

    void add(const Measurement &m) { run->step.measurements << m; }
    void fail(const Words &problem) { m_problems << problem; }
    // The measured values for the progress line and the step's row.
    void summary(const Words &values)
    {
        run->summary = values.english();
        run->shownSummary = values;
    }

    void finish()
    {
        Step &s = run->step;
        if (m_error) {
            s.outcome = Outcome::Error;
            return;
        }
        // A value that could not be taken leaves the step unjudged, never PASS.
        bool failed = !m_problems.isEmpty();
        QVector<Words> notTaken;
        for (const Measurement &m : s.measurements) {
            failed = failed || m.outcome == Outcome::Fail;
            if (m.outcome == Outcome::Skipped)
                notTaken << Words(m.name);
        }
        s.outcome = failed ? Outcome::Fail : notTaken.isEmpty() ? Outcome::Pass : Outcome::Error;
        if (s.outcome == Outcome::Error)
            m_problems << Words::about(
                name(), Words(QT_TRANSLATE_NOOP("factory", "%1 could not be measured"),
                              {joined(notTaken)}));
        if (s.outcome != Outcome::Pass && s.message.isEmpty()) {
            Words all;
            for (const Words &p : m_problems)
                all = all.isEmpty() ? p : Words(QT_TRANSLATE_NOOP("factory", "%1; %2"), {all, p});
            s.message = all.english();
            run->shownMessage = all;
        }
    }

    const PlanStep &plan;
    Bench &bench;
    StepRun *run;

private:
    double m_deadline;
    bool m_error = false;
    QVector<Words> m_problems;
};

// Steps on a board that is not there fail with its status word.
bool boardThere(StepContext &cx, int board);

struct BoardAnswer {
    bool connected = false;
    uint16_t status = 0;
};
// Raises the board's connect request with every answer and takes the
// majority of what the answers said.
bool readBoard(StepContext &cx, int board, BoardAnswer *out);

struct Results {
    __CAN_Check_Rst can[2];
    __RS422_Check_Rst rs485[4], rs232[2];
    __DATARECBRD_MemCheck_Rst mem;

    void read() { KOVRAReadSelfCheckRst(can, rs485, rs232, &mem); }
};

// Only results sent after this unit's request are its own: what an earlier
// unit or the co-processor's start left in the records is not taken.
bool awaitResults(StepContext &cx, int block, Results *r);

// The bound of a self-check and of the memory check: the request out, the results on both chips.
double boundSelfCheck(const PlanStep &);

// What the self-check of the serial or CAN group and the steps on those ports use.
QStringList canPorts(int from, int to);

// A byte sequence that repeats only after 2^32 bytes, different per port, so a
// byte lost, doubled or taken from another port shows at once.
std::vector<uint8_t> pattern(int seed, size_t n);

// A transmit queue is free again once the engine has taken it (its count
// back to 0); a batch handed over before would replace the one waiting.
uint32_t *const kUartTxCount[KOVRA_UART_CHANNEL_COUNT] = {
    &Cur_Uart1_TxCounter, &Cur_Uart2_TxCounter, &Cur_Uart3_TxCounter,
    &Cur_Uart4_TxCounter, &Cur_Uart5_TxCounter, &Cur_Uart6_TxCounter};
uint16_t *const kCanTxCount[KOVRA_CAN_CHANNEL_COUNT] = {&Cur_Can_TX_Counter1, &Cur_Can_TX_Counter2};

template <class T> bool queueFree(T *count)
{
    KOVRATxQueueGuard guard;
    return *count == 0;
}

// Waits until `done()`, or until the co-processor has gone on answering for
// `quiet` s with no progress (`moved()` false all along): what has not come
// by then is not coming. Quiet counts only answered time, so a co-processor
// that stops answering ends the wait as a lost link, never as a quiet line.
template <typename Done, typename Moved>
Wait waitOrQuiet(StepContext &cx, Done done, Moved moved, double quiet)
{
    double since = cx.bench.answeredTime();
    return cx.bench.waitFor(
        [&] {
            if (done())
                return true;
            const double answered = cx.bench.answeredTime();
            if (moved())
                since = answered;
            return answered - since > quiet;
        },
        cx.left());
}

// Waits until `size()` reaches `want`, or has not grown for kQuiet;
// *lastSize is the last size seen, for the message of a time-out.
template <typename Size>
Wait waitAllOrQuiet(StepContext &cx, Size size, size_t want, size_t *lastSize)
{
    size_t now = *lastSize;
    return waitOrQuiet(
        cx,
        [&] {
            now = size();
            return now >= want;
        },
        [&] {
            const bool grew = now != *lastSize;
            *lastSize = now;
            return grew;
        },
        kQuiet);
}

} // namespace steps

} // namespace factory

#endif
