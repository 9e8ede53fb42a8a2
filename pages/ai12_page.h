// The eight channels of the AI-12 page share one implementation (pages/ai12_page.cpp): each is a
// row of this table, built once by MainWindow::setupAi12Family; the per-channel slots and named
// methods forward to the family code with their row.
#ifndef KOVRA_AI12_PAGE_H
#define KOVRA_AI12_PAGE_H

#include <cstdint>

#include "app/form/form_ai12.h"
#include "app/receive.h"

class MainWindow;

struct Ai12PageRow {
    unsigned api = 1; // the API's channel argument, 1..8; also the number in messages
    MainWindow *window = nullptr;
    const Ai12ChannelWidgets *w = nullptr;
    uint16_t *gain = nullptr; // Ch<N>ADC2ExtPGAGain
    Ai12Rx *rx = nullptr;     // the channel's receive row: buffer and lock
};

#endif
