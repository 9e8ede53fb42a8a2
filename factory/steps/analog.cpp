// An AI-24 or AI-12 channel: started, acquired for the plan's seconds, stopped and proven
// stopped; the samples' mean and noise against the plan's limits.
#include "factory/steps/step_kind.h"
#include "factory/steps/step_support.h"

#include "factory/core/sample_stats.h"

#include <algorithm>

namespace factory {

namespace steps {

namespace {

// Samples a plot in the record keeps.
constexpr size_t kPlotSamples = 5000;
// An analog channel delivers a block every so long at its start-up rate: AI-24
// half a second's worth of samples, AI-12 250 samples at 1000 per second.
constexpr double kAi24BlockSeconds = 0.5;
constexpr double kAi12BlockSeconds = 0.25;

QStringList analogInputs()
{
    QStringList out;
    for (int c = 1; c <= KOVRA_AI24_CHANNEL_COUNT; ++c)
        out << QStringLiteral("AI-24 CH%1").arg(c);
    for (int c = 1; c <= KOVRA_AI12_CHANNEL_COUNT; ++c)
        out << QStringLiteral("AI-12 CH%1").arg(c);
    return out;
}

bool readAnalog(const StepInput &in, PlanStep *st)
{
    int input = 0;
    const QStringList inputs = analogInputs();
    if (!in.ck.choice(in.obj, in.path, "input", inputs, &input) ||
        !in.ck.number(in.obj, in.path, "seconds", 0.01, 60, &st->seconds) ||
        !readLimit(in, "mean", true, true, -1e9, &st->mean) ||
        !readLimit(in, "noise_pp", false, false, 0, &st->noisePp) ||
        !readLimit(in, "noise_rms", false, false, 0, &st->noiseRms) ||
        !readLimit(in, "samples", false, false, 0, &st->samples))
        return false;
    // The first samples and the proof of the stop need time of their own.
    if (st->seconds >= st->timeout)
        return in.ck.fail(JsonChecker::member(in.path, "seconds"),
                          QStringLiteral("%1 s is not below the step's timeout of %2 s")
                              .arg(st->seconds, 0, 'g', 12)
                              .arg(st->timeout, 0, 'g', 12));
    st->ai24 = input < KOVRA_AI24_CHANNEL_COUNT;
    st->channel = st->ai24 ? input + 1 : input - KOVRA_AI24_CHANNEL_COUNT + 1;
    st->name = inputs[input];
    return true;
}

QStringList usesInput(const PlanStep &st)
{
    return {st.name};
}

double boundAnalog(const PlanStep &st)
{
    const double block = st.ai24 ? kAi24BlockSeconds : kAi12BlockSeconds;
    return block + st.seconds + block;
}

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
        cx.error(Words(QT_TRANSLATE_NOOP("factory", "%1: no samples within %2 s of the start"),
                       {cx.name(), QString::number(cx.plan.timeout - cx.plan.seconds, 'g', 3)}));
        return false;
    }
    if (!cx.ok(w, Words(QT_TRANSLATE_NOOP("factory", "waiting for the first samples")))) {
        analogStop(ai24, ch);
        return false;
    }
    return true;
}

// The converter delivers in blocks at its own (wall) pace; the longest gap
// between two blocks tells how long a running one can stay silent. Each block
// is also placed on the answered time, which the proof of the stop counts.
struct BlockWatch {
    BlockWatch(Bench &bench, bool ai24, int ch) : bench(bench), ai24(ai24), ch(ch)
    {
        lastBlock = monotonicSeconds();
        lastBlockAnswered = bench.answeredTime();
        count = bench.analogCount(ai24, ch);
    }
    void follow()
    {
        const size_t c = bench.analogCount(ai24, ch);
        if (c != count) {
            const double now = monotonicSeconds();
            maxGap = std::max(maxGap, now - lastBlock);
            lastBlock = now;
            lastBlockAnswered = bench.answeredTime();
            count = c;
        }
    }

    Bench &bench;
    const bool ai24;
    const int ch;
    size_t count = 0;
    double lastBlock = 0, lastBlockAnswered = 0, maxGap = 0;
};

// Acquires for the plan's seconds of answered time and stops the channel; false when the wait
// was cut short.
bool analogAcquire(StepContext &cx, BlockWatch &watch)
{
    const double from = cx.bench.answeredTime();
    const Wait w = cx.bench.waitFor(
        [&] {
            watch.follow();
            return cx.bench.answeredTime() - from >= cx.plan.seconds;
        },
        cx.left());
    analogStop(cx.plan.ai24, cx.plan.channel);
    if (w != Wait::Done) {
        cx.ok(w, Words(QT_TRANSLATE_NOOP("factory", "acquiring")));
        return false;
    }
    return true;
}

// Exchanges beyond one gap after the last block: the blocks of a running
// channel come within an exchange or two of their time, on either chip.
constexpr int kStopMargin = 3;
// Answers since the stop, so that both chips have had it.
constexpr unsigned kStopAnswers = 5;

// Answered time after the stop, in proofs of it, by which a channel that goes on
// sending blocks has shown that it did not stop.
constexpr double kNotStoppedProofs = 3;

// Stopped: the co-processor has answered for one block gap and a few exchanges
// since the last block without a new one (a running channel sends its next one
// a gap after it, whenever the stop went out), and five times since the stop,
// so that both chips have had it. Only answered time counts: a co-processor that
// is silent sends no blocks, and its silence proves nothing. With one block
// only, its gap is not known: one and a half of the time since it stands in.
// Not stopped: blocks still came for three such proofs of answered time. Done
// says which (*stopped); a step that ran out of its own time first proved
// neither, which is no verdict on the channel.
Wait analogStopped(StepContext &cx, BlockWatch &watch, double *stopLimit, bool *stopped)
{
    const double atStop = cx.bench.answeredTime();
    const double sinceBlock = atStop - watch.lastBlockAnswered;
    const double quietFor = watch.maxGap > 0 ? watch.maxGap + kStopMargin * kExchange
                                             : std::max(1.5 * sinceBlock, 0.05);
    *stopLimit = kNotStoppedProofs * quietFor;
    const unsigned answersAtStop = cx.bench.answers();
    return cx.bench.waitFor(
        [&] {
            watch.follow();
            const double answered = cx.bench.answeredTime();
            *stopped = answered - watch.lastBlockAnswered >= quietFor &&
                       cx.bench.answers() - answersAtStop >= kStopAnswers;
            return *stopped || answered - atStop >= *stopLimit;
        },
        cx.left());
}

// The measurements of the samples, the plot, the summary and what lies outside the limits.
void analogJudge(StepContext &cx, const std::vector<float> &v, bool stopped, double stopLimit)
{
    const SampleStats st = sampleStats(v);
    struct Judged {
        Measurement m;
        Words what;
        QString (*format)(double);
    };
    const Judged judged[] = {
        {measure(QStringLiteral("mean"), st.mean, QStringLiteral("V"), cx.plan.mean),
         Words(QT_TRANSLATE_NOOP("factory", "mean")), volts},
        {measure(QStringLiteral("noise_pp"), st.pp, QStringLiteral("V"), cx.plan.noisePp),
         Words(QT_TRANSLATE_NOOP("factory", "peak-to-peak noise")), volts},
        {measure(QStringLiteral("noise_rms"), st.rms, QStringLiteral("V"), cx.plan.noiseRms),
         Words(QT_TRANSLATE_NOOP("factory", "RMS noise")), volts},
        {measure(QStringLiteral("samples"), double(st.count), QString(), cx.plan.samples),
         Words(QT_TRANSLATE_NOOP("factory", "samples received")), plainNumber},
    };
    for (const Judged &j : judged)
        cx.add(j.m);
    cx.add(measure(QStringLiteral("stopped"), stopped ? 1 : 0, QString(), exactly(1)));
    for (size_t i = 0; i < std::min(v.size(), kPlotSamples); ++i)
        cx.run->step.samples << double(v[i]);
    cx.summary(Words(QT_TRANSLATE_NOOP("factory", "mean %1, %2 pp, %3 rms, %4 samples"),
                     {volts(st.mean), volts(st.pp), volts(st.rms), QString::number(v.size())}));
    for (const Judged &j : judged)
        if (j.m.outcome == Outcome::Fail)
            cx.fail(outsideLimits(cx.name(), j.m, j.what, j.format));
    if (!stopped)
        cx.fail(Words(QT_TRANSLATE_NOOP("factory",
                                        "%1: the acquisition did not stop (samples still coming "
                                        "%2 s after the stop)"),
                      {cx.name(), QString::number(stopLimit, 'g', 3)}));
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
    bool stopped = false;
    const Wait w = analogStopped(cx, watch, &stopLimit, &stopped);
    if (!cx.ok(w, Words(QT_TRANSLATE_NOOP("factory", "stopping the acquisition"))))
        return;
    analogJudge(cx, v, stopped, stopLimit);
}

} // namespace

} // namespace steps

const StepKindRow kAnalogKind = {"analog",
                                 StepKind::Analog,
                                 4,
                                 {"input", "seconds", "mean", "noise_pp", "noise_rms", "samples"},
                                 steps::readAnalog,
                                 steps::usesInput,
                                 steps::boundAnalog,
                                 steps::analog,
                                 true,
                                 true};

} // namespace factory
