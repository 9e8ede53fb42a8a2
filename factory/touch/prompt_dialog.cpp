/*
 * Shows one question with two buttons and emits the answer once a button is touched, then closes
 * itself. With a time-out above zero it also counts the seconds down, but only for the eye: at
 * zero it neither answers nor closes, which is left to whoever opened it.
 */
#include "factory/touch/prompt_dialog.h"

#include "factory/core/words.h"
#include "factory/touch/touch_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

const char kStyle[] = "PromptDialog { background: #fffde7; border: 3px solid #1565c0; }"
                      "QPushButton { color: white; border-radius: 10px; padding: 0 32px; }"
                      "QPushButton#yesButton { background: #2e7d32; }"
                      "QPushButton#noButton { background: #c62828; }";

// The time left is counted down this often.
constexpr int kTickMs = 200;

using touchtext::pixels;

QLabel *plainLabel(const QString &text, const char *name, int px, bool bold, QWidget *parent)
{
    QLabel *l = touchtext::plainLabel(parent, name, px, bold);
    l->setText(text);
    return l;
}

QPushButton *answerButton(const QString &text, const char *name, QWidget *parent)
{
    return touchtext::answerButton(parent, text, name, 34, QSize(260, 96));
}

} // namespace

PromptDialog::PromptDialog(const factory::PromptRequest &request, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), m_timeout(request.timeout)
{
    setObjectName(QStringLiteral("PromptDialog"));
    setStyleSheet(QLatin1String(kStyle));
    setModal(true);
    setFixedSize(820, 440);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 24, 32, 32);
    // a step named by its question shows the question once
    auto *step = plainLabel(request.step, "promptStep", 22, false, this);
    // Hidden when empty too, so a question without a step starts with its text.
    step->setVisible(!request.step.isEmpty() && request.step != request.text);
    auto *text = plainLabel(request.text, "promptText", 32, true, this);
    text->setAlignment(Qt::AlignCenter);
    m_left = plainLabel(QString(), "promptTimeLeft", 24, false, this);
    m_left->setAlignment(Qt::AlignCenter);
    m_left->setVisible(m_timeout > 0);
    layout->addWidget(step);
    layout->addWidget(text, 1);
    layout->addWidget(m_left);

    auto *buttons = new QHBoxLayout;
    // The wording alone differs for a confirmation: "Confirm" is sent as Yes and "Not done" as No.
    yesButton = answerButton(request.confirm ? tr("Confirm") : tr("Yes"), "yesButton", this);
    noButton = answerButton(request.confirm ? tr("Not done") : tr("No"), "noButton", this);
    buttons->addWidget(yesButton);
    buttons->addStretch(1);
    buttons->addWidget(noButton);
    layout->addLayout(buttons);

    // The answer goes out before the dialog closes. A receiver must therefore not delete the
    // dialog inside its slot, as accept() still runs on it afterwards; deleteLater is the way.
    connect(yesButton, &QPushButton::clicked, this, [this] {
        emit answered(factory::PromptAnswer::Yes);
        accept();
    });
    connect(noButton, &QPushButton::clicked, this, [this] {
        emit answered(factory::PromptAnswer::No);
        accept();
    });
    if (m_timeout > 0) {
        // The clock starts before the first showTimeLeft, which reads it. That call fills the
        // label at once and not after the first tick.
        m_shown.start();
        auto *tick = new QTimer(this);
        connect(tick, &QTimer::timeout, this, &PromptDialog::showTimeLeft);
        tick->start(kTickMs);
        showTimeLeft();
    }
}

void PromptDialog::showTimeLeft()
{
    // Rounded up and never below zero: of 30 s, 29.6 s left reads 30, 0.3 s left reads 1, and 0
    // appears only when the time is over. Reading the clock afresh keeps late ticks from adding up
    // to an error.
    const double left = std::max(0.0, m_timeout - double(m_shown.elapsed()) / 1000.0);
    m_left->setText(
        factory::fillIn(tr("%1 s left to answer"), {QString::number(int(std::ceil(left)))}));
}
