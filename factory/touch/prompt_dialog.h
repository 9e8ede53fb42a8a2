// A question of the plan on the touch screen: the step's name, its text and
// two large buttons, yes and no (or, for a confirmation, "Confirm" and "Not
// done"). It asks and tells; the answer goes back to the session.
#ifndef KOVRA_FACTORY_TOUCH_PROMPT_DIALOG_H
#define KOVRA_FACTORY_TOUCH_PROMPT_DIALOG_H

#include "factory/prompt.h"

#include <QDialog>

class QPushButton;

class PromptDialog : public QDialog
{
    Q_OBJECT
public:
    PromptDialog(const factory::PromptRequest &request, QWidget *parent);

signals:
    void answered(factory::PromptAnswer answer);

protected:
    // A prompt ends by its answer or by the session, never by Escape.
    void reject() override {}

private:
    QPushButton *yesButton = nullptr;
    QPushButton *noButton = nullptr;
};

#endif
