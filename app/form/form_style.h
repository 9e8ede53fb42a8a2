// Shared conventions of the main window form: every page builds its widgets
// with these helpers, so frames, fonts, the digital-readout fields, entry
// fields, logs, spin boxes and buttons look the same on every page.
#ifndef KOVRA_FORM_STYLE_H
#define KOVRA_FORM_STYLE_H

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRect>
#include <QSpinBox>
#include <QString>
#include <QTextEdit>

#include "api/kovra-q580-func.h" // the group sizes: channels, boards and outputs of each family

namespace form {

// Every text of the form goes through the translator with context "MainWindow".
// Qt 5's translate() takes UTF-8 source texts; Qt 4's encoding argument is gone.
inline QString tr(const char *text)
{
    return QCoreApplication::translate("MainWindow", text);
}

// The console's font family; resolves to the installed WenQuanYi fonts.
extern const char *const kFamily;
QFont font(int pointSize, bool bold = false);
// The form asks for the family "wenquanyi", the name the device's font carries.
// On a Debian machine the same glyphs come from fonts-wqy-zenhei, whose family
// is "WenQuanYi Zen Hei": this maps the one name onto the other (once, however
// often it is called) so that the Chinese texts render in it and not in
// whatever fallback fontconfig picks.
void installFontFamily();

// Group box: Panel/Plain (or Raised), line width 1, 12 pt.
QFrame *frame(QWidget *parent, const char *name, const QRect &geo,
              QFrame::Shadow shadow = QFrame::Plain);
// Plain label; 12 pt unless told otherwise.
QLabel *label(QWidget *parent, const char *name, const QRect &geo, int pointSize = 12,
              bool bold = false);
// Read-only digital readout: green on black, bold, WinPanel/Raised, no scroll bars. The fixed
// sizes leave little room around the digits: no document margin, and a text too long for the
// field is cut at its edge rather than wrapped onto a hidden second line.
QTextEdit *displayField(QWidget *parent, const char *name, const QRect &geo, int pointSize,
                        bool noFocus = false);
// Small entry field: no scroll bars, no line wrap.
QTextEdit *entryField(QWidget *parent, const char *name, const QRect &geo);
// Large send field (default scrolling and wrapping).
QTextEdit *sendField(QWidget *parent, const char *name, const QRect &geo);
// Receive or send log: vertical scroll bar always on, no current row.
QListWidget *logList(QWidget *parent, const char *name, const QRect &geo);
// Spin box, 13 pt.
QSpinBox *spinBox(QWidget *parent, const char *name, const QRect &geo, int min, int max, int value);
QDoubleSpinBox *doubleSpinBox(QWidget *parent, const char *name, const QRect &geo, int decimals,
                              double min, double max);
QPushButton *button(QWidget *parent, const char *name, const QRect &geo);
QCheckBox *checkBox(QWidget *parent, const char *name, const QRect &geo);
QRadioButton *radio(QWidget *parent, const char *name, const QRect &geo);
QComboBox *combo(QWidget *parent, const char *name, const QRect &geo);

// One widget of a form class in a builder's table: its member and its object name, so a family
// of pages is built by one loop over a table of names.
template <typename Form, typename W> struct Named {
    W *Form::*member;
    const char *name;
};
template <typename Form, typename W> W *&at(Form &f, const Named<Form, W> &n)
{
    return f.*n.member;
}
// Stores a widget just built both in the form's member and in its slot of a page group.
template <typename Form, typename W> W *keep(Form &f, W *&slot, const Named<Form, W> &n, W *widget)
{
    slot = widget;
    at(f, n) = widget;
    return widget;
}

} // namespace form

#endif
