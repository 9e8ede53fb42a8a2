// What the stores share: the database URL taken apart, one connection to the
// record database, the import's connections, the spool's records; not for the runner.
#ifndef KOVRA_FACTORY_STORE_INTERNAL_H
#define KOVRA_FACTORY_STORE_INTERNAL_H

#include "factory/record/record.h"
#include "factory/record/record_internal.h"

#include <QDateTime>
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace factory {

struct GoldenRun;

// What a database URL names, for Qt SQL.
struct DbTarget {
    QString driver; // QSQLITE or QPSQL
    QString database, host, user, password, options;
    int port = -1;
};
// The empty URL is the default database. False with *error (which never
// holds the password) when the URL is not one of the kinds documented.
bool parseDbUrl(const QString &url, DbTarget *target, QString *error);
// True, with the file, when `dbUrl` names an SQLite database.
bool isSqliteUrl(const QString &dbUrl, QString *file);

// One connection to the record database, for the life of the object. Every
// statement on PostgreSQL has a time-out (a table lock held by a migration or
// a VACUUM FULL elsewhere must not hold a station for ever); SQLite waits as
// long for another writer.
class RecordDb
{
public:
    explicit RecordDb(const QString &dbUrl);
    ~RecordDb();
    RecordDb(const RecordDb &) = delete;
    RecordDb &operator=(const RecordDb &) = delete;

    // The commands that store records make a missing SQLite file; the ones
    // that only read (or send what is already kept) never make one. Readers
    // (report, history) open read-only and write nothing, not even the schema:
    // an SQLite file of an earlier version is read from a copy in memory brought
    // up to date there (so one on read-only media can be reported); a server's
    // database of an earlier version is refused, naming the version needed.
    enum class Access { CreateIfMissing, ExistingOnly, ReadOnly };
    // How long the database may keep us: a store waits as long as a record may take (it is
    // spooled already); a glance, made before a unit is tested, about a second, and it reads
    // the tables as they are (no schema is made or updated); a brief connection, a station's
    // try between units, about two seconds a statement.
    enum class Wait { Store, Glance, Brief };
    // Connects and, unless only glancing, creates or updates the schema on first use.
    bool open(Access access, QString *error, Wait wait = Wait::Store);
    QString shownUrl() const { return m_shown; }

    enum class Insert { Inserted, AlreadyStored, Failed };
    // The whole record in one transaction, unless its run id is already there.
    Insert insert(const Record &record, QString *error);
    // A set of records in one transaction, each whose run id is not there
    // yet; *results says what became of each. False with *error when one
    // could not be stored.
    bool insertAll(const QVector<Record> &records, QVector<Insert> *results, QString *error);
    // The open connection, for the report's statements.
    QSqlDatabase database() const;
    bool load(const QString &serial, QVector<Record> *records, QString *error);
    // The run `runId`, if stored: *found says whether it is.
    bool loadRun(const QString &runId, Record *record, bool *found, QString *error);
    // The run id and start of the latest stored run of `serial` ("" and an invalid time when
    // there is none): reads nothing a first version of the schema lacks.
    bool latestRun(const QString &serial, QString *runId, QDateTime *start, QString *error);
    // The latest judged golden run on `fixtureId` (through the index of golden runs).
    bool latestGoldenRun(const QString &fixtureId, GoldenRun *run, QString *error);
    // Called in each set's transaction once its rows are written (before its aggregates and
    // charts), and once its charts' stations and fixtures are locked: the import's sets take
    // their turn between the two in the order they came.
    void setChartTurn(std::function<void()> before, std::function<void()> locked)
    {
        m_beforeCharts = std::move(before);
        m_chartsLocked = std::move(locked);
    }

private:
    bool runExists(const QString &runId, bool *exists, QString *error);
    bool storedRuns(const QVector<Record> &records, QSet<QString> *stored, QString *error);
    bool insertOneByOne(const QVector<Record> &records, QVector<Insert> *results, QString *error);
    bool loadRuns(const QString &where, const QString &key, QVector<Record> *records,
                  QString *error);
    bool loadSteps(Record *record, QString *error);
    bool checkReadable(bool sqlite, const QString &file, QString *error);
    bool readFromCopy(const QString &file, QString *error);

    QString m_url, m_shown, m_connection;
    std::function<void()> m_beforeCharts, m_chartsLocked;
};

// Sets of records stored through several connections at once, each set in one transaction of
// its own (RecordDb::insertAll): a shared PostgreSQL server stores sets in parallel backends,
// where one connection leaves the server's other cores idle. SQLite takes one writer at a time,
// so there it is one connection. Sets are handed over as they are read; the sets handed over
// and not yet stored hold at most a fixed number of bytes (recordBytes), so memory stays
// bounded whatever the sets' size and the connections' number.
class RecordImport
{
public:
    // A record whose run id the database holds with another record (AlreadyStored, but not the
    // same record): the record's index in its set.
    struct Differing {
        int index;
        QString runId;
    };
    struct SetResult {
        QVector<RecordDb::Insert> results; // one per record of the set
        QVector<Differing> differing;
        bool ok = false;
        QString error; // when not ok
    };

    explicit RecordImport(const QString &dbUrl);
    // Ends the sets begun; without finish(), those still waiting are not stored.
    ~RecordImport();
    RecordImport(const RecordImport &) = delete;
    RecordImport &operator=(const RecordImport &) = delete;

    // Opens the connections (the schema made or updated on first use by the first): false with
    // its error when not even one could be opened; a server that refuses more keeps those it
    // took.
    bool open(QString *error);
    QString shownUrl() const { return m_shown; }
    int sessions() const { return m_sessions; }
    // Hands a set over; waits while the connections have enough to do.
    void add(const QVector<Record> &set);
    // Waits for every set given; their results in the order they were given.
    QVector<SetResult> finish();

private:
    struct Queue;
    void work();
    void judgeDirtyCharts();
    static SetResult store(RecordDb &db, const QVector<Record> &set);
    void waitForChartTurn(int set);
    void passChartTurn(int set);

    QString m_url, m_shown;
    int m_sessions = 1;
    std::unique_ptr<Queue> m_queue;
    std::vector<std::thread> m_threads;
};

// About what a record takes in memory: its texts, steps, measurements and samples.
qint64 recordBytes(const Record &record);

// Records waiting in the spool, with the file each came from and the URL of
// the database each is meant for ("" for one spooled before records named it).
struct Spooled {
    QString path;
    Record record;
    QString database;
};
// What names a spooled record, from the head of its file (record_spool_heads.cpp).
struct SpoolHead {
    QString path, runId, dutId;
    QDateTime start;
    QString database;
};
// Every readable spooled record of the folder `dir` by its head; unreadable files are named in
// *problems. Reads the heads only, whatever the records hold.
QVector<SpoolHead> readSpoolHeads(const QString &dir, QStringList *problems);
// One spooled record, whole; false with *error naming the file and what is wrong.
bool readSpooled(const QString &path, Spooled *spooled, QString *error);

} // namespace factory

#endif
