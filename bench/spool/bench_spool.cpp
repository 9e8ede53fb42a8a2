// What a station's spool costs each unit: `--records` (3 000) records of other units wait in
// the spool for a database that is not reachable, each with the sample series of an analog
// plan; then `--units` (2) units are tested as a station does between them: the look-up of the
// unit's earlier run, its record stored, and the try to send what waits. Prints the time and
// the peak memory of those units alone (the filling not counted).
//
//   bench_spool [--records 3000] [--units 2]
#include "factory/store/record_store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include <cmath>
#include <cstdio>

using namespace factory;

namespace {

Record unitRecord(const QString &serial, const QDateTime &start)
{
    Record r;
    r.runId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    r.dutId = serial;
    r.operatorName = QStringLiteral("operator 1");
    r.station = QStringLiteral("line-1");
    r.planName = QStringLiteral("fixture");
    r.startTime = start;
    r.endTime = start.addSecs(40);
    r.outcome = Outcome::Pass;
    for (int s = 0; s < 8; ++s) {
        Step step;
        step.name = QStringLiteral("AI-24 CH%1").arg(s + 1);
        step.startTime = start.addSecs(s);
        step.durationS = 2;
        for (int i = 0; i < 2000; ++i)
            step.samples << 2.5 + 0.001 * std::sin(i * 0.1);
        Measurement m;
        m.name = QStringLiteral("mean");
        m.value = 2.5;
        m.unit = QStringLiteral("V");
        m.hasLow = m.hasHigh = true;
        m.low = 2.4;
        m.high = 2.6;
        step.measurements << m;
        r.steps << step;
    }
    return r;
}

// Peak resident memory since the last reset, in MiB; a reset starts a new peak.
int peakMiB(bool reset)
{
    if (reset) {
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        if (clear.open(QIODevice::WriteOnly))
            clear.write("5");
        return 0;
    }
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return int(line.mid(6).trimmed().split(' ').value(0).toLongLong() / 1024);
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int records = 3000, units = 2;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--records"))
            records = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--units"))
            units = args[i + 1].toInt();
    }
    QTemporaryDir dir;
    qputenv("KOVRA_FACTORY_SPOOL", QFile::encodeName(dir.filePath(QStringLiteral("spool"))));
    const QString away = QStringLiteral("postgresql://kovra@127.0.0.1:1/records");
    const QString here = QStringLiteral("sqlite://") + dir.filePath(QStringLiteral("records.db"));
    const QDateTime start(QDate(2026, 12, 1), QTime(8, 0), Qt::UTC);
    QString error;
    for (int i = 0; i < records; ++i)
        if (spoolRecord(unitRecord(QStringLiteral("KQ-%1").arg(i), start.addSecs(i)), away, &error)
                .isEmpty()) {
            std::fprintf(stderr, "bench_spool: %s\n", qPrintable(error));
            return 1;
        }
    peakMiB(true);
    const int before = peakMiB(false);
    QElapsedTimer t;
    t.start();
    for (int u = 0; u < units; ++u) {
        const QString serial = QStringLiteral("KQ-%1").arg(u * 7);
        {
            EarlierRunLookup lookup(serial, here);
            lookup.wait(60000);
        }
        QString message;
        storeRecord(unitRecord(serial, start.addDays(1).addSecs(u)), here, &message);
        sendSpooledFor(here, 2.0);
    }
    std::printf("%d spooled records, %d units: %.3f s, peak %d MiB (%d MiB before)\n", records,
                units, t.nsecsElapsed() / 1e9, peakMiB(false), before);
    return 0;
}
