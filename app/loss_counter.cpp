#include "app/loss_counter.h"

#include "api/kovra-q580-func.h"

#include <atomic>
#include <cstring>

namespace loss {

namespace {

std::atomic<uint64_t> g_counts[KindCount][ChannelCount];

const char *const kChannelNames[ChannelCount] = {"CAN1",    "CAN2",    "RS485-1", "RS485-2",
                                                 "RS485-3", "RS485-4", "RS232-1", "RS232-2"};
const char *const kKindNames[KindCount] = {"receive buffer full", "log cleared",
                                           "transmit batch replaced"};

} // namespace

const char *channelName(int channel)
{
    return channel >= 0 && channel < ChannelCount ? kChannelNames[channel] : "?";
}

Channel byName(const char *name)
{
    for (int c = 0; c < ChannelCount; ++c)
        if (name && std::strcmp(name, kChannelNames[c]) == 0)
            return Channel(c);
    return ChannelCount;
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
    if (n && kind >= 0 && kind < KindCount && channel >= 0 && channel < ChannelCount)
        g_counts[kind][channel].fetch_add(n, std::memory_order_relaxed);
}

uint64_t Totals::sum() const
{
    uint64_t s = 0;
    for (const auto &kind : n)
        for (uint64_t v : kind)
            s += v;
    return s;
}

Totals totals()
{
    Totals t;
    for (int k = 0; k < KindCount; ++k)
        for (int c = 0; c < ChannelCount; ++c)
            t.n[k][c] = g_counts[k][c].load(std::memory_order_relaxed);
    // the API counts its own replacements
    for (int k = 1; k <= 2; ++k)
        t.n[TransmitReplaced][can(k)] += KOVRAGetCanxTxReplaced(unsigned(k));
    for (int k = 1; k <= 4; ++k)
        t.n[TransmitReplaced][rs485(k)] += KOVRAGetRS485xTxReplaced(unsigned(k));
    for (int k = 1; k <= 2; ++k)
        t.n[TransmitReplaced][rs232(k)] += KOVRAGetRS232xTxReplaced(unsigned(k));
    return t;
}

} // namespace loss
