/*
 * Collects a name, a note and, where one is asked, a PIN in a modal form, and gives them out as
 * one signal. The button and Enter in the last field both lead to tryAcknowledge, which checks the
 * fields, locks the form and emits. The form then stays locked until its owner calls refuse, which
 * opens it again with the reason shown. Nothing here closes it after a success: that is left to
 * the owner.
 */
#include "factory/touch/alarm_dialog.h"

#include "factory/core/words.h"
#include "factory/touch/touch_text.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using touchtext::pixels;
using touchtext::plainLabel;

namespace {

// The names after # must stay the same as those passed where the widgets are built below, or the
// rule no longer finds its widget.
const char kStyle[] = "AlarmDialog { background: #fffde7; border: 4px solid #f9ab00; }"
                      "QLineEdit { border: 2px solid #546e7a; border-radius: 6px;"
                      " padding: 0 12px; background: white; }"
                      "QPushButton { color: white; border-radius: 10px; padding: 0 32px; }"
                      "QPushButton#ackButton { background: #2e7d32; }"
                      "QPushButton#cancelButton { background: #546e7a; }"
                      "QPushButton:disabled { background: #b0bec5; }"
                      "QLabel#ackMessage { color: #b71c1c; }";

// What one types here is a name, a sentence and a PIN: none longer than this.
constexpr int kNameChars = 80, kNoteChars = 300, kPinChars = 64;

// The line edit itself holds typed or pasted text to maxLength, so tryAcknowledge checks for empty
// fields but not for long ones.
QLineEdit *field(QWidget *parent, const char *name, int maxLength)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setFont(pixels(28));
    e->setMinimumHeight(60);
    e->setMaxLength(maxLength);
    return e;
}

QPushButton *button(const QString &text, const char *name, QWidget *parent)
{
    return touchtext::answerButton(parent, text, name, 30, QSize(260, 80));
}

} // namespace

AlarmDialog::AlarmDialog(qint64 alarm, const QString &text, bool askPin, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), m_alarm(alarm)
{
    setObjectName(QStringLiteral("alarmDialog"));
    setStyleSheet(QLatin1String(kStyle));
    setModal(true);
    setFixedSize(900, 500);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 20, 32, 24);
    layout->setSpacing(8);
    QLabel *title = plainLabel(this, "ackTitle", 30, true);
    title->setText(factory::fillIn(tr("Acknowledge alarm %1"), {QString::number(alarm)}));
    QLabel *said = plainLabel(this, "ackAlarmText", 24);
    said->setText(text);
    layout->addWidget(title);
    layout->addWidget(said);

    // Before the connections below, which use the fields made here, and before the buttons, so
    // that Tab goes through the fields first.
    layout->addLayout(buildFields(askPin));
    m_message = plainLabel(this, "ackMessage", 24, true);
    layout->addWidget(m_message, 1);

    auto *buttons = new QHBoxLayout;
    ackButton = button(tr("Acknowledge"), "ackButton", this);
    cancelButton = button(tr("Cancel"), "cancelButton", this);
    buttons->addWidget(ackButton);
    buttons->addStretch(1);
    buttons->addWidget(cancelButton);
    layout->addLayout(buttons);

    // Enter goes on to the next field, and from the last one acknowledges: a keyboard alone
    // does it all.
    connect(byEdit, &QLineEdit::returnPressed, noteEdit, [this] { noteEdit->setFocus(); });
    connect(noteEdit, &QLineEdit::returnPressed, this, [this] {
        if (pinEdit)
            pinEdit->setFocus();
        else
            tryAcknowledge();
    });
    if (pinEdit)
        connect(pinEdit, &QLineEdit::returnPressed, this, &AlarmDialog::tryAcknowledge);
    connect(ackButton, &QPushButton::clicked, this, &AlarmDialog::tryAcknowledge);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    byEdit->setFocus();
}

// Name, note and (where asked) PIN, each beneath the other with its caption before it.
QGridLayout *AlarmDialog::buildFields(bool askPin)
{
    // Made without a parent: the constructor's addLayout hands it to the dialog's layout, which
    // then owns it.
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(8);
    byEdit = field(this, "ackByEdit", kNameChars);
    noteEdit = field(this, "ackNoteEdit", kNoteChars);
    const QString captions[] = {tr("Name"), tr("Note"), tr("Supervisor PIN")};
    // The null third entry ends the loop below: without a PIN two rows are made, with one three.
    QLineEdit *edits[] = {byEdit, noteEdit, nullptr};
    if (askPin) {
        pinEdit = field(this, "ackPinEdit", kPinChars);
        pinEdit->setEchoMode(QLineEdit::Password);
        // nothing of it in a keyboard's memory or suggestions
        pinEdit->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData |
                                     Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
        edits[2] = pinEdit;
    }
    for (int row = 0; row < 3 && edits[row]; ++row) {
        QLabel *caption = plainLabel(this, "ackCaption", 24, true);
        caption->setWordWrap(false);
        caption->setText(captions[row]);
        grid->addWidget(caption, row, 0);
        grid->addWidget(edits[row], row, 1);
    }
    grid->setColumnStretch(1, 1);
    return grid;
}

void AlarmDialog::tryAcknowledge()
{
    // Enter in a field comes here without the button, so the button's state serves as the lock:
    // while a request is out, no second one is sent.
    if (!ackButton->isEnabled())
        return;
    // A name of blanks alone counts as empty, and " Ann " is sent as "Ann". The PIN is sent as
    // typed, blanks included.
    const QString by = byEdit->text().trimmed(), note = noteEdit->text().trimmed();
    if (by.isEmpty() || note.isEmpty()) {
        m_message->setText(tr("Give your name and a note on what was done"));
        (by.isEmpty() ? byEdit : noteEdit)->setFocus();
        return;
    }
    if (pinEdit && pinEdit->text().isEmpty()) {
        m_message->setText(tr("Type the supervisor's PIN"));
        pinEdit->setFocus();
        return;
    }
    // Copied before the field is cleared; a refused try so starts with an empty PIN field while
    // name and note stay.
    const QString pin = pinEdit ? pinEdit->text() : QString();
    if (pinEdit)
        pinEdit->clear();
    m_message->setText(tr("Acknowledging…"));
    // Locked before the signal goes out: a receiver that calls refuse at once, inside the emit,
    // then has the last word and leaves the form open.
    setBusy(true);
    emit acknowledgeRequested(by, note, pin);
}

void AlarmDialog::refuse(const QString &why)
{
    // Unlocked first, since a disabled field does not take the focus.
    setBusy(false);
    m_message->setText(why);
    if (pinEdit)
        pinEdit->setFocus();
}

void AlarmDialog::setBusy(bool busy)
{
    // Cancel is left out, so the dialog can be left while an answer is awaited. pinEdit is null
    // where no PIN is asked.
    for (QWidget *w : std::initializer_list<QWidget *>{byEdit, noteEdit, pinEdit, ackButton})
        if (w)
            w->setEnabled(!busy);
}
