// Form of pages 8 and 9, the CAN pages: one public pointer per widget, named by its object name.
#ifndef KOVRA_FORM_CAN_H
#define KOVRA_FORM_CAN_H

#include <QWidget>

#include "app/form/form_style.h"

class MyLED;

struct Ui_CanForm {
    // widgets go here

    void setupCanForm(QWidget *const *pages);
    void retranslateCanForm();
};

#endif
