// The fixture's state and what both directions share: the log lines, the
// boards' presence and the simulated acquisition. The console's commands are
// decoded in outbound_decode.cpp, the answers written in inbound_write.cpp.
#include "sim/fixture.h"

#include "sim/simlog.h"

#include "engine/image_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace kovra;

namespace sim {

namespace {

// Malformed regions are counted always but logged at most this often.
constexpr int kProtocolLinesPerSecond = 20;

// Converter register fields the simulation follows.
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

// A command for a board that is not plugged in goes nowhere; the log says so.
bool Fixture::boardPresent(int board, QJsonObject *cmd) const
{
    if (m_settings->boards[board].connected)
        return true;
    cmd->insert(QStringLiteral("ignored"), QStringLiteral("board absent"));
    return false;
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
    acq.toldShort = false;
}

// One block per exchange is all the console takes. The AI-24 rate follows the console's mode
// register, so a scenario's fixed block size may fall short of it at run time: what it cannot
// carry is dropped, and that is said once per run of the channel, not only counted.
void Fixture::sayIfBlocksTooSmall(Acquisition &acq, const char *board, int channel, int block,
                                  double t)
{
    const double carried = double(block) * kExchangesPerSecond;
    if (!acq.started || acq.toldShort || acq.rate <= carried)
        return;
    acq.toldShort = true;
    std::fprintf(stderr,
                 "kovra-sim: %s CH%d: blocks of %d samples, one per 10 ms exchange, carry at most "
                 "%.0f samples/s, below its rate of %g/s: the rest is dropped\n",
                 board, channel, block, carried, acq.rate);
    std::fflush(stderr);
    event(t, "blocks-too-small",
          {{QStringLiteral("board"), QLatin1String(board)},
           {QStringLiteral("channel"), channel},
           {QStringLiteral("blockSize"), block},
           {QStringLiteral("rate"), acq.rate},
           {QStringLiteral("carried"), carried}});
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

} // namespace sim
