// The runner's hold on the unit: it starts the exchange engine through the
// board access API exactly as the console does, registers its own receive
// functions in the same callback slots, and gives the steps what they need
// to wait on the co-processor with deadlines (every wait also ends when the
// co-processor stops answering or the run is interrupted).
#ifndef KOVRA_FACTORY_BENCH_H
#define KOVRA_FACTORY_BENCH_H

#include "api/kovra-q580-func.h"
#include "factory/core/plan.h"
#include "factory/core/prompt.h"

#include <QString>

#include <atomic>
#include <csignal>
#include <functional>
#include <mutex>
#include <vector>

namespace factory {

enum class Wait { Done, TimedOut, LinkLost, Interrupted };

// What the clean-up at the end of a run could say of the unit.
enum class LeftAsFound { Confirmed, NotConfirmed, NothingChanged };
// "confirmed", "not confirmed", "no output was changed": the record's words.
QString leftAsFoundText(LeftAsFound state);

// Set by the signal handler (SIGINT, SIGTERM, SIGHUP); every wait looks at it,
// from every thread that runs a step of a together: a lock-free atomic, which a
// signal handler may set.
extern std::atomic<int> g_interrupted;
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler sets it");

class Bench
{
public:
    explicit Bench(double linkTimeout) : m_linkTimeout(linkTimeout) {}

    // Resets the mailboxes, starts the engine and registers the receive
    // functions. False when the engine did not start (driver failure, the
    // dual-port RAM held by another program, no memory device). What the
    // driver printed meanwhile is kept aside: engineLog().
    bool start();
    const QString &engineLog() const { return m_engineLog; }
    // Leaves the unit as found, then stops the engine.
    LeftAsFound stop();
    // Sends the outputs-off and acquisitions-stopped commands until the
    // co-processor has answered them, while it answers again within a few
    // seconds; with nothing driven, a silent co-processor is not waited for.
    LeftAsFound leaveAsFound();
    // A step is about to set an output or start an acquisition: from now on
    // the clean-up has something to undo.
    void driving() { m_driven = true; }

    double linkTimeout() const { return m_linkTimeout; }
    // Each step gives a co-processor that went silent the link time-out to
    // answer again, so that a pause costs the steps it lasts, not the run.
    void beginStep();

    // Polls cond until it holds or `seconds` pass. Ends early with LinkLost
    // when no new answer of the co-processor came for the link time-out.
    Wait waitFor(const std::function<bool()> &cond, double seconds);
    // Waits for `n` fresh answers of the co-processor, calling `each` after
    // every one (mailbox values read then come from a live exchange).
    Wait eachAnswer(int n, const std::function<void()> &each, double seconds);
    // Answers of the co-processor seen so far (its exchange counter changed).
    unsigned answers();
    // When the last answer came (monotonicSeconds()).
    double lastAnswerTime();
    // Seconds in which the co-processor answered, since the engine started:
    // each answer adds the time since the one before, at most a few
    // exchanges' worth, so a silence adds (almost) nothing. Every wait that
    // proves something (a quiet line, a stopped channel) counts this.
    double answeredTime();

    // Stalls: the co-processor left the exchanges the engine made unanswered
    // for longer than the plan's stall time, yet answered again within the
    // link time-out (a late tick of the engine's own is none). The runner
    // measures a step that one may have spoiled again.
    void setStallTime(double seconds) { m_stallTime.store(seconds, std::memory_order_relaxed); }
    double stallTime() const { return m_stallTime.load(std::memory_order_relaxed); }
    // The seconds of each stall of this unit that overlaps monotonic [from, to],
    // the one going on included; of every stall of the unit with no arguments.
    std::vector<double> stallsBetween(double from, double to);
    std::vector<double> unitStalls();
    // How long the co-processor has now left the engine's exchanges unanswered; 0 while it answers.
    double silence();
    // Exchanges the co-processor has left unanswered since the engine started
    // (KOVRAGetUnansweredExchangeCount): one is enough to lose what a step sent
    // in it, a batch of bytes or frames, an output pattern, a start or a stop.
    uint64_t unansweredExchanges();
    // Until the co-processor has answered steadily (no gap above the stall time) for `seconds`.
    Wait waitSteady(double seconds);

    // A board's words as a step of this unit read them: proven once per unit,
    // reused by the steps on that board. False when no step has read them yet.
    void rememberBoard(int board, bool connected, uint16_t status);
    bool knownBoard(int board, bool *connected, uint16_t *status);

    // A unit's results are its own: beginUnit forgets the request made for
    // the unit before. The first requestSelfCheck of a unit asks the
    // co-processor for its self-check and waits until the request has gone
    // out; later calls for the same unit return at once. selfCheckArrived
    // then tells whether a result block of that kind (KOVRA_SELFCHECK_*)
    // came after the request.
    void beginUnit();

    // Who answers the plan's prompts (the front end's); none: a prompt ends in ERROR.
    void setPrompts(PromptSource *prompts) { m_prompts = prompts; }
    PromptSource *prompts() const { return m_prompts; }
    Wait requestSelfCheck(double seconds);
    bool selfCheckArrived(int block) const;

    // Received data since the last clear, copied out under the lock.
    void clearSerial(int uart);
    std::vector<uint8_t> serial(int uart);
    void clearCan(int channel);
    std::vector<CanRxFrame> can(int channel);
    void clearAnalog(bool ai24, int channel);
    std::vector<float> analog(bool ai24, int channel);
    size_t analogCount(bool ai24, int channel);

private:
    void poll();
    bool unanswered(double gap, uint64_t exchanges) const;
    bool linkLost(double now);
    void sendClearing();
    bool clearingAnswered();

    double m_linkTimeout;
    // Steps that run together wait on one bench, each from its own thread.
    std::mutex m_lock; // the answers seen: the counter, their number, the last one's time
    uint32_t m_lastCounter = 0;
    bool m_haveCounter = false;
    unsigned m_answers = 0;
    double m_lastAnswer = 0; // or the start of a step, which gives a silent co-processor time
    double m_answerTime = 0; // the last answer itself
    double m_answered = 0;   // answeredTime()
    uint64_t m_exchangesAtAnswer = 0;  // exchanges made by the last answer
    uint64_t m_unanswered = 0;         // exchanges left unanswered, as last polled
    uint64_t m_unansweredAtAnswer = 0; // at the last answer
    uint64_t m_unansweredAtMark = 0;   // at the last answer or the start of a step
    // Set by the runner for each unit while the link's watcher thread polls: an atomic.
    std::atomic<double> m_stallTime{0.1};
    struct Stall {
        double from, to; // monotonic
    };
    std::vector<Stall> m_stalls; // this unit's
    struct BoardWords {
        bool known = false, connected = false;
        uint16_t status = 0;
    };
    std::mutex m_boardLock;
    BoardWords m_boards[BoardCount];
    bool m_running = false;
    std::atomic<bool> m_selfCheckAsked{false}; // set once m_resultsAtRequest holds the counts
    std::mutex m_selfCheckLock;
    PromptSource *m_prompts = nullptr;
    uint32_t m_resultsAtRequest[KOVRA_SELFCHECK_BLOCK_COUNT] = {};
    std::atomic<bool> m_driven{false};
    QString m_engineLog;
};

double monotonicSeconds();

} // namespace factory

#endif
