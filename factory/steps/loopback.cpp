// A serial port's loopback plug: a pattern of its own sent and compared with what came back.
#include "factory/steps/step_kind.h"
#include "factory/steps/step_support.h"

#include "factory/core/stream_compare.h"

#include <algorithm>
#include <cmath>

namespace factory {

namespace steps {

namespace {

// Reads the port, the number of bytes and the batch size. A batch is at least 1, which keeps
// boundLoopback from dividing by zero and lets loopbackSend advance on each pass; its upper limit
// is what one hand-over may hold.
bool readLoopback(const StepInput &in, PlanStep *st)
{
    int port = 0;
    if (!in.ck.choice(in.obj, in.path, "port", JsonChecker::names(kovra::kUartNames), &port) ||
        !in.ck.integer(in.obj, in.path, "bytes", 1, 1 << 20, &st->bytes) ||
        !in.ck.integer(in.obj, in.path, "batch", 1, int(kovra::kUartTxMaxBytes), &st->batch))
        return false;
    // Ports count from 1 in target and from 0 in the table of names: the first name gives target
    // 1.
    st->target = port + 1;
    st->name = QStringLiteral("%1 loopback").arg(QLatin1String(kovra::kUartNames[port]));
    return true;
}

QStringList usesPort(const PlanStep &st)
{
    return {QLatin1String(uartName(st.target))};
}

// The line and the hand-over run side by side, so the longer one counts, plus an exchange. For
// 4096 bytes in batches of 1000 that is 40960 bits on the line against 5 exchanges, the last for a
// batch of 96.
double boundLoopback(const PlanStep &st)
{
    const double line = 10.0 * st.bytes / kovra::kCfgStartUartBaudRate; // start, 8 bits, stop
    const double handOver = std::ceil(double(st.bytes) / st.batch) * kExchange;
    return std::max(line, handOver) + kExchange;
}

// Hands the bytes over a batch at a time, each once the engine has taken the
// one before; false when the step ended.
bool loopbackSend(StepContext &cx, int u, const std::vector<uint8_t> &sent)
{
    for (size_t off = 0; off < sent.size();) {
        // Comes before the first batch too, so bytes still queued from earlier are waited for.
        // After the last batch nothing is waited for here; loopback does that by watching what
        // comes back.
        if (!cx.ok(cx.bench.waitFor([&] { return queueFree(kUartTxCount[u - 1]); }, cx.left()),
                   Words(QT_TRANSLATE_NOOP("factory", "sending byte %1 of %2"),
                         {QString::number(off), QString::number(sent.size())})))
            return false;
        const unsigned n = unsigned(std::min<size_t>(size_t(cx.plan.batch), sent.size() - off));
        // Ports 1 to 4 are the RS485 channels, and the ones above are RS232 channels counted from
        // 1 again: port 5 is RS232 channel 1.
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
Words loopbackFaults(const std::vector<uint8_t> &sent, const std::vector<uint8_t> &back,
                     const StreamDiff &d)
{
    // Later parts wrap this text as their %1. Each "first" position is used only when its count is
    // not zero, since it indexes the vectors.
    Words text(QT_TRANSLATE_NOOP("factory", "%1 of %2 B missing"),
               {QString::number(d.missing), QString::number(sent.size())});
    if (d.missing)
        text = Words(QT_TRANSLATE_NOOP("factory", "%1 (first at %2)"),
                     {text, QString::number(d.firstMissing)});
    if (back.empty())
        return text;
    text =
        Words(QT_TRANSLATE_NOOP("factory", "%1, %2 changed"), {text, QString::number(d.changed)});
    // The position shown is the one in what was sent. The byte received has its own index: with
    // byte 10 lost, a changed byte 20 can sit at 19 in back.
    if (d.changed)
        text = Words(QT_TRANSLATE_NOOP("factory", "%1 (first at %2: sent %3, got %4)"),
                     {text, QString::number(d.firstChanged), hex8(sent[size_t(d.firstChanged)]),
                      hex8(back[size_t(d.changedBack)])});
    if (d.unexpected)
        text =
            Words(QT_TRANSLATE_NOOP(
                      "factory", "%1, %2 B never sent came back (first at %3 of what came back)"),
                  {text, QString::number(d.unexpected), QString::number(d.firstUnexpected)});
    return text;
}

// Crossed plugs: what came back is the pattern another port sends (each port
// sends its own), so this port's plug is on that port. 0: none.
int crossedPort(int u, const std::vector<uint8_t> &back)
{
    // Sixteen bytes at most are compared, fewer when fewer came back, and a match on very few says
    // less. With none, n stops the loop at once; an empty pattern would otherwise equal anything
    // and name the first other port.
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
    // The port's number is the seed, and crossedPort relies on it to make the other ports'
    // patterns again.
    const std::vector<uint8_t> sent = pattern(u, size_t(cx.plan.bytes));
    // Emptied before sending, so that bytes from earlier aren't compared with this pattern and
    // early answers aren't lost.
    cx.bench.clearSerial(u);
    const double t0 = monotonicSeconds();
    if (!loopbackSend(cx, u, sent))
        return;
    size_t lastSize = 0;
    const Wait w = waitAllOrQuiet(
        cx, [&] { return cx.bench.serial(u).size(); }, sent.size(), &lastSize);
    // When the step ended during the wait, nothing is measured or judged. The size last seen goes
    // into the message to show how far it got.
    if (!cx.ok(w, Words(QT_TRANSLATE_NOOP("factory",
                                          "waiting for the bytes to come back (%1 of %2 B so far)"),
                        {QString::number(lastSize), QString::number(sent.size())})))
        return;
    // Taken before the comparison, so the time covers sending and waiting but not the judging.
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
    // Recorded for information: the empty limit sets no bound on it.
    cx.add(measure(QStringLiteral("time"), took, QStringLiteral("s"), Limit()));
    // The number of bytes back isn't enough: 4096 sent and 4096 back can still hold a changed
    // byte, or one lost and one that was not sent.
    const bool whole = d.missing == 0 && d.changed == 0 && d.unexpected == 0;
    cx.summary(whole ? Words(QT_TRANSLATE_NOOP("factory", "%1 B"), {QString::number(sent.size())})
                     : Words(QT_TRANSLATE_NOOP("factory", "%1 B sent, %2 B back"),
                             {QString::number(sent.size()), QString::number(back.size())}));
    const QString port = QString::fromLatin1(uartName(u));
    // Looked at first because a plug on the wrong port also shows up as missing and changed bytes,
    // and naming the other port tells more than those counts.
    if (const int other = crossedPort(u, back))
        cx.fail(Words::about(port, Words(QT_TRANSLATE_NOOP("factory", "received %1's bytes"),
                                         {QString::fromLatin1(uartName(other))})));
    else if (!whole)
        cx.fail(Words::about(port, loopbackFaults(sent, back, d)));
}

} // namespace

} // namespace steps

const StepKindRow kLoopbackKind = {"loopback",
                                   StepKind::Loopback,
                                   5,
                                   {"port", "bytes", "batch"},
                                   steps::readLoopback,
                                   steps::usesPort,
                                   steps::boundLoopback,
                                   steps::loopback,
                                   false,
                                   true};

} // namespace factory
