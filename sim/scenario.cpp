// Reading a kovra-sim scenario file. Every key is checked: an unknown key, a
// value of the wrong type or out of range is an error that names the file, the
// key and what is wrong, so a typing error never passes silently. The settings
// are read in scenario_settings.cpp, the timed events in scenario_events.cpp.
#include "sim/scenario.h"

#include "sim/scenario_reader.h"

#include "engine/image_layout.h"

#include <QJsonArray>
#include <QVector>

#include <algorithm>

namespace sim {

namespace {

using kovra::JsonChecker;

// Turns board and region numbers into the names a scenario file uses, turns such names back into
// numbers, and loads a whole scenario file. The names a fault may give come from the same table
// and function that print them, so both directions agree. Loading goes in one direction: read the
// text, parse it, check the top-level keys, read the settings, then read the faults, which need
// the finished settings. Each step reports its error through one shared reader, and the first
// failure ends the load. The order of the table below must match enum Board, because a position in
// it is used as a board number.
const char *const kBoardNames[BoardCount] = {"AI-24", "AI-12", "AO-1", "AO-2", "DO-24"};

} // namespace

const char *boardName(int board)
{
    // Both bounds are tested before the table is indexed, so -1 or BoardCount gives "?" and the
    // result is never null.
    return board >= 0 && board < BoardCount ? kBoardNames[board] : "?";
}

// Relies on the order of enum Region: each run of ports or channels is contiguous and ends where
// the next one starts. A region inserted inside a run would shift the names after it, and since
// Reader::region() builds its choices here, it would also change what scenario files mean.
QString regionName(int region)
{
    if (region == RegionHeader)
        return QStringLiteral("header");
    // RegionCan2 directly follows RegionCan1 in the enum, so the difference is 0 or 1 and indexes
    // the two CAN names.
    if (region == RegionCan1 || region == RegionCan2)
        return QString::fromLatin1(kovra::kCanNames[region - RegionCan1]);
    // The upper bound is exclusive: the run ends just before the first AI-24 channel. RegionUart1
    // + 4 takes entry 4 of the UART names, the first port after the four RS485 ones.
    if (region >= RegionUart1 && region < RegionAi24Ch1)
        return QString::fromLatin1(kovra::kUartNames[region - RegionUart1]);
    // Offsets count from 0 but channel names from 1, so RegionAi24Ch1 + 1 becomes "AI-24 CH2".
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
    // The range test must come first, as it guards the table access and makes the cast to an
    // unsigned index valid. A count entry of 0 in the layout's table means that the region has no
    // such word.
    return region >= 0 && region < RegionCount && kovra::kInRegions[size_t(region)].count != 0;
}

// The caller provides room for count values in out. They are stored one by one, so when a later
// element fails, the earlier ones have already been overwritten; a caller that needs its old
// values must read into a copy.
bool Reader::words(const QJsonValue &v, const QString &path, int count, uint16_t *out)
{
    QJsonArray a;
    if (!array(v, path, &a))
        return false;
    // The length must match exactly: a shorter array is an error and does not leave the remaining
    // codes at their defaults, and a longer one is not cut. The loop below relies on this to stay
    // within both the array and out.
    if (a.size() != count)
        return fail(path, QStringLiteral("expected an array of %1 codes, got %2 values")
                              .arg(count)
                              .arg(a.size()));
    for (int i = 0; i < count; ++i)
        if (!word(a.at(i), item(path, i), &out[i]))
            return false;
    return true;
}

bool Reader::board(const QJsonValue &v, const QString &path, int *board)
{
    // The position of the matching name is stored directly as the Board value, so "AO-1", at
    // position 2, gives BoardAo1.
    return choice(v, path, names(kBoardNames), board, QStringLiteral("board"));
}

bool Reader::region(const QJsonValue &v, const QString &path, bool needCount, int *region)
{
    QStringList names;
    // Runs parallel to names: entry i holds the region number of name i. It is needed because
    // leaving out regions without a count makes list positions differ from region numbers.
    QVector<int> regions;
    for (int r = 0; r < RegionCount; ++r) {
        if (needCount && !regionHasCount(r))
            continue;
        names << regionName(r);
        regions << r;
    }
    // A position in the filtered list, not a region. If region 0 were skipped and region 1 kept,
    // position 0 would stand for region 1.
    int i = 0;
    if (!choice(v, path, names, &i, QStringLiteral("region")))
        return false;
    *region = regions[i];
    return true;
}

namespace {

// The "faults" list, sorted by time; each is checked against the settings the
// file starts with.
bool readFaults(Reader &rd, const QJsonValue &v, Scenario *sc)
{
    QJsonArray faults;
    if (!rd.array(v, "faults", &faults))
        return false;
    // The index in an error path is the zero-based place in the file, because sorting happens only
    // after all events are read.
    for (int i = 0; i < faults.size(); ++i) {
        Event ev;
        // The base is the same for every event: an earlier "set" does not alter what a later one
        // is checked against. The settings must therefore be complete before this runs.
        if (!readEvent(rd, faults.at(i), JsonChecker::item("faults", i), sc->settings, &ev))
            return false;
        sc->events.push_back(ev);
    }
    // A stable sort keeps events with equal times in file order: times 5, 2, 5 become 2, then the
    // first 5, then the second.
    std::stable_sort(sc->events.begin(), sc->events.end(),
                     [](const Event &a, const Event &b) { return a.at < b.at; });
    return true;
}

} // namespace

// Everything is read into a local scenario and copied out only after the last check, so a failed
// load leaves the caller's scenario as it was.
bool loadScenario(const QString &file, Scenario *scenario, QString *error)
{
    Reader rd(file, error);
    QByteArray text;
    if (!rd.readFile(file, kMaxScenarioBytes, "a scenario", &text))
        return false;
    QJsonObject obj;
    // Starts as the factory fixture with seed 1, and keys absent from the file keep these values;
    // an empty object gives the fixture with only the file name set.
    Scenario sc;
    sc.file = file;
    // Read only so that a description of the wrong type is an error; the text is not kept in the
    // scenario.
    QString description;
    // The order of this chain matters, since it stops at the first failure. Unknown keys are
    // refused before any value is read, and the settings come before the faults, which are checked
    // against them. The seed limit is the largest value its 32-bit field holds.
    if (!rd.parse(text, &obj) ||
        !rd.keys(obj, QString(),
                 QStringList{"name", "description", "seed", "faults"} + settingsKeys()) ||
        (obj.contains("name") && !rd.text(obj.value("name"), "name", &sc.name)) ||
        (obj.contains("description") &&
         !rd.text(obj.value("description"), "description", &description)) ||
        (obj.contains("seed") && !rd.integer(obj.value("seed"), "seed", 0xFFFFFFFFu, &sc.seed)) ||
        !readSettings(rd, obj, &sc.settings, QString()) ||
        (obj.contains("faults") && !readFaults(rd, obj.value("faults"), &sc)))
        return false;
    *scenario = sc;
    return true;
}

// The defaults and ranges in this text are written by hand, not taken from the structs, so a
// changed default, key or event type must be changed here as well.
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
        "           second's worth at the data rate, at least 5; a size too small for\n"
        "           the rate the console sets, one block per 10 ms exchange, is said once)}\n"
        "        Each value is one number for all four channels or an array of four.\n"
        "        Acquiring channels deliver 4800 / FS samples per second (FS = mode\n"
        "        register bits 9..0; CHOP divides by 4, or 3 with SINC3), as the\n"
        "        converter does; the console's rate labels are nominal (FS 3: 1600/s).\n"
        "  \"ai12\": {\"level\", \"noise\": volts (0.25 V x channel, 1 mV peak),\n"
        "           \"rate\": samples/s (1000), \"extGain\": word (1), \"blockSize\": samples\n"
        "           per block, 1..255 (250: the samples the display filters), at least a\n"
        "           hundredth of the rate: one block goes with each 10 ms exchange}\n"
        "           one value or eight\n"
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
        "  \"serialWiring\": {PORT: PORT}  crossed plugs, e.g. {\"RS485-1\": \"RS485-2\",\n"
        "        \"RS485-2\": \"RS485-1\"}: the bytes sent on the key's port come back on the\n"
        "        value's (the key's \"loopback\" and \"serialFaults\" apply); a port absent\n"
        "        from the map is plugged to itself\n"
        "  \"dioWiring\": {\"DOn\": \"DIm\"}  crossed DO8 to DI8 wires, e.g. {\"DO1\": \"DI2\",\n"
        "        \"DO2\": \"DI1\"}: an input is high while an output wired to it is; an output\n"
        "        absent from the map is wired to its own input, an input no output is\n"
        "        wired to reads its \"inputs\" state\n"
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
