// `kovra-factory history`: one line per run of a unit, stored or still spooled.
#include "factory/record/record.h"
#include "factory/record/record_internal.h"
#include "factory/store/record_store.h"
#include "factory/store/spool_sync.h"

namespace factory {

namespace {

QString historyTime(const Record &r)
{
    return r.startTime.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
           QStringLiteral(" UTC");
}

// A retest names the run it repeats by its time, which the line of that run
// shows; a run not among them by its id.
QString retestNote(const Record &r, const QVector<Record> &runs)
{
    if (r.retestOf.isEmpty())
        return QString();
    for (const Record &earlier : runs)
        if (earlier.runId == r.retestOf)
            return QStringLiteral("  retest of the run of ") + historyTime(earlier);
    return QStringLiteral("  retest of run ") + printable(r.retestOf, false);
}

QString historyLine(const Record &r, bool waiting, const QVector<Record> &runs)
{
    const auto field = [](const QString &text) {
        return text.isEmpty() ? QStringLiteral("-") : printable(text, false);
    };
    QString line = historyTime(r) + QStringLiteral("  ") + field(r.station) + QStringLiteral("  ") +
                   field(r.operatorName) + QStringLiteral("  plan \"") +
                   printable(r.planName, false) + QStringLiteral("\" ") +
                   field(r.planHash.left(12)) + QStringLiteral("  ") + outcomeText(r.outcome);
    if (r.interrupted)
        line += QStringLiteral(" (interrupted)");
    const QString failed = failedSteps(r);
    if (!failed.isEmpty())
        line += QStringLiteral("  failed: ") + printable(failed, false);
    if (const int skipped = stepsWith(r, Outcome::Skipped))
        line += QStringLiteral("  %1 skipped").arg(skipped);
    line += retestNote(r, runs);
    if (waiting)
        line += QStringLiteral("  [spooled, not yet in the database]");
    // Beneath the run, each step that did not pass with its reason (and its attempts).
    for (const Step &s : r.steps) {
        if (s.outcome != Outcome::Fail && s.outcome != Outcome::Error)
            continue;
        line +=
            QStringLiteral("\n    ") + printable(s.message.isEmpty() ? s.name : s.message, false);
        if (s.attempts.size() > 1)
            line += QStringLiteral(" (%1 attempts)").arg(s.attempts.size());
    }
    return line;
}

} // namespace

int printHistory(const QString &serial, const QString &dbUrl, QTextStream &out)
{
    QVector<Record> runs;
    QVector<bool> waiting;
    QString error;
    // Without the database, the runs still in the spool are all there is to show.
    const bool loaded = unitRuns(serial, dbUrl, &runs, &waiting, &error);
    if (!loaded)
        out << "history: " << error << "; runs in the spool only:\n";
    if (runs.isEmpty() && loaded)
        out << "no runs of \"" << printable(serial, false) << "\" in "
            << shownDbUrl(dbUrl.isEmpty() ? defaultDbUrl() : dbUrl) << '\n';
    for (int i = 0; i < runs.size(); ++i)
        out << historyLine(runs[i], waiting[i], runs) << '\n';
    return loaded ? 0 : 2;
}

} // namespace factory
