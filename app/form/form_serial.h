// Form of pages 10 to 15, the serial pages: one public pointer per widget, named by its object name.
#ifndef KOVRA_FORM_SERIAL_H
#define KOVRA_FORM_SERIAL_H

#include <QWidget>

#include "app/form/form_style.h"

class MyLED;

struct Ui_SerialForm {
    // widgets go here

    void setupSerialForm(QWidget *const *pages);
    void retranslateSerialForm();
};

#endif
