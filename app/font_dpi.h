// The form's fixed geometry is laid out for point sizes rendered at 72 dpi, as Qt 4's embedded
// window system drew them (1 pt = 1 pixel). Qt 5 takes the logical DPI from the screen (96 to
// 100 on most), which makes the 22/24 pt readouts overflow their fields and the sixteen tabs
// overflow the bar. Every program that builds the window (the console, its tests and tools)
// calls this before creating its QApplication; the environment may still say otherwise.
#ifndef KOVRA_FONT_DPI_H
#define KOVRA_FONT_DPI_H

#include <QtGlobal>

inline void useFormFontDpi()
{
    if (!qEnvironmentVariableIsSet("QT_FONT_DPI"))
        qputenv("QT_FONT_DPI", "72");
}

#endif
