// The tests' and benchmarks' one way into the window's private state: its timers and slots, the
// page rows, the receive rows and the self-check copies. MainWindow names WindowAccess its friend;
// every test binary that reaches into the window includes this header and nothing else for it.
#ifndef KOVRA_TESTS_WINDOW_ACCESS_H
#define KOVRA_TESTS_WINDOW_ACCESS_H

#include <QObject>
#include <QTime>
#include <QTimer>
#include <mutex>

#include "app/mainwindow.h"
#include "pages/ai12_page.h"
#include "pages/ai24_page.h"

struct WindowAccess {
    using W = MainWindow;

    static Ui_MainWindow *ui(W &w) { return w.ui; }
    static QTime &runTime(W &w) { return *w.runTime; }
    static int startupTicks(W &w) { return w.startupTicks; }

    // ---- the twenty timers, by number (1 ... 20)
    static QTimer *timer(W &w, int n) { return w.*W::kTimerSlots[n - 1].timer; }
    // Disconnects timer n from its slot; true when that connection existed.
    static bool disconnectTimer(W &w, int n)
    {
        return QObject::disconnect(timer(w, n), &QTimer::timeout, &w, W::kTimerSlots[n - 1].slot);
    }
    static void tick(W &w) { w.timerUpDate1(); }        // one clock second
    static void runDisplay(W &w) { w.timerUpDate20(); } // one run of the CAN/serial display
    static QTimer *displayTimer(W &w) { return w.timer20; }
    // no engine start-up on the third clock tick, no display run but the test's own
    static void holdTimers(W &w)
    {
        w.timer1->stop();
        w.timer20->stop();
    }

    // ---- the analog pages
    static Ai24PageRow &ai24(W &w, int k) { return w.m_ai24[k]; }
    static Ai12PageRow &ai12(W &w, int k) { return w.m_ai12[k]; }
    static void ai24Disp(W &w, int k, int count)
    {
        void (W::*const disp[])(int) = {&W::AI24Ch1Disp, &W::AI24Ch2Disp, &W::AI24Ch3Disp,
                                        &W::AI24Ch4Disp};
        (w.*disp[k])(count);
    }
    static int32_t ai12Rate(W &w) { return w.AI12DispRate; }
    static uint8_t ai12LedState(W &w) { return w.AI12LedState; }

    // ---- the self-check page's copies of the results
    static const __CAN_Check_Rst *canCopy(W &w) { return w.CanSelfCheckRst; }
    static const __RS422_Check_Rst *serialCopy(W &w) { return w.RS422SelfCheckRst; }
    static const __DATARECBRD_MemCheck_Rst &memCopy(W &w) { return w.VDataBrdMemSelfCheckRst; }

    // ---- the receive state by row, from 0 (serial: RS232-1, RS232-2, RS485-1 ... RS485-4)
    static Ai24Rx &ai24Rx(W &w, int k) { return w.ai24Rx[k]; }
    static Ai12Rx &ai12Rx(W &w, int k) { return w.ai12Rx[k]; }
    static CanRx &canRx(W &w, int k) { return w.canRx[k]; }
    static SerialRx &serialRx(W &w, int k) { return w.serialRx[k]; }
    static float *ai24Buf(W &w, int k) { return *w.ai24Rx[k].buf; }
    static float *ai12Buf(W &w, int k) { return *w.ai12Rx[k].buf; }
    static uint8_t &canFlag(W &w, int k) { return *w.canRx[k].flag; }
    static int32_t &canFrames(W &w, int k) { return *w.canRx[k].frames; }
    static __CanRxBuffer &canBuf(W &w, int k) { return *w.canRx[k].buf; }
    static uint8_t &serialFlag(W &w, int k) { return *w.serialRx[k].flag; }
    static int32_t &serialLen(W &w, int k) { return *w.serialRx[k].len; }
    static uint8_t *serialBuf(W &w, int k) { return *w.serialRx[k].buf; }
    // the same counts read under the channel's lock, while the engine may be writing them
    static int heldBytes(W &w, int k)
    {
        std::lock_guard<std::mutex> hold(w.serialRx[k].lock);
        return *w.serialRx[k].len;
    }
    static int heldFrames(W &w, int k)
    {
        std::lock_guard<std::mutex> hold(w.canRx[k].lock);
        return *w.canRx[k].frames;
    }
};

#endif
