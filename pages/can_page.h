// CAN terminal pages (pages/can_page.cpp).
#ifndef KOVRA_CAN_PAGE_H
#define KOVRA_CAN_PAGE_H

#include <cstdint>
#include <vector>

#include "api/kovra-q580-func.h"
#include "app/receive.h"

class QCheckBox;
class QComboBox;
class QListWidget;
class QSpinBox;
class QTextEdit;
class QTimer;

// One row per CAN channel, built once from the form's pointers and the window's members.
struct CanPage {
    CanRx *rx; // the channel's receive row: its API channel, name and receive state
    QTextEdit *id, *data;
    QSpinBox *dlc, *interval;
    QCheckBox *autoSend, *display;
    QListWidget *sendLog, *receiveLog;
    QComboBox *bitRate;
    QTimer **timer;                // the window's send timer (created after the rows)
    std::vector<CanRxFrame> taken; // frames copied out under the lock, formatted outside it
};

#endif
