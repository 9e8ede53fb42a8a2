#include "simlog.h"

#include <QJsonDocument>

#include <cerrno>
#include <cmath>
#include <cstring>

namespace sim {

SimLog::~SimLog()
{
    if (m_file && !m_stdout)
        std::fclose(m_file);
}

bool SimLog::open(const QString &path, QString *error)
{
    if (path.isEmpty())
        return true;
    if (path == QLatin1String("-")) {
        m_file = stdout;
        m_stdout = true;
        return true;
    }
    m_file = std::fopen(path.toLocal8Bit().constData(), "we");
    if (!m_file) {
        *error = QStringLiteral("log %1: cannot create: %2")
                     .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    return true;
}

void SimLog::write(double t, QJsonObject obj)
{
    if (!m_file)
        return;
    obj.insert(QStringLiteral("t"), std::round(t * 1000.0) / 1000.0);
    m_pending.append(QJsonDocument(obj).toJson(QJsonDocument::Compact));
    m_pending.append('\n');
    if (!m_held)
        flush();
}

void SimLog::release()
{
    m_held = false;
    flush();
}

void SimLog::flush()
{
    if (!m_file || m_pending.isEmpty())
        return;
    const size_t n = size_t(m_pending.size());
    const bool ok =
        std::fwrite(m_pending.constData(), 1, n, m_file) == n && std::fflush(m_file) == 0;
    m_pending.clear();
    if (!ok) {
        // A reader that went away (a closed pipe, a full disk) ends the log,
        // not the simulation.
        std::fprintf(stderr, "kovra-sim: log write failed (%s); the log is off from now on\n",
                     std::strerror(errno));
        if (!m_stdout)
            std::fclose(m_file);
        m_file = nullptr;
    }
}

} // namespace sim
