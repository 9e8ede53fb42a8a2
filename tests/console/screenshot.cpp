// Screenshots of the console: builds the real window, runs it for a while (the
// engine starts on the third second; with kovra-sim running, data arrive), then
// saves every page as a PNG:
//     console-screenshot <directory> [seconds, default 5] [first page] [last page]
// KOVRA_SHOT_CLICK="pushButton_2,pushButton" presses those buttons first (one
// second before the pictures are taken). KOVRA_SHOT_FOCUS=textEdit_38 gives that
// field the focus and asks for the input panel (the on-screen keyboard, with
// QT_IM_MODULE=qtvirtualkeyboard); KOVRA_SHOT_SCREEN=1 takes the whole screen,
// other windows (the keyboard) included. Works on any Qt platform: offscreen,
// xcb under Xvfb, vnc.
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QInputMethod>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "app/font_dpi.h"
#include "app/mainwindow.h"
#include "app/ui_mainwindow.h"
#include "tests/support/page_shots.h"

int main(int argc, char *argv[])
{
    Q_INIT_RESOURCE(qled);
    useFormFontDpi();
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: console-screenshot <directory> [seconds] [first] [last]\n");
        return 2;
    }
    const QDir dir(args[1]);
    const int seconds = args.size() > 2 ? args[2].toInt() : 5;
    const int first = args.size() > 3 ? args[3].toInt() : 0;
    const int last = args.size() > 4 ? args[4].toInt() : 15;

    MainWindow w;
    kovra_support::showShotWindow(w);

    int failures = 0;
    const QStringList clicks =
        qEnvironmentVariable("KOVRA_SHOT_CLICK").split(QLatin1Char(','), Qt::SkipEmptyParts);
    // KOVRA_SHOT_LEAD: seconds between the presses (and the focus) and the pictures, 1 by default
    const int lead = qEnvironmentVariableIsSet("KOVRA_SHOT_LEAD")
                         ? qEnvironmentVariableIntValue("KOVRA_SHOT_LEAD")
                         : 1;
    QTimer::singleShot(std::max(0, seconds - lead) * 1000, [&] {
        for (const QString &name : clicks) {
            if (QAbstractButton *b = w.findChild<QAbstractButton *>(name))
                b->click();
            else
                std::fprintf(stderr, "no button %s\n", qPrintable(name));
        }
        const QString focus = qEnvironmentVariable("KOVRA_SHOT_FOCUS");
        if (!focus.isEmpty()) {
            w.form()->tabWidget->setCurrentIndex(first); // the field's page, shown at once
            if (QWidget *f = w.findChild<QWidget *>(focus)) {
                f->setFocus(Qt::MouseFocusReason);
                QGuiApplication::inputMethod()->show();
            } else {
                std::fprintf(stderr, "no widget %s\n", qPrintable(focus));
            }
        }
    });
    const bool wholeScreen = qEnvironmentVariableIntValue("KOVRA_SHOT_SCREEN") != 0;
    QTimer::singleShot(seconds * 1000, [&] {
        QTabWidget *tabs = w.form()->tabWidget;
        for (int i = first; i <= last && i < tabs->count(); ++i) {
            const QString file = dir.filePath(QStringLiteral("page-%1-%2.png")
                                                  .arg(i, 2, 10, QLatin1Char('0'))
                                                  .arg(tabs->widget(i)->objectName()));
            // the page's displays run a little first
            failures += !kovra_support::savePage(app, w, i, 20, file, wholeScreen);
        }
        w.close();
    });
    app.exec();
    return failures ? 1 : 0;
}
