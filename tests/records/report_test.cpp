// The line's report on SQLite: import, the three tables against figures
// computed here from the same records, the formats, and the aggregates of a
// database that held runs before it had them.
#include "record_samples.h"
#include "report_expected.h"

#include "factory/report/report_page.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>
#include <iterator>

using namespace factory;
using namespace records_test;

namespace {

// Names from outside that the text, the CSV and the page must carry as they are.
const char kHostileStation[] = "line <b>\"3\"</b> & <script>alert(1)</script>";
// Written raw, the closing table tag would end the page's table early, and the comma and quotes
// would break an unquoted CSV field.
const char kHostileStep[] = "</table><img src=x onerror=alert(2)>, \"CH1\"";

// The options the tests start from; a test overrides what it needs on its own copy. The hostile
// station stands at index 1 on purpose or not, but windows() picks that index, so the name also
// passes through the station filter and not only through the output.
LineOptions lineOptions()
{
    LineOptions o;
    o.units = 240;
    o.days = 3;
    o.stations = QStringList{"line-1", QString::fromUtf8(kHostileStation), "line-2"};
    o.plans = QStringList{"fixture", "fixture-b"};
    o.stepNames = QStringList{QString::fromUtf8(kHostileStep)};
    o.spread = 2.0;
    return o;
}

// A figure in e-notation (not the hex of a run id).
const QRegularExpression kENotation("(?<![0-9a-fA-F-])[0-9]+(\\.[0-9]+)?e[-+][0-9]+");

// Calls a command that takes files and a database url, such as importRecordFiles, and returns what
// it printed; its exit status goes to status, which must not be null.
QString run(int (*command)(const QStringList &, const QString &, QTextStream &),
            const QStringList &files, const QString &url, int *status)
{
    QString text;
    QTextStream out(&text);
    *status = command(files, url, out);
    out.flush();
    return text;
}

// Adds to IsolatedData the two ends of a round trip: records out to files for the import, and the
// report back from a database url.
class LineReport : public IsolatedData
{
protected:
    // Each set of records goes to a directory of its own, made first if need be. The paths come in
    // the order of the records, which the import test relies on when it replaces the file of one
    // record.
    QStringList files(const QVector<Record> &records, const QString &dir = "in")
    {
        QDir().mkpath(path(dir));
        return writeRecordFiles(records, path(dir));
    }
    // A failed read is an EXPECT and not an ASSERT, since gtest's ASSERT macros return without a
    // value and so need a void function. The test goes on with whatever the report holds by then.
    factory::Report read(const QString &url, const ReportFilter &filter)
    {
        factory::Report r;
        QString error;
        EXPECT_TRUE(readReport(url, filter,
                               {ReportTable::Yield, ReportTable::Pareto, ReportTable::Measurements},
                               &r, &error))
            << error.toStdString();
        return r;
    }
};

// The windows a line asks about: all of it, one day, one station, one plan.
QVector<QPair<QString, ReportFilter>> windows(const LineOptions &o)
{
    // A filter constrains only the fields set on it, so the default one below is the window over
    // everything. Each window carries a label, which expectSameReport prints when a comparison
    // fails.
    ReportFilter day, station, plan, span, fixture, person;
    // Equal bounds make a window of one day: both ends belong to it.
    day.since = day.until = o.firstDay.addDays(1);
    // Index 1 here and for the plan means the options must name at least two stations and two
    // plans; a test with a single station cannot use windows().
    station.station = o.stations[1];
    plan.plan = o.plans[1];
    span.since = o.firstDay.addDays(1);
    // Past the three days lineOptions() asks for, so this window also covers an upper bound later
    // than the last record.
    span.until = o.firstDay.addDays(7);
    span.station = o.stations[0];
    // The fixture and the operator are literals, not read from the options as the station and the
    // plan are, so they do not follow a change made there.
    fixture.fixture = QStringLiteral("FX-0a");
    person.operatorName = QStringLiteral("operator 1");
    person.since = o.firstDay.addDays(1);
    return {{"all", ReportFilter()},
            {"one fixture", fixture},
            {"one operator from a day on", person},
            {"one day", day},
            {"one station", station},
            {"one plan", plan},
            {"days of one station", span}};
}

} // namespace

TEST_F(LineReport, TablesMatchTheFiguresOfTheRecordsInEveryWindow)
{
    const LineOptions o = lineOptions();
    const QVector<Record> records = generateUnits(o, 0, o.units);
    // Retests arrive before the first runs they follow: a station that was
    // offline imports its records later.
    QVector<Record> retests, firsts;
    // The units already met decide where a record goes: units A, B, A send the first two records
    // to firsts and the third to retests. The id is inserted after the lookup; the other way round
    // every record would count as a retest.
    QSet<QString> seen;
    for (const Record &r : records)
        (seen.contains(r.dutId) ? retests : firsts) << r, seen.insert(r.dutId);
    ASSERT_GT(retests.size(), 5) << "the generated line has retests";
    int status = -1;
    // After this import the database knows the retested units only by their later runs. The next
    // import brings the earlier runs, and the figures for first pass must then move to those.
    run(importRecordFiles, files(retests, "retests"), sqliteUrl(), &status);
    EXPECT_EQ(status, 0);
    run(importRecordFiles, files(firsts, "firsts"), sqliteUrl(), &status);
    EXPECT_EQ(status, 0);

    const factory::Report all = read(sqliteUrl(), ReportFilter());
    // Without a failed step the comparisons of the Pareto table below would hold two empty tables
    // against each other.
    ASSERT_FALSE(all.pareto.isEmpty());
    // Yield rows are split by day, station and plan. A unit whose retest falls into another row
    // than its first run must still be counted in one of them only, so the rows add up to 240.
    qint64 units = 0;
    for (const YieldRow &y : all.yield)
        units += y.units;
    EXPECT_EQ(units, o.units) << "every unit once";
    // The expected side gets all the records together with the filter and applies it itself, so
    // the database's filtering is checked as well as its sums.
    for (const auto &w : windows(o))
        expectSameReport(read(sqliteUrl(), w.second), expectedReport(records, w.second), w.first);
}

// Counts against 0..0 give the units that had one (a unit once, however many of its runs), and
// the runs' stalls are listed with the values no limit judges, in every window; the page says so.
TEST_F(LineReport, CountsGiveTheirUnitsAndTheStallsAreListedInEveryWindow)
{
    LineOptions o = lineOptions();
    o.units = 150;
    // These two options add what this test is about to the generated records: the counts, and the
    // figures of the link with its stalls.
    o.counts = true;
    o.link = true;
    const QVector<Record> records = generateUnits(o, 0, o.units);
    int status = -1;
    run(importRecordFiles, files(records), sqliteUrl(), &status);
    ASSERT_EQ(status, 0);
    for (const auto &w : windows(o))
        expectSameReport(read(sqliteUrl(), w.second), expectedReport(records, w.second), w.first);
    const factory::Report all = read(sqliteUrl(), ReportFilter());
    // A unit with a count in its first run and in its retest counts once.
    bool fewerUnits = false;
    for (const MeasurementRow &m : all.measurements) {
        // Only a measurement judged as a count has defect units; the others have no such figure to
        // check.
        if (measurementKind(m) != MeasurementKind::Attribute)
            continue;
        // For a count the bin numbered 0 holds the runs that counted nothing, so n less that bin
        // is the number of runs with a count above zero. A unit with 2 in its first run and 1 in
        // its retest adds two to that number but one to defectUnits, hence at most equal below.
        qint64 zero = 0;
        for (const auto &bin : m.bins)
            zero += bin.first == 0 ? bin.second : 0;
        EXPECT_GT(m.defectUnits, 0) << m.step.toStdString();
        EXPECT_LE(m.defectUnits, m.n - zero) << m.step.toStdString();
        // Equality everywhere would also satisfy the check above, so at least one row has to be
        // strictly smaller to show that units are counted and not runs.
        fewerUnits = fewerUnits || m.defectUnits < m.n - zero;
    }
    EXPECT_TRUE(fewerUnits) << "a unit whose runs both had a count";
    // The size is asserted before the rows are indexed. Row 0 is the longest stall and row 1 the
    // number of stalls.
    ASSERT_EQ(all.link.size(), 2);
    EXPECT_EQ(all.link[1].name, "stalls");
    EXPECT_EQ(all.link[1].max, 2);
    EXPECT_GT(all.link[0].max, 0.1);
    const QString html = QString::fromUtf8(reportHtml(all, ReportFilter()));
    EXPECT_TRUE(html.contains("<tr><td>link</td><td>stalls</td>")) << "with the unjudged values";
    EXPECT_TRUE(html.contains("<tr><td>link</td><td>longest_stall</td>"));
    EXPECT_TRUE(html.contains(
        QStringLiteral("Rate and ppm of the window's %1 units").arg(all.total.units)));
}

// A golden unit's runs verify a fixture: stored or imported, they are kept and read back marked,
// and the line's figures (yield, Pareto, capability) are those of the other runs alone; the page
// lists them by fixture.
TEST_F(LineReport, GoldenRunsAreKeptButLeftOutOfTheFiguresAndListedOnThePage)
{
    LineOptions o = lineOptions();
    o.units = 60;
    const QVector<Record> line = generateUnits(o, 0, o.units);
    QVector<Record> golden;
    for (int i = 0; i < 6; ++i) {
        // A golden run starts as a copy of a run of the line, so its values would shift the line's
        // figures if it were counted among them.
        Record g = line[i];
        // The copy needs a run id of its own: writeRecordFiles names each file by it, and a shared
        // id would let the copy overwrite the original's file.
        g.runId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        // Runs 0, 2 and 4 become GOLD-1 and runs 1, 3 and 5 GOLD-2, three each; the check on the
        // records read back counts on that.
        g.dutId = QStringLiteral("GOLD-%1").arg(i % 2 + 1);
        // The copied run may have been a retest, and would then name a run of another unit.
        g.retestOf.clear();
        g.golden = true;
        golden << g;
    }
    // A failure among the golden runs, in the run and in its step, would show in both the yield
    // and the Pareto if they were not left out.
    golden[1].outcome = Outcome::Fail;
    golden[1].steps[0].outcome = Outcome::Fail;
    struct Case {
        const char *name;
        bool imported;
    };
    const Case cases[] = {{"stored one by one", false}, {"imported", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The flag becomes 0 or 1 in the name, so each case has a database of its own and the
        // second does not find the runs of the first already stored.
        const QString url = sqliteUrl(QStringLiteral("%1.db").arg(c.imported));
        const QVector<Record> all = line + golden;
        if (c.imported) {
            int status = -1;
            run(importRecordFiles, files(all, QString::number(c.imported)), url, &status);
            ASSERT_EQ(status, 0);
        } else {
            for (const Record &r : all) {
                QString message;
                ASSERT_EQ(int(storeRecord(r, url, &message)), int(StoreResult::Stored))
                    << message.toStdString();
            }
        }
        // The database holds line and golden runs together, while the expected figures come from
        // the line's alone.
        for (const auto &w : windows(o))
            expectSameReport(read(url, w.second), expectedReport(line, w.second), w.first);
        QVector<Record> back;
        QString error;
        ASSERT_TRUE(loadRecords(QStringLiteral("GOLD-1"), url, &back, &error))
            << error.toStdString();
        ASSERT_EQ(back.size(), 3);
        EXPECT_TRUE(
            std::all_of(back.begin(), back.end(), [](const Record &r) { return r.golden; }));
        const factory::Report page = read(url, ReportFilter());
        // One entry for each golden run, not for each golden unit: six here.
        ASSERT_EQ(page.golden.size(), golden.size());
        const QString html = QString::fromUtf8(reportHtml(page, ReportFilter()));
        EXPECT_TRUE(html.contains(QStringLiteral("Golden units on each fixture")));
        EXPECT_TRUE(html.contains(QStringLiteral("<td>GOLD-2</td>")));
    }
}

TEST_F(LineReport, ImportRefusesWhatIsNotARecordStoresTheRestAndEachOnlyOnce)
{
    LineOptions o = lineOptions();
    o.units = 6;
    const QVector<Record> records = generateUnits(o, 0, o.units);
    QStringList good = files(records);
    // A first run has no retest_of key; a later one names the run it repeats.
    QJsonObject retest = QJsonDocument::fromJson(recordToJson(records[1])).object();
    retest.insert("retest_of", records[0].runId);
    // The new file takes the same path, so good still names one file for each record, in their
    // order.
    QFile(good[1]).remove();
    QFile f(good[1]);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QJsonDocument(retest).toJson());
    f.close();

    QJsonObject wrongValue = QJsonDocument::fromJson(recordToJson(records[2])).object();
    // Writes a file and gives its path. The QFile closes at the end of the lambda, so the bytes
    // are on disk before the import reads them.
    const auto write = [&](const char *name, const QByteArray &bytes) {
        QFile out(path(name));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return path(name);
    };
    // The text is edited below so that it stays valid JSON with a wrong type: a pair "dut_id":
    // "U1" turns into "dut_id": 5, "x": "U1". The refusal must then come from the check of the
    // value and not from the parser.
    QString json = QString::fromUtf8(QJsonDocument(wrongValue).toJson());
    const struct {
        QString file, says;
    } bad[] = {
        {write("not-json.json", "{\"run_id\": "), "not valid JSON at line 1"},
        {write("value.json",
               json.replace(QStringLiteral("\"dut_id\""), QStringLiteral("\"dut_id\": 5, \"x\""))
                   .toUtf8()),
         "dut_id: not a string"},
        {write("twice.json", "{\"run_id\": \"a\", \"run_id\": \"b\"}"), "run_id: duplicate key"},
        {path("missing.json"), "missing.json"},
    };
    // Inserting at index 2 puts the refused files between good ones, in reverse order. The good
    // files after them show that a refusal does not end the import.
    QStringList all = good;
    for (const auto &b : bad)
        all.insert(2, b.file);
    // One refused file is enough for status 1, even though the rest is stored.
    int status = -1;
    const QString first = run(importRecordFiles, all, sqliteUrl(), &status);
    EXPECT_EQ(status, 1) << first.toStdString();
    for (const auto &b : bad) {
        // Each refused file is named on exactly one line, which begins with the refusal and also
        // gives the reason.
        const QStringList lines = first.split('\n').filter(b.file);
        ASSERT_EQ(lines.size(), 1) << b.file.toStdString() << "\n" << first.toStdString();
        EXPECT_TRUE(lines[0].startsWith("refused " + b.file)) << lines[0].toStdString();
        EXPECT_TRUE(lines[0].contains(b.says)) << lines[0].toStdString();
    }
    EXPECT_TRUE(first.contains(
        QStringLiteral("import: %1 stored, 0 already stored, 4 refused").arg(records.size())))
        << first.toStdString();
    EXPECT_EQ(rowCount(sqliteUrl(), "runs"), records.size());

    // Records already stored are no error: the status is 0, and the message says that nothing was
    // stored.
    const QString again = run(importRecordFiles, good, sqliteUrl(), &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(again, QStringLiteral("import: nothing stored: %1 record(s) already in %2\n")
                         .arg(records.size())
                         .arg(sqliteUrl()));
    EXPECT_EQ(rowCount(sqliteUrl(), "runs"), records.size());
    // The figures must not double with the second import. The expected side is computed from the
    // records without the retest_of key added above, so that key alone must not change a figure
    // either.
    expectSameReport(read(sqliteUrl(), ReportFilter()), expectedReport(records, ReportFilter()),
                     "after two imports");
}

TEST_F(LineReport, FormatsCarryTheTablesAndNoDatabaseIsMade)
{
    // Neither the file nor its directory exists. SQLite by default creates a missing database when
    // it opens one, so both are checked for afterwards.
    const QString missing = path("none/records.db");
    ReportRequest request;
    request.dbUrl = "sqlite://" + missing;
    QString text, problems;
    // Two streams, so that the test can tell a message from the report's own output, which has to
    // stay empty when there is no database to read.
    QTextStream out(&text), err(&problems);
    EXPECT_EQ(writeReport(request, out, err), 2);
    out.flush();
    err.flush();
    EXPECT_TRUE(problems.contains(missing)) << problems.toStdString();
    EXPECT_TRUE(text.isEmpty()) << "nothing in the report's own output: " << text.toStdString();
    EXPECT_FALSE(QFile::exists(missing));
    EXPECT_FALSE(QDir(path("none")).exists());

    LineOptions o = lineOptions();
    o.units = 30;
    const QVector<Record> records = generateUnits(o, 0, o.units);
    int status = -1;
    run(importRecordFiles, files(records), sqliteUrl(), &status);
    ASSERT_EQ(status, 0);
    request.dbUrl = sqliteUrl();
    // The header lines are compared to the letter, as the order of the columns is what a reader of
    // the CSV depends on. Causes is checked here too, a table that read() does not ask for.
    const struct {
        ReportTable table;
        const char *header;
    } csv[] = {
        {ReportTable::Yield,
         "day,station,plan,units,first_pass,first_pass_yield,final_yield,retests\n"},
        {ReportTable::Pareto, "step,fail,error,units,share\n"},
        {ReportTable::Measurements, "step,measurement,unit,n,mean,sd,min,max,low,high,cpk\n"},
        {ReportTable::Causes, "step,day,fail,error,units\n"},
    };
    for (const auto &c : csv) {
        request.format = ReportFormat::Csv;
        request.hasTable = true;
        request.table = c.table;
        // The stream keeps writing to the same string. Without clearing it, startsWith would see
        // the header of the first table in every round.
        text.clear();
        EXPECT_EQ(writeReport(request, out, err), 0);
        out.flush();
        EXPECT_TRUE(text.startsWith(c.header)) << text.toStdString();
    }
    // The hostile station's comma and quotes stay inside one quoted field.
    request.table = ReportTable::Yield;
    text.clear();
    writeReport(request, out, err);
    out.flush();
    EXPECT_TRUE(text.contains("\"line <b>\"\"3\"\"</b> & <script>alert(1)</script>\"") ||
                text.contains(QString::fromUtf8(kHostileStation)))
        << text.toStdString();

    request.format = ReportFormat::Text;
    // With no single table chosen the text carries all the sections; the table set above no longer
    // matters.
    request.hasTable = false;
    text.clear();
    EXPECT_EQ(writeReport(request, out, err), 0);
    out.flush();
    for (const char *title : {"First-pass yield", "Steps that failed",
                              "The leading failed steps by day", "Measurements with limits"})
        EXPECT_TRUE(text.contains(title)) << text.toStdString();

    request.format = ReportFormat::Html;
    // The page goes to a file this time, and is read back from there.
    request.outFile = path("report.html");
    EXPECT_EQ(writeReport(request, out, err), 0);
    QFile page(request.outFile);
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QByteArray html = page.readAll();
    // The hostile station is among the stored records, so its script tag would appear here if
    // names were written without escaping.
    EXPECT_FALSE(html.contains("<script")) << "no script, also not from a name";
    EXPECT_FALSE(html.contains(kHostileStep));
    for (const char *part :
         {"<table id=\"yield\"", "<table id=\"pareto\"", "<table id=\"measurements\"",
          "class=\"chart yield\"", "class=\"chart pareto\"", "<svg class=\"histogram\" data-step="})
        EXPECT_TRUE(html.contains(part)) << part;
}

TEST_F(LineReport, AggregatesOfADatabaseThatHeldRunsBeforeThemAreFilledFromTheRuns)
{
    LineOptions o = lineOptions();
    o.units = 40;
    const QVector<Record> records = generateUnits(o, 0, o.units);
    // Storing record by record keeps the aggregates up to date at each step, a different path from
    // the import of files; the first comparison covers it before the tables are taken away.
    for (const Record &r : records) {
        QString message;
        ASSERT_EQ(int(storeRecord(r, sqliteUrl(), &message)), int(StoreResult::Stored))
            << message.toStdString();
    }
    expectSameReport(read(sqliteUrl(), ReportFilter()), expectedReport(records, ReportFilter()),
                     "stored one by one");
    // The database as the version before the report left it.
    QString error;
    ASSERT_TRUE(asBeforeTheReport(sqliteUrl(), &error)) << error.toStdString();
    expectSameReport(read(sqliteUrl(), ReportFilter()), expectedReport(records, ReportFilter()),
                     "read from an updated copy");
    // A row count of -1 means that the table is not there: the report above was right without
    // adding its tables to the file it read.
    EXPECT_EQ(rowCount(sqliteUrl(), "report_units"), -1) << "the report changes nothing";
    // A command that stores records brings the file itself up to date.
    int status = -1;
    // No files are needed for this: an import of an empty list still updates the database and ends
    // with status 0.
    run(importRecordFiles, {}, sqliteUrl(), &status);
    EXPECT_EQ(status, 0);
    // The table has one row for each unit, not for each run, so retests do not add to the 40.
    EXPECT_EQ(rowCount(sqliteUrl(), "report_units"), o.units);
}

TEST_F(LineReport, CsvCellsASpreadsheetWouldRunStayTextAndNumbersStayNumbers)
{
    LineOptions o = lineOptions();
    o.units = 12;
    // Each name begins with a character that makes spreadsheets take a cell for a formula. The
    // first also holds commas and quotes, so it needs CSV quoting as well.
    o.stations = QStringList{"=HYPERLINK(\"http://x\",\"y\")", "+line", "@line", "-line"};
    o.stepNames = QStringList{"=1+2", "-2 cmd"};
    const QVector<Record> records = generateUnits(o, 0, o.units);
    int status = -1;
    run(importRecordFiles, files(records), sqliteUrl(), &status);
    ASSERT_EQ(status, 0);
    ReportRequest request;
    request.dbUrl = sqliteUrl();
    request.format = ReportFormat::Csv;
    request.hasTable = true;
    QString text;
    QTextStream out(&text);
    // Two tables are enough, and the text is not cleared between them: the stations stand in the
    // yield table, the step names in the measurements.
    for (ReportTable t : {ReportTable::Yield, ReportTable::Measurements}) {
        request.table = t;
        EXPECT_EQ(writeReport(request, out, out), 0);
    }
    out.flush();
    // The apostrophe goes in front of the name and inside the quotes where the field has them:
    // =1+2 becomes '=1+2. A station is looked for after a comma, being a later column, and a step
    // after a line break, being the first.
    for (const char *cell : {",\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\",", ",'+line,",
                             ",'@line,", ",'-line,", "\n'=1+2,", "\n'-2 cmd,"})
        EXPECT_TRUE(text.contains(cell)) << cell << "\n" << text.toStdString();
    // No cell may begin with an equals sign, whether at the start of a line, after a comma or
    // behind an opening quote.
    for (const QString &line : text.split('\n'))
        EXPECT_FALSE(line.startsWith('=') || line.contains(",=") || line.contains(",\"="))
            << line.toStdString();
    // The offsets' means are negative numbers, written as numbers.
    EXPECT_TRUE(text.contains(QRegularExpression(",-0\\.\\d+(e-\\d+)?,"))) << text.toStdString();
    // A leading minus gets the apostrophe in a name, as with -line above, but not in a figure,
    // which has to stay usable as a number.
    EXPECT_FALSE(text.contains(",'-0.")) << text.toStdString();
}

TEST_F(LineReport, LimitsADenormalApartGetBinsInTheirRangeOnBothPaths)
{
    // Limits a few denormals apart, or a limit that is one: the bins' width
    // would round to nothing.
    const struct {
        // A limit counts only where its flag is true. 5e-324 is the smallest positive double, so
        // any fraction of it such as a sixteenth rounds to zero. In the last case the sum rounds
        // to the double next above 1, the closest two limits can lie there.
        bool hasLow;
        double low;
        bool hasHigh;
        double high;
    } limits[] = {{true, 0, true, 5e-324},
                  {true, -5e-324, true, 5e-324},
                  {true, 5e-324, false, 0},
                  {false, 0, true, 1e-310},
                  {true, 1, true, 1 + 2.3e-16}};
    LineOptions o = lineOptions();
    o.units = 4;
    o.stations = QStringList{"line-1"};
    QVector<Record> records = generateUnits(o, 0, o.units);
    for (Record &r : records) {
        // One step with 25 measurements is left in each record: five values for each of the five
        // pairs of limits. The values of a million lie so many widths away that their bin number
        // would fit no integer unless it is held to the outermost bin.
        r.steps.resize(1);
        r.steps[0].measurements.clear();
        for (const auto &l : limits)
            for (double v : {0.0, 5e-324, 1.0, -1e6, 1e6})
                r.steps[0].measurements
                    << measure("edge", v, "V", l.hasLow, l.low, l.hasHigh, l.high, Outcome::Pass);
    }
    // Half through the aggregates' own SQL (made from the runs), half record by record.
    for (int i = 0; i < 2; ++i) {
        QString message;
        ASSERT_EQ(int(storeRecord(records[i], sqliteUrl(), &message)), int(StoreResult::Stored))
            << message.toStdString();
    }
    QString error;
    // Removes the aggregates of the first two records but keeps their runs.
    ASSERT_TRUE(asBeforeTheReport(sqliteUrl(), &error)) << error.toStdString();
    // The first record stored here finds the older schema, so the aggregates are made from the two
    // stored runs before the new ones are added. Both ways must put equal values into equal bins.
    // The loop runs to the size of the list, as retests can make it longer than four.
    for (int i = 2; i < records.size(); ++i) {
        QString message;
        ASSERT_EQ(int(storeRecord(records[i], sqliteUrl(), &message)), int(StoreResult::Stored))
            << message.toStdString();
    }
    const factory::Report r = read(sqliteUrl(), ReportFilter());
    // All measurements share the step, the name and the unit, so the rows are told apart by their
    // limits alone.
    ASSERT_EQ(r.measurements.size(), int(std::size(limits)));
    for (const MeasurementRow &m : r.measurements) {
        // The width must keep a floor well above the denormals, so that dividing a distance by it
        // stays finite: 1e6 / 1e-300 is 1e306, still a double.
        EXPECT_GT(m.binWidth, 1e-300) << m.low << " " << m.high;
        ASSERT_FALSE(m.bins.isEmpty());
        // The range of bins depends on the limits: -8 to 23 with both, -8 to 39 with only a low
        // one and -40 to 7 with only a high one.
        EXPECT_GE(m.bins.first().first, m.hasLow ? -8 : -40) << m.low << " " << m.high;
        EXPECT_LE(m.bins.last().first, !m.hasHigh ? 39 : !m.hasLow ? 7 : 23);
    }
    expectSameReport(r, expectedReport(records, ReportFilter()), "limits a denormal apart");
}

TEST_F(LineReport, TextAndPageLeadWithTheWindowsFiguresAsPercentagesAndNamesStayNames)
{
    LineOptions o = lineOptions();
    o.units = 30;
    // QString::arg would take the %1, %2 and %3 in these names for its own places if a name were
    // put into a text before the last figure.
    o.stepNames = QStringList{"CH%1 %2 step", "%3 second"};
    const QVector<Record> records = generateUnits(o, 0, o.units);
    int status = -1;
    run(importRecordFiles, files(records), sqliteUrl(), &status);
    ASSERT_EQ(status, 0);
    // The figure looked for in the outputs comes from the records, not from the report under test.
    const factory::Report expected = expectedReport(records, ReportFilter());
    const GroupRow &all = expected.total;
    ASSERT_EQ(all.units, o.units);
    // One decimal and a space before the sign: 27 of 30 units would give 90.0 %.
    const QString fpy = QString::number(100.0 * all.firstPass / all.units, 'f', 1) + " %";
    ReportRequest request;
    request.dbUrl = sqliteUrl();
    QString text;
    QTextStream out(&text);
    // Errors go to the same stream, so a message before the figures would fail the check of how
    // the text starts.
    EXPECT_EQ(writeReport(request, out, out), 0);
    out.flush();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Units 30, first-pass yield %1,").arg(fpy)))
        << text.toStdString();
    EXPECT_FALSE(text.contains(kENotation)) << text.toStdString();
    EXPECT_TRUE(text.contains(" mV") || text.contains(" µV")) << text.toStdString();

    request.format = ReportFormat::Html;
    request.outFile = path("report.html");
    // A target has to be set for the page to have the mark that is looked for below.
    request.target = 95;
    EXPECT_EQ(writeReport(request, out, out), 0);
    QFile page(request.outFile);
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(page.readAll());
    EXPECT_TRUE(html.contains("<div class=\"figure\" id=\"total-first-pass-yield\"><b>" + fpy));
    EXPECT_TRUE(html.contains("<div class=\"figure\" id=\"total-units\"><b>30<"));
    EXPECT_TRUE(html.contains("<table id=\"stations\">"));
    EXPECT_TRUE(html.contains("class=\"target\""));
    // A "%1" in a step's name is the name's, not a place for a figure.
    EXPECT_TRUE(html.contains("CH%1 %2 step &#8212; mean: n ")) << html.toStdString();
    EXPECT_FALSE(html.contains(kENotation)) << "no e-notation";
}

TEST_F(LineReport, ParetoLeadsToTheUnitsOfEachStepPerStationAndToTheirRuns)
{
    LineOptions o = lineOptions();
    o.units = 120;
    const QVector<Record> records = generateUnits(o, 0, o.units);
    int status = -1;
    run(importRecordFiles, files(records), sqliteUrl(), &status);
    ASSERT_EQ(status, 0);
    factory::Report r;
    QString error;
    // Only the Pareto is asked for. The last argument also brings in the units behind it and their
    // runs, which read() leaves out.
    ASSERT_TRUE(readReport(sqliteUrl(), ReportFilter(), {ReportTable::Pareto}, &r, &error, true))
        << error.toStdString();
    ASSERT_FALSE(r.pareto.isEmpty());
    // Per step and station the units that failed or errored it there.
    QMap<QPair<QString, QString>, QSet<QString>> failed;
    // Points into records, which stays unchanged for the whole test.
    QMap<QString, const Record *> byRun;
    for (const Record &rec : records) {
        byRun.insert(rec.runId, &rec);
        for (const Step &s : rec.steps)
            if (s.outcome == Outcome::Fail || s.outcome == Outcome::Error)
                failed[{s.name, rec.station}].insert(rec.dutId);
    }
    // Equal sizes together with the equal counts below mean that no pair of step and station is
    // missing or extra. A pair that did not fail in the records gives an empty set, so its count
    // would not match. As the sets hold units, one that failed twice at a station counts once.
    ASSERT_EQ(r.stationSteps.size(), failed.size());
    for (const StationStepRow &s : r.stationSteps)
        EXPECT_EQ(s.units, failed.value({s.step, s.station}).size()) << s.step.toStdString();
    // Each unit listed is a run that failed or errored that step, with its message;
    // at most ten days' units a step, the latest first; every run read back whole.
    QMap<QString, int> perStep;
    ASSERT_FALSE(r.paretoUnits.isEmpty());
    for (const ParetoUnit &u : r.paretoUnits) {
        // An unknown run id gives a null pointer, so this is asserted before the record is used.
        const Record *rec = byRun.value(u.runId);
        ASSERT_NE(rec, nullptr);
        EXPECT_EQ(u.dutId, rec->dutId);
        EXPECT_EQ(u.station, rec->station);
        EXPECT_EQ(u.start, rec->startTime);
        const auto step = std::find_if(rec->steps.begin(), rec->steps.end(),
                                       [&](const Step &s) { return s.name == u.step; });
        ASSERT_NE(step, rec->steps.end());
        EXPECT_EQ(u.outcome, outcomeText(step->outcome));
        EXPECT_EQ(u.message, step->message);
        ++perStep[u.step];
        // Each listed unit needs its run among those read, equal to the stored record in every
        // field that the comparison covers.
        const auto read = std::find_if(r.runs.begin(), r.runs.end(),
                                       [&](const Record &x) { return x.runId == u.runId; });
        ASSERT_NE(read, r.runs.end());
        EXPECT_EQ(*read, *rec);
    }
    // The listing of units is checked for the first ten steps of the Pareto; mid() simply gives
    // fewer when there are not that many.
    for (const ParetoRow &p : r.pareto.mid(0, 10)) {
        EXPECT_GT(perStep.value(p.step), 0) << p.step.toStdString();
        EXPECT_LE(perStep.value(p.step), 3 * 8) << "bounded, a retest or two of a unit beside";
    }

    // The page of one run from the database, and what is not one.
    ReportRequest request;
    request.dbUrl = sqliteUrl();
    // A run id in the request turns the output from the line's report into the page of that run,
    // also with the format left at its default.
    request.runId = r.paretoUnits.first().runId;
    QString text, problems;
    QTextStream out(&text), err(&problems);
    EXPECT_EQ(writeReport(request, out, err), 0);
    out.flush();
    EXPECT_EQ(text.toUtf8(), recordToHtml(*byRun.value(request.runId)));
    // An id in the right form that is not stored, a text that is no id, and an empty one all end
    // with status 2.
    for (const char *id : {"6ec1fdf6-e278-55fa-b9a2-000000000000", "not-a-run", ""}) {
        request.runId = id;
        EXPECT_EQ(writeReport(request, out, err), 2) << id;
    }
    err.flush();
    EXPECT_TRUE(problems.contains("no run 6ec1fdf6")) << problems.toStdString();
}

// Needs no database: the row is filled in by hand, with figures that are set and not computed from
// the bins.
TEST(ReportHistogram, AxisSpansTheOutliersAndTheLimitsAndTheOutermostBinReachesThem)
{
    // Noise of about 0.4 mV against a high limit of 1 mV, one run at 39.9 mV:
    // its bin is the outermost (7), which holds all beyond.
    MeasurementRow m;
    m.step = "AI-12 CH4";
    m.name = "noise_pp";
    m.unit = "V";
    m.hasHigh = true;
    m.high = 0.001;
    m.n = 101;
    m.mean = 0.0008, m.min = 0.0003, m.max = 0.0399;
    m.hasSd = m.hasCpk = true;
    m.sd = 0.004, m.cpk = 0.02;
    // Bins are counted from the high limit in steps of 62.5 µV. Bin -11 starts at 1 - 11 × 0.0625
    // = 0.3125 mV, and bin 7 would end at 1.5 mV by its number alone. The run at 39.9 mV lies 622
    // widths above the limit and is held in bin 7.
    m.binWidth = 0.001 / 16, m.binOrigin = 0.001;
    m.bins = {{-11, 60}, {-10, 40}, {7, 1}};
    const QString svg = histogramSvg(m);
    EXPECT_TRUE(svg.startsWith("<svg class=\"histogram\" data-step=\"AI-12 CH4\" "
                               "data-measurement=\"noise_pp\""))
        << svg.toStdString();
    EXPECT_TRUE(svg.contains("max 39.90 mV")) << svg.toStdString();
    // The rectangles' right ends: the last one reaches to the maximum, near the axis's end.
    double right = 0;
    auto it = QRegularExpression("<rect x=\"([0-9.]+)\" y=\"[0-9.]+\" width=\"([0-9.]+)\"")
                  .globalMatch(svg);
    while (it.hasNext()) {
        const auto match = it.next();
        right = std::max(right, match.captured(1).toDouble() + match.captured(2).toDouble());
    }
    // On an axis that reaches to 39.9 mV, a last bin drawn only to 1.5 mV would end close to the
    // left side, far below this bound.
    EXPECT_GT(right, 200) << svg.toStdString();
    // One limit line, as the row has a high limit and no low one.
    EXPECT_EQ(svg.count("<line class=\"limit\""), 1);
    EXPECT_EQ(svg.count("<line class=\"mean\""), 1);
    EXPECT_TRUE(svg.contains(">high</text>") && svg.contains(">mean</text>"));
    EXPECT_FALSE(svg.contains(kENotation)) << svg.toStdString();
}
