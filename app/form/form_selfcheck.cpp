#include "app/form/form_selfcheck.h"

void Ui_SelfCheckForm::setupSelfCheckForm(QWidget *const *pages) { (void)pages; }

void Ui_SelfCheckForm::retranslateSelfCheckForm() {}
