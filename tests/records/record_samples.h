// Records with everything a store must keep (limits on one side, none, a
// value nothing could measure, long sample series, text from outside) and a
// test's own data directory, spool and free port.
#ifndef KOVRA_TESTS_RECORD_SAMPLES_H
#define KOVRA_TESTS_RECORD_SAMPLES_H

#include "pg_server.h"
#include "record_store.h"

#include "tests/support/sim_process.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <ostream>

// Failures show Qt's text as text.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QStringList &l, std::ostream *os)
{
    *os << '[' << l.join(QStringLiteral("\", \"")).toStdString() << ']';
}

namespace factory {
// Failures show the record as JSON, which a reader can compare by eye.
inline void PrintTo(const Record &r, std::ostream *os)
{
    *os << recordToJson(r).toStdString();
}
} // namespace factory

namespace records_test {

// A run of `serial` starting at `start` (UTC): every outcome, every kind of limit.
factory::Record sampleRecord(const QString &serial, const QDateTime &start,
                             const QString &runId = QString());

// XDG_DATA_HOME and KOVRA_FACTORY_SPOOL inside a fresh temporary directory,
// so that no test reads or writes the user's own records.
class IsolatedData : public ::testing::Test
{
protected:
    void SetUp() override;
    QString path(const QString &name) const { return m_dir.filePath(name); }
    QString sqliteUrl(const QString &name = QStringLiteral("records.db")) const
    {
        return QStringLiteral("sqlite://") + path(name);
    }
    QStringList spoolFiles() const;

    QTemporaryDir m_dir;
};

// A connection of the test's own to the database at `url` (no password:
// PGPASSWORD gives it), for SQL that the record library would never run:
// holding a lock, making an old schema.
class SqlSession
{
public:
    explicit SqlSession(const QString &url);
    ~SqlSession();
    SqlSession(const SqlSession &) = delete;
    SqlSession &operator=(const SqlSession &) = delete;
    bool ok() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }
    // Runs one statement; *result gets the first column of its first row.
    bool exec(const QString &sql, QString *result = nullptr);

private:
    QString m_name, m_error;
};

// Makes the tables of schema version 1, as the first release made them, and
// stores `record` in them as it did (no fixture id, no step start times, no
// samples).
bool createVersion1(SqlSession &db, const factory::Record &record);
// What such a database reads back of `record` once updated: no fixture id, no step start times,
// no measurements, no samples.
factory::Record asStoredByVersion1(factory::Record record);

// The test program started again as a child that stores one sample record of
// `serial` in the database at `url` (argv: kStoreChild serial url), prints the
// message and exits 10 + StoreResult. storeChildMain returns -1 when the
// arguments are not a child's.
constexpr char kStoreChild[] = "--store-sample-record";
// The same through the run's first sink, with a signal (SIGTERM) raised between
// its spooling and its storing, where a run shows its verdict; the signal's
// handler is the run's own, which only notes it.
constexpr char kSignalledStoreChild[] = "--store-sample-record-signalled";
int storeChildMain(int argc, char **argv);
// Starts that child, its standard output in the file `out`. Started by the tests' own Process,
// not QProcess: where QProcess cannot fork (user-mode emulation refuses the clone flags that
// Qt 5.15 asks for) it reports a running child of id -1, whose kill on clean-up then signals
// every process there is.
bool startStoreChild(kovra_support::Process &child, const QString &serial, const QString &url,
                     const QString &out, const char *mode = kStoreChild);

// Rows of `table` in the SQL database at `url` (sqlite:// or postgresql://).
int rowCount(const QString &url, const QString &table);

} // namespace records_test

#endif
