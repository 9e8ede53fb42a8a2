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
    QByteArray line = QJsonDocument(obj).toJson(QJsonDocument::Compact);
    line.append('\n');
    if (std::fwrite(line.constData(), 1, size_t(line.size()), m_file) != size_t(line.size()) ||
        std::fflush(m_file) != 0) {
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
