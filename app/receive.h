// The window's receive state, one row per channel: the members a receive function fills on the
// engine's thread and a display drains on the GUI thread, and the lock both hold while they touch
// them. The rows point at the window's members, which keep the names the co-processor engineers
// know; the receive functions (app/receive.cpp), the pages and the tests all reach a channel's
// state through its row.
#ifndef KOVRA_RECEIVE_H
#define KOVRA_RECEIVE_H

#include <cstdint>
#include <mutex>

#include "api/kovra-q580-func.h"
#include "app/loss_counter.h"

namespace rx {

// AI-24: the buffer, what DataInit zero-fills of it, and the largest block taken.
constexpr int kAi24BufSamples = 489;
constexpr int kAi24InitSamples = 488;
constexpr unsigned kAi24MaxBlock = 487;
// AI-12: likewise.
constexpr int kAi12BufSamples = 501;
constexpr int kAi12InitSamples = 500;
constexpr unsigned kAi12MaxBlock = 500;
// Serial: bytes held between two displays, and taken from one block.
constexpr int kSerialBufBytes = 2048;
constexpr unsigned kSerialMaxBlock = 1024;
// CAN: frames held between two displays; the record array has one spare record.
constexpr int kCanMaxFrames = KOVRA_CAN_RX_MAX_FRAMES;

} // namespace rx

struct Ai24Rx {
    unsigned channel;                  // the API's channel argument, 1 ... 4
    float (*buf)[rx::kAi24BufSamples]; // AI24Ch<N>RcvBuf
    int32_t *count;                    // CurAI24DataRcvCnt<N>: samples of the last block
    std::mutex lock{};
};

struct Ai12Rx {
    unsigned channel;                  // 1 ... 8
    float (*buf)[rx::kAi12BufSamples]; // AI12Ch<N>RcvBuf
    std::mutex lock{};
};

struct CanRx {
    unsigned channel;   // 1 or 2
    const char *name;   // "CAN1", the head of each receive line
    loss::Channel loss; // where what the channel drops is counted
    uint8_t *flag;      // Can<N>RcvFlag
    int32_t *frames;    // Can<N>RcvFrames
    __CanRxBuffer *buf; // Can<N>RcvBuf
    std::mutex lock{};
};

struct SerialRx {
    unsigned channel;                    // RS232 1, 2; RS485 1 ... 4
    const char *name;                    // "RS232-1", the head of the receive header
    loss::Channel loss;                  // where what the channel drops is counted
    uint8_t *flag;                       // RS232Ch<N>RcvFlag, RS485Ch<N>RcvFlag
    int32_t *len;                        // RS232Ch<N>RcvLen, RS485Ch<N>RcvLen
    uint8_t (*buf)[rx::kSerialBufBytes]; // RS232Ch<N>RcvBuf, RS485Ch<N>RcvBuf
    std::mutex lock{};
};

#endif
