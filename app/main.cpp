// The console's entry: one application, one frameless window covering the
// 1024 x 768 screen. The program takes no options of its own; Qt reads its own
// (-platform and the like) from the arguments and the environment.
#include <QApplication>

#include "app/font_dpi.h"
#include "app/mainwindow.h"

int main(int argc, char *argv[])
{
    // The lamp bitmaps are compiled in from a static library; register them
    // explicitly so the linker cannot leave their initialiser out.
    Q_INIT_RESOURCE(qled);

    useFormFontDpi();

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
