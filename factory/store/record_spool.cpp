// Keeping a record: the spool, a folder of record JSON files (one per run,
// named by its run id, each naming the database it is meant for). Every record
// is spooled, durably, before the database is asked to take it, and its file
// leaves the spool only after the database has committed it: a kill or a
// power cut at any instant leaves the record in one store or both. Storing is
// idempotent by run id, so a sync that dies between the two, or runs twice,
// stores nothing twice; `kovra-factory sync` empties the spool into the
// databases the records name.
#include "factory/store/control_states.h"
#include "factory/store/record_store.h"
#include "factory/store/record_trust.h"
#include "factory/store/spool_sync.h"
#include "factory/store/store_internal.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <numeric>
#include <sys/stat.h>
#include <unistd.h>

namespace factory {

namespace {

QString spoolPath(const Record &record)
{
    return spoolDir() + QLatin1Char('/') + record.runId + QStringLiteral(".json");
}

QString runLine(const Record &r)
{
    return QStringLiteral("%1 (%2, %3)")
        .arg(printable(r.runId, false), printable(r.dutId, false), isoTime(r.startTime));
}

// What the station's operator reads of the record's keeping, in the language
// of the catalogue the program installed (the runner's texts, context "factory").
QString said(const char *source)
{
    return QCoreApplication::translate("factory", source);
}

// Records spooled by earlier runs wait for a sync: say so while the database
// is reachable, which is when a sync would deliver them.
QString waitingNote()
{
    const int n = QDir(spoolDir())
                      .entryList({QStringLiteral("*.json")}, QDir::Files | QDir::NoSymLinks)
                      .size();
    return n == 0 ? QString()
                  : said(QT_TRANSLATE_NOOP("factory", "; %1 earlier record(s) wait in %2: "
                                                      "`kovra-factory sync` sends them"))
                        .arg(QString::number(n), spoolDir());
}

bool removeSpooled(const QString &path, QString *error)
{
    if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT) {
        *error = QStringLiteral("cannot remove %1: %2")
                     .arg(path, QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    syncFolder(QFileInfo(path).absolutePath());
    return true;
}

enum class Delivery { Sent, AlreadyStored, Failed };

// Stores a spooled record and, once the database holds it, removes its file.
// A run id already there counts as stored only when what is there is this
// record: a file is never removed for a record the database does not hold.
// A stored record whose file cannot be removed is stored all the same; *kept
// says why the file is still there ("" when it is gone).
Delivery deliver(RecordDb &db, const Record &record, const QString &path, QString *error,
                 QString *kept)
{
    kept->clear();
    const RecordDb::Insert result = db.insert(record, error);
    if (result == RecordDb::Insert::Failed)
        return Delivery::Failed;
    if (result == RecordDb::Insert::AlreadyStored) {
        Record stored;
        bool found = false;
        if (!db.loadRun(record.runId, &stored, &found, error))
            return Delivery::Failed;
        if (!found || stored != record) {
            *error = QStringLiteral("%1 holds another record under run id %2")
                         .arg(db.shownUrl(), printable(record.runId, false));
            return Delivery::Failed;
        }
    }
    if (!path.isEmpty() && !removeSpooled(path, kept))
        *kept = QStringLiteral(", but %1 (a later sync will not store it twice)").arg(*kept);
    return result == RecordDb::Insert::Inserted ? Delivery::Sent : Delivery::AlreadyStored;
}

// While the database takes a record that is already spooled, SIGINT, SIGTERM
// and SIGHUP end the wait at once: nothing is lost, and a station must not
// hang on a server that holds a lock. The line is made before the wait, as a
// signal handler may only write and exit.
char g_interruptLine[2048];
size_t g_interruptLength = 0;

void onInterruptWhileStoring(int)
{
    ssize_t ignored = ::write(STDOUT_FILENO, g_interruptLine, g_interruptLength);
    (void)ignored;
    ::_exit(2);
}

} // namespace

InterruptibleWait::InterruptibleWait(const QString &path, const QString &shown)
{
    const QByteArray line =
        (said(QT_TRANSLATE_NOOP("factory", "record not stored in the database (interrupted "
                                           "while it waited for %1); spooled to %2: "
                                           "`kovra-factory sync` sends it later"))
             .arg(shown, path) +
         QLatin1Char('\n'))
            .toLocal8Bit();
    g_interruptLength = size_t(std::min<int>(line.size(), sizeof g_interruptLine));
    std::memcpy(g_interruptLine, line.constData(), g_interruptLength);
    std::fflush(stdout);
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = onInterruptWhileStoring;
    sigemptyset(&sa.sa_mask);
    for (int i = 0; i < 3; ++i)
        sigaction(kSignals[i], &sa, &m_old[i]);
}

InterruptibleWait::~InterruptibleWait()
{
    for (int i = 0; i < 3; ++i)
        sigaction(kSignals[i], &m_old[i], nullptr);
}

constexpr int InterruptibleWait::kSignals[3];

QString spoolDir()
{
    const QString set = qEnvironmentVariable("KOVRA_FACTORY_SPOOL");
    if (!set.isEmpty())
        return set;
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/kovra-factory/spool");
}

namespace {

// The spool says what is stored where and under which verdict: a folder that another user
// could write (a record planted there, stored by root's sync as genuine, or naming a server of
// the planter's) is not one.
QString spoolRefused(const QString &dir)
{
    const QString why = distrusted(dir, kGroupOrOthersWrite);
    return why.isEmpty()
               ? QString()
               : QStringLiteral("spool %1 refused: %2 (a spool is this user's or root's alone)")
                     .arg(printable(dir, false), why);
}

} // namespace

// What waits in the spool, by the heads of its files.
QVector<SpoolHead> spoolHeads(QStringList *problems)
{
    const QString dir = spoolDir();
    if (!QDir(dir).exists())
        return {};
    const QString refused = spoolRefused(dir);
    if (!refused.isEmpty()) {
        *problems << refused;
        return {};
    }
    return readSpoolHeads(dir, problems);
}

QString spoolRecord(const Record &record, const QString &dbUrl, QString *error)
{
    if (!validRunId(record.runId)) {
        *error = QStringLiteral("the record's run id \"%1\" is not a UUID")
                     .arg(printable(record.runId, false));
        return QString();
    }
    const QString dir = spoolDir();
    // Made for this user alone; one found is used only when it is.
    if (!QDir().mkpath(QFileInfo(dir).absolutePath()) ||
        (::mkdir(QFile::encodeName(dir).constData(), 0700) != 0 && errno != EEXIST)) {
        *error = QStringLiteral("cannot create the spool directory %1").arg(dir);
        return QString();
    }
    *error = spoolRefused(dir);
    if (!error->isEmpty())
        return QString();
    const QString path = spoolPath(record);
    const QString target = shownDbUrl(dbUrl.isEmpty() ? defaultDbUrl() : dbUrl);
    return writeFileDurably(path, recordToJson(record, target), true, error) ? path : QString();
}

StoreResult storeSpooled(const Record &record, const QString &dbUrl, const QString &path,
                         const QString &spoolError, QString *message)
{
    if (!validRunId(record.runId)) {
        *message =
            said(QT_TRANSLATE_NOOP("factory", "record NOT stored: its run id \"%1\" is not a UUID"))
                .arg(printable(record.runId, false));
        return StoreResult::Failed;
    }
    RecordDb db(dbUrl);
    QString dbError, kept;
    Delivery delivered = Delivery::Failed;
    {
        std::unique_ptr<InterruptibleWait> wait;
        if (!path.isEmpty())
            wait.reset(new InterruptibleWait(path, db.shownUrl()));
        if (db.open(RecordDb::Access::CreateIfMissing, &dbError))
            delivered = deliver(db, record, path, &dbError, &kept);
    }
    if (delivered != Delivery::Failed) {
        *message = (delivered == Delivery::Sent
                        ? said(QT_TRANSLATE_NOOP("factory", "record stored in %1"))
                        : said(QT_TRANSLATE_NOOP("factory", "record already stored in %1")))
                       .arg(db.shownUrl()) +
                   kept + waitingNote();
        return StoreResult::Stored;
    }
    if (!path.isEmpty()) {
        *message = said(QT_TRANSLATE_NOOP("factory", "record not stored in the database (%1); "
                                                     "spooled to %2: `kovra-factory sync` sends "
                                                     "it to %3 later"))
                       .arg(dbError, path, db.shownUrl());
        return StoreResult::Spooled;
    }
    *message = said(QT_TRANSLATE_NOOP("factory", "record NOT stored: not in the database (%1) "
                                                 "and spool not writable (%2)"))
                   .arg(dbError, spoolError);
    return StoreResult::Failed;
}

StoreResult storeRecord(const Record &record, const QString &dbUrl, QString *message)
{
    QString spoolError;
    const QString path = spoolRecord(record, dbUrl, &spoolError);
    return storeSpooled(record, dbUrl, path, spoolError, message);
}

// Each record goes to the database it names; a record spooled before records
// named one goes to the database of the command.
QVector<SyncTarget> syncTargets(const QVector<SpoolHead> &spooled, const QString &dbUrl)
{
    const QString given = dbUrl.isEmpty() ? defaultDbUrl() : dbUrl;
    const QString givenShown = shownDbUrl(given);
    QVector<SyncTarget> targets;
    for (const SpoolHead &s : spooled) {
        const QString shown = s.database.isEmpty() ? givenShown : s.database;
        auto t = std::find_if(targets.begin(), targets.end(),
                              [&](const SyncTarget &x) { return x.shown == shown; });
        if (t == targets.end()) {
            targets.append({shown, shown == givenShown ? given : shown, {}});
            t = targets.end() - 1;
        }
        t->records << s;
    }
    return targets;
}

void syncTarget(const SyncTarget &t, QTextStream &out, SyncCount *count)
{
    RecordDb db(t.connect);
    QString error;
    if (!db.open(RecordDb::Access::ExistingOnly, &error)) {
        QString file;
        count->missing =
            count->missing || (isSqliteUrl(t.connect, &file) && !QFileInfo::exists(file));
        out << "database not reached (" << error << "); " << t.records.size()
            << " record(s) for it stay in " << spoolDir() << '\n';
        count->left += t.records.size();
        return;
    }
    QString kept;
    for (const SpoolHead &h : t.records) {
        // One record in memory at a time, whatever the spool holds.
        Spooled s;
        if (!readSpooled(h.path, &s, &error)) {
            out << error << '\n';
            ++count->left;
            continue;
        }
        switch (deliver(db, s.record, s.path, &error, &kept)) {
        case Delivery::Sent:
            out << "sent " << runLine(s.record) << " to " << db.shownUrl() << kept << '\n';
            ++count->sent;
            break;
        case Delivery::AlreadyStored:
            out << "already stored " << runLine(s.record) << " in " << db.shownUrl() << kept
                << '\n';
            ++count->already;
            break;
        case Delivery::Failed:
            out << "not sent: " << runLine(s.record) << " to " << db.shownUrl() << ": " << error
                << "; " << s.path << " left in the spool\n";
            ++count->left;
            break;
        }
    }
    // Runs older than their charts' newest points (a spool synced late): those charts are
    // judged again from their values, or when next read.
    QSqlDatabase d = db.database();
    judgeDirtyControlStates(d, &error);
}

SpoolSend sendSpooledFor(const QString &dbUrl, double seconds)
{
    QElapsedTimer clock;
    clock.start();
    SpoolSend result;
    QStringList problems;
    QVector<SyncTarget> targets = syncTargets(spoolHeads(&problems), dbUrl);
    const QString given = dbUrl.isEmpty() ? defaultDbUrl() : dbUrl;
    const auto mine = std::find_if(targets.begin(), targets.end(),
                                   [&](const SyncTarget &t) { return t.connect == given; });
    if (mine == targets.end())
        return result;
    // The next unit waits for this: each statement (and a lock it meets) gets a short time-out
    // of its own, not the store's.
    RecordDb db(mine->connect);
    if (!db.open(RecordDb::Access::CreateIfMissing, &result.error, RecordDb::Wait::Brief)) {
        result.left = mine->records.size();
        return result;
    }
    for (const SpoolHead &h : mine->records) {
        QString error, kept;
        Spooled s;
        if (clock.elapsed() > qint64(seconds * 1000) || !readSpooled(h.path, &s, &error) ||
            deliver(db, s.record, s.path, &error, &kept) == Delivery::Failed) {
            ++result.left;
            if (!error.isEmpty())
                result.error = error;
        } else {
            result.stored << s.record.runId;
        }
    }
    return result;
}

// Every run of the unit, stored or still in the spool (*waiting says which),
// oldest first. False, with what there is in the spool, when the database
// cannot be read.
bool unitRuns(const QString &serial, const QString &dbUrl, QVector<Record> *runs,
              QVector<bool> *waiting, QString *error)
{
    QVector<Record> records;
    const bool loaded = loadRecords(serial, dbUrl, &records, error);
    const int stored = records.size();
    QVector<bool> spooled(stored, false);
    QStringList problems;
    for (const SpoolHead &h : spoolHeads(&problems)) {
        Spooled s;
        QString unreadable; // as sync says it; the history shows what it can read
        if (h.dutId != serial || !readSpooled(h.path, &s, &unreadable))
            continue;
        const bool known = std::any_of(records.begin(), records.begin() + stored,
                                       [&](const Record &r) { return r.runId == s.record.runId; });
        if (!known) {
            records << s.record;
            spooled << true;
        }
    }
    QVector<int> order(records.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return records[a].startTime < records[b].startTime; });
    runs->clear();
    waiting->clear();
    for (int i : order) {
        *runs << records[i];
        *waiting << spooled[i];
    }
    return loaded;
}

struct EarlierRunLookup::State {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    QString runId;
    QString refused; // why the database did not answer; empty: it did
};

namespace {

// An SQLite database that is not there yet has no runs: its silence is an answer.
bool noDatabaseYet(const QString &dbUrl)
{
    DbTarget t;
    QString error;
    return parseDbUrl(dbUrl, &t, &error) && t.driver == QLatin1String("QSQLITE") &&
           !QFileInfo::exists(t.database);
}

} // namespace

EarlierRunLookup::EarlierRunLookup(const QString &serial, const QString &dbUrl)
    : m_state(std::make_unique<State>())
{
    State *state = m_state.get();
    m_thread = std::thread([state, serial, dbUrl] {
        QString runId;
        QDateTime start;
        QString error, refused;
        if (!noDatabaseYet(dbUrl)) {
            RecordDb db(dbUrl);
            if (!db.open(RecordDb::Access::ExistingOnly, &error, RecordDb::Wait::Glance) ||
                !db.latestRun(serial, &runId, &start, &error)) {
                // A refusal is no answer, as a slow database gives none: the spool still counts.
                refused = error.isEmpty() ? said(QT_TRANSLATE_NOOP("factory", "no answer")) : error;
                runId.clear();
                start = QDateTime();
            }
        }
        QStringList problems;
        for (const SpoolHead &h : spoolHeads(&problems))
            if (h.dutId == serial && (runId.isEmpty() || h.start > start)) {
                runId = h.runId;
                start = h.start;
            }
        std::lock_guard<std::mutex> lock(state->mutex);
        state->runId = runId;
        state->refused = refused;
        state->done = true;
        state->ended.notify_all();
    });
}

EarlierRunLookup::~EarlierRunLookup()
{
    if (m_thread.joinable())
        m_thread.join();
}

bool EarlierRunLookup::wait(int ms)
{
    {
        std::unique_lock<std::mutex> lock(m_state->mutex);
        if (!m_state->ended.wait_for(lock, std::chrono::milliseconds(ms),
                                     [this] { return m_state->done; }))
            return false;
    }
    // Its thread has nothing left to do: gone before the record is kept, where an interrupt may
    // end the process at once.
    if (m_thread.joinable())
        m_thread.join();
    return true;
}

QString EarlierRunLookup::runId() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->done ? m_state->runId : QString();
}

QString EarlierRunLookup::refused() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->done ? m_state->refused : QString();
}

GoldenRun latestGoldenRun(const QString &fixtureId, const QStringList &serials,
                          const QString &dbUrl, bool *fromDb)
{
    GoldenRun latest;
    {
        RecordDb db(dbUrl);
        QString error;
        // A station's own SQLite file that is not made yet holds no run: that is an answer.
        QString file;
        const bool none = isSqliteUrl(dbUrl, &file) && !QFileInfo::exists(file);
        *fromDb =
            none || (db.open(RecordDb::Access::ExistingOnly, &error, RecordDb::Wait::Glance) &&
                     db.latestGoldenRun(fixtureId, &latest, &error));
        if (!*fromDb)
            latest = GoldenRun();
    }
    // A golden unit's few runs only: the heads say whose each file is.
    QStringList problems;
    for (const SpoolHead &h : spoolHeads(&problems)) {
        if (!serials.contains(h.dutId) || (!latest.runId.isEmpty() && h.start <= latest.start))
            continue;
        Spooled s;
        QString unreadable;
        const Record &r = s.record;
        if (!readSpooled(h.path, &s, &unreadable) || !r.golden || r.fixtureId != fixtureId ||
            r.interrupted || (r.outcome != Outcome::Pass && r.outcome != Outcome::Fail))
            continue;
        latest.runId = r.runId;
        latest.serial = r.dutId;
        latest.start = r.startTime;
        latest.outcome = r.outcome;
    }
    return latest;
}

} // namespace factory
