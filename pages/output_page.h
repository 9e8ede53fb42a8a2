// AO and digital I/O pages (pages/ao_page.cpp, pages/dio_page.cpp).
#ifndef KOVRA_OUTPUT_PAGE_H
#define KOVRA_OUTPUT_PAGE_H

#include <cstdint>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;

// One row per AO board, built once from the form's pointers.
struct AoPageRow {
    QComboBox *channel;      // "CH1" ... "CH12"
    QDoubleSpinBox *current; // mA, 4.0 ... 20.0
    QCheckBox *open[12];     // "CHn 开路", channel order
    void (*setOutput)(uint8_t channel, float current);
    void (*clearOutput)(uint8_t channel);
    uint8_t (*faultStatus)(uint8_t channel);
};

#endif
