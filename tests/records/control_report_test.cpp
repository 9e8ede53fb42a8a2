// The control charts from records imported into SQLite: the alarms table of a
// line with one drifting station, its formats, the control page, and a database
// that is not there.
#include "control_line.h"
#include "factory/core/station.h"
#include "factory/core/supervisor_pin.h"
#include "factory/report/control_report.h"
#include "factory/store/store_internal.h"
#include "record_samples.h"
#include "report_expected.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>
#include <random>

using namespace factory;
using namespace records_test;

namespace {

// Starts each test with the whole of controlLine() imported into the default database,
// sqliteUrl(). Tests that need runs to arrive one at a time use a second database, since in this
// one every run is already there.
class ControlReport : public IsolatedData
{
protected:
    void SetUp() override
    {
        IsolatedData::SetUp();
        QDir().mkpath(path("in"));
        QString text;
        QTextStream out(&text);
        // A failed ASSERT in SetUp() keeps the test body from running, so no test judges a
        // half-filled database.
        ASSERT_EQ(importRecordFiles(writeRecordFiles(controlLine(), path("in")), sqliteUrl(), out),
                  0)
            << text.toStdString();
    }
    // The line's runs stored one after another in `url`, each checked as a station
    // checks its own after storing it: the alarms raised, by line-2's run.
    QVector<QPair<int, StationAlarm>> storeAndCheck(const QString &url)
    {
        RecordDb db(url);
        QString error;
        // EXPECT, not ASSERT: a fatal assertion returns without a value, which a function with a
        // result can't do.
        EXPECT_TRUE(db.open(RecordDb::Access::CreateIfMissing, &error)) << error.toStdString();
        QVector<QPair<int, StationAlarm>> raised;
        for (const Record &r : controlLine()) {
            EXPECT_EQ(db.insert(r, &error), RecordDb::Insert::Inserted) << error.toStdString();
            QVector<StationAlarm> now;
            // Checked before the next run is stored, so each check sees the history as it stood
            // when that run was the newest. An alarm is therefore paired with the run that
            // completed its pattern, not with the one that began it.
            EXPECT_TRUE(checkStationAlarms(url, r.runId, kDefaultBaselineRuns, &now, &error))
                << error.toStdString();
            for (const StationAlarm &a : now)
                raised << qMakePair(r.dutId.right(3).toInt(), a);
        }
        return raised;
    }
    // Runs writeReport() in memory: with `alarms` it gives the alarms table, without it the
    // control page. The exit status goes to *status, and the text of the error stream to *problems
    // if the caller wants it.
    QString report(ReportFormat format, bool alarms, int *status, QString *problems = nullptr)
    {
        ReportRequest r;
        r.dbUrl = sqliteUrl();
        r.format = format;
        r.alarms = alarms;
        r.controlPage = !alarms;
        QString text, err;
        QTextStream out(&text), errs(&err);
        *status = writeReport(r, out, errs);
        out.flush();
        errs.flush();
        if (problems)
            *problems = err;
        return text;
    }
};

} // namespace

TEST_F(ControlReport, DriftOnOneStationIsARuleFourBreakThereOnly)
{
    int status = -1;
    const QString csv = report(ReportFormat::Csv, true, &status);
    ASSERT_EQ(status, 0);
    // The last column counts the stretch's points: 30 to 48 is 19, 50 to 59 is 10. For the p row,
    // line-3's baseline share is 1 / 25 = 0.04, so ten runs have an upper limit of 0.04 + 3
    // sqrt(0.04 * 0.96 / 10), about 0.226, and 4 of 10 is beyond it.
    const QStringList expected{
        "station,fixture,step,measurement,rule,first_run,last_run,runs",
        QStringLiteral("line-2,FX-2,AI-24 CH2,mean,4,%1,%2,19")
            .arg(controlLineRunId(1, 30), controlLineRunId(1, 48)),
        // Four counts in line-3's last ten runs, one in its first 25: its p-chart's subgroup.
        QStringLiteral("line-3,FX-3,RS485-1 loopback,lost_bytes,p,%1,%2,10")
            .arg(controlLineRunId(2, 50), controlLineRunId(2, 59)),
    };
    EXPECT_EQ(csv.split('\n', Qt::SkipEmptyParts), expected) << csv.toStdString();

    const QString text = report(ReportFormat::Text, true, &status);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(text.startsWith("Control chart rule breaks:\nstation")) << text.toStdString();
    EXPECT_TRUE(text.contains(QRegularExpression("line-2 +FX-2 +AI-24 CH2 +mean +4 +" +
                                                 controlLineRunId(1, 30) + " +\\S+ +19\n")))
        << text.toStdString();
}

// Names a spreadsheet would misread, the same names again on the next rows.
TEST(ControlAlarmsCsv, FieldsQuotedAndNeutralisedOnEveryRow)
{
    // A comma or a quote puts the field in quotes, with inner quotes doubled; a leading =, - or @
    // gets an apostrophe in front. The plain number -1 stays as it is, while -mean does not.
    const AlarmRow odd{"line,1", "=FX", "AI \"24\"", "-mean", "4", "-1", "@r2", 19};
    const AlarmRow plain{"line-2", "FX-2", "AI-24 CH2", "mean", "p", "r3", "r4", 10};
    const QString oddLine = "\"line,1\",'=FX,\"AI \"\"24\"\"\",'-mean,4,-1,'@r2,19\n";
    const QString plainLine = "line-2,FX-2,AI-24 CH2,mean,p,r3,r4,10\n";
    EXPECT_EQ(alarmsCsv({odd, plain, odd, plain}),
              "station,fixture,step,measurement,rule,first_run,last_run,runs\n" + oddLine +
                  plainLine + oddLine + plainLine);
    EXPECT_EQ(alarmsCsv({}), "station,fixture,step,measurement,rule,first_run,last_run,runs\n");
}

TEST_F(ControlReport, ChartsJudgeEachStationAgainstItsOwnBaseline)
{
    ControlCharts charts;
    QString error;
    ASSERT_TRUE(readControlCharts(sqliteUrl(), ReportFilter(), ControlOptions(), &charts, &error))
        << error.toStdString();
    // Per station: CH2 mean, CH2 noise, lost bytes; CH1's mean never varies and the
    // temperature has no limits: no charts.
    ASSERT_EQ(charts.series.size(), 9);
    // Line-2's drifting mean comes first, ahead of line-1's calm one: the order is not by station
    // name.
    const ControlSeries &first = charts.series[0];
    EXPECT_EQ(first.station, "line-2");
    EXPECT_EQ(first.shownName(), "AI-24 CH2 mean");
    ASSERT_EQ(first.points.size(), kControlLineRuns);
    // 13 runs at +0.4 mV and 12 at -0.4 mV about 2.5 V; moving ranges of 0.8 mV.
    EXPECT_NEAR(first.baseline.centre, 2.5 + 0.0004 / 25, 1e-12);
    // About 0.0007, so the drift's 0.0002 to 0.0003 above 2.5 is under half a sigma: rules 1 to 3
    // have nothing to find, and only a row of points on one side can break.
    EXPECT_NEAR(first.baseline.sigma, 0.0008 / 1.128, 1e-12);
    // Each point of the stretch carries the flag, also runs 30 to 36, which came before the rule
    // was complete.
    for (int k = 0; k < kControlLineRuns; ++k)
        EXPECT_EQ(first.points[k].flags, k >= 30 && k < 49 ? ruleBit(ChartRule::EightInARow) : 0u)
            << "run " << k;
    for (const ControlSeries &s : charts.series) {
        if (s.shownName() == "AI-24 CH2 noise_pp") {
            EXPECT_EQ(s.baseline.valid, s.station != "line-1") << s.station.toStdString();
        }
        if (s.attribute) {
            // A p-chart needs a baseline with some units that have a count, but not all of them;
            // in the first 25 runs just line-3 has one, run 3.
            EXPECT_EQ(s.pchart.valid, s.station == "line-3") << s.station.toStdString();
        }
        const bool broken = (s.station == "line-2" && s.shownName() == "AI-24 CH2 mean") ||
                            (s.station == "line-3" && s.attribute);
        EXPECT_EQ(s.breaks.isEmpty(), !broken)
            << s.station.toStdString() << " " << s.shownName().toStdString();
    }
    EXPECT_EQ(alarmRows(charts).size(), 2);

    // One day with none of the runs: no charts, no breaks.
    ReportFilter later;
    // Every run starts on 1 December, so this filter leaves nothing; the read also has to empty
    // `charts` of the nine series it held.
    later.since = QDate(2026, 12, 2);
    ASSERT_TRUE(readControlCharts(sqliteUrl(), later, ControlOptions(), &charts, &error));
    EXPECT_TRUE(charts.series.isEmpty());
    // A baseline of 35 runs takes ten of the drift in: its centre moves up, and the
    // drift is judged against a line it helped to set.
    ControlOptions longer;
    longer.baselineRuns = 35;
    ASSERT_TRUE(readControlCharts(sqliteUrl(), ReportFilter(), longer, &charts, &error));
    EXPECT_EQ(charts.series[0].baseline.runs, 35);
    // The calm runs 0 to 29 cancel out, and runs 30 to 34 add 0.0013 in all: the centre is 2.5 +
    // 0.0013 / 35, about 0.00004 above 2.5.
    EXPECT_GT(charts.series[0].baseline.centre, 2.5);
}

TEST_F(ControlReport, PageHasAChartPerMeasurementAndStationBreaksFirst)
{
    int status = -1;
    const QString html = report(ReportFormat::Html, false, &status);
    ASSERT_EQ(status, 0);
    EXPECT_TRUE(html.startsWith("<!DOCTYPE html>"));
    EXPECT_TRUE(html.contains("default-src 'none'")) << "no script, nothing fetched";
    EXPECT_FALSE(html.contains("<script"));
    const int drift = html.indexOf("<h3>AI-24 CH2 mean &#8212; station line-2, fixture FX-2</h3>");
    const int lost = html.indexOf("<h3>RS485-1 loopback lost_bytes &#8212; station line-3");
    const int calm = html.indexOf("<h3>AI-24 CH2 mean &#8212; station line-1");
    ASSERT_GE(drift, 0) << html.toStdString();
    // Only `drift` needs a check of its own for a missing heading: indexOf() would give -1 for
    // `lost` or `calm`, and one of these two comparisons would fail.
    EXPECT_LT(drift, lost);
    EXPECT_LT(lost, calm) << "the charts with breaks first";
    // The drifting chart: its nineteen flagged points marked with rule 4.
    const QString chart = html.mid(drift, html.indexOf("</figure>", drift) - drift);
    // The closing quote in the pattern keeps flagged and plain points apart, so the two counts add
    // up to the 60 runs.
    EXPECT_EQ(chart.count("class=\"point flagged\""), 19);
    EXPECT_EQ(chart.count("class=\"rule\""), 19);
    EXPECT_EQ(chart.count("class=\"rule\" x"), 19);
    EXPECT_EQ(chart.count("class=\"point\""), kControlLineRuns - 19);
    EXPECT_TRUE(chart.contains("AI-24 CH2 mean: 19 runs in a row above the centre"));
    EXPECT_TRUE(html.contains("No chart: the baseline&#x27;s average moving range is 0") ||
                html.contains("No chart: the baseline's average moving range is 0"));
    EXPECT_TRUE(html.contains("No chart: no unit of the baseline has a count"));
    // Left out entirely, as it is constant at all three stations. Line-1's noise is constant too
    // but varies elsewhere, so it keeps its place, with the reason why it has no chart.
    EXPECT_FALSE(html.contains("AI-24 CH1 mean")) << "a value that never varies has no chart";
    EXPECT_FALSE(html.contains("temperature")) << "no limits, no chart";
}

TEST_F(ControlReport, NoDatabaseIsMade)
{
    ReportRequest r;
    r.dbUrl = "sqlite://" + path("none/records.db");
    r.alarms = true;
    QString text, err;
    QTextStream out(&text), errs(&err);
    // Reading must fail with status 2 rather than create the database.
    EXPECT_EQ(writeReport(r, out, errs), 2);
    errs.flush();
    EXPECT_TRUE(err.contains("none/records.db")) << err.toStdString();
    EXPECT_FALSE(QFile::exists(path("none/records.db")));
}

TEST_F(ControlReport, FrozenBaselineIsKeptAndJudgesEveryLaterReport)
{
    // Freezes one series' baseline and returns the exit status. Both streams are joined in *said,
    // so the same check serves a success and a refusal.
    const auto freeze = [&](const QString &station, const QString &measurement, int runs,
                            QString *said) {
        BaselineRequest r;
        r.dbUrl = sqliteUrl();
        r.station = station;
        r.measurement = measurement;
        r.by = "engineer";
        r.baselineRuns = runs;
        QString text, err;
        QTextStream out(&text), errs(&err);
        const int status = freezeBaselines(r, out, errs);
        out.flush();
        errs.flush();
        *said = text + err;
        return status;
    };
    QString said;
    // 45 runs take 15 of the drift in: a centre above the calm one, which the
    // drift's runs then straddle.
    ASSERT_EQ(freeze("line-2", "AI-24 CH2 mean", 45, &said), 0) << said.toStdString();
    EXPECT_TRUE(said.startsWith("spc: baseline of AI-24 CH2 mean at line-2 (fixture FX-2) "
                                "frozen: centre "))
        << said.toStdString();
    EXPECT_TRUE(said.contains("over its first 45 runs")) << said.toStdString();
    ControlCharts charts;
    QString error;
    ASSERT_TRUE(readControlCharts(sqliteUrl(), ReportFilter(), ControlOptions(), &charts, &error))
        << error.toStdString();
    // Points into charts.series, so it must not be used once `charts` is read again below.
    const ControlSeries *drift = nullptr;
    for (const ControlSeries &s : charts.series)
        if (s.station == "line-2" && s.shownName() == "AI-24 CH2 mean")
            drift = &s;
    ASSERT_TRUE(drift);
    EXPECT_TRUE(drift->frozen);
    EXPECT_EQ(drift->baseline.runs, 45);
    // Computed afresh from the chart's own points in time order; of all 60 only the first 45
    // count.
    const ChartBaseline computed = individualsBaseline(
        [&] {
            QVector<double> v;
            for (const ControlPoint &p : drift->points)
                v << p.value;
            return v;
        }(),
        45);
    EXPECT_DOUBLE_EQ(drift->baseline.centre, computed.centre);
    EXPECT_DOUBLE_EQ(drift->baseline.sigma, computed.sigma);
    // Whatever baseline the report is asked for, the frozen one judges.
    ControlOptions other;
    // Asks for 10 runs, yet line-2's mean must still report 45: freezing touches that one series,
    // and the other eight go on being computed.
    other.baselineRuns = 10;
    ASSERT_TRUE(readControlCharts(sqliteUrl(), ReportFilter(), other, &charts, &error));
    for (const ControlSeries &s : charts.series)
        if (s.station == "line-2" && s.shownName() == "AI-24 CH2 mean") {
            EXPECT_TRUE(s.frozen);
            EXPECT_EQ(s.baseline.runs, 45);
        } else {
            EXPECT_FALSE(s.frozen) << s.station.toStdString() << " " << s.shownName().toStdString();
        }
    int status = -1;
    EXPECT_TRUE(
        report(ReportFormat::Html, false, &status).contains("a frozen baseline of 45 runs"));
    // Frozen again over the first 25: the drift breaks rule 4 again.
    ASSERT_EQ(freeze("line-2", "AI-24 CH2 mean", 25, &said), 0) << said.toStdString();
    EXPECT_TRUE(report(ReportFormat::Csv, true, &status)
                    .contains(QStringLiteral("line-2,FX-2,AI-24 CH2,mean,4,%1,%2,19")
                                  .arg(controlLineRunId(1, 30), controlLineRunId(1, 48))));

    // Each is refused with status 1 and its reason: a sigma of 0, a p-chart, which takes no frozen
    // baseline, a measurement that does not exist, and a station that does not exist.
    const struct {
        const char *station, *measurement, *says;
    } refused[] = {
        {"line-1", "AI-24 CH2 noise_pp", "average moving range is 0"},
        {"line-3", "RS485-1 loopback lost_bytes", "p-chart"},
        {"line-1", "AI-24 CH9 mean", "no chart of AI-24 CH9 mean at station line-1"},
        {"line-9", "AI-24 CH2 mean", "no chart"},
    };
    for (const auto &r : refused) {
        EXPECT_EQ(freeze(r.station, r.measurement, 25, &said), 1) << r.measurement;
        EXPECT_TRUE(said.contains(r.says)) << said.toStdString();
    }
}

TEST_F(ControlReport, StationRaisesOneAlarmPerBreakKeptUntilAcknowledged)
{
    const QString url = sqliteUrl("station.db");
    const QVector<QPair<int, StationAlarm>> raised = storeAndCheck(url);
    QString error;
    // The eighth run of the drift completes rule 4, once; the eleven after carry it on.
    ASSERT_EQ(raised.size(), 1);
    // Run 30 is the first of the stretch, so 37 is the eighth. Line-3's p-chart break, which the
    // report lists, raises nothing here: its last subgroup has only 10 of its 25 runs.
    EXPECT_EQ(raised[0].first, 37);
    EXPECT_EQ(raised[0].second.rule, ChartRule::EightInARow);
    EXPECT_EQ(raised[0].second.text, "AI-24 CH2 mean: 8 runs in a row above the centre");
    const qint64 id = raised[0].second.id;

    QVector<StationAlarm> open;
    ASSERT_TRUE(
        openStationAlarms(url, "line-2", "FX-2", ruleBit(ChartRule::EightInARow), &open, &error));
    ASSERT_EQ(open.size(), 1);
    // Same id, higher count: the later runs extended the stored alarm instead of raising another.
    EXPECT_EQ(open[0].id, id);
    EXPECT_EQ(open[0].runs, 19) << "the alarm follows its break to its end";
    open.clear();
    ASSERT_TRUE(
        openStationAlarms(url, "line-2", "FX-2", ruleBit(ChartRule::Beyond3), &open, &error));
    EXPECT_TRUE(open.isEmpty()) << "only the rules asked for";
    ASSERT_TRUE(openStationAlarms(url, "line-1", "FX-1", ~0u, &open, &error));
    EXPECT_TRUE(open.isEmpty());

    QString text, err;
    QTextStream out(&text), errs(&err);
    EXPECT_EQ(listAlarms(url, QString(), out, errs), 0);
    out.flush();
    EXPECT_TRUE(text.contains(QRegularExpression(
        "\n" + QString::number(id) + " +\\S+ +line-2 +FX-2 +AI-24 CH2 +mean +4 +19 .*OPEN\n")))
        << text.toStdString();
    EXPECT_EQ(acknowledgeAlarm(url, id, "engineer", "contacts cleaned", out, errs), 0);
    EXPECT_EQ(acknowledgeAlarm(url, id, "engineer", "again", out, errs), 1)
        << "an alarm is acknowledged once";
    EXPECT_EQ(acknowledgeAlarm(url, id + 100, "engineer", "none", out, errs), 1);
    // The drift is still in the history, but an acknowledged alarm no longer counts as open.
    ASSERT_TRUE(openStationAlarms(url, "line-2", "FX-2", ~0u, &open, &error));
    EXPECT_TRUE(open.isEmpty());
    // The acknowledgements wrote to the same text; cleared, it holds just the new list, where the
    // alarm stays with who acknowledged it and the note.
    text.clear();
    EXPECT_EQ(listAlarms(url, "line-2", out, errs), 0);
    out.flush();
    EXPECT_TRUE(text.contains("by engineer at ")) << text.toStdString();
    EXPECT_TRUE(text.contains(": contacts cleaned")) << text.toStdString();
}

TEST_F(ControlReport, StationWhoseRuleIsStopTakesNoUnitUntilTheAlarmIsAcknowledged)
{
    // The station file says what each rule does.
    qputenv("XDG_CONFIG_HOME", path("config").toUtf8());
    QDir().mkpath(path("config/kovra-factory"));
    QFile file(path("config/kovra-factory/station.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(
        R"({"station": "line-2", "fixture_id": "FX-2", "alarms": {"4": "stop", "1": "warn"}})");
    file.close();
    StationSettings settings;
    QString error;
    ASSERT_TRUE(loadStationSettings(&settings, &error)) << error.toStdString();
    // Only rules set to stop enter the mask; rule 1, set to warn, is not in it.
    EXPECT_EQ(settings.stopRules, ruleBit(ChartRule::EightInARow));

    const QString url = sqliteUrl("station.db");
    RunOptions options;
    options.dbUrl = url;
    options.station = "line-2";
    options.fixtureId = "FX-2";
    // Runs before storeAndCheck() makes the database: a station's first unit must not be held back
    // by a missing file.
    EXPECT_TRUE(stationAlarmsAllow(options, settings, &error)) << "no database yet, no alarm";
    const auto raised = storeAndCheck(url);
    ASSERT_EQ(raised.size(), 1);
    // The stop depends on three things: an open alarm, its station and fixture, and its rule being
    // in stopRules. The checks below change one of them at a time.
    EXPECT_FALSE(stationAlarmsAllow(options, settings, &error));
    EXPECT_TRUE(
        error.startsWith(QStringLiteral("No new unit: alarm %1 is open").arg(raised[0].second.id)))
        << error.toStdString();
    // A rule that only warns, and another station, take units.
    StationSettings warn = settings;
    warn.stopRules = ruleBit(ChartRule::Beyond3);
    EXPECT_TRUE(stationAlarmsAllow(options, warn, &error));
    RunOptions other = options;
    other.station = "line-1";
    other.fixtureId = "FX-1";
    EXPECT_TRUE(stationAlarmsAllow(other, settings, &error));
    QString text;
    QTextStream out(&text);
    ASSERT_EQ(
        acknowledgeAlarm(url, raised[0].second.id, "engineer", "reference re-trimmed", out, out),
        0);
    EXPECT_TRUE(stationAlarmsAllow(options, settings, &error)) << error.toStdString();

    // A rule's choice other than warn or stop is refused, naming the key.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(R"({"alarms": {"4": "halt"}})");
    file.close();
    EXPECT_FALSE(loadStationSettings(&settings, &error));
    EXPECT_TRUE(error.contains("alarms.4")) << error.toStdString();
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // There is no rule 5: the names are 1 to 4 and p.
    file.write(R"({"alarms": {"5": "stop"}})");
    file.close();
    EXPECT_FALSE(loadStationSettings(&settings, &error));
    // The environment belongs to the whole process and would carry over into later tests.
    qunsetenv("XDG_CONFIG_HOME");
}

TEST(SupervisorPin, KeptOnlyAsASaltedHashThatTheRightPinMatches)
{
    // Salted, so the same PIN gives two different strings, yet each one holds what is needed to
    // check a PIN against it.
    const QString a = supervisorPinHash("4711"), b = supervisorPinHash("4711");
    EXPECT_NE(a, b) << "a fresh salt each time";
    EXPECT_FALSE(a.contains("4711"));
    EXPECT_TRUE(isSupervisorPinHash(a));
    EXPECT_TRUE(supervisorPinMatches("4711", a));
    EXPECT_TRUE(supervisorPinMatches("4711", b));
    // One digit off, nothing, the right PIN with a digit more, and a space in front: the PIN must
    // match exactly.
    for (const char *wrong : {"4712", "", "47110", " 4711"})
        EXPECT_FALSE(supervisorPinMatches(wrong, a)) << wrong;
    for (const char *notAHash : {"4711", "", "pbkdf2-sha256$100000$c2FsdA==",
                                 "pbkdf2-sha256$1$c2FsdHNhbHQ=$AAAA", "md5$1$a$b"})
        EXPECT_FALSE(isSupervisorPinHash(notAHash)) << notAHash;
    EXPECT_FALSE(supervisorPinMatches("4711", "4711")) << "a PIN in the clear matches nothing";
}

// The alarms table from the charts kept as records were stored, against every value judged
// again: stored in time order, in sets out of it, one by one newest first, and a database of
// the version before the kept charts; then with a baseline frozen.
TEST_F(ControlReport, KeptChartsGiveTheAlarmsOfEveryValueJudged)
{
    const QVector<Record> line = wideLine();
    // Imports the runs in sets of 150. `runs` is a copy, so shuffling leaves `line` in time order
    // for the other databases; the fixed seed gives the same shuffle on each run.
    const auto import = [](const QString &url, QVector<Record> runs, bool shuffled) {
        if (shuffled)
            std::shuffle(runs.begin(), runs.end(), std::mt19937(580));
        RecordImport in(url);
        QString error;
        ASSERT_TRUE(in.open(&error)) << error.toStdString();
        for (int i = 0; i < runs.size(); i += 150)
            in.add(runs.mid(i, 150));
        for (const RecordImport::SetResult &r : in.finish())
            ASSERT_TRUE(r.ok) << r.error.toStdString();
    };
    // Goes from the newest run back, so each run belongs before the ones already stored: a kept
    // chart cannot simply be carried on at its end and has to be judged again.
    const auto oneByOne = [](const QString &url, const QVector<Record> &runs) {
        RecordDb db(url);
        QString error;
        ASSERT_TRUE(db.open(RecordDb::Access::CreateIfMissing, &error)) << error.toStdString();
        for (int i = int(runs.size()) - 1; i >= 0; --i)
            ASSERT_EQ(db.insert(runs[i], &error), RecordDb::Insert::Inserted);
    };
    const QString inOrder = sqliteUrl("in-order.db"), sets = sqliteUrl("sets.db"),
                  reversed = sqliteUrl("reversed.db"), older = sqliteUrl("older.db");
    import(inOrder, line, false);
    import(sets, line, true);
    {
        // Sets out of time order leave charts that must be judged again; by the time finish()
        // returns, none may still be marked so.
        SqlSession db(sets);
        QString dirty;
        ASSERT_TRUE(db.exec("SELECT COUNT(*) FROM control_states WHERE dirty = 1", &dirty));
        EXPECT_EQ(dirty, "0") << "the import judged its charts again at its end";
    }
    oneByOne(reversed, line.mid(line.size() - 400));
    import(older, line, false);
    {
        // Takes the database back to schema version 10, without the tables of kept charts. Reading
        // it has to build them from the records before `kept` can equal `judged`.
        SqlSession db(older);
        for (const char *sql : {"DROP TABLE control_breaks", "DROP TABLE control_states",
                                "UPDATE schema_version SET version = 10"})
            ASSERT_TRUE(db.exec(QLatin1String(sql))) << db.error().toStdString();
    }
    for (const QString &url : {inOrder, sets, reversed, older}) {
        QString kept, judged, error;
        ASSERT_TRUE(keptAndJudgedAlarms(url, &kept, &judged, &error)) << error.toStdString();
        EXPECT_EQ(kept, judged) << url.toStdString();
        // Equal tables would prove little if they were empty, so all five rules must turn up. The
        // commas make each name match a whole field only.
        for (const char *rule : {",1,", ",2,", ",3,", ",4,", ",p,"})
            EXPECT_TRUE(judged.contains(QLatin1String(rule))) << rule << judged.toStdString();
    }
    BaselineRequest r;
    r.dbUrl = inOrder;
    r.station = "line-2";
    // A new baseline changes which points break, so what was kept under the old one no longer
    // holds: the two ways must agree again after freezing.
    r.measurement = "AI-24 CH1 mean";
    r.by = "engineer";
    r.baselineRuns = 40;
    QString text;
    QTextStream out(&text);
    ASSERT_EQ(freezeBaselines(r, out, out), 0) << text.toStdString();
    QString kept, judged, error;
    ASSERT_TRUE(keptAndJudgedAlarms(inOrder, &kept, &judged, &error)) << error.toStdString();
    EXPECT_EQ(kept, judged);
}

// The station's check carries its charts on with the runs of its spool that the database does
// not hold yet, and judges a p-chart's subgroup once it is whole.
TEST_F(ControlReport, StationCheckTakesItsSpoolInAndJudgesWholePChartSubgroups)
{
    const QString url = sqliteUrl("spool.db");
    RecordDb db(url);
    QString error;
    ASSERT_TRUE(db.open(RecordDb::Access::CreateIfMissing, &error)) << error.toStdString();
    const auto index = [](const Record &r) { return r.dutId.right(3).toInt(); };
    Record seventh, eighth;
    for (const Record &r : controlLine()) {
        // Withholds run 36, the drift's seventh, and leaves out line-2's runs after 37. The
        // database then has 30 to 35 and 37: seven above the centre, one short of the rule.
        if (r.station == "line-2" && index(r) == 36)
            seventh = r;
        else if (r.station == "line-2" && index(r) > 37)
            continue;
        else
            ASSERT_EQ(db.insert(r, &error), RecordDb::Insert::Inserted) << error.toStdString();
        if (r.station == "line-2" && index(r) == 37)
            eighth = r;
    }
    QVector<StationAlarm> raised;
    ASSERT_TRUE(checkStationAlarms(url, eighth.runId, kDefaultBaselineRuns, &raised, &error))
        << error.toStdString();
    EXPECT_TRUE(raised.isEmpty()) << "seven in a row in the database";
    ASSERT_FALSE(spoolRecord(seventh, url, &error).isEmpty()) << error.toStdString();
    // The spooled run's start time puts it between 35 and 37, so 30 to 37 makes eight although the
    // database still holds seven.
    ASSERT_TRUE(checkStationAlarms(url, eighth.runId, kDefaultBaselineRuns, &raised, &error))
        << error.toStdString();
    ASSERT_EQ(raised.size(), 1) << "the spool's run makes eight";
    EXPECT_EQ(raised[0].rule, ChartRule::EightInARow);

    // line-3's counts: four in the ten runs of a subgroup not whole yet; fifteen runs without
    // one make it whole, beyond its limit: its last run raises the p-chart's alarm.
    // (Their other values alternate as line-3's last two runs' do.)
    QVector<Record> lastTwo;
    // Slides a window of two over line-3's runs. value(1, r) gives the second entry, or r itself
    // while the list is empty, so the loop ends with runs 58 and 59.
    for (const Record &r : controlLine())
        if (r.station == "line-3")
            lastTwo = QVector<Record>{lastTwo.value(1, r), r};
    const Record &last = lastTwo[1];
    QVector<int> raisedAt;
    for (int i = 0; i < 15; ++i) {
        // Copies run 58 on even steps and 59 on odd ones, which carries the alternation on after
        // 59 and keeps the other charts quiet.
        Record r = lastTwo[i % 2];
        r.runId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        r.startTime = last.startTime.addSecs(60 * (i + 1));
        r.endTime = r.startTime.addSecs(30);
        for (Step &s : r.steps)
            for (Measurement &m : s.measurements)
                if (m.name == "lost_bytes")
                    m.value = 0, m.outcome = Outcome::Pass;
        ASSERT_EQ(db.insert(r, &error), RecordDb::Insert::Inserted) << error.toStdString();
        raised.clear();
        ASSERT_TRUE(checkStationAlarms(url, r.runId, kDefaultBaselineRuns, &raised, &error));
        for (const StationAlarm &a : raised) {
            EXPECT_EQ(a.rule, ChartRule::P);
            EXPECT_EQ(a.text, "RS485-1 loopback lost_bytes: more units with a count than the "
                              "p-chart allows");
            raisedAt << i;
        }
    }
    // The fifteenth run is line-3's 75th and completes its third subgroup of 25. Its share is 4 /
    // 25 = 0.16, just beyond 0.04 + 3 sqrt(0.04 * 0.96 / 25), about 0.158. Before that the share
    // was higher, 4 of 10 at first, but the subgroup was not whole.
    EXPECT_EQ(raisedAt, QVector<int>{14});
}
