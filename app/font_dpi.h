// The form's fixed geometry wants fonts at 72 dpi (1 pt = 1 pixel; Qt 5 takes the screen's DPI, and
// the readouts and tabs would overflow). Every program that builds the window calls this before
// creating its QApplication; QT_FONT_DPI in the environment still wins, unless it is empty (Qt
// would read that as "the screen's dpi").
#ifndef KOVRA_FONT_DPI_H
#define KOVRA_FONT_DPI_H

#include <QByteArray>
#include <QtGlobal>

inline void useFormFontDpi()
{
    if (qEnvironmentVariableIsEmpty("QT_FONT_DPI"))
        qputenv("QT_FONT_DPI", "72");
}

#endif
