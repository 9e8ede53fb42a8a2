// `kovra-factory sync`: the spool emptied into the databases its records name.
#include "factory/record/record_internal.h"
#include "factory/store/record_store.h"
#include "factory/store/spool_sync.h"
#include "factory/store/store_internal.h"

#include <QFileInfo>

namespace factory {

// Returns 0 when nothing is left in the spool, 1 when something is, and 2 when the given SQLite
// file does not exist or a target sets `count.missing`.
int syncSpool(const QString &dbUrl, QTextStream &out)
{
    QString file;
    // Tested before the spool is read, so a wrong path gives 2 even when there is nothing to send.
    if (!dbUrl.isEmpty() && isSqliteUrl(dbUrl, &file) && !QFileInfo::exists(file)) {
        out << "sync: no record database at " << printable(file, false)
            << " (sync makes none); nothing sent\n";
        return 2;
    }
    QStringList problems;
    const QVector<SpoolHead> spooled = spoolHeads(&problems);
    for (const QString &p : problems)
        out << p << '\n';
    if (spooled.isEmpty()) {
        if (problems.isEmpty())
            out << "spool " << spoolDir() << " is empty: nothing to send\n";
        return problems.isEmpty() ? 0 : 1;
    }
    SyncCount count;
    // Problem entries reach no target, so they are counted as left here: with 2 of them and 3
    // records sent, the status is 1.
    count.left = problems.size();
    QStringList where;
    for (const SyncTarget &t : syncTargets(spooled, dbUrl)) {
        syncTarget(t, out, &count);
        where << t.shown;
    }
    out << "sync: " << count.sent << " sent, " << count.already << " already stored, " << count.left
        << " left in " << spoolDir() << " (" << where.join(QStringLiteral(", ")) << ")\n";
    // Outranks `count.left`: the status is 2 even if other targets took their records.
    if (count.missing)
        return 2;
    return count.left == 0 ? 0 : 1;
}

} // namespace factory
