// The main() of the Qt Test binaries that build the window in-process: the form's lamp bitmaps,
// the offscreen platform unless the environment names another, the form's 72 dpi fonts, and a
// memory device of the test's own so that nothing can reach a real /dev/mem (a case that wants
// one sets KOVRA_MEM_DEVICE itself). KOVRA_QTEST_MAIN(TestClass, before) first calls
// before(), for a case about the environment the application starts in.
#ifndef KOVRA_TESTS_QTEST_MAIN_H
#define KOVRA_TESTS_QTEST_MAIN_H

#include <QApplication>
#include <QTemporaryDir>
#include <QtTest>

#include "app/font_dpi.h"

// Q_INIT_RESOURCE names a function of the global namespace: this stays outside any.
inline void kovraQtestPrepare(const QTemporaryDir &dir)
{
    Q_INIT_RESOURCE(qled);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("KOVRA_MEM_DEVICE", QFile::encodeName(dir.filePath(QStringLiteral("mem"))));
    useFormFontDpi();
}

inline void kovraQtestNothingBefore() {}

#define KOVRA_QTEST_MAIN_(TestClass, before, ...)                                                  \
    int main(int argc, char **argv)                                                                \
    {                                                                                              \
        before();                                                                                  \
        const QTemporaryDir dir;                                                                   \
        kovraQtestPrepare(dir);                                                                    \
        QApplication app(argc, argv);                                                              \
        TestClass test;                                                                            \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
#define KOVRA_QTEST_MAIN(...) KOVRA_QTEST_MAIN_(__VA_ARGS__, kovraQtestNothingBefore, )

#endif
