#include "factory/core/runner.h"

#include "factory/core/bench.h"
#include "factory/core/link_watch.h"
#include "factory/core/plan_words.h"
#include "factory/core/words.h"
#include "factory/record/record_sink.h"
#include "factory/steps/step_kind.h"
#include "factory/steps/steps.h"
#include "factory/store/record_store.h"
#include "factory/store/spool_database_sink.h"
#include "factory_version.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QStringList>
#include <QUuid>

#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <sys/resource.h>
#include <thread>

namespace factory {

namespace {

// How long a run waits, before the unit is tested, for the record database to say whether the
// unit was tested before.
constexpr int kEarlierRunWaitMs = 1000;

void onSignal(int)
{
    g_interrupted = 1;
}

double cpuSeconds()
{
    rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
}

QString memoryDevice()
{
    const char *dev = std::getenv("KOVRA_MEM_DEVICE");
    return dev && *dev ? QString::fromLocal8Bit(dev) : QStringLiteral("/dev/mem");
}

// Text from the command line or a plan as the terminal shows it: a control
// character (ESC, BEL, ...) would act on the terminal, so it is written as \x1b.
QString shown(const QString &text)
{
    return printableText(text);
}

// What a step said, in the operator's words where the step gave them.
Words inWords(const Words &shown, const QString &english)
{
    return shown.isEmpty() ? Words(english) : shown;
}

// "[3/32] RS232-1 loopback ... PASS 4096 B in 0.52 s", in the operator's words.
QString progressLine(int index, int total, const PlanStep &step, const StepRun &run)
{
    const Step &s = run.step;
    Words line(
        QT_TRANSLATE_NOOP("factory", "[%1/%2] %3 ... %4"),
        {QString::number(index), QString::number(total), stepTitle(step), outcomeText(s.outcome)});
    if (!run.summary.isEmpty())
        line = Words(QT_TRANSLATE_NOOP3("factory", "%1 %2", "a progress line, its values"),
                     {line, inWords(run.shownSummary, run.summary)});
    if (s.outcome != Outcome::Skipped)
        line = Words(QT_TRANSLATE_NOOP("factory", "%1 in %2 s"),
                     {line, QString::number(s.durationS, 'f', 2)});
    if (!s.message.isEmpty())
        line = Words(QT_TRANSLATE_NOOP("factory", "%1: %2"),
                     {line, inWords(run.shownMessage, s.message)});
    return line.shown();
}

// A run cut short (an interrupt, a lost link) is no verdict on the unit; a
// link measurement outside the plan's limits fails it as a step would.
Outcome overall(const Record &r, bool linkLost)
{
    if (r.interrupted || linkLost)
        return Outcome::Error;
    bool error = false;
    for (const Measurement &m : r.link)
        if (m.outcome == Outcome::Fail)
            return Outcome::Fail;
    for (const Step &s : r.steps) {
        if (s.outcome == Outcome::Fail)
            return Outcome::Fail;
        error = error || s.outcome == Outcome::Error;
    }
    return error ? Outcome::Error : Outcome::Pass;
}

} // namespace

void installRunSignals()
{
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaction(sig, &sa, nullptr);
    // A reader of the progress lines that goes away (a pipe into `tee` or
    // `head`) must not end the run with the outputs on: the lines are lost,
    // the run and its clean-up go on.
    std::signal(SIGPIPE, SIG_IGN);
}

namespace {

Record newRecord(const Plan &plan, const RunOptions &options)
{
    Record record;
    record.runId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    record.dutId = options.serial;
    record.operatorName = options.operatorName;
    record.station = options.station;
    record.fixtureId = options.fixtureId;
    record.golden = options.golden;
    record.softwareVersion = QStringLiteral(KOVRA_FACTORY_VERSION);
    record.planName = plan.name;
    record.planHash = QString::fromLatin1(plan.hash);
    return record;
}

StepReport stepReport(int index, int total, const PlanStep &step, const StepRun &run)
{
    StepReport r;
    r.index = index;
    r.total = total;
    r.name = run.step.name;
    r.outcome = run.step.outcome;
    r.summary = run.summary;
    r.message = run.step.message;
    r.seconds = run.step.durationS;
    r.shownName = stepTitle(step);
    r.shownSummary = run.shownSummary;
    r.shownMessage = run.shownMessage;
    return r;
}

// The steps a lost link leaves unrun, each with the reason, in the record
// and in the progress lines.
void skipRest(const Plan &plan, int from, const Words &reason, Record *record, RunObserver &out)
{
    const int total = plan.steps.size();
    for (int i = from; i < total; ++i) {
        StepRun run;
        run.step.name = plan.steps[i].name;
        run.step.outcome = Outcome::Skipped;
        run.step.message = reason.english();
        run.shownMessage = reason;
        out.line(progressLine(i + 1, total, plan.steps[i], run));
        out.stepFinished(stepReport(i + 1, total, plan.steps[i], run));
        record->steps << run.step;
    }
}

// How long the co-processor answers steadily after a stall before a step runs again.
constexpr double kSteadyAgain = 0.2;

// What may have spoiled an attempt: stalls of the co-processor; exchanges it
// left unanswered, each of which may have lost what the step sent in it (bytes,
// frames, an output pattern, a start or a stop); and the engine's own missed
// cycles (a loaded core), which leave the step's wall-clock deadline short of
// the answered time its waits count. The last two only take away, so they spoil
// an attempt that did not pass; a stall spoils any attempt.
struct Spoilers {
    std::vector<double> stalls;
    uint64_t unanswered = 0, exchanges = 0;
    uint64_t missedCycles = 0; // cycles of the attempt's wall time the engine made no exchange in
    double stallTime = 0;

    bool late() const { return double(missedCycles) * kCycleSeconds > stallTime; }
    bool spoil(const Step &s) const
    {
        return !stalls.empty() || ((unanswered > 0 || late()) && s.outcome != Outcome::Pass);
    }
    static constexpr double kCycleSeconds = 0.010;
};

// Why every attempt was spoiled, in the operator's words: the stalls, else what
// spoiled the last attempt.
Words spoiledText(bool stalled, double longest, const Spoilers &last)
{
    if (stalled)
        return Words(QT_TRANSLATE_NOOP("factory", "the co-processor stalled in every attempt "
                                                  "(longest %1 s): nothing it measured can be "
                                                  "trusted"),
                     {QString::number(longest, 'f', 2)});
    if (last.unanswered > 0)
        return Words(QT_TRANSLATE_NOOP("factory", "the co-processor left exchanges unanswered "
                                                  "in every attempt (%1 of %2 in the last): "
                                                  "nothing it measured can be trusted"),
                     {QString::number(last.unanswered), QString::number(last.exchanges)});
    return Words(QT_TRANSLATE_NOOP("factory", "the console fell behind its exchanges in every "
                                              "attempt (%1 cycles missed in the last): nothing "
                                              "it measured can be trusted"),
                 {QString::number(last.missedCycles)});
}

// Nothing a spoiled attempt measured is a verdict: the step is ERROR, its
// measurements are in its attempts only.
void everyAttemptSpoiled(StepRun *run, const PlanStep &step, const QVector<Attempt> &tried,
                         const Spoilers &last)
{
    double longest = 0;
    bool stalled = true;
    for (const Attempt &a : tried) {
        stalled = stalled && !a.stalls.isEmpty();
        for (double v : a.stalls)
            longest = std::max(longest, v);
    }
    run->step.outcome = Outcome::Error;
    run->step.measurements.clear();
    run->summary.clear();
    run->shownSummary = Words();
    run->shownMessage = Words::about(stepTitle(step), spoiledText(stalled, longest, last));
    run->step.message = run->shownMessage.english();
}

// An attempt as the record keeps it; one the co-processor left exchanges of
// unanswered says how many beside its own message.
Attempt attemptOf(const Step &s, const Spoilers &spoilers)
{
    Attempt a;
    a.startTime = s.startTime;
    a.durationS = s.durationS;
    a.stalls = QVector<double>(spoilers.stalls.begin(), spoilers.stalls.end());
    a.outcome = s.outcome;
    a.message = s.message;
    const QString gap = a.message.isEmpty() ? QString() : QStringLiteral(" ");
    if (spoilers.unanswered > 0 && spoilers.spoil(s))
        a.message += QStringLiteral("%1(%2 of %3 exchanges unanswered by the co-processor)")
                         .arg(gap)
                         .arg(spoilers.unanswered)
                         .arg(spoilers.exchanges);
    else if (spoilers.late() && spoilers.spoil(s))
        a.message += QStringLiteral("%1(the console missed %2 exchange cycles)")
                         .arg(gap)
                         .arg(spoilers.missedCycles);
    a.measurements = s.measurements;
    return a;
}

// What spoiled the attempt that began at monotonic `from`, with the counts then.
Spoilers spoilersOf(Bench &bench, double from, uint64_t unansweredFrom, uint64_t exchangesFrom)
{
    Spoilers sp;
    const double to = monotonicSeconds();
    sp.stalls = bench.stallsBetween(from, to);
    sp.unanswered = bench.unansweredExchanges() - unansweredFrom;
    sp.exchanges = KOVRAGetExchangeCount() - exchangesFrom;
    const double cycles = std::floor((to - from) / Spoilers::kCycleSeconds);
    sp.missedCycles = cycles > double(sp.exchanges) + 1 ? uint64_t(cycles) - sp.exchanges - 1 : 0;
    sp.stallTime = bench.stallTime();
    return sp;
}

// A step measured until an attempt nothing spoiled, at most the plan's
// attempts; `again` hears each new attempt before it starts. The step's
// outcome is its last attempt's; PASS or FAIL only from one without a stall,
// FAIL only from one the co-processor answered throughout.
StepRun timedStep(const Plan &plan, const PlanStep &step, Bench &bench,
                  const std::function<void()> &again)
{
    const int attempts = step.attempts > 0 ? step.attempts : plan.attempts;
    const bool spoils = stepKindOf(step.kind).stallSpoils;
    const double t0 = monotonicSeconds();
    QVector<Attempt> tried;
    StepRun run;
    for (;;) {
        const QDateTime start = QDateTime::currentDateTimeUtc();
        const double from = monotonicSeconds();
        const uint64_t unansweredFrom = bench.unansweredExchanges();
        const uint64_t exchangesFrom = KOVRAGetExchangeCount();
        run = runStep(step, bench);
        run.step.startTime = start;
        const Spoilers spoilers = spoilersOf(bench, from, unansweredFrom, exchangesFrom);
        tried << attemptOf(run.step, spoilers);
        if (!spoils || !spoilers.spoil(run.step) || run.linkLost || run.interrupted)
            break;
        if (tried.size() >= attempts) {
            everyAttemptSpoiled(&run, step, tried, spoilers);
            break;
        }
        const Wait w = bench.waitSteady(kSteadyAgain);
        if (w != Wait::Done) {
            everyAttemptSpoiled(&run, step, tried, spoilers);
            run.linkLost = w == Wait::LinkLost;
            run.interrupted = w == Wait::Interrupted;
            break;
        }
        again();
    }
    if (tried.size() > 1 || !tried.first().stalls.isEmpty())
        run.step.attempts = tried;
    run.step.startTime = tried.first().startTime;
    run.step.durationS = monotonicSeconds() - t0;
    return run;
}

// Where the steps that start with plan step `first` end: past its together, or past itself.
int togetherEnd(const Plan &plan, int first)
{
    const int together = plan.steps[first].together;
    int end = first + 1;
    while (together && end < plan.steps.size() && plan.steps[end].together == together)
        ++end;
    return end;
}

// What the steps of a together tell this thread: a step k ended, or runs again.
struct StepEvent {
    int k;
    bool again;
};

// Plan steps first .. end-1 at once, each on a thread of its own with its own
// context; `finished` hears each on this thread as it ends, `again` each that
// runs again. The runs come back in the plan's order. A step alone runs on this thread.
QVector<StepRun> runTogether(const Plan &plan, int first, int end, Bench &bench,
                             const std::function<void(int, const StepRun &)> &finished,
                             const std::function<void(int)> &again)
{
    QVector<StepRun> runs(end - first);
    if (end - first == 1) {
        runs[0] = timedStep(plan, plan.steps[first], bench, [&] { again(first); });
        finished(first, runs[0]);
        return runs;
    }
    std::mutex lock;
    std::condition_variable ended;
    std::deque<StepEvent> order; // in the order they came
    std::vector<std::thread> threads;
    for (int k = first; k < end; ++k)
        threads.emplace_back([&, k] {
            StepRun run = timedStep(plan, plan.steps[k], bench, [&] {
                std::lock_guard<std::mutex> hold(lock);
                order.push_back({k, true});
                ended.notify_one();
            });
            std::lock_guard<std::mutex> hold(lock);
            runs[k - first] = std::move(run);
            order.push_back({k, false});
            ended.notify_one();
        });
    for (int n = first; n < end;) {
        std::unique_lock<std::mutex> hold(lock);
        ended.wait(hold, [&] { return !order.empty(); });
        const StepEvent e = order.front();
        order.pop_front();
        const StepRun run = e.again ? StepRun() : runs[e.k - first];
        hold.unlock();
        if (e.again) {
            again(e.k);
            continue;
        }
        finished(e.k, run);
        ++n;
    }
    for (std::thread &t : threads)
        t.join();
    return runs;
}

// A step measured again after a stall: the observer's event (its front end says so).
void sayAgain(int index, int total, const PlanStep &step, RunObserver &out)
{
    StepReport r;
    r.index = index;
    r.total = total;
    r.name = step.name;
    r.shownName = stepTitle(step);
    out.stepAgain(r);
}

// The plan's steps in their order (a together's at once), one progress line
// each as it ends, until the last, an interrupt or a lost link (true).
bool runSteps(const Plan &plan, Bench &bench, Record *record, RunObserver &out)
{
    record->startTime = QDateTime::currentDateTimeUtc();
    out.unitStarted(record->dutId, plan.steps.size());
    // One arg() for all: a "%1" in a serial or a name is text, not a place for the next value.
    out.line(
        Words(QT_TRANSLATE_NOOP("factory", "kovra-factory %1: unit %2, station %3, operator "
                                           "%4, plan \"%5\" (%6, %7 steps, sha256 %8)"),
              {shown(record->softwareVersion), shown(record->dutId), shown(record->station),
               record->operatorName.isEmpty() ? QStringLiteral("-") : shown(record->operatorName),
               Words::own(shown(plan.name), shown(plan.zhName)), shown(plan.source),
               QString::number(plan.steps.size()), QString::fromLatin1(plan.hash.left(12))})
            .shown());

    const int total = plan.steps.size();
    for (int i = 0; i < total && !g_interrupted;) {
        const int end = togetherEnd(plan, i);
        const QVector<StepRun> runs = runTogether(
            plan, i, end, bench,
            [&](int k, const StepRun &run) {
                out.line(progressLine(k + 1, total, plan.steps[k], run));
                out.stepFinished(stepReport(k + 1, total, plan.steps[k], run));
            },
            [&](int k) { sayAgain(k + 1, total, plan.steps[k], out); });
        bool interrupted = false;
        const StepRun *lost = nullptr;
        for (const StepRun &run : runs) {
            record->steps << run.step;
            interrupted = interrupted || run.interrupted;
            if (run.linkLost && !lost)
                lost = &run;
        }
        if (interrupted)
            break;
        if (lost) {
            // Nothing after this could be measured: the fixture, not the unit, is at fault.
            skipRest(plan, end,
                     Words(QT_TRANSLATE_NOOP("factory",
                                             "not run: no answer from the co-processor in %1"),
                           {stepTitle(plan.steps[i + int(lost - runs.data())])}),
                     record, out);
            return true;
        }
        i = end;
    }
    record->interrupted = g_interrupted != 0;
    if (record->interrupted)
        out.line(
            Words(QT_TRANSLATE_NOOP("factory", "kovra-factory: interrupted after %1 of %2 steps; "
                                               "leaving the unit as found (outputs 0, acquisition "
                                               "stopped)"),
                  {QString::number(record->steps.size()), QString::number(total)})
                .shown());
    return false;
}

// The names of the run's link measurements (the record's) in the operator's words.
Words linkMeasureName(const QString &name)
{
    if (name == QLatin1String("stalls"))
        return Words(QT_TRANSLATE_NOOP3("factory", "stalls", "the link: how many"));
    if (name == QLatin1String("longest_stall"))
        return Words(QT_TRANSLATE_NOOP3("factory", "longest_stall", "the link: the longest stall"));
    return Words(name);
}

// The run's stalls, beside the steps: how many and the longest, judged where the plan gives limits.
QVector<Measurement> linkMeasurements(const Plan &plan, const std::vector<double> &stalls)
{
    double longest = 0;
    for (double v : stalls)
        longest = std::max(longest, v);
    return {steps::measure(QStringLiteral("stalls"), double(stalls.size()), QString(), plan.stalls),
            steps::measure(QStringLiteral("longest_stall"), longest, QStringLiteral("s"),
                           plan.longestStall)};
}

// Said when the clean-up was not the plain end of a whole run.
void sayLeftAsFound(LeftAsFound state, bool cutShort, double linkTimeout, RunObserver &out)
{
    if (state == LeftAsFound::Confirmed && cutShort)
        out.line(Words(QT_TRANSLATE_NOOP("factory", "kovra-factory: the unit is left as found "
                                                    "(outputs 0, acquisition stopped), as the "
                                                    "co-processor answered"))
                     .shown());
    else if (state == LeftAsFound::NotConfirmed)
        out.line(Words(QT_TRANSLATE_NOOP("factory", "kovra-factory: leaving the unit as found was "
                                                    "not confirmed: the co-processor did not "
                                                    "answer the commands that set the outputs to "
                                                    "0 and stop the acquisition (no answer for "
                                                    "%1 s); check the unit's outputs"),
                       {QString::number(linkTimeout, 'g', 3)})
                     .shown());
    else if (state == LeftAsFound::NothingChanged && cutShort)
        out.line(
            Words(QT_TRANSLATE_NOOP("factory", "kovra-factory: no output was changed")).shown());
}

// The steps measured and not passed (FAIL, ERROR); the SKIPPED ones were not run.
QStringList notPassedSteps(const Record &record)
{
    QStringList names;
    for (const Step &s : record.steps)
        if (s.outcome == Outcome::Fail || s.outcome == Outcome::Error)
            names << s.name;
    return names;
}

// "PASS: 32 of 32 steps passed; 41.2 s, CPU 3.10 s (7.5 %)", naming the steps that did not pass.
QString verdictLine(const Plan &plan, const Record &record, double wall, double cpu)
{
    QVector<Words> notPassed;
    int skipped = 0;
    for (int i = 0; i < record.steps.size(); ++i) {
        const Outcome o = record.steps[i].outcome;
        skipped += o == Outcome::Skipped;
        if (o == Outcome::Fail || o == Outcome::Error)
            notPassed << (i < plan.steps.size() ? stepTitle(plan.steps[i])
                                                : Words(record.steps[i].name));
    }
    Words verdict(QT_TRANSLATE_NOOP("factory", "%1: %2 of %3 steps passed"),
                  {outcomeText(record.outcome),
                   QString::number(record.steps.size() - notPassed.size() - skipped),
                   QString::number(plan.steps.size())});
    if (!notPassed.isEmpty())
        verdict = Words(QT_TRANSLATE_NOOP("factory", "%1 (not passed: %2)"),
                        {verdict, joined(notPassed)});
    if (skipped)
        verdict = Words(QT_TRANSLATE_NOOP("factory", "%1, %2 skipped"),
                        {verdict, QString::number(skipped)});
    if (record.interrupted)
        verdict = Words(QT_TRANSLATE_NOOP("factory", "%1, interrupted"), {verdict});
    for (const Measurement &m : record.link)
        if (m.outcome == Outcome::Fail)
            verdict = Words(
                QT_TRANSLATE_NOOP("factory", "%1, the co-processor's link: %2 %3 outside %4 .. %5"),
                {verdict, linkMeasureName(m.name), valueText(m.value, m.unit),
                 m.hasLow ? valueText(m.low, m.unit) : QStringLiteral("-"),
                 m.hasHigh ? valueText(m.high, m.unit) : QStringLiteral("-")});
    return Words(QT_TRANSLATE_NOOP("factory", "%1; %2 s, CPU %3 s (%4 %)"),
                 {verdict, QString::number(wall, 'f', 1), QString::number(cpu, 'f', 2),
                  QString::number(wall > 0 ? 100.0 * cpu / wall : 0, 'f', 1)})
        .shown();
}

// The sinks a record is kept through, from the run's options: the spool and
// then the database always, the record files with --out; *store is the first.
RecordSinks recordSinks(const RunOptions &options, SpoolDatabaseSink **store)
{
    RecordSinks sinks;
    auto spoolThenDatabase = std::make_unique<SpoolDatabaseSink>(options.dbUrl);
    *store = spoolThenDatabase.get();
    sinks.push_back(std::move(spoolThenDatabase));
    if (!options.outDir.isEmpty())
        addRecordFileSinks(&sinks, options.outDir);
    return sinks;
}

// Every sink keeps the record, in the list's order, and says where it went; false when one could
// not.
bool keepRecord(const Record &record, const RecordSinks &sinks, RunObserver &out)
{
    bool kept = true;
    for (const auto &sink : sinks) {
        const RecordSink::Kept k = sink->keep(record);
        if (!k.line.isEmpty())
            out.line(k.line);
        kept = kept && k.kept;
    }
    return kept;
}

UnitVerdict unitVerdict(const Record &record, StoreResult stored, const RunOptions &options,
                        const QString &spooled)
{
    UnitVerdict v;
    v.serial = record.dutId;
    v.runId = record.runId;
    v.retestOf = record.retestOf;
    v.outcome = record.outcome;
    v.interrupted = record.interrupted;
    v.notPassed = notPassedSteps(record);
    v.place = stored == StoreResult::Stored    ? RecordPlace::Stored
              : stored == StoreResult::Spooled ? RecordPlace::Spooled
                                               : RecordPlace::NotKept;
    v.where = v.place == RecordPlace::Spooled
                  ? spooled
                  : shownDbUrl(options.dbUrl.isEmpty() ? defaultDbUrl() : options.dbUrl);
    return v;
}

} // namespace

UnitRun runUnit(const Plan &plan, Bench &bench, const RunOptions &options, RunObserver &out)
{
    Record record = newRecord(plan, options);
    // A unit tested before (a rework, a second try) is a retest: its record names the run it
    // repeats. The database has about a second to say so before the unit is tested, and until
    // the record is made after it.
    EarlierRunLookup earlier(options.serial, options.dbUrl);
    const bool knownBefore = earlier.wait(kEarlierRunWaitMs);
    const auto takeEarlier = [&] {
        record.retestOf = earlier.runId();
        if (!record.retestOf.isEmpty())
            out.line(
                Words(QT_TRANSLATE_NOOP("factory", "retest of run %1"), {record.retestOf}).shown());
    };
    if (knownBefore)
        takeEarlier();
    const double wall0 = monotonicSeconds();
    const double cpu0 = cpuSeconds();
    bench.setStallTime(plan.stall);
    bench.beginUnit();
    record.engineLog = bench.engineLog();
    const bool linkLost = runSteps(plan, bench, &record, out);
    record.link = linkMeasurements(plan, bench.unitStalls());
    const LeftAsFound left = bench.leaveAsFound();
    record.leftAsFound = leftAsFoundText(left);
    sayLeftAsFound(left, linkLost || record.interrupted, plan.linkTimeout, out);
    record.endTime = QDateTime::currentDateTimeUtc();
    record.outcome = overall(record, linkLost);
    if (!knownBefore && earlier.wait(0))
        takeEarlier();
    // A database that refused is as one that did not answer in time: the spool's runs count.
    const bool answered = earlier.wait(0) && earlier.refused().isEmpty();
    if (!answered) {
        const Words names =
            record.retestOf.isEmpty()
                ? Words(QT_TRANSLATE_NOOP("factory", "no earlier run"))
                : Words(QT_TRANSLATE_NOOP("factory", "only the unit's run still in its spool"));
        const Words said =
            earlier.wait(0)
                ? Words(QT_TRANSLATE_NOOP("factory", "kovra-factory: the record database did not "
                                                     "say (%1) whether this unit was tested "
                                                     "before; the record names %2"),
                        {earlier.refused(), names})
                : Words(QT_TRANSLATE_NOOP("factory", "kovra-factory: the record database did not "
                                                     "say in time whether this unit was tested "
                                                     "before; the record names %1"),
                        {names});
        out.line(said.shown());
    }
    // In the spool before the verdict is shown: a kill from here on loses nothing.
    SpoolDatabaseSink *store = nullptr;
    const RecordSinks sinks = recordSinks(options, &store);
    for (const auto &sink : sinks)
        sink->secure(record);
    out.line(verdictLine(plan, record, monotonicSeconds() - wall0, cpuSeconds() - cpu0));

    UnitRun result;
    const bool kept = keepRecord(record, sinks, out);
    result.verdict = unitVerdict(record, store->result(), options, store->spoolFile());
    result.exitStatus = !kept || record.interrupted       ? ExitNotMade
                        : record.outcome == Outcome::Pass ? ExitPass
                                                          : ExitFail;
    return result;
}

// The driver's start-up lines, which the console shows as they come, are
// the record's; the operator reads one line (all of them with `verbose`).
bool startBench(Bench &bench, RunObserver &out, bool verbose)
{
    const bool started = bench.start();
    const QStringList lines = bench.engineLog().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (verbose)
        for (const QString &line : lines)
            out.line(line);
    if (started) {
        out.line(
            Words(QT_TRANSLATE_NOOP("factory", "engine started on %1"), {memoryDevice()}).shown());
        return true;
    }
    bench.stop();
    // The reason is what the driver explains in its own lines ("nux_drv: ..."),
    // else the steps it says failed.
    QStringList reason = lines.filter(QRegularExpression(QStringLiteral("^nux_drv: ")));
    if (reason.isEmpty())
        reason = lines.filter(QStringLiteral("failed"));
    const Words why = reason.isEmpty()
                          ? Words(QT_TRANSLATE_NOOP("factory", "the driver gave no reason"))
                          : Words(reason.join(QStringLiteral("; ")));
    out.line(Words(QT_TRANSLATE_NOOP("factory", "kovra-factory: the exchange engine did not start "
                                                "on %1: %2; nothing was tested"),
                   {memoryDevice(), why})
                 .shown());
    return false;
}

int runPlan(const Plan &plan, const RunOptions &options, RunObserver &out, PromptSource *prompts)
{
    Bench bench(plan.linkTimeout);
    bench.setPrompts(prompts);
    if (!startBench(bench, out, options.verbose))
        return ExitNotMade;
    UnitRun run;
    {
        const LinkWatch watch(bench, out);
        run = runUnit(plan, bench, options, out);
        out.unitFinished(run.verdict);
    }
    bench.stop();
    return run.exitStatus;
}

} // namespace factory
