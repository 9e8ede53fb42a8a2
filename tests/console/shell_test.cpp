// The console's shell, on the real window (offscreen platform): the frame and
// its pages, page 0's widgets, the clock and the engine start-up, the self-check
// handlers, the receive paths and their limits, the shutdown, the lamp widget
// and its bitmaps.
#include <QtTest>

#include <QCheckBox>
#include <QFontInfo>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextEdit>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <vector>

#include "api/kovra-q580-func.h"
#include "app/mainwindow.h"
#include "app/ui_mainwindow.h"
#include "engine/PsramEncode.h"
#include "tests/support/qtest_main.h"
#include "tests/support/window_access.h"
#include "widgets/myled.h"

namespace {

// The four tables below are indexed by channel, counted from 0, and the tests rely on the same
// index meaning the same channel in each of them and in WindowAccess. Entry 2 here is the sample
// count that kAi24Rx[2], the AI-24 CH3 function, writes.
int32_t *const kAi24Counts[] = {&CurAI24DataRcvCnt1, &CurAI24DataRcvCnt2, &CurAI24DataRcvCnt3,
                                &CurAI24DataRcvCnt4};
const AIRcvCallback kAi24Rx[] = {AI24_Ch1_Callback, AI24_Ch2_Callback, AI24_Ch3_Callback,
                                 AI24_Ch4_Callback};
// AI-12 has no table of sample counts beside it, so analogReceive checks the count for AI-24 alone
// and only the buffer contents for these eight.
const AIRcvCallback kAi12Rx[] = {AI12_Ch1_Callback, AI12_Ch2_Callback, AI12_Ch3_Callback,
                                 AI12_Ch4_Callback, AI12_Ch5_Callback, AI12_Ch6_Callback,
                                 AI12_Ch7_Callback, AI12_Ch8_Callback};
const CanRcvCallback kCanRx[] = {MainWindow::Can_Ch1_Callback, MainWindow::Can_Ch2_Callback};
// Ports 0 and 1 are RS232, ports 2 to 5 are RS485-1 to RS485-4. A test that names one port by
// number has to follow this order: RS485-2 is port 3.
const UartRcvCallback kSerialRx[] = {
    MainWindow::RS232_Ch1_Callback, MainWindow::RS232_Ch2_Callback, MainWindow::RS485_Ch1_Callback,
    MainWindow::RS485_Ch2_Callback, MainWindow::RS485_Ch3_Callback, MainWindow::RS485_Ch4_Callback};

// The expected texts are Chinese literals in a UTF-8 source, so they are decoded as UTF-8.
// Comparing them through Latin-1 would turn each character into several and fail.
QString utf8(const char *s)
{
    return QString::fromUtf8(s);
}

// Finds a widget by object name and class together, so a widget of the right name but the wrong
// class also gives null. The warning puts the name in the log, which a bare QVERIFY on the pointer
// would not show; callers still have to check the result before they use it.
template <typename T> T *child(QWidget *w, const char *name)
{
    T *c = w->findChild<T *>(QString::fromLatin1(name));
    if (!c)
        qWarning("no widget %s of the expected class", name);
    return c;
}

} // namespace

// QtTest runs init() and cleanup() around each test function, and around each data row of those
// with a _data function, so a row starts with a fresh window. The API's variables are globals and
// outlive the window, so a test that changes them puts them back itself. Time does not have to
// pass: the tests call WindowAccess::tick() for the seconds and click the buttons directly.
class ShellTest : public QObject
{
    Q_OBJECT

    QTemporaryDir tmp;
    // Owned here and replaced for each test. It is declared after the temporary directory, so if
    // it still held a window at the end, that window would go before the directory its memory file
    // lies in.
    std::unique_ptr<MainWindow> window;
    // Reads through the current window, so it may only be used between init() and the moment the
    // window is reset. A pointer taken from it does not survive into the next test.
    Ui_MainWindow *ui() const { return WindowAccess::ui(*window); }
    // Only the path is built; no test creates a file of this name. sparseMemory() uses another
    // name, so this one stays missing after the engine tests have run.
    QString missingMemory() const { return tmp.filePath("no-such-memory"); }

    // A sparse stand-in for the physical address space, so the driver maps
    // its windows and the engine really runs.
    QString sparseMemory()
    {
        // The name is fixed, so a second call opens the file the first one made instead of adding
        // another.
        const QString path = tmp.filePath("mem");
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT, 0600);
        // ftruncate sets the length without writing data: 0x0A200000 bytes are 162 MiB of address
        // space, while a file system with sparse files stores almost nothing. The length must
        // cover the highest address that is mapped, since touching a mapped page beyond the end of
        // a file raises SIGBUS.
        if (fd < 0 || ::ftruncate(fd, 0x0A200000) != 0)
            qFatal("cannot create %s", qPrintable(path));
        ::close(fd);
        // The descriptor is closed already; the file stays on disk and is opened again through its
        // path, which the caller puts into KOVRA_MEM_DEVICE.
        return path;
    }

    // Presses a button by name and compares the status bar text right after. click() runs the
    // connected slot before it returns, so no event loop is needed. A failed check here returns
    // from this helper only; QtTest still marks the test as failed, but the caller goes on with
    // its next line.
    void pressAndCheckStatus(const char *button, const char *message)
    {
        QPushButton *b = child<QPushButton>(window.get(), button);
        QVERIFY(b);
        // Emptied first, so that a message left by an earlier press of the same button cannot pass
        // for the answer to this one.
        ui()->statusBar->clearMessage();
        b->click();
        QCOMPARE(ui()->statusBar->currentMessage(), utf8(message));
    }

private slots:
    void initTestCase()
    {
        // A failure in initTestCase() makes QtTest skip the test functions, so nothing runs
        // without a usable directory.
        QVERIFY(tmp.isValid());
        // never /dev/mem: the driver fails cleanly on a file that is not there
        qputenv("KOVRA_MEM_DEVICE", QFile::encodeName(missingMemory()));
    }

    void init()
    {
        // Set again for each test, because the two shutdown tests point the variable at the sparse
        // file and the environment lasts for the whole process.
        qputenv("KOVRA_MEM_DEVICE", QFile::encodeName(missingMemory()));
        // The new window is built before reset() would delete an old one. cleanup() has already
        // emptied the pointer, so two windows do not exist side by side.
        window.reset(new MainWindow);
        // The receive functions are static and take no window argument; they reach the window
        // through this global. It has to be set before a test calls one of them.
        pMainWindow = window.get();
    }

    void cleanup()
    {
        // The checks below look at what the destructor leaves behind, so the window has to go
        // first. They run after each test: a window that left the engine running, or pMainWindow
        // pointing at freed memory, fails the test that caused it and not a later one.
        window.reset();
        QVERIFY(!PsramEncodeRunning());
        QVERIFY(pMainWindow == nullptr);
    }

    // ---------------------------------------------------------------- frame

    void frameOfTheWindow()
    {
        QCOMPARE(window->size(), QSize(1024, 768));
        QCOMPARE(window->windowTitle(), utf8("KOVRA-Q580嵌入式计算机测试软件V1.0"));
        // family() gives the name that was asked for, not the font found. That is why QFontInfo is
        // asked as well: it reports the font really used, and the check needs the WenQuanYi fonts
        // on the machine.
        QCOMPARE(window->font().family(), QStringLiteral("wenquanyi"));
        QCOMPARE(window->font().pointSize(), 12);
        // "wenquanyi" resolves to the installed WenQuanYi fonts
        QVERIFY2(QFontInfo(window->font()).family().startsWith(QStringLiteral("WenQuanYi")),
                 qPrintable(QFontInfo(window->font()).family()));
        QVERIFY(!window->autoFillBackground());
        QCOMPARE(window->centralWidget(), ui()->centralWidget);
        QCOMPARE(ui()->centralWidget->objectName(), QStringLiteral("centralWidget"));
        QTabWidget *tabs = ui()->tabWidget;
        // The tabs cover rows 1 to 741 of the 768, which leaves 26 rows below them, where the
        // status bar has its place.
        QCOMPARE(tabs->geometry(), QRect(0, 1, 1024, 741));
        QVERIFY(tabs->isEnabled());
        QCOMPARE(tabs->font().pointSize(), 16);
        QCOMPARE(tabs->font().weight(), int(QFont::Normal));
        QCOMPARE(tabs->font().family(), QStringLiteral("wenquanyi"));
        QCOMPARE(tabs->currentIndex(), 0);
        QCOMPARE(window->statusBar(), ui()->statusBar);
        QCOMPARE(ui()->statusBar->objectName(), QStringLiteral("statusBar"));
    }

    void pagesInTabOrder()
    {
        // The object names do not follow the tab order: tab_7 is the third page and tab_3 the
        // tenth. Code that selects a page by index depends on this order, so moving a page means
        // changing this table and such callers together.
        static const char *const pages[][2] = {
            {"tab", "系统配置/自检"},  {"tab_2", "AI-24板 CH1"},  {"tab_7", "AI-24板 CH2"},
            {"tab_8", "AI-24板 CH3"},  {"tab_10", "AI-24板 CH4"}, {"tab_4", "AO-12板"},
            {"tab_5", "DO-24"},        {"tab_6", "AI-12板"},      {"tab_9", "CAN1数显"},
            {"tab_3", "CAN2数显"},     {"tab_17", "RS232-1数显"}, {"tab_12", "RS232-2数显"},
            {"tab_13", "RS485-1数显"}, {"tab_14", "RS485-2数显"}, {"tab_15", "RS485-3数显"},
            {"tab_16", "RS485-4数显"}};
        QTabWidget *tabs = ui()->tabWidget;
        QCOMPARE(tabs->count(), 16);
        for (int i = 0; i < 16; ++i) {
            QCOMPARE(tabs->widget(i)->objectName(), QString::fromLatin1(pages[i][0]));
            QCOMPARE(tabs->tabText(i), utf8(pages[i][1]));
        }
    }

    void timersAndTheirSlots()
    {
        MainWindow &a = *window;
        // Timers 1 and 20 run from construction, at 1 second and at 33 ms, about 30 times a
        // second. The other eighteen exist but stand still, so a timer that starts by itself is
        // caught here.
        for (int n = 1; n <= 20; ++n) {
            QTimer *t = WindowAccess::timer(a, n);
            QVERIFY(t);
            QCOMPARE(t->parent(), window.get());
            const bool running = n == 1 || n == 20;
            QCOMPARE(t->isActive(), running);
            if (n == 1)
                QCOMPARE(t->interval(), 1000);
            if (n == 20)
                QCOMPARE(t->interval(), 33);
        }
        // A loop of its own, after the states have been read, since it takes the connections away.
        // The window is useless for further timer checks afterwards, and cleanup() discards it.
        for (int n = 1; n <= 20; ++n)
            QVERIFY2(WindowAccess::disconnectTimer(a, n),
                     qPrintable(QStringLiteral("timer%1").arg(n)));
    }

    // ---------------------------------------------------------------- page 0

    void pageZeroWidgets_data()
    {
        // One row per widget, 70 in all: six for each of the five boards, four for each of the
        // eight channels and eight single ones. A missing or moved widget then fails under its own
        // name while the other rows still run.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("cls");
        QTest::addColumn<QString>("parentName");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QRect>("geometry"); // position only checked when given (x >= 0)

        // The object name doubles as the row's tag, so it must not be used twice.
        auto row = [](const char *name, const char *cls, const char *parent, const char *text,
                      QRect geo) {
            QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(cls)
                                << QString::fromLatin1(parent) << QString::fromUtf8(text) << geo;
        };
        // The x of -1 marks a rectangle whose size alone counts. A default QRect() has a width of
        // 0 and switches the geometry check off altogether, so a row can ask for place and size,
        // for size only, or for neither.
        auto sized = [](int w, int h) { return QRect(-1, -1, w, h); };

        // board handshake frames
        struct Board {
            const char *frame, *title;
            QRect geo;
            const char *connected, *ok, *fault, *button, *code;
        };
        const Board boards[] = {
            {"frame_8",
             "AI-24-4CH数采板配置",
             {10, 40, 361, 91},
             "checkBox_4",
             "radioButton_15",
             "radioButton_16",
             "pushButton_2",
             "textEdit_8"},
            {"frame_9",
             "AI-12-8CH数采板配置",
             {381, 39, 361, 91},
             "checkBox_5",
             "radioButton_17",
             "radioButton_18",
             "pushButton_3",
             "textEdit_9"},
            {"frame_10",
             "AO-16-12CH模拟输出板1#配置",
             {10, 160, 361, 91},
             "checkBox_8",
             "radioButton_19",
             "radioButton_20",
             "pushButton_23",
             "textEdit_10"},
            {"frame_12",
             "AO-16-12CH模拟输出板2#配置",
             {381, 159, 361, 91},
             "checkBox_9",
             "radioButton_21",
             "radioButton_22",
             "pushButton_24",
             "textEdit_11"},
            {"frame_17",
             "DO-24CH开关输出板配置",
             {750, 40, 260, 211},
             "checkBox_10",
             "radioButton_25",
             "radioButton_26",
             "pushButton_25",
             "textEdit_12"},
        };
        // A board's frame hangs on the page and its controls on the frame, which is what the
        // parent column states. The same text may appear in several frames; the object name keeps
        // the rows apart.
        for (const Board &b : boards) {
            row(b.frame, "QFrame", "tab", "", b.geo);
            row(b.connected, "QCheckBox", b.frame, "已连接", QRect());
            row(b.ok, "QRadioButton", b.frame, "自检正常", QRect());
            row(b.fault, "QRadioButton", b.frame, "自检故障", QRect());
            row(b.button, "QPushButton", b.frame, "握手", sized(101, 31));
            row(b.code, "QTextEdit", b.frame, "", QRect());
        }

        struct Channel {
            const char *frame, *title;
            QRect geo;
            const char *ok, *fault, *box;
        };
        const Channel channels[] = {
            {"frame",
             "CAN1 自检结果",
             {8, 320, 191, 81},
             "radioButton",
             "radioButton_2",
             "checkBox_2"},
            {"frame_2",
             "CAN2 自检结果",
             {204, 320, 191, 81},
             "radioButton_3",
             "radioButton_4",
             "checkBox_6"},
            {"frame_3",
             "RS232-1 自检结果",
             {399, 320, 191, 81},
             "radioButton_5",
             "radioButton_6",
             "checkBox_3"},
            {"frame_7",
             "RS232-2自检结果",
             {595, 320, 191, 81},
             "radioButton_13",
             "radioButton_14",
             "checkBox_7"},
            {"frame_11",
             "RS485-1 自检结果",
             {8, 440, 191, 91},
             "radioButton_23",
             "radioButton_24",
             "checkBox_33"},
            {"frame_4",
             "RS485-2 自检结果",
             {206, 440, 191, 91},
             "radioButton_7",
             "radioButton_8",
             "checkBox_12"},
            {"frame_5",
             "RS485-3 自检结果",
             {403, 440, 191, 91},
             "radioButton_9",
             "radioButton_10",
             "checkBox_14"},
            {"frame_6",
             "RS485-4 自检结果",
             {600, 440, 181, 91},
             "radioButton_11",
             "radioButton_12",
             "checkBox_16"},
        };
        for (const Channel &c : channels) {
            row(c.frame, "QFrame", "tab", "", c.geo);
            row(c.ok, "QRadioButton", c.frame, "自检正常", QRect());
            row(c.fault, "QRadioButton", c.frame, "自检故障", QRect());
            row(c.box, "QCheckBox", c.frame, "接收收据不正确", QRect());
        }

        row("frame_56", "QFrame", "tab", "", {510, 570, 271, 71});
        row("label_16", "QLabel", "frame_56", "内存校验错误！", sized(241, 31));
        row("frame_55", "QFrame", "tab", "", {790, 320, 221, 321});
        row("pushButton", "QPushButton", "frame_55", "获取自检结果", sized(181, 41));
        row("pushButton_81", "QPushButton", "frame_55", "清除全部自检结果", sized(181, 41));
        row("label_32", "QLabel", "frame_55", "00:00:00", sized(151, 41));
        row("pushButton_4", "QPushButton", "frame_55", "退出", sized(181, 41));
        row("label_3", "QLabel", "tab", "自检中...", {20, 610, 461, 30});
    }

    void pageZeroWidgets()
    {
        QFETCH(QString, name);
        QFETCH(QString, cls);
        QFETCH(QString, parentName);
        QFETCH(QString, text);
        QFETCH(QRect, geometry);

        // Searched as a plain QWidget, so that a widget of the wrong class is found and reported
        // by the class comparison below, and not as missing.
        QWidget *w = window->findChild<QWidget *>(name);
        QVERIFY(w);
        // The exact class name is compared, which is stricter than a cast: a QLabel is also a
        // QFrame, but it would fail a row that asks for "QFrame".
        QCOMPARE(QString::fromLatin1(w->metaObject()->className()), cls);
        QCOMPARE(w->parentWidget()->objectName(), parentName);
        // A plain QFrame has no text property; the QVariant is then invalid and the text column is
        // not compared.
        const QVariant t = w->property("text");
        if (t.isValid())
            QCOMPARE(t.toString(), text);
        // A row with {10, 40, 361, 91} is compared whole; sized(101, 31) gives x = -1 and falls to
        // the size comparison; QRect() has x = 0 but width 0 and matches neither branch.
        if (geometry.x() >= 0 && geometry.width() > 0)
            QCOMPARE(w->geometry(), geometry);
        else if (geometry.width() > 0)
            QCOMPARE(w->size(), geometry.size());
        // every control of the page lies inside its parent
        QVERIFY2(w->parentWidget()->rect().contains(w->geometry()) ||
                     w->parentWidget()->objectName() == QLatin1String("tab"),
                 qPrintable(name));
    }

    void pageZeroConventions()
    {
        QWidget *page = ui()->tab;
        // 27 labels: 15 frame titles, five "故障代码", "计秒：", two version
        // labels, "状态：", "自检中...", the memory text and the clock
        const QList<QLabel *> labels = page->findChildren<QLabel *>();
        // findChildren searches the whole subtree by default, so the labels inside the frames are
        // counted along with those directly on the page.
        QCOMPARE(labels.size(), 27);
        QStringList texts;
        for (QLabel *l : labels) {
            texts << l->text();
            // The clock is left out because it has its own 24 point font, checked further down.
            if (l != ui()->label_32)
                QCOMPARE(l->font().pointSize(), 12);
        }
        // Texts are looked up in the list and not by position, so the order in which the labels
        // were created does not matter here.
        QCOMPARE(texts.count(utf8("故障代码")), 5);
        for (const char *s : {"计秒：", "软件版本V2.0", "20171229", "状态：", "双口RAM校验", "操作",
                              "AI-24-4CH数采板配置", "CAN1 自检结果", "RS232-2自检结果"})
            QVERIFY2(texts.contains(utf8(s)), s);

        // QLabel derives from QFrame, so a search for QFrame returns the labels too and they are
        // subtracted. The 15 left are five board frames, eight channel frames, frame_55 and
        // frame_56.
        QCOMPARE(page->findChildren<QFrame *>(QString(), Qt::FindDirectChildrenOnly).size() -
                     page->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly).size(),
                 15);
        for (QFrame *f : page->findChildren<QFrame *>(QString(), Qt::FindDirectChildrenOnly)) {
            // The same inheritance again: labels have frame styles of their own, such as the
            // clock's box, and would fail the checks below.
            if (qobject_cast<QLabel *>(f))
                continue;
            QCOMPARE(f->frameShape(), QFrame::Panel);
            QCOMPARE(f->frameShadow(), QFrame::Plain);
            QCOMPARE(f->lineWidth(), 1);
            QCOMPARE(f->font().pointSize(), 12);
        }
        for (QTextEdit *t : page->findChildren<QTextEdit *>()) {
            QCOMPARE(t->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
            QCOMPARE(t->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
            QCOMPARE(t->lineWrapMode(), QTextEdit::NoWrap);
            QVERIFY(t->toPlainText().isEmpty());
        }
        // Radio buttons included: until a result is fetched or a handshake pressed, a frame shows
        // neither "normal" nor "fault".
        for (QAbstractButton *b : page->findChildren<QAbstractButton *>())
            QVERIFY2(!b->isChecked(), qPrintable(b->objectName()));
        for (QPushButton *b : page->findChildren<QPushButton *>())
            QVERIFY(!b->isFlat());

        QLabel *clock = ui()->label_32;
        QCOMPARE(clock->font().pointSize(), 24);
        QCOMPARE(clock->frameShape(), QFrame::Box);
        QCOMPARE(clock->frameShadow(), QFrame::Plain);
        QCOMPARE(clock->lineWidth(), 2);
        QCOMPARE(clock->alignment(), Qt::AlignCenter);
        QVERIFY(clock->hasScaledContents());
        QCOMPARE(ui()->label_16->frameShape(), QFrame::Box);
        QCOMPARE(ui()->label_16->frameShadow(), QFrame::Raised);
        QCOMPARE(ui()->label_3->frameShape(), QFrame::StyledPanel);
    }

    // ---------------------------------------------------------- clock, start-up

    void clockAndStartUpOnTheThirdTick()
    {
        MainWindow &a = *window;
        QCOMPARE(ui()->label_32->text(), QStringLiteral("00:00:00"));
        // This counter is separate from the displayed time. The start-up step depends on it, which
        // is why the clock can wrap at the end of this test without starting the engine again.
        QCOMPARE(WindowAccess::startupTicks(a), 0);

        // a command raised before the start-up is reset by it, unsent
        SetAI24_1AdcStartCmd = 1;
        // Callback pointers are globals and may still be set by an earlier test, so this one is
        // cleared to let the third tick be seen setting it.
        _AI24_CH1_CallbackFunc = nullptr;
        WindowAccess::tick(a);
        QCOMPARE(ui()->label_32->text(), QStringLiteral("00:00:01"));
        WindowAccess::tick(a);
        QCOMPARE(ui()->label_32->text(), QStringLiteral("00:00:02"));
        QCOMPARE(int(SetAI24_1AdcStartCmd), 1);
        QVERIFY(_AI24_CH1_CallbackFunc.load() == nullptr);

        // The third tick does both parts of the start-up: it resets the command raised above and
        // installs the receive functions. The functions are installed although the memory file is
        // missing, and cleanup() checks that no engine runs.
        WindowAccess::tick(a);
        QCOMPARE(ui()->label_32->text(), QStringLiteral("00:00:03"));
        QCOMPARE(int(SetAI24_1AdcStartCmd), 0);
        std::atomic<AIRcvCallback> *const ai24[] = {
            &_AI24_CH1_CallbackFunc, &_AI24_CH2_CallbackFunc, &_AI24_CH3_CallbackFunc,
            &_AI24_CH4_CallbackFunc};
        std::atomic<AIRcvCallback> *const ai12[] = {
            &_AI12_CH1_CallbackFunc, &_AI12_CH2_CallbackFunc, &_AI12_CH3_CallbackFunc,
            &_AI12_CH4_CallbackFunc, &_AI12_CH5_CallbackFunc, &_AI12_CH6_CallbackFunc,
            &_AI12_CH7_CallbackFunc, &_AI12_CH8_CallbackFunc};
        std::atomic<UartRcvCallback> *const serial[] = {
            &_RS232_CH1_CallbackFunc, &_RS232_CH2_CallbackFunc, &_RS485_CH1_CallbackFunc,
            &_RS485_CH2_CallbackFunc, &_RS485_CH3_CallbackFunc, &_RS485_CH4_CallbackFunc};
        // Compared one by one against the tables, since two swapped functions would still leave no
        // pointer null.
        for (int k = 0; k < 4; ++k)
            QVERIFY(ai24[k]->load() == kAi24Rx[k]);
        for (int k = 0; k < 8; ++k)
            QVERIFY(ai12[k]->load() == kAi12Rx[k]);
        QVERIFY(_CAN_CH1_CallbackFunc.load() == kCanRx[0]);
        QVERIFY(_CAN_CH2_CallbackFunc.load() == kCanRx[1]);
        for (int k = 0; k < 6; ++k)
            QVERIFY(serial[k]->load() == kSerialRx[k]);

        // the step runs once: later ticks leave the API alone
        SetAI24_1AdcStartCmd = 1;
        WindowAccess::tick(a);
        QCOMPARE(ui()->label_32->text(), QStringLiteral("00:00:04"));
        QCOMPARE(int(SetAI24_1AdcStartCmd), 1);

        // after 24 hours the clock starts again at 00:00:00
        WindowAccess::runTime(a) = QTime(23, 59, 59);
        // One second after 23:59:59 is 00:00:00, as QTime wraps at midnight. The command raised
        // before the fourth tick must still be 1, so the wrap is not taken for a new start.
        WindowAccess::tick(a);
        QCOMPARE(ui()->label_32->text(), QStringLiteral("00:00:00"));
        QCOMPARE(int(SetAI24_1AdcStartCmd), 1);
        // Five ticks were made: three up to the start-up, one after it and one over midnight.
        // Setting the displayed time by hand did not change the count.
        QCOMPARE(WindowAccess::startupTicks(a), 5);
        // The command is a global, so it is lowered before the next test sees it.
        SetAI24_1AdcStartCmd = 0;
    }

    // ------------------------------------------------------------- handshakes

    void handshake_data()
    {
        QTest::addColumn<int>("board");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("expectedCode");
        // Three rows for each board. A connected board leaves the code field as it was, so
        // "previous" must survive although the status is 0x0042; an absent one shows its status as
        // four hexadecimal digits, and 0 is padded to "0x0000".
        for (int b = 0; b < 5; ++b) {
            QTest::addRow("board %d connected", b) << b << true << 0x0042 << QString("previous");
            QTest::addRow("board %d absent", b) << b << false << 0xbe0f << QString("0xbe0f");
            QTest::addRow("board %d never decoded", b) << b << false << 0 << QString("0x0000");
        }
    }

    void handshake()
    {
        QFETCH(int, board);
        QFETCH(bool, connected);
        QFETCH(int, status);
        QFETCH(QString, expectedCode);

        // Ties a button to the widgets it must change and to the API variables it reads and
        // raises. A handler that reads another board's variables fails here, because the test sets
        // only the variables of the board in its row.
        struct Board {
            const char *button, *message, *box, *ok, *fault, *code;
            std::atomic<uint16_t> *connected, *status;
            kovra_flag_t *request;
        };
        // The order gives the board number used in the data rows: 0 is AI-24, 1 is AI-12, 2 and 3
        // are the two AO boards, 4 is DO-24.
        const Board boards[] = {
            {"pushButton_2", "AI-24-4CH数采板握手...", "checkBox_4", "radioButton_15",
             "radioButton_16", "textEdit_8", &CurAI24BrdConnected, &CurAI24BrdStatus,
             &GetAI24_BrdConnectCmd},
            {"pushButton_3", "AI-12-8CH数采板握手...", "checkBox_5", "radioButton_17",
             "radioButton_18", "textEdit_9", &CurAI12BrdConnected, &CurAI12BrdStatus,
             &GetAI12_BrdConnectCmd},
            {"pushButton_23", "AO-16-12CH模拟输出板1#握手...", "checkBox_8", "radioButton_19",
             "radioButton_20", "textEdit_10", &CurAO16BrdConnected1, &CurAO16BrdStatus1,
             &GetAO1_BrdConnectCmd},
            {"pushButton_24", "AO-16-12CH模拟输出板2#握手...", "checkBox_9", "radioButton_21",
             "radioButton_22", "textEdit_11", &CurAO16BrdConnected2, &CurAO16BrdStatus2,
             &GetAO2_BrdConnectCmd},
            {"pushButton_25", "DO-24CH开关输出板握手...", "checkBox_10", "radioButton_25",
             "radioButton_26", "textEdit_12", &CurDO24BrdConnected, &CurDO24BrdStatus,
             &GetDO24_BrdConnectCmd},
        };
        const Board &b = boards[board];
        QWidget *w = window.get();
        QTextEdit *code = child<QTextEdit>(w, b.code);
        QCheckBox *box = child<QCheckBox>(w, b.box);
        QRadioButton *ok = child<QRadioButton>(w, b.ok), *fault = child<QRadioButton>(w, b.fault);
        QVERIFY(code && box && ok && fault);

        // the opposite state first, to see the press change it
        box->setChecked(!connected);
        (connected ? fault : ok)->setChecked(true);
        code->setPlainText(QStringLiteral("previous"));
        b.connected->store(connected ? 1 : 0);
        b.status->store(uint16_t(status));
        b.request->store(0);

        pressAndCheckStatus(b.button, b.message);

        // The press shows the values that were already stored and asks for new ones at the same
        // time, so the display is checked against what the test put in before the click.
        QCOMPARE(box->isChecked(), connected);
        QCOMPARE(ok->isChecked(), connected);
        QCOMPARE(fault->isChecked(), !connected);
        QCOMPARE(code->toPlainText(), expectedCode);
        QCOMPARE(int(b.request->load()), 1); // asks for a fresh answer
        // Put back to 0 because these are globals; a later test would otherwise start with a board
        // that seems connected or a request still raised.
        b.connected->store(0);
        b.status->store(0);
        b.request->store(0);
    }

    // ------------------------------------------------------ self-check results

    void fetchClearFetch()
    {
        MainWindow &a = *window;
        KOVRA_Q580Init(); // the mailboxes' start values; no report yet
        auto faultEverywhere = [this] {
            // QLabel and QTextEdit are QFrames too, so the search returns far more than the
            // channel frames. The filter keeps a frame with exactly two radio buttons and one
            // check box of the given text; the board frames drop out because their box reads
            // "已连接". Within a frame r[0] is taken as "normal" and r[1] as "fault", which relies on
            // the order in which the form creates them.
            for (QWidget *frame : ui()->tab->findChildren<QFrame *>()) {
                const QList<QRadioButton *> r = frame->findChildren<QRadioButton *>();
                const QList<QCheckBox *> c = frame->findChildren<QCheckBox *>();
                if (r.size() != 2 || c.size() != 1 || c[0]->text() != utf8("接收收据不正确"))
                    continue;
                QVERIFY2(!r[0]->isChecked() && r[1]->isChecked() && c[0]->isChecked(),
                         qPrintable(frame->objectName()));
            }
        };

        // a radio set by hand is overwritten by the next fetch
        ui()->radioButton->setChecked(true);
        pressAndCheckStatus("pushButton", "获取自检结果...");
        faultEverywhere();
        // Right after KOVRA_Q580Init() the record holds no pass and error code 1, so a fetch
        // without any report reads as a fault, with the code printed as four upper-case
        // hexadecimal digits.
        QCOMPARE(ui()->label_16->text(), utf8("内存校验错误,代码:0001H"));

        // results arrive: CAN2 and RS485-3 pass, the memory check fails with a code
        CANCheckRst[1].Passed = 1;
        // Index 2 is RS485-3, whose widgets are radioButton_9 and checkBox_14. CAN1 gets no result
        // and must go on showing its fault.
        RS485CheckRst[2].Passed = 1;
        DatarecorderMemCheckRst.ErrCode = 0xbeef;
        ui()->pushButton->click();
        QVERIFY(ui()->radioButton_3->isChecked() && !ui()->radioButton_4->isChecked());
        QVERIFY(!ui()->checkBox_6->isChecked());
        QVERIFY(ui()->radioButton_9->isChecked() && !ui()->checkBox_14->isChecked());
        QVERIFY(ui()->radioButton_2->isChecked() && ui()->checkBox_2->isChecked());
        QCOMPARE(ui()->label_16->text(), utf8("内存校验错误,代码:BEEFH"));
        // The error code is still 0xbeef here, so the text changing to "normal" shows that Passed
        // is looked at first and the code counts only without it.
        DatarecorderMemCheckRst.Passed = 1;
        ui()->pushButton->click();
        QCOMPARE(ui()->label_16->text(), utf8("内存校验正常！"));

        // clear touches only the window copy
        pressAndCheckStatus("pushButton_81", "清除全部自检结果...");
        faultEverywhere();
        QCOMPARE(ui()->label_16->text(), utf8("内存校验错误,代码:0001H"));
        for (int i = 0; i < 2; ++i) {
            // The copies are compared as raw bytes, so both the values and their places in the
            // record are held fixed. The length is given to QByteArray because the literals
            // contain zero bytes, at which a plain string would end.
            const uint8_t *r = reinterpret_cast<const uint8_t *>(&WindowAccess::canCopy(a)[i]);
            QCOMPARE(QByteArray(reinterpret_cast<const char *>(r), 5), QByteArray("\0\0\1\0\0", 5));
        }
        for (int i = 0; i < 6; ++i) {
            const uint8_t *r = reinterpret_cast<const uint8_t *>(&WindowAccess::serialCopy(a)[i]);
            QCOMPARE(QByteArray(reinterpret_cast<const char *>(r), 3), QByteArray("\0\1\0", 3));
        }
        QCOMPARE(int(WindowAccess::memCopy(a).Passed), 0);
        QCOMPARE(int(WindowAccess::memCopy(a).ErrCode), 1);
        // The API still has the pass for CAN2 that was stored above. This is what lets the next
        // fetch bring the old result back after a clear.
        QCOMPARE(int(CANCheckRst[1].Passed), 1);

        // and the next fetch shows the API's values again
        ui()->pushButton->click();
        // No new report came between the clear and this fetch, so the passes can only come from
        // the API's own records.
        QVERIFY(ui()->radioButton_3->isChecked() && ui()->radioButton_9->isChecked());
        QCOMPARE(ui()->label_16->text(), utf8("内存校验正常！"));
        // Returns the global records to their start values, so that the passes set here do not
        // reach later tests.
        KOVRA_Q580Init();
    }

    // Each record lands on its own channel's widgets.
    void fetchMapsEveryChannel()
    {
        // The widgets are given as pointers to members of the form, not as pointers to widgets, so
        // the table can be static in content while the window behind ui() changes from test to
        // test.
        struct Channel {
            uint8_t *passed;
            QRadioButton *Ui_SelfCheckForm::*ok;
            QCheckBox *Ui_SelfCheckForm::*box;
        };
        const Channel channels[] = {
            {&CANCheckRst[0].Passed, &Ui_SelfCheckForm::radioButton, &Ui_SelfCheckForm::checkBox_2},
            {&CANCheckRst[1].Passed, &Ui_SelfCheckForm::radioButton_3,
             &Ui_SelfCheckForm::checkBox_6},
            {&RS232CheckRst[0].Passed, &Ui_SelfCheckForm::radioButton_5,
             &Ui_SelfCheckForm::checkBox_3},
            {&RS232CheckRst[1].Passed, &Ui_SelfCheckForm::radioButton_13,
             &Ui_SelfCheckForm::checkBox_7},
            {&RS485CheckRst[0].Passed, &Ui_SelfCheckForm::radioButton_23,
             &Ui_SelfCheckForm::checkBox_33},
            {&RS485CheckRst[1].Passed, &Ui_SelfCheckForm::radioButton_7,
             &Ui_SelfCheckForm::checkBox_12},
            {&RS485CheckRst[2].Passed, &Ui_SelfCheckForm::radioButton_9,
             &Ui_SelfCheckForm::checkBox_14},
            {&RS485CheckRst[3].Passed, &Ui_SelfCheckForm::radioButton_11,
             &Ui_SelfCheckForm::checkBox_16},
        };
        KOVRA_Q580Init();
        // Exactly one channel passes in each of the eight rounds, and all eight are looked at
        // after each fetch. Two channels with exchanged widgets would go unseen if all passed at
        // once; here the wrong one lights up.
        for (const Channel &on : channels) {
            for (const Channel &c : channels)
                *c.passed = &c == &on;
            ui()->pushButton->click();
            for (const Channel &c : channels) {
                const bool passed = &c == &on;
                QCOMPARE((ui()->*c.ok)->isChecked(), passed);
                QCOMPARE((ui()->*c.box)->isChecked(), !passed);
            }
        }
        KOVRA_Q580Init();
    }

    // -------------------------------------------------------- receive paths

    void serialReceive_data()
    {
        // The copied length is the smallest of the block, 1024 and the room left up to 2048. With
        // 1500 held and a block of 600 the room is 2048 - 1500 = 548. The flag is raised for any
        // block with a length above 0, even when the buffer is full and nothing could be copied.
        QTest::addColumn<int>("held");
        QTest::addColumn<int>("block");
        QTest::addColumn<int>("copied");
        QTest::addColumn<bool>("flagged");
        QTest::newRow("1500 into empty: 1024 cut") << 0 << 1500 << 1024 << true;
        QTest::newRow("600 onto 1500: fills to 2048") << 1500 << 600 << 548 << true;
        QTest::newRow("full: nothing copied, flag set") << 2048 << 10 << 0 << true;
        QTest::newRow("1024 onto 1024: exactly 2048") << 1024 << 1024 << 1024 << true;
        QTest::newRow("length 0: nothing") << 100 << 0 << 0 << false;
        QTest::newRow("small block appends") << 7 << 5 << 5 << true;
    }

    void serialReceive()
    {
        QFETCH(int, held);
        QFETCH(int, block);
        QFETCH(int, copied);
        QFETCH(bool, flagged);
        MainWindow &a = *window;
        // As long as the largest block in the rows, so the function never reads past its end.
        std::vector<unsigned char> data(1500);
        for (int k = 0; k < 6; ++k) {
            for (size_t i = 0; i < data.size(); ++i)
                data[i] = static_cast<unsigned char>(i * 7 + k + 1);
            // Filled with a marker, so that a write beyond the new end shows. In the row of 5
            // bytes, one byte too many would be 5 * 7 + k + 1, at most 41, and not the marker's
            // 238.
            std::memset(WindowAccess::serialBuf(a, k), 0xEE, 2048);
            // The fill level is set directly, so a row can start from any state, such as 1500
            // bytes held, without building it up through calls that would be under test
            // themselves.
            WindowAccess::serialLen(a, k) = held;
            WindowAccess::serialFlag(a, k) = 0;
            kSerialRx[k](data.data(), static_cast<unsigned short>(block));
            QCOMPARE(int(WindowAccess::serialFlag(a, k)), flagged ? 1 : 0);
            QCOMPARE(WindowAccess::serialLen(a, k), held + copied);
            // Compared from the old end onwards: new data must be appended, starting with the
            // block's first byte, and not written from the start of the buffer.
            QCOMPARE(
                QByteArray(reinterpret_cast<char *>(WindowAccess::serialBuf(a, k)) + held, copied),
                QByteArray(reinterpret_cast<char *>(data.data()), copied));
            if (held + copied < 2048) // nothing written past the new end
                QCOMPARE(int(WindowAccess::serialBuf(a, k)[held + copied]), 0xEE);
            for (int j = 0; j < 6; ++j) // no other port touched
                if (j != k)
                    QCOMPARE(int(WindowAccess::serialFlag(a, j)), 0);
            // Lowered and emptied before the next port's turn, because that round checks that the
            // flags of the other ports are 0.
            WindowAccess::serialFlag(a, k) = 0;
            WindowAccess::serialLen(a, k) = 0;
        }
    }

    void serialReceiveIgnoresNullAndNoWindow()
    {
        MainWindow &a = *window;
        unsigned char byte = 1;
        // The window exists here, so only the null pointer can stop the call, although the length
        // says 10.
        MainWindow::RS485_Ch2_Callback(nullptr, 10);
        QCOMPARE(int(WindowAccess::serialFlag(a, 3)), 0);
        pMainWindow = nullptr; // a function called with no window does nothing
        // The reverse case: data and length are valid, so only the missing window can stop it. The
        // length is read back after the window is set again and must still be 0.
        MainWindow::RS485_Ch2_Callback(&byte, 1);
        AI24_Ch1_Callback(nullptr, 1, 0);
        MainWindow::Can_Ch1_Callback(nullptr);
        pMainWindow = window.get();
        QCOMPARE(WindowAccess::serialLen(a, 3), 0);
    }

    void canReceive_data()
    {
        QTest::addColumn<int>("held");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("copied");
        QTest::addColumn<bool>("flagged");
        // The limit is 2050 records: with 2049 held there is room for one of the three. As with
        // the serial ports, a full buffer still raises the flag and a count of 0 does not.
        QTest::newRow("3 records at 2049: one fits") << 2049 << 3 << 1 << true;
        QTest::newRow("appends after held records") << 2 << 3 << 3 << true;
        QTest::newRow("count 0: nothing") << 5 << 0 << 0 << false;
        QTest::newRow("count above 2050 taken as 2050") << 0 << 3000 << 2050 << true;
        QTest::newRow("full: nothing copied, flag set") << 2050 << 4 << 0 << true;
    }

    void canReceive()
    {
        QFETCH(int, held);
        QFETCH(int, count);
        QFETCH(int, copied);
        QFETCH(bool, flagged);
        MainWindow &a = *window;
        // Static because the mailbox holds room for thousands of records, which is a lot for the
        // stack. It keeps its contents between rows, so the count is set anew before each call.
        static __CanRxBuffer mailbox;
        for (int i = 0; i <= KOVRA_CAN_RX_MAX_FRAMES; ++i)
            mailbox.Frames[i].Id = 0x100000u + i;
        for (int k = 0; k < 2; ++k) {
            std::memset(&WindowAccess::canBuf(a, k), 0, sizeof(__CanRxBuffer));
            // The number of frames is kept twice, in a variable of the window and in the Count of
            // its buffer. Both are set before the call and both are compared after it, so they
            // cannot drift apart unnoticed.
            WindowAccess::canFrames(a, k) = held;
            WindowAccess::canBuf(a, k).Count = uint16_t(held);
            WindowAccess::canFlag(a, k) = 0;
            mailbox.Count = uint16_t(count);
            kCanRx[k](&mailbox);
            QCOMPARE(int(WindowAccess::canFlag(a, k)), flagged ? 1 : 0);
            QCOMPARE(WindowAccess::canFrames(a, k), held + copied);
            QCOMPARE(int(WindowAccess::canBuf(a, k).Count), held + copied);
            for (int i = 0; i < copied; ++i)
                QCOMPARE(WindowAccess::canBuf(a, k).Frames[held + i].Id, 0x100000u + i);
            // Index 1 - k is the other channel: 1 for 0 and 0 for 1.
            QCOMPARE(int(WindowAccess::canFlag(a, 1 - k)), 0);
            QCOMPARE(int(mailbox.Count), count); // the engine resets the mailbox, not the window
            WindowAccess::canFlag(a, k) = 0;
            WindowAccess::canFrames(a, k) = 0;
        }
    }

    void analogReceive_data()
    {
        QTest::addColumn<bool>("ai24");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("taken");
        // Analog blocks are taken whole or not at all, unlike serial and CAN data, which are cut
        // to fit. The largest accepted count is 487 for AI-24 and 500 for AI-12; one more, or 0,
        // leaves the buffer as it was.
        QTest::newRow("AI-24 487 taken") << true << 487 << true;
        QTest::newRow("AI-24 488 ignored") << true << 488 << false;
        QTest::newRow("AI-24 0 ignored") << true << 0 << false;
        QTest::newRow("AI-24 1 taken") << true << 1 << true;
        QTest::newRow("AI-12 500 taken") << false << 500 << true;
        QTest::newRow("AI-12 501 ignored") << false << 501 << false;
        QTest::newRow("AI-12 0 ignored") << false << 0 << false;
    }

    void analogReceive()
    {
        QFETCH(bool, ai24);
        QFETCH(int, count);
        QFETCH(bool, taken);
        MainWindow &a = *window;
        // One more than the largest accepted count, so that the row with 501 passes a valid array
        // and only the limit can turn it down.
        std::vector<float> samples(501);
        const int channels = ai24 ? 4 : 8, size = ai24 ? 489 : 501;
        auto buffer = [&](int k) {
            return ai24 ? WindowAccess::ai24Buf(a, k) : WindowAccess::ai12Buf(a, k);
        };
        for (int k = 0; k < channels; ++k) {
            // No sample is negative, so -1 marks a place that was not written. The counts get 17,
            // a value that no row uses, for the same reason.
            std::fill(buffer(k), buffer(k) + size, -1.0f);
            if (ai24)
                *kAi24Counts[k] = 17;
        }
        for (int k = 0; k < channels; ++k) {
            // Each channel has its own range, channel 2 for instance 2000.5 to 2500.5, so data
            // that land in another channel's buffer cannot look right. These values are exact in a
            // float.
            for (size_t i = 0; i < samples.size(); ++i)
                samples[i] = float(k * 1000 + int(i)) + 0.5f;
            (ai24 ? kAi24Rx : kAi12Rx)[k](samples.data(), uint16_t(count), 0);
            // Goes over the whole buffer and not just the new samples: behind the last one taken,
            // the marker must still stand.
            for (int i = 0; i < size; ++i)
                QCOMPARE(buffer(k)[i], taken && i < count ? samples[i] : -1.0f);
            if (ai24)
                QCOMPARE(*kAi24Counts[k], taken ? count : 17);
            // Only the later channels are looked at, since the earlier ones hold the samples of
            // their own round by now.
            for (int j = k + 1; j < channels; ++j) // no other channel touched
                QCOMPARE(buffer(j)[0], -1.0f);
        }
    }

    // --------------------------------------------------------------- shutdown

    void exitClosesAndStopsTheEngine()
    {
        // The window exists already, but the engine starts on the third tick, so the changed
        // variable still takes effect.
        qputenv("KOVRA_MEM_DEVICE", QFile::encodeName(sparseMemory()));
        window->show();
        MainWindow &a = *window;
        for (int i = 0; i < 3; ++i)
            WindowAccess::tick(a);
        // Without this check the test would also pass if the engine had never started. It needs
        // the sparse file; with the missing one of the other tests the engine does not run.
        QVERIFY(PsramEncodeRunning());
        ui()->pushButton_4->click();
        QVERIFY(!window->isVisible());
        // Checked while the window object still exists: pressing the exit button has to stop the
        // engine by itself, not leave it to the destructor that runs in cleanup().
        QVERIFY(!PsramEncodeRunning());
    }

    void destroyingTheWindowStopsTheEngine()
    {
        qputenv("KOVRA_MEM_DEVICE", QFile::encodeName(sparseMemory()));
        MainWindow &a = *window;
        // The window is not shown and the exit button is not pressed, so the destructor alone has
        // to stop the engine.
        for (int i = 0; i < 3; ++i)
            WindowAccess::tick(a);
        QVERIFY(PsramEncodeRunning());
        window.reset(); // cleanup() checks the engine stopped and pMainWindow is cleared
    }

    // -------------------------------------------------------------- the lamp

    void lamp()
    {
        MyLED led(nullptr);
        led.resize(20, 20);
        // Draws the widget anew at each call without showing it, so a state set just before is in
        // the picture. The fixed format makes the pixels comparable whatever the platform
        // delivers.
        auto grab = [&led] { return led.grab().toImage().convertToFormat(QImage::Format_RGB32); };
        const QColor background = led.palette().color(QPalette::Window);
        auto isBackground = [&](QRgb c) { return QColor(c) == background; };
        // The lamp is shaded, so the colour tests use ranges that set one channel apart from the
        // other two instead of one exact value.
        auto isRed = [](QRgb c) { return qRed(c) > 120 && qGreen(c) < 80 && qBlue(c) < 80; };
        auto isGreen = [](QRgb c) { return qGreen(c) > 60 && qRed(c) < 60 && qBlue(c) < 60; };
        auto isOutline = [&](const QImage &img) {
            // a 16 x 16 circle outline: dark on the rim, background inside and beyond
            return qGray(img.pixel(8, 0)) < 100 && qGray(img.pixel(0, 8)) < 100 &&
                   qGray(img.pixel(15, 8)) < 100 && qGray(img.pixel(8, 15)) < 100 &&
                   isBackground(img.pixel(8, 8)) && isBackground(img.pixel(18, 18)) &&
                   isBackground(img.pixel(8, 16)) && isBackground(img.pixel(16, 8));
        };

        // A new lamp is off, and without a colour being set it turns red when switched on, as the
        // next lines show.
        QVERIFY(isOutline(grab()));
        led.display(true);
        QImage img = grab();
        QVERIFY(isRed(img.pixel(8, 8)));
        QVERIFY(isRed(img.pixel(12, 12)));
        QVERIFY(isBackground(img.pixel(19, 19))); // the lamp is 18 x 18
        QVERIFY(isBackground(img.pixel(18, 9)));

        led.setledcolor(LED_GREEN);
        QVERIFY(isGreen(grab().pixel(8, 8)));
        led.setledcolor(static_cast<__LED_COLOR>(7)); // not a colour of the enumeration
        QVERIFY(isRed(grab().pixel(8, 8)));
        // Switched off, the lamp is an outline again, whatever colour was set before.
        led.display(false);
        QVERIFY(isOutline(grab()));
    }

    void lampBitmaps_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("red");
        QTest::newRow("red") << QStringLiteral(":/red.bmp") << true;
        QTest::newRow("green") << QStringLiteral(":/green.bmp") << false;
    }

    void lampBitmaps()
    {
        QFETCH(QString, path);
        QFETCH(bool, red);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray b = f.readAll();
        // The size follows from the format: 54 bytes of headers and 26 rows of 80 bytes, 54 + 2080
        // = 2134.
        QCOMPARE(b.size(), 2134);
        // BMP numbers are stored low byte first. The cast to uint8_t matters because char may be
        // signed: a byte of 0x80 or more would turn negative and fill the upper bits.
        auto u16 = [&b](int at) { return int(uint8_t(b[at])) | int(uint8_t(b[at + 1])) << 8; };
        auto u32 = [&](int at) { return u16(at) | u16(at + 2) << 16; };
        QCOMPARE(b.left(2), QByteArray("BM"));
        QCOMPARE(u32(2), 2134);  // file size
        QCOMPARE(u32(6), 0);     // reserved
        QCOMPARE(u32(10), 54);   // pixel data offset
        QCOMPARE(u32(14), 40);   // information header size
        QCOMPARE(u32(18), 26);   // width
        QCOMPARE(u32(22), 26);   // height, positive: bottom-up
        QCOMPARE(u16(26), 1);    // planes
        QCOMPARE(u16(28), 24);   // bits per pixel
        QCOMPARE(u32(30), 0);    // no compression
        QCOMPARE(u32(34), 2080); // image size: 26 rows of 80 bytes
        QCOMPARE(u32(38), 3780); // pixels per metre
        QCOMPARE(u32(42), 3780);
        QCOMPARE(u32(46), 0);
        QCOMPARE(u32(50), 0);
        // A row has 26 * 3 = 78 bytes of colour and is filled up to 80, the next multiple of 4.
        // The two filling bytes therefore stand at offset 78 of each row.
        for (int row = 0; row < 26; ++row) // row padding is zero
            QCOMPARE(u16(54 + row * 80 + 78), 0);

        // Read once more through Qt's own decoder, which turns the bottom-up rows round, so (0, 0)
        // is the upper left corner in the checks below.
        QImage img(path);
        QCOMPARE(img.size(), QSize(26, 26));
        const QColor grey(237, 236, 235);
        for (QPoint corner : {QPoint(0, 0), QPoint(25, 0), QPoint(0, 25), QPoint(25, 25)})
            QCOMPARE(QColor(img.pixel(corner)), grey);
        // Both points lie on the lamp, one towards the upper left and one towards the lower right.
        // Together they show the colour as well as the direction of the shading.
        const QColor lit = img.pixel(10, 10), dark = img.pixel(20, 20);
        if (red) {
            QVERIFY(lit.red() > 200 && lit.green() < 140);
            QVERIFY(dark.red() < 110 && dark.green() < 20);
        } else {
            QVERIFY(lit.green() > 120 && lit.red() < 120);
            QVERIFY(dark.green() < 60 && dark.red() < 20);
        }
        QVERIFY(qGray(lit.rgb()) > qGray(dark.rgb()) + 50); // shaded from the upper left
    }
};

KOVRA_QTEST_MAIN(ShellTest)

#include "shell_test.moc"
