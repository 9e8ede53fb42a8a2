// The simulated co-processor and the boards behind it. It decodes the outbound
// area that the console left on a chip (commands, frames, bytes, parameters)
// and writes the inbound area that the console takes in its next exchange
// with that chip. By default it is the factory test fixture: every board
// present, loopback plugs on the serial ports, CAN1 and CAN2 on one bus, DO8
// wired to DI8, analog channels streaming a steady level with a little noise.
#ifndef KOVRA_SIM_FIXTURE_H
#define KOVRA_SIM_FIXTURE_H

#include "sim/scenario.h"

#include "engine/image_layout.h"

#include <QJsonObject>

#include <cstdint>
#include <deque>
#include <random>

namespace sim {

class SimLog;
class InboundWriter;

// Totals shown in the status line.
struct Stats {
    uint64_t exchanges[2] = {0, 0}; // console exchanges seen, per chip
    uint64_t writes[2] = {0, 0};    // inbound areas written, per chip
    uint64_t commands = 0;          // commands decoded (log lines with a board)
    uint64_t serialOut = 0;         // bytes the console sent
    uint64_t serialBack = 0;        // bytes returned to the console
    uint64_t canOut = 0;            // frames the console sent
    uint64_t canBack = 0;           // frames delivered to the console
    uint64_t samples = 0;           // analog samples delivered
    uint64_t dropped = 0;           // bytes, frames or samples that did not fit a queue or block
    uint64_t protocol = 0;          // malformed outbound regions
    uint64_t missed = 0;            // console exchanges overwritten before we saw them
    uint64_t late = 0;              // writes still running when the console came back
};

// Faults applied to one inbound write.
struct WriteFaults {
    bool random = false;
    bool keepMarkers = false;
    bool markerOff[RegionCount] = {};
    uint16_t markerValue[RegionCount] = {};
    bool countOn[RegionCount] = {};
    uint16_t countValue[RegionCount] = {};
};

class Fixture
{
public:
    Fixture(Settings *settings, uint32_t seed, SimLog *log, Stats *stats);

    // The outbound header of an image: true when the header and the end
    // marker are in place, with the console's exchange counter in seq.
    static bool outboundHeader(const uint8_t *img, uint32_t *seq);

    // Decodes and carries out what one console exchange left in img (a copy
    // of the chip). t is the simulator's time in seconds.
    void decodeOutbound(const uint8_t *img, int chip, uint32_t seq, double t);
    // Writes the inbound area of a chip: data first, then counts, then markers.
    void writeInbound(uint8_t *chip, double t, const WriteFaults &faults);

    // Puts the self-check and memory-check results into the next writes.
    void sendSelfCheck();

    // Logs a simulator event ({"event": name, ...}).
    void event(double t, const char *name, QJsonObject fields = QJsonObject());

private:
    struct Acquisition {
        bool started = false;
        double since = 0;       // time of the first sample of the current run
        uint64_t produced = 0;  // samples delivered since then
        double rate = 0;        // samples per second the run was started with
        bool toldShort = false; // said that its blocks cannot carry the rate
    };
    struct CanRecord {
        uint8_t bytes[kovra::kCanRxRecordSize];
    };

    // decoding
    QJsonObject command(const char *board, int channel, const char *name) const;
    void logCommand(QJsonObject obj);
    void protocol(const char *region, int channel, const char *problem);
    bool outMarker(const uint8_t *img, size_t off, uint16_t marker, const char *region,
                   int channel);
    bool boardPresent(int board, QJsonObject *cmd) const;
    void decodeBoardWords(const uint8_t *img);
    void decodeCan(const uint8_t *img);
    void decodeUart(const uint8_t *img);
    void loopBack(int u, const uint8_t *data, size_t n);
    void decodeAi24(const uint8_t *img);
    void decodeAi12(const uint8_t *img);
    void decodeAo(const uint8_t *img);
    void decodeDo(const uint8_t *img);
    void decodeSelfCheckCmd(const uint8_t *img);
    void decodeConfig(const uint8_t *img);

    // acquisition
    double ai24Rate(int ch) const;
    void restart(Acquisition &acq, double rate, double t);
    int dueSamples(Acquisition &acq, double rate, int block, double t);
    void sayIfBlocksTooSmall(Acquisition &acq, const char *board, int channel, int block, double t);
    int ai24Block(int ch) const;
    uint32_t blockTimer(const Acquisition &acq) const;
    float sample(double level, double noise);
    uint8_t ai24Status(int ch) const;

    // writing: one writer per inbound region family
    void writeGarbage(InboundWriter &w, bool keepMarkers);
    void writeBoardWords(InboundWriter &w);
    void writeCan(InboundWriter &w);
    void writeUart(InboundWriter &w);
    void writeAi24(InboundWriter &w, double t);
    void writeAi12(InboundWriter &w, double t);
    void writeAoFaults(InboundWriter &w);
    void writeDi(InboundWriter &w);
    void writeSelfCheck(InboundWriter &w, double t);
    void writeHeader(InboundWriter &w);

    Settings *m_settings;
    SimLog *m_log;
    Stats *m_stats;
    std::mt19937 m_rng;

    // context of the exchange being decoded, for the log lines
    int m_chip = 0;
    uint32_t m_seq = 0;
    double m_t = 0;
    double m_protocolWindow = -1;
    int m_protocolLines = 0;

    Acquisition m_ai24[kovra::kAi24Channels];
    Acquisition m_ai12[kovra::kAi12Channels];
    std::deque<uint8_t> m_loop[kovra::kUartChannels];   // bytes on their way back, per UART
    std::deque<CanRecord> m_canRx[kovra::kCanChannels]; // frames waiting for CAN1, CAN2
    uint8_t m_do8[kovra::kDo8Outputs] = {};
    uint8_t m_do24[kovra::kDo24Outputs] = {};
    float m_aoCurrent[kovra::kAoBoards][kovra::kAoOutputs] = {};
    uint32_t m_canBitRate[kovra::kCanChannels];
    uint32_t m_uartBaud[kovra::kUartChannels];
    uint8_t m_uartStop[kovra::kUartChannels];
    uint8_t m_uartParity[kovra::kUartChannels];
    uint32_t m_counter = 0; // the co-processor's exchange counter
    // bytes each loopback plug has taken, for the serial faults
    uint64_t m_uartBack[kovra::kUartChannels] = {};
    // frames put on the bus from CAN1, CAN2, for the drop faults
    uint64_t m_canSent[kovra::kCanChannels] = {};
    int m_selfCheckWrites = 0; // writes that still carry the self-check results
};

} // namespace sim

#endif
