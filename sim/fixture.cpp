#include "sim/fixture.h"

#include "sim/simlog.h"

#include "engine/image_layout.h"

#include <QJsonArray>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

using namespace kovra;

namespace sim {

namespace {

// Bytes and frames waiting to come back are capped: a console that sends
// faster than the image carries loses the excess here, as a full FIFO would.
constexpr size_t kLoopbackCap = 64 * 1024;
constexpr size_t kCanQueueCap = 4096;
// Malformed regions are counted always but logged at most this often.
constexpr int kProtocolLinesPerSecond = 20;

const char *uartBoard(int uart)
{
    return uart <= int(kRs485Ports) ? "RS485" : "RS232";
}
int uartPort(int uart)
{
    return uart <= int(kRs485Ports) ? uart : uart - int(kRs485Ports);
}

QString hexBytes(const uint8_t *p, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    QString s;
    s.reserve(int(n * 3));
    for (size_t i = 0; i < n; ++i) {
        if (i)
            s += QLatin1Char(' ');
        s += QLatin1Char(digits[p[i] >> 4]);
        s += QLatin1Char(digits[p[i] & 15]);
    }
    return s;
}

} // namespace

// Writes an inbound area in the order the console relies on: every data field
// in place first, then (after a release fence) the length and count words,
// then (after another) the markers that make the regions visible. Counts and
// markers go where the layout's region table puts them; faults of the
// scenario replace them on their way out.
class InboundWriter
{
public:
    InboundWriter(uint8_t *chip, const WriteFaults &faults) : m_chip(chip), m_faults(faults) {}

    // Clears what is left on the chip (markers included) before new data go in.
    void clear()
    {
        std::memset(m_chip + kInArea, 0, kInClearSize);
        std::atomic_thread_fence(std::memory_order_release);
    }
    uint8_t *chip() { return m_chip; }

    void count(int region, uint16_t value)
    {
        if (m_faults.countOn[region])
            value = m_faults.countValue[region];
        push(m_counts, m_countCount, kInRegions[size_t(region)].count, value);
    }
    void marker(int region)
    {
        uint16_t value = kInRegions[size_t(region)].value;
        if (m_faults.markerOff[region])
            value = m_faults.markerValue[region];
        push(m_markers, m_markerCount, kInRegions[size_t(region)].marker, value);
    }
    void commit()
    {
        std::atomic_thread_fence(std::memory_order_release); // data before counts
        for (int i = 0; i < m_countCount; ++i)
            wr16(m_chip, m_counts[i].off, m_counts[i].value);
        std::atomic_thread_fence(std::memory_order_release); // counts before markers
        for (int i = 0; i < m_markerCount; ++i)
            wr16(m_chip, m_markers[i].off, m_markers[i].value);
        std::atomic_thread_fence(std::memory_order_release);
    }

private:
    struct Word {
        size_t off;
        uint16_t value;
    };
    static constexpr int kMaxWords = RegionCount + 4;
    static void push(Word *list, int &n, size_t off, uint16_t value)
    {
        if (n < kMaxWords)
            list[n++] = Word{off, value};
    }

    uint8_t *m_chip;
    const WriteFaults &m_faults;
    Word m_counts[kMaxWords];
    Word m_markers[kMaxWords];
    int m_countCount = 0;
    int m_markerCount = 0;
};

namespace {

// The AI-24 command words other than start/stop, in the order they are carried
// out: calibrations, register writes, then read-backs (which every data block
// answers anyway).
enum class Ai24Op {
    IntZeroCal,
    SysZeroCal,
    IntFullCal,
    SysFullCal,
    WriteConfig,
    WriteMode,
    WriteGain,
    Read
};
struct Ai24Command {
    size_t word;
    const char *name;
    Ai24Op op;
};
const Ai24Command kAi24Commands[] = {
    {kAi24CmdIntZeroCal, "internal-zero-cal", Ai24Op::IntZeroCal},
    {kAi24CmdSysZeroCal, "system-zero-cal", Ai24Op::SysZeroCal},
    {kAi24CmdIntFullCal, "internal-full-scale-cal", Ai24Op::IntFullCal},
    {kAi24CmdSysFullCal, "system-full-scale-cal", Ai24Op::SysFullCal},
    {kAi24CmdWriteConfig, "write-config-reg", Ai24Op::WriteConfig},
    {kAi24CmdWriteMode, "write-mode-reg", Ai24Op::WriteMode},
    {kAi24CmdWriteGain, "write-ext-gain", Ai24Op::WriteGain},
    {kAi24CmdReadConfig, "read-config-reg", Ai24Op::Read},
    {kAi24CmdReadMode, "read-mode-reg", Ai24Op::Read},
    {kAi24CmdReadGain, "read-ext-gain", Ai24Op::Read},
    {kAi24CmdReadStatus, "read-status-reg", Ai24Op::Read},
    {kAi24CmdReadZeroCal, "read-zero-cal-reg", Ai24Op::Read},
    {kAi24CmdReadFullCal, "read-full-scale-cal-reg", Ai24Op::Read},
};

// Converter register fields the simulation follows.
constexpr uint32_t kRegMask = 0xFFFFFF;     // 24-bit registers
constexpr uint32_t kModeFilterWord = 0x3FF; // FS9..FS0
constexpr uint32_t kModeSinc3 = 1u << 15;
constexpr uint32_t kConfigChop = 1u << 23;
constexpr uint32_t kConfigChannelShift = 8; // channel select, bits 15..8
constexpr uint8_t kStatusNotReady = 0x80;   // /RDY
// The converter's output rate is fCLK / (1024 x FS) with its 4.92 MHz clock:
// 4800/s at FS = 1. The console's rate labels are nominal and differ for some
// words (FS 3 reads "1200" but converts 1600/s); the simulation follows the
// converter, as the board would.
constexpr double kAi24MasterRate = 4800.0;
constexpr double kAi24BlockSeconds = 0.5; // the console's AI-24 display period
constexpr int kAi24MinBlock = 5;          // the fewest samples the display filter averages
constexpr uint32_t kZeroCalNominal = 0x800000;
constexpr uint32_t kFullScaleNominal = 0x500000;

} // namespace

Fixture::Fixture(Settings *settings, uint32_t seed, SimLog *log, Stats *stats)
    : m_settings(settings), m_log(log), m_stats(stats), m_rng(seed)
{
    // The co-processor starts with the parameters the engine sends at start.
    std::fill(std::begin(m_canBitRate), std::end(m_canBitRate), kCfgStartCanBitRate);
    std::fill(std::begin(m_uartBaud), std::end(m_uartBaud), kCfgStartUartBaudRate);
    std::fill(std::begin(m_uartStop), std::end(m_uartStop), kCfgStopBits1);
    std::fill(std::begin(m_uartParity), std::end(m_uartParity), kCfgParityOdd);
}

bool Fixture::outboundHeader(const uint8_t *img, uint32_t *seq)
{
    if (rd16(img, kOutHeader) != kOutHeaderMarker || rd16(img, kEndMarker) != kEndMarkerValue)
        return false;
    *seq = rdCounter(img, kOutCounterHi);
    return true;
}

// ------------------------------------------------------------------ logging

void Fixture::event(double t, const char *name, QJsonObject fields)
{
    fields.insert(QStringLiteral("event"), QString::fromLatin1(name));
    m_log->write(t, fields);
}

QJsonObject Fixture::command(const char *board, int channel, const char *name) const
{
    QJsonObject obj;
    obj.insert(QStringLiteral("board"), QString::fromLatin1(board));
    if (channel > 0)
        obj.insert(QStringLiteral("channel"), channel);
    obj.insert(QStringLiteral("command"), QString::fromLatin1(name));
    obj.insert(QStringLiteral("chip"), m_chip);
    obj.insert(QStringLiteral("seq"), double(m_seq));
    return obj;
}

void Fixture::logCommand(QJsonObject obj)
{
    ++m_stats->commands;
    m_log->write(m_t, obj);
}

void Fixture::protocol(const char *region, int channel, const char *problem)
{
    ++m_stats->protocol;
    if (m_t - m_protocolWindow >= 1.0) {
        m_protocolWindow = m_t;
        m_protocolLines = 0;
    }
    if (!m_log->enabled() || m_protocolLines++ >= kProtocolLinesPerSecond)
        return;
    QJsonObject obj;
    obj.insert(QStringLiteral("region"), QString::fromLatin1(region));
    if (channel > 0)
        obj.insert(QStringLiteral("channel"), channel);
    obj.insert(QStringLiteral("problem"), QString::fromLatin1(problem));
    obj.insert(QStringLiteral("chip"), m_chip);
    obj.insert(QStringLiteral("seq"), double(m_seq));
    event(m_t, "protocol", obj);
}

bool Fixture::outMarker(const uint8_t *img, size_t off, uint16_t marker, const char *region,
                        int channel)
{
    if (rd16(img, off) == marker)
        return true;
    protocol(region, channel, "marker missing");
    return false;
}

// A command for a board that is not plugged in goes nowhere; the log says so.
bool Fixture::boardPresent(int board, QJsonObject *cmd) const
{
    if (m_settings->boards[board].connected)
        return true;
    cmd->insert(QStringLiteral("ignored"), QStringLiteral("board absent"));
    return false;
}

// ----------------------------------------------------------------- decoding

void Fixture::decodeOutbound(const uint8_t *img, int chip, uint32_t seq, double t)
{
    m_chip = chip;
    m_seq = seq;
    m_t = t;
    decodeBoardWords(img);
    decodeCan(img);
    decodeUart(img);
    decodeAi24(img);
    decodeAi12(img);
    decodeAo(img);
    decodeDo(img);
    decodeSelfCheckCmd(img);
    decodeConfig(img);
}

void Fixture::decodeBoardWords(const uint8_t *img)
{
    struct Query {
        size_t word;
        int board;
    };
    const Query queries[] = {{kOutAi24ConnectQuery, BoardAi24},
                             {kOutAi12ConnectQuery, BoardAi12},
                             {kOutAoConnectQuery[0], BoardAo1},
                             {kOutAoConnectQuery[1], BoardAo2},
                             {kOutDo24ConnectQuery, BoardDo24}};
    for (const Query &q : queries)
        if (rd16(img, q.word))
            logCommand(command(boardName(q.board), 0, "connect-query"));

    if (rd16(img, kOutAi24SyncCmd)) {
        QJsonObject cmd = command("AI-24", 0, "sync");
        if (boardPresent(BoardAi24, &cmd)) {
            // Synchronisation restarts every running converter at one instant.
            for (int k = 0; k < int(kAi24Channels); ++k)
                if (m_ai24[k].started)
                    restart(m_ai24[k], ai24Rate(k), m_t);
        }
        logCommand(cmd);
    }
}

void Fixture::decodeCan(const uint8_t *img)
{
    for (int ch = 1; ch <= int(kCanChannels); ++ch) {
        const size_t region = canTxRegion(ch);
        if (!outMarker(img, region + kRegionMarker, uint16_t(kCanTxMarker + ch - 1), "CAN transmit",
                       ch))
            continue;
        size_t len = rd16(img, region + kRegionLength);
        if (len == 0)
            continue;
        if (len > kCanTxDataSize) {
            protocol("CAN transmit", ch, "length past the region");
            len = kCanTxDataSize;
        }
        if (len % kCanTxRecordSize)
            protocol("CAN transmit", ch, "length not a whole number of records");
        const size_t n = len / kCanTxRecordSize;
        QJsonArray frames;
        std::deque<CanRecord> &bus = m_canRx[ch == 1 ? 1 : 0];
        const uint32_t stamp = uint32_t(uint64_t(m_t * 1e6));
        for (size_t i = 0; i < n; ++i) {
            CanTxFrame tx;
            std::memcpy(&tx, img + region + kRegionData + i * kCanTxRecordSize, sizeof tx);
            if (m_log->enabled()) {
                QJsonObject f;
                f.insert(QStringLiteral("id"), double(tx.Id));
                f.insert(QStringLiteral("dlc"), tx.Dlc);
                f.insert(QStringLiteral("data"), hexBytes(tx.Data, sizeof tx.Data));
                frames.append(f);
            }
            if (!m_settings->canBus)
                continue;
            const uint32_t dropEvery = m_settings->canDropEvery[ch - 1];
            const uint64_t sent = ++m_canSent[ch - 1];
            if (dropEvery && sent % dropEvery == 0)
                continue; // a scenario's broken channel: the frame never reaches the other
            if (bus.size() >= kCanQueueCap) {
                ++m_stats->dropped;
                continue;
            }
            // The other controller on the bus receives the frame unchanged,
            // stamped with the bus time in microseconds.
            CanRxFrame rx = {};
            rx.Id = tx.Id;
            rx.Dlc = tx.Dlc;
            std::memcpy(rx.Data, tx.Data, sizeof rx.Data);
            rx.TimeStamp = stamp;
            CanRecord rec;
            std::memcpy(rec.bytes, &rx, sizeof rec.bytes);
            bus.push_back(rec);
        }
        m_stats->canOut += n;
        QJsonObject cmd = command("CAN", ch, "send");
        cmd.insert(QStringLiteral("frames"), frames);
        logCommand(cmd);
    }
}

void Fixture::decodeUart(const uint8_t *img)
{
    for (int u = 1; u <= int(kUartChannels); ++u) {
        const size_t region = uartTxRegion(u);
        const char *name = u <= int(kRs485Ports) ? "RS485 transmit" : "RS232 transmit";
        if (!outMarker(img, region + kRegionMarker, uint16_t(kUartTxMarker + u - 1), name,
                       uartPort(u)))
            continue;
        size_t n = rd16(img, region + kRegionLength);
        if (n == 0)
            continue;
        if (n > kUartTxDataSize) {
            protocol(name, uartPort(u), "count past the region");
            n = kUartTxDataSize;
        }
        const uint8_t *data = img + region + kRegionData;
        QJsonObject cmd = command(uartBoard(u), uartPort(u), "send");
        cmd.insert(QStringLiteral("count"), int(n));
        if (m_log->enabled())
            cmd.insert(QStringLiteral("data"), hexBytes(data, n));
        logCommand(cmd);
        m_stats->serialOut += n;
        if (!m_settings->loopback[u - 1])
            continue;
        std::deque<uint8_t> &q = m_loop[u - 1];
        const size_t room = kLoopbackCap - std::min(kLoopbackCap, q.size());
        loopBack(u, data, std::min(n, room));
        m_stats->dropped += n - std::min(n, room);
    }
}

// The plug returns what was sent, unless the scenario breaks the port: every
// Nth byte it takes comes back inverted, or not at all.
void Fixture::loopBack(int u, const uint8_t *data, size_t n)
{
    std::deque<uint8_t> &q = m_loop[u - 1];
    const SerialFault &f = m_settings->serialFault[u - 1];
    if (!f.corruptEvery && !f.dropEvery) {
        q.insert(q.end(), data, data + n);
        m_uartBack[u - 1] += n;
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        const uint64_t k = ++m_uartBack[u - 1];
        if (f.dropEvery && k % f.dropEvery == 0)
            continue;
        q.push_back(f.corruptEvery && k % f.corruptEvery == 0 ? uint8_t(~data[i]) : data[i]);
    }
}

void Fixture::decodeAi24(const uint8_t *img)
{
    for (int k = 1; k <= int(kAi24Channels); ++k) {
        const size_t blk = ai24Cmd(k);
        if (!outMarker(img, blk, uint16_t(kAi24CmdMarker + k - 1), "AI-24 command", k))
            continue;
        Ai24Settings &reg = m_settings->ai24[k - 1];
        Acquisition &acq = m_ai24[k - 1];
        const uint16_t acqWord = rd16(img, blk + kAi24CmdAcq);
        if (acqWord == kAcqStart || acqWord == kAcqStop) {
            const bool start = acqWord == kAcqStart;
            QJsonObject cmd = command("AI-24", k, start ? "start" : "stop");
            if (boardPresent(BoardAi24, &cmd)) {
                if (start)
                    restart(acq, ai24Rate(k - 1), m_t);
                acq.started = start;
            }
            logCommand(cmd);
        } else if (acqWord) {
            protocol("AI-24 command", k, "unknown acquisition word");
        }
        for (const Ai24Command &c : kAi24Commands) {
            if (!rd16(img, blk + c.word))
                continue;
            QJsonObject cmd = command("AI-24", k, c.name);
            const bool present = boardPresent(BoardAi24, &cmd);
            switch (c.op) {
            case Ai24Op::IntZeroCal:
            case Ai24Op::SysZeroCal: {
                // A calibration leaves a new offset near mid-scale; the system
                // calibration also takes in the (simulated) front end.
                const int spread = c.op == Ai24Op::IntZeroCal ? 0x80 : 0x800;
                if (present)
                    reg.zeroCalReg =
                        uint32_t(int(kZeroCalNominal) +
                                 std::uniform_int_distribution<int>(-spread, spread)(m_rng));
                cmd.insert(QStringLiteral("zeroCalReg"), double(reg.zeroCalReg));
                break;
            }
            case Ai24Op::IntFullCal:
            case Ai24Op::SysFullCal: {
                const int spread = c.op == Ai24Op::IntFullCal ? 0x2000 : 0x8000;
                if (present)
                    reg.fullScaleReg =
                        uint32_t(int(kFullScaleNominal) +
                                 std::uniform_int_distribution<int>(-spread, spread)(m_rng));
                cmd.insert(QStringLiteral("fullScaleReg"), double(reg.fullScaleReg));
                break;
            }
            case Ai24Op::WriteConfig: {
                const uint32_t v = rd32(img, blk + kAi24CmdConfigValue);
                cmd.insert(QStringLiteral("value"), double(v));
                if (present) {
                    reg.configReg = v & kRegMask;
                    if (acq.started)
                        restart(acq, ai24Rate(k - 1), m_t);
                }
                break;
            }
            case Ai24Op::WriteMode: {
                const uint32_t v = rd32(img, blk + kAi24CmdModeValue);
                cmd.insert(QStringLiteral("value"), double(v));
                if (present) {
                    reg.modeReg = v & kRegMask;
                    if (acq.started)
                        restart(acq, ai24Rate(k - 1), m_t);
                }
                break;
            }
            case Ai24Op::WriteGain: {
                const uint16_t v = rd16(img, blk + kAi24CmdGainValue);
                cmd.insert(QStringLiteral("value"), v);
                if (present)
                    reg.extGain = v;
                break;
            }
            case Ai24Op::Read:
                break;
            }
            logCommand(cmd);
        }
    }
}

void Fixture::decodeAi12(const uint8_t *img)
{
    for (int k = 1; k <= int(kAi12Channels); ++k) {
        const size_t blk = ai12Cmd(k);
        if (!outMarker(img, blk, uint16_t(kAi12CmdMarker + k - 1), "AI-12 command", k))
            continue;
        Acquisition &acq = m_ai12[k - 1];
        const uint16_t acqWord = rd16(img, blk + kAi12CmdAcq);
        if (acqWord == kAcqStart || acqWord == kAcqStop) {
            const bool start = acqWord == kAcqStart;
            QJsonObject cmd = command("AI-12", k, start ? "start" : "stop");
            if (boardPresent(BoardAi12, &cmd)) {
                if (start)
                    restart(acq, m_settings->ai12[k - 1].rate, m_t);
                acq.started = start;
            }
            logCommand(cmd);
        } else if (acqWord) {
            protocol("AI-12 command", k, "unknown acquisition word");
        }
        if (rd16(img, blk + kAi12CmdWriteGain)) {
            const uint16_t v = rd16(img, blk + kAi12CmdGainValue);
            QJsonObject cmd = command("AI-12", k, "write-ext-gain");
            cmd.insert(QStringLiteral("value"), v);
            if (boardPresent(BoardAi12, &cmd))
                m_settings->ai12[k - 1].extGain = v;
            logCommand(cmd);
        }
        if (rd16(img, blk + kAi12CmdReadGain))
            logCommand(command("AI-12", k, "read-ext-gain"));
    }
}

void Fixture::decodeAo(const uint8_t *img)
{
    for (int b = 0; b < int(kAoBoards); ++b) {
        const size_t blk = kAoCmd[b];
        const char *board = boardName(BoardAo1 + b);
        if (!outMarker(img, blk, kAoCmdMarker[b], b == 0 ? "AO-1 command" : "AO-2 command", 0))
            continue;
        for (int i = 0; i < int(kAoOutputs); ++i) {
            if (rd16(img, blk + kAoCmdUpdate + 2 * size_t(i))) {
                const float mA = rdf32(img, blk + kAoCmdCurrent + 4 * size_t(i));
                QJsonObject cmd = command(board, i + 1, "set-current");
                // NaN or infinity cannot be written in JSON: log it as null.
                cmd.insert(QStringLiteral("value"),
                           std::isfinite(mA) ? QJsonValue(double(mA)) : QJsonValue());
                if (boardPresent(BoardAo1 + b, &cmd))
                    m_aoCurrent[b][i] = mA;
                logCommand(cmd);
            }
            if (rd16(img, blk + kAoCmdClear + 2 * size_t(i))) {
                QJsonObject cmd = command(board, i + 1, "clear");
                if (boardPresent(BoardAo1 + b, &cmd))
                    m_aoCurrent[b][i] = 0;
                logCommand(cmd);
            }
            if (rd16(img, blk + kAoCmdFaultQuery + 2 * size_t(i))) {
                QJsonObject cmd = command(board, i + 1, "fault-query");
                cmd.insert(QStringLiteral("openCircuit"), m_settings->aoOpen[b][i]);
                logCommand(cmd);
            }
        }
    }
}

void Fixture::decodeDo(const uint8_t *img)
{
    if (!outMarker(img, kDoCmd, kDoCmdMarker, "DO command", 0))
        return;
    struct Group {
        size_t update, states, count;
        uint8_t *out;
        const char *board;
        int presence; // -1: the CPU unit's own outputs, always there
    };
    const Group groups[] = {
        {kDoCmdDo8Update, kDoCmdDo8States, kDo8Outputs, m_do8, "DO-8", -1},
        {kDoCmdDo24Update, kDoCmdDo24States, kDo24Outputs, m_do24, "DO-24", BoardDo24}};
    for (const Group &g : groups) {
        if (!rd16(img, kDoCmd + g.update))
            continue;
        QJsonObject cmd = command(g.board, 0, "set-outputs");
        QJsonArray values;
        uint8_t states[kDo24Outputs];
        for (size_t i = 0; i < g.count; ++i) {
            states[i] = uint8_t(rd16(img, kDoCmd + g.states + 2 * i) & 0xFF);
            values.append(states[i]);
        }
        cmd.insert(QStringLiteral("values"), values);
        if (g.presence < 0 || boardPresent(g.presence, &cmd))
            std::memcpy(g.out, states, g.count);
        logCommand(cmd);
    }
}

void Fixture::decodeSelfCheckCmd(const uint8_t *img)
{
    if (!outMarker(img, kSelfCheckCmd, kSelfCheckCmdMarker, "self-check command", 0))
        return;
    const bool can = rd16(img, kSelfCheckCmd + kSelfCheckCmdCan) != 0;
    const bool serial = rd16(img, kSelfCheckCmd + kSelfCheckCmdSerial) != 0;
    if (can)
        logCommand(command("self-check", 0, "can-self-check"));
    if (serial)
        logCommand(command("self-check", 0, "serial-self-check"));
    if (can || serial)
        sendSelfCheck();
}

void Fixture::decodeConfig(const uint8_t *img)
{
    if (!outMarker(img, kCfgBlock, kCfgMarker, "configuration", 0))
        return;
    if (rd16(img, kCfgBlock + kCfgPending) != 1)
        return;
    const size_t canUpdate[2] = {kCfgCan1Update, kCfgCan2Update};
    const size_t canRate[2] = {kCfgCan1BitRate, kCfgCan2BitRate};
    for (int c = 0; c < int(kCanChannels); ++c) {
        if (rd16(img, kCfgBlock + canUpdate[c]) != 1)
            continue;
        m_canBitRate[c] = rd32(img, kCfgBlock + canRate[c]);
        QJsonObject cmd = command("CAN", c + 1, "config");
        cmd.insert(QStringLiteral("bitRate"), double(m_canBitRate[c]));
        logCommand(cmd);
    }
    static const char *const stopText[] = {"?", "0.5", "1", "1.5", "2"};
    static const char *const parityText[] = {"?", "none", "even", "odd"};
    for (int u = 1; u <= int(kUartChannels); ++u) {
        const size_t grp = kCfgBlock + cfgUart(u);
        if (rd16(img, grp + kCfgUartUpdate) != 1)
            continue;
        m_uartBaud[u - 1] = rd32(img, grp + kCfgUartBaudRate);
        m_uartStop[u - 1] = img[grp + kCfgUartStopBits];
        m_uartParity[u - 1] = img[grp + kCfgUartParity];
        const uint8_t stop = m_uartStop[u - 1], parity = m_uartParity[u - 1];
        QJsonObject cmd = command(uartBoard(u), uartPort(u), "config");
        cmd.insert(QStringLiteral("baudRate"), double(m_uartBaud[u - 1]));
        cmd.insert(QStringLiteral("stopBits"), stop);
        cmd.insert(QStringLiteral("parity"), parity);
        cmd.insert(QStringLiteral("line"),
                   QStringLiteral("%1 bit/s, %2 stop bits, parity %3")
                       .arg(m_uartBaud[u - 1])
                       .arg(QLatin1String(stopText[stop <= 4 ? stop : 0]))
                       .arg(QLatin1String(parityText[parity <= 3 ? parity : 0])));
        logCommand(cmd);
    }
}

// -------------------------------------------------------------- acquisition

double Fixture::ai24Rate(int ch) const
{
    const Ai24Settings &reg = m_settings->ai24[ch];
    const uint32_t fs = std::max<uint32_t>(1, reg.modeReg & kModeFilterWord);
    double rate = kAi24MasterRate / fs;
    if (reg.configReg & kConfigChop)
        rate /= (reg.modeReg & kModeSinc3) ? 3.0 : 4.0;
    return rate;
}

void Fixture::restart(Acquisition &acq, double rate, double t)
{
    acq.since = t;
    acq.produced = 0;
    acq.rate = rate;
}

// A board sends a block once it holds `block` samples. Its buffer keeps one
// more block's worth waiting; what converts beyond that is lost, as in a
// converter whose reader fell behind.
int Fixture::dueSamples(Acquisition &acq, double rate, int block, double t)
{
    if (!acq.started)
        return 0;
    if (rate != acq.rate)
        restart(acq, rate, t);
    if (acq.rate <= 0 || block <= 0)
        return 0;
    const uint64_t total = uint64_t(std::max(0.0, t - acq.since) * acq.rate);
    const uint64_t size = uint64_t(std::min<int>(block, int(kMaxSamples)));
    if (total < acq.produced + size)
        return 0;
    const uint64_t waiting = total - acq.produced;
    if (waiting > 2 * size) {
        m_stats->dropped += waiting - 2 * size;
        acq.produced = total - 2 * size;
    }
    return int(size);
}

// A block of half a second's worth, so that every 500 ms display tick of the
// console finds a fresh block with enough samples to filter (at least five).
int Fixture::ai24Block(int ch) const
{
    const int fixed = m_settings->ai24[ch].blockSize;
    if (fixed > 0)
        return fixed;
    const int half = int(ai24Rate(ch) * kAi24BlockSeconds);
    return std::max(kAi24MinBlock, std::min(half, int(kMaxSamples)));
}

// The time of the block's first sample, in microseconds of simulator time.
uint32_t Fixture::blockTimer(const Acquisition &acq) const
{
    const double t = acq.rate > 0 ? acq.since + double(acq.produced) / acq.rate : acq.since;
    return uint32_t(uint64_t(t * 1e6));
}

float Fixture::sample(double level, double noise)
{
    if (noise <= 0)
        return float(level);
    return float(level + std::uniform_real_distribution<double>(-noise, noise)(m_rng));
}

uint8_t Fixture::ai24Status(int ch) const
{
    const Ai24Settings &reg = m_settings->ai24[ch];
    if (reg.statusReg >= 0)
        return uint8_t(reg.statusReg);
    // CHD2..0: the lowest selected input channel.
    const uint32_t select = (reg.configReg >> kConfigChannelShift) & 0xFF;
    uint8_t chd = 0;
    while (chd < 7 && select && !(select & (1u << chd)))
        ++chd;
    return uint8_t((m_ai24[ch].started ? 0 : kStatusNotReady) | (chd & 7));
}

void Fixture::sendSelfCheck()
{
    m_selfCheckWrites = 2;
} // one write on each chip

// ------------------------------------------------------------------ writing

void Fixture::writeInbound(uint8_t *chip, double t, const WriteFaults &faults)
{
    InboundWriter w(chip, faults);
    w.clear();
    if (faults.random) {
        writeGarbage(w, faults.keepMarkers);
    } else {
        writeBoardWords(w);
        writeCan(w);
        writeUart(w);
        writeAi24(w, t);
        writeAi12(w, t);
        writeAoFaults(w);
        writeDi(w);
        writeSelfCheck(w, t);
        writeHeader(w);
    }
    w.commit();
}

void Fixture::writeGarbage(InboundWriter &w, bool keepMarkers)
{
    uint8_t *p = w.chip() + kInArea;
    for (size_t i = 0; i < kInClearSize; i += 4) {
        const uint32_t r = m_rng();
        std::memcpy(p + i, &r, std::min<size_t>(4, kInClearSize - i));
    }
    // Valid markers over random counts and data: the hardest input.
    if (keepMarkers)
        for (int r = 0; r < RegionCount; ++r)
            w.marker(r);
}

void Fixture::writeBoardWords(InboundWriter &w)
{
    struct BoardWords {
        int board;
        size_t connected, status;
    };
    const BoardWords boards[] = {{BoardAi24, kInAi24Connected, kInAi24Status},
                                 {BoardAi12, kInAi12Connected, kInAi12Status},
                                 {BoardAo1, kInAoConnected[0], kInAoStatus[0]},
                                 {BoardAo2, kInAoConnected[1], kInAoStatus[1]},
                                 {BoardDo24, kInDo24Connected, kInDo24Status}};
    for (const BoardWords &b : boards) {
        wr16(w.chip(), b.connected, m_settings->boards[b.board].connected ? 1 : 0);
        wr16(w.chip(), b.status, m_settings->boards[b.board].status);
    }
}

// Frames from the bus, at most one region's worth of records.
void Fixture::writeCan(InboundWriter &w)
{
    for (int ch = 1; ch <= int(kCanChannels); ++ch) {
        uint8_t *data = w.chip() + canRxRegion(ch) + kRegionData;
        std::deque<CanRecord> &q = m_canRx[ch - 1];
        const size_t n = std::min(q.size(), kCanRxRegionRecords);
        for (size_t i = 0; i < n; ++i)
            std::memcpy(data + i * kCanRxRecordSize, q[i].bytes, kCanRxRecordSize);
        q.erase(q.begin(), q.begin() + long(n));
        m_stats->canBack += n;
        w.count(RegionCan1 + ch - 1, uint16_t(n * kCanRxRecordSize));
        w.marker(RegionCan1 + ch - 1);
    }
}

// The loopback plugs return what was sent, in order.
void Fixture::writeUart(InboundWriter &w)
{
    for (int u = 1; u <= int(kUartChannels); ++u) {
        std::deque<uint8_t> &q = m_loop[u - 1];
        const size_t n = std::min(q.size(), kUartRxMaxBytes);
        std::copy(q.begin(), q.begin() + long(n), w.chip() + uartRxRegion(u) + kRegionData);
        q.erase(q.begin(), q.begin() + long(n));
        m_stats->serialBack += n;
        w.count(RegionUart1 + u - 1, uint16_t(n));
        w.marker(RegionUart1 + u - 1);
    }
}

// Every block carries the register file; samples while acquiring.
void Fixture::writeAi24(InboundWriter &w, double t)
{
    if (!m_settings->boards[BoardAi24].connected)
        return;
    uint8_t *chip = w.chip();
    for (int k = 1; k <= int(kAi24Channels); ++k) {
        const size_t blk = ai24Data(k);
        const Ai24Settings &reg = m_settings->ai24[k - 1];
        Acquisition &acq = m_ai24[k - 1];
        const int n = dueSamples(acq, ai24Rate(k - 1), ai24Block(k - 1), t);
        const uint32_t timer = blockTimer(acq);
        for (int i = 0; i < n; ++i)
            wrf32(chip, blk + kAi24DataSamples + 4 * size_t(i), sample(reg.level, reg.noise));
        acq.produced += uint64_t(n);
        m_stats->samples += uint64_t(n);
        wr32(chip, blk + kAi24DataConfigReg, reg.configReg);
        wr32(chip, blk + kAi24DataModeReg, reg.modeReg);
        wr16(chip, blk + kAi24DataStatusReg, ai24Status(k - 1));
        wr32(chip, blk + kAi24DataZeroCalReg, reg.zeroCalReg);
        wr32(chip, blk + kAi24DataFullScaleReg, reg.fullScaleReg);
        wr16(chip, blk + kAi24DataExtGain, reg.extGain);
        wrCounter(chip, blk + kAi24DataTimerHi, timer);
        w.count(RegionAi24Ch1 + k - 1, uint16_t(n));
        w.marker(RegionAi24Ch1 + k - 1);
    }
}

// All eight blocks, so that a channel at rest never hides the next.
void Fixture::writeAi12(InboundWriter &w, double t)
{
    if (!m_settings->boards[BoardAi12].connected)
        return;
    uint8_t *chip = w.chip();
    for (int k = 1; k <= int(kAi12Channels); ++k) {
        const size_t blk = ai12Data(k);
        const Ai12Settings &ch = m_settings->ai12[k - 1];
        Acquisition &acq = m_ai12[k - 1];
        const int n = dueSamples(acq, ch.rate, ch.blockSize, t);
        const uint32_t timer = blockTimer(acq);
        for (int i = 0; i < n; ++i)
            wrf32(chip, blk + kAi12DataSamples + 4 * size_t(i), sample(ch.level, ch.noise));
        acq.produced += uint64_t(n);
        m_stats->samples += uint64_t(n);
        wr16(chip, blk + kAi12DataExtGain, ch.extGain);
        wrCounter(chip, blk + kAi12DataTimerHi, timer);
        w.count(RegionAi12Ch1 + k - 1, uint16_t(n));
        w.marker(RegionAi12Ch1 + k - 1);
    }
}

// The open-circuit outputs the scenario names.
void Fixture::writeAoFaults(InboundWriter &w)
{
    for (int b = 0; b < int(kAoBoards); ++b) {
        if (!m_settings->boards[BoardAo1 + b].connected)
            continue;
        for (int i = 0; i < int(kAoOutputs); ++i)
            wr16(w.chip(), kAoFault[b] + kAoFaultWords + 2 * size_t(i),
                 m_settings->aoOpen[b][i] ? 1 : 0);
        w.marker(RegionAo1 + b);
    }
}

// Wired to DO8, or the scenario's input states.
void Fixture::writeDi(InboundWriter &w)
{
    const Settings &s = *m_settings;
    for (int i = 0; i < int(kDiCount); ++i) {
        const uint8_t state = s.diStuck[i] >= 0 ? uint8_t(s.diStuck[i])
                              : s.dioWired      ? (m_do8[i] ? 1 : 0)
                                                : s.diInputs[i];
        wr16(w.chip(), kDiInputs + 2 * size_t(i), state);
    }
    w.marker(RegionDi);
}

// The self-check and memory-check results, on the writes that still carry them.
void Fixture::writeSelfCheck(InboundWriter &w, double t)
{
    if (m_selfCheckWrites <= 0)
        return;
    uint8_t *chip = w.chip();
    const SelfCheckSettings &sc = m_settings->selfCheck;
    QJsonArray can, rs485, rs232;
    for (size_t c = 0; c < kCanChannels; ++c) {
        wr16(chip, kCanCheckCode + 2 * c, sc.can[c]);
        can.append(sc.can[c]);
    }
    for (size_t p = 0; p < kRs485Ports; ++p) {
        wr16(chip, kSerialCheckRs485Code + 2 * p, sc.rs485[p]);
        rs485.append(sc.rs485[p]);
    }
    for (size_t p = 0; p < kRs232Ports; ++p) {
        wr16(chip, kSerialCheckRs232Code + 2 * p, sc.rs232[p]);
        rs232.append(sc.rs232[p]);
    }
    wr16(chip, kMemCheckCode, sc.memoryCode);
    wr16(chip, kMemCheckResult, sc.memoryGood ? 1 : 0);
    w.marker(RegionCanCheck);
    w.marker(RegionSerialCheck);
    w.marker(RegionMemCheck);
    if (m_selfCheckWrites == 2) {
        QJsonObject obj;
        obj.insert(QStringLiteral("can"), can);
        obj.insert(QStringLiteral("rs485"), rs485);
        obj.insert(QStringLiteral("rs232"), rs232);
        obj.insert(QStringLiteral("memoryCode"), sc.memoryCode);
        obj.insert(QStringLiteral("memoryGood"), sc.memoryGood);
        event(t, "self-check-results", obj);
    }
    --m_selfCheckWrites;
}

// The co-processor's exchange counter, then the marker.
void Fixture::writeHeader(InboundWriter &w)
{
    wrCounter(w.chip(), kInCounterHi, m_counter++);
    w.marker(RegionHeader);
}

} // namespace sim
