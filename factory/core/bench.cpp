#include "factory/core/bench.h"

#include "factory/core/output_capture.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <mutex>
#include <unistd.h>

namespace factory {

std::atomic<int> g_interrupted{0};

namespace {

constexpr double kPoll = 0.002; // the cycle is 10 ms: look five times per cycle
// The most one answer adds to the answered time: two and a half cycles, so a
// late tick still counts whole while a silence adds no more than this.
constexpr double kAnswerStep = 0.025;
constexpr double kCycle = 0.010; // the engine's exchange period
// An analog step keeps at most this many samples; more is never needed for a
// mean and a noise figure, and the buffer stays bounded whatever the rate.
constexpr size_t kAnalogKeep = 200000;
constexpr size_t kSerialKeep = 1 << 22;
constexpr size_t kCanKeep = 100000;

// What the receive functions hand over, one row per channel. They run on the
// engine's thread; the steps copy out under the same lock.
struct Received {
    std::mutex lock;
    std::array<std::vector<uint8_t>, 6> uart;
    std::array<std::vector<CanRxFrame>, 2> can;
    std::array<std::vector<float>, 4> ai24;
    std::array<std::vector<float>, 8> ai12;
};
Received g_rx;

template <size_t N> void uartReceived(unsigned char *data, unsigned short count)
{
    std::lock_guard<std::mutex> lock(g_rx.lock);
    std::vector<uint8_t> &v = g_rx.uart[N];
    if (v.size() + count <= kSerialKeep)
        v.insert(v.end(), data, data + count);
}

template <size_t N> void canReceived(__CanRxBuffer *buf)
{
    const size_t n = std::min<size_t>(buf->Count, KOVRA_CAN_RX_MAX_FRAMES);
    std::lock_guard<std::mutex> lock(g_rx.lock);
    std::vector<CanRxFrame> &v = g_rx.can[N];
    if (v.size() + n <= kCanKeep)
        v.insert(v.end(), buf->Frames, buf->Frames + n);
}

template <size_t N> void ai24Received(float *samples, unsigned short count, unsigned int)
{
    std::lock_guard<std::mutex> lock(g_rx.lock);
    std::vector<float> &v = g_rx.ai24[N];
    if (v.size() + count <= kAnalogKeep)
        v.insert(v.end(), samples, samples + count);
}

template <size_t N> void ai12Received(float *samples, unsigned short count, unsigned int)
{
    std::lock_guard<std::mutex> lock(g_rx.lock);
    std::vector<float> &v = g_rx.ai12[N];
    if (v.size() + count <= kAnalogKeep)
        v.insert(v.end(), samples, samples + count);
}

const UartRcvCallback kRs485[4] = {uartReceived<0>, uartReceived<1>, uartReceived<2>,
                                   uartReceived<3>};
const UartRcvCallback kRs232[2] = {uartReceived<4>, uartReceived<5>};
const CanRcvCallback kCanRx[2] = {canReceived<0>, canReceived<1>};
const AIRcvCallback kAi24Rx[4] = {ai24Received<0>, ai24Received<1>, ai24Received<2>,
                                  ai24Received<3>};
const AIRcvCallback kAi12Rx[8] = {ai12Received<0>, ai12Received<1>, ai12Received<2>,
                                  ai12Received<3>, ai12Received<4>, ai12Received<5>,
                                  ai12Received<6>, ai12Received<7>};

std::vector<float> &analogRow(bool ai24, int channel)
{
    return ai24 ? g_rx.ai24[size_t(channel - 1)] : g_rx.ai12[size_t(channel - 1)];
}

// How long the clean-up keeps trying for a co-processor that went silent
// after outputs were driven: a pause of the link of a few seconds still ends
// with the unit confirmed as found.
constexpr double kLinkBack = 5.0;
// Answers after the clearing commands that show they were taken (each goes
// out with the next exchange, on both chips), and the longest gap between
// two of them: a longer one may have swallowed the commands.
constexpr int kClearAnswers = 3;
constexpr double kClearGap = 0.25;
constexpr double kClearLive = 0.03;
// Answers at the start that carry what was left from before, and the most
// the start waits for them (a silent co-processor is the first step's to tell).
constexpr unsigned kStaleAnswers = 3;
constexpr double kStaleWait = 0.2;

void clearReceived()
{
    std::lock_guard<std::mutex> lock(g_rx.lock);
    for (auto &v : g_rx.uart)
        v.clear();
    for (auto &v : g_rx.can)
        v.clear();
    for (auto &v : g_rx.ai24)
        v.clear();
    for (auto &v : g_rx.ai12)
        v.clear();
}

void sleepSeconds(double s)
{
    timespec ts;
    ts.tv_sec = time_t(s);
    ts.tv_nsec = long((s - double(ts.tv_sec)) * 1e9);
    nanosleep(&ts, nullptr); // a signal ends it early: the caller looks at the flag
}

} // namespace

double monotonicSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

bool Bench::start()
{
    clearReceived();
    // The console's order: reset and start, then the receive functions.
    OutputCapture capture;
    KOVRA_Q580Init();
    m_engineLog = capture.end();
    for (int k = 0; k < 4; ++k)
        KOVRASetAI24ChxCallback(k + 1, kAi24Rx[k]);
    for (int k = 0; k < 8; ++k)
        KOVRASetAI12ChxCallback(k + 1, kAi12Rx[k]);
    for (int k = 0; k < 2; ++k)
        KOVRASetCanChxCallback(k + 1, kCanRx[k]);
    for (int k = 0; k < 2; ++k)
        KOVRASetRS232ChxCallback(k + 1, kRs232[k]);
    for (int k = 0; k < 4; ++k)
        KOVRASetRS485ChxCallback(k + 1, kRs485[k]);
    m_lastAnswer = monotonicSeconds();
    m_running = KOVRAGetEngineState() == KOVRA_ENGINE_RUNNING;
    if (m_running) {
        // What the co-processor still held for an engine run before this one
        // (a run cut short) comes with the first exchanges: taken and dropped
        // before the first step, so that no step counts it as its own.
        const unsigned first = answers();
        waitFor([&] { return m_answers - first >= kStaleAnswers; }, kStaleWait);
        clearReceived();
        m_lastAnswer = monotonicSeconds();
    }
    return m_running;
}

QString leftAsFoundText(LeftAsFound state)
{
    switch (state) {
    case LeftAsFound::Confirmed:
        return QStringLiteral("confirmed");
    case LeftAsFound::NotConfirmed:
        return QStringLiteral("not confirmed");
    case LeftAsFound::NothingChanged:
        break;
    }
    return QStringLiteral("no output was changed");
}

void Bench::sendClearing()
{
    for (int k = 1; k <= 4; ++k)
        KOVRASetAI24AdcStop(k);
    for (unsigned k = 1; k <= 8; ++k)
        KOVRASetAI12AdcStop(k);
    for (unsigned i = 1; i <= KOVRA_DO8_OUTPUT_COUNT; ++i)
        KOVRASetDO8Output(i, 0);
    for (unsigned i = 1; i <= KOVRA_DO24_OUTPUT_COUNT; ++i)
        KOVRASetDO24Output(i, 0);
    for (uint8_t i = 1; i <= KOVRA_AO_OUTPUT_COUNT; ++i) {
        KOVRASetAO1ClearOutput(i);
        KOVRASetAO2ClearOutput(i);
    }
}

// Sends the clearing commands once the co-processor answers, and true when it
// answered them without a gap long enough to have missed them.
bool Bench::clearingAnswered()
{
    beginStep();
    // A co-processor that answered within the last exchanges takes the
    // commands with its next ones; one that went silent is first waited for.
    if (monotonicSeconds() - lastAnswerTime() > kClearLive &&
        eachAnswer(
            1, [] {}, m_linkTimeout) != Wait::Done)
        return false;
    sendClearing();
    double last = monotonicSeconds(), gap = 0;
    const Wait w = eachAnswer(
        kClearAnswers,
        [&] {
            const double now = monotonicSeconds();
            gap = std::max(gap, now - last);
            last = now;
        },
        1.0);
    return w == Wait::Done && gap <= kClearGap;
}

LeftAsFound Bench::leaveAsFound()
{
    // An interrupt does not cut this short: it is what an interrupt asks for.
    const int interrupted = g_interrupted;
    g_interrupted = 0;
    bool late = false;
    LeftAsFound state = LeftAsFound::NotConfirmed;
    if (!m_driven) {
        // Nothing to undo; the commands still go out for a live co-processor.
        sendClearing();
        state = LeftAsFound::NothingChanged;
    } else {
        const double end = monotonicSeconds() + kLinkBack;
        while (state != LeftAsFound::Confirmed && monotonicSeconds() < end) {
            // a signal meanwhile is kept for the caller (it ends a station's session)
            late = late || g_interrupted.exchange(0) != 0;
            if (clearingAnswered())
                state = LeftAsFound::Confirmed;
        }
    }
    g_interrupted = interrupted || late || g_interrupted != 0;
    // Undone and confirmed: the next unit on this bench starts from nothing driven.
    if (state == LeftAsFound::Confirmed)
        m_driven = false;
    return state;
}

LeftAsFound Bench::stop()
{
    const LeftAsFound state = m_running ? leaveAsFound() : LeftAsFound::NothingChanged;
    m_running = false;
    KOVRA_Q580DeInit();
    return state;
}

void Bench::poll()
{
    std::lock_guard<std::mutex> lock(m_lock);
    const uint32_t counter = KOVRAGetInboundCounter();
    m_unanswered = KOVRAGetUnansweredExchangeCount();
    if (!m_haveCounter || counter != m_lastCounter) {
        const double now = monotonicSeconds();
        const uint64_t exchanges = KOVRAGetExchangeCount();
        if (m_haveCounter) {
            ++m_answers;
            // A runner that looked late saw one change for many answers: each
            // exchange answered since counts its cycle, a silence still no more
            // than one step.
            const uint64_t made = exchanges - m_exchangesAtAnswer;
            const uint64_t missed = std::min(made, m_unanswered - m_unansweredAtAnswer);
            m_answered +=
                std::min(now - m_answerTime, std::max(kAnswerStep, double(made - missed) * kCycle));
            if (unanswered(now - m_answerTime, m_unanswered - m_unansweredAtAnswer) &&
                now - m_answerTime <= m_linkTimeout)
                m_stalls.push_back({m_answerTime, now});
        }
        m_unansweredAtAnswer = m_unansweredAtMark = m_unanswered;
        m_exchangesAtAnswer = exchanges;
        m_haveCounter = true;
        m_lastCounter = counter;
        m_lastAnswer = m_answerTime = now;
    }
}

// A gap between two answers is the co-processor's when it is longer than the
// stall time and it left the engine's exchanges in it unanswered: at least half
// the exchanges the gap holds. A runner that looked late, or an engine that
// exchanged late, leaves none unanswered.
bool Bench::unanswered(double gap, uint64_t exchanges) const
{
    return gap > stallTime() && double(exchanges) >= 0.5 * gap / kCycle;
}

double Bench::silence()
{
    poll();
    const double now = monotonicSeconds();
    std::lock_guard<std::mutex> lock(m_lock);
    const double gap = now - m_answerTime;
    return m_haveCounter && gap > 2 * kCycle &&
                   double(m_unanswered - m_unansweredAtAnswer) >= 0.5 * gap / kCycle
               ? gap
               : 0;
}

uint64_t Bench::unansweredExchanges()
{
    poll();
    std::lock_guard<std::mutex> lock(m_lock);
    return m_unanswered;
}

// No answer for the link time-out, while the engine went on exchanging: an
// engine or a runner that was not scheduled (a loaded core) has lost no link.
bool Bench::linkLost(double now)
{
    std::lock_guard<std::mutex> lock(m_lock);
    return now - m_lastAnswer > m_linkTimeout &&
           double(m_unanswered - m_unansweredAtMark) >= 0.5 * m_linkTimeout / kCycle;
}

std::vector<double> Bench::stallsBetween(double from, double to)
{
    const double going = silence();
    std::vector<double> out;
    std::lock_guard<std::mutex> lock(m_lock);
    for (const Stall &st : m_stalls)
        if (st.to > from && st.from < to)
            out.push_back(st.to - st.from);
    if (going > stallTime() && going <= m_linkTimeout)
        out.push_back(going);
    return out;
}

std::vector<double> Bench::unitStalls()
{
    return stallsBetween(-1e300, 1e300);
}

Wait Bench::waitSteady(double seconds)
{
    double since = monotonicSeconds();
    return waitFor(
        [&] {
            const double now = monotonicSeconds();
            if (now - lastAnswerTime() > stallTime())
                since = now;
            return now - since >= seconds;
        },
        m_linkTimeout + 4 * seconds);
}

void Bench::beginUnit()
{
    m_selfCheckAsked = false;
    poll(); // the gap since the unit before is no stall of this one
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stalls.clear();
    }
    std::lock_guard<std::mutex> lock(m_boardLock);
    for (BoardWords &b : m_boards)
        b = BoardWords();
}

void Bench::rememberBoard(int board, bool connected, uint16_t status)
{
    if (board < 0 || board >= BoardCount)
        return;
    std::lock_guard<std::mutex> lock(m_boardLock);
    m_boards[board] = {true, connected, status};
}

bool Bench::knownBoard(int board, bool *connected, uint16_t *status)
{
    if (board < 0 || board >= BoardCount)
        return false;
    std::lock_guard<std::mutex> lock(m_boardLock);
    const BoardWords &b = m_boards[board];
    *connected = b.connected;
    *status = b.status;
    return b.known;
}

double Bench::answeredTime()
{
    poll();
    std::lock_guard<std::mutex> lock(m_lock);
    return m_answered;
}

void Bench::beginStep()
{
    poll();
    std::lock_guard<std::mutex> lock(m_lock);
    m_lastAnswer = std::max(m_lastAnswer, monotonicSeconds());
    m_unansweredAtMark = m_unanswered;
}

unsigned Bench::answers()
{
    poll();
    std::lock_guard<std::mutex> lock(m_lock);
    return m_answers;
}

double Bench::lastAnswerTime()
{
    poll();
    std::lock_guard<std::mutex> lock(m_lock);
    return m_answerTime;
}

Wait Bench::waitFor(const std::function<bool()> &cond, double seconds)
{
    const double end = monotonicSeconds() + seconds;
    for (;;) {
        poll();
        if (cond())
            return Wait::Done;
        if (g_interrupted)
            return Wait::Interrupted;
        const double now = monotonicSeconds();
        if (linkLost(now))
            return Wait::LinkLost;
        if (now >= end)
            return Wait::TimedOut;
        sleepSeconds(kPoll);
    }
}

Wait Bench::eachAnswer(int n, const std::function<void()> &each, double seconds)
{
    int seen = 0;
    unsigned last = answers();
    return waitFor(
        [&] {
            const unsigned now = answers();
            if (now != last) {
                last = now;
                each();
                ++seen;
            }
            return seen >= n;
        },
        seconds);
}

Wait Bench::requestSelfCheck(double seconds)
{
    // Self-checks that run together share the one request: the first asks, the
    // others wait for it here (its wait ends as any wait does).
    std::lock_guard<std::mutex> asking(m_selfCheckLock);
    if (m_selfCheckAsked)
        return Wait::Done;
    KOVRARequestBrdSlfCheck(1, 1);
    const Wait w = waitFor(
        [] {
            KOVRATxQueueGuard guard;
            return DataRecBrdSlfCheckCmd.Marker == 0;
        },
        seconds);
    if (w != Wait::Done)
        return w;
    // Counted once the request is out: a block that was on its way before is
    // not an answer to it.
    for (int k = 0; k < KOVRA_SELFCHECK_BLOCK_COUNT; ++k)
        m_resultsAtRequest[k] = KOVRAGetSelfCheckRstCount(k);
    m_selfCheckAsked = true;
    return Wait::Done;
}

bool Bench::selfCheckArrived(int block) const
{
    return m_selfCheckAsked && block >= 0 && block < KOVRA_SELFCHECK_BLOCK_COUNT &&
           KOVRAGetSelfCheckRstCount(block) != m_resultsAtRequest[block];
}

void Bench::clearSerial(int uart)
{
    std::lock_guard<std::mutex> lock(g_rx.lock);
    g_rx.uart[size_t(uart - 1)].clear();
}

std::vector<uint8_t> Bench::serial(int uart)
{
    std::lock_guard<std::mutex> lock(g_rx.lock);
    return g_rx.uart[size_t(uart - 1)];
}

void Bench::clearCan(int channel)
{
    std::lock_guard<std::mutex> lock(g_rx.lock);
    g_rx.can[size_t(channel - 1)].clear();
}

std::vector<CanRxFrame> Bench::can(int channel)
{
    std::lock_guard<std::mutex> lock(g_rx.lock);
    return g_rx.can[size_t(channel - 1)];
}

void Bench::clearAnalog(bool ai24, int channel)
{
    std::lock_guard<std::mutex> lock(g_rx.lock);
    analogRow(ai24, channel).clear();
}

std::vector<float> Bench::analog(bool ai24, int channel)
{
    std::lock_guard<std::mutex> lock(g_rx.lock);
    return analogRow(ai24, channel);
}

size_t Bench::analogCount(bool ai24, int channel)
{
    std::lock_guard<std::mutex> lock(g_rx.lock);
    return analogRow(ai24, channel).size();
}

} // namespace factory
