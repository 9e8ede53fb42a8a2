// The commands that only read records (report, history) write nothing where they read, and
// neither they nor sync put the record schema into another program's SQLite file; an earlier
// version is read as it is, also from read-only media.
#include "record_samples.h"

#include "factory/report/report.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/mount.h>

using namespace factory;
using namespace records_test;

namespace {

const QDateTime kStart = QDateTime(QDate(2026, 12, 22), QTime(9, 29, 8, 123), Qt::UTC);

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class RecordReaders : public IsolatedData
{
protected:
    bool report(const QString &url, qint64 *units, QString *error)
    {
        Report r;
        if (!readReport(url, ReportFilter(), {ReportTable::Yield}, &r, error))
            return false;
        *units = 0;
        for (const YieldRow &y : r.yield)
            *units += y.units;
        return true;
    }
    int history(const QString &serial, const QString &url, QString *text)
    {
        QTextStream out(text);
        const int status = printHistory(serial, url, out);
        out.flush();
        return status;
    }
};

} // namespace

TEST_F(RecordReaders, AnotherProgramsSqliteFileGetsNoRecordSchema)
{
    const QString file = path("places.sqlite"), url = "sqlite://" + file;
    {
        SqlSession other(url);
        ASSERT_TRUE(other.exec("CREATE TABLE moz_places (id INTEGER, url TEXT)") &&
                    other.exec("INSERT INTO moz_places VALUES (1, 'https://example.org')"))
            << other.error().toStdString();
    }
    const QByteArray before = readAll(file);
    qint64 units = 0;
    QString error, text;
    EXPECT_FALSE(report(url, &units, &error));
    EXPECT_TRUE(error.contains("another program's tables (moz_places)")) << error.toStdString();
    EXPECT_EQ(history("KQ-0001", url, &text), 2);
    EXPECT_TRUE(text.contains("another program's tables")) << text.toStdString();

    ASSERT_FALSE(spoolRecord(sampleRecord("KQ-0001", kStart), url, &error).isEmpty());
    text.clear();
    QTextStream out(&text);
    EXPECT_EQ(syncSpool(url, out), 1);
    out.flush();
    EXPECT_TRUE(text.contains("another program's tables")) << text.toStdString();
    EXPECT_EQ(spoolFiles().size(), 1);
    QString message;
    EXPECT_EQ(int(storeRecord(sampleRecord("KQ-0002", kStart), url, &message)),
              int(StoreResult::Spooled))
        << message.toStdString();
    EXPECT_EQ(readAll(file), before) << "nothing written into another program's file";
}

// A station's version-1 database, on media that cannot be written: the report and the history
// read it as a new one, and the file is left as it was.
TEST_F(RecordReaders, VersionOneOnReadOnlyMediaIsReportedAndLeftAsItWas)
{
    const QString media = path("media");
    ASSERT_TRUE(QDir().mkpath(media));
    const QByteArray m = QFile::encodeName(media);
    const bool mounted = ::mount("none", m.constData(), "tmpfs", 0, "size=8m,mode=0755") == 0;
    struct Unmount {
        QByteArray at;
        bool mounted;
        ~Unmount()
        {
            if (mounted)
                ::umount(at.constData());
        }
    } unmount{m, mounted};
    const QString file = media + "/records.db", url = "sqlite://" + file;
    const Record record = sampleRecord("KQ-0001", kStart);
    {
        SqlSession v1(url);
        ASSERT_TRUE(createVersion1(v1, record)) << v1.error().toStdString();
    }
    const QByteArray before = readAll(file);
    if (mounted) {
        ASSERT_EQ(::mount("none", m.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    }
    qint64 units = 0;
    QString error, text;
    EXPECT_TRUE(report(url, &units, &error)) << error.toStdString();
    EXPECT_EQ(units, 1);
    EXPECT_EQ(history("KQ-0001", url, &text), 0) << text.toStdString();
    EXPECT_TRUE(text.contains("FAIL")) << text.toStdString();
    QVector<Record> back;
    ASSERT_TRUE(loadRecords("KQ-0001", url, &back, &error)) << error.toStdString();
    ASSERT_EQ(back.size(), 1);
    EXPECT_EQ(back[0], asStoredByVersion1(record));
    EXPECT_EQ(readAll(file), before);
    EXPECT_EQ(QDir(media).entryList(QDir::Files), QStringList{"records.db"})
        << "no journal, no copy beside it";
    if (!mounted) {
        GTEST_SKIP() << "read and left as it was; no read-only mount here (needs CAP_SYS_ADMIN)";
    }
}
