// What the line's report costs as the history grows: fills an SQLite file and
// a PostgreSQL server (started here, as the record tests start theirs) with
// generated runs of the default plan's size (30 steps, 150 measurements, no
// samples), 10 000 and then 100 000, and reports the import rate and each
// table's time over the whole history and over one day.
//
//   bench_report [--runs 10000,100000] [--stores sqlite,postgresql] [--steps 30]
#include "factory/report/control_report.h"
#include "factory/report/report.h"
#include "factory/store/store_internal.h"
#include "generated_runs.h"
#include "pg_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <QFile>

#include <algorithm>
#include <csignal>
#include <cstdio>

using namespace factory;
using records_test::LineOptions;

namespace {

// Steps per run: the default plan's 30 unless --steps says otherwise.
int g_steps = 30;

// A line of 1000 runs a day: the one-day window holds the same whatever the history.
LineOptions benchLine()
{
    LineOptions o;
    o.units = 100000;
    o.days = 100;
    o.stations = QStringList{"line-1", "line-2", "line-3", "line-4"};
    o.plans = QStringList{"fixture"};
    o.steps = g_steps;
    o.measurementsPerStep = 5;
    o.link = true; // every run's stalls, as the runner keeps them
    return o;
}

// SIGINT or SIGTERM ends the filling at the next set, so that the server started here is
// stopped and its folder removed rather than left running.
volatile std::sig_atomic_t g_stop = 0;

void onStop(int)
{
    g_stop = 1;
}

// The process's peak resident memory so far (VmHWM), in MiB: after a fill, the import's own.
int peakMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return int(line.mid(6).trimmed().split(' ').value(0).toLongLong() / 1024);
    return -1;
}

struct Fill {
    int runs = 0, nextUnit = 0;
    double seconds = 0;
};

// Stores generated units until `target` runs are there, as `import` stores record files (sets
// of a few hundred, through its connections at once); false with the error. The time is the
// whole import's, the records' making included (about a tenth of it), as an import's includes
// reading its files.
bool fillTo(const QString &url, int target, Fill *fill, QString *error)
{
    const LineOptions o = benchLine();
    RecordImport import(url);
    if (!import.open(error))
        return false;
    constexpr int kUnitsPerSet = 400;
    QElapsedTimer t;
    t.start();
    while (fill->runs < target) {
        if (g_stop) {
            *error = QStringLiteral("interrupted");
            return false;
        }
        const QVector<Record> set = records_test::generateUnits(o, fill->nextUnit, kUnitsPerSet);
        fill->nextUnit += kUnitsPerSet;
        import.add(set);
        fill->runs += set.size();
    }
    for (const RecordImport::SetResult &result : import.finish())
        if (!result.ok) {
            *error = result.error;
            return false;
        }
    fill->seconds += t.nsecsElapsed() / 1e9;
    return true;
}

// The HTML page: every table with the histograms, and the page made of them.
double pageSeconds(const QString &url, const ReportFilter &filter, QString *error)
{
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        Report r;
        QElapsedTimer t;
        t.start();
        if (!readReport(url, filter,
                        {ReportTable::Yield, ReportTable::Pareto, ReportTable::Measurements}, &r,
                        error))
            return -1;
        reportHtml(r, filter);
        best = std::min(best, t.nsecsElapsed() / 1e9);
    }
    return best;
}

// The alarms table as `report --table alarms` makes it: over the whole history
// the charts kept as records were stored, over a day every chart of the window
// read and judged; the best of three.
double alarmsSeconds(const QString &url, const ReportFilter &filter, QString *error)
{
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        QVector<AlarmRow> rows;
        QElapsedTimer t;
        t.start();
        if (!readAlarmRows(url, filter, ControlOptions(), &rows, error))
            return -1;
        alarmsCsv(rows);
        best = std::min(best, t.nsecsElapsed() / 1e9);
    }
    return best;
}

// A station's check after it stored the last unit's run: that run's measurements
// over the last runs of its station and fixture; the best of three.
double stationCheckSeconds(const QString &url, int lastUnit, QString *error)
{
    const QVector<Record> last = records_test::generateUnits(benchLine(), lastUnit, 1);
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        QVector<StationAlarm> raised;
        QElapsedTimer t;
        t.start();
        if (!checkStationAlarms(url, last.first().runId, kDefaultBaselineRuns, &raised, error))
            return -1;
        best = std::min(best, t.nsecsElapsed() / 1e9);
    }
    return best;
}

// The best of three: what the table costs, not what the machine did meanwhile.
double tableSeconds(const QString &url, const ReportFilter &filter, ReportTable table,
                    QString *error)
{
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        Report r;
        QElapsedTimer t;
        t.start();
        // As `report` reads it for a table (text or CSV): no histograms.
        if (!readReport(url, filter, {table}, &r, error, false))
            return -1;
        best = std::min(best, t.nsecsElapsed() / 1e9);
    }
    return best;
}

bool measure(const QString &store, const QString &url, const QVector<int> &targets)
{
    Fill fill;
    QString error;
    for (int target : targets) {
        const int before = fill.runs;
        const double secondsBefore = fill.seconds;
        if (!fillTo(url, target, &fill, &error)) {
            std::fprintf(stderr, "bench_report: %s: %s\n", qPrintable(store), qPrintable(error));
            return false;
        }
        const double rate = (fill.runs - before) / (fill.seconds - secondsBefore);
        // A day in the middle of what is there.
        const LineOptions o = benchLine();
        ReportFilter day;
        day.since = day.until = o.firstDay.addDays(qint64(fill.nextUnit) * o.days / o.units / 2);
        std::printf("%-10s %7d runs  import %6.0f runs/s, peak %d MiB", qPrintable(store),
                    fill.runs, rate, peakMiB());
        for (ReportTable table :
             {ReportTable::Yield, ReportTable::Pareto, ReportTable::Measurements}) {
            const double all = tableSeconds(url, ReportFilter(), table, &error);
            const double one = tableSeconds(url, day, table, &error);
            if (all < 0 || one < 0) {
                std::fprintf(stderr, "\nbench_report: %s\n", qPrintable(error));
                return false;
            }
            std::printf("  %s %.3f s / day %.3f s", reportTableName(table), all, one);
        }
        const double page = pageSeconds(url, ReportFilter(), &error);
        const double pageDay = pageSeconds(url, day, &error);
        const double alarms = alarmsSeconds(url, ReportFilter(), &error);
        const double alarmsDay = alarmsSeconds(url, day, &error);
        if (alarms < 0 || alarmsDay < 0) {
            std::fprintf(stderr, "\nbench_report: %s\n", qPrintable(error));
            return false;
        }
        const double check = stationCheckSeconds(url, fill.nextUnit - 1, &error);
        if (check < 0) {
            std::fprintf(stderr, "\nbench_report: %s\n", qPrintable(error));
            return false;
        }
        std::printf(
            "  html %.3f s / day %.3f s  alarms %.3f s / day %.3f s  station check %.1f ms\n", page,
            pageDay, alarms, alarmsDay, check * 1000);
        std::fflush(stdout);
    }
    return true;
}

QVector<int> parseTargets(const QString &text)
{
    QVector<int> out;
    for (const QString &n : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
        out << n.toInt();
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::signal(SIGINT, onStop);
    std::signal(SIGTERM, onStop);
    QVector<int> targets{10000, 100000};
    QStringList stores{QStringLiteral("sqlite"), QStringLiteral("postgresql")};
    QString pgUrl;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--runs"))
            targets = parseTargets(args[i + 1]);
        else if (args[i] == QLatin1String("--stores"))
            stores = args[i + 1].split(QLatin1Char(','));
        else if (args[i] == QLatin1String("--steps"))
            g_steps = std::max(1, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--pg-url"))
            pgUrl = args[i + 1];
    }
    QTemporaryDir dir;
    qputenv("KOVRA_FACTORY_SPOOL", dir.filePath(QStringLiteral("spool")).toUtf8());
    bool ok = true;
    if (stores.contains(QStringLiteral("sqlite")))
        ok = measure(QStringLiteral("sqlite"),
                     QStringLiteral("sqlite://") + dir.filePath(QStringLiteral("records.db")),
                     targets);
    if (!pgUrl.isEmpty())
        return measure(QStringLiteral("postgresql"), pgUrl, targets) ? 0 : 1;
    if (stores.contains(QStringLiteral("postgresql"))) {
        records_test::PgServer server;
        QString error;
        if (!server.start(&error)) {
            std::fprintf(stderr, "bench_report: no PostgreSQL server: %s\n", qPrintable(error));
            return 1;
        }
        qputenv("PGPASSWORD", records_test::kPgPassword);
        ok = measure(QStringLiteral("postgresql"), server.url(), targets) && ok;
        server.stop();
    }
    return ok ? 0 : 1;
}
