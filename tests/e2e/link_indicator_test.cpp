// The link indicator at the right of the status bar, against kovra-sim playing each state: the
// co-processor answering, pausing (it stops answering), boards that the handshakes find absent,
// and no engine at all (the memory device cannot be opened). And the indicator takes nothing
// from the form: every widget keeps its geometry with or without it.
#include <QtTest>

#include "tests/support/console_sim.h"

#include "app/link_indicator.h"

#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>

using namespace kovra_support;
using namespace std::chrono_literals;

namespace {

const char *const kHandshakeButtons[] = {"pushButton_2", "pushButton_3", "pushButton_23",
                                         "pushButton_24", "pushButton_25"};

LinkIndicator *indicator(QWidget *w)
{
    auto *i = w->findChild<LinkIndicator *>(QStringLiteral("linkIndicator"));
    if (!i)
        qFatal("no link indicator");
    return i;
}

// Every named widget's rectangle in window coordinates.
QMap<QString, QRect> geometries(QWidget *window)
{
    QMap<QString, QRect> g;
    for (QWidget *c : window->findChildren<QWidget *>()) {
        if (c->objectName().isEmpty() || qobject_cast<LinkIndicator *>(c))
            continue;
        g.insert(c->objectName(), QRect(c->mapTo(window, QPoint(0, 0)), c->size()));
    }
    return g;
}

// Whether a window on the screen shows the indicator's detail, whatever kind of window it is.
bool detailShown(LinkIndicator *ind)
{
    for (QWidget *t : QApplication::topLevelWidgets())
        if (auto *l = qobject_cast<QLabel *>(t))
            if (l->isVisible() && l->text() == ind->detail())
                return true;
    return false;
}

} // namespace

class LinkIndicatorTest : public QObject
{
    Q_OBJECT

private slots:
    void showsTheLink_data();
    void showsTheLink();
    void leavesEveryWidgetWhereItWas();
    void aTouchShowsTheDropsUntilTheNextTouchElsewhere();
};

void LinkIndicatorTest::showsTheLink_data()
{
    QTest::addColumn<QByteArray>("scenario"); // "-": no simulator, no memory device
    QTest::addColumn<int>("link");            // LinkIndicator::Link at the end
    QTest::addColumn<int>("absent");   // boards the handshakes find absent (all when none answers)
    QTest::addColumn<QString>("text"); // part of the indicator's text

    const int answering = int(LinkIndicator::Link::Answering);
    QTest::newRow("answering") << QByteArray() << answering << 0 << QStringLiteral("应答");
    QTest::newRow("paused") << QByteArray(R"({"faults": [{"at": 1.5, "type": "pause"}]})")
                            << int(LinkIndicator::Link::Silent) << 31 << QStringLiteral("无应答");
    // AI-12 and DO-24 pulled
    QTest::newRow("absent-board")
        << QByteArray(R"({"boards": {"AI-12": {"connected": false, "status": "0x00E1"},
                                     "DO-24": {"connected": false}}})")
        << answering << (1 << 1 | 1 << 4) << QStringLiteral("未连接 AI-12 DO-24");
    QTest::newRow("engine-not-started") << QByteArray("-") << int(LinkIndicator::Link::NoEngine)
                                        << 31 << QStringLiteral("驱动未启动");
}

void LinkIndicatorTest::showsTheLink()
{
    QFETCH(QByteArray, scenario);
    QFETCH(int, link);
    QFETCH(int, absent);
    QFETCH(QString, text);

    ConsoleSim console;
    if (scenario == "-") {
        qputenv("KOVRA_MEM_DEVICE", console.path("no-such-dir/kovra.mem").toLocal8Bit());
        console.startWindow();
    } else {
        QVERIFY(console.start(scenario));
    }
    QWidget *w = console.window();
    LinkIndicator *ind = indicator(w);

    if (scenario != "-")
        QVERIFY2(waitFor([&] { return ind->link() == LinkIndicator::Link::Answering; }, 3000ms),
                 "the co-processor never answered");
    if (scenario.contains("pause")) // after the pause starts, it goes silent within 1.5 s
        QVERIFY(waitFor([&] { return ind->link() == LinkIndicator::Link::Silent; }, 3000ms));
    for (int round = 0; round < 2; ++round) { // a press shows the answer to the one before
        for (const char *b : kHandshakeButtons)
            widget<QPushButton>(w, b)->click();
        QTest::qWait(100);
    }
    QTRY_COMPARE_WITH_TIMEOUT(int(ind->link()), link, 3000);
    QCOMPARE(ind->absentBoards(), absent);
    QVERIFY2(ind->text().contains(text), qPrintable(ind->text()));
    // the pages' messages keep the status bar: the last handshake's message is still there
    QCOMPARE(widget<QStatusBar>(w, "statusBar")->currentMessage(),
             QStringLiteral("DO-24CH开关输出板握手..."));
}

void LinkIndicatorTest::leavesEveryWidgetWhereItWas()
{
    qputenv("KOVRA_MEM_DEVICE", "/nonexistent/kovra.mem");
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCoreApplication::processEvents();
    const QMap<QString, QRect> with = geometries(&w);
    delete indicator(&w);
    w.statusBar()->layout()->activate();
    w.layout()->activate();
    QCoreApplication::processEvents();
    const QMap<QString, QRect> without = geometries(&w);
    QCOMPARE(with.keys(), without.keys());
    for (auto it = with.cbegin(); it != with.cend(); ++it)
        QVERIFY2(it.value() == without.value(it.key()),
                 qPrintable(QStringLiteral("%1 moved").arg(it.key())));
}

// On the device there is no hover: a touch is the one way to read the drops.
void LinkIndicatorTest::aTouchShowsTheDropsUntilTheNextTouchElsewhere()
{
    qputenv("KOVRA_MEM_DEVICE", "/nonexistent/kovra.mem");
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    LinkIndicator *ind = indicator(&w);
    QTouchDevice *panel = QTest::createTouchDevice();
    const QPoint onIndicator = ind->mapTo(&w, ind->rect().center());
    QTest::touchEvent(&w, panel).press(0, onIndicator, &w);
    QTest::touchEvent(&w, panel).release(0, onIndicator, &w);
    QVERIFY2(detailShown(ind), "a touch shows nothing");
    QVERIFY(ind->detail().contains(QStringLiteral("丢弃 (自启动以来):")));
    QTest::qWait(1500); // past the touch, and past the indicator's refreshes
    QVERIFY2(detailShown(ind), "the list went before the next touch");

    // A touch elsewhere puts it away, and still does what it touched: the tab bar changes page.
    auto *tabs = widget<QTabWidget>(&w, "tabWidget");
    QTabBar *bar = tabs->tabBar();
    const int before = tabs->currentIndex();
    const QPoint onTab = bar->mapTo(&w, bar->tabRect(before == 1 ? 2 : 1).center());
    QTest::touchEvent(&w, panel).press(0, onTab, &w);
    QTest::touchEvent(&w, panel).release(0, onTab, &w);
    QTRY_VERIFY_WITH_TIMEOUT(!detailShown(ind), 2000);
    QCOMPARE(tabs->currentIndex(), before == 1 ? 2 : 1);
}

QTEST_MAIN(LinkIndicatorTest)
#include "link_indicator_test.moc"
