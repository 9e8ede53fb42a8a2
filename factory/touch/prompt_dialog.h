// A question on the touch screen: the step's name (unless it is the question
// itself), its text, the time left when it has a time-out, and two large
// buttons, yes and no (or, for a confirmation, "Confirm" and "Not done"). It
// asks and tells; the answer goes back to the session. The station's own
// questions (another serial) use it too.
#ifndef KOVRA_FACTORY_TOUCH_PROMPT_DIALOG_H
#define KOVRA_FACTORY_TOUCH_PROMPT_DIALOG_H

#include "factory/core/prompt.h"

#include <QDialog>
#include <QElapsedTimer>

class QLabel;
class QPushButton;
class QTimer;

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
    void showTimeLeft();

    QPushButton *yesButton = nullptr;
    QPushButton *noButton = nullptr;
    QLabel *m_left = nullptr;
    double m_timeout = 0;
    QElapsedTimer m_shown;
};

#endif
