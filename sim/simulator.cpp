#include "sim/simulator.h"

#include "sim/linewriter.h"
#include "sim/memfile.h"
#include "sim/simlog.h"

#include <QJsonArray>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sched.h>
#include <unistd.h>

using namespace kovra;

namespace sim {

namespace {

// The console changes the line every 10 ms. The loop sleeps until shortly
// before the next edge is due and then polls finely, so it wakes only a few
// times per cycle; with no console it polls slowly.
constexpr double kWakeBeforeEdge = 0.009; // after an edge, first look again at +9 ms
constexpr double kFinePoll = 0.0005;
constexpr double kIdlePoll = 0.002;
// No edge and no new exchange for this long: the console has stopped.
constexpr double kSessionTimeout = 0.25;

constexpr double kNever = std::numeric_limits<double>::infinity();
// At the end, what a slow reader has not taken yet may delay the exit this long.
constexpr double kFinishSeconds = 2.0;
// A counter step this large is a restarted console, not missed exchanges.
constexpr uint32_t kRestartStep = 1u << 20;

double seconds(const timespec &a, const timespec &b)
{
    return double(a.tv_sec - b.tv_sec) + double(a.tv_nsec - b.tv_nsec) * 1e-9;
}

timespec offset(const timespec &base, double t)
{
    const double whole = std::floor(t);
    timespec ts = base;
    ts.tv_sec += time_t(whole);
    ts.tv_nsec += long((t - whole) * 1e9);
    if (ts.tv_nsec >= 1000000000L) {
        ts.tv_sec += 1;
        ts.tv_nsec -= 1000000000L;
    }
    return ts;
}

} // namespace

Simulator::Simulator(MemFile *mem, Scenario *scenario, SimLog *log, const Options &options)
    : m_mem(mem), m_scenario(scenario), m_log(log), m_options(options),
      m_fixture(&scenario->settings, scenario->seed, log, &m_stats)
{
    clock_gettime(CLOCK_MONOTONIC, &m_start);
    std::memset(m_snapshot, 0, sizeof m_snapshot);
    // With the log on standard output the status goes to standard error, so
    // that the log stays one JSON object per line.
    if (!m_options.quiet)
        m_out.reset(new LineWriter("status lines", log->toStdout() ? STDERR_FILENO : STDOUT_FILENO,
                                   false, kStatusQueueBytes));
}

Simulator::~Simulator() = default;

void Simulator::say(const QByteArray &line)
{
    if (m_out)
        m_out->push(line);
}

double Simulator::now() const
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return seconds(ts, m_start);
}

int Simulator::run(const volatile std::sig_atomic_t *stop)
{
    // The co-processor is a real-time device: a chip's exchange has to be
    // read within the 10 ms the console leaves it. Where the system allows it,
    // take a real-time priority (the loop sleeps nearly all the time); else
    // run as an ordinary process, which a machine loaded beyond its cores can
    // delay past an exchange (counted as "missed").
    sched_param sp = {};
    sp.sched_priority = 1;
    const bool realtime = sched_setscheduler(0, SCHED_FIFO, &sp) == 0;

    m_level = m_mem->chipInUseLine();
    // What a console left on the chips before this start is old news: only a
    // later exchange is decoded.
    for (int n = 0; n < 2; ++n)
        m_chips[n].seen = Fixture::outboundHeader(m_mem->chip(n), &m_chips[n].lastSeq);
    QJsonObject start;
    start.insert(QStringLiteral("mem"), m_mem->path());
    start.insert(QStringLiteral("scenario"), m_scenario->name);
    start.insert(QStringLiteral("realtime"), realtime);
    if (!m_scenario->file.isEmpty())
        start.insert(QStringLiteral("file"), m_scenario->file);
    m_fixture.event(0, "start", start);
    say(QStringLiteral("kovra-sim: playing the co-processor (%1) on %2; waiting for the console\n")
            .arg(m_scenario->name, m_mem->path())
            .toLocal8Bit());
    const bool status = !m_options.quiet && m_options.statusInterval > 0;
    m_nextStatus = status ? m_options.statusInterval : kNever;

    while (!*stop) {
        const double t = now();
        poll(t);
        if (t >= m_nextStatus) {
            printStatus(t, false);
            m_nextStatus += m_options.statusInterval;
            if (m_nextStatus <= t)
                m_nextStatus = t + m_options.statusInterval; // after a stall, no burst of lines
        }
        double next;
        if (!m_session)
            next = t + kIdlePoll;
        else if (t < m_lastEdge + kWakeBeforeEdge)
            next = m_lastEdge + kWakeBeforeEdge;
        else
            next = t + kFinePoll;
        next = std::min(next, m_nextStatus);
        const timespec wake = offset(m_start, next);
        // EINTR (a signal) simply ends the sleep; the loop then checks *stop.
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr);
    }
    const double t = now();
    if (status)
        printStatus(t, true);
    m_fixture.event(t, "stop");
    if (m_out)
        m_out->finish(kFinishSeconds);
    return 0;
}

void Simulator::poll(double t)
{
    // Line high: the console works on CS0 now, so CS1 is ours, and the other
    // way round. The chip is served on the edge; it is also served when a new
    // exchange of the console shows on it without an edge seen, which happens
    // when this process was not scheduled for a whole cycle or two.
    const bool level = m_mem->chipInUseLine();
    const bool edge = level != m_level;
    const int chip = level ? 1 : 0;
    m_level = level;
    if (edge || freshExchange(chip)) {
        if (!m_session)
            startSession(t);
        if (edge)
            m_lastEdge = t;
        m_lastActivity = t;
        runTimeline(t);
        m_log->hold();
        service(chip, t);
        m_log->release();
    } else if (m_session && t - m_lastActivity > kSessionTimeout) {
        endSession(t);
    }
    runTimeline(t);
}

bool Simulator::freshExchange(int chip) const
{
    uint32_t seq = 0;
    if (!Fixture::outboundHeader(m_mem->chip(chip), &seq))
        return false;
    const ChipState &cs = m_chips[chip];
    return !cs.seen || seq != cs.lastSeq;
}

void Simulator::service(int chip, double t)
{
    if (m_paused)
        return; // a co-processor that stopped answering reads and writes nothing
    uint8_t *c = m_mem->chip(chip);
    ChipState &cs = m_chips[chip];

    // Decode from a copy: whatever the console writes, every count is read
    // once and clamped against the copy's own bounds.
    std::atomic_thread_fence(std::memory_order_acquire);
    std::memcpy(m_snapshot, c, kImageSize);
    uint32_t seq = 0;
    if (Fixture::outboundHeader(m_snapshot, &seq)) {
        if (!cs.seen || seq != cs.lastSeq) {
            // The console's counter advances by one per exchange, alternating
            // chips: a larger step on one chip means exchanges we never saw
            // (this process was not scheduled in time). A step back is a
            // console that started again.
            const uint32_t step = seq - cs.lastSeq;
            const bool known = cs.seen && !cs.newSession;
            if (known && step >= kRestartStep)
                restartSession(t);
            else if (known && !cs.gap && step > 2) {
                const uint32_t missed = step / 2 - 1;
                m_stats.missed += missed;
                QJsonObject obj;
                obj.insert(QStringLiteral("chip"), chip);
                obj.insert(QStringLiteral("exchanges"), double(missed));
                m_fixture.event(t, "missed", obj);
            }
            cs.seen = true;
            cs.gap = false;
            cs.newSession = false;
            cs.lastSeq = seq;
            cs.unconsumed = false; // the console's exchange took our last write
            ++m_stats.exchanges[chip];
            m_fixture.decodeOutbound(m_snapshot, chip, seq, t);
        }
    }
    if (cs.unconsumed)
        return; // keep the queued data for a write the console will read

    if (m_selfCheckAt >= 0 && t >= m_selfCheckAt) {
        m_selfCheckAt = -1;
        m_fixture.sendSelfCheck();
    }
    m_fixture.writeInbound(c, t, takeFaults(t));
    cs.unconsumed = true;
    ++m_stats.writes[chip];
    // The line tells whether the console has come back to this chip already.
    if ((m_mem->chipInUseLine() ? 0 : 1) == chip) {
        ++m_stats.late;
        if (t - m_lateLogged >= 1.0) { // at most one line a second
            m_lateLogged = t;
            QJsonObject obj;
            obj.insert(QStringLiteral("chip"), chip);
            obj.insert(QStringLiteral("total"), double(m_stats.late));
            m_fixture.event(t, "late", obj);
        }
    }
}

void Simulator::startSession(double t)
{
    m_session = true;
    // The first exchange of a session on each chip only sets where its
    // counter stands: a step from what the chip held before means nothing.
    for (ChipState &cs : m_chips) {
        cs.unconsumed = false;
        cs.newSession = true;
    }
    if (m_timelineStart < 0)
        m_timelineStart = t;
    if (m_scenario->settings.selfCheck.enabled)
        m_selfCheckAt = t + m_scenario->settings.selfCheck.delay;
    m_fixture.event(t, "console-running");
}

// A console that stopped and started again faster than the session time-out
// (its exchange counter starts again) is a new console: it gets what a new
// one gets, the self-check results after the start among them.
void Simulator::restartSession(double t)
{
    endSession(t);
    startSession(t);
}

void Simulator::endSession(double t)
{
    m_session = false;
    m_selfCheckAt = -1;
    m_chips[0].unconsumed = m_chips[1].unconsumed = false;
    m_fixture.event(t, "console-stopped");
}

void Simulator::runTimeline(double t)
{
    if (m_timelineStart < 0)
        return;
    const std::vector<Event> &events = m_scenario->events;
    while (m_nextEvent < events.size() && m_timelineStart + events[m_nextEvent].at <= t)
        fire(events[m_nextEvent++], t);
    if (m_paused && t >= m_pauseUntil) {
        m_paused = false;
        m_fixture.event(t, "resumed");
    }
    for (size_t i = 0; i < m_restores.size();) {
        if (t < m_restores[i].at) {
            ++i;
            continue;
        }
        m_scenario->settings.boards[m_restores[i].board].connected = m_restores[i].connected;
        QJsonObject obj;
        obj.insert(QStringLiteral("board"), QString::fromLatin1(boardName(m_restores[i].board)));
        m_fixture.event(t, "board-restored", obj);
        m_restores.erase(m_restores.begin() + long(i));
    }
}

void Simulator::fire(const Event &ev, double t)
{
    QJsonObject obj;
    obj.insert(QStringLiteral("type"), QString::fromLatin1(eventTypeName(ev.type)));
    Settings &s = m_scenario->settings;
    switch (ev.type) {
    case EventType::Pause:
        // Exchanges that pass while paused are ignored on purpose, not missed.
        m_chips[0].gap = m_chips[1].gap = true;
        m_paused = true;
        m_pauseUntil = ev.duration >= 0 ? t + ev.duration : kNever;
        break;
    case EventType::Resume:
        m_paused = false;
        break;
    case EventType::BoardAbsent:
        obj.insert(QStringLiteral("board"), QString::fromLatin1(boardName(ev.board)));
        if (ev.duration >= 0)
            m_restores.push_back(Restore{t + ev.duration, ev.board, s.boards[ev.board].connected});
        s.boards[ev.board].connected = false;
        break;
    case EventType::BoardPresent:
        obj.insert(QStringLiteral("board"), QString::fromLatin1(boardName(ev.board)));
        s.boards[ev.board].connected = true;
        break;
    case EventType::MarkerMissing:
    case EventType::Count:
    case EventType::Random: {
        if (ev.region >= 0)
            obj.insert(QStringLiteral("region"), regionName(ev.region));
        if (ev.type == EventType::Count)
            obj.insert(QStringLiteral("value"), ev.value);
        const double until = ev.duration >= 0 ? t + ev.duration : kNever;
        const int writes = ev.exchanges >= 0 ? ev.exchanges : (ev.duration >= 0 ? -1 : 1);
        m_active.push_back(ActiveFault{ev, until, writes});
        break;
    }
    case EventType::SelfCheck: {
        QJsonObject wrapped;
        wrapped.insert(QStringLiteral("selfCheck"), ev.settings);
        QString error; // checked when the scenario was loaded
        applySettings(wrapped, &s, m_scenario->file, QString(), &error);
        m_fixture.sendSelfCheck();
        break;
    }
    case EventType::Set: {
        QString error;
        applySettings(ev.settings, &s, m_scenario->file, QString(), &error);
        obj.insert(QStringLiteral("settings"), ev.settings);
        break;
    }
    }
    m_fixture.event(t, "fault", obj);
}

WriteFaults Simulator::takeFaults(double t)
{
    WriteFaults f;
    for (size_t i = 0; i < m_active.size();) {
        ActiveFault &a = m_active[i];
        if (t >= a.until || a.remaining == 0) {
            m_active.erase(m_active.begin() + long(i));
            continue;
        }
        switch (a.event.type) {
        case EventType::MarkerMissing:
            f.markerOff[a.event.region] = true;
            f.markerValue[a.event.region] = a.event.value;
            break;
        case EventType::Count:
            f.countOn[a.event.region] = true;
            f.countValue[a.event.region] = a.event.value;
            break;
        case EventType::Random:
            f.random = true;
            f.keepMarkers = f.keepMarkers || a.event.keepMarkers;
            break;
        default:
            break;
        }
        if (a.remaining > 0)
            --a.remaining;
        ++i;
    }
    return f;
}

void Simulator::printStatus(double t, bool final)
{
    const char *state = m_paused ? "paused" : m_session ? "console running" : "console not running";
    char line[640];
    std::snprintf(line, sizeof line,
                  "kovra-sim %s%.1f s: %s | exchanges CS0 %llu CS1 %llu | commands %llu | serial "
                  "%llu B out, %llu B back | CAN %llu out, %llu back | samples %llu | dropped %llu "
                  "| protocol errors %llu | missed %llu | late %llu | lines dropped: log %llu, "
                  "status %llu\n",
                  final ? "end " : "", t, state, (unsigned long long)m_stats.exchanges[0],
                  (unsigned long long)m_stats.exchanges[1], (unsigned long long)m_stats.commands,
                  (unsigned long long)m_stats.serialOut, (unsigned long long)m_stats.serialBack,
                  (unsigned long long)m_stats.canOut, (unsigned long long)m_stats.canBack,
                  (unsigned long long)m_stats.samples, (unsigned long long)m_stats.dropped,
                  (unsigned long long)m_stats.protocol, (unsigned long long)m_stats.missed,
                  (unsigned long long)m_stats.late, (unsigned long long)m_log->dropped(),
                  (unsigned long long)(m_out ? m_out->dropped() : 0));
    say(QByteArray(line));
}

} // namespace sim
