// The form's 72 dpi rendering holds when the environment sets QT_FONT_DPI to
// nothing (a unit file's "Environment=QT_FONT_DPI=", a shell's "export
// QT_FONT_DPI="): Qt would take the screen's dpi, and the form's texts
// would overflow their fields and the tabs their bar.
#include <QtTest>

#include <QFontInfo>
#include <QScreen>
#include <QTabWidget>

#include "api/kovra-q580-func.h"
#include "app/mainwindow.h"
#include "tests/support/qtest_main.h"

class FontDpiTest : public QObject
{
    Q_OBJECT

private slots:
    void emptyQtFontDpiIsTreatedAsUnset()
    {
        QCOMPARE(QGuiApplication::primaryScreen()->logicalDotsPerInch(), 72.0);

        QTemporaryDir dir;
        qputenv("KOVRA_MEM_DEVICE", QFile::encodeName(dir.filePath("missing.mem")));
        MainWindow w;
        pMainWindow = &w;
        w.show();
        auto *tabs = w.findChild<QTabWidget *>(QStringLiteral("tabWidget"));
        QVERIFY(tabs);
        // 1 pt = 1 pixel, as the fixed geometry expects.
        QCOMPARE(QFontInfo(tabs->font()).pixelSize(), tabs->font().pointSize());
        pMainWindow = nullptr;
    }
};

// QT_FONT_DPI set, to nothing, as a unit file's "Environment=QT_FONT_DPI=" leaves it.
static void emptyFontDpi()
{
    qputenv("QT_FONT_DPI", QByteArray());
}

KOVRA_QTEST_MAIN(FontDpiTest, emptyFontDpi)

#include "font_dpi_test.moc"
