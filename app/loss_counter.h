// Counters of what the console drops by design, per communication channel:
// received data beyond a full window receive buffer (2048 bytes, 2050 frames),
// log lines emptied by a page's 500-item clear, transmit batches that the next
// batch replaced before an exchange took them (counted by the API). Counting is a relaxed atomic
// add, safe from the engine's thread; the indicator reads the totals on the GUI thread.
// Only the buffers and the batches are data lost before anyone could see them; a log's clear
// empties lines that were shown, a normal thing on a busy channel, and is counted apart.
#ifndef KOVRA_LOSS_COUNTER_H
#define KOVRA_LOSS_COUNTER_H

#include <cstdint>

namespace loss {

enum Channel { Can1, Can2, Rs485_1, Rs485_2, Rs485_3, Rs485_4, Rs232_1, Rs232_2, ChannelCount };
enum Kind { ReceiveBuffer, LogCleared, TransmitReplaced, KindCount };
// Whether a kind counts data lost before it could be shown.
inline bool isLoss(int kind)
{
    return kind == ReceiveBuffer || kind == TransmitReplaced;
}

// CAN1, RS485-3, ...; "frames", "bytes" or "lines" for what a kind counts there.
const char *channelName(int channel);
const char *unitName(int kind, int channel);
const char *kindName(int kind);
// The channel of CAN channel 1..2, RS485 channel 1..4, RS232 channel 1..2.
inline Channel can(int k)
{
    return Channel(Can1 + k - 1);
}
inline Channel rs485(int k)
{
    return Channel(Rs485_1 + k - 1);
}
inline Channel rs232(int k)
{
    return Channel(Rs232_1 + k - 1);
}

void count(Kind kind, Channel channel, uint64_t n);
// The receive buffer of a channel took `taken` of `offered` frames or bytes.
inline void receiveBuffer(Channel channel, uint64_t offered, uint64_t taken)
{
    if (offered > taken)
        count(ReceiveBuffer, channel, offered - taken);
}
// A page log of the channel was emptied on reaching its limit, losing `lines`.
inline void logCleared(Channel channel, uint64_t lines)
{
    count(LogCleared, channel, lines);
}

// Totals since the program started.
struct Totals {
    uint64_t n[KindCount][ChannelCount] = {};
    uint64_t lost() const; // of the kinds that are losses
};
Totals totals();

} // namespace loss

#endif
