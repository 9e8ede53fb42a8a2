#include "app/form/form_can.h"

void Ui_CanForm::setupCanForm(QWidget *const *pages) { (void)pages; }

void Ui_CanForm::retranslateCanForm() {}
