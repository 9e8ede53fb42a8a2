// The four AI-24 channel pages share one implementation (pages/ai24_page.cpp): each channel is a
// row of this table, built once by MainWindow::setupAi24Family from the form and the window's
// members; the slots and named methods of a channel forward to the family code with their row.
#ifndef KOVRA_AI24_PAGE_H
#define KOVRA_AI24_PAGE_H

#include <cstdint>

#include "app/form/form_ai24.h"
#include "app/receive.h"

class MainWindow;
class QTimer;

struct Ai24PageRow {
    int api = 1; // the API's channel argument, 1..4; also the number in messages
    MainWindow *window = nullptr;
    const Ai24PageWidgets *w = nullptr;

    // display state (volts)
    float *voltage = nullptr, *lastVoltage = nullptr, *voltageDiff = nullptr, *vppMax = nullptr;
    // register working copies
    uint32_t *modeReg = nullptr, *cfgReg = nullptr, *extGain = nullptr;
    uint8_t *status = nullptr;
    int32_t *dispRate = nullptr;
    uint8_t *ledState = nullptr;
    QTimer **ledTimer = nullptr, **dispTimer = nullptr; // created after the table is built

    Ai24Rx *rx = nullptr; // the channel's receive row: buffer, count and lock
};

#endif
