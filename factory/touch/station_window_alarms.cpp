// The station window's open alarms: the amber line above the banner, and the
// supervisor's acknowledgement of an alarm on the screen (AlarmDialog), written
// by the worker as `kovra-factory alarm ack` writes it.
#include "factory/core/words.h"
#include "factory/touch/alarm_dialog.h"
#include "factory/touch/station_window.h"
#include "factory/touch/touch_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using factory::fillIn;

QWidget *StationWindow::buildAlarmRow()
{
    auto *row = new QWidget(this);
    row->setObjectName(QStringLiteral("alarmRow"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    alarmLine = touchtext::plainLabel(row, "alarmLine", kTextPixels);
    alarmLine->setStyleSheet(
        QStringLiteral("QLabel#alarmLine { background: #f9ab00; color: #202124;"
                       " border-radius: 6px; padding: 4px 8px; }"));
    alarmLine->setWordWrap(true);
    alarmLine->hide();
    ackAlarmButton = new QPushButton(tr("Acknowledge alarm"), row);
    ackAlarmButton->setObjectName(QStringLiteral("ackAlarmButton"));
    ackAlarmButton->setFont(touchtext::pixels(22, true));
    ackAlarmButton->setMinimumHeight(kFinger + 8);
    ackAlarmButton->setStyleSheet(
        QStringLiteral("QPushButton#ackAlarmButton { background: #f9ab00; color: #202124;"
                       " border: 2px solid #202124; border-radius: 8px; padding: 0 16px; }"
                       "QPushButton#ackAlarmButton:disabled { background: #eceff1;"
                       " color: #78909c; border-color: #b0bec5; }"));
    ackAlarmButton->hide();
    layout->addWidget(alarmLine, 1);
    layout->addWidget(ackAlarmButton);
    connect(ackAlarmButton, &QPushButton::clicked, this, &StationWindow::openAckDialog);
    // no alarm, no row: the screens beneath stay where they were
    row->hide();
    return row;
}

QString StationWindow::alarmLineText(const QString &text, bool stop) const
{
    return stop ? fillIn(tr("%1 (no new unit until it is acknowledged)"), {text}) : text;
}

void StationWindow::onAlarm(const QString &text, bool stop)
{
    alarmLine->setText(alarmLineText(text, stop));
    alarmLine->show();
    showAlarmControls();
}

// The line and its button show while an alarm is open; the button is touched between units.
void StationWindow::showAlarmControls()
{
    ackAlarmButton->setVisible(!alarmLine->isHidden() && !m_open.isEmpty());
    ackAlarmButton->setEnabled(m_engineUp && !m_running);
    alarmLine->parentWidget()->setVisible(!alarmLine->isHidden());
}

// The alarm the dialog acknowledges: the oldest that stops units, else the oldest.
const factory::StationAlarm *StationWindow::alarmToAcknowledge() const
{
    for (const factory::StationAlarm &a : m_open)
        if (m_settings.stopRules & factory::ruleBit(a.rule))
            return &a;
    return m_open.isEmpty() ? nullptr : &m_open.first();
}

void StationWindow::onAlarmsOpen(const QVector<factory::StationAlarm> &alarms)
{
    m_open = alarms;
    const factory::StationAlarm *next = alarmToAcknowledge();
    if (!next) {
        alarmLine->hide();
    } else if (alarmLine->isHidden()) {
        // one open from before (another session, or the rest after one acknowledged)
        alarmLine->setText(alarmLineText(
            factory::Words(QT_TRANSLATE_NOOP("factory", "%1 — tell the line engineer"),
                           {next->text})
                .shown(),
            (m_settings.stopRules & factory::ruleBit(next->rule)) != 0));
        alarmLine->show();
    }
    showAlarmControls();
}

void StationWindow::openAckDialog()
{
    const factory::StationAlarm *alarm = alarmToAcknowledge();
    if (!alarm || m_ackDialog || m_running)
        return;
    m_ackDialog =
        new AlarmDialog(alarm->id, alarm->text, !m_settings.supervisorPin.isEmpty(), this);
    const qint64 id = alarm->id;
    connect(m_ackDialog, &AlarmDialog::acknowledgeRequested, this,
            [this, id](const QString &by, const QString &note, const QString &pin) {
                emit alarmAckRequested(id, by, note, pin);
            });
    connect(m_ackDialog, &QDialog::finished, this, [this] {
        m_ackDialog->deleteLater();
        m_ackDialog = nullptr;
        if (serialEdit->isEnabled()) {
            serialEdit->setFocus();
            serialEdit->selectAll();
        }
    });
    // at the top of the screen: an on-screen keyboard comes up from the bottom
    const QPoint top = mapToGlobal(QPoint(rect().center().x(), 8));
    m_ackDialog->move(top.x() - m_ackDialog->width() / 2, top.y());
    m_ackDialog->show();
    m_ackDialog->raise();
    m_ackDialog->activateWindow();
}

void StationWindow::onAlarmAcknowledged(qint64 id, AlarmAck result)
{
    const QString number = QString::number(id);
    if (result == AlarmAck::PinRefused || result == AlarmAck::NoDatabase) {
        const QString why =
            result == AlarmAck::PinRefused
                ? fillIn(tr("PIN refused: alarm %1 stays open"), {number})
                : fillIn(tr("The database did not take it: alarm %1 stays open"), {number});
        if (m_ackDialog && m_ackDialog->alarm() == id)
            m_ackDialog->refuse(why);
        else
            statusLabel->setText(why);
        return;
    }
    if (m_ackDialog && m_ackDialog->alarm() == id)
        m_ackDialog->accept();
    statusLabel->setText(result == AlarmAck::Acknowledged
                             ? fillIn(tr("Alarm %1 acknowledged"), {number})
                             : fillIn(tr("Alarm %1 is no longer open"), {number}));
    // the open alarms follow from the worker; the line shows the next one, if any
    alarmLine->hide();
    showAlarmControls();
    if (m_alarmRefused && !m_running) {
        m_alarmRefused = false;
        showIdle();
    }
}
