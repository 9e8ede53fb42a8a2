// Serial terminal pages and the receive display (pages/serial_page.cpp).
#ifndef KOVRA_SERIAL_PAGE_H
#define KOVRA_SERIAL_PAGE_H

#include <cstdint>
#include <mutex>

#include "api/kovra-q580-func.h"

class QCheckBox;
class QComboBox;
class QListWidget;
class QSpinBox;
class QString;
class QTextEdit;
class QTimer;

// One row per serial channel, built once from the form's pointers and the window's members.
struct SerialPage {
    unsigned int api; // the API's channel argument: RS232 1, 2; RS485 1 ... 4
    const char *name; // "RS232-1", the head of the receive header
    void (*send)(unsigned int channel, const uint8_t *data, unsigned int length);
    void (*config)(unsigned int channel, UartChannelCfg cfg);
    QTextEdit *text;
    QCheckBox *autoSend, *stringMode, *display;
    QSpinBox *interval;
    QListWidget *receiveLog;
    QComboBox *baud, *stop, *parity, *dataBits;
    QTimer **timer; // the window's send timer (created after the rows)
    // the window's receive state of the channel, filled by its receive function under lock
    std::mutex *lock;
    uint8_t *rcvFlag;
    int32_t *rcvLen;
    uint8_t *rcvBuf; // 2048 bytes
};

// The text as one byte per character (Latin-1) into out, at most capacity bytes; returns the
// count. A character above U+00FF becomes '?', as Qt 4's toLatin1 did; Qt 5 leaves that case
// unspecified, so the pages do not rely on it.
int Latin1Bytes(const QString &text, char *out, int capacity);

// The settings record of a serial page's "Set": code tables of the baud, stop-bit and parity
// boxes by index, with their fall-backs for any other index.
UartChannelCfg SerialSettings(int baudIndex, int stopIndex, int parityIndex);

#endif
