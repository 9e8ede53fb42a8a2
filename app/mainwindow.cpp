// MainWindow lifecycle: construction in its fixed order, the data members'
// start values, the twenty timers, the clock with the engine start-up on the
// third tick, and the orderly stop of the engine when the window closes.
#include "app/mainwindow.h"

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

namespace {

// The form asks for the family "wenquanyi", the name the device's font carries.
// On a Debian machine the same glyphs come from fonts-wqy-zenhei, whose family
// is "WenQuanYi Zen Hei": map the one name onto the other so that the Chinese
// texts render in it and not in whatever fallback fontconfig picks.
void installFontSubstitution()
{
    static const bool done = [] {
        QFont::insertSubstitutions(
            QStringLiteral("wenquanyi"),
            {QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("WenQuanYi Micro Hei")});
        return true;
    }();
    (void)done;
}

} // namespace

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent), ui(new Ui_MainWindow)
{
    installFontSubstitution();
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

    timer1 = new QTimer(this);
    connect(timer1, &QTimer::timeout, this, &MainWindow::timerUpDate1);
    runTime = new QTime(0, 0, 0, 0);
    QTimer **timers[] = {&timer2,  &timer3,  &timer4,  &timer5,  &timer6,  &timer7,  &timer8,
                         &timer9,  &timer10, &timer11, &timer12, &timer13, &timer14, &timer15,
                         &timer16, &timer17, &timer18, &timer19, &timer20};
    void (MainWindow::*handlers[])() = {
        &MainWindow::timerUpDate2,  &MainWindow::timerUpDate3,  &MainWindow::timerUpDate4,
        &MainWindow::timerUpDate5,  &MainWindow::timerUpDate6,  &MainWindow::timerUpDate7,
        &MainWindow::timerUpDate8,  &MainWindow::timerUpDate9,  &MainWindow::timerUpDate10,
        &MainWindow::timerUpDate11, &MainWindow::timerUpDate12, &MainWindow::timerUpDate13,
        &MainWindow::timerUpDate14, &MainWindow::timerUpDate15, &MainWindow::timerUpDate16,
        &MainWindow::timerUpDate17, &MainWindow::timerUpDate18, &MainWindow::timerUpDate19,
        &MainWindow::timerUpDate20};
    static_assert(sizeof timers / sizeof timers[0] == sizeof handlers / sizeof handlers[0],
                  "one slot per timer");
    for (size_t i = 0; i < sizeof timers / sizeof timers[0]; ++i) {
        *timers[i] = new QTimer(this);
        connect(*timers[i], &QTimer::timeout, this, handlers[i]);
    }

    // All texts of the program are UTF-8 in its source. Qt 4 needed the codec
    // installed three times: for the locale, for tr() and for C strings. Qt 5
    // keeps only setCodecForLocale; setCodecForTr and setCodecForCStrings are
    // gone, because Qt 5 always reads tr() sources and C strings as UTF-8.
    if (QTextCodec *utf8 = QTextCodec::codecForName("UTF-8"))
        QTextCodec::setCodecForLocale(utf8);

    timer1->start(1000);
    timer20->start(33);
    startupTicks = 0;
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

    // receive state: the AI buffers over the samples one block may hold, the
    // CAN buffers whole, the serial buffers over their 2048 bytes
    for (float *buf : {AI24Ch1RcvBuf, AI24Ch2RcvBuf, AI24Ch3RcvBuf, AI24Ch4RcvBuf})
        std::memset(buf, 0, 488 * sizeof(float));
    for (float *buf : {AI12Ch1RcvBuf, AI12Ch2RcvBuf, AI12Ch3RcvBuf, AI12Ch4RcvBuf, AI12Ch5RcvBuf,
                       AI12Ch6RcvBuf, AI12Ch7RcvBuf, AI12Ch8RcvBuf})
        std::memset(buf, 0, 500 * sizeof(float));
    Can1RcvFlag = Can2RcvFlag = 0;
    Can1RcvFrames = Can2RcvFrames = 0;
    std::memset(&Can1RcvBuf, 0, sizeof Can1RcvBuf);
    std::memset(&Can2RcvBuf, 0, sizeof Can2RcvBuf);
    RS232Ch1RcvFlag = RS232Ch2RcvFlag = 0;
    RS485Ch1RcvFlag = RS485Ch2RcvFlag = RS485Ch3RcvFlag = RS485Ch4RcvFlag = 0;
    RS232Ch1RcvLen = RS232Ch2RcvLen = 0;
    RS485Ch1RcvLen = RS485Ch2RcvLen = RS485Ch3RcvLen = RS485Ch4RcvLen = 0;
    for (uint8_t *buf : {RS232Ch1RcvBuf, RS232Ch2RcvBuf, RS485Ch1RcvBuf, RS485Ch2RcvBuf,
                         RS485Ch3RcvBuf, RS485Ch4RcvBuf})
        std::memset(buf, 0, 2048);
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
    for (int k = 0; k < 4; ++k)
        KOVRASetAI24ChxCallback(k + 1, ai24[k]);
    for (int k = 0; k < 8; ++k)
        KOVRASetAI12ChxCallback(k + 1, ai12[k]);
    for (int k = 0; k < 2; ++k)
        KOVRASetCanChxCallback(k + 1, can[k]);
    for (int k = 0; k < 2; ++k)
        KOVRASetRS232ChxCallback(k + 1, rs232[k]);
    for (int k = 0; k < 4; ++k)
        KOVRASetRS485ChxCallback(k + 1, rs485[k]);
}
