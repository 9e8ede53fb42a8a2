// kovra-sim scenario: what the simulated co-processor and its boards look like
// (the factory test fixture by default) and the faults it injects over time.
// A scenario is read from a JSON file with Qt's JSON classes; the format is
// documented in scenarioFormatHelp() (printed by kovra-sim --help).
#ifndef KOVRA_SIM_SCENARIO_H
#define KOVRA_SIM_SCENARIO_H

#include "engine/image_layout.h"

#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <vector>

namespace sim {

// The five extension boards that answer the presence handshake.
enum Board { BoardAi24, BoardAi12, BoardAo1, BoardAo2, BoardDo24, BoardCount };
const char *boardName(int board);

// Inbound regions a fault can aim at: the rows of the layout's region table.
// The names are the ones a scenario uses ("AI-24 CH2", "RS232-1", ...).
enum Region {
    RegionHeader = kovra::kInRegionHeader,
    RegionCan1 = kovra::kInRegionCan1,
    RegionCan2,
    RegionUart1 = kovra::kInRegionUart1, // RS485-1 .. RS485-4, then RS232-1 and RS232-2
    RegionAi24Ch1 = kovra::kInRegionAi24Ch1,
    RegionAi12Ch1 = kovra::kInRegionAi12Ch1,
    RegionAo1 = kovra::kInRegionAo1,
    RegionAo2,
    RegionDi = kovra::kInRegionDi,
    RegionCanCheck = kovra::kInRegionCanCheck,
    RegionSerialCheck = kovra::kInRegionSerialCheck,
    RegionMemCheck = kovra::kInRegionMemCheck,
    RegionCount = kovra::kInRegionCount
};
QString regionName(int region);
// Regions with a length or count word that a "count" fault can overwrite.
bool regionHasCount(int region);

struct BoardSettings {
    bool connected = true;
    uint16_t status = 0;
};

// One AI-24 channel. The registers are the live register file of the
// simulated converter: commands from the console change them, and every data
// block reports them.
struct Ai24Settings {
    double level = 0;            // volts delivered while acquiring
    double noise = 0;            // peak noise, volts (uniform)
    uint32_t modeReg = 0x080060; // converter power-on values
    uint32_t configReg = 0x000117;
    uint32_t zeroCalReg = 0x800000;
    uint32_t fullScaleReg = 0x500000;
    uint16_t extGain = 1;
    int statusReg = -1; // -1: derived from the acquisition state and channel select
    int blockSize = 0;  // samples per block; 0: half a second's worth at the data rate, 5..255
};

// The console takes one block of each analog channel per exchange, 100 exchanges a second: a
// block smaller than a hundredth of its channel's rate cannot carry the rate.
constexpr int kExchangesPerSecond = 100;

struct Ai12Settings {
    double level = 0;
    double noise = 0;
    double rate = 1000; // samples per second
    uint16_t extGain = 1;
    // Samples per block: the board fills the 250 samples that the display filters before it
    // sends; a smaller size plays a board whose blocks cover only the front of the display.
    int blockSize = 250;
};

// A serial port that breaks the bytes on their way back: counted from the
// first byte the port returns, every Nth is inverted or lost (0: never).
struct SerialFault {
    uint32_t corruptEvery = 0;
    uint32_t dropEvery = 0;
};

struct SelfCheckSettings {
    bool enabled = true; // send the results once shortly after the console starts
    double delay = 0.5;  // seconds after the console's first exchange
    uint16_t can[kovra::kCanChannels] = {};  // 0 passed, 1..4 failure kinds
    uint16_t rs485[kovra::kRs485Ports] = {}; // 0 passed, 0xE001 / 0xE002 failures
    uint16_t rs232[kovra::kRs232Ports] = {};
    uint16_t memoryCode = 0;
    bool memoryGood = true;
};

// Everything a scenario can set; the defaults are the factory test fixture.
struct Settings {
    Settings();
    BoardSettings boards[BoardCount];
    Ai24Settings ai24[kovra::kAi24Channels];
    Ai12Settings ai12[kovra::kAi12Channels];
    bool aoOpen[kovra::kAoBoards][kovra::kAoOutputs] = {}; // open-circuit outputs of AO-1 and AO-2
    bool loopback[kovra::kUartChannels];    // loopback plug on UART1..6 (RS485-1..4, RS232-1..2)
    bool canBus = true;                     // CAN1 and CAN2 on one bus
    bool dioWired = true;                   // DO8 wired to DI8
    uint8_t diInputs[kovra::kDiCount] = {}; // DI states when not wired
    int diStuck[kovra::kDiCount] = {-1, -1, -1, -1,
                                    -1, -1, -1, -1}; // 0 or 1: the DI reads that, wired or not
    SerialFault serialFault[kovra::kUartChannels];   // per UART, as loopback
    // The cabling of the plugs: bytes sent on UART u come back on serialWiring[u]
    // (0-based), DO8 output n drives DI dioWiring[n]; each to itself unless crossed.
    int serialWiring[kovra::kUartChannels];
    int dioWiring[kovra::kDo8Outputs];
    uint32_t canDropEvery[kovra::kCanChannels] =
        {}; // every Nth frame sent on CAN1 / CAN2 never arrives
    SelfCheckSettings selfCheck;
};

enum class EventType {
    Pause,
    Resume,
    BoardAbsent,
    BoardPresent,
    MarkerMissing,
    Count,
    Random,
    SelfCheck,
    Set
};
const char *eventTypeName(EventType type);

// One timed entry of the scenario's "faults" list.
struct Event {
    double at = 0;        // seconds after the console's first exchange
    double duration = -1; // "for": seconds; < 0 when not given
    int exchanges = -1;   // "exchanges": number of inbound writes; < 0 when not given
    EventType type = EventType::Pause;
    int board = -1;           // BoardAbsent, BoardPresent
    int region = -1;          // MarkerMissing, Count
    uint16_t value = 0;       // Count: the count word; MarkerMissing: the word written instead
    bool keepMarkers = false; // Random
    QJsonObject settings;     // Set: the settings to apply; SelfCheck: the "selfCheck" keys
};

struct Scenario {
    QString file; // empty for the built-in fixture
    QString name = QStringLiteral("factory test fixture");
    uint32_t seed = 1;
    Settings settings;
    std::vector<Event> events; // sorted by time
};

// The largest scenario file read: a hand-written one is a few KiB.
constexpr size_t kMaxScenarioBytes = 4u << 20;

// Reads a scenario file (a regular file of at most kMaxScenarioBytes). On
// failure returns false and sets error to a text that names the file, the key
// and what is wrong.
bool loadScenario(const QString &file, Scenario *scenario, QString *error);

// Applies a settings object (the top level of a scenario, or the "settings" of
// a "set" event) onto settings; keys absent from the object keep their value.
// path is the key path shown in error texts ("" for the top level).
bool applySettings(const QJsonObject &obj, Settings *settings, const QString &file,
                   const QString &path, QString *error);

// The scenario format, as printed by --help.
QString scenarioFormatHelp();

} // namespace sim

#endif
