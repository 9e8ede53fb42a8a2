// Keeping records: the files beside each other in an output directory, the
// database through Qt SQL (SQLite by default, PostgreSQL for a shared store),
// the spool for records the database could not take, and reading them back.
#ifndef KOVRA_FACTORY_RECORD_STORE_H
#define KOVRA_FACTORY_RECORD_STORE_H

#include "factory/record/record.h"
#include "factory/record/record_files.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <csignal>
#include <memory>
#include <thread>

namespace factory {

enum class StoreResult { Stored, Spooled, Failed };

// Database URLs: "postgresql://user@host[:port]/dbname[?libpq options]" or
// "sqlite:///path/file.db". Every function below that takes a URL uses this
// default when it is empty: an SQLite file under the user's data directory
// (<data dir>/kovra-factory/records.db).
QString defaultDbUrl();

// The URL without its password, however it holds one (user:password@, a
// password= option, a URL that does not parse): the only form of a URL that
// goes into a message, a log or a spooled record. (A password belongs in
// PGPASSWORD or ~/.pgpass, which the PostgreSQL client library reads itself.)
QString shownDbUrl(const QString &dbUrl);

// False with *error when `dbUrl` is not a URL of a kind above, so that the
// runner can refuse it with its arguments rather than after the run. An
// SQLite file must be a regular file or not exist yet, and not under /dev
// (except /dev/shm).
bool checkDbUrl(const QString &dbUrl, QString *error);

// Where records wait until their database has them: $KOVRA_FACTORY_SPOOL,
// else <user data dir>/kovra-factory/spool.
QString spoolDir();

// Keeping a record is two steps, so that a caller may say more between them
// (a verdict line that is printed only once nothing can lose the record).
// The first writes it to the spool durably, naming the database it is meant
// for; it returns the spool file, or "" with *error set.
QString spoolRecord(const Record &record, const QString &dbUrl, QString *error);
// The second stores it in that database (a missing SQLite file is made) with
// a time-out on every statement, then removes the spool file `path` (from
// the first step; "" when it failed, `spoolError` saying why). `message` says
// what happened, in one line for the operator. While it waits on the database
// with the record spooled, SIGINT, SIGTERM and SIGHUP end the process at once
// (status 2) with a line saying where the record is.
StoreResult storeSpooled(const Record &record, const QString &dbUrl, const QString &path,
                         const QString &spoolError, QString *message);
// From its making to its end, SIGINT, SIGTERM and SIGHUP end the process at
// once (status 2) with a line saying that the record spooled to `path` was not
// stored in the database `shownUrl` and that a sync sends it later. A runner
// holds one from before its verdict line until the database has the record, so
// that a signal sent once the verdict is shown never waits for the database.
class InterruptibleWait
{
public:
    InterruptibleWait(const QString &path, const QString &shownUrl);
    ~InterruptibleWait();
    InterruptibleWait(const InterruptibleWait &) = delete;
    InterruptibleWait &operator=(const InterruptibleWait &) = delete;

private:
    static constexpr int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction m_old[3];
};

// Both steps.
StoreResult storeRecord(const Record &record, const QString &dbUrl, QString *message);

// Sends every spooled record to the database it names (one spooled before
// records named theirs goes to `dbUrl`); a record already stored is not
// stored again. `dbUrl` also lends its password to the records that name it.
// Returns the exit status for `kovra-factory sync`: 0 all sent, 1 some left,
// 2 a database named is an SQLite file that is not there (none is made).
int syncSpool(const QString &dbUrl, QTextStream &out);

// What a station sends by itself: the records that wait in the spool for
// `dbUrl` (those that name it, and those spooled before records named one),
// until all are sent or `seconds` have passed; a database that stalls holds it
// about two seconds a statement at most (connect, a lock another session
// holds). Records for other databases are left to `sync`. Nothing is printed;
// the run ids now stored (sent, or found already there) come back in `stored`.
struct SpoolSend {
    QStringList stored; // run ids
    int left = 0;       // records for this database still waiting
    QString error;      // why the last one could not be sent, if one could not
};
SpoolSend sendSpooledFor(const QString &dbUrl, double seconds);

// `kovra-factory history`: one line per earlier run of `serial`, stored or
// spooled; a retest names the run it repeats. Exit status: 0, or 2 when the database cannot be read
// (a missing SQLite file is named, not made).
int printHistory(const QString &serial, const QString &dbUrl, QTextStream &out);

// Looks, beside a run, for the latest run of `serial`, stored in `dbUrl` or still in the spool:
// the run a new run of the unit repeats. The database is given about a second (its connect,
// statement and lock time-outs bounded, its schema read as it is), and the run never waits for
// it: what is not known in time is not known (a database that cannot be read leaves the spool's
// runs).
class EarlierRunLookup
{
public:
    // Starts looking.
    EarlierRunLookup(const QString &serial, const QString &dbUrl);
    // Waits for the look-up to end, which its own time-outs bound.
    ~EarlierRunLookup();
    EarlierRunLookup(const EarlierRunLookup &) = delete;
    EarlierRunLookup &operator=(const EarlierRunLookup &) = delete;

    // True when the look-up has ended, within `ms` milliseconds from now (its thread then
    // joined); runId() then holds what it found.
    bool wait(int ms);
    // The latest run of the unit; "" when it has none (or the look-up has not ended). When the
    // database refused or failed the look-up, only the unit's spool was looked in.
    QString runId() const;
    // Why the database gave no answer (its error); "" when it answered (or has not yet).
    QString refused() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
    std::thread m_thread;
};

// The latest judged run of a golden unit on a fixture (PASS or FAIL, not interrupted): the one
// that says whether the fixture is verified. Empty runId: none known.
struct GoldenRun {
    QString runId, serial;
    QDateTime start; // UTC
    Outcome outcome = Outcome::Error;
};
// Looks in `dbUrl` through a glance (about a second, the tables read as they are: a database
// without golden runs' marks has none) and in the spool beside it, whose golden runs of
// `serials` are read whole; the later of the two wins. *fromDb false when the database did not
// answer: what the spool holds is all there is.
GoldenRun latestGoldenRun(const QString &fixtureId, const QStringList &serials,
                          const QString &dbUrl, bool *fromDb);

// Reads back every record stored for `serial`, oldest first (for tests and history).
bool loadRecords(const QString &serial, const QString &dbUrl, QVector<Record> *records,
                 QString *error);

} // namespace factory

#endif
