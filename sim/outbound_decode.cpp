// Decoding what the console left in the outbound area of a chip: commands,
// frames, bytes and parameters, carried out on the simulated boards. The
// counterpart of the engine's outbound pass (engine/psram_write.cpp). Every
// length comes from the console and is bounded against the region first.
#include "sim/fixture.h"

#include "sim/simlog.h"

#include "engine/image_layout.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace kovra;

namespace sim {

namespace {

// Bytes and frames waiting to come back are capped: a console that sends
// faster than the image carries loses the excess here, as a full FIFO would.
constexpr size_t kLoopbackCap = 64 * 1024;
// Counted in frames for each receiving channel, where the loopback cap above counts bytes.
constexpr size_t kCanQueueCap = 4096;

// Serial ports are numbered from 1 in one run, RS485 first. With four RS485 ports, for example,
// port 5 would be RS232 port 1.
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
    // The bytes 0x0A 0xFF give "0a ff". The reserve of three characters a byte is one more than
    // needed, as the first byte has no space before it.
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
    // One value for all the read-backs, since they differ only in the name logged.
    Read
};
struct Ai24Command {
    // Byte offset within the channel's command block; a nonzero word there asks for the command.
    size_t word;
    const char *name;
    Ai24Op op;
};
// The order of the rows is the order of execution. Start and stop are not here because they are
// two values of a single word, which decodeAi24 tests itself.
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
constexpr uint32_t kRegMask = 0xFFFFFF; // 24-bit registers
// Half of the 24-bit range. The widest calibration spread, 0x800 either way, gives 0x7FF800 to
// 0x800800, so the result needs no mask.
constexpr uint32_t kZeroCalNominal = 0x800000;
constexpr uint32_t kFullScaleNominal = 0x500000;

} // namespace

bool Fixture::outMarker(const uint8_t *img, size_t off, uint16_t marker, const char *region,
                        int channel)
{
    // A false result makes the caller skip the whole block, so no length or command is taken from
    // an area without its marker. Blocks that belong to no channel pass channel 0.
    if (rd16(img, off) == marker)
        return true;
    protocol(region, channel, "marker missing");
    return false;
}
// ----------------------------------------------------------------- decoding

void Fixture::decodeOutbound(const uint8_t *img, int chip, uint32_t seq, double t)
{
    // Set before any decoder runs. The CAN stamps and the acquisition restarts all use m_t, so
    // everything in one exchange happens at one instant.
    m_chip = chip;
    m_seq = seq;
    m_t = t;
    // Comes before decodeAi24, so a sync acts on converters that were already running. One started
    // in the same exchange is not reached by it, but its own start restarts it at the same m_t.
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
    // These words have no marker of their own; any nonzero value is a query. Nothing on the board
    // changes, so the query is only logged.
    for (const Query &q : queries)
        if (rd16(img, q.word))
            logCommand(command(boardName(q.board), 0, "connect-query"));

    if (rd16(img, kOutAi24SyncCmd)) {
        QJsonObject cmd = command("AI-24", 0, "sync");
        // The pattern of the decoders below: an absent board loses the effect of a command, but
        // the command is logged all the same.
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
        // The marker differs by channel, the base value plus ch - 1, so a region carrying the
        // other channel's marker is skipped.
        const size_t region = canTxRegion(ch);
        if (!outMarker(img, region + kRegionMarker, uint16_t(kCanTxMarker + ch - 1), "CAN transmit",
                       ch))
            continue;
        // Zero means nothing to send and is not logged.
        size_t len = rd16(img, region + kRegionLength);
        if (len == 0)
            continue;
        if (len > kCanTxDataSize) {
            protocol("CAN transmit", ch, "length past the region");
            // Cut down, not refused: the records that lie inside the region are still sent.
            len = kCanTxDataSize;
        }
        if (len % kCanTxRecordSize)
            protocol("CAN transmit", ch, "length not a whole number of records");
        // The division leaves out a partial record at the end. If records were 16 bytes, a length
        // of 40 would give two frames and ignore the last 8 bytes.
        const size_t n = len / kCanTxRecordSize;
        QJsonArray frames;
        // Crossed over: frames from channel 1 go to index 1, which is channel 2, and those from
        // channel 2 to index 0.
        std::deque<CanRecord> &bus = m_canRx[ch == 1 ? 1 : 0];
        // Through 64 bits first, because converting a double too large for 32 bits is undefined.
        // The stamp then wraps about every 71.6 minutes: 4295 s is 4295000000 us and gives 32704.
        // All frames of one exchange share it.
        const uint32_t stamp = uint32_t(uint64_t(m_t * 1e6));
        for (size_t i = 0; i < n; ++i) {
            CanTxFrame tx;
            // Copied because the record's place in the image need not be aligned for the
            // structure.
            std::memcpy(&tx, img + region + kRegionData + i * kCanTxRecordSize, sizeof tx);
            if (m_log->enabled()) {
                QJsonObject f;
                f.insert(QStringLiteral("id"), double(tx.Id));
                f.insert(QStringLiteral("dlc"), tx.Dlc);
                f.insert(QStringLiteral("data"), hexBytes(tx.Data, sizeof tx.Data));
                frames.append(f);
            }
            // Without a bus the frames are still logged and counted as sent, but m_canSent stands
            // still.
            if (!m_settings->canBus)
                continue;
            const uint32_t dropEvery = m_settings->canDropEvery[ch - 1];
            // Counts from 1 and across exchanges: with a value of 3, frames 3, 6 and 9 are lost
            // however they are spread over the exchanges. A frame later refused by a full queue
            // has been counted too.
            const uint64_t sent = ++m_canSent[ch - 1];
            if (dropEvery && sent % dropEvery == 0)
                continue; // a scenario's broken channel: the frame never reaches the other
            // The new frame is lost and those already waiting keep their place. Only these losses
            // count as dropped, not the scenario's.
            if (bus.size() >= kCanQueueCap) {
                ++m_stats->dropped;
                continue;
            }
            // The other controller on the bus receives the frame unchanged,
            // stamped with the bus time in microseconds.
            CanRxFrame rx = {};
            // rx starts zeroed, so whatever is not assigned here reaches the console as zero.
            rx.Id = tx.Id;
            rx.Dlc = tx.Dlc;
            std::memcpy(rx.Data, tx.Data, sizeof rx.Data);
            rx.TimeStamp = stamp;
            CanRecord rec;
            std::memcpy(rec.bytes, &rx, sizeof rec.bytes);
            bus.push_back(rec);
        }
        // Counts what the console sent, including frames that were lost on the way.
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
            // As for CAN, the excess is cut off and the bytes inside the region are used.
            n = kUartTxDataSize;
        }
        const uint8_t *data = img + region + kRegionData;
        QJsonObject cmd = command(uartBoard(u), uartPort(u), "send");
        cmd.insert(QStringLiteral("count"), int(n));
        // The hex text is built only for a log that is open; the command itself does not need it.
        if (m_log->enabled())
            cmd.insert(QStringLiteral("data"), hexBytes(data, n));
        logCommand(cmd);
        m_stats->serialOut += n;
        if (!m_settings->loopback[u - 1])
            continue;
        // The queue belongs to the port the cable leads to, not to the sender, so the room depends
        // on what waits there.
        std::deque<uint8_t> &q = m_loop[m_settings->serialWiring[u - 1]];
        // The min keeps the unsigned subtraction from wrapping. With 65000 bytes waiting there is
        // room for 536; of 600 sent, the first 536 go back and 64 count as dropped.
        const size_t room = kLoopbackCap - std::min(kLoopbackCap, q.size());
        loopBack(u, data, std::min(n, room));
        m_stats->dropped += n - std::min(n, room);
    }
}

// The plug returns what was sent, on the port its cable leads to, unless the
// scenario breaks the port: every Nth byte it takes comes back inverted, or
// not at all.
void Fixture::loopBack(int u, const uint8_t *data, size_t n)
{
    std::deque<uint8_t> &q = m_loop[m_settings->serialWiring[u - 1]];
    const SerialFault &f = m_settings->serialFault[u - 1];
    // The shortcut advances the count as well, so a fault that begins later goes on from the bytes
    // already returned.
    if (!f.corruptEvery && !f.dropEvery) {
        q.insert(q.end(), data, data + n);
        m_uartBack[u - 1] += n;
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        // Counts from 1 across calls. With corruptEvery 4 and dropEvery 6, bytes 4 and 8 come back
        // inverted and byte 6 is lost; byte 12 matches both and is lost, since the drop is tested
        // first.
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
        // One word with two valid values, so a block cannot ask for start and stop together. It is
        // handled before the table: a start and a register write in one block restart the channel
        // twice, both at m_t, the second time after the new value is stored.
        const uint16_t acqWord = rd16(img, blk + kAi24CmdAcq);
        if (acqWord == kAcqStart || acqWord == kAcqStop) {
            const bool start = acqWord == kAcqStart;
            QJsonObject cmd = command("AI-24", k, start ? "start" : "stop");
            if (boardPresent(BoardAi24, &cmd)) {
                if (start)
                    restart(acq, ai24Rate(k - 1), m_t);
                // Start and stop both end here; a stop changes nothing else.
                acq.started = start;
            }
            logCommand(cmd);
        } else if (acqWord) {
            protocol("AI-24 command", k, "unknown acquisition word");
        }
        // Several commands may be set in one block, and each gets its own log entry.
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
                // Worked out in signed numbers because the draw may be negative: the internal
                // calibration gives 0x7FFF80 to 0x800080.
                if (present)
                    reg.zeroCalReg =
                        uint32_t(int(kZeroCalNominal) +
                                 std::uniform_int_distribution<int>(-spread, spread)(m_rng));
                // Logs the register as it stands now, which is the old value when the board is
                // absent.
                cmd.insert(QStringLiteral("zeroCalReg"), double(reg.zeroCalReg));
                break;
            }
            case Ai24Op::IntFullCal:
            case Ai24Op::SysFullCal: {
                const int spread = c.op == Ai24Op::IntFullCal ? 0x2000 : 0x8000;
                // With the larger spread the result lies between 0x4F8000 and 0x508000, again
                // within 24 bits.
                if (present)
                    reg.fullScaleReg =
                        uint32_t(int(kFullScaleNominal) +
                                 std::uniform_int_distribution<int>(-spread, spread)(m_rng));
                cmd.insert(QStringLiteral("fullScaleReg"), double(reg.fullScaleReg));
                break;
            }
            case Ai24Op::WriteConfig: {
                const uint32_t v = rd32(img, blk + kAi24CmdConfigValue);
                // Logged as the console wrote it, while the register keeps the low 24 bits:
                // 0x01123456 is stored as 0x123456.
                cmd.insert(QStringLiteral("value"), double(v));
                if (present) {
                    reg.configReg = v & kRegMask;
                    // A running channel begins afresh at this exchange, with the rate asked for
                    // after the register is stored. A stopped one only keeps the new value for its
                    // next start.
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
                    // Same rule as for the configuration register; a gain write, below, restarts
                    // nothing.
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
                // The rate comes from the fixture settings here, where the AI-24 goes through
                // ai24Rate.
                if (start)
                    restart(acq, m_settings->ai12[k - 1].rate, m_t);
                acq.started = start;
            }
            logCommand(cmd);
        } else if (acqWord) {
            protocol("AI-12 command", k, "unknown acquisition word");
        }
        // The request has a word apart from the value, so a gain of 0 can be written.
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
        // Relies on the two AO boards having consecutive numbers.
        const char *board = boardName(BoardAo1 + b);
        if (!outMarker(img, blk, kAoCmdMarker[b], b == 0 ? "AO-1 command" : "AO-2 command", 0))
            continue;
        for (int i = 0; i < int(kAoOutputs); ++i) {
            // Requests are 2 bytes an output and currents 4: for the third output, i = 2, the
            // request is 4 bytes into its table and the current 8.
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
            // Tested after the update, so an output with both set in one exchange ends at 0.
            if (rd16(img, blk + kAoCmdClear + 2 * size_t(i))) {
                QJsonObject cmd = command(board, i + 1, "clear");
                if (boardPresent(BoardAo1 + b, &cmd))
                    m_aoCurrent[b][i] = 0;
                logCommand(cmd);
            }
            if (rd16(img, blk + kAoCmdFaultQuery + 2 * size_t(i))) {
                QJsonObject cmd = command(board, i + 1, "fault-query");
                // Taken from the settings without asking whether the board is present.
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
    // Both groups share one block and one marker and differ only in offsets, size and target, so
    // one loop serves them.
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
        // Sized for the DO-24 and used for both groups; a group's count must not exceed it.
        uint8_t states[kDo24Outputs];
        for (size_t i = 0; i < g.count; ++i) {
            // Each state is a 16-bit word of which the low byte counts: 0x0101 gives 1.
            states[i] = uint8_t(rd16(img, kDoCmd + g.states + 2 * i) & 0xFF);
            values.append(states[i]);
        }
        cmd.insert(QStringLiteral("values"), values);
        // The presence test comes first, so -1 never reaches boardPresent. The outputs of a group
        // are replaced together, after all have been read.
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
    // One call even when both checks are asked for in the same exchange.
    if (can || serial)
        sendSelfCheck();
}

void Fixture::decodeConfig(const uint8_t *img)
{
    if (!outMarker(img, kCfgBlock, kCfgMarker, "configuration", 0))
        return;
    // Exactly 1, unlike the command words, where any nonzero value counts; the update flags below
    // follow the same rule.
    if (rd16(img, kCfgBlock + kCfgPending) != 1)
        return;
    const size_t canUpdate[2] = {kCfgCan1Update, kCfgCan2Update};
    const size_t canRate[2] = {kCfgCan1BitRate, kCfgCan2BitRate};
    for (int c = 0; c < int(kCanChannels); ++c) {
        // Each channel has its own flag, so one that is not marked keeps the settings it had.
        if (rd16(img, kCfgBlock + canUpdate[c]) != 1)
            continue;
        m_canBitRate[c] = rd32(img, kCfgBlock + canRate[c]);
        QJsonObject cmd = command("CAN", c + 1, "config");
        cmd.insert(QStringLiteral("bitRate"), double(m_canBitRate[c]));
        logCommand(cmd);
    }
    // Indexed by the console's code; entry 0 stands for a code that is not known.
    static const char *const stopText[] = {"?", "0.5", "1", "1.5", "2"};
    static const char *const parityText[] = {"?", "none", "even", "odd"};
    for (int u = 1; u <= int(kUartChannels); ++u) {
        const size_t grp = kCfgBlock + cfgUart(u);
        if (rd16(img, grp + kCfgUartUpdate) != 1)
            continue;
        m_uartBaud[u - 1] = rd32(img, grp + kCfgUartBaudRate);
        // Stop bits and parity are single bytes, read straight from the image; the baud rate is 32
        // bits wide.
        m_uartStop[u - 1] = img[grp + kCfgUartStopBits];
        m_uartParity[u - 1] = img[grp + kCfgUartParity];
        const uint8_t stop = m_uartStop[u - 1], parity = m_uartParity[u - 1];
        QJsonObject cmd = command(uartBoard(u), uartPort(u), "config");
        cmd.insert(QStringLiteral("baudRate"), double(m_uartBaud[u - 1]));
        cmd.insert(QStringLiteral("stopBits"), stop);
        cmd.insert(QStringLiteral("parity"), parity);
        // A readable form beside the raw codes. Codes past the tables use entry 0, which keeps the
        // index inside them: stop code 3 reads "1.5" and 7 reads "?".
        cmd.insert(QStringLiteral("line"),
                   QStringLiteral("%1 bit/s, %2 stop bits, parity %3")
                       .arg(m_uartBaud[u - 1])
                       .arg(QLatin1String(stopText[stop <= 4 ? stop : 0]))
                       .arg(QLatin1String(parityText[parity <= 3 ? parity : 0])));
        logCommand(cmd);
    }
}
} // namespace sim
