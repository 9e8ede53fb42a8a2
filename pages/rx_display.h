// The receive display of the CAN and serial pages (timerUpDate20, every 33 ms) and the limits of
// the pages' logs.
#ifndef KOVRA_RX_DISPLAY_H
#define KOVRA_RX_DISPLAY_H

struct CanPageRow;
struct SerialPageRow;

constexpr int kLogLimit = 500; // a log is emptied when it reaches this many items
constexpr int kLineSize = 200; // one formatted log line

// The channel's part of the receive display: what its receive function held since the last run,
// appended to the channel's receive log when the display box is checked. The data are taken out
// under the channel's lock (and the buffer emptied there), then formatted outside it, so the
// engine's receive function waits only for two short copies.
void showCanReceived(CanPageRow &page);
void showSerialReceived(SerialPageRow &page);

#endif
