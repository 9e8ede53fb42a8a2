#include "app/form/form_ai12.h"

void Ui_Ai12Form::setupAi12Form(QWidget *const *pages) { (void)pages; }

void Ui_Ai12Form::retranslateAi12Form() {}
