// The exchange engine: a 10 ms cycle on its own thread that selects a chip,
// then one tick later copies its 30036-byte image in, decodes it (inbound
// pass), encodes the pending commands (outbound pass) and copies it back.
#ifndef KOVRA_PSRAM_ENCODE_H
#define KOVRA_PSRAM_ENCODE_H

#include <atomic>
#include <csignal>
#include <cstdint>

extern "C" {

// Sets the channel parameter defaults, empties the queues and receive buffers,
// starts the bus driver and the cycle. A running engine is stopped first.
void PsramEncodeInit(void);
// One 1 ms tick of the cycle; the engine's thread calls it (the argument is
// ignored).
void ReaTimerTicker(union sigval value);
// Stops the cycle: when it returns, no pass and no callback runs or will run.
// Harmless when the engine is not running. Returns imx_deinit_drv's result (1).
int PsramEncodeDeInit(void);

// Inbound and outbound passes over the local image.
void TimerFuncPer100msForRead(void);
void TimerFuncPer100msForWrite(void);

// Channel parameter record helpers.
int SetCanPara(int channel, uint32_t rate);
int SetUartPara(unsigned int channel, uint32_t baud, unsigned int parity);
// CRC-16/MODBUS over a byte range; CRCCheck expects the value high byte first.
int CRCGeneration(const uint8_t *data, int length);
int CRCCheck(const uint8_t *data, int length);
unsigned int HightByte(unsigned int value);
unsigned int LowByte(unsigned int value);
// Zero the inbound or the outbound part of the image at Psram.
void ClearReadRegion(void);
void ClearWriteRegion(void);

// The engine's exchange counter and the co-processor's, as last reported.
extern std::atomic<uint32_t> WriteCounter;
extern std::atomic<uint32_t> ReadCounter;
extern std::atomic<uint32_t> ReadCounterLast;

} // extern "C"

// ----------------------------------------------- diagnostics and test hooks

struct PsramEncodeStats {
    uint64_t ticks;          // tick handler runs
    uint64_t exchanges;      // exchanges done
    uint64_t exchangesCs0;   // of which with CS0
    uint64_t exchangesCs1;   // of which with CS1
    uint64_t overlaps;       // ticks that started while another ran (must stay 0)
    uint64_t skippedCycles;  // cycles given up because an exchange overran
    uint64_t maxExchangeNs;  // longest exchange (copy in, passes, copy out)
    uint64_t lastExchangeNs; // monotonic start of the last exchange
    uint64_t busBytes;       // bytes moved over the bus, copies in and out, all exchanges
    uint64_t lastBusBytes;   // of which by the last exchange
    uint64_t lateWakeups;    // cycles whose select tick woke more than 1 ms late
    uint64_t maxWakeLateNs;  // the latest such wake-up
    uint64_t unanswered;     // exchanges that found no new answer of the co-processor
    int rtPriority;          // SCHED_FIFO priority of the engine's thread, 0: normal
};

// The SCHED_FIFO priority the engine's thread asks for when it starts (20 by
// default; 0: normal scheduling), applied at once to a running engine. Where
// the process may not, the thread keeps normal scheduling.
void PsramEncodeSetRealTimePriority(int priority);

// Starts the latest wake-up (maxWakeLateNs) afresh, for a measure over a part of a run.
void PsramEncodeResetWorstWakeup(void);

// A consistent snapshot of the counters.
void PsramEncodeGetStats(PsramEncodeStats *stats);
// True while the engine's thread runs.
bool PsramEncodeRunning(void);

// The local image PSRAM1, for tests of the passes on images.
uint8_t *PsramEncodeImage(void);
// Test-only: slow the chip copies as the bus of the device does: `usec` for
// every whole image moved (kovra::eimBusSeconds(kImageSize), about 2400 µs),
// and in proportion to the bytes a copy moves.
void PsramEncodeSetCopyDelayForTest(unsigned int usec);
// Test-only: 1 makes the next timer creation fail, 2 the arming; 0 none.
void PsramEncodeFailTimerForTest(int which);
// Test-only: with `manual` set, PsramEncodeInit starts no thread, and the
// test drives the cycle by calling ReaTimerTicker itself.
void PsramEncodeSetManualTicksForTest(bool manual);
// Test-only: called on the engine's thread after every exchange with the chip
// (0 or 1) and the monotonic start and end of the exchange in ns.
typedef void (*PsramExchangeObserver)(int chip, uint64_t startNs, uint64_t endNs);
void PsramEncodeSetExchangeObserverForTest(PsramExchangeObserver observer);

#endif
