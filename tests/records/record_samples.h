// Records with everything a store must keep (limits on one side, none, a
// value nothing could measure, long sample series, text from outside) and a
// test's own data directory, spool and free port.
#ifndef KOVRA_TESTS_RECORD_SAMPLES_H
#define KOVRA_TESTS_RECORD_SAMPLES_H

#include "record_store.h"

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

// A TCP port on 127.0.0.1 that nothing listens on (just freed by us).
int freePort();

// Rows of `table` in the SQL database at `url` (sqlite:// or postgresql://).
int rowCount(const QString &url, const QString &table);

} // namespace records_test

#endif
