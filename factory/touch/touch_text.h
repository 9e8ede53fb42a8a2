// The touch window's texts: the form's font at a size in pixels (whatever the
// screen's DPI), and labels that show their text as it is (a serial or a plan's
// name is never markup), wrapping what is longer than their line; the dialogs'
// answer buttons.
#ifndef KOVRA_FACTORY_TOUCH_TOUCH_TEXT_H
#define KOVRA_FACTORY_TOUCH_TOUCH_TEXT_H

#include "app/form/form_style.h"

#include <QFont>
#include <QLabel>
#include <QPushButton>

namespace touchtext {

inline QFont pixels(int px, bool bold = false)
{
    QFont f = form::font(px, bold);
    f.setPixelSize(px);
    return f;
}

inline QLabel *plainLabel(QWidget *parent, const char *name, int px, bool bold = false)
{
    auto *l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setFont(pixels(px, bold));
    return l;
}

// A dialog's answer button: large, bold, and never taken by Enter in a field.
inline QPushButton *answerButton(QWidget *parent, const QString &text, const char *name, int px,
                                 const QSize &least)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setFont(pixels(px, true));
    b->setMinimumSize(least);
    b->setAutoDefault(false);
    return b;
}

} // namespace touchtext

#endif
