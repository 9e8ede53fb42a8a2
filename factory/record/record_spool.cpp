// Keeping a record when the database cannot take it: the spool, a folder of
// record JSON files (one per run, named by its run id) that `kovra-factory
// sync` empties into the database. A file leaves the spool only after the
// database has committed its record; storing is idempotent by run id, so a
// sync that dies between the two, or runs twice, stores nothing twice.
#include "factory/record/record_internal.h"
#include "factory/record/record_store.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <numeric>
#include <unistd.h>

namespace factory {

namespace {

// The run id is a UUID from the runner; anything else is hashed rather than
// trusted as a file name.
QString spoolFileName(const QString &runId)
{
    // A slash or a dot fails the match, so an id such as "../x" is hashed. A UUID passes with or
    // without its braces, at 38 or 36 characters.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9{}-]{1,64}$"));
    if (plain.match(runId).hasMatch())
        return runId + QStringLiteral(".json");
    // The digest is 64 hex digits, and the same id gives the same name each time, so one run keeps
    // to one file.
    return QString::fromLatin1(
               QCryptographicHash::hash(runId.toUtf8(), QCryptographicHash::Sha256).toHex()) +
           QStringLiteral(".json");
}

// `*path` is filled before the write, so it is set even when the write then fails. It names a
// spooled file only when the result is true.
bool spoolRecord(const Record &record, QString *path, QString *error)
{
    const QString dir = spoolDir();
    if (!QDir().mkpath(dir)) {
        *error = QStringLiteral("cannot create the spool directory %1").arg(dir);
        return false;
    }
    *path = dir + QLatin1Char('/') + spoolFileName(record.runId);
    return writeFileDurably(*path, recordToJson(record), true, error);
}

// Flushes the folder's own entries, so that a removal survives a power cut. Best effort: if it
// fails, a spooled file may come back, and the next sync finds its record already stored.
void syncFolder(const QString &dir)
{
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// The three texts go into one arg() call, which fills all places in a single pass: a "%3" inside a
// serial stays text.
QString runLine(const Record &r)
{
    return QStringLiteral("%1 (%2, %3)")
        .arg(r.runId, printable(r.dutId, false), isoTime(r.startTime));
}

// Records spooled by earlier runs wait for a sync: say so while the database
// is reachable, which is when a sync would deliver them.
QString waitingNote()
{
    // Counts by file name without parsing, so files that readSpool() would report as unreadable
    // are counted too. With none waiting the note is empty, and callers append it unconditionally.
    const int n = QDir(spoolDir()).entryList({QStringLiteral("*.json")}, QDir::Files).size();
    return n == 0 ? QString()
                  : QStringLiteral("; %1 earlier record(s) wait in %2: `kovra-factory sync` "
                                   "sends them")
                        .arg(n)
                        .arg(spoolDir());
}

} // namespace

QString spoolDir()
{
    // A variable set to the empty string counts as unset.
    const QString set = qEnvironmentVariable("KOVRA_FACTORY_SPOOL");
    if (!set.isEmpty())
        return set;
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/kovra-factory/spool");
}

// Records come in the order of their file names, which says nothing of their age; a caller that
// needs time order sorts them. Problems are appended to the list, one per file, and do not stop
// the reading.
QVector<Spooled> readSpool(QStringList *problems)
{
    QVector<Spooled> out;
    const QDir dir(spoolDir());
    for (const QString &name : dir.entryList({QStringLiteral("*.json")},
                                             QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
        Spooled s;
        s.path = dir.absoluteFilePath(name);
        QFile f(s.path);
        QString error;
        const bool read = f.open(QIODevice::ReadOnly);
        if (!read)
            error = f.errorString();
        // The open is tested first, so a file that could not be opened keeps its own error and is
        // never parsed.
        if (!read || !recordFromJson(f.readAll(), &s.record, &error)) {
            *problems << QStringLiteral("%1: not a readable record (%2); left in the spool")
                             .arg(s.path, error);
            continue;
        }
        out << s;
    }
    return out;
}

// Tries the database, then the spool. A failed open and a failed insert both fall through to the
// spool with their reason in `dbError`; a record the database already has counts as Stored.
StoreResult storeRecord(const Record &record, const QString &dbUrl, QString *message)
{
    // The spool's file name and the check against storing twice both go by the run id, so without
    // one records could not be told apart.
    if (record.runId.isEmpty()) {
        *message = QStringLiteral("record NOT stored: it has no run id");
        return StoreResult::Failed;
    }
    RecordDb db(dbUrl);
    QString dbError;
    if (db.open(&dbError)) {
        switch (db.insert(record, &dbError)) {
        case RecordDb::Insert::Inserted:
            *message = QStringLiteral("record stored in %1").arg(db.shownUrl()) + waitingNote();
            return StoreResult::Stored;
        case RecordDb::Insert::AlreadyStored:
            *message =
                QStringLiteral("record already stored in %1").arg(db.shownUrl()) + waitingNote();
            return StoreResult::Stored;
        case RecordDb::Insert::Failed:
            break;
        }
    }
    QString path, spoolError;
    if (spoolRecord(record, &path, &spoolError)) {
        *message = QStringLiteral("record not stored in the database (%1); spooled to %2: "
                                  "`kovra-factory sync` sends it later")
                       .arg(dbError, path);
        return StoreResult::Spooled;
    }
    *message = QStringLiteral("record NOT stored: not in the database (%1) and spool not "
                              "writable (%2)")
                   .arg(dbError, spoolError);
    return StoreResult::Failed;
}

// The status is 0 only when no file is left behind, and an unreadable one counts as left.
int syncSpool(const QString &dbUrl, QTextStream &out)
{
    QStringList problems;
    const QVector<Spooled> spooled = readSpool(&problems);
    for (const QString &p : problems)
        out << p << '\n';
    if (spooled.isEmpty()) {
        if (problems.isEmpty())
            out << "spool " << spoolDir() << " is empty: nothing to send\n";
        return problems.isEmpty() ? 0 : 1;
    }
    RecordDb db(dbUrl);
    QString error;
    // Nothing has been removed yet, so every file stays for a later sync.
    if (!db.open(&error)) {
        out << "database not reached (" << error << "); " << spooled.size() << " record(s) stay in "
            << spoolDir() << '\n';
        return 1;
    }
    // Unreadable files start the count. With five files, one unreadable, one refused by the
    // database and three new, the last line says 3 sent, 0 already stored, 2 left, and the status
    // is 1.
    int sent = 0, already = 0, left = problems.size();
    for (const Spooled &s : spooled) {
        const RecordDb::Insert result = db.insert(s.record, &error);
        // One refused record does not hold up those after it.
        if (result == RecordDb::Insert::Failed) {
            out << "not sent: " << runLine(s.record) << ": " << error << '\n';
            ++left;
            continue;
        }
        // Only now that the database holds it may the file go.
        if (::unlink(QFile::encodeName(s.path).constData()) != 0 && errno != ENOENT) {
            out << "sent " << runLine(s.record) << " but cannot remove " << s.path << ": "
                << strerror(errno) << " (a later sync will not store it twice)\n";
            // The record is in the database but its file remains, so it counts as left and not as
            // sent.
            ++left;
            continue;
        }
        syncFolder(spoolDir());
        if (result == RecordDb::Insert::Inserted) {
            out << "sent " << runLine(s.record) << '\n';
            ++sent;
        } else {
            out << "already stored " << runLine(s.record) << '\n';
            ++already;
        }
    }
    out << "sync: " << sent << " sent, " << already << " already stored, " << left << " left in "
        << spoolDir() << " (" << db.shownUrl() << ")\n";
    return left == 0 ? 0 : 1;
}

int printHistory(const QString &serial, const QString &dbUrl, QTextStream &out)
{
    QVector<Record> records;
    QString error;
    // Without the database, the runs still in the spool are all there is to show.
    const bool loaded = loadRecords(serial, dbUrl, &records, &error);
    if (!loaded)
        out << "history: " << error << "; runs in the spool only:\n";
    // Runs the database has not had yet are runs of the unit all the same.
    const int stored = records.size();
    QStringList problems;
    // `waiting[i]` belongs to `records[i]`, so the two must grow together.
    QVector<bool> waiting(stored, false);
    for (const Spooled &s : readSpool(&problems)) {
        if (s.record.dutId != serial)
            continue;
        // Looks only among the database's runs. A run whose file outlived its commit is in both
        // places and is shown once, without the spooled mark.
        const bool known = std::any_of(records.begin(), records.begin() + stored,
                                       [&](const Record &r) { return r.runId == s.record.runId; });
        if (!known) {
            records << s.record;
            waiting << true;
        }
    }
    QVector<int> order(records.size());
    std::iota(order.begin(), order.end(), 0);
    // Sorts positions, not records, so that `waiting` still matches. Stored runs of 9:00 and 11:00
    // and a spooled one of 10:00 give the order 0, 2, 1.
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return records[a].startTime < records[b].startTime; });
    // Said only when the database answered; otherwise it may hold runs that could not be read.
    if (records.isEmpty() && loaded)
        out << "no runs of \"" << printable(serial, false) << "\" in "
            << shownDbUrl(dbUrl.isEmpty() ? defaultDbUrl() : dbUrl) << '\n';
    for (int i : order) {
        const Record &r = records[i];
        const auto field = [](const QString &text) {
            return text.isEmpty() ? QStringLiteral("-") : printable(text, false);
        };
        out << r.startTime.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) << " UTC  "
            << field(r.station) << "  " << field(r.operatorName) << "  " << outcomeText(r.outcome);
        if (r.interrupted)
            out << " (interrupted)";
        const QString failed = failedSteps(r);
        if (!failed.isEmpty())
            out << "  failed: " << printable(failed, false);
        if (const int skipped = stepsWith(r, Outcome::Skipped))
            out << "  " << skipped << " skipped";
        if (waiting[i])
            out << "  [spooled, not yet in the database]";
        out << '\n';
    }
    // Status 2 means the database was not read, even if spooled runs were listed; a unit without
    // runs is still 0.
    return loaded ? 0 : 2;
}

} // namespace factory
