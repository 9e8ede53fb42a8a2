// A widget of the real window found by its object name, for the Qt Test cases that drive it: a
// missing one ends the test with its name.
#ifndef KOVRA_TESTS_WIDGET_SUPPORT_H
#define KOVRA_TESTS_WIDGET_SUPPORT_H

#include <QWidget>

namespace kovra_support {

template <typename T> T *widget(QWidget *w, const char *name)
{
    T *c = w->findChild<T *>(QLatin1String(name));
    if (!c)
        qFatal("no widget %s", name);
    return c;
}

} // namespace kovra_support

#endif
