// The one main window of the console: lifecycle, timers, receive buffers and
// the slots of every page. The page behaviour lives in pages/, one file per
// page family; each family keeps its per-channel widgets in a table built once
// from the form (see the family's header) and the named slots forward into it.
#ifndef KOVRA_MAINWINDOW_H
#define KOVRA_MAINWINDOW_H

#include <QMainWindow>
#include <QTime>
#include <QTimer>
#include <mutex>
#include <vector>

#include "api/kovra-q580-func.h"
#include "app/receive.h"

// AI-24 sample counts of the window module, written by the AI-24 receive functions under the
// lock of the channel's row (ai24Rx)
extern int32_t CurAI24DataRcvCnt1, CurAI24DataRcvCnt2, CurAI24DataRcvCnt3, CurAI24DataRcvCnt4;

// Form and row types are only declared here, so files that include this header do not need the
// form or the page headers. Code that looks inside them must include those itself, as
// mainwindow.cpp does.
class Ui_MainWindow;
class LinkIndicator;
struct Ai24PageRow;
struct Ai12PageRow;
struct AoPageRow;
struct CanPageRow;
struct SerialPageRow;

// Two threads meet in this class. The GUI thread owns the widgets, the timers and the page tables;
// the engine's thread only enters through the receive functions, which find the window in
// pMainWindow and store into the rows of ai24Rx, ai12Rx, canRx and serialRx. Those rows, each with
// its own lock, are the hand-over point: a receive function fills the buffer, and a display
// started by a timer picks the data up later. Nothing arrives before the third tick of timer1, and
// stopEngine must have returned before any member is destroyed.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // The order inside matters: setupUi creates the widgets that the setup...Family calls use,
    // DataInit sets the values before the init...Widgets calls run, and the timers are created
    // only after that. Code reached from the setup or init steps therefore still sees null timer
    // pointers. Only timer1 (1000 ms) and timer20 (33 ms) are started here.
    explicit MainWindow(QWidget *parent = nullptr);
    // Clears pMainWindow only when it still points to this window, so a pointer already moved to
    // another window survives. The timers need no delete, being children of the window.
    ~MainWindow() override;

    // The window keeps ownership: the pointer is valid until the destructor deletes the form.
    // Widgets behind it belong to the GUI thread, so receive functions must not use it.
    Ui_MainWindow *form() const { return ui; }

    // receive functions registered with the API on the third clock tick; they
    // run on the engine's thread and reach the window through pMainWindow
    static void Can_Ch1_Callback(__CanRxBuffer *buf);
    // The receive functions are static because the API stores plain function pointers, which carry
    // no object. Channel n passes row n - 1 to RxPath::can, which appends: with 2000 frames
    // waiting and 100 arriving, the limit of 2050 lets 50 in, and both numbers, 100 and 50, go to
    // the loss counter.
    static void Can_Ch2_Callback(__CanRxBuffer *buf);
    // The RS232 channels use rows 0 and 1 of serialRx.
    static void RS232_Ch1_Callback(unsigned char *data, unsigned short len);
    static void RS232_Ch2_Callback(unsigned char *data, unsigned short len);
    // RS485 rows follow the RS232 rows, so RS485-1 is row 2 and RS485-4 is row 5. Changing the row
    // order of serialRx without changing kRs232Row and kRs485Row in receive.cpp would put bytes
    // into another channel's buffer.
    static void RS485_Ch1_Callback(unsigned char *data, unsigned short len);
    static void RS485_Ch2_Callback(unsigned char *data, unsigned short len);
    static void RS485_Ch3_Callback(unsigned char *data, unsigned short len);
    static void RS485_Ch4_Callback(unsigned char *data, unsigned short len);

    // ---- shared operations
    // the filter of the AI-24 and AI-12 displays (pages/filter_cal.cpp)
    float FilterCal(float *samples, int count);
    // space-separated hex pairs of text[0 .. length) into out, which holds (length + 2) / 3
    // bytes; returns the number of bytes written (pages/text_codec.cpp)
    short HexStrToByte(const char *text, unsigned char *out, int length);

protected:
    // Stops the engine before the base class handles the event, so no receive function runs any
    // more once the window is closed. The destructor's own stopEngine call is then a repeat.
    void closeEvent(QCloseEvent *event) override;

private slots:
    // ---- self-check page (app/selfcheck.cpp)
    void on_pushButton_2_clicked();
    // The constructor's own connect loop covers only the timers. These slot names follow the
    // on_object_signal pattern that QMetaObject::connectSlotsByName resolves at run time, so a
    // renamed button or slot is not caught by the compiler.
    void on_pushButton_3_clicked();
    void on_pushButton_23_clicked();
    void on_pushButton_24_clicked();
    void on_pushButton_25_clicked();
    void on_pushButton_clicked();
    void on_pushButton_81_clicked();
    void on_pushButton_4_clicked();
    // Driven by timer1 once a second. The first tick shows 00:00:01, and the tick after 23:59:59
    // shows 00:00:00 again. The engine start hangs on startupTicks and not on the displayed time,
    // so this wrap cannot start it a second time.
    void timerUpDate1();

    // ---- AI-24 pages (pages/ai24_page.cpp)
    void on_pushButton_26_clicked();
    void on_pushButton_27_clicked();
    void on_pushButton_38_clicked();
    void on_pushButton_39_clicked();
    void on_pushButton_53_clicked();
    void on_pushButton_40_clicked();
    void on_pushButton_37_clicked();
    void on_pushButton_30_clicked();
    void on_pushButton_46_clicked();
    void on_pushButton_31_clicked();
    void on_pushButton_32_clicked();
    void on_pushButton_35_clicked();
    void on_pushButton_36_clicked();
    void on_pushButton_41_clicked();
    void on_pushButton_42_clicked();
    void on_pushButton_43_clicked();
    void on_pushButton_44_clicked();
    void on_pushButton_45_clicked();
    void on_pushButton_54_clicked();
    void on_pushButton_55_clicked();
    void on_pushButton_60_clicked();
    void on_pushButton_61_clicked();
    void on_pushButton_63_clicked();
    void on_pushButton_62_clicked();
    void on_pushButton_59_clicked();
    void on_pushButton_58_clicked();
    void on_pushButton_155_clicked();
    void on_pushButton_49_clicked();
    void on_pushButton_50_clicked();
    void on_pushButton_51_clicked();
    void on_pushButton_52_clicked();
    void on_pushButton_119_clicked();
    void on_pushButton_120_clicked();
    void on_pushButton_121_clicked();
    void on_pushButton_122_clicked();
    void on_pushButton_48_clicked();
    void on_pushButton_64_clicked();
    void on_pushButton_65_clicked();
    void on_pushButton_70_clicked();
    void on_pushButton_71_clicked();
    void on_pushButton_73_clicked();
    void on_pushButton_72_clicked();
    void on_pushButton_69_clicked();
    void on_pushButton_68_clicked();
    void on_pushButton_156_clicked();
    void on_pushButton_124_clicked();
    void on_pushButton_125_clicked();
    void on_pushButton_126_clicked();
    void on_pushButton_127_clicked();
    void on_pushButton_128_clicked();
    void on_pushButton_129_clicked();
    void on_pushButton_130_clicked();
    void on_pushButton_131_clicked();
    void on_pushButton_123_clicked();
    void on_pushButton_74_clicked();
    void on_pushButton_75_clicked();
    void on_pushButton_80_clicked();
    void on_pushButton_82_clicked();
    void on_pushButton_84_clicked();
    void on_pushButton_83_clicked();
    void on_pushButton_79_clicked();
    void on_pushButton_78_clicked();
    void on_pushButton_157_clicked();
    void on_pushButton_133_clicked();
    void on_pushButton_134_clicked();
    void on_pushButton_135_clicked();
    void on_pushButton_136_clicked();
    void on_pushButton_137_clicked();
    void on_pushButton_138_clicked();
    void on_pushButton_139_clicked();
    void on_pushButton_140_clicked();
    void on_pushButton_132_clicked();
    void on_pushButton_47_clicked();
    void on_radioButton_33_clicked();
    void on_radioButton_34_clicked();
    void on_radioButton_35_clicked();
    void on_radioButton_36_clicked();
    void on_radioButton_37_clicked();
    void on_radioButton_38_clicked();
    void on_radioButton_39_clicked();
    void on_radioButton_40_clicked();
    void on_radioButton_41_clicked();
    void on_radioButton_42_clicked();
    void on_radioButton_43_clicked();
    void on_radioButton_44_clicked();
    void on_radioButton_45_clicked();
    void on_radioButton_46_clicked();
    void on_radioButton_47_clicked();
    void on_radioButton_48_clicked();
    void on_radioButton_49_clicked();
    void on_radioButton_50_clicked();
    void on_radioButton_51_clicked();
    void on_radioButton_52_clicked();
    void on_radioButton_53_clicked();
    void on_radioButton_54_clicked();
    void on_radioButton_55_clicked();
    void on_radioButton_56_clicked();
    // The number in the name ties a slot to its timer through kTimerSlots: timer2 fires
    // timerUpDate2. The constructor creates and connects these timers but leaves them stopped;
    // they fire only after some page code starts them.
    void timerUpDate2();
    void timerUpDate3();
    void timerUpDate4();
    void timerUpDate5();
    void timerUpDate6();
    void timerUpDate7();
    void timerUpDate8();
    void timerUpDate9();

    // ---- AI-12 page (pages/ai12_page.cpp)
    void on_pushButton_86_clicked();
    void on_pushButton_85_clicked();
    void on_pushButton_92_clicked();
    void on_pushButton_91_clicked();
    void on_pushButton_94_clicked();
    void on_pushButton_93_clicked();
    void on_pushButton_98_clicked();
    void on_pushButton_97_clicked();
    void on_pushButton_102_clicked();
    void on_pushButton_101_clicked();
    void on_pushButton_106_clicked();
    void on_pushButton_105_clicked();
    void on_pushButton_110_clicked();
    void on_pushButton_109_clicked();
    void on_pushButton_114_clicked();
    void on_pushButton_113_clicked();
    void on_pushButton_118_clicked();
    void on_pushButton_117_clicked();
    void on_radioButton_27_clicked();
    void on_radioButton_28_clicked();
    void on_radioButton_29_clicked();
    void on_radioButton_30_clicked();
    void on_radioButton_31_clicked();
    void on_radioButton_32_clicked();
    void timerUpDate10();
    void timerUpDate11();

    // ---- AO page (pages/ao_page.cpp)
    void on_pushButton_56_clicked();
    void on_pushButton_57_clicked();
    void on_pushButton_66_clicked();
    void on_pushButton_158_clicked();
    void on_pushButton_159_clicked();
    void on_pushButton_160_clicked();

    // ---- digital I/O page (pages/dio_page.cpp)
    void on_pushButton_67_clicked();
    void on_pushButton_76_clicked();
    void on_pushButton_77_clicked();

    // ---- CAN pages (pages/can_page.cpp)
    void on_pushButton_87_clicked();
    void on_pushButton_100_clicked();
    void on_pushButton_34_clicked();
    void on_pushButton_103_clicked();
    void on_pushButton_33_clicked();
    void on_pushButton_142_clicked();
    void on_pushButton_104_clicked();
    void on_pushButton_107_clicked();
    void on_checkBox_32_clicked();
    void on_checkBox_137_clicked();
    void timerUpDate12();
    void timerUpDate13();

    // ---- serial pages (pages/serial_page.cpp) and the receive display (timerUpDate20,
    // pages/rx_display.cpp)
    void on_pushButton_88_clicked();
    void on_pushButton_89_clicked();
    void on_pushButton_90_clicked();
    void on_pushButton_95_clicked();
    void on_pushButton_96_clicked();
    void on_pushButton_99_clicked();
    void on_pushButton_153_clicked();
    void on_pushButton_143_clicked();
    void on_pushButton_145_clicked();
    void on_pushButton_147_clicked();
    void on_pushButton_149_clicked();
    void on_pushButton_151_clicked();
    void on_pushButton_154_clicked();
    void on_pushButton_144_clicked();
    void on_pushButton_146_clicked();
    void on_pushButton_148_clicked();
    void on_pushButton_150_clicked();
    void on_pushButton_152_clicked();
    void on_pushButton_161_clicked();
    void on_pushButton_162_clicked();
    void on_pushButton_163_clicked();
    void on_pushButton_164_clicked();
    void on_pushButton_165_clicked();
    void on_pushButton_166_clicked();
    void on_checkBox_149_clicked();
    void on_checkBox_139_clicked();
    void on_checkBox_141_clicked();
    void on_checkBox_143_clicked();
    void on_checkBox_145_clicked();
    void on_checkBox_147_clicked();
    void timerUpDate14();
    void timerUpDate15();
    void timerUpDate16();
    void timerUpDate17();
    void timerUpDate18();
    void timerUpDate19();
    // Runs from construction on, about 30 times a second, so roughly 90 passes happen before the
    // engine starts on the third tick. It has to cope with flags and lengths that are still 0.
    void timerUpDate20();

private:
    friend struct WindowAccess; // the tests' one way in (tests/support/window_access.h)
    // Friendship is needed because the rows are private and the AI receive functions are free
    // functions. RxPath hands a block to the capture before it takes the row's lock, which keeps
    // that work out of the time a display may wait for the lock.
    friend struct RxPath;       // the receive functions (app/receive.cpp)
    // Takes no row lock, so it must run before the engine starts. A later call would also set
    // startupTicks back to 0 and let the clock start the engine again three ticks on. The AI-24
    // sample counts are not reset here; as globals they begin at 0.
    void DataInit();
    // KOVRA_Q580Init comes first because it resets the callback slots and would wipe earlier
    // registrations. The function lists inside need at least as many entries as the channel counts
    // that bound the loops. API channel numbers start at 1, list indices at 0.
    void startEngine();
    // The caller must not hold a row lock: KOVRA_Q580DeInit returns only when no receive function
    // runs, and one waiting for that lock could never finish. The capture stops second because
    // receive functions still pass blocks to it until then.
    void stopEngine();

    // ---- self-check page
    void handshake(int board);
    void GetCanSelfCheckRst(int index, __CAN_Check_Rst &src);
    void GetRS422SelfCheckRst(int index, __RS422_Check_Rst &src);
    void GetVDataBrdMemSelfCheckRst(__DATARECBRD_MemCheck_Rst &src);
    void UpdateSelfCheckRstToGUI();
    void ClearAllRst();
    // ---- end self-check page

    // ---- AI-24 pages
    void setupAi24Family();
    // Runs after every setup...Family call and after DataInit, so the page tables are filled and
    // the data members hold their start values. The init functions of the other families stand at
    // the same point of the construction.
    void initAi24Widgets();
    // The element type is incomplete here, which std::vector allows as a member since C++17
    // provided the type is complete where the vector is used. Constructor and destructor therefore
    // live in mainwindow.cpp, behind the page headers. The same holds for the other page tables.
    std::vector<Ai24PageRow> m_ai24;
    // per channel: the register encoders (UpdateData...) and decoders (Update...), the display
    // timer start and one display refresh; each forwards to the family code with its row
    void UpdateDataCh1ADCModeReg();
    void UpdateCh1ADCModeReg();
    void UpdateDataCh1ADCCfgReg();
    void UpdateCh1ADCCfgReg();
    void UpdateDataCh1ADCExtPGAGain();
    void UpdateCh1ADCExtPGAGain();
    void UpdateCh1ADCStatus();
    void AI24_StartDispTimer1();
    void AI24Ch1Disp(int count);
    void UpdateDataCh2ADCModeReg();
    void UpdateCh2ADCModeReg();
    void UpdateDataCh2ADCCfgReg();
    void UpdateCh2ADCCfgReg();
    void UpdateDataCh2ADCExtPGAGain();
    void UpdateCh2ADCExtPGAGain();
    void UpdateCh2ADCStatus();
    void AI24_StartDispTimer2();
    void AI24Ch2Disp(int count);
    void UpdateDataCh3ADCModeReg();
    void UpdateCh3ADCModeReg();
    void UpdateDataCh3ADCCfgReg();
    void UpdateCh3ADCCfgReg();
    void UpdateDataCh3ADCExtPGAGain();
    void UpdateCh3ADCExtPGAGain();
    void UpdateCh3ADCStatus();
    void AI24_StartDispTimer3();
    void AI24Ch3Disp(int count);
    void UpdateDataCh4ADCModeReg();
    void UpdateCh4ADCModeReg();
    void UpdateDataCh4ADCCfgReg();
    void UpdateCh4ADCCfgReg();
    void UpdateDataCh4ADCExtPGAGain();
    void UpdateCh4ADCExtPGAGain();
    void UpdateCh4ADCStatus();
    void AI24_StartDispTimer4();
    void AI24Ch4Disp(int count);
    // ---- end AI-24 pages

    // ---- AI-12 page
    void setupAi12Family();
    void initAi12Widgets();
    std::vector<Ai12PageRow> m_ai12;
    // per channel: the external gain encoder and decoder, forwarding to the family code
    void UpdateDataCh1ADC2ExtPGAGain();
    void UpdateCh1ADC2ExtPGAGain();
    void UpdateDataCh2ADC2ExtPGAGain();
    void UpdateCh2ADC2ExtPGAGain();
    void UpdateDataCh3ADC2ExtPGAGain();
    void UpdateCh3ADC2ExtPGAGain();
    void UpdateDataCh4ADC2ExtPGAGain();
    void UpdateCh4ADC2ExtPGAGain();
    void UpdateDataCh5ADC2ExtPGAGain();
    void UpdateCh5ADC2ExtPGAGain();
    void UpdateDataCh6ADC2ExtPGAGain();
    void UpdateCh6ADC2ExtPGAGain();
    void UpdateDataCh7ADC2ExtPGAGain();
    void UpdateCh7ADC2ExtPGAGain();
    void UpdateDataCh8ADC2ExtPGAGain();
    void UpdateCh8ADC2ExtPGAGain();
    void AI12_StartDispTimer();
    void AI12_StopDispTimer();
    // ---- end AI-12 page

    // ---- AO and digital I/O pages
    void setupOutputFamily();
    void initOutputWidgets();
    std::vector<AoPageRow> m_ao;
    void UpdateDAC1FaultStatus(unsigned short status);
    void UpdateDAC2FaultStatus(unsigned short status);
    void UpdateDI8InputStatus(unsigned short status);
    // ---- end AO and digital I/O pages

    // ---- CAN pages
    void setupCanFamily();
    void initCanWidgets();
    std::vector<CanPageRow> m_can;
    // ---- end CAN pages

    // ---- serial pages
    void setupSerialFamily();
    void initSerialWidgets();
    std::vector<SerialPageRow> m_serial;
    // ---- end serial pages

    Ui_MainWindow *ui = nullptr;
    // Created at the very end of the constructor and null until then. The status bar is its parent
    // and deletes it, so the destructor leaves it alone.
    LinkIndicator *m_link = nullptr; // status bar, right

    // Null until the constructor's loop over kTimerSlots creates them with the window as parent.
    QTimer *timer1 = nullptr, *timer2 = nullptr, *timer3 = nullptr, *timer4 = nullptr,
           *timer5 = nullptr, *timer6 = nullptr, *timer7 = nullptr, *timer8 = nullptr,
           *timer9 = nullptr, *timer10 = nullptr, *timer11 = nullptr, *timer12 = nullptr,
           *timer13 = nullptr, *timer14 = nullptr, *timer15 = nullptr, *timer16 = nullptr,
           *timer17 = nullptr, *timer18 = nullptr, *timer19 = nullptr, *timer20 = nullptr;
    // the twenty timers and their slots, timer1 ... timer20
    struct TimerSlot {
        // A pointer to member names which timer is meant without needing a window, so the table
        // can be static and const. The constructor resolves it per object: for row 0,
        // this->*t.timer is this window's timer1, which it connects to timerUpDate1.
        QTimer *MainWindow::*timer;
        void (MainWindow::*slot)();
    };
    // Must match the number of rows written in kTimerSlots. Too many rows fail to compile, but
    // missing ones are filled with null member pointers, which the constructor's loop would then
    // dereference.
    static constexpr int kTimers = 20;
    static const TimerSlot kTimerSlots[kTimers];
    // Time since the clock began, not the time of day.
    QTime *runTime = nullptr;
    // startEngine runs when this equals 3, so ticks 1 and 2 do nothing and later ticks pass by.
    // Counting stops at INT_MAX, since an overflow would be undefined behaviour.
    int32_t startupTicks = 0;

    // The constructor sets these to 1 itself; DataInit does not touch them.
    uint8_t AI24Ch1LedState = 1, AI24Ch2LedState = 1, AI24Ch3LedState = 1, AI24Ch4LedState = 1;
    uint8_t AI12LedState = 1;
    int32_t AI24Ch1DispRate = 3, AI24Ch2DispRate = 3, AI24Ch3DispRate = 3, AI24Ch4DispRate = 3;

    // DataInit zeroes these sixteen values through a list of member pointers. A value added here
    // is reset there only if it is added to that list too.
    float AI24Ch1Voltage = 0, AI24Ch1LastVoltage = 0, AI24Ch1VoltageDiff = 0, AI24Ch1VppMax = 0;
    float AI24Ch2Voltage = 0, AI24Ch2LastVoltage = 0, AI24Ch2VoltageDiff = 0, AI24Ch2VppMax = 0;
    float AI24Ch3Voltage = 0, AI24Ch3LastVoltage = 0, AI24Ch3VoltageDiff = 0, AI24Ch3VppMax = 0;
    float AI24Ch4Voltage = 0, AI24Ch4LastVoltage = 0, AI24Ch4VoltageDiff = 0, AI24Ch4VppMax = 0;

    // The start values of the registers and gains stand twice, here and in DataInit. DataInit runs
    // in the constructor and has the last word, so a new start value must be changed there as
    // well.
    uint32_t Ch1ADCCfgReg = 0x110, Ch2ADCCfgReg = 0x110, Ch3ADCCfgReg = 0x110, Ch4ADCCfgReg = 0x110;
    uint32_t Ch1ADCModeReg = 0x80060, Ch2ADCModeReg = 0x80060, Ch3ADCModeReg = 0x80060,
             Ch4ADCModeReg = 0x80060;
    uint8_t Ch1ADCStatus = 0, Ch2ADCStatus = 0, Ch3ADCStatus = 0, Ch4ADCStatus = 0;
    uint32_t Ch1ADCExtPGAGain = 1, Ch2ADCExtPGAGain = 1, Ch3ADCExtPGAGain = 1, Ch4ADCExtPGAGain = 1;

    uint16_t Ch1ADC2ExtPGAGain = 1, Ch2ADC2ExtPGAGain = 1, Ch3ADC2ExtPGAGain = 1,
             Ch4ADC2ExtPGAGain = 1, Ch5ADC2ExtPGAGain = 1, Ch6ADC2ExtPGAGain = 1,
             Ch7ADC2ExtPGAGain = 1, Ch8ADC2ExtPGAGain = 1;
    // One rate serves all eight AI-12 channels, as does the single AI12LedState, while AI-24 keeps
    // one of each per channel.
    int32_t AI12DispRate = 3;

    // DataInit clears the self-check results with memset, so their types must stay plain data
    // without constructors or pointers to owned memory.
    __CAN_Check_Rst CanSelfCheckRst[KOVRA_CAN_CHANNEL_COUNT] = {};
    __RS422_Check_Rst RS422SelfCheckRst[KOVRA_UART_CHANNEL_COUNT] = {};
    __DATARECBRD_MemCheck_Rst VDataBrdMemSelfCheckRst = {};

    // ---- receive buffers, filled on the engine's thread by the receive functions and drained on
    // the GUI thread by the displays, each channel under the lock of its row (app/receive.h)
    float AI24Ch1RcvBuf[rx::kAi24BufSamples], AI24Ch2RcvBuf[rx::kAi24BufSamples],
        AI24Ch3RcvBuf[rx::kAi24BufSamples], AI24Ch4RcvBuf[rx::kAi24BufSamples];
    // AI-12 blocks overwrite the buffer from its first element and no count is stored. After a
    // block of 500 samples, one of 200 replaces elements 0 to 199 and leaves 200 to 499 from the
    // earlier block. DataInit clears only the first kAi12InitSamples elements.
    float AI12Ch1RcvBuf[rx::kAi12BufSamples], AI12Ch2RcvBuf[rx::kAi12BufSamples],
        AI12Ch3RcvBuf[rx::kAi12BufSamples], AI12Ch4RcvBuf[rx::kAi12BufSamples],
        AI12Ch5RcvBuf[rx::kAi12BufSamples], AI12Ch6RcvBuf[rx::kAi12BufSamples],
        AI12Ch7RcvBuf[rx::kAi12BufSamples], AI12Ch8RcvBuf[rx::kAi12BufSamples];

    // Raised by every CAN mailbox that is not empty, even when the buffer is full and no frame is
    // taken.
    uint8_t Can1RcvFlag = 0, Can2RcvFlag = 0;
    // Position at which the next frames are appended. RxPath::can copies the new total into the
    // buffer's own Count but reads back only this value, so emptying the buffer means setting this
    // to 0; resetting Count alone would free no room.
    int32_t Can1RcvFrames = 0, Can2RcvFrames = 0;
    __CanRxBuffer Can1RcvBuf, Can2RcvBuf;

    // A raised flag does not promise new bytes: a block that finds the buffer full raises it as
    // well. Null or empty blocks return before that.
    uint8_t RS232Ch1RcvFlag = 0, RS232Ch2RcvFlag = 0;
    // Both fill level and write position. With 2000 bytes waiting, a block of 100 finds room for
    // 48, the length becomes 2048 and the other 52 bytes are dropped.
    int32_t RS232Ch1RcvLen = 0, RS232Ch2RcvLen = 0;
    // Only the first RcvLen bytes are valid; what follows may be left over from earlier data.
    // There is no terminating zero, and a full buffer has no room for one, so readers must go by
    // the length.
    uint8_t RS232Ch1RcvBuf[rx::kSerialBufBytes], RS232Ch2RcvBuf[rx::kSerialBufBytes];
    uint8_t RS485Ch1RcvFlag = 0, RS485Ch2RcvFlag = 0, RS485Ch3RcvFlag = 0, RS485Ch4RcvFlag = 0;
    // RxPath::uart clamps these to the range 0 to kSerialBufBytes before using them as an offset,
    // so a value outside it cannot move the copy out of the buffer.
    int32_t RS485Ch1RcvLen = 0, RS485Ch2RcvLen = 0, RS485Ch3RcvLen = 0, RS485Ch4RcvLen = 0;
    uint8_t RS485Ch1RcvBuf[rx::kSerialBufBytes], RS485Ch2RcvBuf[rx::kSerialBufBytes],
        RS485Ch3RcvBuf[rx::kSerialBufBytes], RS485Ch4RcvBuf[rx::kSerialBufBytes];

    // the one table of the receive state: one row per channel, pointing at the members above
    Ai24Rx ai24Rx[KOVRA_AI24_CHANNEL_COUNT] = {
        {1, &AI24Ch1RcvBuf, &CurAI24DataRcvCnt1},
        {2, &AI24Ch2RcvBuf, &CurAI24DataRcvCnt2},
        {3, &AI24Ch3RcvBuf, &CurAI24DataRcvCnt3},
        {4, &AI24Ch4RcvBuf, &CurAI24DataRcvCnt4},
    };
    // Row k belongs to channel k + 1. Unlike the AI-24 rows these carry no count pointer. The rows
    // hold addresses of this window's own members and are valid only as long as the window.
    Ai12Rx ai12Rx[KOVRA_AI12_CHANNEL_COUNT] = {
        {1, &AI12Ch1RcvBuf}, {2, &AI12Ch2RcvBuf}, {3, &AI12Ch3RcvBuf}, {4, &AI12Ch4RcvBuf},
        {5, &AI12Ch5RcvBuf}, {6, &AI12Ch6RcvBuf}, {7, &AI12Ch7RcvBuf}, {8, &AI12Ch8RcvBuf},
    };
    // The loss channel in a row must agree with its index, because RxPath::can computes
    // loss::can(k + 1) itself. The serial path reads the loss channel from the row instead, since
    // the page-order index there is not the channel number.
    CanRx canRx[KOVRA_CAN_CHANNEL_COUNT] = {
        {1, kovra::kCanNames[0], loss::can(1), &Can1RcvFlag, &Can1RcvFrames, &Can1RcvBuf},
        {2, kovra::kCanNames[1], loss::can(2), &Can2RcvFlag, &Can2RcvFrames, &Can2RcvBuf},
    };
    // the serial rows in page order: RS232-1, RS232-2, RS485-1 ... RS485-4; the names by UART
    // number - 1 (RS485-1 ... 4 are UART 1 ... 4, RS232-1 and 2 are UART 5 and 6)
    SerialRx serialRx[KOVRA_UART_CHANNEL_COUNT] = {
        {1, kovra::kUartNames[4], loss::rs232(1), &RS232Ch1RcvFlag, &RS232Ch1RcvLen,
         &RS232Ch1RcvBuf},
        {2, kovra::kUartNames[5], loss::rs232(2), &RS232Ch2RcvFlag, &RS232Ch2RcvLen,
         &RS232Ch2RcvBuf},
        {1, kovra::kUartNames[0], loss::rs485(1), &RS485Ch1RcvFlag, &RS485Ch1RcvLen,
         &RS485Ch1RcvBuf},
        {2, kovra::kUartNames[1], loss::rs485(2), &RS485Ch2RcvFlag, &RS485Ch2RcvLen,
         &RS485Ch2RcvBuf},
        {3, kovra::kUartNames[2], loss::rs485(3), &RS485Ch3RcvFlag, &RS485Ch3RcvLen,
         &RS485Ch3RcvBuf},
        {4, kovra::kUartNames[3], loss::rs485(4), &RS485Ch4RcvFlag, &RS485Ch4RcvLen,
         &RS485Ch4RcvBuf},
    };
};

// Does not own the window, and the constructor does not set it; the code that creates the window
// has to. While it is null, the receive functions return without storing anything. The engine's
// thread reads it without a lock, so it should be set before the third tick and left unchanged
// until stopEngine has returned.
extern MainWindow *pMainWindow;

// AI-24 and AI-12 receive functions (free functions, AIRcvCallback)
void AI24_Ch1_Callback(float *samples, unsigned short count, unsigned int timerCounter);
// The AI-24 functions accept 1 to 487 samples and record the number in the channel's count. A
// block of 0 or 488 samples is ignored as a whole, so the previous samples and count stay.
// timerCounter is not used.
void AI24_Ch2_Callback(float *samples, unsigned short count, unsigned int timerCounter);
void AI24_Ch3_Callback(float *samples, unsigned short count, unsigned int timerCounter);
void AI24_Ch4_Callback(float *samples, unsigned short count, unsigned int timerCounter);
// The AI-12 functions accept 1 to 500 samples. A longer block is refused entirely and not cut to
// the limit, unlike the CAN and serial paths, which keep the part that fits.
void AI12_Ch1_Callback(float *samples, unsigned short count, unsigned int timerCounter);
void AI12_Ch2_Callback(float *samples, unsigned short count, unsigned int timerCounter);
void AI12_Ch3_Callback(float *samples, unsigned short count, unsigned int timerCounter);
void AI12_Ch4_Callback(float *samples, unsigned short count, unsigned int timerCounter);
void AI12_Ch5_Callback(float *samples, unsigned short count, unsigned int timerCounter);
void AI12_Ch6_Callback(float *samples, unsigned short count, unsigned int timerCounter);
void AI12_Ch7_Callback(float *samples, unsigned short count, unsigned int timerCounter);
void AI12_Ch8_Callback(float *samples, unsigned short count, unsigned int timerCounter);

#endif
