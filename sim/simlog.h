// The simulator's log: one compact JSON object per line, written by a thread
// of its own (see LineWriter) so that a reader who stops reading never holds
// up an answer to the console. Lines the reader had no room for are dropped,
// counted, and told in the log ({"event": "log-dropped", "lines": N}) as soon
// as it takes lines again.
#ifndef KOVRA_SIM_SIMLOG_H
#define KOVRA_SIM_SIMLOG_H

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <sys/types.h>

namespace sim {

class LineWriter;

// At most this much of the log waits for a slow reader: half a second of the
// busiest traffic (every serial port and CAN channel full in every exchange),
// minutes of an ordinary session.
constexpr size_t kLogQueueBytes = 1u << 20;

class SimLog
{
public:
    SimLog();
    ~SimLog();
    SimLog(const SimLog &) = delete;
    SimLog &operator=(const SimLog &) = delete;

    // path "-" is standard output; an empty path leaves the log off. A path
    // that names the file with inode `memIno` on device `memDev` (the memory
    // file) is refused: the log would truncate the console's memory.
    bool open(const QString &path, dev_t memDev, ino_t memIno, QString *error);
    bool enabled() const;
    bool toStdout() const { return m_stdout; }
    // Writes one line; t is the simulator's time in seconds.
    void write(double t, QJsonObject obj);
    // While held, lines are kept and handed over together on release, after
    // the answer to the console is written.
    void hold() { m_held = true; }
    void release();
    // Lines dropped because the reader fell behind.
    uint64_t dropped() const;
    // Writes out what is queued (for at most `seconds`) and closes the log.
    void close(double seconds);

private:
    void flush();

    std::unique_ptr<LineWriter> m_writer;
    bool m_stdout = false;
    bool m_held = false;
    double m_lastT = 0;
    QByteArray m_pending;
    int m_pendingLines = 0;
    uint64_t m_reported = 0; // drops already told in the log
};

} // namespace sim

#endif
