// The console without a usable memory device: whatever stands where the physical memory should
// be (the real /dev/mem of a machine that is not the device, a missing path, a file too short to
// hold the chip windows, a directory, a device that cannot be mapped), the console starts, the
// driver says what went wrong, "PsramInit failed." follows, no exchange ever starts, and every
// page still works: each button does its job without an answer, commands stay pending and the
// getters return their reset values.
#include <QtTest>

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTextEdit>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "api/kovra-channels.h"
#include "api/kovra-q580-func.h"
#include "app/mainwindow.h"
#include "engine/PsramEncode.h"
#include "engine/image_layout.h"
#include "tests/support/widget_support.h"
#include "tests/support/window_access.h"

namespace {

// What the process writes on standard output and standard error while it is held.
class Capture
{
public:
    Capture()
    {
        for (int i = 0; i < 2; ++i) {
            QVERIFY(m_files[i].open());
            std::fflush(i ? stderr : stdout);
            m_saved[i] = dup(i + 1);
            dup2(m_files[i].handle(), i + 1);
        }
    }
    ~Capture() { release(); }
    void release()
    {
        for (int i = 0; i < 2; ++i) {
            if (m_saved[i] < 0)
                continue;
            std::fflush(i ? stderr : stdout);
            dup2(m_saved[i], i + 1);
            close(m_saved[i]);
            m_saved[i] = -1;
            m_files[i].seek(0);
            m_text[i] = QString::fromLocal8Bit(m_files[i].readAll());
        }
    }
    QString out() const { return m_text[0]; }
    QString err() const { return m_text[1]; }

private:
    QTemporaryFile m_files[2];
    int m_saved[2] = {-1, -1};
    QString m_text[2];
};

bool machineIsImx6()
{
    QFile f(QStringLiteral("/proc/device-tree/compatible"));
    return f.open(QIODevice::ReadOnly) && f.readAll().contains("fsl,imx6");
}

using kovra_support::widget;

} // namespace

class NoMemoryTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void startsWithoutExchange_data();
    void startsWithoutExchange();
    void everyPageWorks();
    void programReportsAndKeepsRunning();

private:
    QTemporaryDir m_dir;
    MainWindow *startConsole(Capture *capture = nullptr);
};

void NoMemoryTest::init()
{
    QVERIFY(m_dir.isValid());
    // A path that does not exist, unless a test names another device.
    qputenv("KOVRA_MEM_DEVICE", QFile::encodeName(m_dir.filePath("missing.mem")));
}

// The console as main() builds it, through its start-up step (the third clock tick).
MainWindow *NoMemoryTest::startConsole(Capture *capture)
{
    auto *w = new MainWindow;
    pMainWindow = w;
    w->show();
    for (int i = 0; i < 3; ++i)
        WindowAccess::tick(*w);
    if (capture)
        capture->release();
    return w;
}

void NoMemoryTest::startsWithoutExchange_data()
{
    QTest::addColumn<QString>("device"); // empty: KOVRA_MEM_DEVICE unset, so /dev/mem
    QTest::addColumn<QStringList>("driverSays");

    const QString missing = m_dir.filePath("missing.mem");
    const QString shortFile = m_dir.filePath("short.mem");
    QFile f(shortFile);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QVERIFY(f.resize(4096));
    f.close();
    const QString directory = m_dir.filePath("a-directory");
    QVERIFY(QDir().mkpath(directory));

    if (!machineIsImx6())
        QTest::newRow("dev-mem-not-imx6")
            << QString() << QStringList{"this machine is not an i.MX 6", "Open /dev/mem failed."};
    QTest::newRow("missing") << missing << QStringList{"Open " + missing + " failed."};
    QTest::newRow("short-file") << shortFile
                                << QStringList{"holds 4096 bytes",
                                               "Open " + shortFile + " failed."};
    // A full-size memory file reached through a link: a link planted in a shared directory
    // must not redirect the writes, so it is not followed.
    const QString target = m_dir.filePath("target.mem");
    QFile t(target);
    QVERIFY(t.open(QIODevice::WriteOnly));
    QVERIFY(t.resize(qint64(kovra::kMemFileMinSize)));
    t.close();
    const QString link = m_dir.filePath("link.mem");
    QVERIFY(QFile::link(target, link));
    const QString fifo = m_dir.filePath("fifo.mem");
    QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    // Anything but /dev/mem and a regular file is refused before it is opened: as root, a
    // mistyped partition name would otherwise be overwritten every 10 ms.
    const struct {
        const char *tag;
        QString device;
        const char *why;
    } refused[] = {
        {"directory", directory, "is a directory"},
        {"dev-null", QStringLiteral("/dev/null"), "is a character device other than /dev/mem"},
        {"dev-zero", QStringLiteral("/dev/zero"), "is a character device other than /dev/mem"},
        {"fifo", fifo, "is a FIFO"},
        {"symlink", link, "is a symbolic link"},
    };
    for (const auto &r : refused)
        QTest::newRow(r.tag) << r.device
                             << QStringList{r.device + " " + r.why,
                                            "only /dev/mem or a memory file",
                                            "Open " + r.device + " failed."};
}

void NoMemoryTest::startsWithoutExchange()
{
    QFETCH(QString, device);
    QFETCH(QStringList, driverSays);
    if (device.isEmpty())
        qunsetenv("KOVRA_MEM_DEVICE");
    else
        qputenv("KOVRA_MEM_DEVICE", QFile::encodeName(device));

    Capture capture;
    MainWindow *w = startConsole(&capture);

    for (const QString &line : driverSays)
        QVERIFY2(capture.out().contains(line), qPrintable(line + " not in:\n" + capture.out()));
    QVERIFY2(capture.out().contains("map_imx_regs failed"), qPrintable(capture.out()));
    QVERIFY2(!capture.out().contains("sucessed"), qPrintable(capture.out())); // nothing mapped
    QVERIFY2(capture.err().contains("imx_init_drv() callling..."), qPrintable(capture.err()));
    QVERIFY2(capture.err().contains("PsramInit failed."), qPrintable(capture.err()));
    // Start-up stops there: no timer, no exchange.
    QVERIFY(!capture.out().contains("timer_create() callling..."));
    QVERIFY(!capture.err().contains("PsramEncodeInit() success."));
    QVERIFY(!PsramEncodeRunning());

    // The window runs on: a handshake shows the board as not connected, code 0x0000.
    widget<QPushButton>(w, "pushButton_2")->click();
    QVERIFY(!widget<QCheckBox>(w, "checkBox_4")->isChecked());
    QVERIFY(widget<QRadioButton>(w, "radioButton_16")->isChecked());
    QCOMPARE(widget<QTextEdit>(w, "textEdit_8")->toPlainText(), QStringLiteral("0x0000"));
    QTest::qWait(50);
    QVERIFY(w->isVisible());
    delete w;
    pMainWindow = nullptr;
}

void NoMemoryTest::everyPageWorks()
{
    Capture capture;
    MainWindow *w = startConsole(&capture);
    QVERIFY(!PsramEncodeRunning());

    // Every button of every page, page by page, as an operator would press them ("退出" aside).
    auto *tabs = widget<QTabWidget>(w, "tabWidget");
    QCOMPARE(tabs->count(), 16);
    int pressed = 0;
    for (int page = 0; page < tabs->count(); ++page) {
        tabs->setCurrentIndex(page);
        for (QPushButton *b : tabs->widget(page)->findChildren<QPushButton *>()) {
            if (b->objectName() == QLatin1String("pushButton_4"))
                continue;
            w->statusBar()->clearMessage();
            b->click();
            QCoreApplication::processEvents();
            ++pressed;
        }
    }
    QVERIFY2(pressed > 100, qPrintable(QString::number(pressed)));
    QTest::qWait(200); // twenty exchange cycles, had there been an engine
    QVERIFY(w->isVisible());

    // Commands stay pending: nothing takes them.
    for (kovra_flag_t *flag :
         {&GetAI24_BrdConnectCmd, &GetAI12_BrdConnectCmd, &GetAO1_BrdConnectCmd,
          &GetAO2_BrdConnectCmd, &GetDO24_BrdConnectCmd})
        QCOMPARE(int(flag->load()), 1);
    for (const kovra::Ai24Channel &c : kovra::kAi24)
        for (kovra_flag_t *flag : c.cmd)
            QCOMPARE(int(flag->load()), 1);
    for (const kovra::Ai12Channel &c : kovra::kAi12) {
        QCOMPARE(int(c.cmd[kovra::kAi12Start]->load()), 1);
        QCOMPARE(int(c.cmd[kovra::kAi12Stop]->load()), 1);
    }

    // Getters return their reset values.
    for (auto getter :
         {KOVRAGetAI24BrdConnectStatus, KOVRAGetAI12BrdConnectStatus, KOVRAGetAO1BrdConnectStatus,
          KOVRAGetAO2BrdConnectStatus, KOVRAGetDO24BrdConnectStatus}) {
        uint16_t status = 0xFFFF;
        QCOMPARE(getter(&status), 0);
        QCOMPARE(int(status), 0);
    }
    for (int ch = 1; ch <= 4; ++ch) {
        QCOMPARE(KOVRAGetAI24AdcModeReg(ch), 0u);
        QCOMPARE(KOVRAGetAI24AdcConfigReg(ch), 0u);
        QCOMPARE(KOVRAGetAI24AdcStatusReg(ch), 0u);
        QCOMPARE(KOVRAGetAI24AdcOffsetCalReg(ch), 0u);
        QCOMPARE(KOVRAGetAI24AdcFullScaleCalReg(ch), 0u);
        QCOMPARE(KOVRAGetAI24AdcExtPgaGain(ch), 1u);
    }
    for (uint8_t ch = 1; ch <= 12; ++ch) {
        QCOMPARE(int(KOVRAGetAO1FaultStatus(ch)), 0);
        QCOMPARE(int(KOVRAGetAO2FaultStatus(ch)), 0);
    }
    for (unsigned ch = 1; ch <= 8; ++ch)
        QCOMPARE(int(KOVRAGetDI8InputStatus(ch)), 0);

    // The self-check page shows the start-up state of the results: every channel failed, the
    // memory check with code 0001H.
    tabs->setCurrentIndex(0);
    widget<QPushButton>(w, "pushButton")->click();
    QCOMPARE(w->statusBar()->currentMessage(), QStringLiteral("获取自检结果..."));
    QVERIFY(widget<QRadioButton>(w, "radioButton_2")->isChecked());
    QVERIFY(widget<QRadioButton>(w, "radioButton_14")->isChecked());
    QCOMPARE(widget<QLabel>(w, "label_16")->text(), QStringLiteral("内存校验错误,代码:0001H"));
    delete w;
    pMainWindow = nullptr;
}

// The program itself, as an operator starts it on a machine without the memory device.
void NoMemoryTest::programReportsAndKeepsRunning()
{
    QProcess console;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("KOVRA_MEM_DEVICE", m_dir.filePath("missing.mem"));
    console.setProcessEnvironment(env);
    console.start(QStringLiteral(KOVRA_CONSOLE_PATH), QStringList());
    QVERIFY(console.waitForStarted(5000));
    QByteArray err;
    QElapsedTimer t;
    t.start();
    while (!err.contains("PsramInit failed.") && t.elapsed() < 10000) {
        console.waitForReadyRead(100);
        err += console.readAllStandardError();
    }
    QVERIFY2(err.contains("PsramInit failed."), err.constData());
    QVERIFY(!console.waitForFinished(500)); // still running after its start-up step
    const QByteArray out = console.readAllStandardOutput();
    QVERIFY2(out.contains("Open " + QFile::encodeName(m_dir.filePath("missing.mem")) + " failed."),
             out.constData());
    QVERIFY2(out.contains("map_imx_regs failed"), out.constData());
    console.terminate();
    QVERIFY(console.waitForFinished(5000));
}

QTEST_MAIN(NoMemoryTest)
#include "no_memory_test.moc"
