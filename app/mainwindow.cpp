// MainWindow lifecycle: construction in its fixed order, the data members'
// start values, the twenty timers, the clock with the engine start-up on the
// third tick, and the orderly stop of the engine when the window closes.
#include "app/mainwindow.h"

#include "app/capture.h"
#include "app/form/form_style.h"
#include "app/link_indicator.h"
#include "app/touch.h"
#include "app/ui_mainwindow.h"
#include "pages/ai12_page.h"
#include "pages/ai24_page.h"
#include "pages/can_page.h"
#include "pages/output_page.h"
#include "pages/serial_page.h"

#include <QCloseEvent>
#include <QFont>
#include <QTextCodec>

#include <climits>
#include <cstdio>
#include <cstring>

MainWindow *pMainWindow = nullptr;

const MainWindow::TimerSlot MainWindow::kTimerSlots[kTimers] = {
    {&MainWindow::timer1, &MainWindow::timerUpDate1},
    {&MainWindow::timer2, &MainWindow::timerUpDate2},
    {&MainWindow::timer3, &MainWindow::timerUpDate3},
    {&MainWindow::timer4, &MainWindow::timerUpDate4},
    {&MainWindow::timer5, &MainWindow::timerUpDate5},
    {&MainWindow::timer6, &MainWindow::timerUpDate6},
    {&MainWindow::timer7, &MainWindow::timerUpDate7},
    {&MainWindow::timer8, &MainWindow::timerUpDate8},
    {&MainWindow::timer9, &MainWindow::timerUpDate9},
    {&MainWindow::timer10, &MainWindow::timerUpDate10},
    {&MainWindow::timer11, &MainWindow::timerUpDate11},
    {&MainWindow::timer12, &MainWindow::timerUpDate12},
    {&MainWindow::timer13, &MainWindow::timerUpDate13},
    {&MainWindow::timer14, &MainWindow::timerUpDate14},
    {&MainWindow::timer15, &MainWindow::timerUpDate15},
    {&MainWindow::timer16, &MainWindow::timerUpDate16},
    {&MainWindow::timer17, &MainWindow::timerUpDate17},
    {&MainWindow::timer18, &MainWindow::timerUpDate18},
    {&MainWindow::timer19, &MainWindow::timerUpDate19},
    {&MainWindow::timer20, &MainWindow::timerUpDate20},
};

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent), ui(new Ui_MainWindow)
{
    form::installFontFamily();
    touch::install();
    ui->setupUi(this);
    setupAi24Family();
    setupAi12Family();
    setupOutputFamily();
    setupCanFamily();
    setupSerialFamily();

    AI24Ch1LedState = AI24Ch2LedState = AI24Ch3LedState = AI24Ch4LedState = 1;
    AI12LedState = 1;
    DataInit();

    // initial texts, checks and combo entries, analog pages first
    initAi24Widgets();
    initAi12Widgets();
    initOutputWidgets();
    initCanWidgets();
    initSerialWidgets();

    for (const TimerSlot &t : kTimerSlots) {
        this->*t.timer = new QTimer(this);
        connect(this->*t.timer, &QTimer::timeout, this, t.slot);
    }
    runTime = new QTime(0, 0, 0, 0);

    // Qt 5 reads tr() and C strings as UTF-8 itself: only the locale's codec is left to set.
    if (QTextCodec *utf8 = QTextCodec::codecForName("UTF-8"))
        QTextCodec::setCodecForLocale(utf8);

    timer1->start(1000);
    timer20->start(33);
    startupTicks = 0;

    // Beyond the form: the link indicator at the right of the status bar, where it leaves
    // the pages' messages their place, and the capture when KOVRA_CAPTURE_DIR asks for it.
    m_link = new LinkIndicator(ui->statusBar);
    ui->statusBar->addPermanentWidget(m_link);
    capture::startFromEnvironment();
}

MainWindow::~MainWindow()
{
    // The engine's thread calls the receive functions, which reach this window
    // through pMainWindow: stop it (normally done already by closeEvent) before
    // anything of the window goes away.
    stopEngine();
    if (pMainWindow == this)
        pMainWindow = nullptr;
    delete runTime; // not a QObject, so no parent deletes it
    delete ui;
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    stopEngine();
    QMainWindow::closeEvent(event);
}

// Once KOVRA_Q580DeInit has returned no exchange and no receive function runs
// or will run; calling it again, or before the engine ever started, is harmless.
void MainWindow::stopEngine()
{
    KOVRA_Q580DeInit();
    capture::stop(); // after the engine: no hand-over comes any more
}

void MainWindow::DataInit()
{
    startupTicks = 0;
    for (int32_t MainWindow::*rate :
         {&MainWindow::AI24Ch1DispRate, &MainWindow::AI24Ch2DispRate, &MainWindow::AI24Ch3DispRate,
          &MainWindow::AI24Ch4DispRate, &MainWindow::AI12DispRate})
        this->*rate = 3;
    for (float MainWindow::*v :
         {&MainWindow::AI24Ch1Voltage, &MainWindow::AI24Ch1LastVoltage,
          &MainWindow::AI24Ch1VoltageDiff, &MainWindow::AI24Ch1VppMax, &MainWindow::AI24Ch2Voltage,
          &MainWindow::AI24Ch2LastVoltage, &MainWindow::AI24Ch2VoltageDiff,
          &MainWindow::AI24Ch2VppMax, &MainWindow::AI24Ch3Voltage, &MainWindow::AI24Ch3LastVoltage,
          &MainWindow::AI24Ch3VoltageDiff, &MainWindow::AI24Ch3VppMax, &MainWindow::AI24Ch4Voltage,
          &MainWindow::AI24Ch4LastVoltage, &MainWindow::AI24Ch4VoltageDiff,
          &MainWindow::AI24Ch4VppMax})
        this->*v = 0.0f;

    Ch1ADCCfgReg = Ch2ADCCfgReg = Ch3ADCCfgReg = Ch4ADCCfgReg = 0x110;
    Ch1ADCModeReg = Ch2ADCModeReg = Ch3ADCModeReg = Ch4ADCModeReg = 0x80060;
    Ch1ADCStatus = Ch2ADCStatus = Ch3ADCStatus = Ch4ADCStatus = 0;
    Ch1ADCExtPGAGain = Ch2ADCExtPGAGain = Ch3ADCExtPGAGain = Ch4ADCExtPGAGain = 1;
    Ch1ADC2ExtPGAGain = Ch2ADC2ExtPGAGain = Ch3ADC2ExtPGAGain = Ch4ADC2ExtPGAGain = 1;
    Ch5ADC2ExtPGAGain = Ch6ADC2ExtPGAGain = Ch7ADC2ExtPGAGain = Ch8ADC2ExtPGAGain = 1;

    std::memset(CanSelfCheckRst, 0, sizeof CanSelfCheckRst);
    std::memset(RS422SelfCheckRst, 0, sizeof RS422SelfCheckRst);
    std::memset(&VDataBrdMemSelfCheckRst, 0, sizeof VDataBrdMemSelfCheckRst);

    // receive state: the AI buffers over the samples one block may hold, the CAN and serial
    // buffers whole
    for (Ai24Rx &row : ai24Rx)
        std::memset(*row.buf, 0, rx::kAi24InitSamples * sizeof **row.buf);
    for (Ai12Rx &row : ai12Rx)
        std::memset(*row.buf, 0, rx::kAi12InitSamples * sizeof **row.buf);
    for (CanRx &row : canRx) {
        *row.flag = 0;
        *row.frames = 0;
        std::memset(row.buf, 0, sizeof *row.buf);
    }
    for (SerialRx &row : serialRx) {
        *row.flag = 0;
        *row.len = 0;
        std::memset(*row.buf, 0, sizeof *row.buf);
    }
}

// The clock: one second per tick, shown as hh:mm:ss (QTime wraps after
// 23:59:59); the third tick starts the engine, once.
void MainWindow::timerUpDate1()
{
    *runTime = runTime->addSecs(1);
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", runTime->hour(), runTime->minute(),
                  runTime->second());
    ui->label_32->setText(QString::fromLatin1(text));

    if (startupTicks < INT_MAX)
        ++startupTicks;
    if (startupTicks == 3)
        startEngine();
}

// Resets the API's mailboxes and callback slots and starts the exchange engine,
// then registers the twenty receive functions: AI-24, AI-12, CAN, RS232, RS485.
// If the bus driver cannot start, the registrations still take place and the
// window runs without data.
void MainWindow::startEngine()
{
    KOVRA_Q580Init();

    static const AIRcvCallback ai24[] = {AI24_Ch1_Callback, AI24_Ch2_Callback, AI24_Ch3_Callback,
                                         AI24_Ch4_Callback};
    static const AIRcvCallback ai12[] = {AI12_Ch1_Callback, AI12_Ch2_Callback, AI12_Ch3_Callback,
                                         AI12_Ch4_Callback, AI12_Ch5_Callback, AI12_Ch6_Callback,
                                         AI12_Ch7_Callback, AI12_Ch8_Callback};
    static const CanRcvCallback can[] = {Can_Ch1_Callback, Can_Ch2_Callback};
    static const UartRcvCallback rs232[] = {RS232_Ch1_Callback, RS232_Ch2_Callback};
    static const UartRcvCallback rs485[] = {RS485_Ch1_Callback, RS485_Ch2_Callback,
                                            RS485_Ch3_Callback, RS485_Ch4_Callback};
    for (int k = 0; k < KOVRA_AI24_CHANNEL_COUNT; ++k)
        KOVRASetAI24ChxCallback(k + 1, ai24[k]);
    for (int k = 0; k < KOVRA_AI12_CHANNEL_COUNT; ++k)
        KOVRASetAI12ChxCallback(k + 1, ai12[k]);
    for (int k = 0; k < KOVRA_CAN_CHANNEL_COUNT; ++k)
        KOVRASetCanChxCallback(k + 1, can[k]);
    for (int k = 0; k < KOVRA_RS232_CHANNEL_COUNT; ++k)
        KOVRASetRS232ChxCallback(k + 1, rs232[k]);
    for (int k = 0; k < KOVRA_RS485_CHANNEL_COUNT; ++k)
        KOVRASetRS485ChxCallback(k + 1, rs485[k]);
}
