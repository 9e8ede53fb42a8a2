// Reading a kovra-sim scenario file. Every key is checked: an unknown key, a
// value of the wrong type or out of range is an error that names the file, the
// key and what is wrong, so a typing error never passes silently.
#include "sim/scenario.h"

#include "common/json_checker.h"
#include "engine/image_layout.h"

#include <QFile>
#include <QJsonArray>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <sys/stat.h>
#include <unistd.h>

namespace sim {

namespace {

const char *const kBoardNames[BoardCount] = {"AI-24", "AI-12", "AO-1", "AO-2", "DO-24"};
using kovra::kUartNames;

struct EventName {
    EventType type;
    const char *name;
};
const EventName kEventNames[] = {
    {EventType::Pause, "pause"},
    {EventType::Resume, "resume"},
    {EventType::BoardAbsent, "board-absent"},
    {EventType::BoardPresent, "board-present"},
    {EventType::MarkerMissing, "marker-missing"},
    {EventType::Count, "count"},
    {EventType::Random, "random"},
    {EventType::SelfCheck, "self-check"},
    {EventType::Set, "set"},
};

using kovra::JsonChecker;

// The checks of the JSON checker, with the scenario's own values beside them.
class Reader : public JsonChecker
{
public:
    Reader(const QString &file, QString *error)
        : JsonChecker(QStringLiteral("scenario %1").arg(file), error, KeyStyle::Quoted)
    {
    }

    using JsonChecker::integer;
    // An integer from 0 to max, its range shown in hex as well.
    bool integer(const QJsonValue &v, const QString &path, uint32_t max, uint32_t *out)
    {
        return JsonChecker::integer(v, path, 0, max, out, Range::AlsoHex);
    }

    // Samples per data block: min (0 where it means "follow the rate") to a block's 255.
    bool blockSize(const QJsonValue &v, const QString &path, uint32_t min, int *out)
    {
        uint32_t n;
        if (!integer(v, path, uint32_t(kovra::kMaxSamples), &n))
            return false;
        if (n < min)
            return fail(path, QStringLiteral("expected a block size from %1 to %2, got %3")
                                  .arg(min)
                                  .arg(kovra::kMaxSamples)
                                  .arg(n));
        *out = int(n);
        return true;
    }

    // A fixed-length array of words.
    bool words(const QJsonValue &v, const QString &path, int count, uint16_t *out)
    {
        QJsonArray a;
        if (!array(v, path, &a))
            return false;
        if (a.size() != count)
            return fail(path, QStringLiteral("expected an array of %1 codes, got %2 values")
                                  .arg(count)
                                  .arg(a.size()));
        for (int i = 0; i < count; ++i)
            if (!word(a.at(i), JsonChecker::item(path, i), &out[i]))
                return false;
        return true;
    }

    bool boardByName(const QJsonValue &v, const QString &path, int *board)
    {
        for (int b = 0; b < BoardCount; ++b) {
            if (v.toString() == QLatin1String(kBoardNames[b])) {
                *board = b;
                return true;
            }
        }
        return fail(path, QStringLiteral("unknown board %1 (expected AI-24, AI-12, AO-1, AO-2 or "
                                         "DO-24)")
                              .arg(JsonChecker::describe(v)));
    }

    bool regionByName(const QJsonValue &v, const QString &path, bool needCount, int *region)
    {
        for (int r = 0; r < RegionCount; ++r) {
            if (v.isString() && v.toString() == regionName(r) &&
                (!needCount || regionHasCount(r))) {
                *region = r;
                return true;
            }
        }
        QStringList names;
        for (int r = 0; r < RegionCount; ++r)
            if (!needCount || regionHasCount(r))
                names << regionName(r);
        return fail(path, QStringLiteral("unknown region %1 (expected one of: %2)")
                              .arg(JsonChecker::describe(v), names.join(", ")));
    }
};

bool readBoards(Reader &rd, const QJsonValue &v, const QString &path, Settings *s)
{
    QJsonObject obj;
    if (!rd.object(v, path, &obj) ||
        !rd.keys(obj, path, {"AI-24", "AI-12", "AO-1", "AO-2", "DO-24"}))
        return false;
    for (int b = 0; b < BoardCount; ++b) {
        const QString key = QString::fromLatin1(kBoardNames[b]);
        if (!obj.contains(key))
            continue;
        const QString bp = JsonChecker::member(path, key);
        QJsonObject board;
        if (!rd.object(obj.value(key), bp, &board) || !rd.keys(board, bp, {"connected", "status"}))
            return false;
        if (board.contains("connected") &&
            !rd.boolean(board.value("connected"), JsonChecker::member(bp, "connected"),
                        &s->boards[b].connected))
            return false;
        if (board.contains("status") &&
            !rd.word(board.value("status"), JsonChecker::member(bp, "status"),
                     &s->boards[b].status))
            return false;
    }
    return true;
}

bool readAi24(Reader &rd, const QJsonValue &v, const QString &path, Settings *s)
{
    QJsonObject obj;
    if (!rd.object(v, path, &obj) ||
        !rd.keys(obj, path,
                 {"level", "noise", "modeReg", "configReg", "zeroCalReg", "fullScaleReg", "extGain",
                  "statusReg", "blockSize"}))
        return false;
    struct Reg {
        const char *key;
        uint32_t Ai24Settings::*field;
    };
    const Reg regs[] = {{"modeReg", &Ai24Settings::modeReg},
                        {"configReg", &Ai24Settings::configReg},
                        {"zeroCalReg", &Ai24Settings::zeroCalReg},
                        {"fullScaleReg", &Ai24Settings::fullScaleReg}};
    if (obj.contains("level") && !rd.each(obj.value("level"), JsonChecker::member(path, "level"), 4,
                                          [&](const QJsonValue &x, const QString &p, int i) {
                                              return rd.number(x, p, -100, 100, &s->ai24[i].level);
                                          }))
        return false;
    if (obj.contains("noise") && !rd.each(obj.value("noise"), JsonChecker::member(path, "noise"), 4,
                                          [&](const QJsonValue &x, const QString &p, int i) {
                                              return rd.number(x, p, 0, 10, &s->ai24[i].noise);
                                          }))
        return false;
    for (const Reg &reg : regs) {
        if (obj.contains(reg.key) &&
            !rd.each(obj.value(reg.key), JsonChecker::member(path, reg.key), 4,
                     [&](const QJsonValue &x, const QString &p, int i) {
                         return rd.integer(x, p, 0xFFFFFF, &(s->ai24[i].*reg.field));
                     }))
            return false;
    }
    if (obj.contains("extGain") &&
        !rd.each(obj.value("extGain"), JsonChecker::member(path, "extGain"), 4,
                 [&](const QJsonValue &x, const QString &p, int i) {
                     return rd.word(x, p, &s->ai24[i].extGain);
                 }))
        return false;
    if (obj.contains("statusReg") &&
        !rd.each(obj.value("statusReg"), JsonChecker::member(path, "statusReg"), 4,
                 [&](const QJsonValue &x, const QString &p, int i) {
                     if (x.isDouble() && x.toDouble() == -1) {
                         s->ai24[i].statusReg = -1;
                         return true;
                     }
                     uint32_t n;
                     if (!rd.integer(x, p, 0xFF, &n))
                         return false;
                     s->ai24[i].statusReg = int(n);
                     return true;
                 }))
        return false;
    if (obj.contains("blockSize") &&
        !rd.each(obj.value("blockSize"), JsonChecker::member(path, "blockSize"), 4,
                 [&](const QJsonValue &x, const QString &p, int i) {
                     return rd.blockSize(x, p, 0, &s->ai24[i].blockSize);
                 }))
        return false;
    return true;
}

bool readAi12(Reader &rd, const QJsonValue &v, const QString &path, Settings *s)
{
    QJsonObject obj;
    if (!rd.object(v, path, &obj) ||
        !rd.keys(obj, path, {"level", "noise", "rate", "extGain", "blockSize"}))
        return false;
    if (obj.contains("level") && !rd.each(obj.value("level"), JsonChecker::member(path, "level"), 8,
                                          [&](const QJsonValue &x, const QString &p, int i) {
                                              return rd.number(x, p, -100, 100, &s->ai12[i].level);
                                          }))
        return false;
    if (obj.contains("noise") && !rd.each(obj.value("noise"), JsonChecker::member(path, "noise"), 8,
                                          [&](const QJsonValue &x, const QString &p, int i) {
                                              return rd.number(x, p, 0, 10, &s->ai12[i].noise);
                                          }))
        return false;
    if (obj.contains("rate") && !rd.each(obj.value("rate"), JsonChecker::member(path, "rate"), 8,
                                         [&](const QJsonValue &x, const QString &p, int i) {
                                             return rd.number(x, p, 0, 25000, &s->ai12[i].rate);
                                         }))
        return false;
    if (obj.contains("extGain") &&
        !rd.each(obj.value("extGain"), JsonChecker::member(path, "extGain"), 8,
                 [&](const QJsonValue &x, const QString &p, int i) {
                     return rd.word(x, p, &s->ai12[i].extGain);
                 }))
        return false;
    if (obj.contains("blockSize") &&
        !rd.each(obj.value("blockSize"), JsonChecker::member(path, "blockSize"), 8,
                 [&](const QJsonValue &x, const QString &p, int i) {
                     return rd.blockSize(x, p, 1, &s->ai12[i].blockSize);
                 }))
        return false;
    return true;
}

bool readOpenCircuit(Reader &rd, const QJsonValue &v, const QString &path, Settings *s)
{
    QJsonObject obj;
    if (!rd.object(v, path, &obj) || !rd.keys(obj, path, {"AO-1", "AO-2"}))
        return false;
    for (int b = 0; b < 2; ++b) {
        const QString key = QString::fromLatin1(kBoardNames[BoardAo1 + b]);
        if (!obj.contains(key))
            continue;
        const QString bp = JsonChecker::member(path, key);
        QJsonArray outputs;
        if (!rd.array(obj.value(key), bp, &outputs))
            return false;
        bool open[12] = {};
        for (int i = 0; i < outputs.size(); ++i) {
            uint32_t n;
            if (!rd.integer(outputs.at(i), JsonChecker::item(bp, i), 12, &n))
                return false;
            if (n == 0)
                return rd.fail(JsonChecker::item(bp, i),
                               QStringLiteral("outputs are numbered 1 to 12"));
            open[n - 1] = true;
        }
        std::copy(open, open + 12, s->aoOpen[b]);
    }
    return true;
}

bool readLoopback(Reader &rd, const QJsonValue &v, const QString &path, Settings *s)
{
    if (v.isBool()) {
        std::fill(s->loopback, s->loopback + 6, v.toBool());
        return true;
    }
    QJsonObject obj;
    if (!v.isObject())
        return rd.fail(path, QStringLiteral("expected true, false or an object of ports, got %1")
                                 .arg(JsonChecker::describe(v)));
    obj = v.toObject();
    if (!rd.keys(obj, path, {"RS485-1", "RS485-2", "RS485-3", "RS485-4", "RS232-1", "RS232-2"}))
        return false;
    for (int u = 0; u < 6; ++u) {
        const QString key = QString::fromLatin1(kUartNames[u]);
        if (obj.contains(key) &&
            !rd.boolean(obj.value(key), JsonChecker::member(path, key), &s->loopback[u]))
            return false;
    }
    return true;
}

// {"DI3": 1}: the named inputs read that level whatever drives them.
bool readStuck(Reader &rd, const QJsonValue &v, const QString &path, Settings *s)
{
    QJsonObject obj;
    if (!rd.object(v, path, &obj) ||
        !rd.keys(obj, path, {"DI1", "DI2", "DI3", "DI4", "DI5", "DI6", "DI7", "DI8"}))
        return false;
    for (int i = 0; i < 8; ++i) {
        const QString key = QStringLiteral("DI%1").arg(i + 1);
        if (!obj.contains(key))
            continue;
        uint32_t level;
        if (!rd.integer(obj.value(key), JsonChecker::member(path, key), 1, &level))
            return false;
        s->diStuck[i] = int(level);
    }
    return true;
}

// {"RS485-3": {"corruptEvery": 1000, "dropEvery": 0}}
bool readSerialFaults(Reader &rd, const QJsonValue &v, const QString &path, Settings *s)
{
    QJsonObject obj;
    if (!rd.object(v, path, &obj) ||
        !rd.keys(obj, path, {"RS485-1", "RS485-2", "RS485-3", "RS485-4", "RS232-1", "RS232-2"}))
        return false;
    for (int u = 0; u < 6; ++u) {
        const QString key = QString::fromLatin1(kUartNames[u]);
        if (!obj.contains(key))
            continue;
        const QString pp = JsonChecker::member(path, key);
        QJsonObject port;
        if (!rd.object(obj.value(key), pp, &port) ||
            !rd.keys(port, pp, {"corruptEvery", "dropEvery"}))
            return false;
        SerialFault &f = s->serialFault[u];
        if (port.contains("corruptEvery") &&
            !rd.integer(port.value("corruptEvery"), JsonChecker::member(pp, "corruptEvery"),
                        0xFFFFFFFFu, &f.corruptEvery))
            return false;
        if (port.contains("dropEvery") &&
            !rd.integer(port.value("dropEvery"), JsonChecker::member(pp, "dropEvery"), 0xFFFFFFFFu,
                        &f.dropEvery))
            return false;
    }
    return true;
}

// {"CAN1": {"dropEvery": 10}}: frames sent on CAN1 that CAN2 never receives.
bool readCanFaults(Reader &rd, const QJsonValue &v, const QString &path, Settings *s)
{
    QJsonObject obj;
    if (!rd.object(v, path, &obj) || !rd.keys(obj, path, {"CAN1", "CAN2"}))
        return false;
    for (int c = 0; c < 2; ++c) {
        const QString key = QStringLiteral("CAN%1").arg(c + 1);
        if (!obj.contains(key))
            continue;
        const QString cp = JsonChecker::member(path, key);
        QJsonObject ch;
        if (!rd.object(obj.value(key), cp, &ch) || !rd.keys(ch, cp, {"dropEvery"}))
            return false;
        if (ch.contains("dropEvery") &&
            !rd.integer(ch.value("dropEvery"), JsonChecker::member(cp, "dropEvery"), 0xFFFFFFFFu,
                        &s->canDropEvery[c]))
            return false;
    }
    return true;
}

bool readDio(Reader &rd, const QJsonValue &v, const QString &path, Settings *s)
{
    QJsonObject obj;
    if (!rd.object(v, path, &obj) || !rd.keys(obj, path, {"wired", "inputs", "stuck"}))
        return false;
    if (obj.contains("stuck") &&
        !readStuck(rd, obj.value("stuck"), JsonChecker::member(path, "stuck"), s))
        return false;
    if (obj.contains("wired") &&
        !rd.boolean(obj.value("wired"), JsonChecker::member(path, "wired"), &s->dioWired))
        return false;
    if (obj.contains("inputs")) {
        const QString ip = JsonChecker::member(path, "inputs");
        QJsonArray a;
        if (!rd.array(obj.value("inputs"), ip, &a))
            return false;
        if (a.size() != 8)
            return rd.fail(
                ip,
                QStringLiteral("expected an array of 8 input states, got %1 values").arg(a.size()));
        for (int i = 0; i < 8; ++i) {
            uint32_t n = 0;
            if (a.at(i).isBool())
                n = a.at(i).toBool() ? 1 : 0;
            else if (!rd.integer(a.at(i), JsonChecker::item(ip, i), 0xFF, &n))
                return false;
            s->diInputs[i] = uint8_t(n);
        }
    }
    return true;
}

bool readSelfCheckCodes(Reader &rd, const QJsonObject &obj, const QString &path,
                        SelfCheckSettings *sc)
{
    if (obj.contains("can") &&
        !rd.words(obj.value("can"), JsonChecker::member(path, "can"), 2, sc->can))
        return false;
    if (obj.contains("rs485") &&
        !rd.words(obj.value("rs485"), JsonChecker::member(path, "rs485"), 4, sc->rs485))
        return false;
    if (obj.contains("rs232") &&
        !rd.words(obj.value("rs232"), JsonChecker::member(path, "rs232"), 2, sc->rs232))
        return false;
    if (obj.contains("memoryCode") &&
        !rd.word(obj.value("memoryCode"), JsonChecker::member(path, "memoryCode"), &sc->memoryCode))
        return false;
    if (obj.contains("memoryGood") &&
        !rd.boolean(obj.value("memoryGood"), JsonChecker::member(path, "memoryGood"),
                    &sc->memoryGood))
        return false;
    return true;
}

bool readSelfCheck(Reader &rd, const QJsonValue &v, const QString &path, Settings *s)
{
    QJsonObject obj;
    if (!rd.object(v, path, &obj) ||
        !rd.keys(obj, path,
                 {"enabled", "delay", "can", "rs485", "rs232", "memoryCode", "memoryGood"}))
        return false;
    SelfCheckSettings &sc = s->selfCheck;
    if (obj.contains("enabled") &&
        !rd.boolean(obj.value("enabled"), JsonChecker::member(path, "enabled"), &sc.enabled))
        return false;
    if (obj.contains("delay") &&
        !rd.number(obj.value("delay"), JsonChecker::member(path, "delay"), 0, 3600, &sc.delay))
        return false;
    return readSelfCheckCodes(rd, obj, path, &sc);
}

bool applySettingsWith(Reader &rd, const QJsonObject &obj, Settings *s, const QString &path)
{
    if (obj.contains("boards") &&
        !readBoards(rd, obj.value("boards"), JsonChecker::member(path, "boards"), s))
        return false;
    if (obj.contains("ai24") &&
        !readAi24(rd, obj.value("ai24"), JsonChecker::member(path, "ai24"), s))
        return false;
    if (obj.contains("ai12") &&
        !readAi12(rd, obj.value("ai12"), JsonChecker::member(path, "ai12"), s))
        return false;
    if (obj.contains("openCircuit") &&
        !readOpenCircuit(rd, obj.value("openCircuit"), JsonChecker::member(path, "openCircuit"), s))
        return false;
    if (obj.contains("loopback") &&
        !readLoopback(rd, obj.value("loopback"), JsonChecker::member(path, "loopback"), s))
        return false;
    if (obj.contains("can")) {
        const QString cp = JsonChecker::member(path, "can");
        QJsonObject can;
        if (!rd.object(obj.value("can"), cp, &can) || !rd.keys(can, cp, {"bus"}))
            return false;
        if (can.contains("bus") &&
            !rd.boolean(can.value("bus"), JsonChecker::member(cp, "bus"), &s->canBus))
            return false;
    }
    if (obj.contains("dio") && !readDio(rd, obj.value("dio"), JsonChecker::member(path, "dio"), s))
        return false;
    if (obj.contains("serialFaults") &&
        !readSerialFaults(rd, obj.value("serialFaults"), JsonChecker::member(path, "serialFaults"),
                          s))
        return false;
    if (obj.contains("canFaults") &&
        !readCanFaults(rd, obj.value("canFaults"), JsonChecker::member(path, "canFaults"), s))
        return false;
    if (obj.contains("selfCheck") &&
        !readSelfCheck(rd, obj.value("selfCheck"), JsonChecker::member(path, "selfCheck"), s))
        return false;
    return true;
}

#define KOVRA_SETTINGS_KEYS                                                                        \
    "boards", "ai24", "ai12", "openCircuit", "loopback", "can", "dio", "selfCheck",                \
        "serialFaults", "canFaults"

bool readWindow(Reader &rd, const QJsonObject &obj, const QString &path, Event *ev)
{
    if (obj.contains("for") &&
        !rd.number(obj.value("for"), JsonChecker::member(path, "for"), 0.001, 1e6, &ev->duration))
        return false;
    if (obj.contains("exchanges")) {
        uint32_t n;
        if (!rd.integer(obj.value("exchanges"), JsonChecker::member(path, "exchanges"), 1000000,
                        &n))
            return false;
        if (n == 0)
            return rd.fail(JsonChecker::member(path, "exchanges"),
                           QStringLiteral("expected at least 1"));
        ev->exchanges = int(n);
    }
    if (ev->duration >= 0 && ev->exchanges >= 0)
        return rd.fail(path, QStringLiteral("give either \"for\" or \"exchanges\", not both"));
    return true;
}

bool readEvent(Reader &rd, const QJsonValue &v, const QString &path, const Settings &base,
               Event *ev)
{
    QJsonObject obj;
    if (!rd.object(v, path, &obj))
        return false;
    if (!obj.contains("type"))
        return rd.fail(JsonChecker::member(path, "type"), QStringLiteral("missing"));
    const QJsonValue type = obj.value("type");
    bool known = false;
    for (const EventName &en : kEventNames) {
        if (type.isString() && type.toString() == QLatin1String(en.name)) {
            ev->type = en.type;
            known = true;
        }
    }
    if (!known) {
        QStringList names;
        for (const EventName &en : kEventNames)
            names << QString::fromLatin1(en.name);
        return rd.fail(JsonChecker::member(path, "type"),
                       QStringLiteral("unknown fault type %1 (expected one "
                                      "of: %2)")
                           .arg(JsonChecker::describe(type), names.join(", ")));
    }
    bool ok = true;
    switch (ev->type) {
    case EventType::Pause:
        ok = rd.keys(obj, path, {"at", "type", "comment", "for"});
        break;
    case EventType::Resume:
        ok = rd.keys(obj, path, {"at", "type", "comment"});
        break;
    case EventType::BoardAbsent:
        ok = rd.keys(obj, path, {"at", "type", "comment", "board", "for"});
        break;
    case EventType::BoardPresent:
        ok = rd.keys(obj, path, {"at", "type", "comment", "board"});
        break;
    case EventType::MarkerMissing:
        ok = rd.keys(obj, path, {"at", "type", "comment", "region", "value", "for", "exchanges"});
        break;
    case EventType::Count:
        ok = rd.keys(obj, path, {"at", "type", "comment", "region", "value", "for", "exchanges"});
        break;
    case EventType::Random:
        ok = rd.keys(obj, path, {"at", "type", "comment", "keepMarkers", "for", "exchanges"});
        break;
    case EventType::SelfCheck:
        ok =
            rd.keys(obj, path,
                    {"at", "type", "comment", "can", "rs485", "rs232", "memoryCode", "memoryGood"});
        break;
    case EventType::Set:
        ok = rd.keys(obj, path, {"at", "type", "comment", "settings"});
        break;
    }
    if (!ok)
        return false;
    if (obj.contains("at") &&
        !rd.number(obj.value("at"), JsonChecker::member(path, "at"), 0, 1e6, &ev->at))
        return false;
    if (!readWindow(rd, obj, path, ev))
        return false;

    switch (ev->type) {
    case EventType::BoardAbsent:
    case EventType::BoardPresent:
        if (!obj.contains("board"))
            return rd.fail(JsonChecker::member(path, "board"), QStringLiteral("missing"));
        return rd.boardByName(obj.value("board"), JsonChecker::member(path, "board"), &ev->board);
    case EventType::MarkerMissing:
    case EventType::Count: {
        const bool count = ev->type == EventType::Count;
        if (!obj.contains("region"))
            return rd.fail(JsonChecker::member(path, "region"), QStringLiteral("missing"));
        if (!rd.regionByName(obj.value("region"), JsonChecker::member(path, "region"), count,
                             &ev->region))
            return false;
        if (count && !obj.contains("value"))
            return rd.fail(JsonChecker::member(path, "value"),
                           QStringLiteral("missing (the count word to send)"));
        return !obj.contains("value") ||
               rd.word(obj.value("value"), JsonChecker::member(path, "value"), &ev->value);
    }
    case EventType::Random:
        return !obj.contains("keepMarkers") ||
               rd.boolean(obj.value("keepMarkers"), JsonChecker::member(path, "keepMarkers"),
                          &ev->keepMarkers);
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
    case EventType::Set: {
        const QString sp = JsonChecker::member(path, "settings");
        if (!obj.contains("settings"))
            return rd.fail(sp, QStringLiteral("missing"));
        QJsonObject settings;
        if (!rd.object(obj.value("settings"), sp, &settings) ||
            !rd.keys(settings, sp, {KOVRA_SETTINGS_KEYS}))
            return false;
        Settings scratch = base; // checked now, applied when the time comes
        if (!applySettingsWith(rd, settings, &scratch, sp))
            return false;
        ev->settings = settings;
        return true;
    }
    default:
        return true;
    }
}

} // namespace

const char *boardName(int board)
{
    return board >= 0 && board < BoardCount ? kBoardNames[board] : "?";
}

QString regionName(int region)
{
    if (region == RegionHeader)
        return QStringLiteral("header");
    if (region == RegionCan1 || region == RegionCan2)
        return QStringLiteral("CAN%1").arg(region - RegionCan1 + 1);
    if (region >= RegionUart1 && region < RegionAi24Ch1)
        return QString::fromLatin1(kUartNames[region - RegionUart1]);
    if (region >= RegionAi24Ch1 && region < RegionAi12Ch1)
        return QStringLiteral("AI-24 CH%1").arg(region - RegionAi24Ch1 + 1);
    if (region >= RegionAi12Ch1 && region < RegionAo1)
        return QStringLiteral("AI-12 CH%1").arg(region - RegionAi12Ch1 + 1);
    switch (region) {
    case RegionAo1:
        return QStringLiteral("AO-1");
    case RegionAo2:
        return QStringLiteral("AO-2");
    case RegionDi:
        return QStringLiteral("DI");
    case RegionCanCheck:
        return QStringLiteral("CAN self-check");
    case RegionSerialCheck:
        return QStringLiteral("serial self-check");
    case RegionMemCheck:
        return QStringLiteral("memory check");
    default:
        return QStringLiteral("?");
    }
}

bool regionHasCount(int region)
{
    return region >= 0 && region < RegionCount && kovra::kInRegions[size_t(region)].count != 0;
}

const char *eventTypeName(EventType type)
{
    for (const EventName &en : kEventNames)
        if (en.type == type)
            return en.name;
    return "?";
}

Settings::Settings()
{
    // The factory test fixture: a steady level per channel (different on each
    // channel, so a mix-up of channels shows) with a little noise.
    for (int k = 0; k < 4; ++k) {
        ai24[k].level = 0.5 * (k + 1);
        ai24[k].noise = 5e-6;
    }
    for (int k = 0; k < 8; ++k) {
        ai12[k].level = 0.25 * (k + 1);
        ai12[k].noise = 1e-3;
    }
    std::fill(loopback, loopback + 6, true);
}

bool applySettings(const QJsonObject &obj, Settings *settings, const QString &file,
                   const QString &path, QString *error)
{
    Reader rd(file, error);
    return applySettingsWith(rd, obj, settings, path);
}

namespace {

// Reads a scenario file whole. Only a regular file: a FIFO would hang in the
// open and a device (/dev/zero) never ends.
bool readScenarioFile(const QString &file, QByteArray *text, QString *error)
{
    const QByteArray name = QFile::encodeName(file);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *error = QStringLiteral("scenario %1: cannot read the file: %2")
                     .arg(file, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    struct stat st;
    QString problem;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        problem = QStringLiteral("not a regular file");
    else if (st.st_size > off_t(kMaxScenarioBytes))
        problem = QStringLiteral("holds %1 bytes, more than the %2 MiB a scenario may have")
                      .arg(qlonglong(st.st_size))
                      .arg(kMaxScenarioBytes >> 20);
    if (problem.isEmpty()) {
        text->resize(int(st.st_size) + 1); // one more: a file that grows is seen
        int got = 0;
        while (got < text->size()) {
            const ssize_t n = ::read(fd, text->data() + got, size_t(text->size() - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += int(n);
        }
        if (size_t(got) > kMaxScenarioBytes)
            problem = QStringLiteral("more than the %1 MiB a scenario may have")
                          .arg(kMaxScenarioBytes >> 20);
        text->resize(std::min(got, int(kMaxScenarioBytes)));
    }
    ::close(fd);
    if (!problem.isEmpty()) {
        *error = QStringLiteral("scenario %1: %2").arg(file, problem);
        return false;
    }
    return true;
}

} // namespace

bool loadScenario(const QString &file, Scenario *scenario, QString *error)
{
    QByteArray text;
    if (!readScenarioFile(file, &text, error))
        return false;
    Reader rd(file, error);
    QJsonObject obj;
    if (!rd.parse(text, &obj))
        return false;
    if (!rd.keys(obj, QString(), {"name", "description", "seed", "faults", KOVRA_SETTINGS_KEYS}))
        return false;

    Scenario sc;
    sc.file = file;
    if (obj.contains("name")) {
        if (!obj.value("name").isString())
            return rd.fail("name", QStringLiteral("expected a text, got %1")
                                       .arg(JsonChecker::describe(obj.value("name"))));
        sc.name = obj.value("name").toString();
    }
    if (obj.contains("description") && !obj.value("description").isString())
        return rd.fail("description", QStringLiteral("expected a text, got %1")
                                          .arg(JsonChecker::describe(obj.value("description"))));
    if (obj.contains("seed") && !rd.integer(obj.value("seed"), "seed", 0xFFFFFFFFu, &sc.seed))
        return false;
    if (!applySettingsWith(rd, obj, &sc.settings, QString()))
        return false;
    if (obj.contains("faults")) {
        QJsonArray faults;
        if (!rd.array(obj.value("faults"), "faults", &faults))
            return false;
        for (int i = 0; i < faults.size(); ++i) {
            Event ev;
            if (!readEvent(rd, faults.at(i), JsonChecker::item("faults", i), sc.settings, &ev))
                return false;
            sc.events.push_back(ev);
        }
        std::stable_sort(sc.events.begin(), sc.events.end(),
                         [](const Event &a, const Event &b) { return a.at < b.at; });
    }
    *scenario = sc;
    return true;
}

QString scenarioFormatHelp()
{
    return QStringLiteral(
        "Scenario file (--scenario FILE.json): one JSON object; every key is optional and\n"
        "an unknown key is an error. Without a file kovra-sim is the factory test fixture.\n"
        "Integers may be JSON numbers or strings in decimal or \"0x\" hex.\n"
        "\n"
        "  \"name\": text, \"description\": text   shown in the log\n"
        "  \"seed\": integer                       noise, calibration and random bytes (1)\n"
        "  \"boards\": {BOARD: {\"connected\": bool, \"status\": word}}\n"
        "        BOARD is AI-24, AI-12, AO-1, AO-2 or DO-24; default connected, status 0.\n"
        "        An absent board reports connected 0 with its status word and no data.\n"
        "  \"ai24\": {\"level\", \"noise\": volts (0.5 V x channel, 5 uV peak),\n"
        "           \"modeReg\", \"configReg\", \"zeroCalReg\", \"fullScaleReg\": 24-bit\n"
        "           (0x080060, 0x000117, 0x800000, 0x500000), \"extGain\": word (1),\n"
        "           \"statusReg\": byte, -1 = derived (/RDY while stopped, CHD from the\n"
        "           channel select), \"blockSize\": samples per block, 0..255 (0 = half a\n"
        "           second's worth at the data rate, at least 5)}\n"
        "        Each value is one number for all four channels or an array of four.\n"
        "        Acquiring channels deliver 4800 / FS samples per second (FS = mode\n"
        "        register bits 9..0; CHOP divides by 4, or 3 with SINC3), as the\n"
        "        converter does; the console's rate labels are nominal (FS 3: 1600/s).\n"
        "  \"ai12\": {\"level\", \"noise\": volts (0.25 V x channel, 1 mV peak),\n"
        "           \"rate\": samples/s (1000), \"extGain\": word (1), \"blockSize\": samples\n"
        "           per block, 1..255 (250: the samples the display filters)}  one value or\n"
        "           eight\n"
        "  \"openCircuit\": {\"AO-1\": [outputs 1..12], \"AO-2\": [...]}  open-circuit outputs\n"
        "  \"loopback\": bool, or {PORT: bool} with PORT RS485-1..4, RS232-1..2 (true)\n"
        "  \"can\": {\"bus\": bool}      CAN1 and CAN2 on one bus (true)\n"
        "  \"dio\": {\"wired\": bool, \"inputs\": [8 states], \"stuck\": {\"DI3\": 0|1}}\n"
        "        DO8 wired to DI8 (true); the inputs apply when not wired; a stuck\n"
        "        input reads its level whatever drives it\n"
        "  \"serialFaults\": {PORT: {\"corruptEvery\": N, \"dropEvery\": N}}  a broken\n"
        "        port: counted from the first byte its plug takes, every Nth comes back\n"
        "        inverted or never (0 = never)\n"
        "  \"canFaults\": {\"CAN1\"|\"CAN2\": {\"dropEvery\": N}}  every Nth frame sent on\n"
        "        the channel never reaches the other one\n"
        "        An analog channel off its level or noisy is \"ai24\" / \"ai12\" with\n"
        "        its \"level\" or \"noise\" changed.\n"
        "  \"selfCheck\": {\"enabled\": bool (true), \"delay\": s (0.5), \"can\": [2 codes],\n"
        "           \"rs485\": [4 codes], \"rs232\": [2 codes], \"memoryCode\": word,\n"
        "           \"memoryGood\": bool}  CAN codes 0 = passed, 1..4 failures; serial\n"
        "        codes 0 = passed, 0xE001 / 0xE002 failures. Sent once, delay seconds\n"
        "        after the console starts exchanging.\n"
        "  \"faults\": [EVENT, ...]  timed events, \"at\" seconds after the console's\n"
        "        first exchange; \"for\": seconds or \"exchanges\": count limits one\n"
        "        (marker-missing, count and random default to 1 exchange):\n"
        "    {\"type\": \"pause\", \"for\"}           stop answering (no reads, no writes)\n"
        "    {\"type\": \"resume\"}                  answer again\n"
        "    {\"type\": \"board-absent\", \"board\", \"for\"}   {\"type\": \"board-present\", "
        "\"board\"}\n"
        "    {\"type\": \"marker-missing\", \"region\", \"value\"}  write value (0) instead of\n"
        "        the region's marker\n"
        "    {\"type\": \"count\", \"region\", \"value\"}  send this length or count word, e.g.\n"
        "        1100 on CAN1, 1024 on RS485-1, 0 or 256 on \"AI-24 CH1\"\n"
        "    {\"type\": \"random\", \"keepMarkers\": bool}  random bytes over the inbound area\n"
        "    {\"type\": \"self-check\", \"can\", \"rs485\", \"rs232\", \"memoryCode\",\n"
        "        \"memoryGood\"}  send these results now\n"
        "    {\"type\": \"set\", \"settings\": {any keys above}}  change the fixture\n"
        "        Regions: header, CAN1, CAN2, RS485-1..4, RS232-1..2, \"AI-24 CH1\"..4,\n"
        "        \"AI-12 CH1\"..8, AO-1, AO-2, DI, \"CAN self-check\", \"serial self-check\",\n"
        "        \"memory check\" (count faults: CAN, serial and AI regions).\n");
}

} // namespace sim
