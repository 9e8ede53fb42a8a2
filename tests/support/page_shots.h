// What the screenshot tools share: the real window shown as the console shows
// it, and one of its pages saved as a PNG once its displays have run a while.
#ifndef KOVRA_TESTS_PAGE_SHOTS_H
#define KOVRA_TESTS_PAGE_SHOTS_H

#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <QString>
#include <QTabWidget>

#include <cstdio>

#include "app/mainwindow.h"
#include "app/ui_mainwindow.h"

namespace kovra_support {

// The window frameless and shown, the one the pages' functions reach.
inline void showShotWindow(MainWindow &w)
{
    pMainWindow = &w;
    w.setWindowFlags(Qt::FramelessWindowHint);
    w.setVisible(true);
}

// Shows page `index`, lets its displays run `rounds` times 50 ms, and saves the
// window (or, with `wholeScreen`, the screen, other windows included) as
// `file`; false, said on standard error, when the file cannot be written.
inline bool savePage(QApplication &app, MainWindow &w, int index, int rounds, const QString &file,
                     bool wholeScreen = false)
{
    w.form()->tabWidget->setCurrentIndex(index);
    for (int n = 0; n < rounds; ++n)
        app.processEvents(QEventLoop::AllEvents, 50);
    const QPixmap shot = wholeScreen ? w.screen()->grabWindow(0) : w.grab();
    if (shot.save(file))
        return true;
    std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
    return false;
}

} // namespace kovra_support

#endif
