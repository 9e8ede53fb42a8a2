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
        p.start(m_chromium, args + what + QStringList{QUrl::fromLocalFile(page).toString()});
        const bool done = p.waitForFinished(90000);
        EXPECT_TRUE(done && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
            << p.readAllStandardError().right(2000).toStdString();
        if (!done)
            p.kill(), p.waitForFinished();
        return p.readAllStandardOutput();
    }

    // A page of a small line with hostile names, written by the report command.
    QString page()
    {
        LineOptions o;
        o.units = 40;
        o.stations = QStringList{"line-1", QString::fromUtf8(kHostileStation)};
        o.stepNames = QStringList{QString::fromUtf8(kHostileStep)};
        o.spread = 2.5;
        QDir().mkpath(path("in"));
        QString text;
        QTextStream out(&text);
        EXPECT_EQ(importRecordFiles(writeRecordFiles(generateUnits(o, 0, o.units), path("in")),
                                    sqliteUrl(), out),
                  0);
        ReportRequest request;
        request.dbUrl = sqliteUrl();
        request.format = ReportFormat::Html;
        request.outFile = path("report.html");
        EXPECT_EQ(writeReport(request, out, out), 0);
        out.flush();
        EXPECT_TRUE(QFile::exists(request.outFile)) << text.toStdString();
        return request.outFile;
    }

    QString m_chromium;
    int m_runs = 0;
};

} // namespace

TEST_F(ReportBrowser, DomHoldsTheTablesAndChartsAndNamesStayText)
{
    const QString dom = QString::fromUtf8(chromium({"--dump-dom"}, page()));
    ASSERT_FALSE(dom.isEmpty());
    for (const char *part :
         {"<table id=\"yield\">", "<table id=\"pareto\">", "<table id=\"measurements\">",
          "<svg class=\"chart yield\"", "<svg class=\"chart pareto\"",
          "<svg class=\"chart histogram\"", "<rect class=\"fail\"", "<line class=\"limit\"",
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
    // A copy to look at, where asked for.
    const QString keep = qEnvironmentVariable("KOVRA_REPORT_SCREENSHOT");
    if (!keep.isEmpty()) {
        QFile::remove(keep);
        QFile::copy(shot, keep);
        QFile::copy(path("report.html"), keep + ".html");
    }
    // Charts and text cover a good part of the page; a page that failed to
    // render is one colour.
    qint64 inked = 0;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            inked += qGray(image.pixel(x, y)) < 200;
    const double share = double(inked) / ((image.width() / 2) * (image.height() / 2));
    EXPECT_GT(share, 0.01) << "share of dark pixels " << share;
}
