// The hand-over of received data between the engine's thread and the window:
// one thread calls all twenty receive functions as the inbound pass does,
// while the GUI thread runs the window's displays (the AI-24 and AI-12 display
// timers and the 33 ms CAN/serial display) that drain the same buffers. Run
// normally it checks the limits hold under load; built with ThreadSanitizer
// (scripts/checks/30-tsan-console.sh) any unguarded access is reported.
#include <QtTest>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "api/kovra-q580-func.h"
#include "app/mainwindow.h"
#include "tests/support/qtest_main.h"
#include "tests/support/window_access.h"

namespace {

// the AI-24 and AI-12 displays (timers 6 ... 9 and 11), as their Start buttons run them, but
// fast, and the CAN/serial display (timer 20), which runs from construction
constexpr int kDisplayTimers[] = {6, 7, 8, 9, 11, 20};

void startDisplays(MainWindow &w)
{
    for (int n : kDisplayTimers)
        WindowAccess::timer(w, n)->start(1);
}

void stopDisplays(MainWindow &w)
{
    for (int n : kDisplayTimers)
        WindowAccess::timer(w, n)->stop();
}

} // namespace

class RxRaceTest : public QObject
{
    Q_OBJECT

private slots:
    void receiveWhileTheDisplaysDrain()
    {
        qputenv("KOVRA_MEM_DEVICE", "/nonexistent/kovra-mem");
        MainWindow window;
        pMainWindow = &window;

        static const AIRcvCallback ai[] = {AI24_Ch1_Callback, AI24_Ch2_Callback, AI24_Ch3_Callback,
                                           AI24_Ch4_Callback, AI12_Ch1_Callback, AI12_Ch2_Callback,
                                           AI12_Ch3_Callback, AI12_Ch4_Callback, AI12_Ch5_Callback,
                                           AI12_Ch6_Callback, AI12_Ch7_Callback, AI12_Ch8_Callback};
        static const UartRcvCallback serial[] = {
            MainWindow::RS232_Ch1_Callback, MainWindow::RS232_Ch2_Callback,
            MainWindow::RS485_Ch1_Callback, MainWindow::RS485_Ch2_Callback,
            MainWindow::RS485_Ch3_Callback, MainWindow::RS485_Ch4_Callback};
        static const CanRcvCallback can[] = {MainWindow::Can_Ch1_Callback,
                                             MainWindow::Can_Ch2_Callback};

        std::atomic<bool> stop{false};
        std::atomic<long> rounds{0};
        std::thread engine([&] {
            // the engine's buffers: valid only during a call, as in the inbound pass
            static float samples[501];
            static unsigned char bytes[1025];
            static __CanRxBuffer mailbox;
            unsigned n = 0;
            while (!stop.load()) {
                ++n;
                for (int i = 0; i < 501; ++i)
                    samples[i] = float((n + i) % 97) * 0.001f;
                std::memset(bytes, int('A' + n % 26), sizeof bytes);
                for (AIRcvCallback f : ai)
                    f(samples, static_cast<unsigned short>(1 + n % 255), n);
                for (UartRcvCallback f : serial)
                    f(bytes, static_cast<unsigned short>(1 + n % 1023));
                for (CanRcvCallback f : can) {
                    mailbox.Count = static_cast<uint16_t>(1 + n % 51);
                    for (int i = 0; i < mailbox.Count; ++i) {
                        mailbox.Frames[i].Id = n;
                        mailbox.Frames[i].Dlc = 8;
                    }
                    f(&mailbox);
                }
                ++rounds;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });

        startDisplays(window);
        QTest::qWait(1500);
        stopDisplays(window);
        stop = true;
        engine.join();

        QVERIFY(rounds.load() > 10);
        for (int k = 0; k < 6; ++k)
            QVERIFY(WindowAccess::heldBytes(window, k) >= 0 &&
                    WindowAccess::heldBytes(window, k) <= 2048);
        for (int k = 0; k < 2; ++k)
            QVERIFY(WindowAccess::heldFrames(window, k) >= 0 &&
                    WindowAccess::heldFrames(window, k) <= 2050);
        pMainWindow = nullptr;
    }
};

KOVRA_QTEST_MAIN(RxRaceTest)

#include "rx_race_test.moc"
