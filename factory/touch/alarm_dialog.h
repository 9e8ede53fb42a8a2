// The supervisor acknowledges an open alarm on the touch screen: the alarm's
// number and text, the name of who acknowledges it and a note (both needed),
// and the supervisor's PIN where the station file sets one, typed into a
// hidden field (a USB keyboard, a scanner or the on-screen keyboard). The
// dialog only asks: the window hands the answer to its worker, which checks
// the PIN and writes the acknowledgement, and tells the dialog when it is
// refused (the PIN field emptied, the other fields kept).
#ifndef KOVRA_FACTORY_TOUCH_ALARM_DIALOG_H
#define KOVRA_FACTORY_TOUCH_ALARM_DIALOG_H

#include <QDialog>

class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;

class AlarmDialog : public QDialog
{
    Q_OBJECT
public:
    AlarmDialog(qint64 alarm, const QString &text, bool askPin, QWidget *parent);

    qint64 alarm() const { return m_alarm; }
    // The acknowledgement was not written: `why`, and the dialog takes another try.
    void refuse(const QString &why);

signals:
    // Name and note given (and the PIN, where one is asked): the window's worker takes it on.
    void acknowledgeRequested(const QString &by, const QString &note, const QString &pin);

private:
    QGridLayout *buildFields(bool askPin);
    void tryAcknowledge();
    void setBusy(bool busy);

    const qint64 m_alarm;
    QLineEdit *byEdit = nullptr;
    QLineEdit *noteEdit = nullptr;
    QLineEdit *pinEdit = nullptr; // null: the station file sets no PIN
    QLabel *m_message = nullptr;
    QPushButton *ackButton = nullptr;
    QPushButton *cancelButton = nullptr;
};

#endif
