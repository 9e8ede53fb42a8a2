#include "sim/linewriter.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace sim {

namespace {

// A pipe takes a write of up to PIPE_BUF bytes without blocking once poll says
// it has room, so the thread can still notice the end while a reader stalls.
constexpr size_t kChunk = 4096;
constexpr int kPollMs = 100;

double monotonic()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

} // namespace

LineWriter::LineWriter(const char *what, int fd, bool ownsFd, size_t capacity)
    : m_what(what), m_fd(fd), m_ownsFd(ownsFd), m_capacity(capacity)
{
    // The signals stay with the serving loop, whose sleep they end.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    m_thread = std::thread([this] { run(); });
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

LineWriter::~LineWriter()
{
    finish(0);
    if (m_ownsFd)
        ::close(m_fd);
}

bool LineWriter::room(size_t bytes) const
{
    std::lock_guard<std::mutex> g(m_lock);
    return !m_stop && m_queued + bytes <= m_capacity;
}

bool LineWriter::push(QByteArray text, int lines)
{
    if (text.isEmpty())
        return true;
    // The queue owns its bytes alone: a buffer still shared with the caller would be freed by
    // whichever thread lets go last, through Qt's reference count.
    text.detach();
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_stop || m_failed.load(std::memory_order_relaxed) ||
            m_queued + size_t(text.size()) > m_capacity) {
            m_dropped.fetch_add(uint64_t(lines), std::memory_order_relaxed);
            return false;
        }
        m_queued += size_t(text.size());
        m_queue.push_back(std::move(text));
    }
    m_wake.notify_one();
    return true;
}

void LineWriter::finish(double seconds)
{
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (!m_stop) {
            m_stop = true;
            m_deadline = monotonic() + seconds;
        }
    }
    m_wake.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

bool LineWriter::writeAll(const QByteArray &text)
{
    const char *p = text.constData();
    size_t left = size_t(text.size());
    while (left > 0) {
        pollfd pfd = {m_fd, POLLOUT, 0};
        const int r = poll(&pfd, 1, kPollMs);
        if (r < 0 && errno != EINTR)
            return false;
        if (r <= 0) {
            std::lock_guard<std::mutex> g(m_lock);
            if (m_stop && monotonic() >= m_deadline)
                return false; // ending, and the reader takes nothing
            continue;
        }
        if (pfd.revents & (POLLERR | POLLNVAL))
            return false;
        const ssize_t n = ::write(m_fd, p, std::min(left, kChunk));
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= size_t(n);
    }
    return true;
}

void LineWriter::run()
{
    for (;;) {
        QByteArray text;
        {
            std::unique_lock<std::mutex> g(m_lock);
            m_wake.wait(g, [this] { return m_stop || !m_queue.empty(); });
            if (m_queue.empty() || (m_stop && monotonic() >= m_deadline))
                return;
            text = std::move(m_queue.front());
            m_queue.pop_front();
        }
        const bool ok = writeAll(text);
        const int err = errno;
        bool ending;
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_queued -= size_t(text.size());
            ending = m_stop;
            if (!ok) {
                m_failed.store(true, std::memory_order_relaxed);
                m_queue.clear();
                m_queued = 0;
            }
        }
        if (!ok) {
            // A reader that went away (a closed pipe, a full disk) ends these
            // lines, not the simulation.
            if (!ending)
                std::fprintf(stderr, "kovra-sim: %s write failed (%s); no more %s from now on\n",
                             m_what, std::strerror(err), m_what);
            return;
        }
    }
}

} // namespace sim
