// The receive display timerUpDate20: CAN1, CAN2 and the six serial channels, in that order.
#include "pages/rx_display.h"

#include <QCheckBox>
#include <QListWidget>
#include <QStringList>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "app/loss_counter.h"
#include "app/mainwindow.h"
#include "pages/can_page.h"
#include "pages/rx_log.h"
#include "pages/serial_page.h"

namespace {

constexpr int kBytesPerLine = 20; // "0x%02x " per byte, 100 characters a line

// Appends items to a log that empties itself each time it reaches kLogLimit items; the end state
// is that of adding the items one by one, without building the items that would be cleared.
// The lines cleared, and the new ones never shown, are counted as the channel's loss.
template <typename Format>
void appendCapped(QListWidget *log, loss::Channel channel, int count, Format format)
{
    const int total = log->count() + count;
    int first = 0;
    if (total >= kLogLimit) {
        first = qMax(0, count - total % kLogLimit);
        loss::logCleared(channel, uint64_t(log->count() + first));
        log->clear();
    }
    QStringList items;
    items.reserve(count - first);
    for (int i = first; i < count; ++i)
        items.append(format(i));
    appendRxLines(log, items);
}

} // namespace

void showCanReceived(CanPageRow &p)
{
    if (!p.w->display->isChecked())
        return;
    CanRx &state = *p.rx;
    int n = 0;
    {
        std::lock_guard<std::mutex> hold(state.lock);
        if (!*state.flag)
            return;
        *state.flag = 0;
        n = *state.frames;
        if (n <= 0 || n > rx::kCanMaxFrames)
            return;
        std::memcpy(p.taken.data(), state.buf->Frames, sizeof(CanRxFrame) * static_cast<size_t>(n));
        // the receive function fills records from the first and the count: emptied, those
        // leave the buffer all zero again
        std::memset(state.buf->Frames, 0, sizeof(CanRxFrame) * static_cast<size_t>(n));
        std::memset(&state.buf->Count, 0, sizeof *state.buf - offsetof(__CanRxBuffer, Count));
        *state.frames = 0;
    }
    appendCapped(p.w->rxLog, state.loss, n, [&p](int i) {
        const CanRxFrame &f = p.taken[static_cast<size_t>(i)];
        return canLine(p.rx->name, f.TimeStamp, f.Id, f.Dlc, f.Data);
    });
}

void showSerialReceived(SerialPageRow &p)
{
    if (!p.w->display->isChecked())
        return; // the data wait in the window buffer until the box is checked again
    SerialRx &state = *p.rx;
    uint8_t bytes[rx::kSerialBufBytes];
    int n = 0;
    {
        std::lock_guard<std::mutex> hold(state.lock);
        if (!*state.flag)
            return;
        *state.flag = 0;
        n = qBound(0, static_cast<int>(*state.len), rx::kSerialBufBytes);
        std::memcpy(bytes, *state.buf, static_cast<size_t>(n));
        *state.len = 0;
        std::memset(*state.buf, 0, sizeof *state.buf);
    }

    // header and lines are appended, then the log is emptied if it reached the limit: when it
    // will, nothing needs formatting
    QListWidget *log = p.w->rxLog;
    const int lines = (n + kBytesPerLine - 1) / kBytesPerLine;
    if (log->count() + 1 + lines >= kLogLimit) {
        loss::logCleared(state.loss, uint64_t(log->count() + 1 + lines));
        log->clear();
        return;
    }
    QStringList items;
    items.reserve(1 + lines);
    char line[kLineSize];
    std::snprintf(line, sizeof line, "%s:%dBytes", state.name, n);
    items.append(QString::fromLatin1(line));
    for (int start = 0; start < n; start += kBytesPerLine)
        items.append(hexLine(bytes + start, qMin(kBytesPerLine, n - start)));
    appendRxLines(log, items);
}

void MainWindow::timerUpDate20()
{
    for (CanPageRow &p : m_can)
        showCanReceived(p);
    for (SerialPageRow &p : m_serial)
        showSerialReceived(p);
}
