// The per-channel mailboxes as tables, one row per channel, shared by the API
// functions, both passes of the engine and the tests. Every family is handled
// by one loop over its table instead of one copy of the code per channel.
#ifndef KOVRA_CHANNELS_H
#define KOVRA_CHANNELS_H

#include "api/kovra-q580-func.h"

#include <mutex>

namespace kovra {

// Sizes of the mailbox arrays (the image blocks carry at most 255 samples).
constexpr size_t kAi24VolLen = KOVRA_AI24_VOL_LEN;
constexpr size_t kAi24VolClear = 488; // elements zeroed on reset
constexpr size_t kAi12VolLen = KOVRA_AI12_VOL_LEN;
constexpr size_t kAi12VolClear = 500;
constexpr size_t kCanTxQueueLen = KOVRA_CAN_TX_QUEUE_LEN;
constexpr size_t kCanTxAccepted = 150;
constexpr size_t kUartTxQueueLen = KOVRA_UART_TX_QUEUE_LEN;
constexpr size_t kUartTxAccepted = 512;
constexpr size_t kUartRxLen = KOVRA_UART_RX_LEN;

// AI-24 command flags of one channel, in the order the outbound pass takes them.
enum Ai24Cmd {
    kAi24Start,
    kAi24Stop,
    kAi24IntZeroCal,
    kAi24SysZeroCal,
    kAi24IntFullCal,
    kAi24SysFullCal,
    kAi24SetConfig,
    kAi24SetMode,
    kAi24GetConfig,
    kAi24GetMode,
    kAi24SetGain,
    kAi24GetStatus,
    kAi24GetOffset,
    kAi24GetFullScale,
    kAi24GetGain,
    kAi24CmdCount
};

struct Ai24Channel {
    kovra_flag_t *cmd[kAi24CmdCount];
    std::atomic<uint32_t> *setConfig, *setMode;
    std::atomic<uint16_t> *setGain;
    std::atomic<uint32_t> *getConfig, *getMode;
    std::atomic<uint8_t> *getStatus;
    std::atomic<uint32_t> *getZeroCal, *getFullScale;
    std::atomic<uint16_t> *getGain;
    float *vol; // kAi24VolLen samples
    std::atomic<uint16_t> *count;
    std::atomic<uint32_t> *timer;
    std::atomic<AIRcvCallback> *callback;
};

enum Ai12Cmd { kAi12Start, kAi12Stop, kAi12SetGain, kAi12GetGain, kAi12CmdCount };

struct Ai12Channel {
    kovra_flag_t *cmd[kAi12CmdCount];
    // The gain the getter reads: set by the API, refreshed by every sample block.
    std::atomic<uint16_t> *gain;
    // The gain code to send, kept apart from the reported one until it is sent,
    // so that a block arriving in the same exchange cannot replace it.
    std::atomic<uint16_t> *gainToSend;
    float *vol; // kAi12VolLen samples
    std::atomic<uint16_t> *count;
    std::atomic<uint32_t> *timer;
    std::atomic<AIRcvCallback> *callback;
};

// UART 1..4 are RS485-1..4, UART 5 and 6 are RS232-1 and RS232-2.
struct UartChannel {
    uint8_t *txBuf; // kUartTxQueueLen bytes, under the transmit lock
    uint32_t *txCount;
    uint8_t *rxBuf; // kUartRxLen bytes, engine thread only
    uint32_t *rxCount;
    std::atomic<UartRcvCallback> *callback;
};

struct CanChannel {
    CanTxFrame *txBuf; // kCanTxQueueLen records, under the transmit lock
    uint16_t *txCount;
    __CanRxBuffer *rx;  // filled by the inbound pass
    __CanRxBuffer *rx2; // reset only
    std::atomic<CanRcvCallback> *callback;
};

struct AoBoard {
    kovra_flag_t *connectCmd;
    kovra_flag_t *update, *clear, *faultQuery; // KOVRA_AO_OUTPUT_COUNT each
    std::atomic<float> *current;               // KOVRA_AO_OUTPUT_COUNT
    std::atomic<uint8_t> *fault;               // KOVRA_AO_OUTPUT_COUNT
    std::atomic<uint16_t> *connected, *status;
};

extern const Ai24Channel kAi24[KOVRA_AI24_CHANNEL_COUNT];
extern const Ai12Channel kAi12[KOVRA_AI12_CHANNEL_COUNT];
extern const UartChannel kUart[KOVRA_UART_CHANNEL_COUNT];
extern const CanChannel kCan[KOVRA_CAN_CHANNEL_COUNT];
extern const AoBoard kAo[KOVRA_AO_BOARD_COUNT];

// Guards the transmit queues and mcu_cfg (the API's writers, the outbound
// pass and the resets).
std::mutex &txLock();
// Guards the self-check result records (the inbound pass and
// KOVRAReadSelfCheckRst).
std::mutex &resultLock();
// Result blocks of each kind the inbound pass decoded since the program
// started (KOVRA_SELFCHECK_CAN, _SERIAL, _MEMORY).
extern std::atomic<uint32_t> g_selfCheckRstCount[KOVRA_SELFCHECK_BLOCK_COUNT];

// A command flag is raised after its value is stored (release) and taken by
// one exchange to 0 (acquire), so a raise is never lost.
inline void raise(kovra_flag_t &flag)
{
    flag.store(1, std::memory_order_release);
}
inline uint8_t take(kovra_flag_t &flag)
{
    return flag.exchange(0, std::memory_order_acq_rel);
}

} // namespace kovra

#endif
