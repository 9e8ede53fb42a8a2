// The simulator's main loop: it follows the chip-in-use line and, on every
// edge, serves the chip that the console has just left (the console exchanged
// with it about 9 ms before and comes back to it 10 ms later). It also runs the
// scenario's timeline and prints the status line.
#ifndef KOVRA_SIM_SIMULATOR_H
#define KOVRA_SIM_SIMULATOR_H

#include "sim/fixture.h"
#include "sim/scenario.h"

#include "engine/image_layout.h"

#include <csignal>
#include <cstdint>
#include <ctime>
#include <memory>
#include <vector>

namespace sim {

class LineWriter;
class MemFile;
class SimLog;

// At most this much of the status lines waits for a slow reader.
constexpr size_t kStatusQueueBytes = 64u << 10;

struct Options {
    double statusInterval = 1.0; // seconds; 0 = no status line
    bool quiet = false;
};

class Simulator
{
public:
    Simulator(MemFile *mem, Scenario *scenario, SimLog *log, const Options &options);
    ~Simulator();

    // Runs until *stop becomes non-zero (set by the signal handlers).
    int run(const volatile std::sig_atomic_t *stop);

private:
    struct ChipState {
        bool seen = false;       // an exchange of the console was seen on the chip
        uint32_t lastSeq = 0;    // the console's counter in that exchange
        bool unconsumed = false; // our last write has not been taken yet
        bool gap = false;        // a pause since the last exchange seen
        bool newSession = false; // no exchange of this console session seen on it yet
    };
    struct ActiveFault {
        Event event;
        double until;  // time at which it ends
        int remaining; // writes left; -1 = limited by time only
    };
    struct Restore {
        double at;
        int board;
        bool connected;
    };

    double now() const;
    void poll(double t);
    bool freshExchange(int chip) const;
    void service(int chip, double t);
    void startSession(double t);
    void restartSession(double t);
    void endSession(double t);
    void runTimeline(double t);
    void fire(const Event &ev, double t);
    WriteFaults takeFaults(double t);
    void printStatus(double t, bool final);
    void say(const QByteArray &line);

    MemFile *m_mem;
    Scenario *m_scenario;
    SimLog *m_log;
    Options m_options;
    Stats m_stats;
    Fixture m_fixture;
    timespec m_start;

    ChipState m_chips[2];
    uint8_t m_snapshot[kovra::kImageSize];
    bool m_level = false;
    double m_lastEdge = -1;
    double m_lastActivity = -1;
    double m_lateLogged = -10;
    bool m_session = false;
    double m_timelineStart = -1; // the first exchange seen; scenario times count from it
    size_t m_nextEvent = 0;
    double m_selfCheckAt = -1;
    bool m_paused = false;
    double m_pauseUntil = 0;
    std::vector<ActiveFault> m_active;
    std::vector<Restore> m_restores;
    double m_nextStatus = 0;
    // The start-up and status lines, written off the serving loop like the log.
    std::unique_ptr<LineWriter> m_out;
};

} // namespace sim

#endif
