// AO and digital I/O pages (pages/ao_page.cpp, pages/dio_page.cpp).
#ifndef KOVRA_OUTPUT_PAGE_H
#define KOVRA_OUTPUT_PAGE_H

#include <cstdint>

#include "app/form/form_output.h"

// One row per AO board, built once from the form's board group and the API's functions.
struct AoPageRow {
    const AoBoardWidgets *w; // channel combo "CH1" ... "CH12", current in mA, "CHn 开路" boxes
    void (*setOutput)(uint8_t channel, float current);
    void (*clearOutput)(uint8_t channel);
    uint8_t (*faultStatus)(uint8_t channel);
};

#endif
