// The console's entry: one application, one frameless window covering the
// 1024 x 768 screen. The program takes no options of its own; Qt reads its own
// (-platform and the like) from the arguments and the environment.
#include <QApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "app/font_dpi.h"
#include "app/mainwindow.h"

namespace {

// Written by the signal handler, read by the event loop.
int stopPipe[2] = {-1, -1};

// Only write() is safe here: the rest of the stop runs in the event loop.
void onStopSignal(int sig)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(sig);
    ssize_t rc = write(stopPipe[1], &byte, 1);
    (void)rc; // a full pipe already holds a stop request
    errno = saved;
}

// SIGTERM (systemctl stop), SIGINT (Ctrl-C) and SIGHUP (the terminal gone) close the window
// as the operator would, so the engine stops as KOVRA_Q580DeInit promises and gives up the
// dual-port RAM before the process ends; their default action would end it mid-exchange.
bool stopOnSignals(QApplication &app, MainWindow &w)
{
    if (pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("kovra-q580: no pipe for the stop signals");
        return false;
    }
    auto *notifier = new QSocketNotifier(stopPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app, &w] {
        unsigned char byte;
        while (read(stopPipe[0], &byte, 1) == 1) {
        }
        w.close();
        app.quit();
    });
    struct sigaction sa = {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        if (sigaction(sig, &sa, nullptr) != 0) {
            std::perror("kovra-q580: cannot handle the stop signals");
            return false;
        }
    }
    return true;
}

} // namespace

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
    if (!stopOnSignals(app, w))
        return 1;
    w.setWindowFlags(Qt::FramelessWindowHint);
    w.setVisible(true);
    return app.exec();
}
