// The simulator's log: one compact JSON object per line, flushed line by line
// so that a test or an operator can follow it while it grows.
#ifndef KOVRA_SIM_SIMLOG_H
#define KOVRA_SIM_SIMLOG_H

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <cstdio>

namespace sim {

class SimLog
{
public:
    SimLog() = default;
    ~SimLog();
    SimLog(const SimLog &) = delete;
    SimLog &operator=(const SimLog &) = delete;

    // path "-" is standard output; an empty path leaves the log off.
    bool open(const QString &path, QString *error);
    bool enabled() const { return m_file != nullptr; }
    bool toStdout() const { return m_stdout; }
    // Writes one line; t is the simulator's time in seconds.
    void write(double t, QJsonObject obj);
    // While held, lines are kept and written out together on release: the
    // file's I/O then never delays an answer to the console.
    void hold() { m_held = true; }
    void release();

private:
    void flush();

    FILE *m_file = nullptr;
    bool m_stdout = false;
    bool m_held = false;
    QByteArray m_pending;
};

} // namespace sim

#endif
