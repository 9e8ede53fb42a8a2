// Form of page 0, the self-check page: one public pointer per widget, named by its object name.
#ifndef KOVRA_FORM_SELFCHECK_H
#define KOVRA_FORM_SELFCHECK_H

#include <QWidget>

#include "app/form/form_style.h"

class MyLED;

struct Ui_SelfCheckForm {
    // widgets go here

    void setupSelfCheckForm(QWidget *const *pages);
    void retranslateSelfCheckForm();
};

#endif
