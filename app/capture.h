// Capture of what passes, to files in the formats the field's tools read, opt-in with
// KOVRA_CAPTURE_DIR (the console writes no files otherwise):
//   can.log       CAN frames both directions, candump log format: (1734859200.123456) can1
//   0000012A#DEADBEEF serial.log    one line per batch: time, port, TX or RX, hex bytes analog.csv
//   time,channel,volts: one row per AI-24 or AI-12 sample, the block's arrival time results.jsonl
//   handshake and self-check results, one JSON object per line
// The hand-over functions never block and never touch a file: they copy into a bounded queue
// (a full queue drops the record and counts it) that a writer thread of its own turns into text
// and writes. Each file is limited in size (KOVRA_CAPTURE_MAX_MB, 64 by default) and rotated once
// (name.1 keeps the previous part). A file that cannot be written stops the capture with one
// line on standard error; the console runs on. So does a limit that is not a whole number of
// MiB, a directory that others may write or that is neither ours nor root's, and a file under
// one of the names that is not a regular file of our own (a link, a FIFO): nothing is written
// through it and nothing waits on it.
#ifndef KOVRA_CAPTURE_H
#define KOVRA_CAPTURE_H

#include "api/kovra-q580-func.h"

#include <QString>

#include <cstdint>

class QJsonObject;

namespace capture {

// Starts when KOVRA_CAPTURE_DIR names a directory (created if missing); false when not set.
bool startFromEnvironment();
// Starts capturing into dir with a limit per file in bytes; a running capture is stopped first.
void start(const QString &dir, uint64_t fileLimit);
// Writes what is queued, then stops. Call it after the engine has stopped.
void stop();

enum class State { Off, Running, Failed };
struct Status {
    State state = State::Off;
    QString dir;
    QString error;        // why it stopped, when Failed
    uint64_t dropped = 0; // records the full queue could not take
    uint64_t written = 0; // bytes written
};
Status status();

// Hand-overs, from any thread. CAN and serial channels as loss::Channel (CAN1 .. RS232-2).
void canReceived(int canChannel, const CanRxFrame *frames, unsigned count);
void canSent(int canChannel, const CanTxFrame *frames, unsigned count);
void serial(int lossChannel, bool sent, const uint8_t *data, unsigned length);
void samples(bool ai24, int channel, const float *values, unsigned count);
// One result object; the time is added.
void result(const QJsonObject &obj);
// The self-check and memory-check results as the self-check page fetched them.
void selfCheck(const __CAN_Check_Rst can[KOVRA_CAN_CHANNEL_COUNT],
               const __RS422_Check_Rst rs485[KOVRA_RS485_CHANNEL_COUNT],
               const __RS422_Check_Rst rs232[KOVRA_RS232_CHANNEL_COUNT],
               const __DATARECBRD_MemCheck_Rst &memory);

} // namespace capture

#endif
