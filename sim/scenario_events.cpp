// Reading a scenario's timed events (its "faults" list): each type with the
// keys it takes; a "set" or "self-check" event is checked when the file is
// read, against the settings it would change, and applied when its time comes.
#include "sim/scenario_reader.h"

#include <initializer_list>

namespace sim {

namespace {

using kovra::JsonChecker;

// Each event type: its name in a scenario and the keys it takes beside "at",
// "type" and "comment".
struct EventKind {
    EventType type;
    const char *name;
    std::initializer_list<const char *> keys;
};
const EventKind kEventKinds[] = {
    {EventType::Pause, "pause", {"for"}},
    {EventType::Resume, "resume", {}},
    {EventType::BoardAbsent, "board-absent", {"board", "for"}},
    {EventType::BoardPresent, "board-present", {"board"}},
    {EventType::MarkerMissing, "marker-missing", {"region", "value", "for", "exchanges"}},
    {EventType::Count, "count", {"region", "value", "for", "exchanges"}},
    {EventType::Random, "random", {"keepMarkers", "for", "exchanges"}},
    {EventType::SelfCheck, "self-check", {"can", "rs485", "rs232", "memoryCode", "memoryGood"}},
    {EventType::Set, "set", {"settings"}},
};

// "for" seconds or "exchanges" writes: how long a fault lasts.
bool readWindow(Reader &rd, const QJsonObject &obj, const QString &path, Event *ev)
{
    if (!rd.number(obj, path, "for", 0.001, 1e6, &ev->duration))
        return false;
    if (obj.contains("exchanges")) {
        const QString ep = JsonChecker::member(path, "exchanges");
        uint32_t n;
        if (!rd.integer(obj.value("exchanges"), ep, 1000000, &n))
            return false;
        if (n == 0)
            return rd.fail(ep, QStringLiteral("expected at least 1"));
        ev->exchanges = int(n);
    }
    if (ev->duration >= 0 && ev->exchanges >= 0)
        return rd.fail(path, QStringLiteral("give either \"for\" or \"exchanges\", not both"));
    return true;
}

bool readRegionFault(Reader &rd, const QJsonObject &obj, const QString &path, Event *ev)
{
    const bool count = ev->type == EventType::Count;
    return rd.require(obj, path, "region") &&
           rd.region(obj.value("region"), JsonChecker::member(path, "region"), count,
                     &ev->region) &&
           (!count || rd.require(obj, path, "value", QStringLiteral("the count word to send"))) &&
           rd.word(obj, path, "value", &ev->value);
}

// The settings of a "set" event, checked now on a copy of the fixture.
bool readSetEvent(Reader &rd, const QJsonObject &obj, const QString &path, const Settings &base,
                  Event *ev)
{
    const QString sp = JsonChecker::member(path, "settings");
    QJsonObject settings;
    Settings scratch = base;
    if (!rd.require(obj, path, "settings") || !rd.object(obj.value("settings"), sp, &settings) ||
        !rd.keys(settings, sp, settingsKeys()) || !readSettings(rd, settings, &scratch, sp))
        return false;
    ev->settings = settings;
    return true;
}

// What the event's type takes beside its time and window.
bool readDetails(Reader &rd, const QJsonObject &obj, const QString &path, const Settings &base,
                 Event *ev)
{
    switch (ev->type) {
    case EventType::BoardAbsent:
    case EventType::BoardPresent:
        return rd.require(obj, path, "board") &&
               rd.board(obj.value("board"), JsonChecker::member(path, "board"), &ev->board);
    case EventType::MarkerMissing:
    case EventType::Count:
        return readRegionFault(rd, obj, path, ev);
    case EventType::Random:
        return rd.boolean(obj, path, "keepMarkers", &ev->keepMarkers);
    case EventType::SelfCheck: {
        SelfCheckSettings scratch = base.selfCheck;
        QJsonObject codes = obj;
        codes.remove("at");
        codes.remove("type");
        codes.remove("comment");
        if (!readSelfCheckCodes(rd, codes, path, &scratch))
            return false;
        ev->settings = codes;
        return true;
    }
    case EventType::Set:
        return readSetEvent(rd, obj, path, base, ev);
    default:
        return true;
    }
}

} // namespace

const char *eventTypeName(EventType type)
{
    for (const EventKind &k : kEventKinds)
        if (k.type == type)
            return k.name;
    return "?";
}

bool readEvent(Reader &rd, const QJsonValue &v, const QString &path, const Settings &base,
               Event *ev)
{
    QJsonObject obj;
    QStringList names;
    for (const EventKind &k : kEventKinds)
        names << QString::fromLatin1(k.name);
    int kind = 0;
    if (!rd.object(v, path, &obj) || !rd.require(obj, path, "type") ||
        !rd.choice(obj.value("type"), JsonChecker::member(path, "type"), names, &kind,
                   QStringLiteral("fault type")))
        return false;
    ev->type = kEventKinds[kind].type;
    QStringList allowed = {"at", "type", "comment"};
    for (const char *k : kEventKinds[kind].keys)
        allowed << QString::fromLatin1(k);
    return rd.keys(obj, path, allowed) && rd.number(obj, path, "at", 0, 1e6, &ev->at) &&
           readWindow(rd, obj, path, ev) && readDetails(rd, obj, path, base, ev);
}

} // namespace sim
