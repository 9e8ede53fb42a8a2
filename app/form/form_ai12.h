// Form of page 7, the AI-12 page: one public pointer per widget, named by its object name.
#ifndef KOVRA_FORM_AI12_H
#define KOVRA_FORM_AI12_H

#include <QWidget>

#include "app/form/form_style.h"

class MyLED;

struct Ui_Ai12Form {
    // widgets go here

    void setupAi12Form(QWidget *const *pages);
    void retranslateAi12Form();
};

#endif
