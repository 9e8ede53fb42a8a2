// Serial terminal pages (pages/serial_page.cpp).
#ifndef KOVRA_SERIAL_PAGE_H
#define KOVRA_SERIAL_PAGE_H

#include <cstdint>

#include "api/kovra-q580-func.h"
#include "app/form/form_serial.h"
#include "app/receive.h"

class QTimer;

// One row per serial channel, built once from the form's page group and the window's members.
struct SerialPageRow {
    SerialRx *rx; // the channel's receive row: its API channel, name and receive state
    void (*send)(unsigned int channel, const uint8_t *data, unsigned int length);
    void (*config)(unsigned int channel, UartChannelCfg cfg);
    const SerialPageWidgets *w; // the page's widgets
    QTimer **timer;             // the window's send timer (created after the rows)
};

// The settings record of a serial page's "Set": code tables of the baud, stop-bit and parity
// boxes by index, with their fall-backs for any other index.
UartChannelCfg serialSettings(int baudIndex, int stopIndex, int parityIndex);

#endif
