/*
 * Turns events into compact JSON lines and hands them to a LineWriter that does the output. A line
 * first joins a pending buffer, which is flushed at once or, while the log is held, on release, so
 * lines held together go out as one push. Each flush also compares the writer's count of dropped
 * lines with what the log has told so far. Without a live writer, lines are discarded before they
 * are formatted.
 */
#include "sim/simlog.h"

#include "sim/linewriter.h"

#include <QJsonDocument>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sim {

namespace {

// To the millisecond: 1.23456 becomes 1.235.
double rounded(double t)
{
    return std::round(t * 1000.0) / 1000.0;
}

} // namespace

SimLog::SimLog() = default;

SimLog::~SimLog()
{
    // Gives the queue no time to drain; after an explicit close the writer is gone and this does
    // nothing more.
    close(0);
}

bool SimLog::open(const QString &path, dev_t memDev, ino_t memIno, QString *error)
{
    if (path.isEmpty())
        return true;
    if (path == QLatin1String("-")) {
        m_stdout = true;
        m_writer.reset(new LineWriter("log lines", STDOUT_FILENO, false, kLogQueueBytes));
        return true;
    }
    // Opened without truncating first: the memory file must be recognised
    // before a byte of it is lost.
    const int fd =
        ::open(path.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = QStringLiteral("log %1: cannot create: %2")
                     .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    struct stat st;
    // Compares the file itself, not its name, so a link or another spelling of the path is caught
    // too. Inode numbers repeat across devices, hence both.
    if (fstat(fd, &st) == 0 && st.st_dev == memDev && st.st_ino == memIno) {
        ::close(fd);
        *error =
            QStringLiteral("log %1: is the memory file; give the log a file of its own").arg(path);
        return false;
    }
    // Pipes and terminals can't be truncated, so only a regular file is emptied.
    if (S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0) {
        *error = QStringLiteral("log %1: cannot empty it: %2")
                     .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        ::close(fd);
        return false;
    }
    m_writer.reset(new LineWriter("log lines", fd, true, kLogQueueBytes));
    return true;
}

void SimLog::write(double t, QJsonObject obj)
{
    if (!enabled())
        return;
    m_lastT = t;
    obj.insert(QStringLiteral("t"), rounded(t));
    m_pending.append(QJsonDocument(obj).toJson(QJsonDocument::Compact));
    m_pending.append('\n');
    ++m_pendingLines;
    if (!m_held)
        flush();
}

void SimLog::release()
{
    m_held = false;
    flush();
}

bool SimLog::enabled() const
{
    return m_writer && m_writer->alive();
}

uint64_t SimLog::dropped() const
{
    return m_writer ? m_writer->dropped() : 0;
}

void SimLog::flush()
{
    if (!m_writer || m_pending.isEmpty())
        return;
    const uint64_t dropped = m_writer->dropped();
    // With 12 dropped and 5 told, the note says 7 lines, total 12. If it can't be queued,
    // m_reported stays and a later flush tries again with the sum.
    if (dropped > m_reported) {
        QJsonObject obj;
        obj.insert(QStringLiteral("event"), QStringLiteral("log-dropped"));
        obj.insert(QStringLiteral("lines"), double(dropped - m_reported));
        obj.insert(QStringLiteral("total"), double(dropped));
        obj.insert(QStringLiteral("t"), rounded(m_lastT));
        QByteArray note = QJsonDocument(obj).toJson(QJsonDocument::Compact);
        note.append('\n');
        // Told once the reader has room again, before the lines that follow the gap.
        if (m_writer->room(size_t(note.size() + m_pending.size())) &&
            m_writer->push(std::move(note))) {
            m_reported = dropped;
        }
    }
    m_writer->push(std::move(m_pending), m_pendingLines);
    // A moved-from buffer has no promised content, so it is reset before the next append.
    m_pending = QByteArray();
    m_pendingLines = 0;
}

void SimLog::close(double seconds)
{
    // Held lines must reach the writer before it finishes.
    release();
    if (m_writer)
        m_writer->finish(seconds);
    m_writer.reset();
}

} // namespace sim
