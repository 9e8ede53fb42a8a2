// The console's entry: one application, one frameless window covering the
// 1024 x 768 screen. The program takes no options of its own; Qt reads its own
// (-platform and the like) from the arguments and the environment.
#include <QApplication>

#include "app/mainwindow.h"

int main(int argc, char *argv[])
{
    // The lamp bitmaps are compiled in from a static library; register them
    // explicitly so the linker cannot leave their initialiser out.
    Q_INIT_RESOURCE(qled);

    // The form's fixed geometry is laid out for point sizes rendered at 72 dpi, as Qt 4's
    // embedded window system drew them (1 pt = 1 pixel). Qt 5 takes the logical DPI from the
    // screen (96 to 100 on most), which makes the 22/24 pt readouts overflow their fields and
    // the sixteen tabs overflow the bar; keep 72 unless the environment says otherwise.
    if (!qEnvironmentVariableIsSet("QT_FONT_DPI"))
        qputenv("QT_FONT_DPI", "72");

    QApplication app(argc, argv);
    // The window is large (its receive buffers) and exists once; it lives
    // until the event loop has returned, and its destructor stops the engine
    // before anything of it goes away.
    MainWindow w;
    pMainWindow = &w;
    w.setWindowFlags(Qt::FramelessWindowHint);
    w.setVisible(true);
    return app.exec();
}
