/*
 * Keeps one process-wide table of atomic counters by kind and channel. count() adds to it, and
 * totals() returns a copy to which it adds the transmit batches the API counted as replaced. The
 * name functions turn the same indices into text for reports.
 */
#include "app/loss_counter.h"

#include "api/kovra-q580-func.h"

#include <atomic>

namespace loss {

namespace {

std::atomic<uint64_t> g_counts[KindCount][ChannelCount];

// the channels run CAN1, CAN2, then the ports in UART order, as the image layout names them
static_assert(Can1 == 0 && Rs485_1 == KOVRA_CAN_CHANNEL_COUNT &&
                  Rs232_1 == KOVRA_CAN_CHANNEL_COUNT + KOVRA_RS485_CHANNEL_COUNT &&
                  ChannelCount == KOVRA_CAN_CHANNEL_COUNT + KOVRA_UART_CHANNEL_COUNT,
              "loss channels follow the layout's name tables");
const char *const kKindNames[KindCount] = {"receive buffer full", "log cleared",
                                           "transmit batch replaced"};

} // namespace

// The ports follow the CAN channels: Rs485_2 is 3, less the 2 CAN channels gives entry 1 of
// kUartNames.
const char *channelName(int channel)
{
    if (channel >= 0 && channel < KOVRA_CAN_CHANNEL_COUNT)
        return kovra::kCanNames[channel];
    if (channel >= KOVRA_CAN_CHANNEL_COUNT && channel < ChannelCount)
        return kovra::kUartNames[channel - KOVRA_CAN_CHANNEL_COUNT];
    return "?";
}

const char *kindName(int kind)
{
    return kind >= 0 && kind < KindCount ? kKindNames[kind] : "?";
}

const char *unitName(int kind, int channel)
{
    if (kind == LogCleared)
        return "lines";
    return channel == Can1 || channel == Can2 ? "frames" : "bytes";
}

void count(Kind kind, Channel channel, uint64_t n)
{
    // An index outside the table is ignored; rs232(3), for example, equals ChannelCount.
    if (n && kind >= 0 && kind < KindCount && channel >= 0 && channel < ChannelCount)
        g_counts[kind][channel].fetch_add(n, std::memory_order_relaxed);
}

uint64_t Totals::lost() const
{
    uint64_t s = 0;
    // LogCleared fails isLoss(), so its row adds nothing.
    for (int k = 0; k < KindCount; ++k)
        for (int c = 0; isLoss(k) && c < ChannelCount; ++c)
            s += n[k][c];
    return s;
}

Totals totals()
{
    // Each cell is loaded on its own, so counts added meanwhile may show in some cells and not in
    // others.
    Totals t;
    for (int k = 0; k < KindCount; ++k)
        for (int c = 0; c < ChannelCount; ++c)
            t.n[k][c] = g_counts[k][c].load(std::memory_order_relaxed);
    // the API counts its own replacements
    for (int k = 1; k <= 2; ++k)
        t.n[TransmitReplaced][can(k)] += KOVRAGetCanxTxReplaced(unsigned(k));
    // The API numbers its channels from 1, as rs485() does: k = 4 gives 2 + 4 - 1 = 5, Rs485_4.
    for (int k = 1; k <= 4; ++k)
        t.n[TransmitReplaced][rs485(k)] += KOVRAGetRS485xTxReplaced(unsigned(k));
    for (int k = 1; k <= 2; ++k)
        t.n[TransmitReplaced][rs232(k)] += KOVRAGetRS232xTxReplaced(unsigned(k));
    return t;
}

} // namespace loss
