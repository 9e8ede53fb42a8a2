// The record of a run in its files (JSON, JUnit XML, HTML), in SQLite, in the
// spool and back: what a store keeps must read back equal, and text from
// outside must not change where files go or what a report shows.
#include "record_samples.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QXmlStreamReader>

#include <cmath>

using namespace factory;
using namespace records_test;

namespace {

const QDateTime kStart = QDateTime(QDate(2026, 12, 22), QTime(9, 29, 8, 123), Qt::UTC);

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString storeMessage(const Record &r, const QString &url, StoreResult expected)
{
    QString message;
    EXPECT_EQ(int(storeRecord(r, url, &message)), int(expected)) << message.toStdString();
    return message;
}

QString runSync(const QString &url, int expectedStatus)
{
    QString text;
    QTextStream out(&text);
    EXPECT_EQ(syncSpool(url, out), expectedStatus);
    out.flush();
    return text;
}

QString unreachableUrl(const QString &userInfo = QStringLiteral("kovra"))
{
    return QStringLiteral("postgresql://%1@127.0.0.1:%2/records").arg(userInfo).arg(freePort());
}

} // namespace

TEST(RecordJson, RoundTripIsExactAndKeysAreTheDocumentedOnes)
{
    Record r = sampleRecord(QStringLiteral("KQ580-0001"), kStart);
    r.interrupted = true;
    const QByteArray json = recordToJson(r);
    Record back;
    QString error;
    ASSERT_TRUE(recordFromJson(json, &back, &error)) << error.toStdString();
    EXPECT_EQ(back, r);
    EXPECT_LT(json.count('\n'), 200) << "5400 samples, each list on one line";

    const QJsonObject o = QJsonDocument::fromJson(json).object();
    EXPECT_EQ(o["dut_id"].toString(), "KQ580-0001");
    EXPECT_EQ(o["outcome"].toString(), "FAIL");
    EXPECT_EQ(o["start_time"].toString(), "2026-12-22T09:29:08.123Z");
    EXPECT_EQ(o["end_time"].toString(), "2026-12-22T09:29:49.360Z");
    EXPECT_TRUE(o["interrupted"].toBool());
    const QJsonObject can = o["steps"].toArray()[3].toObject();
    EXPECT_EQ(can["name"].toString(), "CAN1 to CAN2");
    EXPECT_EQ(can["outcome"].toString(), "ERROR");
    EXPECT_DOUBLE_EQ(can["duration"].toDouble(), 5.0);
    const QJsonObject frames = can["measurements"].toArray()[0].toObject();
    for (const char *key : {"name", "value", "unit", "low", "high", "outcome"})
        EXPECT_TRUE(frames.contains(key)) << key;
    EXPECT_TRUE(frames["value"].isNull()) << "a value nothing could measure";
    EXPECT_TRUE(frames["high"].isNull()) << "a limit the plan does not give";
}

TEST(RecordJson, BadRecordNamesTheKeyPath)
{
    const QByteArray good = recordToJson(sampleRecord(QStringLiteral("SN1"), kStart));
    const auto edit = [&](auto change) {
        QJsonObject o = QJsonDocument::fromJson(good).object();
        change(o);
        return QJsonDocument(o).toJson();
    };
    const struct {
        const char *name;
        QByteArray json;
        const char *error;
    } cases[] = {
        {"not JSON", "{\"dut_id\": ", "not JSON"},
        {"a list", "[]", "not a JSON object"},
        {"no serial", edit([](QJsonObject &o) { o.remove("dut_id"); }), "dut_id: not a string"},
        {"bad time", edit([](QJsonObject &o) { o["start_time"] = "yesterday"; }),
         "start_time: not an ISO 8601 time"},
        {"bad outcome", edit([](QJsonObject &o) {
             QJsonArray steps = o["steps"].toArray();
             QJsonObject s = steps[1].toObject();
             s["outcome"] = "MAYBE";
             steps[1] = s;
             o["steps"] = steps;
         }),
         "steps[1].outcome: not \"PASS\", \"FAIL\", \"ERROR\", \"SKIPPED\" or \"INFO\""},
        {"bad value", edit([](QJsonObject &o) {
             QJsonArray steps = o["steps"].toArray();
             QJsonObject s = steps[2].toObject();
             QJsonArray ms = s["measurements"].toArray();
             QJsonObject m = ms[1].toObject();
             m["value"] = "12";
             ms[1] = m;
             s["measurements"] = ms;
             steps[2] = s;
             o["steps"] = steps;
         }),
         "steps[2].measurements[1].value: not a number"},
    };
    for (const auto &c : cases) {
        Record r;
        QString error;
        EXPECT_FALSE(recordFromJson(c.json, &r, &error)) << c.name;
        EXPECT_TRUE(error.startsWith(QLatin1String(c.error)))
            << c.name << ": " << error.toStdString();
    }
}

class RecordFiles : public IsolatedData
{
};

TEST_F(RecordFiles, ThreeFilesBesideEachOtherAndNoneOverwritten)
{
    const Record r = sampleRecord(QStringLiteral("KQ580-0001"), kStart);
    const QString out = path(QStringLiteral("out/records"));
    QString error;
    const QStringList first = writeRecordFiles(r, out, &error);
    ASSERT_EQ(first.size(), 3) << error.toStdString();
    const QString stem = out + QStringLiteral("/KQ580-0001-20261222T092908Z");
    EXPECT_EQ(first, QStringList({stem + ".json", stem + ".xml", stem + ".html"}));
    Record back;
    ASSERT_TRUE(recordFromJson(readFile(first[0]), &back, &error)) << error.toStdString();
    EXPECT_EQ(back, r);

    // The same unit again within the second: a file of its own.
    const QStringList second = writeRecordFiles(r, out, &error);
    ASSERT_EQ(second.size(), 3) << error.toStdString();
    EXPECT_EQ(second[0], stem + "-2.json");
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden).size(), 6) << "no temporary left";
}

TEST_F(RecordFiles, SerialCannotLeadOutOfTheDirectory)
{
    const struct {
        QString serial;
        const char *why;
    } refused[] = {
        {"../../etc/cron.d/x", "'/'"},
        {"SN/1", "'/'"},
        {"..", "\"..\""},
        {"SN..1", "\"..\""},
        {"SN\n1", "control character"},
        {QStringLiteral("SN\x1b[2J"), "control character"},
        {"", "empty"},
        {QString(129, 'A'), "longer than 128 bytes"},
    };
    const QString out = path(QStringLiteral("box/out"));
    for (const auto &c : refused) {
        QString error;
        EXPECT_FALSE(checkSerial(c.serial, &error));
        EXPECT_TRUE(writeRecordFiles(sampleRecord(c.serial, kStart), out, &error).isEmpty());
        EXPECT_TRUE(error.contains(QLatin1String(c.why))) << error.toStdString();
        EXPECT_TRUE(error.contains(QLatin1String("refused"))) << error.toStdString();
        EXPECT_FALSE(error.contains(QLatin1Char('\n'))) << "one line: " << error.toStdString();
    }
    EXPECT_EQ(QDir(path("box")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList())
        << "nothing written anywhere";

    for (const QString serial : {"KQ580-0001", "KQ 580 #12", "Ünit.7_b", "-x"}) {
        QString error;
        const QStringList files = writeRecordFiles(sampleRecord(serial, kStart), out, &error);
        ASSERT_EQ(files.size(), 3) << serial.toStdString() << ": " << error.toStdString();
        for (const QString &f : files)
            EXPECT_EQ(QFileInfo(f).absolutePath(), QDir(out).absolutePath());
    }
}

TEST(RecordJunit, ValidXmlOneTestcasePerStepFailuresAndErrorsCounted)
{
    Record r = sampleRecord(QStringLiteral("KQ<580>&1"), kStart);
    // XML 1.0 cannot carry most control characters at all, escaped or not.
    r.steps[2].message = QStringLiteral("RS485-3: byte 7 sent 0x01 came back \x01 ]]> <&\"'");
    const QByteArray xml = recordToJunitXml(r);

    QXmlStreamReader reader(xml);
    int testcases = 0, failures = 0, errors = 0;
    QMap<QString, QString> properties, suite;
    QStringList messages;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto a = reader.attributes();
        if (reader.name() == QLatin1String("testsuite"))
            for (const char *k : {"tests", "failures", "errors", "name", "hostname"})
                suite[k] = a.value(k).toString();
        else if (reader.name() == QLatin1String("property"))
            properties[a.value("name").toString()] = a.value("value").toString();
        else if (reader.name() == QLatin1String("testcase"))
            ++testcases;
        else if (reader.name() == QLatin1String("failure"))
            ++failures, messages << a.value("message").toString();
        else if (reader.name() == QLatin1String("error"))
            ++errors, messages << a.value("message").toString();
    }
    ASSERT_FALSE(reader.hasError()) << reader.errorString().toStdString() << "\n"
                                    << xml.toStdString();
    EXPECT_EQ(testcases, 5);
    EXPECT_EQ(failures, 2);
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(suite["tests"], "5");
    EXPECT_EQ(suite["failures"], "2");
    EXPECT_EQ(suite["errors"], "1");
    EXPECT_EQ(suite["hostname"], r.station);
    EXPECT_EQ(properties["dut_id"], "KQ<580>&1");
    EXPECT_EQ(properties["operator"], r.operatorName);
    EXPECT_EQ(properties["station"], r.station);
    EXPECT_EQ(properties["outcome"], "FAIL");
    EXPECT_EQ(messages,
              QStringList({QStringLiteral("RS485-3: byte 7 sent 0x01 came back \ufffd ]]> <&\"'"),
                           r.steps[3].message, r.steps[4].message}));
}

TEST(RecordHtml, OutsideTextIsEscapedAndAnalogStepsArePlotted)
{
    Record r = sampleRecord(QStringLiteral("<img src=x onerror=alert(1)>"), kStart);
    r.operatorName = QStringLiteral("<script>alert(\"op\")</script>");
    r.steps[2].message = QStringLiteral("</td></tr></table><b onclick=x>&amp;");
    r.steps[1].name = QStringLiteral("AI-24 CH1 %1 %2"); // no second substitution either
    const QString html = QString::fromUtf8(recordToHtml(r));

    for (const char *raw : {"<img", "<script", "</table><b", "<b onclick"})
        EXPECT_FALSE(html.contains(QLatin1String(raw))) << raw;
    EXPECT_TRUE(html.contains("&lt;img src=x onerror=alert(1)&gt;"));
    EXPECT_TRUE(html.contains("&lt;script&gt;alert(&quot;op&quot;)&lt;/script&gt;"));
    EXPECT_TRUE(html.contains("&amp;amp;"));
    EXPECT_TRUE(html.contains("AI-24 CH1 %1 %2"));
    EXPECT_EQ(html.count("<svg"), 2) << "one plot per step with samples";
    EXPECT_TRUE(html.contains("class=\"fail\"") && html.contains("class=\"error\"") &&
                html.contains("class=\"pass\""));
    // 5000 samples still make a small file: at most two points per column.
    const int at = html.lastIndexOf("points=\"");
    const int points = html.mid(at, html.indexOf('"', at + 8) - at).count(' ') + 1;
    EXPECT_LE(points, 600);
    EXPECT_FALSE(html.contains("http://") && html.contains("<link")) << "self-contained";
}

class RecordDatabase : public IsolatedData
{
};

TEST_F(RecordDatabase, SqliteReadsBackEqualAndStoresARunOnce)
{
    const QString url = sqliteUrl();
    const Record first = sampleRecord(QStringLiteral("KQ580-0001"), kStart);
    const Record later = sampleRecord(QStringLiteral("KQ580-0001"), kStart.addDays(1));
    const Record other = sampleRecord(QStringLiteral("KQ580-0002"), kStart);
    EXPECT_EQ(storeMessage(later, url, StoreResult::Stored), "record stored in " + url);
    storeMessage(first, url, StoreResult::Stored);
    storeMessage(other, url, StoreResult::Stored);
    EXPECT_EQ(storeMessage(first, url, StoreResult::Stored), "record already stored in " + url);

    QVector<Record> back;
    QString error;
    ASSERT_TRUE(loadRecords(QStringLiteral("KQ580-0001"), url, &back, &error))
        << error.toStdString();
    ASSERT_EQ(back.size(), 2);
    EXPECT_EQ(back[0], first) << "oldest first";
    EXPECT_EQ(back[1], later);
    EXPECT_EQ(rowCount(url, "runs"), 3);
    EXPECT_EQ(rowCount(url, "steps"), 15);
    EXPECT_EQ(rowCount(url, "schema_version"), 1);
    EXPECT_TRUE(spoolFiles().isEmpty());
}

TEST_F(RecordDatabase, DefaultIsAnSqliteFileUnderTheUserDataDirectory)
{
    EXPECT_EQ(defaultDbUrl(), "sqlite://" + path("data/kovra-factory/records.db"));
    storeMessage(sampleRecord(QStringLiteral("SN1"), kStart), QString(), StoreResult::Stored);
    EXPECT_TRUE(QFile::exists(path("data/kovra-factory/records.db")));
}

TEST_F(RecordDatabase, UrlsAreCheckedAndPasswordsNeverShown)
{
    for (const char *bad : {"mysql://db/records", "postgresql://kovra@db", "sqlite://host/x.db",
                            "postgresql://kovra@db/records?sslmode=require%20host=evil"}) {
        QString error;
        EXPECT_FALSE(checkDbUrl(QString::fromLatin1(bad), &error)) << bad;
        EXPECT_FALSE(error.isEmpty());
    }
    for (const char *good : {"postgresql://kovra@db.factory:5433/records?sslmode=require",
                             "postgres://db/records", "sqlite:///var/lib/x.db"}) {
        QString error;
        EXPECT_TRUE(checkDbUrl(QString::fromLatin1(good), &error)) << good << error.toStdString();
    }
    EXPECT_EQ(shownDbUrl("postgresql://kovra:s3cret@db:5432/records"),
              "postgresql://kovra@db:5432/records");
    EXPECT_FALSE(shownDbUrl("postgresql://kovra:s3cret@db:bad/records").contains("s3cret"));

    const QString url = unreachableUrl(QStringLiteral("kovra:s3cret"));
    const QString message =
        storeMessage(sampleRecord(QStringLiteral("SN1"), kStart), url, StoreResult::Spooled);
    EXPECT_FALSE(message.contains("s3cret")) << message.toStdString();
    QString text;
    QTextStream out(&text);
    EXPECT_EQ(syncSpool(url, out), 1);
    EXPECT_EQ(printHistory(QStringLiteral("SN1"), url, out), 2);
    out.flush();
    EXPECT_FALSE(text.contains("s3cret")) << text.toStdString();
    EXPECT_TRUE(text.contains("runs in the spool only:\n2026-12-22 09:29:08 UTC  line-3 station 2"))
        << "the spooled run still shows: " << text.toStdString();
}

class RecordSpool : public IsolatedData
{
};

TEST_F(RecordSpool, UnreachableDatabaseSpoolsAndSyncDeliversOnce)
{
    const Record r = sampleRecord(QStringLiteral("KQ580-0001"), kStart);
    const QString down = unreachableUrl();
    const QString message = storeMessage(r, down, StoreResult::Spooled);
    const QString spooled = QDir(spoolDir()).filePath(r.runId + ".json");
    EXPECT_TRUE(message.contains("spooled to " + spooled)) << message.toStdString();
    EXPECT_TRUE(message.contains("kovra-factory sync")) << message.toStdString();
    ASSERT_EQ(spoolFiles(), QStringList(r.runId + ".json")) << "no temporary left";

    // Still down: the record stays.
    EXPECT_TRUE(runSync(down, 1).contains("1 record(s) stay in"));
    EXPECT_EQ(spoolFiles().size(), 1);

    // The next run reaches the database, and says what still waits.
    const QString url = sqliteUrl();
    EXPECT_EQ(storeMessage(sampleRecord(r.dutId, kStart.addSecs(60)), url, StoreResult::Stored),
              "record stored in " + url + "; 1 earlier record(s) wait in " + spoolDir() +
                  ": `kovra-factory sync` sends them");
    const QByteArray bytes = readFile(spooled);
    EXPECT_TRUE(runSync(url, 0).contains("1 sent, 0 already stored, 0 left"));
    EXPECT_TRUE(spoolFiles().isEmpty());
    EXPECT_TRUE(runSync(url, 0).contains("nothing to send"));

    // A sync that stopped between the commit and removing the file finds the
    // file again next time: it is taken out, not stored twice.
    QFile f(spooled);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
    f.close();
    EXPECT_TRUE(runSync(url, 0).contains("0 sent, 1 already stored, 0 left"));
    EXPECT_TRUE(spoolFiles().isEmpty());
    EXPECT_EQ(rowCount(url, "runs"), 2);
    QVector<Record> back;
    QString error;
    ASSERT_TRUE(loadRecords(r.dutId, url, &back, &error)) << error.toStdString();
    ASSERT_EQ(back.size(), 2);
    EXPECT_EQ(back[0], r);
}

TEST_F(RecordSpool, UnreadableSpoolFileStaysAndIsNamed)
{
    ASSERT_TRUE(QDir().mkpath(spoolDir()));
    QFile f(QDir(spoolDir()).filePath("broken.json"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{\"dut_id\": 1}");
    f.close();
    storeMessage(sampleRecord(QStringLiteral("SN1"), kStart), unreachableUrl(),
                 StoreResult::Spooled);
    const QString text = runSync(sqliteUrl(), 1);
    EXPECT_TRUE(text.contains("broken.json: not a readable record")) << text.toStdString();
    EXPECT_TRUE(text.contains("1 sent, 0 already stored, 1 left")) << text.toStdString();
    EXPECT_EQ(spoolFiles(), QStringList("broken.json"));
}

TEST_F(RecordSpool, FailsOnlyWhenNeitherDatabaseNorSpoolIsWritable)
{
    // Root writes through permissions: a spool below a plain file cannot exist.
    QFile plain(path("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    qputenv("KOVRA_FACTORY_SPOOL", QFile::encodeName(path("plain/spool")));
    const QString message = storeMessage(sampleRecord(QStringLiteral("SN1"), kStart),
                                         unreachableUrl(), StoreResult::Failed);
    EXPECT_TRUE(message.startsWith("record NOT stored: not in the database"))
        << message.toStdString();
    EXPECT_TRUE(message.contains("spool not writable")) << message.toStdString();
}

TEST_F(RecordSpool, HistoryListsStoredAndSpooledRunsOldestFirst)
{
    const QString url = sqliteUrl();
    Record passed = sampleRecord(QStringLiteral("KQ580-0001"), kStart);
    passed.outcome = Outcome::Pass;
    for (Step &s : passed.steps)
        s.outcome = Outcome::Pass;
    passed.operatorName = QStringLiteral("eve\x1b[2J");
    storeMessage(passed, url, StoreResult::Stored);
    storeMessage(sampleRecord(QStringLiteral("KQ580-0001"), kStart.addSecs(3600)), url,
                 StoreResult::Stored);
    Record interrupted = sampleRecord(QStringLiteral("KQ580-0001"), kStart.addSecs(1800));
    interrupted.interrupted = true;
    interrupted.station = QString();
    storeMessage(interrupted, unreachableUrl(), StoreResult::Spooled);
    storeMessage(sampleRecord(QStringLiteral("KQ580-0002"), kStart), url, StoreResult::Stored);

    QString text;
    QTextStream out(&text);
    EXPECT_EQ(printHistory(QStringLiteral("KQ580-0001"), url, out), 0);
    out.flush();
    const QString failed = "failed: RS485-3 loopback, CAN1 to CAN2, AI-12 CH3";
    EXPECT_EQ(
        text.split('\n', Qt::SkipEmptyParts),
        QStringList({"2026-12-22 09:29:08 UTC  line-3 station 2  eve\ufffd[2J  PASS",
                     "2026-12-22 09:59:08 UTC  -  Zoë O'Neil  FAIL (interrupted)  " + failed +
                         "  [spooled, not yet in the database]",
                     "2026-12-22 10:29:08 UTC  line-3 station 2  Zoë O'Neil  FAIL  " + failed}));

    text.clear();
    EXPECT_EQ(printHistory(QStringLiteral("KQ580-9999"), url, out), 0);
    out.flush();
    EXPECT_EQ(text, "no runs of \"KQ580-9999\" in " + url + "\n");
}

// A run that lost its link: the steps after it SKIPPED with their reason,
// values kept without limits INFO, a value that could not be taken SKIPPED;
// every store keeps them, the reports show them as the operator reads them.
class RecordOutcomes : public IsolatedData
{
protected:
    static Record lostLink()
    {
        Record r = sampleRecord(QStringLiteral("KQ580-0003"), kStart);
        r.outcome = Outcome::Error;
        r.leftAsFound = QStringLiteral("not confirmed");
        r.engineLog = QStringLiteral("Open /dev/mem sucessed:fd=3\nimx_init_drv() callling...: "
                                     "Success");
        Step &loop = r.steps[2];
        loop.outcome = Outcome::Error;
        loop.message = QStringLiteral("RS485-3 loopback: no answer from the co-processor for "
                                      "0.5 s while waiting for the bytes to come back");
        loop.measurements = {};
        Measurement status;
        status.name = QStringLiteral("status");
        status.value = 0x00E4;
        status.unit = QStringLiteral("word");
        status.outcome = Outcome::Info;
        Measurement changed = status;
        changed.name = QStringLiteral("bytes_changed");
        changed.value = std::nan("");
        changed.unit = QStringLiteral("B");
        changed.hasLow = changed.hasHigh = true;
        changed.outcome = Outcome::Skipped;
        r.steps[0].measurements = {status, changed};
        for (int i = 3; i < r.steps.size(); ++i) {
            r.steps[i] = Step();
            r.steps[i].name = QStringLiteral("AI-12 CH%1").arg(i);
            r.steps[i].outcome = Outcome::Skipped;
            r.steps[i].message = QStringLiteral("not run: the link to the co-processor was lost "
                                                "in RS485-3 loopback");
        }
        return r;
    }
};

TEST_F(RecordOutcomes, SkippedAndInfoReadBackFromEveryStoreAndShowInTheReports)
{
    const Record r = lostLink();
    Record back;
    QString error;
    ASSERT_TRUE(recordFromJson(recordToJson(r), &back, &error)) << error.toStdString();
    EXPECT_EQ(back, r);
    const QString url = sqliteUrl();
    storeMessage(r, url, StoreResult::Stored);
    QVector<Record> stored;
    ASSERT_TRUE(loadRecords(r.dutId, url, &stored, &error)) << error.toStdString();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0], r);

    // A record of the earlier form, without the new keys, still reads.
    QJsonObject old = QJsonDocument::fromJson(recordToJson(r)).object();
    old.remove("left_as_found");
    old.remove("engine_log");
    ASSERT_TRUE(recordFromJson(QJsonDocument(old).toJson(), &back, &error)) << error.toStdString();
    EXPECT_TRUE(back.leftAsFound.isEmpty() && back.engineLog.isEmpty());

    const QString xml = QString::fromUtf8(recordToJunitXml(r));
    EXPECT_EQ(xml.count("<skipped message=\"not run: the link to the co-processor was lost in "
                        "RS485-3 loopback\"/>"),
              r.steps.size() - 3)
        << xml.toStdString();
    EXPECT_TRUE(xml.contains("skipped=\"" + QString::number(r.steps.size() - 3) + "\""));
    EXPECT_TRUE(xml.contains("<property name=\"left_as_found\" value=\"not confirmed\"/>"));
    EXPECT_TRUE(xml.contains("Open /dev/mem sucessed"));

    const QString html = QString::fromUtf8(recordToHtml(r));
    for (const char *shown : {">0x00E4<", ">INFO<", ">SKIPPED<", "class=\"m skipped\"",
                              "1 could not be measured, 2 skipped", "Left as found",
                              "not confirmed", "Engine start-up", ">2.5333 V<", ">2.10 mV<"})
        EXPECT_TRUE(html.contains(QString::fromUtf8(shown))) << shown;
    EXPECT_FALSE(html.contains("0.0021")) << "values as the progress lines show them";

    QString text;
    QTextStream out(&text);
    EXPECT_EQ(printHistory(r.dutId, url, out), 0);
    out.flush();
    EXPECT_TRUE(text.contains("ERROR  failed: RS485-3 loopback  2 skipped")) << text.toStdString();
}

TEST(RecordValues, ShownWithTheirUnitInTheOperatorsPrecision)
{
    struct Case {
        double value;
        const char *unit, *shown;
    };
    const Case cases[] = {{9.65595e-06, "V", "9.7 µV"},
                          {0.0125, "V", "12.50 mV"},
                          {2.50131, "V", "2.5013 V"},
                          {0, "V", "0.0000 V"},
                          {228, "word", "0x00E4"},
                          {4096, "B", "4096 B"},
                          {0.18234, "s", "0.18 s"},
                          {100, "frames", "100 frames"},
                          {std::nan(""), "B", "-"},
                          {12.5, "mA", "12.5 mA"},
                          {1, "", "1"}};
    for (const Case &c : cases)
        EXPECT_EQ(valueText(c.value, QString::fromUtf8(c.unit)), QString::fromUtf8(c.shown))
            << c.value << " " << c.unit;
}
