// Record files from elsewhere: only a record the runner could have made is stored, one run id
// keys one record, and the report counts nothing an import refused.
#include "record_samples.h"

#include "factory/report/report.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>

using namespace factory;
using namespace records_test;

namespace {

const QDateTime kStart = QDateTime(QDate(2026, 12, 22), QTime(9, 29, 8, 123), Qt::UTC);

QJsonObject jsonOf(const Record &r)
{
    return QJsonDocument::fromJson(recordToJson(r)).object();
}

// One member of a step's measurement, or of a step, changed in place.
void setIn(QJsonObject *o, int step, int measurement, const char *key, const QJsonValue &v)
{
    QJsonArray steps = o->value("steps").toArray();
    QJsonObject s = steps[step].toObject();
    if (measurement < 0) {
        s.insert(key, v);
    } else {
        QJsonArray ms = s.value("measurements").toArray();
        QJsonObject m = ms[measurement].toObject();
        m.insert(key, v);
        ms[measurement] = m;
        s.insert("measurements", ms);
    }
    steps[step] = s;
    o->insert("steps", steps);
}

class RecordImportCheck : public IsolatedData
{
protected:
    QString write(const QString &name, const QJsonObject &o)
    {
        QFile f(path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QJsonDocument(o).toJson());
        return path(name);
    }
    QString import(const QStringList &files, int *status, const QString &url = QString())
    {
        QString text;
        QTextStream out(&text);
        *status = importRecordFiles(files, url.isEmpty() ? sqliteUrl() : url, out);
        out.flush();
        return text;
    }
    qint64 units()
    {
        Report r;
        QString error;
        EXPECT_TRUE(readReport(sqliteUrl(), ReportFilter(), {ReportTable::Yield}, &r, &error))
            << error.toStdString();
        qint64 n = 0;
        for (const YieldRow &y : r.yield)
            n += y.units;
        return n;
    }
};

} // namespace

// Each a record that contradicts itself or reads differently by where it is read: refused with
// the key that is wrong, nothing of it stored, the report's units only the good one's.
TEST_F(RecordImportCheck, SelfContradictingRecordsAreRefusedNamingTheKey)
{
    const Record good = sampleRecord("KQ-0001", kStart);
    int status = -1;
    ASSERT_EQ(import({write("good.json", jsonOf(good))}, &status),
              QString("import: 1 stored, 0 already stored, 0 refused (%1)\n").arg(sqliteUrl()));
    using Change = std::function<void(QJsonObject *)>;
    const struct {
        const char *name;
        Change change;
        const char *says;
    } cases[] = {
        {"PASS with every step FAILed",
         [](QJsonObject *o) {
             o->insert("outcome", "PASS");
             for (int i = 0; i < 5; ++i)
                 setIn(o, i, -1, "outcome", "FAIL");
         },
         "outcome: PASS, but steps[0]"},
        {"run outcome INFO", [](QJsonObject *o) { o->insert("outcome", "INFO"); },
         "outcome: INFO is a measurement's outcome"},
        {"PASS far outside its limits", [](QJsonObject *o) { setIn(o, 1, 0, "value", 250.0); },
         "steps[1].measurements[0].outcome: PASS, but value 250"},
        {"low above high",
         [](QJsonObject *o) {
             setIn(o, 1, 0, "low", 2.6);
             setIn(o, 1, 0, "high", 2.4);
         },
         "steps[1].measurements[0].low: 2.6"},
        {"end before start",
         [](QJsonObject *o) { o->insert("end_time", "2026-12-22T08:00:00.000Z"); },
         "end_time: 2026-12-22T08:00:00.000Z is before start_time"},
        {"serial with '/'", [](QJsonObject *o) { o->insert("dut_id", "../KQ-0001"); },
         "dut_id: serial number"},
        {"serial ending in a blank", [](QJsonObject *o) { o->insert("dut_id", "KQ-0001 "); },
         "dut_id: serial number"},
        {"upper-case copy of a stored run id",
         [&](QJsonObject *o) { o->insert("run_id", good.runId.toUpper()); },
         "run_id: not a run id as the runner makes one"},
        {"time without a zone",
         [](QJsonObject *o) { o->insert("start_time", "2026-12-22T09:29:08.123"); },
         "start_time: a time without a zone"},
        {"step time without a zone",
         [](QJsonObject *o) { setIn(o, 0, -1, "start_time", "2026-12-22T09:29:08.123"); },
         "steps[0].start_time: a time without a zone"},
        {"year 0001", [](QJsonObject *o) { o->insert("start_time", "0001-01-01T00:00:00.000Z"); },
         "start_time: 0001-01-01T00:00:00.000Z is outside"},
        {"year 9999", [](QJsonObject *o) { o->insert("end_time", "9999-12-31T00:00:00.000Z"); },
         "end_time: 9999-12-31T00:00:00.000Z is outside"},
    };
    QStringList files;
    int n = 0;
    for (const auto &c : cases) {
        QJsonObject o = jsonOf(sampleRecord("KQ-0002", kStart));
        c.change(&o);
        files << write(QStringLiteral("bad-%1.json").arg(n++), o);
    }
    const QString text = import(files, &status);
    EXPECT_EQ(status, 1) << text.toStdString();
    n = 0;
    for (const auto &c : cases) {
        const QStringList lines = text.split('\n').filter(files[n++] + ":");
        ASSERT_EQ(lines.size(), 1) << c.name << "\n" << text.toStdString();
        EXPECT_TRUE(lines[0].startsWith("refused ")) << c.name << ": " << lines[0].toStdString();
        EXPECT_TRUE(lines[0].contains(QLatin1String(c.says)))
            << c.name << ": " << lines[0].toStdString();
    }
    EXPECT_TRUE(text.contains(
        QStringLiteral("0 stored, 0 already stored, %1 refused").arg(int(std::size(cases)))))
        << text.toStdString();
    EXPECT_EQ(rowCount(sqliteUrl(), "runs"), 1);
    EXPECT_EQ(units(), 1);

    // A time with a zone other than UTC is the same instant wherever it is read.
    QJsonObject zoned = jsonOf(sampleRecord("KQ-0003", kStart));
    zoned.insert("start_time", "2026-12-22T10:29:08.123+01:00");
    import({write("zoned.json", zoned)}, &status);
    EXPECT_EQ(status, 0);
}

// A run id keys one record: another record under a run id stored, or given earlier in the same
// import, is refused naming the run id (exit 1); the same record again is already there.
TEST_F(RecordImportCheck, AnotherRecordUnderAKnownRunIdIsRefused)
{
    const Record first = sampleRecord("KQ-0001", kStart);
    Record other = first;
    other.operatorName = QStringLiteral("someone else");
    int status = -1;
    import({write("first.json", jsonOf(first))}, &status);
    ASSERT_EQ(status, 0);

    QString text = import({write("same.json", jsonOf(first))}, &status);
    EXPECT_EQ(status, 0) << text.toStdString();
    text = import({write("other.json", jsonOf(other))}, &status);
    EXPECT_EQ(status, 1) << text.toStdString();
    EXPECT_TRUE(text.contains("refused " + path("other.json") + ": run_id: " + first.runId +
                              " is another record's in"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("0 stored, 0 already stored, 1 refused")) << text.toStdString();

    const Record fresh = sampleRecord("KQ-0002", kStart);
    Record freshOther = fresh;
    freshOther.outcome = Outcome::Error;
    text = import({write("a.json", jsonOf(fresh)), write("b.json", jsonOf(freshOther)),
                   write("a-again.json", jsonOf(fresh))},
                  &status);
    EXPECT_EQ(status, 1) << text.toStdString();
    EXPECT_TRUE(text.contains("refused " + path("b.json") + ": run_id: " + fresh.runId +
                              " is another record's, given in " + path("a.json")))
        << text.toStdString();
    EXPECT_TRUE(text.contains("1 stored, 1 already stored, 1 refused")) << text.toStdString();
    QVector<Record> back;
    QString error;
    ASSERT_TRUE(loadRecords("KQ-0001", sqliteUrl(), &back, &error)) << error.toStdString();
    ASSERT_EQ(back.size(), 1);
    EXPECT_EQ(back[0], first);
}
