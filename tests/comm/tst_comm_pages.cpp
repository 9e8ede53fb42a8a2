// The AO, digital I/O, CAN and serial pages of the real console window, driven through their
// widgets (found by object name) on the offscreen platform. The engine is not started: what the
// pages hand to the API stays in the API's mailboxes and queues, where the tests read it.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "api/kovra-q580-func.h"
#include "app/mainwindow.h"
#include "app/ui_mainwindow.h"
#include "tests/support/qtest_main.h"
#include "tests/support/window_access.h"

// The window's private side that these tests look at.
namespace {

// Drives one real MainWindow per test from both ends and compares what comes out. For sending, a
// test sets widgets, clicks a button and reads the global queues, flags and mcu_cfg; for
// receiving, it passes bytes or frames to the window's static callbacks, steps the display with
// WindowAccess::runDisplay and reads the log lists. Those globals outlive the window, so init()
// must reset them before each test, and the marker values put there show which ones a page wrote.
// Object names come from the tables kSerial and kCan, whose row order the page and channel indexes
// rely on. Queue reads are made under KOVRATxQueueGuard.
constexpr uint32_t kUntouched = 0xDEAD; // a queue counter no page writes

// Index 0 is a null filler so that a UART number from 1 to 6 can be used as the index directly;
// loops over this table must start at 1.
uint8_t *const kUartBuf[] = {nullptr,         UART_TX_Buffer1, UART_TX_Buffer2, UART_TX_Buffer3,
                             UART_TX_Buffer4, UART_TX_Buffer5, UART_TX_Buffer6};
// Same indexing as kUartBuf, so one UART number picks both the bytes and their count.
uint32_t *const kUartCount[] = {nullptr,
                                &Cur_Uart1_TxCounter,
                                &Cur_Uart2_TxCounter,
                                &Cur_Uart3_TxCounter,
                                &Cur_Uart4_TxCounter,
                                &Cur_Uart5_TxCounter,
                                &Cur_Uart6_TxCounter};

// Puts the shared API state into a condition that makes every later write visible. Counters get
// kUntouched instead of 0 because a page may legitimately queue 0 bytes, which has to differ from
// queueing nothing. It may be called again within a test to start a second round.
void resetMailboxes()
{
    {
        // The inner block limits the guard to the transmit queues and mcu_cfg; it is released
        // before the AO and digital arrays are reset.
        KOVRATxQueueGuard hold;
        for (int u = 1; u <= 6; ++u) {
            // 513 bytes are cleared here and uartQueue reads at most 513, so a test cannot pick up
            // bytes left by an earlier one.
            std::memset(kUartBuf[u], 0, 513);
            *kUartCount[u] = kUntouched;
        }
        std::memset(CAN_TX_Buffer1, 0, sizeof CAN_TX_Buffer1);
        std::memset(CAN_TX_Buffer2, 0, sizeof CAN_TX_Buffer2);
        // The CAN counters have 16 bits, unlike the 32-bit UART ones; 0xDEAD fits in both, so
        // comparisons with the marker work for either kind.
        Cur_Can_TX_Counter1 = Cur_Can_TX_Counter2 = static_cast<uint16_t>(kUntouched);
        std::memset(&mcu_cfg, 0, sizeof mcu_cfg);
    }
    for (int i = 0; i < 12; ++i) {
        SetAO1UpdateFLag[i] = SetAO1ClearCmd[i] = GetAO1FaultStatusCmd[i] = 0;
        SetAO2UpdateFLag[i] = SetAO2ClearCmd[i] = GetAO2FaultStatusCmd[i] = 0;
        SetAO1Current[i] = SetAO2Current[i] = 0.0f;
        AO1FaultStatus[i] = AO2FaultStatus[i] = 0;
    }
    DO8_UpdateFlag = DO24_UpdateFlag = 0;
    // 0xEE is neither 0 nor 1, so a test can tell an output written as 0 from one that was not
    // written at all.
    for (auto &s : DO8_OutputStatus)
        s = 0xEE;
    for (auto &s : DO24_OutputStatus)
        s = 0xEE;
    for (auto &s : DIO_Input_Status)
        s = 0;
}

// The bytes queued on UART u (1 ... 6), or a null array when nothing was queued.
QByteArray uartQueue(int u)
{
    // Held until the result has been built, because the counter and the bytes it describes must
    // belong to the same send.
    KOVRATxQueueGuard hold;
    if (*kUartCount[u] == kUntouched)
        return QByteArray();
    // A counter of 0 gives an empty array that is not null, which serialSendOnce tells apart from
    // the null result above. The cap keeps a larger counter from reading past the 513 bytes: 600
    // would copy 513.
    return QByteArray(reinterpret_cast<const char *>(kUartBuf[u]),
                      static_cast<int>(qMin<uint32_t>(*kUartCount[u], 513)));
}

// Takes int because a literal such as 0xAA does not fit a signed char inside braces; the cast
// keeps its bit pattern.
QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray b;
    for (int v : list)
        b.append(static_cast<char>(v));
    return b;
}

// The widgets of one serial page by their object names, and its API channel as a UART number.
struct SerialNames {
    // Object names, each looked up with the widget class the tests expect, for example QTextEdit
    // for text and QListWidget for log. The mode box selects string sending when checked and hex
    // sending when unchecked.
    const char *page, *text, *send, *autoBox, *mode, *interval, *clearSend, *display, *log,
        *clearLog, *baud, *stop, *parity, *dataBits, *set;
    // uart runs from 1 to 6 and indexes kUartBuf directly, but mcu_cfg.Uart needs uart - 1. timer
    // is the number handed to WindowAccess::timer.
    int uart, timer;
    const char *header;
};
// Row order is page order, not UART order: rows 0 and 1 are RS232 on UARTs 5 and 6, rows 2 to 5
// are RS485 on UARTs 1 to 4. Page 2 therefore queues on UART 1. kSerialRx and the buffer numbers
// given to WindowAccess follow the same page order, so a row cannot be moved alone.
const SerialNames kSerial[] = {
    {"RS232-1", "textEdit_38", "pushButton_88", "checkBox_149", "checkBox_169", "spinBox_2",
     "pushButton_153", "checkBox_150", "listWidget_16", "pushButton_154", "comboBox_3",
     "comboBox_5", "comboBox_7", "comboBox_36", "pushButton_161", 5, 14, "RS232-1"},
    {"RS232-2", "textEdit_39", "pushButton_89", "checkBox_139", "checkBox_170", "spinBox_3",
     "pushButton_143", "checkBox_140", "listWidget_5", "pushButton_144", "comboBox_40",
     "comboBox_37", "comboBox_39", "comboBox_38", "pushButton_162", 6, 15, "RS232-2"},
    {"RS485-1", "textEdit_40", "pushButton_90", "checkBox_141", "checkBox_171", "spinBox_4",
     "pushButton_145", "checkBox_142", "listWidget_7", "pushButton_146", "comboBox_44",
     "comboBox_41", "comboBox_43", "comboBox_42", "pushButton_163", 1, 16, "RS485-1"},
    {"RS485-2", "textEdit_41", "pushButton_95", "checkBox_143", "checkBox_172", "spinBox_5",
     "pushButton_147", "checkBox_144", "listWidget_9", "pushButton_148", "comboBox_48",
     "comboBox_45", "comboBox_47", "comboBox_46", "pushButton_164", 2, 17, "RS485-2"},
    {"RS485-3", "textEdit_42", "pushButton_96", "checkBox_145", "checkBox_173", "spinBox_6",
     "pushButton_149", "checkBox_146", "listWidget_11", "pushButton_150", "comboBox_52",
     "comboBox_49", "comboBox_51", "comboBox_50", "pushButton_165", 3, 18, "RS485-3"},
    {"RS485-4", "textEdit_43", "pushButton_99", "checkBox_147", "checkBox_174", "spinBox_7",
     "pushButton_151", "checkBox_148", "listWidget_13", "pushButton_152", "comboBox_56",
     "comboBox_53", "comboBox_55", "comboBox_54", "pushButton_166", 4, 19, "RS485-4"},
};

// Object names of one CAN channel. Row 0 is channel 1, so tests that count channels from 1
// subtract one before indexing kCan.
struct CanNames {
    const char *id, *data, *dlc, *autoBox, *interval, *send, *sendLog, *clearSendLog, *bitRate,
        *set, *frameType, *display, *log, *clearLog;
    int timer;
    const char *prefix;
};
const CanNames kCan[] = {
    {"textEdit_34", "textEdit_35", "spinBox_8", "checkBox_32", "spinBox", "pushButton_87",
     "listWidget_2", "pushButton_34", "comboBox_34", "pushButton_104", "checkBox_167",
     "checkBox_31", "listWidget", "pushButton_33", 12, "CAN1"},
    {"textEdit_36", "textEdit_37", "spinBox_9", "checkBox_137", "spinBox_10", "pushButton_100",
     "listWidget_4", "pushButton_103", "comboBox_35", "pushButton_107", "checkBox_168",
     "checkBox_138", "listWidget_3", "pushButton_142", 13, "CAN2"},
};

// Receive callbacks in the row order of kSerial. They are static members, so they fit plain
// function pointers and are called without a window object.
void (*const kSerialRx[])(unsigned char *, unsigned short) = {
    MainWindow::RS232_Ch1_Callback, MainWindow::RS232_Ch2_Callback, MainWindow::RS485_Ch1_Callback,
    MainWindow::RS485_Ch2_Callback, MainWindow::RS485_Ch3_Callback, MainWindow::RS485_Ch4_Callback};

// Copies the log texts from top to bottom so that a whole log, including its line count, can be
// compared in one step.
QStringList items(QListWidget *log)
{
    QStringList out;
    for (int i = 0; i < log->count(); ++i)
        out << log->item(i)->text();
    return out;
}

// Builds the expected text of one receive line from consecutive byte values that wrap after 0xff:
// hexLine(0xF0, 20) runs from 0xf0 to 0xff and on to 0x03. Each byte takes five characters, the
// trailing space included.
QString hexLine(int first, int count)
{
    QString s;
    for (int i = 0; i < count; ++i)
        s += QString::asprintf("0x%02x ", (first + i) & 0xFF);
    return s;
}

} // namespace

// Qt Test calls init() before and cleanup() after every test function, and for data-driven tests
// around every row, so no row sees widgets or queues changed by another. The slots ending in _data
// supply the rows of the test with the same name.
class CommPagesTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<MainWindow> w;

    // A wrong name and a wrong widget class both give null and end the whole run through qFatal,
    // so callers may use the result without checking it.
    template <typename T> T *get(const char *name)
    {
        T *widget = w->findChild<T *>(QString::fromLatin1(name));
        if (widget == nullptr)
            qFatal("no widget %s of the expected class", name);
        return widget;
    }
    // Plays the part of the receiving side for one page. The callback takes a non-const pointer,
    // hence the private copy. That copy is gone when this returns, so what a later runDisplay
    // shows must have been taken over during the call. The length has to fit in 16 bits.
    void deliverSerial(int page, const QByteArray &data)
    {
        QByteArray copy = data;
        kSerialRx[page](reinterpret_cast<unsigned char *>(copy.data()),
                        static_cast<unsigned short>(copy.size()));
    }
    // Passes all frames in a single callback, with ch counting from 1. The box is zeroed first so
    // that entries after Count are defined, and it is freed on return, so the callback has to copy
    // what it needs. The caller must not give more frames than Frames can hold.
    void deliverCan(int ch, const std::vector<CanRxFrame> &frames)
    {
        auto box = std::make_unique<__CanRxBuffer>();
        std::memset(box.get(), 0, sizeof *box);
        std::memcpy(box->Frames, frames.data(), frames.size() * sizeof(CanRxFrame));
        box->Count = static_cast<uint16_t>(frames.size());
        (ch == 1 ? MainWindow::Can_Ch1_Callback : MainWindow::Can_Ch2_Callback)(box.get());
    }

private slots:
    void init()
    {
        resetMailboxes();
        w = std::make_unique<MainWindow>();
        // Set before any test body runs, since the callbacks are static and receive no window
        // pointer.
        pMainWindow = w.get();
        // With the timers held, the receive logs change at the runDisplay calls of a test, which
        // makes exact line counts possible. The tests of automatic sending start their own timers
        // through the widgets.
        WindowAccess::holdTimers(*w);
    }
    void cleanup()
    {
        // Cleared before the window is destroyed, so that the global never points to a deleted
        // object.
        pMainWindow = nullptr;
        w.reset();
    }

    // ---- form
    void startStateOfThePages()
    {
        // The second argument of QVERIFY2 names the page in the failure message; without it a
        // failure in this loop would not tell which row it belongs to.
        for (const SerialNames &s : kSerial) {
            QVERIFY2(get<QCheckBox>(s.display)->isChecked(), s.page);
            QVERIFY2(!get<QCheckBox>(s.autoBox)->isChecked(), s.page);
            QCOMPARE(get<QCheckBox>(s.mode)->isChecked(), s.uart >= 5); // RS232: string mode
            QComboBox *dataBits = get<QComboBox>(s.dataBits);
            QCOMPARE(dataBits->currentText(), QStringLiteral("8"));
            QVERIFY(!dataBits->isEnabled());
            QCOMPARE(get<QComboBox>(s.baud)->currentText(), QStringLiteral("115200"));
            QCOMPARE(get<QComboBox>(s.baud)->count(), 8);
            QCOMPARE(get<QComboBox>(s.stop)->currentText(), QStringLiteral("1"));
            QCOMPARE(get<QComboBox>(s.parity)->currentText(), QStringLiteral("EVEN"));
            QSpinBox *interval = get<QSpinBox>(s.interval);
            QCOMPARE(interval->minimum(), 10);
            QCOMPARE(interval->maximum(), 10000);
            QCOMPARE(interval->value(), 1000);
            // Compares up to the first digit of the last byte, since the pages differ in the
            // second one.
            QVERIFY(get<QTextEdit>(s.text)->toPlainText().startsWith("AA BB CC DD EE FF 5"));
        }
        for (const CanNames &c : kCan) {
            QVERIFY(get<QCheckBox>(c.display)->isChecked());
            QVERIFY(!get<QCheckBox>(c.autoBox)->isChecked());
            QVERIFY(!get<QCheckBox>(c.frameType)->isEnabled());
            QVERIFY(!get<QCheckBox>(c.frameType)->isChecked());
            QCOMPARE(get<QComboBox>(c.bitRate)->currentText(), QStringLiteral("125"));
            QCOMPARE(get<QSpinBox>(c.dlc)->minimum(), 1);
            QCOMPARE(get<QSpinBox>(c.dlc)->maximum(), 8);
            QCOMPARE(get<QSpinBox>(c.dlc)->value(), 8);
            QCOMPARE(get<QTextEdit>(c.id)->toPlainText(), QStringLiteral("0x00000001"));
            QCOMPARE(get<QTextEdit>(c.data)->toPlainText(),
                     QStringLiteral("11 22 33 44 55 66 77 88"));
        }
        for (const char *name : {"doubleSpinBox", "doubleSpinBox_2"}) {
            QDoubleSpinBox *mA = get<QDoubleSpinBox>(name);
            QCOMPARE(mA->decimals(), 4);
            QCOMPARE(mA->minimum(), 4.0);
            QCOMPARE(mA->maximum(), 20.0);
            QCOMPARE(mA->value(), 4.0);
        }
        // Item indexes count from 0, so index 11 is the twelfth channel.
        QCOMPARE(get<QComboBox>("comboBox_33")->itemText(11), QStringLiteral("CH12"));
        QCOMPARE(get<QCheckBox>("checkBox_91")->text(), QStringLiteral("CH12 开路"));
        QCOMPARE(get<QCheckBox>("checkBox_96")->text(), QStringLiteral("CH7 开路"));
        QCOMPARE(get<QCheckBox>("checkBox_103")->text(), QStringLiteral("CH8"));
        QCOMPARE(get<QCheckBox>("checkBox_121")->text(), QStringLiteral("CH12"));
        QCOMPARE(get<QCheckBox>("checkBox_131")->text(), QStringLiteral("CH24"));
        // the irregular box order also shows in the placement: CH7 starts the second row
        QCOMPARE(get<QCheckBox>("checkBox_96")->geometry().topLeft(),
                 QPoint(30, get<QCheckBox>("checkBox_91")->geometry().y()));
    }

    // ---- HexStrToByte
    void hexStrToByte_data()
    {
        // The rows describe a parser that steps through the text in threes: two digits, then a
        // space or the end. Anything else in the third place ends the conversion, and the pair
        // before it is dropped as well, so "AA BB,CC" gives just AA.
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("length"); // -1: the whole text
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("start-up text") << QByteArray("AA BB CC DD EE FF 59") << -1
                                       << bytes({0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x59});
        QTest::newRow("lower case") << QByteArray("aa bb") << -1 << bytes({0xAA, 0xBB});
        QTest::newRow("no separator") << QByteArray("AABB") << -1 << QByteArray();
        QTest::newRow("comma") << QByteArray("AA,BB") << -1 << QByteArray();
        QTest::newRow("comma after a pair") << QByteArray("AA BB,CC") << -1 << bytes({0xAA});
        QTest::newRow("trailing space") << QByteArray("AA ") << -1 << bytes({0xAA});
        QTest::newRow("single trailing digit") << QByteArray("AA B") << -1 << bytes({0xAA});
        // Letters after F are not refused: G counts as 16, and 0 * 16 + 16 = 0x10.
        QTest::newRow("G is 16, spilling") << QByteArray("0G") << -1 << bytes({0x10});
        // 16 * 16 + 1 = 0x101, of which the low byte 0x01 remains.
        QTest::newRow("G first") << QByteArray("G1") << -1 << bytes({0x01});
        // An exclamation mark is 0x21; treated like a letter it becomes 0x21 - 0x41 + 10 = -22,
        // whose low byte is 0xEA. Shifted left by four bits that leaves 0xA0, and 0xEA | 0xA0 is
        // 0xEA.
        QTest::newRow("exclamation marks") << QByteArray("!!") << -1 << bytes({0xEA});
        // Four characters are "12 3", so the second pair is incomplete and is dropped.
        QTest::newRow("length cuts the text") << QByteArray("12 34 56") << 4 << bytes({0x12});
        QTest::newRow("length 0") << QByteArray("12") << 0 << QByteArray();
        // -1 already means the whole text in this table, so -5 stands for a negative length and
        // the test turns it into -1.
        QTest::newRow("negative length") << QByteArray("12") << -5 << QByteArray();
        QTest::newRow("line break is no separator") << QByteArray("12\n34") << -1 << QByteArray();
        QByteArray ff = QByteArray("FF ").repeated(85);
        // 85 * 3 = 255 characters, less the last space, is 254.
        ff.chop(1);
        QTest::newRow("85 pairs in 254 characters") << ff << -1 << QByteArray(85, '\xFF');
    }
    void hexStrToByte()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, length);
        QFETCH(QByteArray, expected);
        if (length == -1)
            length = text.size();
        else if (length == -5)
            length = -1;
        // out holds exactly (length + 2) / 3 bytes, then a guard the converter must not touch
        const int room = length > 0 ? (length + 2) / 3 : 0;
        // Eight extra bytes of 0x5A follow the permitted room. With length 0 the room is empty and
        // all eight must stay unchanged. For "12 34 56" cut to 4 the room is (4 + 2) / 3 = 2,
        // although one byte is produced.
        std::vector<unsigned char> out(static_cast<size_t>(room) + 8, 0x5A);
        const short n = w->HexStrToByte(text.constData(), out.data(), length);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(out.data()), n), expected);
        for (size_t i = static_cast<size_t>(room); i < out.size(); ++i)
            QCOMPARE(out[i], static_cast<unsigned char>(0x5A));
    }

    // ---- serial send
    void serialSendOnce_data()
    {
        // Texts are limited to 256 characters in both modes, counted before conversion. In hex
        // mode this allows 85 pairs, since an 86th without a trailing space would need 257
        // characters.
        QTest::addColumn<int>("page");
        QTest::addColumn<bool>("stringMode");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("queued"); // null: nothing queued
        const QString start232 = QStringLiteral("AA BB CC DD EE FF 59");
        QTest::newRow("RS232-1 string") << 0 << true << start232 << start232.toLatin1();
        QTest::newRow("RS232-1 hex")
            << 0 << false << start232 << bytes({0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x59});
        QTest::newRow("RS485-1 hex") << 2 << false << QStringLiteral("AA BB CC DD EE FF 55")
                                     << bytes({0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x55});
        QTest::newRow("RS485-4 string")
            << 5 << true << QStringLiteral("hello") << QByteArray("hello");
        QTest::newRow("RS232-2 string")
            << 1 << true << QStringLiteral("x\ny") << QByteArray("x\ny");
        // The press still queues something, a transfer of 0 bytes, so the expected value is an
        // empty array and not a null one.
        QTest::newRow("hex without a pair sends length 0")
            << 2 << false << QStringLiteral("AABBCC") << QByteArray("");
        // The Chinese character has no Latin-1 code and turns into a question mark, while é keeps
        // its single byte 0xE9.
        QTest::newRow("outside Latin-1 becomes ?")
            << 0 << true << QStringLiteral("A中é") << QByteArray("A?\xE9");
        QTest::newRow("256 characters are sent")
            << 0 << true << QString(256, 'z') << QByteArray(256, 'z');
        QTest::newRow("257 characters are not") << 0 << true << QString(257, 'z') << QByteArray();
        QString ff = QStringLiteral("FF ").repeated(86); // 258 characters
        QTest::newRow("hex over 256 characters is not sent") << 3 << false << ff << QByteArray();
        // Removes the last pair together with the spaces on both sides of it: 258 - 4 = 254
        // characters.
        ff.chop(4); // 85 pairs, 254 characters
        QTest::newRow("85 hex pairs") << 3 << false << ff << QByteArray(85, '\xFF');
    }
    void serialSendOnce()
    {
        QFETCH(int, page);
        QFETCH(bool, stringMode);
        QFETCH(QString, text);
        QFETCH(QByteArray, queued);
        const SerialNames &s = kSerial[page];
        get<QCheckBox>(s.mode)->setChecked(stringMode);
        get<QTextEdit>(s.text)->setPlainText(text);
        get<QPushButton>(s.send)->click();
        const QByteArray got = uartQueue(s.uart);
        // An empty and a null QByteArray compare equal, so the comparison below could not tell a
        // send of 0 bytes from no send.
        QCOMPARE(got.isNull(), queued.isNull());
        QCOMPARE(got, queued);
        for (int u = 1; u <= 6; ++u)
            if (u != s.uart)
                QVERIFY(uartQueue(u).isNull());
        // A press with the automatic box unchecked sends once and must not start the repeat timer.
        QVERIFY(!WindowAccess::timer(*w, s.timer)->isActive());
    }

    // Follows one page through the automatic send: checking the box arms it, the send button
    // starts the timer, and either unchecking the box or clearing the text stops it.
    void serialAutoSendStartStopClear()
    {
        const SerialNames &s = kSerial[2]; // RS485-1, hex mode
        QTimer *timer = WindowAccess::timer(*w, s.timer);
        get<QSpinBox>(s.interval)->setValue(10);
        // click() is used because setChecked() would not emit clicked().
        get<QCheckBox>(s.autoBox)->click(); // checking alone starts nothing
        QVERIFY(!timer->isActive());
        get<QPushButton>(s.send)->click();
        QVERIFY(timer->isActive());
        QCOMPARE(timer->interval(), 10);
        QVERIFY(uartQueue(s.uart).isNull()); // nothing at once
        // The start-up text holds seven hex pairs, and the first timer tick queues them as seven
        // bytes.
        QTRY_COMPARE_WITH_TIMEOUT(uartQueue(s.uart).size(), 7, 2000);

        // text edits take effect at the next tick, the interval only with the next press
        get<QTextEdit>(s.text)->setPlainText(QStringLiteral("01 02"));
        get<QSpinBox>(s.interval)->setValue(20);
        // Exactly two bytes are expected, so a tick replaces the earlier queue content and does
        // not append to it.
        QTRY_COMPARE_WITH_TIMEOUT(uartQueue(s.uart), bytes({1, 2}), 2000);
        QCOMPARE(timer->interval(), 10);

        get<QCheckBox>(s.autoBox)->click(); // unchecked: stops at once
        QVERIFY(!timer->isActive());

        get<QCheckBox>(s.autoBox)->click();
        get<QPushButton>(s.send)->click();
        // The value 20 entered during the previous run is used now, because this press starts the
        // timer anew.
        QCOMPARE(timer->interval(), 20);
        QVERIFY(timer->isActive());
        get<QPushButton>(s.clearSend)->click(); // clears the text and stops
        QVERIFY(!timer->isActive());
        QVERIFY(get<QTextEdit>(s.text)->toPlainText().isEmpty());
    }

    // ---- serial receive display
    void serialDisplayOf45Bytes()
    {
        QByteArray data;
        // The values wrap: they run from 0xf0 to 0xff and then from 0x00 to 0x1c.
        for (int i = 0; i < 45; ++i)
            data.append(static_cast<char>(i + 0xF0));
        deliverSerial(0, data);
        WindowAccess::runDisplay(*w);
        // 45 bytes are split into lines of 20, 20 and 5 below a header with the total, four items
        // in all.
        QCOMPARE(items(get<QListWidget>("listWidget_16")),
                 QStringList({"RS232-1:45Bytes", hexLine(0xF0, 20), hexLine(0xF0 + 20, 20),
                              hexLine(0xF0 + 40, 5)}));
        QCOMPARE(hexLine(0xF0, 20).size(), 100);
        // After being shown, the data has to be fully given up: flag and length are 0 and all 2048
        // bytes are cleared, so old bytes cannot show up in the next block.
        const uint8_t *held = WindowAccess::serialBuf(*w, 0);
        QCOMPARE(WindowAccess::serialFlag(*w, 0), uint8_t(0));
        QCOMPARE(WindowAccess::serialLen(*w, 0), 0);
        QVERIFY(std::all_of(held, held + 2048, [](uint8_t b) { return b == 0; }));

        WindowAccess::runDisplay(*w); // nothing new: nothing shown
        QCOMPARE(get<QListWidget>("listWidget_16")->count(), 4);
        QCOMPARE(get<QListWidget>("listWidget_5")->count(), 0);
    }

    void serialDisplayEachChannelOwnHeader()
    {
        // Each page receives a different number of bytes, from 1 to 6, so data delivered to the
        // wrong page shows in the header and the line length.
        for (int page = 0; page < 6; ++page)
            deliverSerial(page, QByteArray(page + 1, '\x11'));
        WindowAccess::runDisplay(*w);
        for (int page = 0; page < 6; ++page) {
            const QStringList got = items(get<QListWidget>(kSerial[page].log));
            QCOMPARE(got, QStringList(
                              {QStringLiteral("%1:%2Bytes").arg(kSerial[page].header).arg(page + 1),
                               QString("0x11 ").repeated(page + 1)}));
        }
    }

    void serialDisplayAccumulatesWhileDisabled()
    {
        QCheckBox *display = get<QCheckBox>("checkBox_146"); // RS485-3
        QListWidget *log = get<QListWidget>("listWidget_11");
        // Unchecking the display box postpones the output; received bytes are kept and appear once
        // it is checked again.
        display->setChecked(false);
        deliverSerial(4, QByteArray(30, '\x01'));
        WindowAccess::runDisplay(*w);
        deliverSerial(4, QByteArray(20, '\x02'));
        WindowAccess::runDisplay(*w);
        QCOMPARE(log->count(), 0);
        display->setChecked(true);
        WindowAccess::runDisplay(*w);
        // Both deliveries form one block under one header. Lines are cut by position, not by
        // delivery: 30 + 20 bytes give 20, then 10 + 10 mixed, then 10.
        QCOMPARE(items(log),
                 QStringList({"RS485-3:50Bytes", QString("0x01 ").repeated(20),
                              QString("0x01 ").repeated(10) + QString("0x02 ").repeated(10),
                              QString("0x02 ").repeated(10)}));

        // held past the buffer: the header shows the 2048 bytes kept
        display->setChecked(false);
        // 3 * 1024 = 3072 bytes are delivered, 1024 more than the buffer keeps.
        for (int i = 0; i < 3; ++i)
            deliverSerial(4, QByteArray(1024, '\x03'));
        display->setChecked(true);
        WindowAccess::runDisplay(*w);
        // Four items from the first part, one header and 103 lines: 2048 / 20 is 102 full lines
        // with 8 bytes left for the last.
        QCOMPARE(log->count(), 4 + 1 + 103);
        QCOMPARE(log->item(4)->text(), QStringLiteral("RS485-3:2048Bytes"));
        QCOMPARE(log->item(4 + 103)->text(), QString("0x03 ").repeated(8));
    }

    // The receive function runs on another thread while the display drains the buffer: every
    // byte is shown once, in order, none torn or lost between the copy and the reset.
    void serialDisplayWhileReceiving()
    {
        QListWidget *log = get<QListWidget>("listWidget_9"); // RS485-2
        QByteArray shown;
        qint64 counted = 0;
        // Lines are collected as they are inserted, because the loop below empties the log after
        // each display run and its content could not be read at the end.
        connect(log->model(), &QAbstractItemModel::rowsInserted, this,
                [&](const QModelIndex &, int first, int last) {
                    for (int i = first; i <= last; ++i) {
                        const QString text = log->item(i)->text();
                        // mid(8) skips "RS485-2:" and chopped(5) removes "Bytes", so
                        // "RS485-2:37Bytes" adds 37. The announced counts are summed apart from
                        // the bytes shown, which checks headers and data against each other.
                        if (text.startsWith(QLatin1String("RS485-2:")))
                            counted += text.mid(8).chopped(5).toLongLong();
                        else
                            for (const QString &b : text.split(' ', Qt::SkipEmptyParts))
                                shown.append(static_cast<char>(b.toUInt(nullptr, 16)));
                    }
                });
        constexpr int kBlocks = 3000, kBlock = 37;
        std::atomic<bool> done{false};
        std::thread engine([&] {
            unsigned char block[kBlock];
            for (int k = 0; k < kBlocks; ++k) {
                // The pattern repeats after 251 bytes, which does not divide evenly into blocks of
                // 37 or a buffer of 2048, so a lost or repeated block shifts all values after it.
                for (int i = 0; i < kBlock; ++i)
                    block[i] = static_cast<unsigned char>((k * kBlock + i) % 251);
                // keep well below the 2048 bytes a display interval can hold, so nothing is dropped
                while (WindowAccess::heldBytes(*w, 3) > 1024)
                    std::this_thread::yield();
                // This thread alone adds bytes, so at most 1024 are held before the call and 1061
                // after it.
                MainWindow::RS485_Ch2_Callback(block, kBlock);
            }
            // Set after the last delivery; the main loop may therefore end while bytes are still
            // waiting.
            done = true;
        });
        QPushButton *clear = get<QPushButton>("pushButton_148");
        while (!done) {
            WindowAccess::runDisplay(*w);
            clear->click(); // stay clear of the 500-item limit, which would drop what it shows
        }
        // Must come before the first QCOMPARE: a failed comparison leaves the function, and
        // destroying a thread that has not been joined ends the program.
        engine.join();
        // Shows what arrived between the last display run in the loop and the end of the thread.
        WindowAccess::runDisplay(*w);
        QCOMPARE(counted, qint64(kBlocks) * kBlock);
        QCOMPARE(shown.size(), kBlocks * kBlock);
        for (int i = 0; i < shown.size(); ++i)
            if (static_cast<unsigned char>(shown[i]) != i % 251)
                QFAIL(qPrintable(QStringLiteral("byte %1 is out of order").arg(i)));
    }

    void serialLogEmptiedAt500Items()
    {
        QListWidget *log = get<QListWidget>("listWidget_7"); // RS485-1
        // One run delivers 2048 bytes, which is a header and 103 lines, so four runs give 416
        // items and stay below the limit.
        for (int run = 0; run < 4; ++run) {
            deliverSerial(2, QByteArray(1024, '\x55'));
            deliverSerial(2, QByteArray(1024, '\x55'));
            WindowAccess::runDisplay(*w);
        }
        QCOMPARE(log->count(), 4 * 104);
        deliverSerial(2, QByteArray(1024, '\x55'));
        deliverSerial(2, QByteArray(1024, '\x55'));
        WindowAccess::runDisplay(*w); // 520 items: all removed, the new ones too
        QCOMPARE(log->count(), 0);
        // The log has to keep working after it was emptied, starting again with a complete header.
        deliverSerial(2, QByteArray(7, '\x55'));
        WindowAccess::runDisplay(*w);
        QCOMPARE(items(log), QStringList({"RS485-1:7Bytes", QString("0x55 ").repeated(7)}));
        get<QPushButton>("pushButton_146")->click();
        QCOMPARE(log->count(), 0);
    }

    // ---- serial settings
    void serialSettings_data()
    {
        // baud, stop and parity are combo box indexes; the last three columns are the values
        // expected in mcu_cfg. The stop code is the index plus one, but parity is not so regular:
        // indexes 0, 1 and 2 give 1, 3 and 2.
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("stop");
        QTest::addColumn<int>("parity");
        QTest::addColumn<uint>("baudRate");
        QTest::addColumn<int>("stopCode");
        QTest::addColumn<int>("parityCode");
        QTest::newRow("RS485-3, 2 stop bits, ODD") << 4 << 6 << 3 << 1 << 115200u << 4 << 3;
        QTest::newRow("RS232-1 start-up settings") << 0 << 6 << 1 << 2 << 115200u << 2 << 2;
        QTest::newRow("RS232-2 is UART 6") << 1 << 0 << 0 << 0 << 2400u << 1 << 1;
        QTest::newRow("RS485-1 fastest, 1.5") << 2 << 7 << 2 << 2 << 230400u << 3 << 2;
        // Index -1 leaves the box without a selection. The fallback for parity is 3, the code of
        // ODD, and so differs from the EVEN the form starts with.
        QTest::newRow("empty boxes fall back") << 3 << -1 << -1 << -1 << 115200u << 2 << 3;
    }
    void serialSettings()
    {
        QFETCH(int, page);
        QFETCH(int, baud);
        QFETCH(int, stop);
        QFETCH(int, parity);
        QFETCH(uint, baudRate);
        QFETCH(int, stopCode);
        QFETCH(int, parityCode);
        const SerialNames &s = kSerial[page];
        get<QComboBox>(s.baud)->setCurrentIndex(baud);
        get<QComboBox>(s.stop)->setCurrentIndex(stop);
        get<QComboBox>(s.parity)->setCurrentIndex(parity);
        get<QPushButton>(s.set)->click();
        KOVRATxQueueGuard hold;
        // Uart counts from 0, so UART 6 of page RS232-2 is entry 5.
        const __UART_CFG &u = mcu_cfg.Uart[s.uart - 1];
        QCOMPARE(mcu_cfg.CfgPending, uint16_t(1));
        QCOMPARE(u.UartUpdate, uint16_t(1));
        QCOMPARE(u.UartBaudRate, baudRate);
        QCOMPARE(int(u.UartStopBits), stopCode);
        QCOMPARE(int(u.UartParity), parityCode);
        // resetMailboxes cleared all update marks, so a 1 in another entry would mean that the
        // page had configured a second UART.
        for (int k = 0; k < 6; ++k)
            if (k != s.uart - 1)
                QCOMPARE(mcu_cfg.Uart[k].UartUpdate, uint16_t(0));
    }

    // ---- CAN send
    void canSend_data()
    {
        // frameId and frameData are what the queued frame must hold, logLine what the send log
        // must show. The two can differ, because the log ignores the DLC when it prints data.
        QTest::addColumn<int>("channel");
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("dlc");
        QTest::addColumn<QString>("data");
        QTest::addColumn<uint>("frameId");
        QTest::addColumn<QByteArray>("frameData");
        QTest::addColumn<QString>("logLine");
        const QString start = QStringLiteral("11 22 33 44 55 66 77 88");
        QTest::newRow("start-up texts")
            << 1 << "0x00000001" << 8 << start << 1u << QByteArray::fromHex("1122334455667788")
            << "ID=00000001 DLC=8 DATA=11 22 33 44 55 66 77 88";
        // The frame carries two bytes and is zero after them, while the log still lists all eight
        // bytes parsed from the text.
        QTest::newRow("DLC 2") << 2 << "0x00000001" << 2 << start << 1u
                               << QByteArray::fromHex("1122000000000000")
                               << "ID=00000001 DLC=2 DATA=11 22 33 44 55 66 77 88";
        // Missing data bytes are filled with zeros and do not reduce the DLC, which stays at 8.
        QTest::newRow("short data")
            << 1 << "0x00000001" << 8 << "11 22 33" << 1u << QByteArray::fromHex("1122330000000000")
            << "ID=00000001 DLC=8 DATA=11 22 33 00 00 00 00 00";
        // "112233" has no space after the first pair, so nothing is converted, yet the frame is
        // sent with DLC 3 and zero data.
        QTest::newRow("no valid pair") << 1 << "0x7" << 3 << "112233" << 7u << QByteArray(8, 0)
                                       << "ID=00000007 DLC=3 DATA=00 00 00 00 00 00 00 00";
        // The first byte is 0x11: with DLC 1, one byte of the text "11 22" reaches the frame and
        // the rest stays zero.
        const QByteArray zero8 = QByteArray::fromHex("1100000000000000");
        // The identifier needs a lower-case 0x at the very start, otherwise it is 0. At most eight
        // hex digits are read, up to the first character that is no digit, and the value is not
        // cut to 29 bits: 0xFFFFFFFF passes through unchanged. In every case a frame is still
        // sent.
        struct {
            const char *row, *id;
            uint value;
        } const ids[] = {{"no prefix", "123", 0},
                         {"upper-case X", "0X10", 0},
                         {"leading space", " 0x10", 0},
                         {"prefix alone", "0x", 0},
                         {"sign after prefix", "0x-1", 0},
                         {"space after prefix", "0x 12", 0},
                         {"nine digits: first eight", "0x123456789", 0x12345678},
                         {"beyond 29 bits", "0xFFFFFFFF", 0xFFFFFFFF},
                         {"digits up to a non-digit", "0x1fG", 0x1F},
                         {"not Latin-1", "0x中1", 0}};
        // The expected data part shows 22 although DLC is 1, for the reason seen in the DLC 2 row.
        for (const auto &c : ids)
            QTest::newRow(c.row) << 1 << QString::fromUtf8(c.id) << 1 << "11 22" << c.value << zero8
                                 << QString::asprintf("ID=%08x DLC=1 DATA=11 22 00 00 00 00 00 00",
                                                      c.value);
    }
    void canSend()
    {
        QFETCH(int, channel);
        QFETCH(QString, id);
        QFETCH(int, dlc);
        QFETCH(QString, data);
        QFETCH(uint, frameId);
        QFETCH(QByteArray, frameData);
        QFETCH(QString, logLine);
        const CanNames &c = kCan[channel - 1];
        get<QTextEdit>(c.id)->setPlainText(id);
        get<QSpinBox>(c.dlc)->setValue(dlc);
        get<QTextEdit>(c.data)->setPlainText(data);
        get<QPushButton>(c.send)->click();
        {
            KOVRATxQueueGuard hold;
            // One press queues one frame, while the other channel's counter has to keep the
            // marker.
            QCOMPARE(channel == 1 ? Cur_Can_TX_Counter1 : Cur_Can_TX_Counter2, uint16_t(1));
            QCOMPARE(channel == 1 ? Cur_Can_TX_Counter2 : Cur_Can_TX_Counter1,
                     uint16_t(kUntouched));
            const CanTxFrame &f = (channel == 1 ? CAN_TX_Buffer1 : CAN_TX_Buffer2)[0];
            QCOMPARE(uint(f.Id), frameId);
            QCOMPARE(int(f.Dlc), dlc);
            QCOMPARE(QByteArray(reinterpret_cast<const char *>(f.Data), 8), frameData);
            // The reserved bytes have to be written as zero and must not carry leftovers into the
            // queue.
            QCOMPARE(QByteArray(reinterpret_cast<const char *>(f.Res), 3), QByteArray(3, 0));
        }
        QCOMPARE(items(get<QListWidget>(c.sendLog)), QStringList(logLine));
    }

    void canOverlongTextsSendNothing()
    {
        const CanNames &c = kCan[0];
        // Each pass makes one of the two fields too long and leaves the other valid, so both
        // length checks are tested on their own.
        for (const char *field : {c.id, c.data}) {
            // The second pass needs the marker back in the counter, since it has to prove again
            // that nothing was queued.
            resetMailboxes();
            get<QTextEdit>(c.id)->setPlainText(QStringLiteral("0x00000001"));
            get<QTextEdit>(c.data)->setPlainText(QStringLiteral("11 22"));
            get<QTextEdit>(field)->setPlainText(QString(257, '1'));
            get<QPushButton>(c.send)->click();
            // Ends with the loop body, so the next pass resets the mailboxes without this guard
            // still being held.
            KOVRATxQueueGuard hold;
            QCOMPARE(Cur_Can_TX_Counter1, uint16_t(kUntouched));
        }
        // Refused sends must leave no line in the log, which would otherwise report frames that
        // were never queued.
        QCOMPARE(get<QListWidget>(c.sendLog)->count(), 0);
        // an overlong identifier does not start the automatic send either
        get<QCheckBox>(c.autoBox)->click();
        get<QTextEdit>(c.id)->setPlainText(QString(257, '1'));
        get<QPushButton>(c.send)->click();
        QVERIFY(!WindowAccess::timer(*w, c.timer)->isActive());
    }

    void canAutoSendStartStopClear()
    {
        const CanNames &c = kCan[1];
        QTimer *timer = WindowAccess::timer(*w, c.timer);
        get<QSpinBox>(c.interval)->setValue(10);
        get<QCheckBox>(c.autoBox)->click();
        QVERIFY(!timer->isActive());
        get<QPushButton>(c.send)->click();
        QVERIFY(timer->isActive());
        QCOMPARE(timer->interval(), 10);
        QCOMPARE(get<QListWidget>(c.sendLog)->count(), 0);
        // Waits for two log lines, which proves that the timer repeats and does not fire just
        // once.
        QTRY_VERIFY_WITH_TIMEOUT(get<QListWidget>(c.sendLog)->count() >= 2, 2000);
        {
            KOVRATxQueueGuard hold;
            // Still 1 after two or more sends: with no engine taking frames away, a new frame
            // replaces the waiting one.
            QCOMPARE(Cur_Can_TX_Counter2, uint16_t(1));
        }
        get<QCheckBox>(c.autoBox)->click();
        QVERIFY(!timer->isActive());
        const int logged = get<QListWidget>(c.sendLog)->count();
        // 40 ms is four intervals of 10 ms, enough for a timer still running to add a line.
        QTest::qWait(40);
        QCOMPARE(get<QListWidget>(c.sendLog)->count(), logged);

        get<QCheckBox>(c.autoBox)->click();
        get<QPushButton>(c.send)->click();
        QVERIFY(timer->isActive());
        // This button empties the log and also ends the automatic send, which would otherwise fill
        // it again.
        get<QPushButton>(c.clearSendLog)->click();
        QVERIFY(!timer->isActive());
        QCOMPARE(get<QListWidget>(c.sendLog)->count(), 0);
    }

    void canSendLogEmptiedAt500()
    {
        const CanNames &c = kCan[0];
        // 499 lines are kept; the 500th empties the log and is removed with the others, so the
        // count goes from 499 to 0 and not to 1.
        for (int i = 0; i < 499; ++i)
            get<QPushButton>(c.send)->click();
        QCOMPARE(get<QListWidget>(c.sendLog)->count(), 499);
        get<QPushButton>(c.send)->click();
        QCOMPARE(get<QListWidget>(c.sendLog)->count(), 0);
    }

    void canBitRate()
    {
        get<QComboBox>("comboBox_35")->setCurrentIndex(5);
        get<QPushButton>("pushButton_107")->click();
        KOVRATxQueueGuard hold;
        // Index 5 stands for 1000, in the unit in which the start-up selection reads 125. Only the
        // changed channel may carry an update mark, while CfgPending is shared by all settings.
        QCOMPARE(mcu_cfg.Can2BitRate, 1000u);
        QCOMPARE(mcu_cfg.Can2Update, uint16_t(1));
        QCOMPARE(mcu_cfg.Can1Update, uint16_t(0));
        QCOMPARE(mcu_cfg.CfgPending, uint16_t(1));
    }

    // ---- CAN receive display
    void canReceiveLine()
    {
        CanRxFrame f;
        std::memset(&f, 0, sizeof f);
        f.TimeStamp = 0x10;
        f.Id = 0x123;
        f.Dlc = 3;
        f.Data[0] = 1, f.Data[1] = 2, f.Data[2] = 3;
        // deliverCan copies the frame, so f can be changed and used again for the second channel.
        deliverCan(1, {f});
        f.Id = 0x1ABCDEF0;
        // Byte 7 lies beyond the DLC of 3 and is still expected in the line: all eight data bytes
        // are shown whatever the DLC says.
        f.Data[7] = 0xFE;
        deliverCan(2, {f});
        WindowAccess::runDisplay(*w);
        QCOMPARE(
            items(get<QListWidget>("listWidget")),
            QStringList("CAN1 TIM:0x00000010 ExtId=00000123 DLC=03 DAT:0x01 02 03 00 00 00 00 00"));
        QCOMPARE(
            items(get<QListWidget>("listWidget_3")),
            QStringList("CAN2 TIM:0x00000010 ExtId=1abcdef0 DLC=03 DAT:0x01 02 03 00 00 00 00 fe"));
        // canFrames and canFlag count channels from 0, deliverCan counts them from 1.
        QCOMPARE(WindowAccess::canFrames(*w, 0), 0);
        QCOMPARE(WindowAccess::canFlag(*w, 0), uint8_t(0));
        for (int k : {0, 1}) { // shown, the buffers are all zero again
            const auto *bytes =
                reinterpret_cast<const unsigned char *>(&WindowAccess::canBuf(*w, k));
            QVERIFY(std::all_of(bytes, bytes + sizeof(__CanRxBuffer),
                                [](unsigned char b) { return b == 0; }));
        }
        WindowAccess::runDisplay(*w);
        QCOMPARE(get<QListWidget>("listWidget")->count(), 1);
    }

    void canReceive600FramesKeepsTheLast100()
    {
        std::vector<CanRxFrame> frames(600);
        for (size_t i = 0; i < frames.size(); ++i) {
            std::memset(&frames[i], 0, sizeof frames[i]);
            // The identifier is the frame's position, so a log line tells which frame it came
            // from.
            frames[i].Id = static_cast<uint32_t>(i);
            frames[i].Dlc = 8;
        }
        QCheckBox *display = get<QCheckBox>("checkBox_31");
        // Delivered with the display off, the 600 frames stay in the buffer and then reach the log
        // in a single display run.
        display->setChecked(false);
        deliverCan(1, frames);
        WindowAccess::runDisplay(*w);
        QCOMPARE(get<QListWidget>("listWidget")->count(), 0);
        display->setChecked(true);
        WindowAccess::runDisplay(*w);
        QListWidget *log = get<QListWidget>("listWidget");
        // 600 lines pass through a log that is emptied at 500, so the first 500 disappear and 100
        // remain. The first line left is frame 500, which is 0x1f4.
        QCOMPARE(log->count(), 100);
        QVERIFY(log->item(0)->text().contains("ExtId=000001f4"));  // frame 500
        QVERIFY(log->item(99)->text().contains("ExtId=00000257")); // frame 599
        get<QPushButton>("pushButton_33")->click();
        QCOMPARE(log->count(), 0);
    }

    // ---- AO page
    void aoOutputAndClear_data()
    {
        // index is the position in the channel box, counted from 0, so channel 12 is 11.
        QTest::addColumn<int>("board");
        QTest::addColumn<int>("index");
        QTest::addColumn<double>("current");
        QTest::newRow("board 1 CH12 20 mA") << 1 << 11 << 20.0;
        QTest::newRow("board 1 CH1 4 mA") << 1 << 0 << 4.0;
        // Uses all four decimals of the spin box, so rounding on the way to the API would be
        // noticed.
        QTest::newRow("board 2 CH3") << 2 << 2 << 12.3456;
    }
    void aoOutputAndClear()
    {
        QFETCH(int, board);
        QFETCH(int, index);
        QFETCH(double, current);
        const bool one = board == 1;
        get<QComboBox>(one ? "comboBox_32" : "comboBox_33")->setCurrentIndex(index);
        get<QDoubleSpinBox>(one ? "doubleSpinBox" : "doubleSpinBox_2")->setValue(current);
        get<QPushButton>(one ? "pushButton_56" : "pushButton_158")->click();
        // Clearing follows the output without anything having been processed in between. It sets
        // its own command flag and leaves the update flag and the current of that channel as they
        // were.
        get<QPushButton>(one ? "pushButton_57" : "pushButton_159")->click();
        for (int i = 0; i < 12; ++i) {
            const bool hit = i == index;
            QCOMPARE(int((one ? SetAO1UpdateFLag : SetAO2UpdateFLag)[i]), hit ? 1 : 0);
            QCOMPARE(int((one ? SetAO1ClearCmd : SetAO2ClearCmd)[i]), hit ? 1 : 0);
            // The API stores float, so the expected value is converted in the same way; 12.3456 as
            // a double would not compare equal.
            QCOMPARE(float((one ? SetAO1Current : SetAO2Current)[i]),
                     hit ? static_cast<float>(current) : 0.0f);
            QCOMPARE(int((one ? SetAO2UpdateFLag : SetAO1UpdateFLag)[i]), 0);
        }
    }

    void aoOpenCircuitStatus()
    {
        // Listed by channel, 1 to 12. The box numbers do not follow the channels in the second
        // half: channel 7 is checkBox_96 and channel 12 is checkBox_91.
        const char *const board1[] = {"checkBox_85", "checkBox_86", "checkBox_87", "checkBox_88",
                                      "checkBox_89", "checkBox_90", "checkBox_96", "checkBox_94",
                                      "checkBox_93", "checkBox_95", "checkBox_92", "checkBox_91"};
        const char *const board2[] = {"checkBox_155", "checkBox_156", "checkBox_157",
                                      "checkBox_158", "checkBox_159", "checkBox_160",
                                      "checkBox_166", "checkBox_164", "checkBox_163",
                                      "checkBox_165", "checkBox_162", "checkBox_161"};
        for (const char *name : board1)
            get<QCheckBox>(name)->setChecked(true); // the read overwrites the marks
        AO1FaultStatus[0] = 1;
        // 0x80 checks that any nonzero status marks the channel as open, not just the value 1.
        AO1FaultStatus[11] = 0x80;
        AO2FaultStatus[6] = 1;
        get<QPushButton>("pushButton_66")->click();
        get<QPushButton>("pushButton_160")->click();
        for (int ch = 1; ch <= 12; ++ch) {
            QCOMPARE(get<QCheckBox>(board1[ch - 1])->isChecked(), ch == 1 || ch == 12);
            QCOMPARE(get<QCheckBox>(board2[ch - 1])->isChecked(), ch == 7);
            // One press does two things: it shows the statuses already present and requests new
            // ones, so a change on the board becomes visible with a later press.
            QCOMPARE(int(GetAO1FaultStatusCmd[ch - 1]), 1); // every channel asked again
            QCOMPARE(int(GetAO2FaultStatusCmd[ch - 1]), 1);
        }
    }

    // ---- digital I/O page
    void diRead_data()
    {
        // Inputs 7 and 8 are covered because their boxes are swapped: 7 is checkBox_104 and 8 is
        // checkBox_103.
        QTest::addColumn<int>("input");
        QTest::addColumn<QString>("box");
        QTest::newRow("input 1") << 1 << "checkBox_97";
        QTest::newRow("input 7") << 7 << "checkBox_104";
        QTest::newRow("input 8") << 8 << "checkBox_103";
    }
    void diRead()
    {
        QFETCH(int, input);
        QFETCH(QString, box);
        const char *const boxes[] = {"checkBox_97",  "checkBox_98",  "checkBox_99",
                                     "checkBox_100", "checkBox_101", "checkBox_102",
                                     "checkBox_103", "checkBox_104"};
        // All boxes start checked, so the read has to clear seven of them as well as keep the one
        // that is set.
        for (const char *name : boxes)
            get<QCheckBox>(name)->setChecked(true);
        DIO_Input_Status[input - 1] = 1;
        get<QPushButton>("pushButton_67")->click();
        for (const char *name : boxes)
            QCOMPARE(get<QCheckBox>(name)->isChecked(), box == QLatin1String(name));
    }

    void doWrites_data()
    {
        // DO8 has the same swap as the inputs, with channel 7 on checkBox_112 and channel 8 on
        // checkBox_111. The DO-24 rows take the last channel of each half.
        QTest::addColumn<bool>("do24");
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("channel");
        QTest::newRow("DO8 CH7") << false << "checkBox_112" << 7;
        QTest::newRow("DO8 CH8") << false << "checkBox_111" << 8;
        QTest::newRow("DO-24 CH12") << true << "checkBox_121" << 12;
        QTest::newRow("DO-24 CH24") << true << "checkBox_131" << 24;
    }
    void doWrites()
    {
        QFETCH(bool, do24);
        QFETCH(QString, box);
        QFETCH(int, channel);
        get<QCheckBox>(box.toLatin1().constData())->setChecked(true);
        get<QPushButton>(do24 ? "pushButton_77" : "pushButton_76")->click();
        const int n = do24 ? 24 : 8;
        // The press writes the whole board: unchecked channels must become 0 and not keep the 0xEE
        // from resetMailboxes.
        for (int ch = 1; ch <= n; ++ch)
            QCOMPARE(int(do24 ? DO24_OutputStatus[ch - 1] : DO8_OutputStatus[ch - 1]),
                     ch == channel ? 1 : 0);
        // The flag belongs to the board that was written; the other one stays 0, so its 0xEE
        // values are not announced as new outputs.
        QCOMPARE(int(do24 ? DO24_UpdateFlag : DO8_UpdateFlag), 1);
        QCOMPARE(int(do24 ? DO8_UpdateFlag : DO24_UpdateFlag), 0);
    }
};

// The test class is declared in this source file, so the moc output included below is needed for
// its slots to be found and linked.
KOVRA_QTEST_MAIN(CommPagesTest)

#include "tst_comm_pages.moc"
