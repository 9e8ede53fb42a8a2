/*
 * Builds a frameless modal box that puts one PromptRequest to the operator, with the step and its
 * text above two buttons. A click emits answered() with Yes or No and then closes the box through
 * accept(), the way out that is left since reject() does nothing. The box stores no answer and
 * knows no time limit: whoever shows it connects to answered() and takes it down when the prompt
 * is over.
 */
#include "factory/touch/prompt_dialog.h"

#include "app/form/form_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The # rules match the object names given to answerButton(); a button renamed there loses its
// colour.
const char kStyle[] = "PromptDialog { background: #fffde7; border: 3px solid #1565c0; }"
                      "QPushButton { color: white; border-radius: 10px; padding: 0 32px; }"
                      "QPushButton#yesButton { background: #2e7d32; }"
                      "QPushButton#noButton { background: #c62828; }";

QPushButton *answerButton(const QString &text, const char *name, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setFont(form::font(34, true));
    b->setMinimumSize(260, 96);
    // Buttons in a QDialog are auto-default unless told otherwise, and Enter would press one: a
    // scanner's Enter must not answer a prompt.
    b->setAutoDefault(false);
    return b;
}

} // namespace

PromptDialog::PromptDialog(const factory::PromptRequest &request, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("PromptDialog"));
    setStyleSheet(QLatin1String(kStyle));
    setModal(true);
    setFixedSize(820, 440);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 24, 32, 32);
    auto *step = new QLabel(request.step, this);
    step->setObjectName(QStringLiteral("promptStep"));
    step->setFont(form::font(22));
    auto *text = new QLabel(request.text, this);
    text->setObjectName(QStringLiteral("promptText"));
    text->setFont(form::font(32, true));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    layout->addWidget(step);
    layout->addWidget(text, 1);

    auto *buttons = new QHBoxLayout;
    yesButton = answerButton(request.confirm ? tr("Confirm") : tr("Yes"), "yesButton", this);
    noButton = answerButton(request.confirm ? tr("Not done") : tr("No"), "noButton", this);
    buttons->addWidget(yesButton);
    buttons->addStretch(1);
    buttons->addWidget(noButton);
    layout->addLayout(buttons);

    connect(yesButton, &QPushButton::clicked, this, [this] {
        emit answered(factory::PromptAnswer::Yes);
        accept();
    });
    connect(noButton, &QPushButton::clicked, this, [this] {
        emit answered(factory::PromptAnswer::No);
        accept();
    });
}
