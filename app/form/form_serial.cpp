#include "app/form/form_serial.h"

void Ui_SerialForm::setupSerialForm(QWidget *const *pages) { (void)pages; }

void Ui_SerialForm::retranslateSerialForm() {}
