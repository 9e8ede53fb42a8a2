// The console on a touch screen (KOVRA_TOUCH=1 here, the linuxfb platform on the device): the
// tab bar's scroll buttons are finger-wide, the tab texts stay, and the first touch on a text
// field asks for the on-screen keyboard.
#include <QtTest>

#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

#include "app/mainwindow.h"
#include "app/touch.h"

namespace {

QStringList tabTexts(QWidget &w)
{
    QStringList texts;
    auto *tabs = w.findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    for (int i = 0; i < tabs->count(); ++i)
        texts << tabs->tabText(i);
    return texts;
}

} // namespace

class TouchTest : public QObject
{
    Q_OBJECT

private slots:
    void scrollButtonsAreFingerWideAndTheTabsStay()
    {
        qputenv("KOVRA_MEM_DEVICE", "/nonexistent/kovra-mem");
        qputenv("KOVRA_TOUCH", "0");
        QStringList plain;
        {
            MainWindow w;
            plain = tabTexts(w);
        }
        qputenv("KOVRA_TOUCH", "1");
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(tabTexts(w), plain);
        const QList<QToolButton *> buttons =
            w.findChild<QTabBar *>()->findChildren<QToolButton *>();
        QCOMPARE(buttons.size(), 2);
        for (QToolButton *b : buttons) {
            QVERIFY(b->isVisible());
            QVERIFY2(b->width() >= 40, qPrintable(QString::number(b->width())));
        }
        QCOMPARE(w.style()->styleHint(QStyle::SH_RequestSoftwareInputPanel),
                 int(QStyle::RSIP_OnMouseClick));
    }
};

QTEST_MAIN(TouchTest)
#include "touch_test.moc"
