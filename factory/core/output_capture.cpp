#include "factory/core/output_capture.h"

#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace factory {

namespace {

// More than the driver ever prints; what comes beyond is read and dropped.
constexpr size_t kKeep = 64 * 1024;

} // namespace

OutputCapture::OutputCapture()
{
    // What the runner printed before belongs on the terminal, not in the log.
    std::fflush(stdout);
    std::fflush(stderr);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return;
    m_saved[0] = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    m_saved[1] = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (m_saved[0] < 0 || m_saved[1] < 0 || dup2(fds[1], STDOUT_FILENO) < 0 ||
        dup2(fds[1], STDERR_FILENO) < 0) {
        for (int &fd : m_saved)
            if (fd >= 0) {
                dup2(fd, &fd == &m_saved[0] ? STDOUT_FILENO : STDERR_FILENO);
                close(fd);
                fd = -1;
            }
        close(fds[0]);
        close(fds[1]);
        return;
    }
    close(fds[1]); // the write end lives on as 1 and 2 only: restoring them ends the read
    m_read = fds[0];
    m_active = true;
    m_reader = std::thread([this] {
        char buf[4096];
        for (;;) {
            const ssize_t n = read(m_read, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            if (m_text.size() < kKeep)
                m_text.append(buf, std::min(size_t(n), kKeep - m_text.size()));
        }
    });
}

OutputCapture::~OutputCapture()
{
    end();
}

QString OutputCapture::end()
{
    if (!m_active)
        return QString();
    m_active = false;
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(m_saved[0], STDOUT_FILENO);
    dup2(m_saved[1], STDERR_FILENO);
    close(m_saved[0]);
    close(m_saved[1]);
    m_reader.join();
    close(m_read);
    QStringList lines;
    for (QString line : QString::fromLocal8Bit(m_text.data(), int(m_text.size())).split('\n')) {
        line.remove(QLatin1Char('\r'));
        if (line.trimmed().isEmpty())
            continue;
        // perror's ": <reason>" after a message that ended in its own line
        // break belongs to that message.
        if (line.startsWith(QLatin1String(": ")) && !lines.isEmpty())
            lines.last() += line;
        else
            lines << line;
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace factory
