// The record of a run in its files (JSON, JUnit XML, HTML), in SQLite, in the
// spool and back: what a store keeps must read back equal, and text from
// outside must not change where files go or what a report shows.
#include "record_samples.h"

#include "factory/store/record_schema.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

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
    EXPECT_EQ(o["fixture_id"].toString(), "FX-0042 rev B");
    EXPECT_EQ(o["steps"].toArray()[1].toObject()["start_time"].toString(),
              "2026-12-22T09:29:08.233Z");

    // A record written before the fixture id and the step start times were
    // kept (a spooled one, a file) still reads, with neither.
    QJsonObject older = o;
    older.remove("fixture_id");
    QJsonArray steps = older["steps"].toArray();
    for (int i = 0; i < steps.size(); ++i) {
        QJsonObject step = steps[i].toObject();
        step.remove("start_time");
        steps[i] = step;
    }
    older["steps"] = steps;
    ASSERT_TRUE(recordFromJson(QJsonDocument(older).toJson(), &back, &error))
        << error.toStdString();
    EXPECT_EQ(back.fixtureId, "");
    EXPECT_FALSE(back.steps[0].startTime.isValid());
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

// Another user of a shared records folder plants links where the temporary
// files would be made, pointing at a file of the user who runs the test.
TEST_F(RecordFiles, LinksPlantedAtTemporaryNamesAreNeverFollowed)
{
    const Record r = sampleRecord(QStringLiteral("KQ580-0001"), kStart);
    const QString out = path(QStringLiteral("shared"));
    ASSERT_TRUE(QDir().mkpath(out));
    const QString victim = path(QStringLiteral("victim"));
    QFile v(victim);
    ASSERT_TRUE(v.open(QIODevice::WriteOnly) && v.write("root's own") == 10);
    v.close();
    for (const char *suffix : {".json", ".xml", ".html"})
        ASSERT_TRUE(QFile::link(victim, out + "/.KQ580-0001-20261222T092908Z" + suffix + ".tmp"));
    QString error;
    const QStringList files = writeRecordFiles(r, out, &error);
    ASSERT_EQ(files.size(), 3) << error.toStdString();
    EXPECT_EQ(readFile(victim), "root's own");
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden).size(), 6)
        << "the three files and the three links, no temporary";
}

// A full disk, or a file size limit: the set is whole or not there, and the
// error names the file that could not be written.
TEST_F(RecordFiles, FileSizeLimitKeepsNoneOfTheSetAndNamesTheFile)
{
    // Without sample series the HTML report, written last, is the largest.
    Record r = sampleRecord(QStringLiteral("KQ580-0001"), kStart);
    for (Step &s : r.steps)
        s.samples.clear();
    const int json = recordToJson(r).size(), xml = recordToJunitXml(r).size();
    const int html = recordToHtml(r).size();
    ASSERT_GT(html, std::max(json, xml) + 16) << json << " " << xml << " " << html;
    const QString out = path(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(out));

    void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit limit = old;
    limit.rlim_cur = rlim_t(std::max(json, xml) + 16);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    QString error;
    const QStringList files = writeRecordFiles(r, out, &error);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_TRUE(files.isEmpty());
    EXPECT_TRUE(error.contains("KQ580-0001-20261222T092908Z.html")) << error.toStdString();
    EXPECT_TRUE(error.contains("none of the record files was kept")) << error.toStdString();
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList());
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
        {"KQ580-0001 ", "begins or ends with a blank"},
        {"\tKQ580-0001", "control character"},
        {" KQ580-0001", "begins or ends with a blank"},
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

// However a URL gives the password, no message, no spooled record and no
// history line shows it: the operator's screen is photographed, logs are sent.
TEST_F(RecordDatabase, NoMessageEverHoldsThePassword)
{
    const int port = freePort();
    const QString p = QString::number(port);
    const QString forms[] = {
        "postgresql://alice:S3CRET@127.0.0.1:" + p + "/records",
        "postgresql://alice@127.0.0.1:" + p + "/records?password=S3CRET",
        "postgresql://alice@127.0.0.1:" + p + "/records?sslmode=disable&password=S3CRET",
        "postgresql://alice@127.0.0.1:" + p + "/records?pass%77ord=S3CRET",
        "postgresql://alice:S3%43RET@127.0.0.1:" + p + "/records",
        // Unparsable: QUrl's own error text quotes the URL whole.
        "postgresql://alice:S3CRET@127.0.0.1:bad/records",
        "postgresql://alice:S3CRET@[127.0.0.1/records",
        "postgresql://alice@127.0.0.1:" + p + "/records?password=S3CRET&x=%zz",
    };
    for (const QString &url : forms) {
        SCOPED_TRACE(url.toStdString());
        QString error, text;
        const bool valid = checkDbUrl(url, &error);
        QString message;
        storeRecord(sampleRecord(QStringLiteral("SN1"), kStart), url, &message);
        QTextStream out(&text);
        syncSpool(url, out);
        printHistory(QStringLiteral("SN1"), url, out);
        out.flush();
        QString spooled;
        for (const QString &f : spoolFiles())
            spooled += QString::fromUtf8(readFile(QDir(spoolDir()).filePath(f)));
        for (const QString &shown : {error, shownDbUrl(url), message, text, spooled}) {
            EXPECT_FALSE(shown.contains("S3CRET") || shown.contains("S3%43RET"))
                << shown.toStdString();
        }
        if (!valid) {
            EXPECT_TRUE(error.contains("not a valid URL")) << error.toStdString();
        }
        QDir(spoolDir()).removeRecursively();
    }
    EXPECT_EQ(shownDbUrl("postgresql://alice@db/records?sslmode=require&password=x"),
              "postgresql://alice@db/records?sslmode=require");
}

// SQLite puts a journal beside its file: a device or a file in /dev would get
// one made beside it, for every user to write.
TEST_F(RecordDatabase, SqliteFileIsARegularFileOrNoneAndNotInDev)
{
    ASSERT_TRUE(QDir().mkpath(path("folder")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("fifo")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link("/dev/null", path("null-link")));
    const QString shm = QStringLiteral("/dev/shm/kovra-records-test-%1.db").arg(::getpid());
    const struct {
        QString file;
        const char *why; // nullptr: accepted
    } cases[] = {
        {"/dev/null", "/dev/null is not a regular file"},
        {"/dev/kovra-records.db", "under /dev"},
        {"/dev/mqueue/x.db", "under /dev"},
        {path("folder"), "is not a regular file"},
        {path("fifo"), "is not a regular file"},
        {path("null-link"), "is a link"},
        {shm, "a folder others may write"},
        {path("new/records.db"), nullptr},
    };
    const bool journalBefore = QFileInfo::exists("/dev/null-journal");
    for (const auto &c : cases) {
        QString error;
        EXPECT_EQ(checkDbUrl("sqlite://" + c.file, &error), c.why == nullptr)
            << c.file.toStdString() << ": " << error.toStdString();
        if (c.why) {
            EXPECT_TRUE(error.contains(QLatin1String(c.why))) << error.toStdString();
        }
    }
    QString message;
    EXPECT_EQ(int(storeRecord(sampleRecord("SN1", kStart), "sqlite:///dev/null", &message)),
              int(StoreResult::Spooled))
        << message.toStdString();
    EXPECT_EQ(QFileInfo::exists("/dev/null-journal"), journalBefore);
    storeMessage(sampleRecord("SN1", kStart), "sqlite://" + shm, StoreResult::Spooled);
    EXPECT_FALSE(QFileInfo::exists(shm));
}

// history and sync only read what is kept (sync moves it): a mistyped path
// must not leave an empty database behind that the next run would fill.
TEST_F(RecordDatabase, ReadingCommandsNeverCreateADatabase)
{
    const QString missing = path("nonexistent/dir/x.db");
    QString text;
    QTextStream out(&text);
    EXPECT_EQ(printHistory("SN1", "sqlite://" + missing, out), 2);
    EXPECT_EQ(syncSpool("sqlite://" + missing, out), 2);
    out.flush();
    EXPECT_EQ(text.count(missing), 2) << text.toStdString();
    EXPECT_FALSE(QFileInfo::exists(path("nonexistent")));

    // A spooled record meant for a file that is gone stays spooled.
    QString error;
    ASSERT_FALSE(spoolRecord(sampleRecord("SN1", kStart), "sqlite://" + missing, &error).isEmpty())
        << error.toStdString();
    EXPECT_TRUE(runSync(QString(), 2).contains("no record database at " + missing));
    EXPECT_EQ(spoolFiles().size(), 1);
    EXPECT_FALSE(QFileInfo::exists(path("nonexistent")));
    EXPECT_FALSE(QFileInfo::exists(path("data/kovra-factory/records.db")));
}

// Version 1 as first released, and as later builds of it left it (with how
// the unit was left and the engine's start-up lines added to its runs).
TEST_F(RecordDatabase, VersionOneSqliteIsUpdatedOnFirstUse)
{
    for (const bool laterBuild : {false, true}) {
        SCOPED_TRACE(laterBuild ? "a later build of version 1" : "version 1 as released");
        const QString url = sqliteUrl(laterBuild ? "later.db" : "first.db");
        const Record old = sampleRecord("KQ580-0001", kStart);
        {
            SqlSession db(url);
            ASSERT_TRUE(db.ok() && createVersion1(db, old)) << db.error().toStdString();
            if (laterBuild) {
                ASSERT_TRUE(db.exec("ALTER TABLE runs ADD COLUMN left_as_found TEXT NOT NULL "
                                    "DEFAULT 'confirmed'") &&
                            db.exec("ALTER TABLE runs ADD COLUMN engine_log TEXT NOT NULL "
                                    "DEFAULT ''"))
                    << db.error().toStdString();
            }
        }
        QVector<Record> back;
        QString error;
        ASSERT_TRUE(loadRecords("KQ580-0001", url, &back, &error)) << error.toStdString();
        ASSERT_EQ(back.size(), 1);
        Record expected = asStoredByVersion1(old);
        expected.leftAsFound = laterBuild ? QStringLiteral("confirmed") : QString();
        expected.engineLog.clear();
        EXPECT_EQ(back[0], expected);
        const Record later = sampleRecord("KQ580-0001", kStart.addDays(1));
        storeMessage(later, url, StoreResult::Stored);
        ASSERT_TRUE(loadRecords("KQ580-0001", url, &back, &error)) << error.toStdString();
        ASSERT_EQ(back.size(), 2);
        EXPECT_EQ(back[1], later);
        SqlSession db(url);
        QString version;
        ASSERT_TRUE(db.exec("SELECT version FROM schema_version", &version));
        EXPECT_EQ(version, QString::number(kRecordSchemaVersion));
        EXPECT_EQ(rowCount(url, "schema_version"), 1);
    }
}

// Another writer holds the SQLite file: the record is on the disk in the
// spool before the wait begins, so a kill in the wait loses nothing, and an
// interrupt ends the wait at once.
TEST_F(RecordDatabase, KillWhileAnotherWriterHoldsTheFileLeavesTheRecordSpooled)
{
    const QString url = sqliteUrl();
    storeMessage(sampleRecord("SN0", kStart), url, StoreResult::Stored);
    for (const int sig : {SIGKILL, SIGTERM}) {
        SCOPED_TRACE(sig);
        SqlSession holder(url);
        ASSERT_TRUE(holder.exec("BEGIN EXCLUSIVE")) << holder.error().toStdString();
        kovra_support::Process child;
        const QString out = path(QStringLiteral("child.out"));
        ASSERT_TRUE(startStoreChild(child, QStringLiteral("SN-KILL"), url, out));
        QElapsedTimer waited;
        waited.start();
        while (spoolFiles().isEmpty() && waited.elapsed() < 4000)
            QThread::msleep(20);
        ASSERT_EQ(spoolFiles().size(), 1) << "spooled before the database is asked";
        // The spool file is named a moment before the wait begins; the wait itself lasts the
        // busy time-out (5 s), so a signal sent a little later lands in it, on a slow
        // (sanitizer) build too.
        QThread::msleep(300);
        ASSERT_TRUE(child.running()) << readFile(out).toStdString();
        child.signal(sig);
        const int status = child.wait(std::chrono::seconds(3));
        ASSERT_NE(status, -1) << "the signal ends the wait at once";
        if (sig == SIGTERM) {
            EXPECT_EQ(status, 2);
            EXPECT_TRUE(readFile(out).contains("interrupted while it waited"));
        }
        ASSERT_EQ(spoolFiles().size(), 1);
        const QJsonObject spooled =
            QJsonDocument::fromJson(readFile(QDir(spoolDir()).filePath(spoolFiles()[0]))).object();
        EXPECT_EQ(spooled["dut_id"].toString(), "SN-KILL");
        EXPECT_EQ(spooled["database"].toString(), url);
        holder.exec("ROLLBACK");
        EXPECT_TRUE(runSync(QString(), 0).contains("1 sent")) << "to the file it names";
    }
    EXPECT_EQ(rowCount(url, "runs"), 3);
}

// A signal sent once the verdict is shown (the record spooled, the database not yet asked) ends
// the run at once as one during the database's wait does, the run's own handler in place: the
// record is in the spool, the line says so, and nothing waits for the database.
TEST_F(RecordDatabase, SignalBetweenTheSpoolAndTheDatabaseEndsTheRunWithTheRecordSpooled)
{
    const QString url = sqliteUrl();
    storeMessage(sampleRecord("SN0", kStart), url, StoreResult::Stored);
    kovra_support::Process child;
    const QString out = path(QStringLiteral("child.out"));
    ASSERT_TRUE(startStoreChild(child, QStringLiteral("SN-SIG"), url, out, kSignalledStoreChild));
    EXPECT_EQ(child.wait(std::chrono::seconds(20)), 2) << readFile(out).toStdString();
    EXPECT_TRUE(readFile(out).contains("interrupted while it waited"))
        << readFile(out).toStdString();
    ASSERT_EQ(spoolFiles().size(), 1);
    EXPECT_EQ(rowCount(url, "runs"), 1);
    EXPECT_TRUE(runSync(QString(), 0).contains("1 sent"));
    EXPECT_EQ(rowCount(url, "runs"), 2);
}

// Before a unit is tested, the run looks for the unit's last run, in the database and the spool.
// Another writer holding the file keeps that look-up no longer than its own busy time-out of a
// second (a store waits five), the spool's runs still count, and a file that is not there is
// not made.
TEST_F(RecordDatabase, EarlierRunLookupIsBoundedAndKeepsTheSpoolsRuns)
{
    const QString url = sqliteUrl();
    const Record first = sampleRecord("SN-L", kStart);
    storeMessage(first, url, StoreResult::Stored);
    const auto lookUp = [](const QString &dbUrl) {
        EarlierRunLookup lookup(QStringLiteral("SN-L"), dbUrl);
        EXPECT_TRUE(lookup.wait(3000)) << "the look-up ends by its own time-outs";
        return lookup.runId();
    };
    EXPECT_EQ(lookUp(url), first.runId);

    const Record second = sampleRecord("SN-L", kStart.addSecs(60));
    QString error;
    ASSERT_FALSE(spoolRecord(second, url, &error).isEmpty()) << error.toStdString();
    EXPECT_EQ(lookUp(url), second.runId) << "the latest of the stored and the spooled runs";
    {
        SqlSession holder(url);
        ASSERT_TRUE(holder.exec("BEGIN EXCLUSIVE")) << holder.error().toStdString();
        EXPECT_EQ(lookUp(url), second.runId);
        holder.exec("ROLLBACK");
    }
    const QString missing = path(QStringLiteral("none/records.db"));
    EXPECT_EQ(lookUp("sqlite://" + missing), second.runId);
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("none"))));
}

class RecordSpool : public IsolatedData
{
};

// A record keeps the database it was meant for: sync sends it there, not to
// the database of the station where sync happens to run.
TEST_F(RecordSpool, EachSpooledRecordGoesToItsOwnDatabase)
{
    const QString url = sqliteUrl();
    storeMessage(sampleRecord("KQ580-0000", kStart), url, StoreResult::Stored);
    const Record away = sampleRecord(QStringLiteral("KQ580-0001"), kStart);
    const QString down = unreachableUrl(QStringLiteral("kovra:s3cret"));
    const QString message = storeMessage(away, down, StoreResult::Spooled);
    const QString spooled = QDir(spoolDir()).filePath(away.runId + ".json");
    EXPECT_TRUE(message.contains("spooled to " + spooled)) << message.toStdString();
    EXPECT_TRUE(message.contains("kovra-factory sync` sends it to " + shownDbUrl(down)))
        << message.toStdString();
    ASSERT_EQ(spoolFiles(), QStringList(away.runId + ".json")) << "no temporary left";
    EXPECT_EQ(QJsonDocument::fromJson(readFile(spooled)).object()["database"].toString(),
              shownDbUrl(down));

    // A run killed between the spool and the database leaves this one.
    const Record local = sampleRecord(QStringLiteral("KQ580-0002"), kStart);
    QString error;
    const QString localFile = spoolRecord(local, url, &error);
    ASSERT_FALSE(localFile.isEmpty()) << error.toStdString();
    const QByteArray localBytes = readFile(localFile);

    // sync with no database of its own: each goes to its own.
    QString text = runSync(QString(), 1);
    EXPECT_TRUE(
        text.contains("sent " + local.runId + " (KQ580-0002, 2026-12-22T09:29:08.123Z) to " + url))
        << text.toStdString();
    EXPECT_TRUE(text.contains("database not reached")) << text.toStdString();
    EXPECT_TRUE(text.contains("1 sent, 0 already stored, 1 left")) << text.toStdString();
    EXPECT_EQ(spoolFiles(), QStringList(away.runId + ".json"));
    EXPECT_FALSE(QFileInfo::exists(path("data/kovra-factory/records.db")))
        << "nothing sent to the default database";
    EXPECT_EQ(rowCount(url, "runs"), 2);

    // A sync that stopped between the commit and removing the file finds the
    // file again next time: it is taken out, not stored twice.
    QFile f(localFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(localBytes) == localBytes.size());
    f.close();
    text = runSync(url, 1);
    EXPECT_TRUE(text.contains("already stored " + local.runId)) << text.toStdString();
    EXPECT_EQ(rowCount(url, "runs"), 2);

    // A record spooled before records named their database goes to sync's.
    QJsonObject legacy = QJsonDocument::fromJson(readFile(spooled)).object();
    legacy.remove("database");
    QFile g(spooled);
    ASSERT_TRUE(g.open(QIODevice::WriteOnly | QIODevice::Truncate));
    g.write(QJsonDocument(legacy).toJson());
    g.close();
    text = runSync(url, 0);
    EXPECT_TRUE(text.contains("1 sent, 0 already stored, 0 left")) << text.toStdString();
    EXPECT_TRUE(spoolFiles().isEmpty());
    QVector<Record> back;
    ASSERT_TRUE(loadRecords(away.dutId, url, &back, &error)) << error.toStdString();
    ASSERT_EQ(back.size(), 1);
    EXPECT_EQ(back[0], away);
    EXPECT_TRUE(runSync(url, 0).contains("nothing to send"));
}

// What lies in the spool came from outside: it is read with limits, and a
// file goes only for a record the database holds.
TEST_F(RecordSpool, SpoolFilesAreReadWithLimitsAndNeverRemovedUnlessStored)
{
    const QString url = sqliteUrl();
    const Record stored = sampleRecord("KQ580-0001", kStart);
    storeMessage(stored, url, StoreResult::Stored);
    ASSERT_TRUE(QDir().mkpath(spoolDir()));
    const QDir spool(spoolDir());
    const auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile f(spool.filePath(name));
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    Record noId = sampleRecord("KQ580-0002", kStart);
    noId.runId = QString();
    Record otherNoId = sampleRecord("KQ580-0003", kStart);
    otherNoId.runId = QString();
    Record impostor = sampleRecord("KQ580-0004", kStart, stored.runId);
    const QByteArray good = recordToJson(sampleRecord("KQ580-0005", kStart));
    ASSERT_TRUE(write("broken.json", "{\"dut_id\": 1}"));
    ASSERT_TRUE(write("no-id-1.json", recordToJson(noId)));
    ASSERT_TRUE(write("no-id-2.json", recordToJson(otherNoId)));
    ASSERT_TRUE(write("impostor.json", recordToJson(impostor)));
    ASSERT_TRUE(write("good.json", good));
    ASSERT_TRUE(QFile::link("/dev/zero", spool.filePath("zero.json")));
    ASSERT_TRUE(write("target", good) &&
                QFile::link(spool.filePath("target"), spool.filePath("link.json")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(spool.filePath("fifo.json")).constData(), 0600), 0);
    QFile huge(spool.filePath("huge.json"));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly) && huge.resize(qint64(1900) << 20));
    huge.close();

    const QString text = runSync(url, 1);
    const struct {
        const char *file, *why;
    } left[] = {
        {"broken.json", "not a string"},
        {"no-id-1.json", "is not a UUID"},
        {"no-id-2.json", "is not a UUID"},
        {"impostor.json", "holds another record under run id"},
        {"zero.json", "a link, which is not followed"},
        {"link.json", "a link, which is not followed"},
        {"fifo.json", "not a regular file"},
        {"huge.json", "larger than"},
    };
    for (const auto &l : left) {
        EXPECT_TRUE(text.contains(QLatin1String(l.file))) << l.file << "\n" << text.toStdString();
        EXPECT_TRUE(text.contains(QLatin1String(l.why))) << l.why << "\n" << text.toStdString();
        EXPECT_TRUE(QFileInfo(spool.filePath(l.file)).isSymLink() ||
                    QFileInfo::exists(spool.filePath(l.file)))
            << l.file << " is left";
    }
    EXPECT_TRUE(text.contains("1 sent, 0 already stored, 8 left")) << text.toStdString();
    EXPECT_FALSE(QFileInfo::exists(spool.filePath("good.json")));
    QVector<Record> back;
    QString error;
    ASSERT_TRUE(loadRecords("KQ580-0001", url, &back, &error));
    ASSERT_EQ(back.size(), 1);
    EXPECT_EQ(back[0], stored) << "the impostor changed nothing";
    EXPECT_EQ(int(storeRecord(noId, url, &error)), int(StoreResult::Failed));
    EXPECT_TRUE(error.contains("not a UUID")) << error.toStdString();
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
    const QString plan = "plan \"factory fixture\" 9f86d081884c";
    // Beneath a run, each step that did not pass with its reason.
    const QStringList reasons = {
        "    RS485-3: byte 1234 of 4096 sent 0x5a, came back 0x5b",
        "    CAN1 to CAN2: no frame came back within 5 s (co-processor not answering)",
        "    AI-12 CH3: noise 0.04 V above 0.01 V"};
    EXPECT_EQ(
        text.split('\n', Qt::SkipEmptyParts),
        QStringList({"2026-12-22 09:29:08 UTC  line-3 station 2  eve\ufffd[2J  " + plan + "  PASS",
                     "2026-12-22 09:59:08 UTC  -  Zoë O'Neil  " + plan + "  FAIL (interrupted)  " +
                         failed + "  [spooled, not yet in the database]"}) +
            reasons +
            QStringList({"2026-12-22 10:29:08 UTC  line-3 station 2  Zoë O'Neil  " + plan +
                         "  FAIL  " + failed}) +
            reasons);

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
            r.steps[i].message = QStringLiteral("not run: no answer from the co-processor in "
                                                "RS485-3 loopback");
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
    EXPECT_EQ(xml.count("<skipped message=\"not run: no answer from the co-processor in RS485-3 "
                        "loopback\"/>"),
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
