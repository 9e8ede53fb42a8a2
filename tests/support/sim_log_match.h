// A kovra-sim log line (one JSON object per command it received) matched
// against what a test expects, for the tests that read the simulator's log.
#ifndef KOVRA_TESTS_SIM_LOG_MATCH_H
#define KOVRA_TESTS_SIM_LOG_MATCH_H

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

namespace kovra_support {

// A log line matches when it holds every key of want with the same value.
inline bool matches(const QJsonObject &line, const QJsonObject &want)
{
    for (auto it = want.begin(); it != want.end(); ++it)
        if (line.value(it.key()) != it.value())
            return false;
    return true;
}

inline int countMatching(const QList<QJsonObject> &log, const QJsonObject &want)
{
    int n = 0;
    for (const QJsonObject &line : log)
        n += matches(line, want) ? 1 : 0;
    return n;
}

inline QJsonObject cmd(const char *board, int channel, const char *command)
{
    QJsonObject o{{"board", board}, {"command", command}};
    if (channel > 0)
        o.insert("channel", channel);
    return o;
}

inline QJsonObject with(QJsonObject o, const char *key, const QJsonValue &v)
{
    o.insert(QString::fromLatin1(key), v);
    return o;
}

} // namespace kovra_support

#endif
