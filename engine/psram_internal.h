// State shared by the cycle and the two passes of the exchange engine.
#ifndef KOVRA_PSRAM_INTERNAL_H
#define KOVRA_PSRAM_INTERNAL_H

#include "engine/image_layout.h"

#include <cstddef>
#include <cstdint>

namespace kovra {

// The local image of the chip being exchanged; the passes work on *Psram,
// which they set to PSRAM1 on entry.
extern uint8_t PSRAM1[kImageSize];
extern uint8_t *Psram;

// True once a stop was asked for from the engine's own thread (a callback):
// the pass calls no further callback and the exchange is not written back.
bool engineStopping();

// The chip copies of an exchange; each returns the bytes it moved over the bus. copyInbound
// reads only what the inbound pass reads into an image the caller zeroed; copyWholeIn reads
// every byte (the reference the lean copy is checked against); copyOut writes every byte.
size_t copyInbound(uint8_t *img, const volatile uint8_t *chip);
size_t copyWholeIn(uint8_t *img, const volatile uint8_t *chip);
size_t copyOut(volatile uint8_t *chip, const uint8_t *img);

// Empties the CAN transmit records still being carried; under the transmit lock.
void resetCanCarry();

} // namespace kovra

#endif
