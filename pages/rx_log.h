// The receive logs of the CAN and serial pages: the form's QListWidgets, drawn cheaply and
// following the newest line (pages/rx_log.cpp).
#ifndef KOVRA_RX_LOG_H
#define KOVRA_RX_LOG_H

#include <QStringList>
#include <cstdint>

class QListWidget;

// Gives a receive log its line painter and its follower. Called once per log.
void setUpRxLog(QListWidget *log);

// Appends lines to a receive log. A log that showed its newest line keeps showing it (the view
// scrolls to the end, the last line whole); one the operator has scrolled up in stays where it
// is until they scroll back to the bottom.
void appendRxLines(QListWidget *log, const QStringList &lines);

// "0x%02x " for each of the n bytes, as one log line.
QString hexLine(const uint8_t *bytes, int n);

// A received CAN frame as one log line: the channel's name, then
// " TIM:0x%.8x ExtId=%.8x DLC=%.2x DAT:0x%.2x %.2x %.2x %.2x %.2x %.2x %.2x %.2x".
QString canLine(const char *name, uint32_t time, uint32_t id, uint8_t dlc, const uint8_t data[8]);

#endif
