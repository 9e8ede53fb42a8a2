// Layout of one input of the inbound-pass fuzzer: the 30036-byte exchange
// image as the co-processor left it, then a trailer that puts the mailboxes in
// a chosen state before the pass runs. A shorter input is padded with zeros;
// an input without a trailer runs with every callback registered, empty
// mailboxes and one pass.
//
// The seed generator and the fuzz target share this one definition.
#ifndef KOVRA_FUZZ_INPUT_H
#define KOVRA_FUZZ_INPUT_H

#include "engine/image_layout.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kovra {
namespace fuzz {

constexpr size_t kTrailer = kImageSize;

// CAN receive mailbox counts before the pass (any 16-bit value).
constexpr size_t kTrCanRxCount = kTrailer + 0; // 2 words, CAN1 then CAN2
// One bit per callback slot; a clear bit leaves the slot empty. Bits 0..3
// AI-24 1..4, 4..11 AI-12 1..8, 12..17 UART 1..6, 18..19 CAN 1..2. The
// bits are stored inverted so that a trailer of zeros registers everything.
constexpr size_t kTrCallbacksOff = kTrailer + 4; // 32-bit
constexpr int kCallbackSlots = 20;
// Number of inbound passes over the same image, minus one (mod 4): a pass
// without a registered CAN consumer leaves the records in the mailbox, so the
// next pass appends to them.
constexpr size_t kTrRounds = kTrailer + 8; // byte
// Bit 0: run the outbound pass after the inbound pass, with the transmit
// counters below (any value, as a mailbox could hold after a fault).
constexpr size_t kTrFlags = kTrailer + 9; // byte
constexpr uint8_t kTrRunOutbound = 1;
// The lean-copy target fills every other mailbox with this byte before the pass.
constexpr size_t kTrMailboxFill = kTrailer + 10; // byte
constexpr size_t kTrUartTxCount = kTrailer + 12; // 6 × 32-bit, UART 1..6
constexpr size_t kTrCanTxCount = kTrailer + 36;  // 2 words, CAN1 then CAN2
constexpr size_t kInputSize = kTrailer + 40;

// Trailer fields lie past the image, where the image accessors do not reach.
template <typename T> inline T rdTrailer(const uint8_t *in, size_t off)
{
    T v;
    std::memcpy(&v, in + off, sizeof v);
    return v;
}
template <typename T> inline void wrTrailer(uint8_t *in, size_t off, T v)
{
    std::memcpy(in + off, &v, sizeof v);
}

} // namespace fuzz
} // namespace kovra

#endif
