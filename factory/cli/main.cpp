// kovra-factory: tests a whole unit on the factory fixture in one command and
// keeps the record. Headless: it runs over SSH on the device, or on a PC
// against kovra-sim, with the same engine and board access API as the console.
#include "factory/cli/terminal.h"
#include "factory/cli/touch_launch.h"
#include "factory/core/plan.h"
#include "factory/core/runner.h"
#include "factory/core/station_settings.h"
#include "factory/core/supervisor_pin.h"
#include "factory/core/words.h"
#include "factory/report/control_report.h"
#include "factory/report/report.h"
#include "factory/store/control_store.h"
#include "factory/store/record_store.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QTemporaryFile>
#include <QTextStream>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <pwd.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

using factory::ExitNotMade;

// --help prints this text whole. Cli gives its options no descriptions, so a new option or command
// has to be described here by hand, besides its entries in Cli, kCommandOptions and kCommands.
const char kUsage[] =
    "Usage: kovra-factory run --serial SN [--operator NAME] [--station NAME]\n"
    "                         [--fixture ID] [--plan FILE.json] [--db URL] [--out DIR]\n"
    "                         [--verbose]\n"
    "       kovra-factory station [--operator NAME] [--station NAME] [--fixture ID]\n"
    "                             [--plan FILE.json] [--db URL] [--out DIR] [--touch]\n"
    "       kovra-factory history --serial SN [--db URL]\n"
    "       kovra-factory sync [--db URL]\n"
    "       kovra-factory import [--db URL] FILE.json...\n"
    "       kovra-factory report [--db URL] [--since DATE] [--until DATE] [--station S]\n"
    "                            [--plan NAME] [--fixture ID] [--operator NAME]\n"
    "                            [--format text|csv|html] [--target PERCENT]\n"
    "                            [--table yield|pareto|causes|measurements|alarms]\n"
    "                            [--page control] [--baseline N] [--out FILE]\n"
    "       kovra-factory report --run ID [--db URL] [--out FILE]\n"
    "       kovra-factory spc baseline --station S --measurement M [--fixture ID]\n"
    "                                  [--db URL] [--since DATE] [--until DATE]\n"
    "                                  [--baseline N] [--operator NAME]\n"
    "       kovra-factory alarm list [--station S] [--db URL]\n"
    "       kovra-factory alarm ack ID --by NAME --note TEXT [--db URL]\n"
    "       kovra-factory alarm pin\n"
    "       kovra-factory plan\n"
    "       kovra-factory --help\n"
    "\n"
    "Tests a whole KOVRA-Q580 unit on the factory fixture, step by step, and keeps the\n"
    "record of the run. It starts the exchange engine on the dual-port RAM (or on the\n"
    "memory file named by KOVRA_MEM_DEVICE, where kovra-sim plays the co-processor).\n"
    "\n"
    "  run      runs the plan's steps in their order, one progress line per step\n"
    "           (\"[7/32] RS485-3 loopback ... PASS 4096 B in 0.42 s\"); a failure names\n"
    "           the board, the channel and what was wrong. Each step ends in PASS, FAIL\n"
    "           (measured outside the plan's limits), ERROR (could not be measured:\n"
    "           no answer, a time-out) or SKIPPED (not run, with the reason). No answer\n"
    "           from the co-processor for the plan's link time-out ends the run: the\n"
    "           steps after it are SKIPPED and the run is ERROR. SIGINT, SIGTERM or\n"
    "           SIGHUP end the run too. Either way the unit is left as found (outputs 0,\n"
    "           acquisition stopped), confirmed once the co-processor answers, and the\n"
    "           record is kept.\n"
    "  station  tests one unit after another with the engine up: reads serial\n"
    "           numbers one a line from standard input (a barcode scanner types the\n"
    "           number and Enter), runs the plan for each as run does and prints one\n"
    "           verdict line (\"PASS KQ-0042\", \"FAIL KQ-0042: RS232-1 loopback\"); a\n"
    "           record the database could not take is said to be only in the spool\n"
    "           and sent as soon as the database answers. End of input, or SIGINT\n"
    "           between units, ends the session with its count (\"3 runs: 2 PASS,\n"
    "           1 FAIL\"); SIGINT during a unit ends it as it ends run. With --touch\n"
    "           the station runs in a full-screen window on the unit's own touch\n"
    "           screen instead (kovra-factory-touch, built with the console).\n"
    "  history  one line per earlier run of the unit: time, station, operator,\n"
    "           plan and its sha256 prefix, outcome, the steps that did not pass\n"
    "  sync     sends the records the database could not take (the spool), each to\n"
    "           the database it was meant for, and says where\n"
    "  import   stores record files (as run --out writes them) in the database, each\n"
    "           once; a file that is not a record is refused, naming the key that is\n"
    "           wrong, and the others are stored (exit 1 when one was refused)\n"
    "  report   the line's tables: yield (units by the day, station and plan of\n"
    "           their first run: first-pass and final yield, retests), pareto (the\n"
    "           steps that failed or errored, most first) and measurements (mean,\n"
    "           sd, Cpk of each measurement with limits, lowest Cpk first). text\n"
    "           shows all three, csv one (--table, default yield), html one page\n"
    "           with charts. --since and --until are UTC days (YYYY-MM-DD), both\n"
    "           kept; --station, --plan, --fixture and --operator take the units\n"
    "           and runs of that one; --target draws a first-pass yield aimed at\n"
    "           on the page; --run ID writes the page of that one run. It never\n"
    "           makes a database (exit 2 when there is none).\n"
    "           --table alarms lists the control charts' rule breaks (Western\n"
    "           Electric rules 1 to 4 per variable measurement, station and fixture;\n"
    "           p for a count's p-chart), html --page control draws the charts;\n"
    "           each is judged against the first --baseline N runs (default 25) of\n"
    "           its station and fixture in the window\n"
    "  spc      baseline: freezes the control chart baseline of measurement M\n"
    "           (\"AI-24 CH2 mean\": the step, then the measurement) at station S,\n"
    "           each of its fixtures or --fixture's, as the window's first\n"
    "           --baseline N runs (default 25) give it; kept in the database and\n"
    "           from then on the line every later run is judged against\n"
    "  alarm    list: the alarms stations raised when a run broke a control\n"
    "           chart rule, newest first, open or acknowledged (by whom, when, the\n"
    "           note); ack: acknowledges alarm ID, after which a station whose file\n"
    "           says \"alarms\": {\"4\": \"stop\"} for its rule takes units again;\n"
    "           it asks for the supervisor's PIN where the station file has one. pin:\n"
    "           sets that PIN (asked twice), kept in the station file only as a\n"
    "           salted hash (\"supervisor_pin\")\n"
    "  plan     prints the compiled-in default plan, a start for a plan file\n"
    "\n"
    "Options:\n"
    "  --serial SN      the unit's serial number (it names the record files: no '/',\n"
    "                   no '..', no control characters, no blank at either end; and\n"
    "                   it matches the station's serial_pattern, when one is set)\n"
    "  --operator NAME  who runs the test (default: the user's login name)\n"
    "  --station NAME   the test station (default: the host name)\n"
    "  --fixture ID     the test fixture's id, kept in the record (default: none)\n"
    "  --plan FILE      the plan, JSON (default: the compiled-in fixture plan)\n"
    "  --db URL         the database: postgresql://user@host[:port]/dbname or\n"
    "                   sqlite:///path/file.db (default: an SQLite file under the\n"
    "                   user's data directory). Every record goes to the spool\n"
    "                   first and leaves it once the database has it. run makes a\n"
    "                   missing SQLite file; history and sync never make one.\n"
    "  --out DIR        also write the record as DIR/<serial>-<UTC time>.json, with a\n"
    "                   JUnit XML file and an HTML report beside it\n"
    "  --verbose        also show the driver's start-up lines (the record keeps them)\n"
    "\n"
    "Station settings: a station file, $XDG_CONFIG_HOME/kovra-factory/station.json\n"
    "(~/.config when XDG_CONFIG_HOME is not set), else\n"
    "/etc/kovra-factory/station.json, may set \"database\", \"station\",\n"
    "\"fixture_id\" and \"serial_pattern\" (a regular expression every serial number\n"
    "must match whole), and \"golden\": {\"serials\": [\"GOLD-1\"], \"every\": \"8h\"}\n"
    "(s, m, h or d): a station tests other units on its fixture only after one of\n"
    "these golden units passed there within that time, and none after one failed\n"
    "until one passes (the fixture's id is asked for once where the file names\n"
    "none). KOVRA_FACTORY_DB names the database too. The command line\n"
    "wins, then the environment, then the station file.\n"
    "\n"
    "Exit status of run: 0 every step passed, 1 a step failed or could not be\n"
    "measured (or the link to the co-processor was lost), 2 the run could not be\n"
    "made or was interrupted (bad plan or arguments, the engine did not start:\n"
    "dual-port RAM held by another program or no memory device; the record could\n"
    "not be kept). Of station: 0 every unit passed, 1 one did not, 2 the station\n"
    "could not run, a unit was interrupted or its record could not be kept.\n";

// For a command line that is wrong: the message, a pointer to --help, and the exit status as the
// return value, so a command can end with `return usage(...)`.
int usage(const QString &text)
{
    // toLocal8Bit() makes a temporary that lives until the end of this statement, so constData()
    // stays valid for the whole call. The text goes in as an argument, not as the format, so a '%'
    // typed by the user prints as it is.
    std::fprintf(stderr, "kovra-factory: %s\nTry 'kovra-factory --help'.\n",
                 text.toLocal8Bit().constData());
    return ExitNotMade;
}

// As usage(), but without the pointer to --help: for a command line that reads well and fails on
// something else, such as a plan that does not load or a directory that takes no file.
int fail(const QString &text)
{
    std::fprintf(stderr, "kovra-factory: %s\n", text.toLocal8Bit().constData());
    return ExitNotMade;
}

// The output directory exists (or is made) and takes a file, before the unit
// is touched: a run whose record cannot be written is not started.
bool outDirUsable(const QString &dir, QString *error)
{
    // mkpath() makes missing parents too and succeeds when the directory is already there, so the
    // same --out can serve run after run.
    if (!QDir().mkpath(dir)) {
        *error = QStringLiteral("--out %1: cannot create the directory").arg(dir);
        return false;
    }
    // Making a real file also finds what permission bits alone do not tell, such as a read-only
    // mount. Qt replaces the XXXXXX with a name not yet taken, so no existing file is overwritten,
    // and the destructor removes the probe on return.
    QTemporaryFile probe(QDir(dir).filePath(QStringLiteral(".kovra-factory-XXXXXX")));
    if (!probe.open()) {
        *error = QStringLiteral("--out %1: cannot write there: %2").arg(dir, probe.errorString());
        return false;
    }
    return true;
}

// The operator, unless given: the user who runs the test.
QString loginName()
{
    // getpwuid() gives null for a user id without a passwd entry, as can happen in a container.
    // The bare number then stands in, so the operator is not left empty, which runOptions() would
    // refuse.
    if (const passwd *pw = getpwuid(getuid()))
        return QString::fromLocal8Bit(pw->pw_name);
    return QString::number(getuid());
}

// The command line: every option, and the commands with their own options and what each does.
struct Cli {
    // Registers the options with the parser. Members are initialised before this body runs, so the
    // options declared further down are ready here. An option left out of this list is unknown to
    // parse(), and main() then refuses the command line that uses it.
    Cli()
    {
        parser.addOptions({serial,   operatorName, station, fixture, plan,   db,      out,
                           since,    until,        format,  table,   target, runId,   page,
                           baseline, measurement,  by,      note,    touch,  verbose, help});
    }

    // --db, else the station's database (KOVRA_FACTORY_DB, the station file).
    QString dbUrl() const { return parser.isSet(db) ? parser.value(db) : settings.database; }

    // Filled once by main(); the commands read the raw values from it. value() of an option that
    // was not given is an empty string, so code that must tell "not given" from "given empty" asks
    // isSet().
    QCommandLineParser parser;
    // The third argument names a value and so makes the option take one; the options without it,
    // further down, are plain flags. The empty second argument is Qt's description, unused because
    // --help prints kUsage.
    const QCommandLineOption serial{QStringLiteral("serial"), QString(), QStringLiteral("SN")};
    const QCommandLineOption operatorName{QStringLiteral("operator"), QString(),
                                          QStringLiteral("NAME")};
    const QCommandLineOption station{QStringLiteral("station"), QString(), QStringLiteral("NAME")};
    const QCommandLineOption fixture{QStringLiteral("fixture"), QString(), QStringLiteral("ID")};
    const QCommandLineOption plan{QStringLiteral("plan"), QString(), QStringLiteral("FILE")};
    const QCommandLineOption db{QStringLiteral("db"), QString(), QStringLiteral("URL")};
    const QCommandLineOption out{QStringLiteral("out"), QString(), QStringLiteral("DIR")};
    const QCommandLineOption since{QStringLiteral("since"), QString(), QStringLiteral("DATE")};
    const QCommandLineOption until{QStringLiteral("until"), QString(), QStringLiteral("DATE")};
    const QCommandLineOption format{QStringLiteral("format"), QString(), QStringLiteral("FORMAT")};
    const QCommandLineOption table{QStringLiteral("table"), QString(), QStringLiteral("TABLE")};
    const QCommandLineOption target{QStringLiteral("target"), QString(), QStringLiteral("PERCENT")};
    // Spelled --run on the command line, and separate from the command `run`: in `report --run 17`
    // the parser sees the command "report" and this option with the value "17".
    const QCommandLineOption runId{QStringLiteral("run"), QString(), QStringLiteral("ID")};
    const QCommandLineOption page{QStringLiteral("page"), QString(), QStringLiteral("PAGE")};
    const QCommandLineOption baseline{QStringLiteral("baseline"), QString(), QStringLiteral("N")};
    const QCommandLineOption measurement{QStringLiteral("measurement"), QString(),
                                         QStringLiteral("M")};
    const QCommandLineOption by{QStringLiteral("by"), QString(), QStringLiteral("NAME")};
    const QCommandLineOption note{QStringLiteral("note"), QString(), QStringLiteral("TEXT")};
    // No value name, so a flag: a word after --touch is not taken as its value but stays a
    // positional argument, which main() refuses for `station`.
    const QCommandLineOption touch{QStringLiteral("touch")};
    const QCommandLineOption verbose{QStringLiteral("verbose")};
    const QCommandLineOption help{QStringList{QStringLiteral("h"), QStringLiteral("help")}};
    // Default until main() loads it, after the checks of command and options and just before the
    // command runs. dbUrl() called earlier would miss the station's database. For `plan` it is not
    // loaded at all.
    factory::StationSettings settings;
};

using CliOption = const QCommandLineOption Cli::*;
// the options a command may not take are named in this order
const CliOption kCommandOptions[] = {
    &Cli::serial,      &Cli::operatorName, &Cli::station, &Cli::fixture, &Cli::plan,
    &Cli::db,          &Cli::out,          &Cli::since,   &Cli::until,   &Cli::format,
    &Cli::table,       &Cli::target,       &Cli::runId,   &Cli::page,    &Cli::baseline,
    &Cli::measurement, &Cli::by,           &Cli::note,    &Cli::touch,   &Cli::verbose};

// What was wrong with --db, or nothing (no --db: the default database).
QString dbProblem(const Cli &cli)
{
    // Checks just what was typed after --db. A database that comes from the settings does not pass
    // through here.
    const QString dbUrl = cli.parser.value(cli.db);
    QString error;
    if (!dbUrl.isEmpty() && !factory::checkDbUrl(dbUrl, &error))
        return QStringLiteral("--db: %1").arg(error);
    return QString();
}

// What was wrong with the unit's --serial and --db of a command, or nothing.
// A run also holds the serial against the station's pattern; history looks up
// any unit, also one from before the pattern.
QString unitProblem(const Cli &cli, const char *command)
{
    // --serial is looked at before --db, so with both wrong the user is told of the serial first
    // and of the database on the next try. A missing --serial and an empty one read the same here
    // and get the same message.
    const QString serial = cli.parser.value(cli.serial);
    if (serial.isEmpty())
        return QStringLiteral("%1 needs --serial SN").arg(QLatin1String(command));
    QString error;
    // `command` is a char pointer, so == would compare addresses and not the text. The callers
    // pass "run" and "history"; a name other than "run" gets the check without the station's
    // pattern.
    const bool run = std::strcmp(command, "run") == 0;
    if (!(run ? factory::checkStationSerial(serial, cli.settings, &error)
              : factory::checkSerial(serial, &error)))
        return QStringLiteral("--serial: %1").arg(error);
    return dbProblem(cli);
}

// Takes a Cli it does not use in order to fit Command::run. main() knows this function by its
// address and skips the station file for it, so a broken station file does not keep anyone from
// getting a plan. The text is the one readPlan() loads when no --plan is given.
int planCommand(const Cli &, QTextStream &out)
{
    out << factory::defaultPlanJson();
    return 0;
}

// The exit status is syncSpool()'s own, except for a bad --db, which ends here before the spool is
// looked at.
int syncCommand(const Cli &cli, QTextStream &out)
{
    const QString problem = dbProblem(cli);
    if (!problem.isEmpty())
        return usage(problem);
    return factory::syncSpool(cli.dbUrl(), out);
}

// Goes through unitProblem() under the name "history", which leaves the station's serial pattern
// out, so units numbered under an older scheme can still be looked up.
int historyCommand(const Cli &cli, QTextStream &out)
{
    const QString problem = unitProblem(cli, "history");
    if (!problem.isEmpty())
        return usage(problem);
    return factory::printHistory(cli.parser.value(cli.serial), cli.dbUrl(), out);
}

// Reads its files from the positional arguments, which main() lets through because the command's
// row in kCommands has takesFiles set.
int importCommand(const Cli &cli, QTextStream &out)
{
    const QString problem = dbProblem(cli);
    if (!problem.isEmpty())
        return usage(problem);
    // The first positional argument is the command itself: `import a.json b.json` gives "import",
    // "a.json", "b.json", and mid(1) leaves the two files.
    const QStringList files = cli.parser.positionalArguments().mid(1);
    if (files.isEmpty())
        return usage(QStringLiteral("import needs the record files (FILE.json...)"));
    return factory::importRecordFiles(files, cli.dbUrl(), out);
}

// --since and --until: UTC days; false with *error naming the option.
bool readDay(const Cli &cli, const QCommandLineOption &option, QDate *day, QString *error)
{
    // Not given is not an error: *day stays as the caller had it, and reportRequest() later asks
    // isValid() to see whether there is a limit on that side.
    if (!cli.parser.isSet(option))
        return true;
    // The value as typed is kept because both the length test and the message need it.
    const QString text = cli.parser.value(option);
    *day = QDate::fromString(text, Qt::ISODate);
    // Two tests, as neither is enough alone. 2024-02-30 has ten characters but is no day, so
    // isValid() refuses it; Qt's ISO reader can take a date with more text behind it, such as
    // 2024-03-01T08:00, and the length refuses that.
    if (day->isValid() && text.size() == 10)
        return true;
    *error =
        QStringLiteral("--%1: \"%2\" is not a day as YYYY-MM-DD").arg(option.names().first(), text);
    return false;
}

// --page and --baseline: the control charts' page and baseline.
bool controlOptions(const Cli &cli, factory::ReportRequest *r, QString *error)
{
    // Must run after the format has been set in *r, because the test of --page reads it;
    // reportRequest() therefore calls this last. When it returns false, *r may already hold the
    // refused values and is not to be used.
    const QCommandLineParser &p = cli.parser;
    r->controlPage = p.isSet(cli.page);
    // Both conditions share one message: `--page control` without --format html is refused too,
    // since the format is then text.
    if (r->controlPage && (p.value(cli.page) != QLatin1String("control") ||
                           r->format != factory::ReportFormat::Html)) {
        *error = QStringLiteral("--page: only \"control\", with --format html");
        return false;
    }
    // Without --baseline, baselineRuns keeps the value the request was made with.
    if (!p.isSet(cli.baseline))
        return true;
    bool ok = false;
    // toInt() gives 0 and clears ok for text that is no number and for one too large for an int.
    // The range test then takes 2 and 100000 themselves and refuses 1 and 100001.
    r->baselineRuns = p.value(cli.baseline).toInt(&ok);
    if (ok && r->baselineRuns >= 2 && r->baselineRuns <= 100000)
        return true;
    *error = QStringLiteral("--baseline: \"%1\" is not a number of runs from 2 to 100000")
                 .arg(p.value(cli.baseline));
    return false;
}

// What the options of `report` ask for, or false with *error.
bool reportRequest(const Cli &cli, factory::ReportRequest *r, QString *error)
{
    // Serves both `report` and `spc baseline`. For spc, options such as --format and --page cannot
    // be set, as main() has refused them, so those parts fall to their defaults. Each false return
    // sets *error, which the callers rely on.
    const QCommandLineParser &p = cli.parser;
    r->dbUrl = cli.dbUrl();
    // The filters are set just where the option was given; otherwise the field keeps its default
    // from the request.
    if (p.isSet(cli.station))
        r->filter.station = p.value(cli.station);
    if (p.isSet(cli.plan))
        r->filter.plan = p.value(cli.plan);
    if (p.isSet(cli.fixture))
        r->filter.fixture = p.value(cli.fixture);
    if (p.isSet(cli.operatorName))
        r->filter.operatorName = p.value(cli.operatorName);
    r->outFile = p.value(cli.out);
    if (p.isSet(cli.runId))
        r->runId = p.value(cli.runId);
    if (p.isSet(cli.target)) {
        bool ok = false;
        r->target = p.value(cli.target).toDouble(&ok);
        if (!ok || !(r->target >= 0 && r->target <= 100)) {
            *error = QStringLiteral("--target: \"%1\" is not a percentage from 0 to 100")
                         .arg(p.value(cli.target));
            return false;
        }
    }
    // The || stops at the first bad day, so *error names --since when both are wrong.
    if (!readDay(cli, cli.since, &r->filter.since, error) ||
        !readDay(cli, cli.until, &r->filter.until, error))
        return false;
    // Compared just when both ends are given. The same day twice passes and asks for that one day,
    // since both ends belong to the window.
    if (r->filter.since.isValid() && r->filter.until.isValid() &&
        r->filter.since > r->filter.until) {
        *error = QStringLiteral("--since is after --until");
        return false;
    }
    const QString format = p.isSet(cli.format) ? p.value(cli.format) : QStringLiteral("text");
    // The order of this list carries meaning: the position found below is cast to ReportFormat, so
    // "csv" becomes the value 1 and "html" 2. A change to the enumerators' order has to be made
    // here too.
    const QStringList formats{QStringLiteral("text"), QStringLiteral("csv"),
                              QStringLiteral("html")};
    if (!formats.contains(format)) {
        *error = QStringLiteral("--format: \"%1\" is not text, csv or html").arg(format);
        return false;
    }
    // Has to come before controlOptions(), which compares the format with Html.
    r->format = factory::ReportFormat(formats.indexOf(format));
    r->hasTable = p.isSet(cli.table);
    // "alarms" is kept as a flag of its own beside r->table, and so skips the lookup of table
    // names below; r->table then keeps its default. Without --table the value is empty and the
    // flag false.
    r->alarms = p.value(cli.table) == QLatin1String("alarms");
    if (r->hasTable && !r->alarms && !factory::reportTableFromName(p.value(cli.table), &r->table)) {
        *error = QStringLiteral("--table: \"%1\" is not yield, pareto, measurements or alarms")
                     .arg(p.value(cli.table));
        return false;
    }
    return controlOptions(cli, r, error);
}

int reportCommand(const Cli &cli, QTextStream &out)
{
    // The result of reportRequest() is not looked at: `problem` tells the same, being filled
    // whenever it returns false. A bad --db is found first and keeps its message, because the
    // options are then not read.
    factory::ReportRequest request;
    QString problem = dbProblem(cli);
    if (problem.isEmpty())
        reportRequest(cli, &request, &problem);
    if (!problem.isEmpty())
        return usage(problem);
    // Messages get a stream of their own on standard error, so a table sent to standard output can
    // be piped into a file without them.
    QTextStream err(stderr);
    return factory::writeReport(request, out, err);
}

// `spc baseline`: the window and the baseline's runs as report reads them.
int spcCommand(const Cli &cli, QTextStream &out)
{
    // The positional arguments start with "spc" itself, so `spc baseline` has two. main() lets
    // further words through for this command, and they are counted and refused here.
    const QCommandLineParser &p = cli.parser;
    const QStringList args = p.positionalArguments();
    if (args.size() != 2 || args[1] != QLatin1String("baseline"))
        return usage(QStringLiteral("spc takes one word: baseline"));
    if (!p.isSet(cli.station) || !p.isSet(cli.measurement))
        return usage(QStringLiteral("spc baseline needs --station S and --measurement M"));
    // The options shared with `report` are read into a report request first and then copied over,
    // so days and --baseline follow the same limits in both commands.
    factory::ReportRequest report;
    QString problem = dbProblem(cli);
    if (problem.isEmpty())
        reportRequest(cli, &report, &problem);
    if (!problem.isEmpty())
        return usage(problem);
    factory::BaselineRequest r;
    r.dbUrl = report.dbUrl;
    r.filter = report.filter;
    // The station travels in r.station, set on the next line, and is taken out of the copied
    // filter.
    r.filter.station = QString();
    r.station = p.value(cli.station);
    r.measurement = p.value(cli.measurement);
    if (p.isSet(cli.fixture))
        r.fixture = p.value(cli.fixture);
    r.by = p.isSet(cli.operatorName) ? p.value(cli.operatorName) : loginName();
    r.baselineRuns = report.baselineRuns;
    QTextStream err(stderr);
    return factory::freezeBaselines(r, out, err);
}

// A line from standard input, not echoed where it is a terminal; `prompt` on
// standard error.
QString readSecret(const char *prompt)
{
    // Standard error is used for the prompt so that it still shows when standard output is
    // redirected and does not mix with the command's result.
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    termios saved{};
    // Echo is touched just when standard input is a terminal and its settings could be read.
    // Without the second test, the restore below could write back the zeroed `saved`. With a pipe
    // the line is simply read.
    const bool tty = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (tty) {
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        // TCSAFLUSH throws away what was typed before the prompt, so stray keys do not become part
        // of the secret. It also means the second PIN cannot be typed ahead of its own prompt.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    // Takes up to 255 bytes with the line's newline among them; trimmed() drops the newline, and
    // blanks at both ends with it. A PIN therefore cannot begin or end with a blank.
    char line[256] = {};
    const bool read = std::fgets(line, sizeof line, stdin) != nullptr;
    if (tty) {
        // The result of fgets() is held in `read` so that the terminal is restored first, at the
        // end of input as well. Otherwise the shell would be left without echo.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        // With echo off the user's Enter did not move the cursor, so the line break is written
        // here; the next prompt or message would else follow on the same line.
        std::fputc('\n', stderr);
    }
    return read ? QString::fromLocal8Bit(line).trimmed() : QString();
}

// `alarm pin`: the supervisor's PIN, asked twice, kept in the station file as a salted hash.
int alarmPinCommand(const Cli &cli, QTextStream &out)
{
    // End of input comes back from readSecret() as an empty string, which the length test refuses,
    // so a closed standard input cannot set an empty PIN.
    const QString pin = readSecret("New supervisor PIN: ");
    if (pin.size() < 4)
        return fail(QStringLiteral("alarm pin: a PIN of at least 4 characters"));
    // The second entry is compared before anything is hashed or written: a typing mistake leaves
    // the earlier PIN in force.
    if (readSecret("The same PIN again: ") != pin)
        return fail(QStringLiteral("alarm pin: the two PINs differ; nothing written"));
    // writeSupervisorPin() fills `path` or `error`. The PIN itself goes no further than
    // supervisorPinHash(); what is printed is the name of the file.
    QString path, error;
    if (!factory::writeSupervisorPin(cli.settings, factory::supervisorPinHash(pin), &path, &error))
        return fail(QStringLiteral("alarm pin: %1").arg(error));
    out << "alarm pin: its salted hash kept in " << path << '\n';
    return 0;
}

// `alarm list`, `alarm pin` and `alarm ack ID --by NAME --note TEXT`.
int alarmCommand(const Cli &cli, QTextStream &out)
{
    // The words after `alarm` choose among list, pin and ack. main() checks options per command
    // and not per word, so what a single word does not take has to be refused here.
    const QCommandLineParser &p = cli.parser;
    const QStringList args = p.positionalArguments();
    QString problem = dbProblem(cli);
    QTextStream err(stderr);
    if (!problem.isEmpty())
        return usage(problem);
    if (args.size() == 2 && args[1] == QLatin1String("list")) {
        if (p.isSet(cli.by) || p.isSet(cli.note))
            return usage(QStringLiteral("alarm list takes no --by or --note"));
        return factory::listAlarms(
            cli.dbUrl(), p.isSet(cli.station) ? p.value(cli.station) : QString(), out, err);
    }
    if (args.size() == 2 && args[1] == QLatin1String("pin"))
        return alarmPinCommand(cli, out);
    bool ok = false;
    // value(2) gives an empty string where there is no third word, unlike at(2), which needs the
    // index to exist. `alarm ack 17` gives id 17 with ok true; `alarm ack` and `alarm ack x` leave
    // ok false and get the usage message below.
    const qint64 id = args.value(2).toLongLong(&ok);
    if (args.size() != 3 || args[1] != QLatin1String("ack") || !ok)
        return usage(QStringLiteral("alarm takes list, or ack ID --by NAME --note TEXT"));
    // trimmed() makes a name or note of blanks count as missing; the text is handed on as it was
    // typed.
    if (p.value(cli.by).trimmed().isEmpty() || p.value(cli.note).trimmed().isEmpty())
        return usage(QStringLiteral("alarm ack needs --by NAME and --note TEXT"));
    // The PIN is asked for after the arguments are found right, so nobody types it for a command
    // that would be refused anyway. Without a PIN in the settings, && skips the prompt as well as
    // the comparison.
    if (!cli.settings.supervisorPin.isEmpty() &&
        !factory::supervisorPinMatches(readSecret("Supervisor PIN: "),
                                       cli.settings.supervisorPin)) {
        // The command line was right, so this path answers with 1 itself and does not go through
        // usage() or fail(). It returns before acknowledgeAlarm(), so the alarm is not touched.
        err << "alarm: PIN refused; alarm " << id << " stays open\n";
        return 1;
    }
    return factory::acknowledgeAlarm(cli.dbUrl(), id, p.value(cli.by), p.value(cli.note), out, err);
}

// The plan of --plan, or the compiled-in one.
bool readPlan(const Cli &cli, factory::Plan *plan, QString *error)
{
    // The compiled-in plan is JSON text as well and has to pass the loader, so it can fail with
    // *error just as a file can.
    if (!cli.parser.isSet(cli.plan))
        return factory::loadPlan(factory::defaultPlanJson(), QStringLiteral("the default plan"),
                                 plan, error);
    return factory::loadPlanFile(cli.parser.value(cli.plan), plan, error);
}

// The options of a run (or a station's runs), checked before the unit is
// touched; false with the exit status in *status.
bool runOptions(const Cli &cli, factory::RunOptions *out, int *status)
{
    // Builds the options in a local and copies them to *out once they are found right, so after a
    // false return *out is unchanged and *status holds the exit status.
    const QCommandLineParser &p = cli.parser;
    QString error;
    factory::RunOptions options;
    // Empty for `station`, which does not take --serial: its serial numbers come from standard
    // input, one unit after another.
    options.serial = p.value(cli.serial);
    options.operatorName = p.isSet(cli.operatorName) ? p.value(cli.operatorName) : loginName();
    const factory::StationSettings &station = cli.settings;
    // The first of three that applies: --station, the station file's name, the host name. With
    // "EOL-2" in the file and no option the station is EOL-2; an empty name in the file falls
    // through to the host.
    options.station = p.isSet(cli.station)        ? p.value(cli.station)
                      : station.station.isEmpty() ? QSysInfo::machineHostName()
                                                  : station.station;
    // Unlike the station and operator names, this may stay empty: a run without a fixture id is
    // allowed here.
    options.fixtureId = p.isSet(cli.fixture) ? p.value(cli.fixture) : station.fixtureId;
    options.dbUrl = cli.dbUrl();
    options.outDir = p.value(cli.out);
    options.verbose = p.isSet(cli.verbose);
    // The defaults pass these tests too, so a host without a name is caught as well as `--station
    // " "`. The output directory comes last because outDirUsable() may create it: a command
    // refused for a name leaves no new directory behind.
    if (options.station.trimmed().isEmpty())
        *status = usage(QStringLiteral("--station: give the station's name"));
    else if (options.operatorName.trimmed().isEmpty())
        *status = usage(QStringLiteral("--operator: give the operator's name"));
    else if (!options.outDir.isEmpty() && !outDirUsable(options.outDir, &error))
        *status = fail(error);
    else {
        *out = options;
        return true;
    }
    return false;
}

// What run and station both start from, once the command's own arguments are found
// right (`problem` empty): the plan and the run's options. False with the exit status in
// *status.
bool prepareRun(const Cli &cli, const QString &problem, factory::Plan *plan,
                factory::RunOptions *options, int *status)
{
    // The order goes from what costs nothing to what leaves a trace: the caller's own finding,
    // then the plan file, then runOptions(), which may make the --out directory. A bad plan thus
    // ends the command before anything is created.
    QString error;
    if (!problem.isEmpty())
        *status = usage(problem);
    else if (!readPlan(cli, plan, &error))
        *status = fail(error);
    else
        return runOptions(cli, options, status);
    return false;
}

// The stream is unnamed because it is unused; it is there to fit Command::run.
int runCommand(const Cli &cli, QTextStream &)
{
    factory::Plan plan;
    factory::RunOptions options;
    int status = 0;
    if (!prepareRun(cli, unitProblem(cli, "run"), &plan, &options, &status))
        return status;
    // Set up once the plan and the options are found right. Until then an interrupt has no run to
    // end and no record to keep; from here on it has, so this must stay before runOne().
    factory::installRunSignals();
    return factory::runOne(plan, options);
}

int stationCommand(const Cli &cli, QTextStream &)
{
    factory::Plan plan;
    factory::RunOptions options;
    int status = 0;
    // dbProblem() and not unitProblem(): there is no --serial to check yet, as each unit's number
    // arrives while the station runs.
    if (!prepareRun(cli, dbProblem(cli), &plan, &options, &status))
        return status;
    // The plan has been loaded and checked by now, so a bad one is reported on the terminal; what
    // is passed on is its file name, empty for the compiled-in plan. This branch returns before
    // the run's signal handlers are installed.
    if (cli.parser.isSet(cli.touch)) {
        // A database from the environment or the station file is read there
        // again, so that a password in it never shows in the process list.
        options.dbUrl = cli.parser.value(cli.db);
        return factory::startTouchWindow(options, cli.parser.value(cli.plan));
    }
    factory::installRunSignals();
    return factory::runStation(plan, options, cli.settings);
}

// One row of the command table. The rows are written as plain brace lists, so the order of these
// fields is the order of the values in kCommands; a new field goes at the end or into each row.
struct Command {
    const char *name;
    std::vector<CliOption> options; // what it takes of kCommandOptions
    // What it returns becomes the exit status of the program. Except for `plan`, the function can
    // count on cli.settings being loaded.
    int (*run)(const Cli &, QTextStream &out);
    // Also set for `spc` and `alarm`, whose further arguments are words and not files, as in
    // `alarm ack 17`; a command with this set has to count its arguments itself, since main() then
    // does not.
    bool takesFiles; // arguments after the command's name
};
// Ties each name to its options and its function. An option missing from a row is refused by
// main() even though the parser knows it, so a command that starts to read an option needs it
// listed here as well.
const Command kCommands[] = {
    {"run",
     {&Cli::serial, &Cli::operatorName, &Cli::station, &Cli::fixture, &Cli::plan, &Cli::db,
      &Cli::out, &Cli::verbose},
     runCommand,
     false},
    {"station",
     {&Cli::operatorName, &Cli::station, &Cli::fixture, &Cli::plan, &Cli::db, &Cli::out,
      &Cli::touch},
     stationCommand,
     false},
    {"history", {&Cli::serial, &Cli::db}, historyCommand, false},
    {"sync", {&Cli::db}, syncCommand, false},
    {"import", {&Cli::db}, importCommand, true},
    {"report",
     {&Cli::db, &Cli::since, &Cli::until, &Cli::station, &Cli::plan, &Cli::fixture,
      &Cli::operatorName, &Cli::format, &Cli::table, &Cli::target, &Cli::runId, &Cli::page,
      &Cli::baseline, &Cli::out},
     reportCommand,
     false},
    {"spc",
     {&Cli::db, &Cli::since, &Cli::until, &Cli::station, &Cli::fixture, &Cli::measurement,
      &Cli::baseline, &Cli::operatorName},
     spcCommand,
     true},
    {"alarm", {&Cli::db, &Cli::station, &Cli::by, &Cli::note}, alarmCommand, true},
    {"plan", {}, planCommand, false},
};

// Written by hand and not built from kCommands: a new command has to be added here too, or the
// messages that list the commands leave it out.
const QString kCommandNames =
    QStringLiteral("run, station, history, sync, import, report, spc, alarm or plan");

} // namespace

// Checks from the outside in: syntax, --help, the command's name, its arguments, its options, then
// the station file, and last the command itself. A mistyped command line is therefore reported
// without the station file being read.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Qt puts this name into the per-application paths it gives out, so a change can move where
    // files under such a path are looked for.
    QCoreApplication::setApplicationName(QStringLiteral("kovra-factory"));
    // What the runner and the station say follows LANG; records stay English.
    factory::installOperatorLanguage(QLocale());
    // A file size limit (ulimit -f) makes a write fail with EFBIG, which the
    // record's writers report; its signal would end the run before the
    // record is kept anywhere.
    std::signal(SIGXFSZ, SIG_IGN);

    // Made after the application object, whose arguments() the parser reads on the next line.
    Cli cli;
    // parse() and not process(): process() would print Qt's own message and end the program
    // itself, while this way an unknown option ends through usage() with the same form and exit
    // status as other mistakes.
    if (!cli.parser.parse(QCoreApplication::arguments()))
        return usage(cli.parser.errorText());
    // Before the test for a command, since `kovra-factory --help` has none. A command line with an
    // unknown option has already been refused, even with --help on it.
    if (cli.parser.isSet(cli.help)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    const QStringList args = cli.parser.positionalArguments();
    if (args.isEmpty())
        return usage(QStringLiteral("no command given (%1)").arg(kCommandNames));
    const QString command = args.first();

    // Points into the static table, or stays null for an unknown name. The names in the table
    // differ, so the loop needs no early end.
    const Command *cmd = nullptr;
    for (const Command &c : kCommands)
        if (command == QLatin1String(c.name))
            cmd = &c;
    if (!cmd)
        return usage(QStringLiteral("unknown command \"%1\" (%2)").arg(command, kCommandNames));
    // args[0] is the command, so a second entry is the first word too many: `plan x` is refused
    // naming "x".
    if (args.size() > 1 && !cmd->takesFiles)
        return usage(QStringLiteral("unexpected argument \"%1\"").arg(args.at(1)));
    // Each command takes only its own options.
    for (CliOption o : kCommandOptions)
        if (cli.parser.isSet(cli.*o) &&
            std::find(cmd->options.begin(), cmd->options.end(), o) == cmd->options.end())
            return usage(QStringLiteral("%1 takes no --%2").arg(command, (cli.*o).names().first()));

    // `plan` is exempt because it needs no settings, and so still works where the station file
    // cannot be read. For the others a station file that fails to load ends the program rather
    // than letting a unit be tested under wrong settings.
    QString error;
    if (cmd->run != planCommand && !factory::loadStationSettings(&cli.settings, &error))
        return fail(error);
    // The command writes through this buffer. Its destructor flushes it after the command has
    // returned, so the command itself need not flush at its end.
    QTextStream out(stdout);
    return cmd->run(cli, out);
}
