// The console on a touch screen (KOVRA_TOUCH=1 here, the linuxfb platform on the device): the
// tab bar's scroll buttons are finger-wide, the tab texts stay, and the first touch on a text
// field asks for the on-screen keyboard.
#include <QtTest>

#include <QScreen>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolButton>
#include <QWindow>
#include <climits>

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

    // The keyboard's window is the keys' size, across the bottom of the screen, or across the
    // top when the field being typed into sits where the keys would be.
    void keyboardLeavesTheFieldInSight()
    {
        qputenv("KOVRA_MEM_DEVICE", "/nonexistent/kovra-mem");
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto *tabs = w.findChild<QTabWidget *>(QStringLiteral("tabWidget"));
        // the serial send text, low on its page, and the editable field highest on its page
        QWidget *high = nullptr;
        int highest = INT_MAX;
        for (QTextEdit *t : w.findChildren<QTextEdit *>()) {
            const int bottom = t->mapTo(&w, QPoint(0, t->height())).y();
            if (!t->isReadOnly() && t->isEnabled() && bottom < highest) {
                highest = bottom;
                high = t;
            }
        }
        QVERIFY(high);
        struct Field {
            QWidget *field;
            bool low; // in the lower part of the screen
        };
        for (const Field &f : {Field{w.findChild<QWidget *>(QStringLiteral("textEdit_38")), true},
                               Field{high, false}}) {
            QWidget *field = f.field;
            QVERIFY(field);
            for (QWidget *p = field; p; p = p->parentWidget())
                if (tabs->indexOf(p) >= 0)
                    tabs->setCurrentWidget(p);
            field->setFocus();
            QGuiApplication::inputMethod()->show();
            QWindow *keys = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT(
                [&] {
                    for (QWindow *t : QGuiApplication::topLevelWindows())
                        if (t != w.windowHandle() && t->isVisible())
                            keys = t;
                    return keys != nullptr;
                }(),
                5000);
            QVERIFY2(keys->height() > 100 && keys->height() < 500,
                     qPrintable(QString::number(keys->height())));
            const QRect screen = keys->screen()->geometry();
            QCOMPARE(keys->width(), screen.width());
            const QRect at = field->rect().translated(field->mapTo(&w, QPoint(0, 0)));
            QCOMPARE(keys->y(), f.low ? 0 : screen.height() - keys->height());
            QVERIFY2(f.low || at.bottom() < keys->y(), "no field high enough on this screen");
            QVERIFY(!keys->geometry().intersects(at));
            QGuiApplication::inputMethod()->hide();
            QTRY_VERIFY(!keys->isVisible());
        }
    }
};

QTEST_MAIN(TouchTest)
#include "touch_test.moc"
