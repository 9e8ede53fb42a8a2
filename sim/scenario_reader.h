// What the scenario's readers share (scenario.cpp, scenario_settings.cpp,
// scenario_events.cpp): the JSON checker with the scenario's own kinds of
// value beside it, and the readers one file hands to another.
#ifndef KOVRA_SIM_SCENARIO_READER_H
#define KOVRA_SIM_SCENARIO_READER_H

#include "sim/scenario.h"

#include "common/json_checker.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace sim {

// Messages name the file and the key: `scenario FILE: key "ai24.level": ...`.
// Every integer's range is shown in hex as well: a scenario gives registers
// and words in hex.
class Reader : public kovra::JsonChecker
{
public:
    Reader(const QString &file, QString *error)
        : JsonChecker(QStringLiteral("scenario %1").arg(file), error, KeyStyle::Quoted)
    {
    }

    template <class T>
    bool integer(const QJsonValue &v, const QString &path, qint64 min, qint64 max, T *out)
    {
        return JsonChecker::integer(v, path, min, max, out, Range::AlsoHex);
    }
    bool integer(const QJsonValue &v, const QString &path, uint32_t max, uint32_t *out)
    {
        return integer(v, path, 0, max, out);
    }
    // The same on an optional key of obj.
    template <class T>
    bool integer(const QJsonObject &obj, const QString &path, const QString &key, qint64 min,
                 qint64 max, T *out)
    {
        return !obj.contains(key) || integer(obj.value(key), member(path, key), min, max, out);
    }
    // An array of exactly count words.
    bool words(const QJsonValue &v, const QString &path, int count, uint16_t *out);
    bool board(const QJsonValue &v, const QString &path, int *board);
    // A region by its name; with needCount, only one that has a count word.
    bool region(const QJsonValue &v, const QString &path, bool needCount, int *region);
};

// The keys of a settings object (the top level of a scenario, or a "set"
// event's "settings").
QStringList settingsKeys();
// Reads the settings keys of obj onto *s; path is "" at the top level.
bool readSettings(Reader &rd, const QJsonObject &obj, Settings *s, const QString &path);
// The results a self-check sends: "can", "rs485", "rs232", "memoryCode", "memoryGood".
bool readSelfCheckCodes(Reader &rd, const QJsonObject &obj, const QString &path,
                        SelfCheckSettings *sc);
// One entry of "faults"; a "set" or "self-check" event is checked against base.
bool readEvent(Reader &rd, const QJsonValue &v, const QString &path, const Settings &base,
               Event *ev);

} // namespace sim

#endif
