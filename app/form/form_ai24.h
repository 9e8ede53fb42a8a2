// Form of pages 1 to 4, the AI-24 channel pages: one public pointer per widget, named by its object name.
#ifndef KOVRA_FORM_AI24_H
#define KOVRA_FORM_AI24_H

#include <QWidget>

#include "app/form/form_style.h"

class MyLED;

struct Ui_Ai24Form {
    // widgets go here

    void setupAi24Form(QWidget *const *pages);
    void retranslateAi24Form();
};

#endif
