// kovra-factory-touch: the station's window on the unit's own touch screen,
// full screen. `kovra-factory station --touch` starts it with the options it
// has checked and completed (operator, station, fixture, plan, database,
// output directory); the station's settings give the serial pattern.
#include "app/font_dpi.h"
#include "factory/core/bench.h"
#include "factory/core/words.h"
#include "factory/touch/station_window.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

int stopPipe[2] = {-1, -1};

// The unit under test ends at its current step, as in `kovra-factory run`;
// the event loop then closes the window.
void onStopSignal(int)
{
    const int saved = errno;
    factory::g_interrupted = 1;
    const char byte = 1;
    ssize_t rc = write(stopPipe[1], &byte, 1);
    (void)rc; // a full pipe already holds a stop request
    errno = saved;
}

bool stopOnSignals(QApplication &app)
{
    if (pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    auto *notifier = new QSocketNotifier(stopPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QApplication::quit(); });
    struct sigaction sa = {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        if (sigaction(sig, &sa, nullptr) != 0)
            return false;
    // a record's writers report a full disk or a file size limit themselves
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    return true;
}

int fail(const QString &text)
{
    std::fprintf(stderr, "kovra-factory-touch: %s\n", text.toLocal8Bit().constData());
    return factory::ExitNotMade;
}

struct Setup {
    factory::Plan plan;
    factory::RunOptions options;
    factory::StationSettings settings;
};

// The options kovra-factory passes on; false with *error.
bool readSetup(const QStringList &arguments, Setup *s, QString *error)
{
    const QCommandLineOption operatorName(QStringLiteral("operator"), QString(),
                                          QStringLiteral("NAME")),
        station(QStringLiteral("station"), QString(), QStringLiteral("NAME")),
        fixture(QStringLiteral("fixture"), QString(), QStringLiteral("ID")),
        plan(QStringLiteral("plan"), QString(), QStringLiteral("FILE")),
        db(QStringLiteral("db"), QString(), QStringLiteral("URL")),
        out(QStringLiteral("out"), QString(), QStringLiteral("DIR"));
    QCommandLineParser p;
    p.addOptions({operatorName, station, fixture, plan, db, out});
    if (!p.parse(arguments)) {
        *error = p.errorText();
        return false;
    }
    if (!p.positionalArguments().isEmpty() || p.value(station).isEmpty() ||
        p.value(operatorName).isEmpty()) {
        *error = QStringLiteral("started by `kovra-factory station --touch`, which gives "
                                "--operator and --station");
        return false;
    }
    s->options.operatorName = p.value(operatorName);
    s->options.station = p.value(station);
    s->options.fixtureId = p.value(fixture);
    s->options.outDir = p.value(out);
    if (!factory::loadStationSettings(&s->settings, error))
        return false;
    s->options.dbUrl = p.isSet(db) ? p.value(db) : s->settings.database;
    return p.isSet(plan) ? factory::loadPlanFile(p.value(plan), &s->plan, error)
                         : factory::loadPlan(factory::defaultPlanJson(),
                                             QStringLiteral("the default plan"), &s->plan, error);
}

} // namespace

int main(int argc, char *argv[])
{
    useFormFontDpi();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kovra-factory-touch"));
    Setup setup;
    QString error;
    if (!readSetup(QApplication::arguments(), &setup, &error))
        return fail(error);
    if (!stopOnSignals(app))
        return fail(QStringLiteral("cannot handle the stop signals"));
    factory::installOperatorLanguage(QLocale());

    int status = 0;
    {
        StationWindow window(setup.plan, setup.options, setup.settings);
        window.setWindowFlags(Qt::FramelessWindowHint);
        window.showFullScreen();
        status = app.exec();
    } // the session ends with the window: the engine stopped, the unit left as found
    return status;
}
