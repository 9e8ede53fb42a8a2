// CAN1 and CAN2 on one bus: frames sent on one, compared with those the other received.
#include "factory/steps/step_kind.h"
#include "factory/steps/step_support.h"

#include "factory/core/stream_compare.h"

#include <algorithm>
#include <cmath>

namespace factory {

namespace steps {

namespace {

// An extended CAN frame of 8 bytes on the line, with its stuffing at worst.
constexpr double kCanFrameBits = 160;

// Checks both channels and the number of frames. The ceiling of 10000 also matters to canFrame,
// which puts the frame's index in the low 16 bits of the identifier: a larger index than 65535
// would run into the channel's bits.
bool readCan(const StepInput &in, PlanStep *st)
{
    const QStringList cans = JsonChecker::names(kovra::kCanNames);
    int from = 0, to = 0;
    if (!in.ck.choice(in.obj, in.path, "from", cans, &from) ||
        !in.ck.choice(in.obj, in.path, "to", cans, &to) ||
        !in.ck.integer(in.obj, in.path, "frames", 1, 10000, &st->frames))
        return false;
    // Has to be refused here, since the receiver isn't stored in the step and a wrong one could
    // not be noticed later.
    if (from == to)
        return in.ck.fail(JsonChecker::member(in.path, "to"),
                          QStringLiteral("the frames must go to the other channel"));
    // Target is the sender, counted from 1. usesCan and canStep take the other of the two channels
    // as the receiver: from CAN2 gives target 2 and receiver 1.
    st->target = from + 1;
    st->name = QStringLiteral("%1 to %2").arg(cans[from], cans[to]);
    return true;
}

QStringList usesCan(const PlanStep &st)
{
    return canPorts(st.target, st.target == 1 ? 2 : 1);
}

// Sending on the line and handing over batches overlap, so the slower of the two sets the time,
// with one exchange on top. The division is done in double and rounded up because a last batch
// that is partly full still takes a whole exchange.
double boundCan(const PlanStep &st)
{
    const double line = kCanFrameBits * st.frames / kovra::kCfgStartCanBitRate;
    const double handOver = std::ceil(double(st.frames) / kovra::kCanTxMaxQueued) * kExchange;
    return std::max(line, handOver) + kExchange;
}

// Builds a frame that can be told from every other of the step by its identifier alone. Frame 300
// from channel 2 gets 0x18000000, 0x00020000 and 0x12C combined, 0x1802012C. foreignSender reads
// the channel back out of the same bits, so the two must change together.
CanTxFrame canFrame(int from, int i)
{
    CanTxFrame f = {};
    f.Id = 0x18000000u | (uint32_t(from) << 16) | uint32_t(i);
    f.Dlc = 8;
    // The seed joins channel and index: frame 5 from channel 1 uses 100005. Indexes stay below
    // 100000, so no two frames of either channel share a seed.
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
        // The wait comes before each batch, the first one included, so nothing is added to a queue
        // that still holds frames. All batches share the time the step has left.
        if (!cx.ok(cx.bench.waitFor([&] { return queueFree(kCanTxCount[from - 1]); }, cx.left()),
                   Words(QT_TRANSLATE_NOOP("factory", "sending frame %1 of %2"),
                         {QString::number(off), QString::number(sent.size())})))
            return false;
        // The last batch may be short. Moving on by its real size ends the loop exactly at
        // sent.size() and keeps the pointer within the frames.
        const size_t k = std::min(batch, sent.size() - off);
        KOVRASetCanxSendData(unsigned(from), sent.data() + off, unsigned(k));
        off += k;
    }
    return true;
}

// All eight data bytes are compared whatever the length says. Sent frames have a length of 8, so a
// shorter one already differs in Dlc.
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
Words canLoopFaults(int to, const std::vector<CanTxFrame> &sent,
                    const std::vector<CanRxFrame> &back, const StreamDiff &d)
{
    // The text grows by nesting: each further part takes the text so far as its %1, so the order
    // of the blocks below is the order of the sentence.
    Words text(QT_TRANSLATE_NOOP("factory", "%1 of %2 frames missing on CAN%3"),
               {QString::number(d.missing), QString::number(sent.size()), QString::number(to)});
    // The first index means something only when the count is not zero, hence the test before sent
    // is indexed. The changed and unexpected parts below follow the same rule.
    if (d.missing)
        text = Words(
            QT_TRANSLATE_NOOP("factory", "%1 (first: frame %2, %3)"),
            {text, QString::number(d.firstMissing), frameId(sent[size_t(d.firstMissing)].Id)});
    if (back.empty())
        return text;
    text =
        Words(QT_TRANSLATE_NOOP("factory", "%1, %2 changed"), {text, QString::number(d.changed)});
    if (d.changed) {
        // The two indexes belong to different lists. With frame 0 lost, a changed frame 3 can sit
        // at back[2], so one index can't serve for both.
        const CanRxFrame &got = back[size_t(d.changedBack)];
        text =
            Words(QT_TRANSLATE_NOOP("factory", "%1 (first: frame %2, %3, got %4 dlc %5 data %6)"),
                  {text, QString::number(d.firstChanged), frameId(sent[size_t(d.firstChanged)].Id),
                   frameId(got.Id), QString::number(got.Dlc), frameData(got)});
    }
    if (d.unexpected)
        text = Words(
            QT_TRANSLATE_NOOP("factory", "%1, %2 never sent (first: %3)"),
            {text, QString::number(d.unexpected), frameId(back[size_t(d.firstUnexpected)].Id)});
    return text;
}

// A frame from another sender than `from` (each marks its identifier with its
// channel) tells that channel's frames reached this one. 0: none.
int foreignSender(int from, const std::vector<CanRxFrame> &back)
{
    for (const CanRxFrame &f : back) {
        // Identifier 0x18020007 gives sender 2, which is foreign when channel 1 sends. The top
        // byte and the channel's range are tested too, so that an unrelated identifier isn't taken
        // for a channel's; it can still count as unexpected in canJudge.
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
    // With nothing received there is no frame to compare, and a 0 here would read as if all had
    // come back unchanged.
    cx.add(measure(QStringLiteral("frames_changed"),
                   back.empty() ? std::nan("") : double(d.changed), frames, exactly(0)));
    cx.add(measure(QStringLiteral("frames_unexpected"), double(d.unexpected), frames, exactly(0)));
    // With 100 sent, 4 missing and 1 changed, 95 are good. Frames that were not sent don't lower
    // this number, which is why whole tests them separately.
    const size_t good = sent.size() - d.missing - d.changed;
    const bool whole = good == sent.size() && d.unexpected == 0;
    cx.summary(
        whole ? Words(QT_TRANSLATE_NOOP("factory", "%1 frames"), {QString::number(sent.size())})
              : Words(QT_TRANSLATE_NOOP("factory", "%1 frames sent, %2 back intact"),
                      {QString::number(sent.size()), QString::number(good)}));
    // Asked before the general faults, because another channel's frames name the cause, where the
    // counts would list only its effects. One of the two messages is given, not both.
    if (const int other = foreignSender(from, back))
        cx.fail(Words(QT_TRANSLATE_NOOP("factory", "%1: received CAN%2's frames"),
                      {cx.name(), QString::number(other)}));
    else if (!whole)
        cx.fail(Words(QT_TRANSLATE_NOOP("factory", "%1: %2"),
                      {cx.name(), canLoopFaults(to, sent, back, d)}));
}

// Builds all frames first, then sends, waits and judges. The list is kept to the end because
// canJudge compares against it.
void canStep(StepContext &cx)
{
    const int from = cx.plan.target, to = from == 1 ? 2 : 1;
    const int n = cx.plan.frames;
    std::vector<CanTxFrame> sent;
    for (int i = 0; i < n; ++i)
        sent.push_back(canFrame(from, i));
    // Must come before the first batch: frames left from earlier would count as unexpected, and
    // clearing after sending could drop frames that already arrived.
    cx.bench.clearCan(to);
    if (!canSend(cx, from, sent))
        return;
    size_t lastSize = 0;
    const Wait w = waitAllOrQuiet(
        cx, [&] { return cx.bench.can(to).size(); }, sent.size(), &lastSize);
    // A step that ended while waiting returns before canJudge, so no frame is called missing on
    // its account.
    if (!cx.ok(w, Words(QT_TRANSLATE_NOOP("factory",
                                          "waiting for the frames on CAN%1 (%2 of %3 so far)"),
                        {QString::number(to), QString::number(lastSize), QString::number(n)})))
        return;
    canJudge(cx, from, to, sent);
}

} // namespace

} // namespace steps

const StepKindRow kCanKind = {"can",
                              StepKind::Can,
                              5,
                              {"from", "to", "frames"},
                              steps::readCan,
                              steps::usesCan,
                              steps::boundCan,
                              steps::canStep,
                              false,
                              true};

} // namespace factory
