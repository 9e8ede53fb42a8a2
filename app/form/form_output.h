// Form of pages 5 and 6, the AO and digital I/O pages: one public pointer per widget, named by its object name.
#ifndef KOVRA_FORM_OUTPUT_H
#define KOVRA_FORM_OUTPUT_H

#include <QWidget>

#include "app/form/form_style.h"

class MyLED;

struct Ui_OutputForm {
    // widgets go here

    void setupOutputForm(QWidget *const *pages);
    void retranslateOutputForm();
};

#endif
