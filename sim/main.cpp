// kovra-sim: plays the KOVRA-Q580's I/O co-processor on a memory file that
// stands in for the physical address space, so that the console runs, and its
// tests pass, on a machine without the hardware.
#include "sim/memfile.h"
#include "sim/scenario.h"
#include "sim/simlog.h"
#include "sim/simulator.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Returned by fail() and usageError(), also when the log cannot be opened, and by main when memory
// runs out. Help returns 0, and otherwise the process ends with what simulator.run gives back.
constexpr int kExitUsage = 2; // bad arguments, scenario or memory file
// Applies to nonzero values only: 0.05 is refused, while 0 stays valid and turns the status lines
// off.
constexpr double kMinStatusInterval = 0.1;
// At the end, what a slow log reader has not taken yet may delay the exit this long.
constexpr double kLogFinishSeconds = 2.0;

// Goes from 0 to 1 once and is never reset. A volatile sig_atomic_t is what the language lets a
// signal handler write; run() hands its address to the simulator, which is how a signal reaches
// the loop.
volatile std::sig_atomic_t g_stop = 0;

// Does nothing but set the flag, since very little may be called from a signal handler. The log is
// closed and the memory file released in run(), after the simulator has returned. A second signal
// changes nothing more.
void onSignal(int)
{
    g_stop = 1;
}

void installSignals()
{
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0; // no SA_RESTART: the loop's sleep ends at once
    // With the default action these signals would kill the process at once, and the queued log
    // lines would be lost.
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // A log reader that goes away must not kill the simulator.
    std::signal(SIGPIPE, SIG_IGN);
}

// Printed by hand for --help, followed by the scenario format. The option names, defaults and
// ranges here repeat what run() checks, so a change there has to be made here too.
const char kUsage[] =
    "Usage: kovra-sim [--mem PATH | --physical] [--scenario FILE.json] [--log FILE|-]\n"
    "                 [--status-interval SEC] [--quiet] [--help]\n"
    "\n"
    "Plays the I/O co-processor of the KOVRA-Q580 on a memory file that stands in for\n"
    "the physical address space. Start it, then the console with KOVRA_MEM_DEVICE set\n"
    "to the same file. It follows the chip-in-use line (GPIO5 bit 2) and works only\n"
    "on the chip the console is not using: it reads the commands the console left\n"
    "there and writes the answer for the console's next exchange with that chip.\n"
    "\n"
    "Options:\n"
    "  --mem PATH             memory file (default $KOVRA_MEM_DEVICE, else\n"
    "                         /dev/shm/kovra-q580.mem, or /tmp/kovra-q580.mem where\n"
    "                         there is no /dev/shm); created sparse at 0x0A200000\n"
    "                         bytes when missing. Only a memory file is used: one\n"
    "                         kovra-sim made, or a sparse file of exactly that size\n"
    "                         (truncate -s 162M FILE), not on overlayfs, never\n"
    "                         under /dev but in /dev/shm; any other file is refused\n"
    "                         and left as it is. One simulator per memory file,\n"
    "                         under any of its names: it holds a lock on the file\n"
    "                         itself while it runs.\n"
    "  --physical             serve the chips through /dev/mem in the RAM the device\n"
    "                         tree sets aside as a dual-port RAM stand-in (a node\n"
    "                         compatible with \"kovra,dpram-stand-in\": an emulated\n"
    "                         board only) and follow the real GPIO5 line; refused\n"
    "                         unless the stand-in passes the bus driver's rules\n"
    "  --scenario FILE.json   fixture settings and timed faults (format below); a\n"
    "                         regular file of at most 4 MiB\n"
    "  --log FILE|-           one JSON object per line: every command decoded\n"
    "                         ({\"board\", \"channel\", \"command\", values...}, with\n"
    "                         \"chip\" and \"seq\", the console's exchange counter) and\n"
    "                         the simulator's events ({\"event\": ...}); \"t\" is seconds\n"
    "                         since start. \"-\" is standard output. Not the memory\n"
    "                         file. Written off the serving loop: lines a slow reader\n"
    "                         has no room for are dropped, counted in the status line\n"
    "                         and told by {\"event\": \"log-dropped\"} when it reads again.\n"
    "  --status-interval SEC  seconds between status lines, 0.1 to 86400 (default 1;\n"
    "                         0 = none)\n"
    "  --quiet                no start-up or status lines\n"
    "  --help                 this text\n"
    "\n"
    "Boards in the log: AI-24, AI-12, AO-1, AO-2, DO-24, DO-8, CAN, RS485, RS232,\n"
    "self-check. CAN frames come back on the other channel stamped with the bus time\n"
    "in microseconds; the acquisition timer of a sample block is the time of its\n"
    "first sample, in microseconds. SIGINT or SIGTERM end the simulator (exit 0);\n"
    "a bad argument, scenario or memory file exits with 2.\n"
    "\n";

// Prints the text and returns the exit code, so that a caller can leave with a single "return
// fail(...)". Used directly for files that cannot be used; wrong arguments go through
// usageError().
int fail(const QString &text)
{
    std::fprintf(stderr, "kovra-sim: %s\n", text.toLocal8Bit().constData());
    return kExitUsage;
}

int usageError(const QString &text)
{
    fail(text);
    std::fputs("Try 'kovra-sim --help'.\n", stderr);
    return kExitUsage;
}

int run(int argc, char *argv[])
{
    // Has to exist before QCoreApplication::arguments() is read below.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kovra-sim"));

    // The options carry no descriptions because the help text is kUsage, not one that Qt builds. A
    // new option needs an entry in addOptions() as well, or the parser reports it as unknown.
    QCommandLineParser parser;
    const QCommandLineOption memOpt(QStringLiteral("mem"), QString(), QStringLiteral("PATH"));
    const QCommandLineOption scenarioOpt(QStringLiteral("scenario"), QString(),
                                         QStringLiteral("FILE"));
    const QCommandLineOption logOpt(QStringLiteral("log"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption statusOpt(QStringLiteral("status-interval"), QString(),
                                       QStringLiteral("SEC"));
    const QCommandLineOption quietOpt(QStringLiteral("quiet"));
    const QCommandLineOption physicalOpt(QStringLiteral("physical"));
    const QCommandLineOption helpOpt(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    parser.addOptions({memOpt, physicalOpt, scenarioOpt, logOpt, statusOpt, quietOpt, helpOpt});
    // parse() rather than process(): it returns the error instead of printing it and ending the
    // program, so the message and exit code stay ours.
    if (!parser.parse(QCoreApplication::arguments()))
        return usageError(parser.errorText());
    // Handled before the other checks, so --help works even beside a stray argument or a bad
    // value. An unknown option has already been refused by then.
    if (parser.isSet(helpOpt)) {
        std::fputs(kUsage, stdout);
        std::fputs(sim::scenarioFormatHelp().toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (!parser.positionalArguments().isEmpty())
        return usageError(
            QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().first()));

    sim::Options options;
    options.quiet = parser.isSet(quietOpt);
    if (parser.isSet(statusOpt)) {
        // Below a tenth of a second the lines would cost the serving loop its time.
        bool ok = false;
        const double v = parser.value(statusOpt).toDouble(&ok);
        if (!ok || !std::isfinite(v) || (v != 0 && v < kMinStatusInterval) || v > 86400)
            return usageError(QStringLiteral("--status-interval: expected 0 (none) or seconds "
                                             "from 0.1 to 86400, got \"%1\"")
                                  .arg(parser.value(statusOpt)));
        options.statusInterval = v;
    }

    if (parser.isSet(physicalOpt) && parser.isSet(memOpt))
        return usageError(QStringLiteral("--physical and --mem exclude each other"));
    // The path is looked for in order: --mem, then KOVRA_MEM_DEVICE, then the built-in default. An
    // empty --mem is an error rather than a step to the next source, so that an unset shell
    // variable does not silently select another file. An unset or empty environment variable does
    // fall through, since a null pointer gives an empty string.
    QString memPath = parser.value(memOpt);
    if (parser.isSet(memOpt) && memPath.isEmpty())
        return usageError(QStringLiteral("--mem: the path is empty"));
    if (memPath.isEmpty())
        memPath = QString::fromLocal8Bit(std::getenv("KOVRA_MEM_DEVICE"));
    // tmpfs where there is one: on a disk the kernel's write-back of dirty pages can stall
    // the console's stores to the chip windows for milliseconds
    if (memPath.isEmpty())
        memPath = QFileInfo(QStringLiteral("/dev/shm")).isDir()
                      ? QStringLiteral("/dev/shm/kovra-q580.mem")
                      : QStringLiteral("/tmp/kovra-q580.mem");

    QString error;
    sim::Scenario scenario;
    // Read before the memory file is opened, because mem.open() may create that file: a bad
    // scenario then leaves nothing behind. Without the option the built-in fixture of a default
    // Scenario is used.
    if (parser.isSet(scenarioOpt) &&
        !sim::loadScenario(parser.value(scenarioOpt), &scenario, &error))
        return fail(error);

    sim::MemFile mem;
    // With --physical the path worked out above is not used.
    if (!(parser.isSet(physicalOpt) ? mem.openPhysical(&error) : mem.open(memPath, &error)))
        return fail(error);

    sim::SimLog log;
    // Opened after the memory file because it needs that file's device and inode, which identify
    // it under any name, to keep the log from being written into it.
    if (!log.open(parser.value(logOpt), mem.device(), mem.inode(), &error))
        return fail(error);

    // Keeps pointers to the three objects above, so it must stay declared after them: locals are
    // destroyed in reverse order, the simulator first.
    sim::Simulator simulator(&mem, &scenario, &log, options);
    const int rc = simulator.run(&g_stop);
    // Comes after the loop has ended, so that its last lines are included, and before mem goes out
    // of scope and gives up its lock.
    log.close(kLogFinishSeconds);
    return rc;
}

} // namespace

int main(int argc, char *argv[])
{
    // First of all, so that a stop request during start-up still ends cleanly.
    installSignals();
    // Catching here also makes the stack unwind, so the destructors in run() unmap the memory and
    // release the lock before the message is printed.
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc &) {
        // A scenario too large for the memory left, or a machine out of it.
        std::fputs("kovra-sim: out of memory\n", stderr);
        // The message above is a plain literal because fail() would need a QString, and so more
        // memory.
        return kExitUsage;
    }
}
