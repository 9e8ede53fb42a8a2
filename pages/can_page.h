// CAN terminal pages (pages/can_page.cpp).
#ifndef KOVRA_CAN_PAGE_H
#define KOVRA_CAN_PAGE_H

#include <cstdint>
#include <mutex>
#include <vector>

#include "api/kovra-q580-func.h"

class QCheckBox;
class QComboBox;
class QListWidget;
class QSpinBox;
class QTextEdit;
class QTimer;

// One row per CAN channel, built once from the form's pointers and the window's members.
struct CanPage {
    unsigned int api; // the API's channel argument, 1 or 2
    const char *name; // "CAN1", the head of each receive line
    QTextEdit *id, *data;
    QSpinBox *dlc, *interval;
    QCheckBox *autoSend, *display;
    QListWidget *sendLog, *receiveLog;
    QComboBox *bitRate;
    QTimer **timer; // the window's send timer (created after the rows)
    // the window's receive state of the channel, filled by its receive function under lock
    std::mutex *lock;
    uint8_t *rcvFlag;
    int32_t *rcvFrames;
    __CanRxBuffer *rcvBuf;
    std::vector<CanRxFrame> taken; // frames copied out under the lock, formatted outside it
};

// The channel's part of the receive display (timerUpDate20): the frames held since the last run,
// one log line each, when the display box is checked.
void ShowCanReceived(CanPage &page);

// The identifier text as the CAN pages read it: exactly "0x" and up to eight hex digits (either
// case); anything else gives 0.
uint32_t ParseCanIdentifier(const char *text, int length);

#endif
