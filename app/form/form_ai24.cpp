#include "app/form/form_ai24.h"

void Ui_Ai24Form::setupAi24Form(QWidget *const *pages) { (void)pages; }

void Ui_Ai24Form::retranslateAi24Form() {}
