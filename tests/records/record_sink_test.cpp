// The sinks a finished record is kept through: the spool then the database,
// then the record's files, each saying where the record went or why not.
#include "record_samples.h"

#include "factory/record/record_sink.h"
#include "factory/store/spool_database_sink.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <sys/resource.h>

using namespace factory;
using namespace records_test;

namespace {

const QDateTime kStart = QDateTime(QDate(2026, 12, 22), QTime(9, 29, 8, 123), Qt::UTC);

class RecordSinks : public IsolatedData
{
protected:
    // Hands `r` to every sink in order; the lines they said, and whether all kept it.
    static bool keepAll(const factory::RecordSinks &sinks, const Record &r, QStringList *lines)
    {
        bool kept = true;
        for (const auto &sink : sinks) {
            const RecordSink::Kept k = sink->keep(r);
            if (!k.line.isEmpty())
                *lines << k.line;
            kept = kept && k.kept;
        }
        return kept;
    }

    static QByteArray read(const QString &file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

// The three file sinks write what writeRecordFiles writes, under the same
// names, and say so once, as the set's last member.
TEST_F(RecordSinks, FileSinksWriteTheSetAsOneAndSayWhereOnce)
{
    const Record r = sampleRecord(QStringLiteral("KQ580-0001"), kStart);
    factory::RecordSinks sinks;
    addRecordFileSinks(&sinks, path(QStringLiteral("sinks")));
    ASSERT_EQ(sinks.size(), 3u);
    QStringList lines;
    ASSERT_TRUE(keepAll(sinks, r, &lines));
    QString error;
    const QStringList direct = writeRecordFiles(r, path(QStringLiteral("direct")), &error);
    ASSERT_EQ(direct.size(), 3) << error.toStdString();
    QStringList kept;
    for (const QString &file : direct) {
        const QString name = QFileInfo(file).fileName();
        kept << path(QStringLiteral("sinks/")) + name;
        EXPECT_EQ(read(kept.last()), read(file)) << name.toStdString();
    }
    EXPECT_EQ(lines,
              QStringList{QStringLiteral("record files: ") + kept.join(QStringLiteral(", "))});
    // A second record of the unit within the same second: the next set, whole.
    lines.clear();
    ASSERT_TRUE(keepAll(sinks, r, &lines));
    EXPECT_EQ(QDir(path(QStringLiteral("sinks"))).entryList(QDir::Files).size(), 6);
    EXPECT_TRUE(lines.value(0).contains(QStringLiteral("KQ580-0001-20261222T092908Z-2.html")))
        << lines.value(0).toStdString();
}

// A file that cannot be written (a file size limit that the HTML report, the
// largest, passes) leaves none of the set, and the last sink says why.
TEST_F(RecordSinks, FileSinkSetIsWholeOrNotThere)
{
    Record r = sampleRecord(QStringLiteral("KQ580-0002"), kStart);
    for (Step &s : r.steps)
        s.samples.clear();
    const int most = std::max(recordToJson(r).size(), recordToJunitXml(r).size());
    ASSERT_GT(recordToHtml(r).size(), most + 16);
    const QString out = path(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(out));
    factory::RecordSinks sinks;
    addRecordFileSinks(&sinks, out);

    void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit limit = old;
    limit.rlim_cur = rlim_t(most + 16);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    QStringList lines;
    const bool kept = keepAll(sinks, r, &lines);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(kept);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(
        QStringLiteral("kovra-factory: the record files could not be written: ")))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("none of the record files was kept")));
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList());
}

// The record is in the spool once secured, before any sink keeps it; stored,
// its spool file is gone. A database that cannot take it leaves it spooled.
TEST_F(RecordSinks, SpoolThenDatabaseSpoolsFirstAndRemovesOnlyOnceStored)
{
    const Record r = sampleRecord(QStringLiteral("KQ580-0003"), kStart);
    SpoolDatabaseSink stored(sqliteUrl());
    stored.secure(r);
    ASSERT_FALSE(stored.spoolFile().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(stored.spoolFile()));
    EXPECT_EQ(spoolFiles().size(), 1);
    const RecordSink::Kept k = stored.keep(r);
    EXPECT_TRUE(k.kept) << k.line.toStdString();
    EXPECT_EQ(stored.result(), StoreResult::Stored);
    EXPECT_TRUE(k.line.contains(QStringLiteral("record stored in"))) << k.line.toStdString();
    EXPECT_FALSE(QFileInfo::exists(stored.spoolFile()));
    QVector<Record> back;
    QString error;
    ASSERT_TRUE(loadRecords(r.dutId, sqliteUrl(), &back, &error)) << error.toStdString();
    ASSERT_EQ(back.size(), 1);
    EXPECT_EQ(back[0].runId, r.runId);

    // An SQLite "file" that is a folder: the database cannot take the record.
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("folder.db"))));
    const Record other = sampleRecord(QStringLiteral("KQ580-0004"), kStart);
    SpoolDatabaseSink spooled(sqliteUrl(QStringLiteral("folder.db")));
    const RecordSink::Kept s = spooled.keep(other); // secures it first by itself
    EXPECT_EQ(spooled.result(), StoreResult::Spooled) << s.line.toStdString();
    EXPECT_TRUE(s.kept);
    EXPECT_TRUE(QFileInfo::exists(spooled.spoolFile()));
}

} // namespace
