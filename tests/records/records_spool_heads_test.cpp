// A station looks a unit up in the spool, and picks what to send, by the head of each spooled
// file: what the head says must be what the whole record says, whatever text the record holds
// and whichever order a hand-written file gives its keys in.
#include "record_samples.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace factory;
using namespace records_test;

namespace {

const QDateTime kStart = QDateTime(QDate(2026, 12, 22), QTime(9, 29, 8, 123), Qt::UTC);

QString lookUp(const QString &serial, const QString &url)
{
    EarlierRunLookup lookup(serial, url);
    EXPECT_TRUE(lookup.wait(10000));
    return lookup.runId();
}

class RecordSpoolHeads : public IsolatedData
{
};

} // namespace

TEST_F(RecordSpoolHeads, NameTheRecordsAsTheWholeRecordsDo)
{
    const QString here = sqliteUrl(), away = "sqlite://" + path("away/records.db");
    QString error;
    // Text that looks like the steps' key, before the steps and inside them.
    Record tricky = sampleRecord("KQ-1", kStart);
    tricky.engineLog = QStringLiteral("Map \", \"steps\": [{\"name\": \"x\"}], \"dut_id\": \"KQ-9");
    tricky.station = QStringLiteral("steps");
    tricky.steps[0].message = QStringLiteral("\"steps\": {");
    const Record earlier = sampleRecord("KQ-1", kStart.addSecs(-60));
    const Record elsewhere = sampleRecord("KQ-3", kStart);
    for (const Record &r : {tricky, earlier})
        ASSERT_FALSE(spoolRecord(r, here, &error).isEmpty()) << error.toStdString();
    ASSERT_FALSE(spoolRecord(elsewhere, away, &error).isEmpty()) << error.toStdString();
    // Written by hand, its steps first: read whole.
    Record handWritten = sampleRecord("KQ-2", kStart);
    QJsonObject o = QJsonDocument::fromJson(recordToJson(handWritten)).object();
    QByteArray bytes = QJsonDocument(o).toJson(QJsonDocument::Compact);
    const QByteArray steps =
        "\"steps\":" + QJsonDocument(o.value("steps").toArray()).toJson(QJsonDocument::Compact);
    bytes.replace("," + steps, "");
    bytes.insert(1, steps + ",");
    ASSERT_TRUE(bytes.startsWith("{\"steps\":[")) << bytes.left(40).toStdString();
    QFile f(QDir(spoolDir()).filePath(handWritten.runId + ".json"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();

    EXPECT_EQ(lookUp("KQ-1", here), tricky.runId);
    EXPECT_EQ(lookUp("KQ-2", here), handWritten.runId);
    EXPECT_EQ(lookUp("KQ-9", here), QString()) << "text inside a record names no unit";

    const SpoolSend sent = sendSpooledFor(here, 10);
    EXPECT_EQ(sent.left, 0) << sent.error.toStdString();
    EXPECT_EQ(sent.stored.size(), 3);
    EXPECT_EQ(spoolFiles().size(), 1) << "the record for another database stays";
    QVector<Record> back;
    ASSERT_TRUE(loadRecords("KQ-1", here, &back, &error)) << error.toStdString();
    ASSERT_EQ(back.size(), 2);
    EXPECT_EQ(back[1], tricky);
}
