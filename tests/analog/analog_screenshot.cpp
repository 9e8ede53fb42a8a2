// Screenshots of the analog input pages while they acquire (not a test):
//     analog-screenshot <directory> [seconds of acquisition, default 4]
// Builds the real window, waits for the engine's start on the third clock tick, presses Start on
// the four AI-24 pages and the AI-12 page and reads back the mode, configuration and status
// registers twice (a read-back shows on the second press), then saves pages 1-4 and 7 as PNGs.
// Run it with kovra-sim on the same memory file to see the simulator's levels.
#include <QApplication>
#include <QDir>
#include <QTabWidget>
#include <QTimer>

#include <cstdio>

#include "app/font_dpi.h"
#include "app/mainwindow.h"
#include "app/ui_mainwindow.h"
#include "tests/support/page_shots.h"

using namespace ai24form;

int main(int argc, char *argv[])
{
    Q_INIT_RESOURCE(qled);
    useFormFontDpi();
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: analog-screenshot <directory> [seconds]\n");
        return 2;
    }
    const QDir dir(args[1]);
    const int seconds = args.size() > 2 ? args[2].toInt() : 4;

    MainWindow w;
    kovra_support::showShotWindow(w);
    Ui_MainWindow *f = w.form();

    auto readBack = [f] {
        for (const Ai24PageWidgets &p : f->ai24Page)
            for (Button b : {ModeGet, ConfigGet, StatusRead, ExtGainGet, OffsetRead, FullScaleRead})
                p.button[b]->click();
        for (const Ai12ChannelWidgets &c : f->ai12Channel)
            c.get->click();
    };
    QTimer::singleShot(3500, [&] {
        for (const Ai24PageWidgets &p : f->ai24Page)
            p.button[Start]->click();
        f->pushButton_86->click();
        readBack();
    });
    QTimer::singleShot(4000, readBack);

    int failures = 0;
    QTimer::singleShot(3500 + seconds * 1000, [&] {
        for (int i : {1, 2, 3, 4, 7}) {
            const QString file = dir.filePath(QStringLiteral("analog-%1-%2.png")
                                                  .arg(i)
                                                  .arg(f->tabWidget->widget(i)->objectName()));
            failures += !kovra_support::savePage(app, w, i, 10, file);
        }
        w.close();
    });
    app.exec();
    return failures ? 1 : 0;
}
