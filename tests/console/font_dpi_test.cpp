// The form's 72 dpi rendering holds when the environment sets QT_FONT_DPI to
// nothing (a unit file's "Environment=QT_FONT_DPI=", a shell's "export
// QT_FONT_DPI="): Qt would take the screen's dpi, and the form's texts
// would overflow their fields and the tabs their bar.
#include <QtTest>

#include <QFontInfo>
#include <QScreen>
#include <QTabWidget>

#include "api/kovra-q580-func.h"
#include "app/font_dpi.h"
#include "app/mainwindow.h"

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

int main(int argc, char **argv)
{
    Q_INIT_RESOURCE(qled);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_FONT_DPI", QByteArray());
    useFormFontDpi();
    QApplication app(argc, argv);
    FontDpiTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "font_dpi_test.moc"
