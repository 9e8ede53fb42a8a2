// Lines written off the serving loop: the loop hands each line to a bounded
// queue and goes on; a thread of its own writes them out. A reader that falls
// behind (a pager, a pipe nobody drains) then costs lines, never an answer to
// the console: when the queue is full a line is dropped and counted.
#ifndef KOVRA_SIM_LINEWRITER_H
#define KOVRA_SIM_LINEWRITER_H

#include <QByteArray>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

namespace sim {

class LineWriter
{
public:
    // Writes to fd (not closed here unless ownsFd); at most `capacity` bytes
    // wait in the queue. `what` names the lines in a message ("log lines").
    LineWriter(const char *what, int fd, bool ownsFd, size_t capacity);
    ~LineWriter();
    LineWriter(const LineWriter &) = delete;
    LineWriter &operator=(const LineWriter &) = delete;

    // Queues text (one or more whole lines); false, and counted, when it does
    // not fit. Never waits for the writer.
    bool push(QByteArray text, int lines = 1);
    // Whether `bytes` more would fit now.
    bool room(size_t bytes) const;
    // Lines dropped so far.
    uint64_t dropped() const { return m_dropped.load(std::memory_order_relaxed); }
    // False once a write failed (the reader went away): nothing more is kept.
    bool alive() const { return !m_failed.load(std::memory_order_relaxed); }
    // Writes out what is queued, for at most `seconds`, and ends the thread.
    void finish(double seconds);

private:
    void run();
    bool writeAll(const QByteArray &chunk);

    const char *m_what;
    int m_fd;
    bool m_ownsFd;
    size_t m_capacity;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<QByteArray> m_queue;
    size_t m_queued = 0;
    bool m_stop = false;
    double m_deadline = 0; // monotonic seconds after which finish gives up
    std::atomic<uint64_t> m_dropped{0};
    std::atomic<bool> m_failed{false};
    std::thread m_thread;
};

} // namespace sim

#endif
