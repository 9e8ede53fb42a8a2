// The drop counters of the window: each counts a real drop, in the unit of its channel, and
// stays at zero where nothing was lost. The receive functions are called as the inbound pass
// calls them, the display as its 33 ms timer runs it; no engine runs.
#include <QtTest>

#include <QListWidget>
#include <QTemporaryFile>
#include <vector>

#include <unistd.h>

#include "api/kovra-q580-func.h"
#include "app/link_indicator.h"
#include "app/loss_counter.h"
#include "app/mainwindow.h"
#include "tests/support/window_access.h"

namespace {

uint64_t lost(loss::Kind kind, loss::Channel channel)
{
    return loss::totals().n[kind][channel];
}

// Runs fn with standard error held in a file; returns what was written.
template <typename Fn> QString stderrOf(Fn fn)
{
    QTemporaryFile file;
    file.open();
    std::fflush(stderr);
    const int saved = dup(2);
    dup2(file.handle(), 2);
    fn();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    file.seek(0);
    return QString::fromLocal8Bit(file.readAll());
}

} // namespace

class LossTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        qputenv("KOVRA_MEM_DEVICE", "/nonexistent/kovra-mem");
        m_window = new MainWindow;
        pMainWindow = m_window;
        WindowAccess::holdTimers(*m_window);
    }
    void cleanup()
    {
        delete m_window;
        pMainWindow = nullptr;
    }

    // 2048 bytes and 2050 frames are held between two displays; the rest is counted.
    void fullReceiveBuffersCountWhatTheyDrop()
    {
        MainWindow &w = *m_window;
        std::vector<uint8_t> bytes(1500, 0x5A);
        const uint64_t serialBefore = lost(loss::ReceiveBuffer, loss::Rs232_1);
        MainWindow::RS232_Ch1_Callback(bytes.data(), 1000);
        MainWindow::RS232_Ch1_Callback(bytes.data(), 1000);
        QCOMPARE(lost(loss::ReceiveBuffer, loss::Rs232_1), serialBefore);
        MainWindow::RS232_Ch1_Callback(bytes.data(), 100); // 48 fit
        QCOMPARE(lost(loss::ReceiveBuffer, loss::Rs232_1), serialBefore + 52);
        WindowAccess::runDisplay(w); // empties the buffer
        MainWindow::RS232_Ch1_Callback(bytes.data(), 1000);
        QCOMPARE(lost(loss::ReceiveBuffer, loss::Rs232_1), serialBefore + 52);
        QCOMPARE(lost(loss::ReceiveBuffer, loss::Rs485_1), uint64_t(0));

        static __CanRxBuffer mailbox;
        mailbox.Count = 2049;
        const uint64_t canBefore = lost(loss::ReceiveBuffer, loss::Can2);
        MainWindow::Can_Ch2_Callback(&mailbox);
        QCOMPARE(lost(loss::ReceiveBuffer, loss::Can2), canBefore);
        mailbox.Count = 3;
        MainWindow::Can_Ch2_Callback(&mailbox);
        QCOMPARE(lost(loss::ReceiveBuffer, loss::Can2), canBefore + 2);
        QCOMPARE(lost(loss::ReceiveBuffer, loss::Can1), uint64_t(0));
    }

    // A receive log empties itself at 500 items: what it held, and the new lines that the
    // clear swallowed, are counted; lines that stay shown are not.
    void logClearsCountTheLinesTheyEmpty()
    {
        MainWindow &w = *m_window;
        auto *canLog = w.findChild<QListWidget *>(QStringLiteral("listWidget")); // CAN1 receive
        QVERIFY(canLog);
        static __CanRxBuffer mailbox;
        const uint64_t before = lost(loss::LogCleared, loss::Can1);
        mailbox.Count = 499;
        MainWindow::Can_Ch1_Callback(&mailbox);
        WindowAccess::runDisplay(w);
        QCOMPARE(canLog->count(), 499);
        QCOMPARE(lost(loss::LogCleared, loss::Can1), before);
        mailbox.Count = 3; // the 500th line clears the log; two remain
        MainWindow::Can_Ch1_Callback(&mailbox);
        WindowAccess::runDisplay(w);
        QCOMPARE(canLog->count(), 2);
        QCOMPARE(lost(loss::LogCleared, loss::Can1), before + 500);

        // RS485-2: a header and one line per 20 bytes
        std::vector<uint8_t> bytes(1000, 0x11);
        const uint64_t serialBefore = lost(loss::LogCleared, loss::Rs485_2);
        int shown = 0;
        for (int i = 0; i < 9; ++i) { // 9 x 51 = 459 lines
            MainWindow::RS485_Ch2_Callback(bytes.data(), 1000);
            WindowAccess::runDisplay(w);
            shown += 51;
        }
        QCOMPARE(lost(loss::LogCleared, loss::Rs485_2), serialBefore);
        MainWindow::RS485_Ch2_Callback(bytes.data(), 1000);
        WindowAccess::runDisplay(w);
        QCOMPARE(lost(loss::LogCleared, loss::Rs485_2), serialBefore + uint64_t(shown + 51));
    }

    // A log's clear empties lines that were shown: a normal thing on a busy channel, so neither
    // the indicator's number nor standard error calls it a drop; the list names it apart.
    void logClearsAreNoDrops()
    {
        MainWindow &w = *m_window;
        LinkIndicator indicator;
        indicator.findChild<QTimer *>()->stop(); // the test refreshes it
        QTest::qWait(1100);
        stderrOf([&] { indicator.refresh(); }); // what the cases before left is said here
        const QString before = indicator.text();
        static __CanRxBuffer mailbox;
        mailbox.Count = 499;
        MainWindow::Can_Ch2_Callback(&mailbox);
        WindowAccess::runDisplay(w);
        mailbox.Count = 3; // the 500th line clears the CAN2 log
        MainWindow::Can_Ch2_Callback(&mailbox);
        WindowAccess::runDisplay(w);
        QCOMPARE(lost(loss::LogCleared, loss::Can2), uint64_t(500));
        QTest::qWait(1100);
        QCOMPARE(stderrOf([&] { indicator.refresh(); }), QString());
        QCOMPARE(indicator.text(), before);
        const QString detail = indicator.detail();
        const QString heading = QStringLiteral("日志满 500 行清空 (已显示过, 不计入丢弃):");
        QVERIFY2(detail.section(heading, 1).contains(QStringLiteral("\n  CAN2 日志清空: 500 行")),
                 qPrintable(detail));
        const QString drops =
            detail.section(QStringLiteral("丢弃 (自启动以来):"), 1).section(heading, 0, 0);
        QVERIFY2(!drops.contains(QStringLiteral("日志清空")), qPrintable(detail));
    }

    // New drops reach standard error as one line, at most once a second.
    void dropsAreReportedAtMostOnceASecond()
    {
        LinkIndicator indicator;
        indicator.findChild<QTimer *>()->stop(); // the test refreshes it
        std::vector<uint8_t> bytes(1024, 0x33);
        for (int i = 0; i < 3; ++i)
            MainWindow::RS232_Ch2_Callback(bytes.data(), 1024); // 1024 of the third dropped
        QTest::qWait(1100);
        const QString first = stderrOf([&] { indicator.refresh(); });
        QCOMPARE(first.count(QLatin1Char('\n')), 1);
        QVERIFY2(first.contains(QStringLiteral("RS232-2 receive buffer full +1024 bytes")),
                 qPrintable(first));
        MainWindow::RS232_Ch2_Callback(bytes.data(), 1024);
        QCOMPARE(stderrOf([&] { indicator.refresh(); }), QString()); // within the second
        QTest::qWait(1100);
        const QString second = stderrOf([&] { indicator.refresh(); });
        QVERIFY2(second.contains(QStringLiteral("+1024 bytes (2048 in all)")), qPrintable(second));
        // The wait stays outside the capture: the window's own indicator reports on its own
        // timer while events run, and only this indicator's refresh is under test.
        QTest::qWait(1100);
        QCOMPARE(stderrOf([&] { indicator.refresh(); }), QString()); // nothing new, nothing said
    }

private:
    MainWindow *m_window = nullptr;
};

QTEST_MAIN(LossTest)
#include "loss_test.moc"
