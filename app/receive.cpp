// The twenty receive functions. The engine calls them from its inbound pass, on
// its own thread, with buffers that are valid only during the call; each copies
// what the window keeps into the window's receive buffer of the channel, under
// that channel's lock (rxLock), and returns. They touch no widget and allocate
// nothing; the displays copy the data out under the same lock on the GUI thread.
//
// There is one implementation per kind of channel, driven by a table with one
// row per channel; the named functions are one-line forwards into it.
#include "app/mainwindow.h"

#include <algorithm>
#include <cstring>

int32_t CurAI24DataRcvCnt1 = 0, CurAI24DataRcvCnt2 = 0, CurAI24DataRcvCnt3 = 0,
        CurAI24DataRcvCnt4 = 0;

namespace {

// Limits of the window's buffers.
constexpr unsigned kAi24MaxSamples = 487;              // of one block; the buffer holds 489
constexpr unsigned kAi12MaxSamples = 500;              // of one block; the buffer holds 501
constexpr int kSerialBufBytes = 2048;                  // bytes held between two displays
constexpr unsigned kSerialMaxBlock = 1024;             // bytes taken from one block
constexpr int kCanMaxFrames = KOVRA_CAN_RX_MAX_FRAMES; // 2050; the array has one spare record

} // namespace

struct RxPath {
    using Win = MainWindow;

    struct Ai24Row {
        float (Win::*buf)[489];
        int32_t *count;
    };
    struct Ai12Row {
        float (Win::*buf)[501];
    };
    struct CanRow {
        uint8_t Win::*flag;
        int32_t Win::*frames;
        __CanRxBuffer Win::*buf;
    };
    struct UartRow {
        uint8_t Win::*flag;
        int32_t Win::*len;
        uint8_t (Win::*buf)[2048];
    };

    static const Ai24Row ai24Rows[4];
    static const Ai12Row ai12Rows[8];
    static const CanRow canRows[2];
    static const UartRow rs232Rows[2];
    static const UartRow rs485Rows[4];

    // A block of one AI-24 channel: 1 … 487 samples replace the first elements
    // of the buffer and set the channel's count; other counts are ignored.
    static void ai24(int k, const float *samples, unsigned count)
    {
        Win *w = pMainWindow;
        if (!w || !samples || count == 0 || count > kAi24MaxSamples)
            return;
        const Ai24Row &row = ai24Rows[k];
        std::lock_guard<std::mutex> lock(w->rxLock.ai24[k]);
        std::memcpy(w->*row.buf, samples, count * sizeof(float));
        *row.count = static_cast<int32_t>(count);
    }

    // A block of one AI-12 channel: 1 … 500 samples replace the first elements
    // of the buffer; the display always evaluates a fixed number of them.
    static void ai12(int k, const float *samples, unsigned count)
    {
        Win *w = pMainWindow;
        if (!w || !samples || count == 0 || count > kAi12MaxSamples)
            return;
        std::lock_guard<std::mutex> lock(w->rxLock.ai12[k]);
        std::memcpy(w->*ai12Rows[k].buf, samples, count * sizeof(float));
    }

    // Received CAN frames are appended to what the display has not taken yet,
    // up to 2050 frames; the rest is dropped until the display empties the
    // buffer. The engine returns its mailbox count to 0 after this call, so the
    // mailbox is only read here; a count above 2050 is taken as 2050.
    static void can(int k, const __CanRxBuffer *mailbox)
    {
        Win *w = pMainWindow;
        if (!w || !mailbox || mailbox->Count == 0)
            return;
        const CanRow &row = canRows[k];
        const int n = std::min<int>(mailbox->Count, kCanMaxFrames);
        std::lock_guard<std::mutex> lock(w->rxLock.can[k]);
        w->*row.flag = 1;
        __CanRxBuffer &held = w->*row.buf;
        const int pos = std::clamp<int32_t>(w->*row.frames, 0, kCanMaxFrames);
        const int take = std::min(n, kCanMaxFrames - pos);
        std::memcpy(&held.Frames[pos], mailbox->Frames, take * sizeof(CanRxFrame));
        w->*row.frames = pos + take;
        held.Count = static_cast<uint16_t>(pos + take);
    }

    // Received serial bytes are appended, at most 1024 of one block, up to 2048
    // bytes in all; the rest is dropped until the display empties the buffer.
    // Every accepted block raises the flag, also one that no longer fits.
    enum Port { RS232, RS485 };
    static void uart(Port port, int k, const unsigned char *data, unsigned len)
    {
        Win *w = pMainWindow;
        if (!w || !data || len == 0)
            return;
        const UartRow &row = port == RS232 ? rs232Rows[k] : rs485Rows[k];
        const int n = static_cast<int>(std::min(len, kSerialMaxBlock));
        std::lock_guard<std::mutex> lock(port == RS232 ? w->rxLock.rs232[k] : w->rxLock.rs485[k]);
        w->*row.flag = 1;
        const int pos = std::clamp<int32_t>(w->*row.len, 0, kSerialBufBytes);
        const int take = std::min(n, kSerialBufBytes - pos);
        std::memcpy(w->*row.buf + pos, data, take);
        w->*row.len = pos + take;
    }
};

const RxPath::Ai24Row RxPath::ai24Rows[4] = {
    {&MainWindow::AI24Ch1RcvBuf, &CurAI24DataRcvCnt1},
    {&MainWindow::AI24Ch2RcvBuf, &CurAI24DataRcvCnt2},
    {&MainWindow::AI24Ch3RcvBuf, &CurAI24DataRcvCnt3},
    {&MainWindow::AI24Ch4RcvBuf, &CurAI24DataRcvCnt4},
};
const RxPath::Ai12Row RxPath::ai12Rows[8] = {
    {&MainWindow::AI12Ch1RcvBuf}, {&MainWindow::AI12Ch2RcvBuf}, {&MainWindow::AI12Ch3RcvBuf},
    {&MainWindow::AI12Ch4RcvBuf}, {&MainWindow::AI12Ch5RcvBuf}, {&MainWindow::AI12Ch6RcvBuf},
    {&MainWindow::AI12Ch7RcvBuf}, {&MainWindow::AI12Ch8RcvBuf},
};
const RxPath::CanRow RxPath::canRows[2] = {
    {&MainWindow::Can1RcvFlag, &MainWindow::Can1RcvFrames, &MainWindow::Can1RcvBuf},
    {&MainWindow::Can2RcvFlag, &MainWindow::Can2RcvFrames, &MainWindow::Can2RcvBuf},
};
const RxPath::UartRow RxPath::rs232Rows[2] = {
    {&MainWindow::RS232Ch1RcvFlag, &MainWindow::RS232Ch1RcvLen, &MainWindow::RS232Ch1RcvBuf},
    {&MainWindow::RS232Ch2RcvFlag, &MainWindow::RS232Ch2RcvLen, &MainWindow::RS232Ch2RcvBuf},
};
const RxPath::UartRow RxPath::rs485Rows[4] = {
    {&MainWindow::RS485Ch1RcvFlag, &MainWindow::RS485Ch1RcvLen, &MainWindow::RS485Ch1RcvBuf},
    {&MainWindow::RS485Ch2RcvFlag, &MainWindow::RS485Ch2RcvLen, &MainWindow::RS485Ch2RcvBuf},
    {&MainWindow::RS485Ch3RcvFlag, &MainWindow::RS485Ch3RcvLen, &MainWindow::RS485Ch3RcvBuf},
    {&MainWindow::RS485Ch4RcvFlag, &MainWindow::RS485Ch4RcvLen, &MainWindow::RS485Ch4RcvBuf},
};

void AI24_Ch1_Callback(float *s, unsigned short n, unsigned int)
{
    RxPath::ai24(0, s, n);
}
void AI24_Ch2_Callback(float *s, unsigned short n, unsigned int)
{
    RxPath::ai24(1, s, n);
}
void AI24_Ch3_Callback(float *s, unsigned short n, unsigned int)
{
    RxPath::ai24(2, s, n);
}
void AI24_Ch4_Callback(float *s, unsigned short n, unsigned int)
{
    RxPath::ai24(3, s, n);
}

void AI12_Ch1_Callback(float *s, unsigned short n, unsigned int)
{
    RxPath::ai12(0, s, n);
}
void AI12_Ch2_Callback(float *s, unsigned short n, unsigned int)
{
    RxPath::ai12(1, s, n);
}
void AI12_Ch3_Callback(float *s, unsigned short n, unsigned int)
{
    RxPath::ai12(2, s, n);
}
void AI12_Ch4_Callback(float *s, unsigned short n, unsigned int)
{
    RxPath::ai12(3, s, n);
}
void AI12_Ch5_Callback(float *s, unsigned short n, unsigned int)
{
    RxPath::ai12(4, s, n);
}
void AI12_Ch6_Callback(float *s, unsigned short n, unsigned int)
{
    RxPath::ai12(5, s, n);
}
void AI12_Ch7_Callback(float *s, unsigned short n, unsigned int)
{
    RxPath::ai12(6, s, n);
}
void AI12_Ch8_Callback(float *s, unsigned short n, unsigned int)
{
    RxPath::ai12(7, s, n);
}

void MainWindow::Can_Ch1_Callback(__CanRxBuffer *buf)
{
    RxPath::can(0, buf);
}
void MainWindow::Can_Ch2_Callback(__CanRxBuffer *buf)
{
    RxPath::can(1, buf);
}

void MainWindow::RS232_Ch1_Callback(unsigned char *d, unsigned short n)
{
    RxPath::uart(RxPath::RS232, 0, d, n);
}
void MainWindow::RS232_Ch2_Callback(unsigned char *d, unsigned short n)
{
    RxPath::uart(RxPath::RS232, 1, d, n);
}
void MainWindow::RS485_Ch1_Callback(unsigned char *d, unsigned short n)
{
    RxPath::uart(RxPath::RS485, 0, d, n);
}
void MainWindow::RS485_Ch2_Callback(unsigned char *d, unsigned short n)
{
    RxPath::uart(RxPath::RS485, 1, d, n);
}
void MainWindow::RS485_Ch3_Callback(unsigned char *d, unsigned short n)
{
    RxPath::uart(RxPath::RS485, 2, d, n);
}
void MainWindow::RS485_Ch4_Callback(unsigned char *d, unsigned short n)
{
    RxPath::uart(RxPath::RS485, 3, d, n);
}
