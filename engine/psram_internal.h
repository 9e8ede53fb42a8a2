// State shared by the cycle and the two passes of the exchange engine.
#ifndef KOVRA_PSRAM_INTERNAL_H
#define KOVRA_PSRAM_INTERNAL_H

#include "engine/image_layout.h"

#include <cstdint>

namespace kovra {

// The local image of the chip being exchanged; the passes work on *Psram,
// which they set to PSRAM1 on entry.
extern uint8_t PSRAM1[kImageSize];
extern uint8_t *Psram;

// True once a stop was asked for from the engine's own thread (a callback):
// the pass calls no further callback and the exchange is not written back.
bool engineStopping();

// Empties the CAN transmit records still being carried; under the transmit lock.
void resetCanCarry();

} // namespace kovra

#endif
