// The twenty receive functions. The engine calls them from its inbound pass, on
// its own thread, with buffers that are valid only during the call; each copies
// what the window keeps into the window's receive buffer of the channel, under
// the lock of that channel's row (app/receive.h), and returns. They touch no widget and allocate
// nothing; the displays copy the data out under the same lock on the GUI thread.
//
// There is one implementation per kind of channel, driven by a table with one
// row per channel; the named functions are one-line forwards into it.
#include "app/mainwindow.h"

#include "app/capture.h"
#include "app/loss_counter.h"

#include <algorithm>
#include <cstring>

int32_t CurAI24DataRcvCnt1 = 0, CurAI24DataRcvCnt2 = 0, CurAI24DataRcvCnt3 = 0,
        CurAI24DataRcvCnt4 = 0;

struct RxPath {
    // A block of one AI-24 channel: 1 … 487 samples replace the first elements
    // of the buffer and set the channel's count; other counts are ignored.
    static void ai24(int k, const float *samples, unsigned count)
    {
        MainWindow *w = pMainWindow;
        if (!w || !samples || count == 0 || count > rx::kAi24MaxBlock)
            return;
        capture::samples(true, k + 1, samples, count);
        Ai24Rx &row = w->ai24Rx[k];
        std::lock_guard<std::mutex> lock(row.lock);
        std::memcpy(*row.buf, samples, count * sizeof(float));
        *row.count = static_cast<int32_t>(count);
    }

    // A block of one AI-12 channel: 1 … 500 samples replace the first elements
    // of the buffer; the display always evaluates a fixed number of them.
    static void ai12(int k, const float *samples, unsigned count)
    {
        MainWindow *w = pMainWindow;
        if (!w || !samples || count == 0 || count > rx::kAi12MaxBlock)
            return;
        capture::samples(false, k + 1, samples, count);
        Ai12Rx &row = w->ai12Rx[k];
        std::lock_guard<std::mutex> lock(row.lock);
        std::memcpy(*row.buf, samples, count * sizeof(float));
    }

    // Received CAN frames are appended to what the display has not taken yet,
    // up to 2050 frames; the rest is dropped until the display empties the
    // buffer. The engine returns its mailbox count to 0 after this call, so the
    // mailbox is only read here; a count above 2050 is taken as 2050.
    static void can(int k, const __CanRxBuffer *mailbox)
    {
        MainWindow *w = pMainWindow;
        if (!w || !mailbox || mailbox->Count == 0)
            return;
        CanRx &row = w->canRx[k];
        const int n = std::min<int>(mailbox->Count, rx::kCanMaxFrames);
        capture::canReceived(k + 1, mailbox->Frames, unsigned(n));
        std::lock_guard<std::mutex> lock(row.lock);
        *row.flag = 1;
        const int pos = std::clamp<int32_t>(*row.frames, 0, rx::kCanMaxFrames);
        const int take = std::min(n, rx::kCanMaxFrames - pos);
        loss::receiveBuffer(loss::can(k + 1), mailbox->Count, uint64_t(take));
        std::memcpy(&row.buf->Frames[pos], mailbox->Frames, take * sizeof(CanRxFrame));
        *row.frames = pos + take;
        row.buf->Count = static_cast<uint16_t>(pos + take);
    }

    // Received serial bytes are appended, at most 1024 of one block, up to 2048
    // bytes in all; the rest is dropped until the display empties the buffer.
    // Every accepted block raises the flag, also one that no longer fits.
    // k is the row in page order: RS232-1, RS232-2, RS485-1 … RS485-4.
    static void uart(int k, const unsigned char *data, unsigned len)
    {
        MainWindow *w = pMainWindow;
        if (!w || !data || len == 0)
            return;
        SerialRx &row = w->serialRx[k];
        const int n = static_cast<int>(std::min(len, rx::kSerialMaxBlock));
        const loss::Channel channel = row.loss;
        capture::serial(channel, false, data, len);
        std::lock_guard<std::mutex> lock(row.lock);
        *row.flag = 1;
        const int pos = std::clamp<int32_t>(*row.len, 0, rx::kSerialBufBytes);
        const int take = std::min(n, rx::kSerialBufBytes - pos);
        loss::receiveBuffer(channel, len, uint64_t(take));
        std::memcpy(*row.buf + pos, data, take);
        *row.len = pos + take;
    }
};

// the serial rows in page order: the two RS232 channels, then the four RS485 channels
constexpr int kRs232Row = 0, kRs485Row = KOVRA_RS232_CHANNEL_COUNT;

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
    RxPath::uart(kRs232Row + 0, d, n);
}
void MainWindow::RS232_Ch2_Callback(unsigned char *d, unsigned short n)
{
    RxPath::uart(kRs232Row + 1, d, n);
}
void MainWindow::RS485_Ch1_Callback(unsigned char *d, unsigned short n)
{
    RxPath::uart(kRs485Row + 0, d, n);
}
void MainWindow::RS485_Ch2_Callback(unsigned char *d, unsigned short n)
{
    RxPath::uart(kRs485Row + 1, d, n);
}
void MainWindow::RS485_Ch3_Callback(unsigned char *d, unsigned short n)
{
    RxPath::uart(kRs485Row + 2, d, n);
}
void MainWindow::RS485_Ch4_Callback(unsigned char *d, unsigned short n)
{
    RxPath::uart(kRs485Row + 3, d, n);
}
