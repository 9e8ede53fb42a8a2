#include "app/form/form_output.h"

void Ui_OutputForm::setupOutputForm(QWidget *const *pages) { (void)pages; }

void Ui_OutputForm::retranslateOutputForm() {}
