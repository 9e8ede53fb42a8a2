// CAN terminal pages (pages/can_page.cpp).
#ifndef KOVRA_CAN_PAGE_H
#define KOVRA_CAN_PAGE_H

#include <cstdint>
#include <vector>

#include "api/kovra-q580-func.h"
#include "app/form/form_can.h"
#include "app/receive.h"

class QTimer;

// One row per CAN channel, built once from the form's page group and the window's members.
struct CanPageRow {
    CanRx *rx;               // the channel's receive row: its API channel, name and receive state
    const CanPageWidgets *w; // the page's widgets
    QTimer **timer;          // the window's send timer (created after the rows)
    std::vector<CanRxFrame> taken; // frames copied out under the lock, formatted outside it
};

#endif
