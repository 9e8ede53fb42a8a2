// The steps. Each one talks to the unit only through the board access API and
// the receive functions of the bench, waits only through the bench (so that a
// silent co-processor or an interrupt ends it), and tells ERROR (nothing could
// be measured) from FAIL (measured, outside the plan's limits).
#include "factory/steps.h"

#include "factory/core/sample_stats.h"
#include "factory/core/stream_compare.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <map>

namespace factory {

namespace {

// Fresh answers a reading of the board words is taken over: the words of one
// exchange the co-processor missed read as zero, so the majority counts.
constexpr int kBoardAnswers = 5;
// Bytes or frames stop coming back: the rest is taken as lost after this.
constexpr double kQuiet = 0.3;
// Samples a plot in the record keeps.
constexpr size_t kPlotSamples = 5000;

Limit exactly(double v)
{
    Limit l;
    l.hasLow = l.hasHigh = true;
    l.low = l.high = v;
    return l;
}

Measurement measure(const QString &name, double value, const QString &unit, const Limit &lim)
{
    Measurement m;
    m.name = name;
    m.value = value;
    m.unit = unit;
    m.hasLow = lim.hasLow;
    m.hasHigh = lim.hasHigh;
    m.low = lim.low;
    m.high = lim.high;
    if (std::isnan(value))
        m.outcome = Outcome::Skipped;
    else if (!lim.hasLow && !lim.hasHigh)
        m.outcome = Outcome::Info;
    else if ((lim.hasLow && value < lim.low) || (lim.hasHigh && value > lim.high))
        m.outcome = Outcome::Fail;
    return m;
}

// What a FAIL measurement says: "<step>: <what> <value> below the low limit <low>" (or above
// the high one), the numbers written by `format`.
QString outsideLimits(const QString &step, const Measurement &m, const QString &what,
                      QString (*format)(double))
{
    const bool low = m.hasLow && m.value < m.low;
    return QStringLiteral("%1: %2 %3 %4 %5")
        .arg(step, what, format(m.value),
             low ? QStringLiteral("below the low limit") : QStringLiteral("above the high limit"),
             format(low ? m.low : m.high));
}

QString plainNumber(double v)
{
    return QString::number(v);
}

QString hex16(unsigned v)
{
    return valueText(v, QStringLiteral("word"));
}

QString hex8(unsigned v)
{
    return QStringLiteral("0x%1").arg(v, 2, 16, QLatin1Char('0'));
}

// Volts in the unit that reads best, as the reports show them.
QString volts(double v)
{
    return valueText(v, QStringLiteral("V"));
}

class StepContext
{
public:
    StepContext(const PlanStep &plan, Bench &bench, StepRun *run)
        : plan(plan), bench(bench), run(run), m_deadline(monotonicSeconds() + plan.timeout)
    {
        run->step.name = plan.name;
    }

    double left() const { return std::max(0.0, m_deadline - monotonicSeconds()); }

    // A wait that did not get what it waited for ends the step in ERROR,
    // saying what it was waiting for. Returns true when it did.
    bool ok(Wait w, const QString &what)
    {
        switch (w) {
        case Wait::Done:
            return true;
        case Wait::Interrupted:
            run->interrupted = true;
            return error(QStringLiteral("%1: interrupted").arg(plan.name));
        case Wait::LinkLost:
            run->linkLost = true;
            return error(QStringLiteral("%1: no answer from the co-processor for %2 s while %3")
                             .arg(plan.name)
                             .arg(bench.linkTimeout(), 0, 'g', 3)
                             .arg(what));
        case Wait::TimedOut:
            return error(QStringLiteral("%1: time-out after %2 s while %3")
                             .arg(plan.name)
                             .arg(plan.timeout, 0, 'g', 3)
                             .arg(what));
        }
        return false;
    }

    bool error(const QString &message)
    {
        m_error = true;
        run->step.message = message;
        return false;
    }

    void add(const Measurement &m) { run->step.measurements << m; }
    void fail(const QString &problem) { m_problems << problem; }

    void finish()
    {
        Step &s = run->step;
        if (m_error) {
            s.outcome = Outcome::Error;
            return;
        }
        // A value that could not be taken leaves the step unjudged, never PASS.
        bool failed = !m_problems.isEmpty();
        QStringList notTaken;
        for (const Measurement &m : s.measurements) {
            failed = failed || m.outcome == Outcome::Fail;
            if (m.outcome == Outcome::Skipped)
                notTaken << m.name;
        }
        s.outcome = failed ? Outcome::Fail : notTaken.isEmpty() ? Outcome::Pass : Outcome::Error;
        if (s.outcome == Outcome::Error)
            m_problems << QStringLiteral("%1: %2 could not be measured")
                              .arg(plan.name, notTaken.join(QStringLiteral(", ")));
        if (s.outcome != Outcome::Pass && s.message.isEmpty())
            s.message = m_problems.join(QStringLiteral("; "));
    }

    const PlanStep &plan;
    Bench &bench;
    StepRun *run;

private:
    double m_deadline;
    bool m_error = false;
    QStringList m_problems;
};

// ------------------------------------------------------------ board words

int (*const kConnectStatus[BoardCount])(uint16_t *) = {
    KOVRAGetAI24BrdConnectStatus, KOVRAGetAI12BrdConnectStatus, KOVRAGetAO1BrdConnectStatus,
    KOVRAGetAO2BrdConnectStatus, KOVRAGetDO24BrdConnectStatus};

struct BoardAnswer {
    bool connected = false;
    uint16_t status = 0;
};

// Raises the board's connect request with every answer and takes the
// majority of what the answers said.
bool readBoard(StepContext &cx, int board, BoardAnswer *out)
{
    std::map<std::pair<bool, uint16_t>, int> votes;
    const Wait w = cx.bench.eachAnswer(
        kBoardAnswers,
        [&] {
            uint16_t status = 0;
            const bool connected = kConnectStatus[board](&status) != 0;
            ++votes[{connected, status}];
        },
        cx.left());
    if (!cx.ok(w, QStringLiteral("reading the %1 board words").arg(planBoardName(board))))
        return false;
    int best = -1;
    for (const auto &v : votes)
        if (v.second > best) {
            best = v.second;
            out->connected = v.first.first;
            out->status = v.first.second;
        }
    return true;
}

// Steps on a board that is not there fail with its status word.
bool boardThere(StepContext &cx, int board)
{
    BoardAnswer a;
    if (!readBoard(cx, board, &a))
        return false;
    cx.add(measure(QStringLiteral("connected"), a.connected ? 1 : 0, QString(), exactly(1)));
    if (!a.connected)
        cx.fail(QStringLiteral("%1: %2 board not connected (status word %3)")
                    .arg(cx.plan.name, QLatin1String(planBoardName(board)), hex16(a.status)));
    return a.connected;
}

void presence(StepContext &cx)
{
    const int board = cx.plan.target;
    BoardAnswer a;
    if (!readBoard(cx, board, &a))
        return;
    cx.add(measure(QStringLiteral("connected"), a.connected ? 1 : 0, QString(), exactly(1)));
    cx.add(measure(QStringLiteral("status"), a.status, QStringLiteral("word"),
                   exactly(cx.plan.status)));
    const QString name = QLatin1String(planBoardName(board));
    cx.run->summary =
        QStringLiteral("%1, status %2")
            .arg(a.connected ? QStringLiteral("connected") : QStringLiteral("not connected"),
                 hex16(a.status));
    if (!a.connected)
        cx.fail(QStringLiteral("%1: not connected (status word %2)").arg(name, hex16(a.status)));
    else if (a.status != cx.plan.status)
        cx.fail(QStringLiteral("%1: status word %2, the plan expects %3")
                    .arg(name, hex16(a.status), hex16(cx.plan.status)));
}

// ------------------------------------------------------------ self-checks

struct Results {
    __CAN_Check_Rst can[2];
    __RS422_Check_Rst rs485[4], rs232[2];
    __DATARECBRD_MemCheck_Rst mem;

    void read() { KOVRAReadSelfCheckRst(can, rs485, rs232, &mem); }
};

// Only results sent after this unit's request are its own: what an earlier
// unit or the co-processor's start left in the records is not taken.
bool awaitResults(StepContext &cx, int block, Results *r)
{
    if (!cx.ok(cx.bench.requestSelfCheck(cx.left()),
               QStringLiteral("sending the self-check request")) ||
        !cx.ok(cx.bench.waitFor([&] { return cx.bench.selfCheckArrived(block); }, cx.left()),
               QStringLiteral("waiting for the co-processor's self-check results")))
        return false;
    // The results come on both chips: take them once the second copy is in.
    if (!cx.ok(cx.bench.eachAnswer(
                   2, [] {}, cx.left()),
               QStringLiteral("reading the self-check results")))
        return false;
    r->read();
    return true;
}

QString canFaults(const __CAN_Check_Rst &r)
{
    QStringList codes;
    for (int i = 0; i < 4; ++i)
        if (r.Fault[i])
            codes << QString::number(i + 1);
    return codes.isEmpty() ? QStringLiteral("none") : codes.join(QStringLiteral(", "));
}

// Code 0xE001 clears the first detail flag, which starts set; 0xE002 clears
// the second, which starts clear, so a failure that leaves the first flag set
// was reported with 0xE002.
QString serialFault(const __RS422_Check_Rst &r)
{
    return r.Detail[0] ? QStringLiteral("0xE002") : QStringLiteral("0xE001");
}

void selfCheck(StepContext &cx)
{
    Results r;
    const int block = cx.plan.target == GroupCan ? KOVRA_SELFCHECK_CAN : KOVRA_SELFCHECK_SERIAL;
    if (!awaitResults(cx, block, &r))
        return;
    struct Channel {
        QString name;
        bool passed;
        QString faults;
    };
    QVector<Channel> channels;
    switch (cx.plan.target) {
    case GroupCan:
        for (int c = 0; c < 2; ++c)
            channels << Channel{QStringLiteral("CAN%1").arg(c + 1), r.can[c].Passed != 0,
                                QStringLiteral("fault code %1").arg(canFaults(r.can[c]))};
        break;
    case GroupRs485:
    case GroupRs232: {
        const bool rs485 = cx.plan.target == GroupRs485;
        for (int p = 0; p < (rs485 ? 4 : 2); ++p) {
            const __RS422_Check_Rst &rec = rs485 ? r.rs485[p] : r.rs232[p];
            channels << Channel{QLatin1String(uartName(rs485 ? p + 1 : p + 5)), rec.Passed != 0,
                                QStringLiteral("code %1").arg(serialFault(rec))};
        }
        break;
    }
    }
    QStringList summary;
    for (const Channel &c : channels) {
        cx.add(
            measure(c.name + QStringLiteral(" passed"), c.passed ? 1 : 0, QString(), exactly(1)));
        summary << c.name + (c.passed ? QStringLiteral(" passed") : QStringLiteral(" failed"));
        if (!c.passed)
            cx.fail(QStringLiteral("%1: self-check failed (%2)").arg(c.name, c.faults));
    }
    cx.run->summary = summary.join(QStringLiteral(", "));
}

void memoryCheck(StepContext &cx)
{
    Results r;
    if (!awaitResults(cx, KOVRA_SELFCHECK_MEMORY, &r))
        return;
    cx.add(measure(QStringLiteral("passed"), r.mem.Passed ? 1 : 0, QString(), exactly(1)));
    // The code is kept, not judged: the check's own verdict is "passed".
    cx.add(measure(QStringLiteral("error code"), r.mem.ErrCode, QStringLiteral("word"), Limit()));
    cx.run->summary = r.mem.Passed ? QStringLiteral("passed, code %1").arg(hex16(r.mem.ErrCode))
                                   : QStringLiteral("failed, code %1").arg(hex16(r.mem.ErrCode));
    if (!r.mem.Passed)
        cx.fail(QStringLiteral("data recorder memory check failed, error code %1")
                    .arg(hex16(r.mem.ErrCode)));
}

// ------------------------------------------------------------ serial and CAN

// A byte sequence that repeats only after 2^32 bytes, different per port, so a
// byte lost, doubled or taken from another port shows at once.
std::vector<uint8_t> pattern(int seed, size_t n)
{
    std::vector<uint8_t> p(n);
    uint32_t x = 0x9E3779B9u * uint32_t(seed + 1);
    for (size_t i = 0; i < n; ++i) {
        x = x * 1664525u + 1013904223u;
        p[i] = uint8_t(x >> 24);
    }
    return p;
}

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
    double since = monotonicSeconds();
    return cx.bench.waitFor(
        [&] {
            if (done())
                return true;
            if (moved())
                since = monotonicSeconds();
            return cx.bench.lastAnswerTime() - since > quiet;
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

// Hands the bytes over a batch at a time, each once the engine has taken the
// one before; false when the step ended.
bool loopbackSend(StepContext &cx, int u, const std::vector<uint8_t> &sent)
{
    for (size_t off = 0; off < sent.size();) {
        if (!cx.ok(cx.bench.waitFor([&] { return queueFree(kUartTxCount[u - 1]); }, cx.left()),
                   QStringLiteral("sending byte %1 of %2").arg(off).arg(sent.size())))
            return false;
        const unsigned n = unsigned(std::min<size_t>(size_t(cx.plan.batch), sent.size() - off));
        if (u <= 4)
            KOVRASetRS485xSendData(unsigned(u), sent.data() + off, n);
        else
            KOVRASetRS232xSendData(unsigned(u - 4), sent.data() + off, n);
        off += n;
    }
    return true;
}

// "8 of 4096 B missing (first at 499), 0 changed": what came back told
// apart from what did not; with nothing back, nothing is said changed.
QString loopbackFaults(const std::vector<uint8_t> &sent, const std::vector<uint8_t> &back,
                       const StreamDiff &d)
{
    QString text = QStringLiteral("%1 of %2 B missing").arg(d.missing).arg(sent.size());
    if (d.missing)
        text += QStringLiteral(" (first at %1)").arg(d.firstMissing);
    if (back.empty())
        return text;
    text += QStringLiteral(", %1 changed").arg(d.changed);
    if (d.changed)
        text += QStringLiteral(" (first at %1: sent %2, got %3)")
                    .arg(d.firstChanged)
                    .arg(hex8(sent[size_t(d.firstChanged)]), hex8(back[size_t(d.changedBack)]));
    if (d.unexpected)
        text += QStringLiteral(", %1 B never sent came back (first at %2 of what came back)")
                    .arg(d.unexpected)
                    .arg(d.firstUnexpected);
    return text;
}

// Crossed plugs: what came back is the pattern another port sends (each port
// sends its own), so this port's plug is on that port. 0: none.
int crossedPort(int u, const std::vector<uint8_t> &back)
{
    const size_t n = std::min<size_t>(back.size(), 16);
    for (int v = 1; n && v <= KOVRA_UART_CHANNEL_COUNT; ++v) {
        const std::vector<uint8_t> p = pattern(v, n);
        if (v != u && std::equal(p.begin(), p.end(), back.begin()))
            return v;
    }
    return 0;
}

void loopback(StepContext &cx)
{
    const int u = cx.plan.target;
    const std::vector<uint8_t> sent = pattern(u, size_t(cx.plan.bytes));
    cx.bench.clearSerial(u);
    const double t0 = monotonicSeconds();
    if (!loopbackSend(cx, u, sent))
        return;
    size_t lastSize = 0;
    const Wait w = waitAllOrQuiet(
        cx, [&] { return cx.bench.serial(u).size(); }, sent.size(), &lastSize);
    if (!cx.ok(w, QStringLiteral("waiting for the bytes to come back (%1 of %2 B so far)")
                      .arg(lastSize)
                      .arg(sent.size())))
        return;
    const double took = monotonicSeconds() - t0;
    const std::vector<uint8_t> back = cx.bench.serial(u);
    const StreamDiff d = compareStreams(sent, back, [](uint8_t a, uint8_t b) { return a == b; });
    const double none = std::nan("");
    cx.add(measure(QStringLiteral("bytes_back"), double(back.size()), QStringLiteral("B"),
                   exactly(double(sent.size()))));
    cx.add(measure(QStringLiteral("bytes_missing"), double(d.missing), QStringLiteral("B"),
                   exactly(0)));
    // Nothing back is nothing to judge for changes.
    cx.add(measure(QStringLiteral("bytes_changed"), back.empty() ? none : double(d.changed),
                   QStringLiteral("B"), exactly(0)));
    cx.add(measure(QStringLiteral("time"), took, QStringLiteral("s"), Limit()));
    const bool whole = d.missing == 0 && d.changed == 0 && d.unexpected == 0;
    cx.run->summary =
        whole ? QStringLiteral("%1 B").arg(sent.size())
              : QStringLiteral("%1 B sent, %2 B back").arg(sent.size()).arg(back.size());
    if (const int other = crossedPort(u, back))
        cx.fail(QStringLiteral("%1: received %2's bytes")
                    .arg(QLatin1String(uartName(u)), QLatin1String(uartName(other))));
    else if (!whole)
        cx.fail(QLatin1String(uartName(u)) + QStringLiteral(": ") + loopbackFaults(sent, back, d));
}

CanTxFrame canFrame(int from, int i)
{
    CanTxFrame f = {};
    f.Id = 0x18000000u | (uint32_t(from) << 16) | uint32_t(i);
    f.Dlc = 8;
    const std::vector<uint8_t> data = pattern(from * 100000 + i, 8);
    std::copy(data.begin(), data.end(), f.Data);
    return f;
}

// Hands the frames over in batches the engine sends whole (a queue of more
// is sent not at all); false when the step ended.
bool canSend(StepContext &cx, int from, const std::vector<CanTxFrame> &sent)
{
    const size_t batch = kovra::kCanTxMaxQueued;
    for (size_t off = 0; off < sent.size();) {
        if (!cx.ok(cx.bench.waitFor([&] { return queueFree(kCanTxCount[from - 1]); }, cx.left()),
                   QStringLiteral("sending frame %1 of %2").arg(off).arg(sent.size())))
            return false;
        const size_t k = std::min(batch, sent.size() - off);
        KOVRASetCanxSendData(unsigned(from), sent.data() + off, unsigned(k));
        off += k;
    }
    return true;
}

bool sameFrame(const CanTxFrame &a, const CanRxFrame &b)
{
    return a.Id == b.Id && a.Dlc == b.Dlc && std::equal(a.Data, a.Data + 8, b.Data);
}

QString frameData(const CanRxFrame &f)
{
    QStringList bytes;
    for (uint8_t byte : f.Data)
        bytes << QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0'));
    return bytes.join(QLatin1Char(' '));
}

QString frameId(uint32_t id)
{
    return QStringLiteral("id 0x%1").arg(id, 8, 16, QLatin1Char('0'));
}

// "4 of 100 frames missing on CAN2 (first: frame 24, id 0x18010018), 0
// changed": the frames lost, those that came changed, those never sent.
QString canLoopFaults(int to, const std::vector<CanTxFrame> &sent,
                      const std::vector<CanRxFrame> &back, const StreamDiff &d)
{
    QString text =
        QStringLiteral("%1 of %2 frames missing on CAN%3").arg(d.missing).arg(sent.size()).arg(to);
    if (d.missing)
        text += QStringLiteral(" (first: frame %1, %2)")
                    .arg(d.firstMissing)
                    .arg(frameId(sent[size_t(d.firstMissing)].Id));
    if (back.empty())
        return text;
    text += QStringLiteral(", %1 changed").arg(d.changed);
    if (d.changed) {
        const CanRxFrame &got = back[size_t(d.changedBack)];
        text += QStringLiteral(" (first: frame %1, %2, got %3 dlc %4 data %5)")
                    .arg(d.firstChanged)
                    .arg(frameId(sent[size_t(d.firstChanged)].Id), frameId(got.Id))
                    .arg(got.Dlc)
                    .arg(frameData(got));
    }
    if (d.unexpected)
        text += QStringLiteral(", %1 never sent (first: %2)")
                    .arg(d.unexpected)
                    .arg(frameId(back[size_t(d.firstUnexpected)].Id));
    return text;
}

// A frame from another sender than `from` (each marks its identifier with its
// channel) tells that channel's frames reached this one. 0: none.
int foreignSender(int from, const std::vector<CanRxFrame> &back)
{
    for (const CanRxFrame &f : back) {
        const int sender = int((f.Id >> 16) & 0xFF);
        if ((f.Id & 0xFF000000u) == 0x18000000u && sender != from && sender >= 1 &&
            sender <= KOVRA_CAN_CHANNEL_COUNT)
            return sender;
    }
    return 0;
}

void canJudge(StepContext &cx, int from, int to, const std::vector<CanTxFrame> &sent)
{
    const std::vector<CanRxFrame> back = cx.bench.can(to);
    const StreamDiff d = compareStreams(sent, back, sameFrame);
    const QString frames = QStringLiteral("frames");
    cx.add(measure(QStringLiteral("frames_back"), double(back.size()), frames,
                   exactly(double(sent.size()))));
    cx.add(measure(QStringLiteral("frames_missing"), double(d.missing), frames, exactly(0)));
    cx.add(measure(QStringLiteral("frames_changed"),
                   back.empty() ? std::nan("") : double(d.changed), frames, exactly(0)));
    cx.add(measure(QStringLiteral("frames_unexpected"), double(d.unexpected), frames, exactly(0)));
    const size_t good = sent.size() - d.missing - d.changed;
    const bool whole = good == sent.size() && d.unexpected == 0;
    cx.run->summary =
        whole ? QStringLiteral("%1 frames").arg(sent.size())
              : QStringLiteral("%1 frames sent, %2 back intact").arg(sent.size()).arg(good);
    if (const int other = foreignSender(from, back))
        cx.fail(
            QStringLiteral("CAN%1 to CAN%2: received CAN%3's frames").arg(from).arg(to).arg(other));
    else if (!whole)
        cx.fail(QStringLiteral("CAN%1 to CAN%2: ").arg(from).arg(to) +
                canLoopFaults(to, sent, back, d));
}

void canStep(StepContext &cx)
{
    const int from = cx.plan.target, to = from == 1 ? 2 : 1;
    const int n = cx.plan.frames;
    std::vector<CanTxFrame> sent;
    for (int i = 0; i < n; ++i)
        sent.push_back(canFrame(from, i));
    cx.bench.clearCan(to);
    if (!canSend(cx, from, sent))
        return;
    size_t lastSize = 0;
    const Wait w = waitAllOrQuiet(
        cx, [&] { return cx.bench.can(to).size(); }, sent.size(), &lastSize);
    if (!cx.ok(w, QStringLiteral("waiting for the frames on CAN%1 (%2 of %3 so far)")
                      .arg(to)
                      .arg(lastSize)
                      .arg(n)))
        return;
    canJudge(cx, from, to, sent);
}

// ------------------------------------------------------------ DO8/DI8, AO

void setDo8(const uint8_t states[8])
{
    for (unsigned i = 0; i < KOVRA_DO8_OUTPUT_COUNT; ++i)
        KOVRASetDO8Output(i + 1, states[i]);
}

struct DoPattern {
    uint8_t out[8];
};

// Both levels on every pair: each output alone high, then each alone low
// with the others high, so a stuck input and two inputs swapped both show.
QVector<DoPattern> doPatterns(const QVector<int> &pairs)
{
    QVector<DoPattern> patterns;
    for (int level = 1; level >= 0; --level)
        for (int p : pairs) {
            DoPattern pat = {};
            for (int q : pairs)
                pat.out[q - 1] = uint8_t(q == p ? level : !level);
            patterns << pat;
        }
    return patterns;
}

// The input of pair q against what its output was driven to in each pattern.
// Crossed wires: the input of pair q read what another output of the walk was
// driven to, pattern by pattern. 0: none.
int followedOutput(int q, const QVector<int> &g, const QVector<DoPattern> &patterns)
{
    for (int p = 1; p <= int(KOVRA_DO8_OUTPUT_COUNT); ++p) {
        bool same = p != q, driven = false;
        for (int i = 0; i < patterns.size(); ++i) {
            same = same && g[i] == patterns[i].out[p - 1];
            driven = driven || patterns[i].out[p - 1] != patterns[0].out[p - 1];
        }
        if (same && driven)
            return p;
    }
    return 0;
}

void judgeDi(StepContext &cx, int q, const QVector<int> &g, const QVector<DoPattern> &patterns,
             int *wrong)
{
    int mismatches = 0, first = -1;
    for (int i = 0; i < patterns.size(); ++i)
        if (g[i] != patterns[i].out[q - 1]) {
            ++mismatches;
            if (first < 0)
                first = i;
        }
    cx.add(measure(QStringLiteral("DI%1 mismatches").arg(q), mismatches, QStringLiteral("patterns"),
                   exactly(0)));
    if (!mismatches)
        return;
    ++*wrong;
    if (const int p = followedOutput(q, g, patterns)) {
        cx.fail(QStringLiteral("DI%1: received DO%2's levels").arg(q).arg(p));
        return;
    }
    const bool stuck = std::all_of(g.begin(), g.end(), [&](int v) { return v == g[0]; });
    if (stuck)
        cx.fail(QStringLiteral("DI%1 stuck at %2 (DO%1 driven 0 and 1)").arg(q).arg(g[0]));
    else
        cx.fail(QStringLiteral("DI%1 reads %2 with DO%1 at %3 (%4 of %5 patterns wrong)")
                    .arg(q)
                    .arg(g[first])
                    .arg(patterns[first].out[q - 1])
                    .arg(mismatches)
                    .arg(patterns.size()));
}

// Sets one pattern and reads the inputs once they follow it, or once the
// co-processor has answered for the settle time without them following (a
// stuck or miswired input). False when the step ended first: out of time or
// no answer is the fixture's ERROR, never a verdict on an input.
bool doSettle(StepContext &cx, const DoPattern &pat, int index, int count,
              std::map<int, QVector<int>> *got)
{
    const QVector<int> &pairs = cx.plan.pairs;
    setDo8(pat.out);
    // Inputs read before the outputs reached the unit are the last pattern's:
    // they may match this one by chance (two crossed wires do). So the count
    // of answers starts once the exchange has taken the outputs (the engine's
    // pass may come late on a loaded machine, while the co-processor answers
    // on), and the inputs count from the third answer after that.
    bool taken = false;
    unsigned sent = 0;
    const auto matches = [&] {
        if (!taken) {
            taken = DO8_UpdateFlag.load() == 0;
            sent = cx.bench.answers();
            return false;
        }
        if (cx.bench.answers() - sent < 3)
            return false;
        for (int q : pairs)
            if ((KOVRAGetDI8InputStatus(unsigned(q)) != 0) != (pat.out[q - 1] != 0))
                return false;
        return true;
    };
    const Wait w = waitOrQuiet(
        cx, matches, [] { return false; }, cx.plan.settle);
    if (!cx.ok(w, QStringLiteral("walking the outputs (pattern %1 of %2)").arg(index).arg(count)))
        return false;
    for (int q : pairs)
        (*got)[q] << (KOVRAGetDI8InputStatus(unsigned(q)) != 0 ? 1 : 0);
    return true;
}

void dio(StepContext &cx)
{
    const QVector<int> &pairs = cx.plan.pairs;
    const QVector<DoPattern> patterns = doPatterns(pairs);
    // got[k][i]: what DIk read in pattern i
    std::map<int, QVector<int>> got;
    const uint8_t off[8] = {};
    for (int i = 0; i < patterns.size(); ++i)
        if (!doSettle(cx, patterns[i], i + 1, patterns.size(), &got)) {
            setDo8(off);
            return;
        }
    setDo8(off);

    int wrong = 0;
    for (int q : pairs)
        judgeDi(cx, q, got[q], patterns, &wrong);
    cx.run->summary = QStringLiteral("%1 pairs, %2 patterns%3")
                          .arg(pairs.size())
                          .arg(patterns.size())
                          .arg(wrong ? QStringLiteral(", %1 inputs wrong").arg(wrong) : QString());
}

void ao(StepContext &cx)
{
    const int b = cx.plan.target;
    if (!boardThere(cx, b == 0 ? BoardAo1 : BoardAo2))
        return;
    void (*const set)(uint8_t, float) = b == 0 ? KOVRASetAO1Output : KOVRASetAO2Output;
    void (*const clear)(uint8_t) = b == 0 ? KOVRASetAO1ClearOutput : KOVRASetAO2ClearOutput;
    uint8_t (*const fault)(uint8_t) = b == 0 ? KOVRAGetAO1FaultStatus : KOVRAGetAO2FaultStatus;
    const int outputs = int(KOVRA_AO_OUTPUT_COUNT);
    for (int i = 1; i <= outputs; ++i)
        set(uint8_t(i), float(cx.plan.current));
    // Each answer carries the fault words asked for one exchange earlier.
    uint8_t open[KOVRA_AO_OUTPUT_COUNT] = {};
    const Wait w = cx.bench.eachAnswer(
        4,
        [&] {
            for (int i = 1; i <= outputs; ++i)
                open[i - 1] = fault(uint8_t(i));
        },
        cx.left());
    for (int i = 1; i <= outputs; ++i)
        clear(uint8_t(i));
    if (!cx.ok(w, QStringLiteral("reading the open-circuit status")))
        return;
    int opens = 0;
    for (int i = 1; i <= outputs; ++i) {
        const bool isOpen = open[i - 1] != 0, expectOpen = cx.plan.open[i - 1];
        opens += isOpen;
        cx.add(measure(QStringLiteral("OUT%1 open circuit").arg(i), isOpen ? 1 : 0, QString(),
                       exactly(expectOpen ? 1 : 0)));
        if (isOpen != expectOpen)
            cx.fail(isOpen ? QStringLiteral("%1 output %2: open circuit at %3 mA, the plan expects "
                                            "a load")
                                 .arg(cx.plan.name)
                                 .arg(i)
                                 .arg(cx.plan.current)
                           : QStringLiteral("%1 output %2: a load, the plan expects an open "
                                            "circuit")
                                 .arg(cx.plan.name)
                                 .arg(i));
    }
    cx.run->summary =
        QStringLiteral("%1 outputs at %2 mA, %3 open").arg(outputs).arg(cx.plan.current).arg(opens);
}

// ------------------------------------------------------------ analog

void analogStop(bool ai24, int ch)
{
    if (ai24)
        KOVRASetAI24AdcStop(ch);
    else
        KOVRASetAI12AdcStop(unsigned(ch));
}

// Starts the channel and waits for its first samples, leaving the time the plan gives to the
// acquisition; false (the channel stopped again, the step ended) when none came.
bool analogStart(StepContext &cx)
{
    const bool ai24 = cx.plan.ai24;
    const int ch = cx.plan.channel;
    cx.bench.clearAnalog(ai24, ch);
    if (ai24)
        KOVRASetAI24AdcStart(ch);
    else
        KOVRASetAI12AdcStart(unsigned(ch));
    const Wait w = cx.bench.waitFor([&] { return cx.bench.analogCount(ai24, ch) > 0; },
                                    std::max(0.0, cx.left() - cx.plan.seconds));
    if (w == Wait::TimedOut) {
        analogStop(ai24, ch);
        cx.error(QStringLiteral("%1: no samples within %2 s of the start")
                     .arg(cx.plan.name)
                     .arg(cx.plan.timeout - cx.plan.seconds, 0, 'g', 3));
        return false;
    }
    if (!cx.ok(w, QStringLiteral("waiting for the first samples"))) {
        analogStop(ai24, ch);
        return false;
    }
    return true;
}

// The converter delivers in blocks; the longest gap between two blocks
// tells how long a running one can stay silent.
struct BlockWatch {
    BlockWatch(Bench &bench, bool ai24, int ch) : bench(bench), ai24(ai24), ch(ch)
    {
        lastBlock = monotonicSeconds();
        count = bench.analogCount(ai24, ch);
    }
    void follow()
    {
        const size_t c = bench.analogCount(ai24, ch);
        if (c != count) {
            const double now = monotonicSeconds();
            maxGap = std::max(maxGap, now - lastBlock);
            lastBlock = now;
            count = c;
        }
    }

    Bench &bench;
    const bool ai24;
    const int ch;
    size_t count = 0;
    double lastBlock = 0, maxGap = 0;
};

// Acquires for the plan's seconds and stops the channel; false when the wait was cut short.
bool analogAcquire(StepContext &cx, BlockWatch &watch)
{
    const Wait w = cx.bench.waitFor(
        [&] {
            watch.follow();
            return false;
        },
        std::min(cx.plan.seconds, cx.left()));
    analogStop(cx.plan.ai24, cx.plan.channel);
    if (w != Wait::TimedOut) {
        cx.ok(w, QStringLiteral("acquiring"));
        return false;
    }
    return true;
}

// Stopped: no new block for one and a half of the longest gap, counted from
// the last block (a running channel sends its next one a gap after it,
// whenever the stop went out), and five answers of the co-processor since the
// stop, so that both chips have had it.
Wait analogStopped(StepContext &cx, BlockWatch &watch, double *stopLimit)
{
    const double quietFor =
        std::max(1.5 * std::max(watch.maxGap, monotonicSeconds() - watch.lastBlock), 0.05);
    *stopLimit = std::max(2 * quietFor, cx.left());
    const unsigned answersAtStop = cx.bench.answers();
    return cx.bench.waitFor(
        [&] {
            watch.follow();
            return monotonicSeconds() - watch.lastBlock >= quietFor &&
                   cx.bench.answers() - answersAtStop >= 5;
        },
        *stopLimit);
}

// The measurements of the samples, the plot, the summary and what lies outside the limits.
void analogJudge(StepContext &cx, const std::vector<float> &v, bool stopped, double stopLimit)
{
    const SampleStats st = sampleStats(v);
    struct Judged {
        Measurement m;
        QString what;
        QString (*format)(double);
    };
    const Judged judged[] = {
        {measure(QStringLiteral("mean"), st.mean, QStringLiteral("V"), cx.plan.mean),
         QStringLiteral("mean"), volts},
        {measure(QStringLiteral("noise_pp"), st.pp, QStringLiteral("V"), cx.plan.noisePp),
         QStringLiteral("peak-to-peak noise"), volts},
        {measure(QStringLiteral("noise_rms"), st.rms, QStringLiteral("V"), cx.plan.noiseRms),
         QStringLiteral("RMS noise"), volts},
        {measure(QStringLiteral("samples"), double(st.count), QString(), cx.plan.samples),
         QStringLiteral("samples received"), plainNumber},
    };
    for (const Judged &j : judged)
        cx.add(j.m);
    cx.add(measure(QStringLiteral("stopped"), stopped ? 1 : 0, QString(), exactly(1)));
    for (size_t i = 0; i < std::min(v.size(), kPlotSamples); ++i)
        cx.run->step.samples << double(v[i]);
    cx.run->summary = QStringLiteral("mean %1, %2 pp, %3 rms, %4 samples")
                          .arg(volts(st.mean), volts(st.pp), volts(st.rms))
                          .arg(v.size());
    for (const Judged &j : judged)
        if (j.m.outcome == Outcome::Fail)
            cx.fail(outsideLimits(cx.plan.name, j.m, j.what, j.format));
    if (!stopped)
        cx.fail(QStringLiteral("%1: the acquisition did not stop (samples still coming %2 s "
                               "after the stop)")
                    .arg(cx.plan.name)
                    .arg(stopLimit, 0, 'g', 3));
}

void analog(StepContext &cx)
{
    if (!boardThere(cx, cx.plan.ai24 ? BoardAi24 : BoardAi12) || !analogStart(cx))
        return;
    BlockWatch watch(cx.bench, cx.plan.ai24, cx.plan.channel);
    if (!analogAcquire(cx, watch))
        return;
    const std::vector<float> v = cx.bench.analog(cx.plan.ai24, cx.plan.channel);
    double stopLimit = 0;
    const Wait w = analogStopped(cx, watch, &stopLimit);
    if (w != Wait::Done && w != Wait::TimedOut) {
        cx.ok(w, QStringLiteral("stopping the acquisition"));
        return;
    }
    analogJudge(cx, v, w == Wait::Done, stopLimit);
}

// ------------------------------------------------------------ prompts

// Why a prompt got no answer, as the step's ERROR says it; false when it got one.
bool unanswered(StepContext &cx, PromptAnswer answer)
{
    switch (answer) {
    case PromptAnswer::Yes:
    case PromptAnswer::No:
        return false;
    case PromptAnswer::Interrupted:
        cx.ok(Wait::Interrupted, QString());
        break;
    case PromptAnswer::TimedOut:
        cx.error(QStringLiteral("%1: no answer from the operator within %2 s")
                     .arg(cx.plan.name)
                     .arg(cx.plan.timeout, 0, 'g', 3));
        break;
    case PromptAnswer::NoOperator:
        cx.error(QStringLiteral("%1: no one to answer (end of input)").arg(cx.plan.name));
        break;
    }
    return true;
}

void prompt(StepContext &cx)
{
    PromptSource *source = cx.bench.prompts();
    if (source == nullptr) {
        cx.error(QStringLiteral("%1: no one to answer the prompt here").arg(cx.plan.name));
        return;
    }
    const bool confirm = cx.plan.expect == ExpectConfirm;
    const PromptAnswer answer =
        source->ask(PromptRequest{cx.plan.name, cx.plan.text, confirm, cx.plan.timeout});
    if (unanswered(cx, answer))
        return;
    const bool yes = answer == PromptAnswer::Yes;
    if (confirm) {
        cx.run->summary = yes ? QStringLiteral("confirmed") : QStringLiteral("not confirmed");
        if (!yes)
            cx.fail(QStringLiteral("%1: not confirmed by the operator").arg(cx.plan.name));
        return;
    }
    const bool wantYes = cx.plan.expect == ExpectYes;
    cx.add(measure(QStringLiteral("answer"), yes ? 1 : 0, QString(), exactly(wantYes ? 1 : 0)));
    cx.run->summary = yes ? QStringLiteral("yes") : QStringLiteral("no");
    if (yes != wantYes)
        cx.fail(QStringLiteral("%1: the operator answered %2, the plan expects %3")
                    .arg(cx.plan.name, cx.run->summary,
                         wantYes ? QStringLiteral("yes") : QStringLiteral("no")));
}

struct StepFunction {
    StepKind kind;
    void (*run)(StepContext &);
    bool drives; // sets outputs or starts an acquisition, which the clean-up undoes
};
const StepFunction kSteps[] = {
    {StepKind::Presence, presence, false},
    {StepKind::SelfCheck, selfCheck, false},
    {StepKind::MemoryCheck, memoryCheck, false},
    {StepKind::Loopback, loopback, false},
    {StepKind::Can, canStep, false},
    {StepKind::Dio, dio, true},
    {StepKind::Ao, ao, true},
    {StepKind::Analog, analog, true},
    {StepKind::Prompt, prompt, false},
};

} // namespace

StepRun runStep(const PlanStep &plan, Bench &bench)
{
    StepRun run;
    const double t0 = monotonicSeconds();
    bench.beginStep();
    StepContext cx(plan, bench, &run);
    for (const StepFunction &f : kSteps)
        if (f.kind == plan.kind) {
            if (f.drives)
                bench.driving();
            f.run(cx);
        }
    cx.finish();
    run.step.durationS = monotonicSeconds() - t0;
    return run;
}

} // namespace factory
