// Reading a scenario's settings: what the fixture looks like (boards, analog
// channels, plugs, wiring, faults of ports and buses, self-check results).
// The same reader checks the top level of a file and the "settings" of a
// "set" event.
#include "sim/scenario_reader.h"

#include "engine/image_layout.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>
#include <variant>

namespace sim {

namespace {

using kovra::JsonChecker;

// Whole and well below 2^53, so it passes through the double limits of the tables exactly.
constexpr uint32_t kRegisterMax = 0xFFFFFF; // the converter's 24-bit registers

// A board missing from the object is skipped and keeps what *s already holds, so a "set" event can
// change one board and leave the others alone.
bool readBoards(Reader &rd, const QJsonValue &v, const QString &path, Settings *s)
{
    QJsonObject obj;
    QStringList names;
    // Filled in board order, so names[b] is the key of s->boards[b]; the same list tells rd.keys
    // which keys belong here.
    for (int b = 0; b < BoardCount; ++b)
        names << QString::fromLatin1(boardName(b));
    if (!rd.object(v, path, &obj) || !rd.keys(obj, path, names))
        return false;
    for (int b = 0; b < BoardCount; ++b) {
        const QString key = names[b];
        if (!obj.contains(key))
            continue;
        // The full path of the board's object, so that a message about "status" names the board as
        // well.
        const QString bp = JsonChecker::member(path, key);
        QJsonObject board;
        if (!rd.object(obj.value(key), bp, &board) ||
            !rd.keys(board, bp, {"connected", "status"}) ||
            !rd.boolean(board, bp, "connected", &s->boards[b].connected) ||
            !rd.word(board, bp, "status", &s->boards[b].status))
            return false;
    }
    return true;
}

// One per-channel setting of an analog board: its key, the values it takes
// and the member of a channel's settings it sets. A scenario gives one value
// for every channel or an array of one per channel.
template <class S> struct ChannelKey {
    const char *key;
    double min, max;
    // The alternative held tells the type of the destination, and with it whether the value is
    // read as a real number or as an integer. A member of another type needs its own alternative
    // here.
    std::variant<double S::*, uint32_t S::*, uint16_t S::*, int S::*> member;
};

// Adding a setting takes one row: readChannels draws both the list of accepted keys and the reads
// from this table. A row checks its own range only and knows nothing of the other rows.
const ChannelKey<Ai24Settings> kAi24Keys[] = {
    {"level", -100, 100, &Ai24Settings::level},
    {"noise", 0, 10, &Ai24Settings::noise},
    {"modeReg", 0, kRegisterMax, &Ai24Settings::modeReg},
    {"configReg", 0, kRegisterMax, &Ai24Settings::configReg},
    {"zeroCalReg", 0, kRegisterMax, &Ai24Settings::zeroCalReg},
    {"fullScaleReg", 0, kRegisterMax, &Ai24Settings::fullScaleReg},
    {"extGain", 0, 0xFFFF, &Ai24Settings::extGain},
    {"statusReg", -1, 0xFF, &Ai24Settings::statusReg},              // -1: derived
    {"blockSize", 0, kovra::kMaxSamples, &Ai24Settings::blockSize}, // 0: follows the rate
};

// blockSize starts at 1 here, unlike the table above, where 0 has a meaning. The rate and
// blockSize rows are weighed against each other afterwards, in readAi12.
const ChannelKey<Ai12Settings> kAi12Keys[] = {
    {"level", -100, 100, &Ai12Settings::level},
    {"noise", 0, 10, &Ai12Settings::noise},
    {"rate", 0, 25000, &Ai12Settings::rate},
    {"extGain", 0, 0xFFFF, &Ai12Settings::extGain},
    {"blockSize", 1, kovra::kMaxSamples, &Ai12Settings::blockSize},
};

// Chosen for double members: with a double pointer this plain function and the template below
// match equally well, and C++ then prefers the one that is not a template.
bool readValue(Reader &rd, const QJsonValue &v, const QString &path, double min, double max,
               double *out)
{
    return rd.number(v, path, min, max, out);
}

// Takes the integer members. The limits arrive as doubles because the tables hold both kinds; a
// fractional limit in an integer row would be cut toward zero by the casts.
template <class T>
bool readValue(Reader &rd, const QJsonValue &v, const QString &path, double min, double max, T *out)
{
    return rd.integer(v, path, qint64(min), qint64(max), out);
}

// N is deduced from the table, so a new row needs no count changed. channels must point to at
// least count elements, since count is also the number of channels asked of rd.each.
template <class S, size_t N>
bool readChannels(Reader &rd, const QJsonValue &v, const QString &path,
                  const ChannelKey<S> (&keys)[N], S *channels, int count)
{
    QStringList names;
    for (const ChannelKey<S> &k : keys)
        names << QString::fromLatin1(k.key);
    QJsonObject obj;
    if (!rd.object(v, path, &obj) || !rd.keys(obj, path, names))
        return false;
    // Reads in table order, whatever the order in the file, so the first error reported is that of
    // the earliest bad row.
    for (const ChannelKey<S> &k : keys) {
        const QString key = QString::fromLatin1(k.key);
        // The reader of one channel's value: x is the value, p its path for messages and i the
        // channel, counted from 0.
        const auto readOne = [&](const QJsonValue &x, const QString &p, int i) {
            return std::visit(
                [&](auto member) {
                    // Compiled once per alternative of the variant. For "noise" the address is a
                    // double pointer and the value goes to rd.number; for a uint32_t member it
                    // goes to rd.integer with the same limits cast.
                    return readValue(rd, x, p, k.min, k.max, &(channels[i].*member));
                },
                k.member);
        };
        // A key that is absent leaves that setting of every channel as it was.
        if (obj.contains(key) &&
            !rd.each(obj.value(key), JsonChecker::member(path, key), count, readOne))
            return false;
    }
    return true;
}

bool readAi24(Reader &rd, const QJsonValue &v, const QString &path, Settings *s)
{
    return readChannels(rd, v, path, kAi24Keys, s->ai24, int(kovra::kAi24Channels));
}

// A rate that the channel's blocks cannot carry would lose samples unseen: refused, as both come
// from the scenario.
bool readAi12(Reader &rd, const QJsonValue &v, const QString &path, Settings *s)
{
    if (!readChannels(rd, v, path, kAi12Keys, s->ai12, int(kovra::kAi12Channels)))
        return false;
    // Runs after all keys are read, because the limit depends on two of them and either may be
    // missing from this object. A "set" event that gives only a rate is thus checked against the
    // block size already in *s, on every channel.
    for (int k = 0; k < int(kovra::kAi12Channels); ++k) {
        const Ai12Settings &ch = s->ai12[k];
        // Equality passes. With 100 exchanges a second, blocks of 50 samples carry 5000 samples/s:
        // a rate of 5000 is accepted, 6000 is refused and the message asks for at least 60. The
        // range of blockSize starts at 1, so the capacity is not zero.
        if (ch.rate <= double(ch.blockSize) * kExchangesPerSecond)
            continue;
        return rd.fail(JsonChecker::member(path, "blockSize"),
                       QStringLiteral("CH%1: blocks of %2 samples, one per 10 ms exchange, carry "
                                      "at most %3 samples/s, below its rate of %4/s; give at "
                                      "least %5, or a lower rate")
                           .arg(k + 1)
                           .arg(ch.blockSize)
                           .arg(ch.blockSize * kExchangesPerSecond)
                           .arg(ch.rate)
                           .arg(int(std::ceil(ch.rate / kExchangesPerSecond))));
    }
    return true;
}

// The array given for a board is its whole state: outputs it doesn't list become closed, and an
// empty array closes them all. A board left out of the object keeps its state.
bool readOpenCircuit(Reader &rd, const QJsonValue &v, const QString &path, Settings *s)
{
    // Listed in the order of the first index of s->aoOpen. The loop below indexes this list up to
    // kAoBoards, so a further board needs its name added here.
    const QStringList boards = {QString::fromLatin1(boardName(BoardAo1)),
                                QString::fromLatin1(boardName(BoardAo2))};
    QJsonObject obj;
    if (!rd.object(v, path, &obj) || !rd.keys(obj, path, boards))
        return false;
    for (int b = 0; b < int(kovra::kAoBoards); ++b) {
        const QString bp = JsonChecker::member(path, boards[b]);
        QJsonArray outputs;
        if (!obj.contains(boards[b]))
            continue;
        if (!rd.array(obj.value(boards[b]), bp, &outputs))
            return false;
        // Gathered apart from *s, so a bad number later in the array leaves this board's outputs
        // unchanged.
        bool open[kovra::kAoOutputs] = {};
        for (int i = 0; i < outputs.size(); ++i) {
            uint32_t n;
            if (!rd.integer(outputs.at(i), JsonChecker::item(bp, i), kovra::kAoOutputs, &n))
                return false;
            // The range check above starts at 0. Since n is unsigned, 0 would make n - 1 wrap
            // round to 4294967295 and index far outside the array.
            if (n == 0)
                return rd.fail(
                    JsonChecker::item(bp, i),
                    QStringLiteral("outputs are numbered 1 to %1").arg(kovra::kAoOutputs));
            // Output 1 is element 0. A number given twice just sets the same flag again.
            open[n - 1] = true;
        }
        std::copy(std::begin(open), std::end(open), s->aoOpen[b]);
    }
    return true;
}

// Takes two forms: a single true or false sets every port at once, an object speaks of ports by
// name.
bool readLoopback(Reader &rd, const QJsonValue &v, const QString &path, Settings *s)
{
    if (v.isBool()) {
        std::fill(std::begin(s->loopback), std::end(s->loopback), v.toBool());
        return true;
    }
    if (!v.isObject())
        return rd.fail(path, QStringLiteral("expected true, false or an object of ports, got %1")
                                 .arg(JsonChecker::describe(v)));
    const QJsonObject obj = v.toObject();
    // In the order of kUartNames, so that u indexes the names and s->loopback alike.
    const QStringList ports = JsonChecker::names(kovra::kUartNames);
    if (!rd.keys(obj, path, ports))
        return false;
    for (int u = 0; u < int(kovra::kUartChannels); ++u)
        if (!rd.boolean(obj, path, ports[u], &s->loopback[u]))
            return false;
    return true;
}

// "DI1" .. "DI8", "DO1" .. "DO8".
QStringList dioNames(const char *prefix, size_t count)
{
    QStringList names;
    // Names count from 1 and the list from 0: "DI3" stands at index 2, which is also its index in
    // the settings arrays.
    for (int i = 0; i < int(count); ++i)
        names << QLatin1String(prefix) + QString::number(i + 1);
    return names;
}

// {"DI3": 1}: the named inputs read that level whatever drives them.
bool readStuck(Reader &rd, const QJsonValue &v, const QString &path, Settings *s)
{
    const QStringList inputs = dioNames("DI", kovra::kDiCount);
    QJsonObject obj;
    if (!rd.object(v, path, &obj) || !rd.keys(obj, path, inputs))
        return false;
    // An input that isn't named keeps its previous diStuck value; only the levels 0 and 1 are
    // accepted.
    for (int i = 0; i < int(kovra::kDiCount); ++i)
        if (obj.contains(inputs[i]) &&
            !rd.integer(obj.value(inputs[i]), JsonChecker::member(path, inputs[i]), 0, 1,
                        &s->diStuck[i]))
            return false;
    return true;
}

// {"RS485-1": "RS485-2", ...}: a crossed cable, what leaves on the key comes
// back on the value. The map is the whole cabling: a name absent from it is
// plugged to itself.
bool readWiring(Reader &rd, const QJsonValue &v, const QString &path, const QStringList &from,
                const QStringList &to, const char *what, int *wiring)
{
    QJsonObject obj;
    if (!rd.object(v, path, &obj) || !rd.keys(obj, path, from))
        return false;
    for (int i = 0; i < from.size(); ++i) {
        // Set before the key is looked up, so each map replaces the previous wiring entirely
        // instead of adding to it. Each entry is one direction: {"RS485-1": "RS485-2"} alone
        // leaves RS485-2 plugged to itself, and crossing both ways takes a second entry. The
        // default pairs equal indices, so from and to must be in matching order.
        wiring[i] = i;
        if (!obj.contains(from[i]))
            continue;
        const QString p = JsonChecker::member(path, from[i]);
        QString name;
        // The text check comes first, so the choice among the names in to is made only for a
        // string. What is stored is the index of the name in to.
        if (!rd.text(obj.value(from[i]), p, &name) ||
            !rd.choice(obj.value(from[i]), p, to, &wiring[i], QLatin1String(what)))
            return false;
    }
    return true;
}

bool readSerialWiring(Reader &rd, const QJsonValue &v, const QString &path, Settings *s)
{
    const QStringList ports = JsonChecker::names(kovra::kUartNames);
    return readWiring(rd, v, path, ports, ports, "port", s->serialWiring);
}

bool readDioWiring(Reader &rd, const QJsonValue &v, const QString &path, Settings *s)
{
    // Keys are outputs and values are inputs; by position in the two lists, DO3 goes to DI3 unless
    // the map says otherwise.
    return readWiring(rd, v, path, dioNames("DO", kovra::kDo8Outputs),
                      dioNames("DI", kovra::kDiCount), "input", s->dioWiring);
}

// {"RS485-3": {"corruptEvery": 1000, "dropEvery": 0}}
bool readSerialFaults(Reader &rd, const QJsonValue &v, const QString &path, Settings *s)
{
    const QStringList ports = JsonChecker::names(kovra::kUartNames);
    QJsonObject obj;
    if (!rd.object(v, path, &obj) || !rd.keys(obj, path, ports))
        return false;
    for (int u = 0; u < int(kovra::kUartChannels); ++u) {
        if (!obj.contains(ports[u]))
            continue;
        const QString pp = JsonChecker::member(path, ports[u]);
        QJsonObject port;
        SerialFault &f = s->serialFault[u];
        // The limits are passed as qint64, so 0xFFFFFFFF stays positive and the full range of a
        // 32-bit count is accepted.
        if (!rd.object(obj.value(ports[u]), pp, &port) ||
            !rd.keys(port, pp, {"corruptEvery", "dropEvery"}) ||
            !rd.integer(port, pp, "corruptEvery", 0, 0xFFFFFFFF, &f.corruptEvery) ||
            !rd.integer(port, pp, "dropEvery", 0, 0xFFFFFFFF, &f.dropEvery))
            return false;
    }
    return true;
}

// {"CAN1": {"dropEvery": 10}}: frames sent on CAN1 that CAN2 never receives.
bool readCanFaults(Reader &rd, const QJsonValue &v, const QString &path, Settings *s)
{
    const QStringList channels = JsonChecker::names(kovra::kCanNames);
    QJsonObject obj;
    if (!rd.object(v, path, &obj) || !rd.keys(obj, path, channels))
        return false;
    for (int c = 0; c < int(kovra::kCanChannels); ++c) {
        if (!obj.contains(channels[c]))
            continue;
        const QString cp = JsonChecker::member(path, channels[c]);
        QJsonObject ch;
        if (!rd.object(obj.value(channels[c]), cp, &ch) || !rd.keys(ch, cp, {"dropEvery"}) ||
            !rd.integer(ch, cp, "dropEvery", 0, 0xFFFFFFFF, &s->canDropEvery[c]))
            return false;
    }
    return true;
}

bool readCan(Reader &rd, const QJsonValue &v, const QString &path, Settings *s)
{
    QJsonObject can;
    // The chain stops at the first failure, so keys are looked at only once the value is known to
    // be an object.
    return rd.object(v, path, &can) && rd.keys(can, path, {"bus"}) &&
           rd.boolean(can, path, "bus", &s->canBus);
}

// The array always covers every input, since a shorter one would leave open which inputs it means.
// An element is true or false, stored as 1 or 0, or a number up to 255 stored as given.
bool readInputs(Reader &rd, const QJsonValue &v, const QString &path, Settings *s)
{
    QJsonArray a;
    if (!rd.array(v, path, &a))
        return false;
    if (a.size() != int(kovra::kDiCount))
        return rd.fail(path, QStringLiteral("expected an array of %1 input states, got %2 values")
                                 .arg(kovra::kDiCount)
                                 .arg(a.size()));
    for (int i = 0; i < a.size(); ++i) {
        uint32_t n = 0;
        if (a.at(i).isBool())
            n = a.at(i).toBool() ? 1 : 0;
        else if (!rd.integer(a.at(i), JsonChecker::item(path, i), 0xFF, &n))
            return false;
        // The cast loses nothing: n is 0 or 1 from a boolean, or was held to 0xFF by the range
        // check.
        s->diInputs[i] = uint8_t(n);
    }
    return true;
}

bool readDio(Reader &rd, const QJsonValue &v, const QString &path, Settings *s)
{
    QJsonObject obj;
    if (!rd.object(v, path, &obj) || !rd.keys(obj, path, {"wired", "inputs", "stuck"}))
        return false;
    // The three keys set separate members of *s, so their order here decides only which error is
    // reported first.
    if (obj.contains("stuck") &&
        !readStuck(rd, obj.value("stuck"), JsonChecker::member(path, "stuck"), s))
        return false;
    if (!rd.boolean(obj, path, "wired", &s->dioWired))
        return false;
    return !obj.contains("inputs") ||
           readInputs(rd, obj.value("inputs"), JsonChecker::member(path, "inputs"), s);
}

// Also serves a "self-check" event when it fires: the simulator wraps the event's results in a
// "selfCheck" object and applies them like any other settings.
bool readSelfCheck(Reader &rd, const QJsonValue &v, const QString &path, Settings *s)
{
    QJsonObject obj;
    SelfCheckSettings &sc = s->selfCheck;
    return rd.object(v, path, &obj) &&
           rd.keys(obj, path,
                   {"enabled", "delay", "can", "rs485", "rs232", "memoryCode", "memoryGood"}) &&
           rd.boolean(obj, path, "enabled", &sc.enabled) &&
           rd.number(obj, path, "delay", 0, 3600, &sc.delay) &&
           readSelfCheckCodes(rd, obj, path, &sc);
}

// The settings keys and their readers, in the order they are read.
struct SettingsKey {
    const char *key;
    // All readers share this signature, so the table can hold plain function pointers; each gets
    // its key's value, the path for messages and the settings to write to.
    bool (*read)(Reader &, const QJsonValue &, const QString &, Settings *);
};
// A new setting needs a reader and a row here; settingsKeys() and readSettings() both follow from
// the table.
const SettingsKey kSettingsKeys[] = {
    {"boards", readBoards},
    {"ai24", readAi24},
    {"ai12", readAi12},
    {"openCircuit", readOpenCircuit},
    {"loopback", readLoopback},
    {"can", readCan},
    {"dio", readDio},
    {"selfCheck", readSelfCheck},
    {"serialFaults", readSerialFaults},
    {"canFaults", readCanFaults},
    {"serialWiring", readSerialWiring},
    {"dioWiring", readDioWiring},
};

} // namespace

// Taken from the table of readers, so the keys a caller accepts can't drift from those that are
// read.
QStringList settingsKeys()
{
    QStringList keys;
    for (const SettingsKey &k : kSettingsKeys)
        keys << QString::fromLatin1(k.key);
    return keys;
}

// Changes *s in place, key by key: absent keys keep their values, and after a failure the keys
// read before it have already been applied. A key outside the table is passed over without an
// error, so callers check against settingsKeys() first.
bool readSettings(Reader &rd, const QJsonObject &obj, Settings *s, const QString &path)
{
    for (const SettingsKey &k : kSettingsKeys) {
        const QString key = QString::fromLatin1(k.key);
        if (obj.contains(key) && !k.read(rd, obj.value(key), JsonChecker::member(path, key), s))
            return false;
    }
    return true;
}

// Leaves the check for unknown keys to the caller, whose object may hold more than the results, as
// that of readSelfCheck does.
bool readSelfCheckCodes(Reader &rd, const QJsonObject &obj, const QString &path,
                        SelfCheckSettings *sc)
{
    struct Codes {
        const char *key;
        int count;
        uint16_t *out;
    };
    // Each array must give a word for every port or channel of its kind; changing one code means
    // repeating the others.
    const Codes codes[] = {{"can", int(kovra::kCanChannels), sc->can},
                           {"rs485", int(kovra::kRs485Ports), sc->rs485},
                           {"rs232", int(kovra::kRs232Ports), sc->rs232}};
    for (const Codes &c : codes)
        if (obj.contains(c.key) &&
            !rd.words(obj.value(c.key), JsonChecker::member(path, c.key), c.count, c.out))
            return false;
    return rd.word(obj, path, "memoryCode", &sc->memoryCode) &&
           rd.boolean(obj, path, "memoryGood", &sc->memoryGood);
}

Settings::Settings()
{
    // The factory test fixture: a steady level per channel (different on each
    // channel, so a mix-up of channels shows) with a little noise.
    for (int k = 0; k < int(kovra::kAi24Channels); ++k) {
        // 0.5, 1.0, 1.5 and so on from the first channel.
        ai24[k].level = 0.5 * (k + 1);
        ai24[k].noise = 5e-6;
    }
    for (int k = 0; k < int(kovra::kAi12Channels); ++k) {
        ai12[k].level = 0.25 * (k + 1);
        ai12[k].noise = 1e-3;
    }
    std::fill(std::begin(loopback), std::end(loopback), true);
    // The same plug-to-itself default that readWiring gives a name left out of its map.
    for (int u = 0; u < int(kovra::kUartChannels); ++u)
        serialWiring[u] = u;
    for (int n = 0; n < int(kovra::kDo8Outputs); ++n)
        dioWiring[n] = n;
}

// The entry for code without a Reader at hand; the one made here lasts for this call, and file
// serves only to name the source in messages.
bool applySettings(const QJsonObject &obj, Settings *settings, const QString &file,
                   const QString &path, QString *error)
{
    Reader rd(file, error);
    return readSettings(rd, obj, settings, path);
}

} // namespace sim
