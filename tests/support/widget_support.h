// Small helpers of the Qt Test cases that drive the real window: a widget found by its object
// name (a missing one ends the test with its name), and a wait that runs the event loop.
#ifndef KOVRA_TESTS_WIDGET_SUPPORT_H
#define KOVRA_TESTS_WIDGET_SUPPORT_H

#include <QElapsedTimer>
#include <QWidget>
#include <QtTest>

namespace widget_support {

template <typename T> T *widget(QWidget *w, const char *name)
{
    T *c = w->findChild<T *>(QLatin1String(name));
    if (!c)
        qFatal("no widget %s", name);
    return c;
}

// True once `cond` holds; false when `ms` pass first. Events run meanwhile.
template <typename Cond> bool waitFor(Cond cond, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > ms)
            return false;
        QTest::qWait(20);
    }
    return true;
}

} // namespace widget_support

#endif
