// The report's page as its users see it: Debian's chromium, headless, opens
// the file; the DOM it parsed holds the tables and the charts, names from
// outside are text (no element made of them), and a screenshot shows more
// than a blank page.
#include "record_samples.h"
#include "report_expected.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

#include <unistd.h>

using namespace factory;
using namespace records_test;

namespace {

const char kHostileStation[] = "<script>document.title='owned'</script> line \"7\"";
const char kHostileStep[] = "<img src=x onerror=\"document.title='owned'\"> CH1 & co";

class ReportBrowser : public IsolatedData
{
protected:
    void SetUp() override
    {
        IsolatedData::SetUp();
        m_chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
        if (m_chromium.isEmpty())
            GTEST_SKIP() << "no chromium (Debian package chromium, in "
                            "scripts/packages/factory.txt)";
    }

    // Chromium, headless, with a fresh profile and nothing fetched from anywhere.
    QByteArray chromium(const QStringList &what, const QString &page)
    {
        QStringList args{"--headless",
                         "--disable-gpu",
                         "--disable-quic",
                         "--no-first-run",
                         "--disable-background-networking",
                         "--disable-component-update",
                         "--disable-sync",
                         "--user-data-dir=" + path("profile-" + QString::number(++m_runs))};
        // Its sandbox needs user namespaces that root's session in a container lacks.
        if (::getuid() == 0)
            args << "--no-sandbox";
        QProcess p;
        p.setProcessChannelMode(QProcess::SeparateChannels);
        // "FILE#FRAGMENT" opens the page at that fragment.
        QUrl url = QUrl::fromLocalFile(page.section('#', 0, 0));
        if (page.contains('#'))
            url.setFragment(page.section('#', 1));
        p.start(m_chromium, args + what + QStringList{url.toString()});
        const bool done = p.waitForFinished(90000);
        EXPECT_TRUE(done && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
            << p.readAllStandardError().right(2000).toStdString();
        if (!done)
            p.kill(), p.waitForFinished();
        return p.readAllStandardOutput();
    }

    // A small line with hostile names.
    static LineOptions hostileLine()
    {
        LineOptions o;
        o.units = 40;
        o.stations = QStringList{"line-1", QString::fromUtf8(kHostileStation)};
        o.stepNames = QStringList{QString::fromUtf8(kHostileStep)};
        o.spread = 2.5;
        return o;
    }

    // The page of the line's runs (kept in m_records), written by the report command.
    QString page(const LineOptions &o = hostileLine())
    {
        m_records = generateUnits(o, 0, o.units);
        QDir().mkpath(path("in"));
        QString text;
        QTextStream out(&text);
        EXPECT_EQ(importRecordFiles(writeRecordFiles(m_records, path("in")), sqliteUrl(), out), 0);
        ReportRequest request;
        request.dbUrl = sqliteUrl();
        request.format = ReportFormat::Html;
        request.outFile = path("report.html");
        request.target = 90;
        EXPECT_EQ(writeReport(request, out, out), 0);
        out.flush();
        EXPECT_TRUE(QFile::exists(request.outFile)) << text.toStdString();
        return request.outFile;
    }

    // Keeps a copy of a screenshot (and the page) where KOVRA_REPORT_SCREENSHOT asks.
    void keep(const QString &shot, const QString &suffix)
    {
        const QString keep = qEnvironmentVariable("KOVRA_REPORT_SCREENSHOT");
        if (keep.isEmpty())
            return;
        const QString to = QString(keep).replace(".png", suffix + ".png");
        QFile::remove(to);
        QFile::copy(shot, to);
        QFile::remove(to + ".html");
        QFile::copy(path("report.html"), to + ".html");
    }

    QString m_chromium;
    int m_runs = 0;
    QVector<Record> m_records;
};

// The ids that `pattern`'s first group captures, each once.
QStringList captured(const QString &text, const char *pattern)
{
    QStringList out;
    auto it = QRegularExpression(QString::fromLatin1(pattern)).globalMatch(text);
    while (it.hasNext()) {
        const QString id = it.next().captured(1);
        if (!out.contains(id))
            out << id;
    }
    return out;
}

// The element that `start` opens, up to its `end`.
QString element(const QString &dom, const QString &start, const QString &end)
{
    const int from = dom.indexOf(start);
    return from < 0 ? QString() : dom.mid(from, dom.indexOf(end, from) + end.size() - from);
}

} // namespace

TEST_F(ReportBrowser, DomHoldsTheTablesAndChartsAndNamesStayText)
{
    const QString dom = QString::fromUtf8(chromium({"--dump-dom"}, page()));
    ASSERT_FALSE(dom.isEmpty());
    for (const char *part :
         {"<table id=\"yield\">", "<table id=\"pareto\">", "<table id=\"measurements\">",
          "<svg class=\"chart yield\"", "<svg class=\"chart pareto\"",
          "<svg class=\"histogram\" data-step=", "<rect class=\"fail\"", "<line class=\"limit\"",
          "<line class=\"mean\""})
        EXPECT_TRUE(dom.contains(part)) << part;
    // The names arrived as text: escaped in the serialised DOM, never elements.
    EXPECT_FALSE(dom.contains("<script")) << dom.toStdString();
    EXPECT_FALSE(dom.contains("<img")) << dom.toStdString();
    EXPECT_FALSE(dom.contains("owned</title>")) << "no script ran";
    EXPECT_TRUE(dom.contains("&lt;script&gt;document.title='owned'&lt;/script&gt; line \"7\""));
    EXPECT_TRUE(dom.contains("&lt;img src=x onerror=\"document.title='owned'\"&gt; CH1 &amp; co"));
    // Every row of the tables made it into the parsed page.
    EXPECT_GE(dom.count("<tr>"), 3 + 4);
}

TEST_F(ReportBrowser, ScreenshotIsNotBlank)
{
    const QString shot = path("report.png");
    chromium({"--window-size=1200,1600", "--screenshot=" + shot}, page());
    QImage image(shot);
    ASSERT_FALSE(image.isNull()) << "no screenshot at " << shot.toStdString();
    keep(shot, "");
    // Charts and text cover a good part of the page; a page that failed to
    // render is one colour.
    qint64 inked = 0;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            inked += qGray(image.pixel(x, y)) < 200;
    const double share = double(inked) / ((image.width() / 2) * (image.height() / 2));
    EXPECT_GT(share, 0.01) << "share of dark pixels " << share;
}

TEST_F(ReportBrowser, PageLeadsWithTheKnownFiguresAndFromABarToItsUnitsAndTheirRuns)
{
    const QString file = page();
    const QString dom = QString::fromUtf8(chromium({"--dump-dom"}, file));
    ASSERT_FALSE(dom.isEmpty());
    const Report known = expectedReport(m_records, ReportFilter());
    const GroupRow &all = known.total;
    ASSERT_EQ(all.units, 40);
    const auto percent = [](qint64 part, qint64 whole) {
        return QString::number(100.0 * part / whole, 'f', 1) + " %";
    };
    EXPECT_TRUE(dom.contains("id=\"total-units\"><b>40</b>")) << dom.toStdString();
    EXPECT_TRUE(dom.contains("id=\"total-first-pass-yield\"><b>" +
                             percent(all.firstPass, all.units) + "</b>"));
    EXPECT_TRUE(
        dom.contains("id=\"total-final-yield\"><b>" + percent(all.finalPass, all.units) + "</b>"));
    EXPECT_TRUE(dom.contains(QStringLiteral("id=\"total-retests\"><b>%1</b>").arg(all.retests)));
    for (const GroupRow &station : known.stations)
        EXPECT_TRUE(dom.contains(percent(station.firstPass, station.units))) << "per station";
    // Per operator: a row each with its units and first-pass yield.
    const QString operators = element(dom, "<table id=\"operators\">", "</table>");
    ASSERT_EQ(operators.count("<tr>") - 1, known.operators.size()) << operators.toStdString();
    for (const GroupRow &person : known.operators)
        EXPECT_TRUE(operators.contains(QStringLiteral("<td>%1</td><td class=\"num\">%2</td>"
                                                      "<td class=\"num\">%3</td>")
                                           .arg(person.name)
                                           .arg(person.units)
                                           .arg(percent(person.firstPass, person.units))))
            << person.name.toStdString();
    // The leading steps' trend: a chart each, in the Pareto's order, titled with its runs.
    const QStringList causes = captured(dom, "<svg class=\"cause\" data-step=\"([^\"]*)\"");
    ASSERT_EQ(causes.size(), std::min(5, int(known.pareto.size())));
    for (int i = 0; i < causes.size(); ++i) {
        const ParetoRow &p = known.pareto[i];
        const QString chart =
            element(dom, "<svg class=\"cause\" data-step=\"" + causes[i], "</svg>");
        EXPECT_TRUE(chart.contains(
            QStringLiteral(": %1 failed or errored runs</text>").arg(p.fail + p.error)))
            << chart.toStdString();
    }
    for (const char *part : {"<polyline class=\"cumulative\"", "<line class=\"target\"",
                             "<polyline class=\"overall\"", "<svg class=\"chart pareto-stations\""})
        EXPECT_TRUE(dom.contains(part)) << part;
    // The last point of the cumulative line is all the failed steps.
    EXPECT_TRUE(dom.contains("class=\"cumulative-label\"")) << dom.toStdString();
    EXPECT_TRUE(dom.contains(">100.0 %</text>"));

    // Every bar that links finds its list; every unit in a list finds its run,
    // with the run's steps; the bars' units are the Pareto's.
    const QStringList bars = captured(dom, "<a class=\"bar\" href=\"#(units-\\d+)\"");
    ASSERT_FALSE(bars.isEmpty()) << dom.toStdString();
    int runs = 0;
    for (const QString &bar : bars) {
        const QString list =
            element(dom, "<section class=\"units\" id=\"" + bar + "\">", "</section>");
        ASSERT_FALSE(list.isEmpty()) << bar.toStdString();
        const int n = bar.mid(6).toInt() - 1;
        ASSERT_LT(n, known.pareto.size());
        // A text as the DOM writes it out: only &, < and > escaped.
        const QString step = QString(known.pareto[n].step)
                                 .replace("&", "&amp;")
                                 .replace("<", "&lt;")
                                 .replace(">", "&gt;");
        EXPECT_TRUE(list.contains(step)) << list.toStdString();
        const QStringList units = captured(list, "<a href=\"#(run-[0-9a-f-]{36})\"");
        EXPECT_FALSE(units.isEmpty()) << list.toStdString();
        for (const QString &run : units) {
            const QString detail =
                element(dom, "<section class=\"run\" id=\"" + run + "\">", "</section>");
            EXPECT_TRUE(detail.contains("<table class=\"steps\">")) << run.toStdString();
            EXPECT_TRUE(detail.contains("FAIL") || detail.contains("ERROR")) << run.toStdString();
            ++runs;
        }
    }
    EXPECT_GE(runs, 3);
    // A list and a run are shown when a link leads there, and only then.
    const QString shot = path("units.png");
    chromium({"--window-size=1200,3000", "--screenshot=" + shot}, file + "#" + bars.first());
    keep(shot, "-units");
    chromium({"--window-size=1200,3000", "--screenshot=" + shot},
             file + "#" + captured(dom, "<a href=\"#(run-[0-9a-f-]{36})\"").first());
    keep(shot, "-run");
}

// The default plan's size: 30 steps of 5 measurements, 150 in all, of which
// the first 21 steps' 105 do not vary; the byte counts are counts against 0..0.
TEST_F(ReportBrowser, MeasurementsAreToldApartAndThePageStaysShort)
{
    LineOptions o;
    o.units = 90;
    o.stations = QStringList{"line-1", "line-2", "line-3"};
    o.steps = 30;
    o.measurementsPerStep = 5;
    o.constantSteps = 21;
    o.counts = true;
    o.spread = 2.0;
    const QString file = page(o);
    const QString dom = QString::fromUtf8(chromium({"--dump-dom"}, file));
    ASSERT_FALSE(dom.isEmpty());
    const Report known = expectedReport(m_records, ReportFilter());
    ASSERT_EQ(known.measurements.size(), 30 * 4) << "with limits; 30 INFO beside";
    int variable = 0, constants = 0, counts = 0;
    for (const MeasurementRow &m : known.measurements) {
        const QString histogram =
            QStringLiteral("<svg class=\"histogram\" data-step=\"%1\" data-measurement=\"%2\"")
                .arg(m.step, m.name);
        const bool count = m.hasLow && m.hasHigh && m.low == 0 && m.high == 0;
        const bool varies = m.sd > 0;
        if (count && varies) {
            ++counts;
            EXPECT_FALSE(dom.contains(histogram)) << histogram.toStdString();
            // Its row in the defect table: the units with a count, their share of the
            // window's units, then the runs and those whose count was not 0.
            qint64 bad = 0;
            for (const auto &b : m.bins)
                bad += b.first != 0 ? b.second : 0;
            const QString row = element(
                dom, QStringLiteral("<tr><td>%1</td><td>%2</td>").arg(m.step, m.name), "</tr>");
            EXPECT_TRUE(
                row.contains(QStringLiteral("<td class=\"num\">%1</td><td class=\"num\">%2 %</td>")
                                 .arg(m.defectUnits)
                                 .arg(100.0 * m.defectUnits / known.total.units, 0, 'f', 1)))
                << row.toStdString();
            EXPECT_TRUE(
                row.contains(QStringLiteral("<td class=\"num\">%1</td><td class=\"num\">%2</td>")
                                 .arg(m.n)
                                 .arg(bad)))
                << row.toStdString();
        } else if (varies) {
            ++variable;
            EXPECT_TRUE(dom.contains(histogram)) << histogram.toStdString();
        } else {
            ++constants;
            EXPECT_FALSE(dom.contains(histogram)) << histogram.toStdString();
        }
    }
    EXPECT_EQ(constants, 21 * 4) << "and the 21 INFO of those steps";
    EXPECT_GE(variable, 18);
    EXPECT_GE(counts, 5);
    // No Cpk anywhere for the counts: neither a caption nor the capability table.
    EXPECT_FALSE(dom.contains(QRegularExpression("bytes_missing: n \\d+, Cpk")));
    const QString capability = element(dom, "<table id=\"measurements\">", "</table>");
    ASSERT_FALSE(capability.isEmpty());
    EXPECT_FALSE(capability.contains("bytes_missing"));
    EXPECT_EQ(capability.count("<tr>") - 1, variable);
    // The constants and the values without limits: one line each.
    const QString compact = element(dom, "<table id=\"constants\">", "</table>");
    EXPECT_EQ(compact.count("<tr>") - 1, 21 * 5 + 9) << "105 constant, 9 INFO that vary";
    EXPECT_EQ(compact.count("<td>temperature</td>"), 30);
    for (const char *part : {"<table id=\"attributes\">", "<line class=\"mean\"",
                             "<line class=\"limit\"", "<p class=\"legend\">"})
        EXPECT_TRUE(dom.contains(part)) << part;

    // Under 3 000 px: the lowest row with ink on a page drawn 6 000 px tall.
    const QString shot = path("tall.png");
    chromium({"--window-size=1200,6000", "--screenshot=" + shot}, file);
    QImage image(shot);
    ASSERT_FALSE(image.isNull());
    int lowest = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width() - 20; x += 3)
            if (qGray(image.pixel(x, y)) < 200) {
                lowest = y;
                break;
            }
    RecordProperty("page_height_px", lowest);
    EXPECT_LT(lowest, 3000) << "the page is " << lowest << " px tall";
    keep(shot, "-tall");
}
