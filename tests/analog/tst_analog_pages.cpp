// Console tests of the analog input pages: the four AI-24 channel pages and the AI-12 page. The
// real MainWindow is built on the offscreen platform; the buttons are clicked, the timers' slots
// invoked, samples delivered through the real receive functions, and the results read from the
// widgets, the status bar and the API's mailboxes (the engine is not started, so nothing consumes
// a raised flag).
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

#include <cmath>
#include <cstdio>
#include <limits>
#include <thread>
#include <unistd.h>
#include <vector>

#include "app/mainwindow.h"
#include "app/ui_mainwindow.h"
#include "pages/ai12_page.h"
#include "pages/ai24_page.h"
#include "tests/support/qtest_main.h"
#include "tests/support/window_access.h"
#include "widgets/myled.h"

using namespace ai24form;

namespace {

// ---------------------------------------------------------------- the mailboxes

enum Flag {
    // The values index Ai24Mail::flag, so their order has to match the order of the addresses in
    // AI24_MAIL. They also appear as plain numbers in the texts of raisedAi24Flags():
    // ExtGainSetCmd is 8, so a gain set on CH4 reads "4:8".
    StartCmd,
    StopCmd,
    IntZeroCmd,
    IntFullScaleCmd,
    SysZeroCmd,
    SysFullScaleCmd,
    ConfigSetCmd,
    ModeSetCmd,
    ExtGainSetCmd,
    ConfigGetCmd,
    ModeGetCmd,
    ExtGainGetCmd,
    StatusGetCmd,
    OffsetGetCmd,
    FullScaleGetCmd,
    // Stands after the last real flag and so equals their number, 15. It sizes the pointer array
    // and ends the loops over it; a new flag belongs above it.
    kFlags,
    // Equal to the count, so it can't collide with a real index. buttons() takes it to mean that a
    // click must raise no flag, and it must not be used to index the flag array.
    NoFlag = kFlags
};

// One AI-24 channel as the API's global atomics present it. The tests play the board by storing
// into the get members, and read what a click has sent from the set members and the flags.
// Channels are counted from 0 here and from 1 on the screen.
struct Ai24Mail {
    kovra_flag_t *flag[kFlags];
    // What the set buttons hand over: the whole register word or the gain code. The tests compare
    // it along with the flag that announces it.
    std::atomic<uint32_t> *setConfig, *setMode;
    std::atomic<uint16_t> *setExtGain;
    // What the get and read buttons fetch. The page takes the value during the click, so a test
    // has to store it before clicking.
    std::atomic<uint32_t> *getConfig, *getMode;
    std::atomic<uint8_t> *getStatus;
    std::atomic<uint32_t> *getZero, *getFullScale;
    std::atomic<uint16_t> *getExtGain;
};

// N is pasted into the names, so it must be a literal digit and not a variable. The fifteen flag
// addresses stand in the order of Flag, with configuration before mode; swapping two of them would
// make the tests look at the wrong flag while still compiling, since their types are the same.
#define AI24_MAIL(N)                                                                               \
    {                                                                                              \
        {&SetAI24_##N##AdcStartCmd,           &SetAI24_##N##AdcStopCmd,                            \
         &SetAI24_##N##AdcInternalZeroCalCmd, &SetAI24_##N##AdcInternalFullScaleCalCmd,            \
         &SetAI24_##N##AdcSysZeroCalCmd,      &SetAI24_##N##AdcSysFullScaleCalCmd,                 \
         &SetAI24_##N##AdcConfigRegCmd,       &SetAI24_##N##AdcModeRegCmd,                         \
         &SetAI24_##N##ExtPgaGainCmd,         &GetAI24_##N##AdcConfigRegCmd,                       \
         &GetAI24_##N##AdcModeRegCmd,         &GetAI24_##N##AdcExtPgaGainCmd,                      \
         &GetAI24_##N##AdcStatusRegCmd,       &GetAI24_##N##AdcOffsetCalRegCmd,                    \
         &GetAI24_##N##AdcFullScaleCalRegCmd},                                                     \
            &CurSetCh##N##ADCConfigReg, &CurSetCh##N##ADCModeReg, &CurSetCh##N##ADCExtGain,        \
            &CurGetCh##N##ADCConfigReg, &CurGetCh##N##ADCModeReg, &CurGetCh##N##ADCStatusReg,      \
            &CurGetCh##N##ADCZeroCalReg, &CurGetCh##N##ADCFullscaleReg, &CurGetCh##N##ADCExtGain   \
    }
// Indexed by channel from 0, so the entry for CH1 is kAi24Mail[0].
const Ai24Mail kAi24Mail[4] = {AI24_MAIL(1), AI24_MAIL(2), AI24_MAIL(3), AI24_MAIL(4)};

// The AI-12 counterpart, smaller because a channel here has no registers to edit, just start, stop
// and the external gain.
struct Ai12Mail {
    kovra_flag_t *start, *stop, *setGain, *getGain;
    // One atomic serves both directions: ai12GainSet reads the code the page has put here, and
    // ai12GainGet stores the board's answer in the same place. The AI-24 channels have separate
    // atomics for the two.
    std::atomic<uint16_t> *gain;
};
// The four flags have the same type, so only their order (start, stop, set gain, get gain) ties an
// address to its member in Ai12Mail.
#define AI12_MAIL(N)                                                                               \
    {                                                                                              \
        &SetAI12_##N##AdcStartCmd, &SetAI12_##N##AdcStopCmd, &SetAI12_##N##ExtPgaGainCmd,          \
            &GetAI12_##N##ExtPgaGainCmd, &CurAI12Ch##N##ADCExtGain                                 \
    }
const Ai12Mail kAi12Mail[8] = {AI12_MAIL(1), AI12_MAIL(2), AI12_MAIL(3), AI12_MAIL(4),
                               AI12_MAIL(5), AI12_MAIL(6), AI12_MAIL(7), AI12_MAIL(8)};

// The receive functions by channel index, so that a test can feed channel k in a loop. They are
// called with the samples, their count and a third argument that is 0 throughout these tests.
const AIRcvCallback kAi24Rx[4] = {AI24_Ch1_Callback, AI24_Ch2_Callback, AI24_Ch3_Callback,
                                  AI24_Ch4_Callback};
const AIRcvCallback kAi12Rx[8] = {AI12_Ch1_Callback, AI12_Ch2_Callback, AI12_Ch3_Callback,
                                  AI12_Ch4_Callback, AI12_Ch5_Callback, AI12_Ch6_Callback,
                                  AI12_Ch7_Callback, AI12_Ch8_Callback};

// The flags are globals and outlive the window, so without this a click in one test would still
// count as raised in the next. The value mailboxes aren't touched: a test that depends on one
// stores it first.
void clearFlags()
{
    // Goes through the same pointer table as raisedAi24Flags(), so a flag added to the table is
    // both cleared and watched.
    for (const Ai24Mail &m : kAi24Mail)
        for (kovra_flag_t *f : m.flag)
            f->store(0);
    for (const Ai12Mail &m : kAi12Mail) {
        m.start->store(0);
        m.stop->store(0);
        m.setGain->store(0);
        m.getGain->store(0);
    }
    // The synchronisation flag belongs to the board and not to a channel. It is in no table, so it
    // is cleared here by name and has to be checked by name too.
    SetAI24_BrdSyncCmd.store(0);
}

// every AI-24 flag that is raised, as "channel:flag"
QStringList raisedAi24Flags()
{
    // The list is built channel by channel and in flag order, so its text is predictable.
    // Comparing the whole list with one expected entry proves two things at once: the wanted flag
    // is up, and no other channel or command was touched.
    QStringList raised;
    for (int k = 0; k < 4; ++k)
        for (int f = 0; f < kFlags; ++f)
            if (kAi24Mail[k].flag[f]->load())
                raised << QStringLiteral("%1:%2").arg(k + 1).arg(f);
    return raised;
}

// ---------------------------------------------------------------- object names

// The object names of the channel tables, channel by channel, in the order of the form's roles.
struct Ai24Names {
    // Each array is sized by the form's own role count, and a role's enum value is the index of
    // its name. The strings must therefore follow the order of the enums in the form's header, not
    // the order on the screen.
    const char *frame[kFrames];
    const char *button[kButtons];
    const char *led;
    const char *display[kDisplays];
    const char *calField[kCalFields];
    const char *combo[kCombos];
    const char *modeBit[kModeBits];
    const char *configBit[kConfigBits];
    const char *statusBit[kStatusBits];
    const char *hex[kHexLabels];
    const char *rate[kRates];
};
// Written out in full because the numbers follow no rule from channel to channel: Start is
// pushButton_26 on CH1 but pushButton_54 on CH2, and clearing the display is pushButton_46 on CH1
// but pushButton_155 on CH2.
const Ai24Names kAi24Names[4] = {
    {{"frame_18", "frame_13", "frame_14", "frame_15", "frame_16", "frame_37"},
     {"pushButton_26", "pushButton_27", "pushButton_38", "pushButton_39", "pushButton_53",
      "pushButton_40", "pushButton_37", "pushButton_30", "pushButton_46", "pushButton_31",
      "pushButton_32", "pushButton_35", "pushButton_36", "pushButton_41", "pushButton_42",
      "pushButton_43", "pushButton_44", "pushButton_45"},
     "led_6",
     {"textEdit", "textEdit_2", "textEdit_3"},
     {"textEdit_5", "textEdit_6"},
     {"comboBox_2", "comboBox_18", "comboBox_19", "comboBox_21", "comboBox"},
     {"checkBox_11", "checkBox_13", "checkBox_15", "checkBox_17", "checkBox_151"},
     {"checkBox_18", "checkBox_19", "checkBox_20", "checkBox_21", "checkBox_22", "checkBox_23"},
     {"checkBox_24", "checkBox_25", "checkBox_26", "checkBox_27", "checkBox_28", "checkBox_29",
      "checkBox_30"},
     {"label_174", "label_178"},
     {"radioButton_33", "radioButton_34", "radioButton_35", "radioButton_36", "radioButton_37",
      "radioButton_38"}},
    {{"frame_19", "frame_31", "frame_33", "frame_34", "frame_30", "frame_38"},
     {"pushButton_54", "pushButton_55", "pushButton_60", "pushButton_61", "pushButton_63",
      "pushButton_62", "pushButton_59", "pushButton_58", "pushButton_155", "pushButton_49",
      "pushButton_50", "pushButton_51", "pushButton_52", "pushButton_119", "pushButton_120",
      "pushButton_121", "pushButton_122", "pushButton_48"},
     "led_8",
     {"textEdit_4", "textEdit_13", "textEdit_14"},
     {"textEdit_7", "textEdit_29"},
     {"comboBox_4", "comboBox_20", "comboBox_22", "comboBox_23", "comboBox_9"},
     {"checkBox_41", "checkBox_42", "checkBox_43", "checkBox_44", "checkBox_152"},
     {"checkBox_45", "checkBox_46", "checkBox_47", "checkBox_48", "checkBox_49", "checkBox_50"},
     {"checkBox_34", "checkBox_35", "checkBox_36", "checkBox_37", "checkBox_38", "checkBox_39",
      "checkBox_40"},
     {"label_175", "label_179"},
     {"radioButton_39", "radioButton_40", "radioButton_41", "radioButton_42", "radioButton_43",
      "radioButton_44"}},
    {{"frame_20", "frame_40", "frame_42", "frame_43", "frame_39", "frame_41"},
     {"pushButton_64", "pushButton_65", "pushButton_70", "pushButton_71", "pushButton_73",
      "pushButton_72", "pushButton_69", "pushButton_68", "pushButton_156", "pushButton_124",
      "pushButton_125", "pushButton_126", "pushButton_127", "pushButton_128", "pushButton_129",
      "pushButton_130", "pushButton_131", "pushButton_123"},
     "led_9",
     {"textEdit_15", "textEdit_16", "textEdit_17"},
     {"textEdit_30", "textEdit_31"},
     {"comboBox_6", "comboBox_24", "comboBox_25", "comboBox_26", "comboBox_27"},
     {"checkBox_58", "checkBox_59", "checkBox_60", "checkBox_61", "checkBox_153"},
     {"checkBox_62", "checkBox_63", "checkBox_64", "checkBox_65", "checkBox_66", "checkBox_67"},
     {"checkBox_51", "checkBox_52", "checkBox_53", "checkBox_54", "checkBox_55", "checkBox_56",
      "checkBox_57"},
     {"label_176", "label_180"},
     {"radioButton_45", "radioButton_46", "radioButton_47", "radioButton_48", "radioButton_49",
      "radioButton_50"}},
    {{"frame_21", "frame_45", "frame_47", "frame_48", "frame_44", "frame_46"},
     {"pushButton_74", "pushButton_75", "pushButton_80", "pushButton_82", "pushButton_84",
      "pushButton_83", "pushButton_79", "pushButton_78", "pushButton_157", "pushButton_133",
      "pushButton_134", "pushButton_135", "pushButton_136", "pushButton_137", "pushButton_138",
      "pushButton_139", "pushButton_140", "pushButton_132"},
     "led_10",
     {"textEdit_18", "textEdit_19", "textEdit_20"},
     {"textEdit_32", "textEdit_33"},
     {"comboBox_8", "comboBox_28", "comboBox_29", "comboBox_30", "comboBox_31"},
     {"checkBox_75", "checkBox_76", "checkBox_77", "checkBox_78", "checkBox_154"},
     {"checkBox_79", "checkBox_80", "checkBox_81", "checkBox_82", "checkBox_83", "checkBox_84"},
     {"checkBox_68", "checkBox_69", "checkBox_70", "checkBox_71", "checkBox_72", "checkBox_73",
      "checkBox_74"},
     {"label_177", "label_181"},
     {"radioButton_51", "radioButton_52", "radioButton_53", "radioButton_54", "radioButton_55",
      "radioButton_56"}},
};
// Tab pages by channel index. The numbers have gaps, so the name can't be computed from the
// channel.
const char *const kAi24Tabs[4] = {"tab_2", "tab_7", "tab_8", "tab_10"};

// Where the frames of every AI-24 page sit, and their titles.
const QRect kFrameGeo[kFrames] = {{3, 23, 1011, 141},  {11, 206, 381, 141}, {400, 206, 411, 141},
                                  {10, 390, 671, 101}, {10, 540, 671, 121}, {700, 390, 231, 151}};
// Just the first title carries a channel number. ai24PageForm() looks for %1 before filling it in,
// because QString::arg() prints a warning for a text without a place marker.
const char *const kFrameTitle[kFrames] = {"模拟通道CH%1",  "ADC模式配置",   "ADC配置寄存器",
                                          "ADC校准寄存器", "ADC状态寄存器", "显示刷新率"};
// Runs parallel to kButtonText and to the Button roles: entry i names the frame in which button i
// must stand.
const Frame kButtonFrame[kButtons] = {
    ChannelFrame, ChannelFrame, ChannelFrame, ChannelFrame, ChannelFrame, ChannelFrame,
    ChannelFrame, ChannelFrame, ChannelFrame, ModeFrame,    ModeFrame,    ConfigFrame,
    ConfigFrame,  CalFrame,     CalFrame,     CalFrame,     CalFrame,     StatusFrame};
// Several texts occur more than once (READ three times, WRITE twice), so a button is identified by
// its index and object name, and the text is merely checked.
const char *const kButtonText[kButtons] = {
    "Start",    "Stop", "零点内校正", "增益内校正", "系统零点校正", "系统增益校正",
    "Set",      "Get",  "清除显示",   "模式设置",   "模式获取",     "配置设置",
    "配置获取", "READ", "WRITE",      "READ",       "WRITE",        "READ"};

// The position is the register value: the mode goes into the word from bit 21 up, so "Sys FS cal"
// at index 7 becomes 7 << 21 = 0xE00000. Reordering the entries would change what is sent to the
// board.
const char *const kModes[] = {"Continuous",   "Single",     "Idle",         "Power Down",
                              "Int Zero cal", "Int FS cal", "Sys Zero cal", "Sys FS cal"};
// The position selects a filter word and is not itself sent. The encoder rows show some pairs:
// index 0 "4800" is 0x001, index 10 "300" is 0x010, index 13 "50" is 0x060 and index 16 "4.7" is
// 0x3FF.
const char *const kDataRates[] = {"4800", "2400", "1200", "1000", "960", "650", "560", "500", "435",
                                  "390",  "300",  "150",  "60",   "50",  "10",  "7.5", "4.7"};
// The register code differs from the index: x1 is 0, x8 is 3, x16 is 4 and x128 is 7. Codes 1 and
// 2 have no entry, and configDecoder() checks that they leave the selection alone.
const char *const kIntGains[] = {"x1", "x8", "x16", "x32", "x64", "x128"};
// Entry i stands for bit 8 + i of the configuration word: "Temp" at index 2 is 0x400 and "CH4
// Single" at index 7 is 0x8000.
const char *const kInputs[] = {"CH1 Diff",   "CH2 Diff",   "Temp",       "AIN2 Short",
                               "CH1 Single", "CH2 Single", "CH3 Single", "CH4 Single"};
// "x1" at index 3 is code 0x0001 and the code doubles with each step up, so "x128" at index 10 is
// 0x0080. The three fractions below it have bit 12 set as well: 0x1001, 0x1002 and 0x1004.
const char *const kExtGains[] = {"x1/8", "x1/4", "x1/2", "x1",  "x2",  "x4",
                                 "x8",   "x16",  "x32",  "x64", "x128"};

// Turns a plain table into the list that items() returns for a combo box, so that one QCOMPARE
// checks number, order and text of the entries. The count is passed in because a pointer doesn't
// carry the array's length.
QStringList entries(const char *const *texts, int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << QString::fromUtf8(texts[i]);
    return list;
}

// Reads the entries in display order; the order matters because the encoders work from the index.
QStringList items(const QComboBox *box)
{
    QStringList list;
    for (int i = 0; i < box->count(); ++i)
        list << box->itemText(i);
    return list;
}

// The expected texts are partly Chinese and stored as UTF-8. QLatin1String would turn each byte
// into a character of its own, so it is used in this file just for plain ASCII.
QString u8(const char *text)
{
    return QString::fromUtf8(text);
}

// Everything that stands in one parent neither overlaps a sibling nor leaves the parent, and
// every text fits the widget it is written in.
void checkTidy(QWidget *parent)
{
    // Direct children only: a grandchild's geometry is relative to its own parent and can't be
    // compared with these. That is why pagesAreTidy() calls this once for the tab and again for
    // each frame in it.
    const QList<QWidget *> kids =
        parent->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    // rect() starts at 0,0 and the children's geometry() uses the same origin, so the two can be
    // compared without mapping.
    const QRect inside = parent->rect();
    for (int i = 0; i < kids.size(); ++i) {
        QWidget *a = kids[i];
        // A failed check leaves this helper but not the test that called it, so the message has to
        // name parent and widget by itself, and the caller has to ask currentTestFailed().
        const QByteArray what = (parent->objectName() + "/" + a->objectName()).toUtf8();
        QVERIFY2(inside.contains(a->geometry()), what.constData());
        // Starting at i + 1 looks at each pair once and never compares a widget with itself.
        for (int j = i + 1; j < kids.size(); ++j)
            QVERIFY2(!a->geometry().intersects(kids[j]->geometry()),
                     (what + " overlaps " + kids[j]->objectName().toUtf8()).constData());
        // For these three kinds the size hint covers the text and, where there is one, the
        // indicator, so a hint wider than the widget means a text that is cut off.
        if (qobject_cast<QLabel *>(a) || qobject_cast<QCheckBox *>(a) ||
            qobject_cast<QRadioButton *>(a))
            QVERIFY2(a->sizeHint().width() <= a->width(), what.constData());
        // A button's size hint includes style margins and minimum sizes that these small buttons
        // need not meet, so the text is measured directly, with 8 pixels added for the border.
        if (auto *b = qobject_cast<QPushButton *>(a))
            QVERIFY2(b->fontMetrics().horizontalAdvance(b->text()) + 8 <= b->width(),
                     what.constData());
        if (auto *c = qobject_cast<QComboBox *>(a))
            QVERIFY2(c->sizeHint().width() <= c->width(), what.constData());
    }
}

// The ink of a readout's text stays inside the field's frame (to the nearest pixel): the laid-out
// text, less the blank the last glyph leaves on its right, is no wider than the field inside it.
bool fits(const QTextEdit *t)
{
    // The field must not be empty, since back() needs a last character. The callers check start
    // texts such as "00.00".
    const QString text = t->toPlainText();
    // A negative bearing means that the glyph reaches beyond its advance. It is taken as 0 here,
    // so it can't make the text count as wider than it was laid out.
    const qreal blank = qMax<qreal>(0, QFontMetricsF(t->font()).rightBearing(text.back()));
    // The frame takes its width on both sides, hence twice. With a field of 100 pixels and a frame
    // of 2, for example, 96 are left for the text.
    return qRound(t->document()->idealWidth() - blank) <= t->width() - 2 * t->frameWidth();
}

// Redirects standard error into a file while it lives.
class StderrCapture
{
public:
    // Works on descriptor 2 and not on the stream, so that whatever writes to standard error is
    // caught, perror() included. Create it just before the click under test and call take() right
    // after.
    StderrCapture()
    {
        // A QTemporaryFile has no descriptor before it is opened, and dup2() below needs one.
        m_file.open();
        // Text still buffered in the stream belongs to the old target and must leave before the
        // descriptor changes; otherwise it would turn up in the captured text.
        std::fflush(stderr);
        // Keeps a second handle on the real standard error, because dup2() closes whatever
        // descriptor 2 referred to.
        m_saved = dup(2);
        dup2(m_file.handle(), 2);
    }
    // Ends the redirection and returns what was written during it. It is meant to be called
    // exactly once per object: this is where standard error is given back, and the saved
    // descriptor is closed in the process.
    QByteArray take()
    {
        // Flushed while descriptor 2 still points to the file; a flush after the next line would
        // send the captured text to the real standard error.
        std::fflush(stderr);
        dup2(m_saved, 2);
        close(m_saved);
        // The duplicated descriptor shares its file position with m_file, so after the writes the
        // position is at the end and reading would return nothing without going back.
        m_file.seek(0);
        return m_file.readAll();
    }

private:
    QTemporaryFile m_file;
    int m_saved = -1;
};

// Used for samples that can't be shown as a number. NaN is also unequal to itself, so a changed
// value can't be detected by comparing with the one before.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

} // namespace

// Lets QTest carry a vector of samples as a data column and QFETCH take it out again. It has to
// stand at global scope, outside the unnamed namespace above, and before the first use of the type
// in a column.
Q_DECLARE_METATYPE(std::vector<float>)

class AnalogPagesTest : public QObject
{
    Q_OBJECT

private:
    // Lives for one test function or one data row: init() creates it and cleanup() deletes it. A
    // row therefore begins with fresh combos, working copies and stored voltages.
    MainWindow *w = nullptr;
    // A directory of the test's own, removed when the test object goes. initTestCase() points the
    // memory device into it.
    QTemporaryDir m_dir;

    // The widgets of channel k as the form holds them, found by role. The form tests look the same
    // widgets up by object name instead.
    const Ai24PageWidgets &page(int k) const { return w->form()->ai24Page[k]; }
    // The window's private working values for channel k. The members are pointers, so the tests
    // can both read the state and plant a starting value, as in *row(k).cfgReg = before.
    Ai24PageRow &row(int k) { return WindowAccess::ai24(*w, k); }
    // Returns the temporary message. It stays until it is replaced or cleared, so a test that
    // expects silence clears it first.
    QString status() const { return w->statusBar()->currentMessage(); }
    QString text(int k, Display d) const { return page(k).display[d]->toPlainText(); }

    // a block of identical samples through the channel's real receive function
    void deliver(int k, float value, int count = 5)
    {
        // The receive function takes a non-const pointer, so the samples go into a buffer of their
        // own. With the default count of 5 the filter drops two values at each end and leaves one,
        // so the display gets the value exactly, without the rounding of a mean.
        std::vector<float> block(count, value);
        kAi24Rx[k](block.data(), static_cast<unsigned short>(count), 0);
    }
    // Runs one display refresh for channel k: the AI-24 display slots are timerUpDate6 to
    // timerUpDate9. Calling the slot directly spares the test from waiting for the 500 ms timer
    // and makes the number of refreshes exact.
    void tick(int k)
    {
        // invokeMethod() returns false when no slot has that name, so a renamed slot fails here
        // and isn't passed over. In the same thread the slot has run to its end when the call
        // returns.
        QVERIFY(
            QMetaObject::invokeMethod(w, ("timerUpDate" + QByteArray::number(6 + k)).constData()));
    }
    // The LED slots are timerUpDate2 to timerUpDate5, four below the display slot of the same
    // channel.
    void ledTick(int k)
    {
        QVERIFY(
            QMetaObject::invokeMethod(w, ("timerUpDate" + QByteArray::number(2 + k)).constData()));
    }
    // One full step of the display: a block arrives, then the tick filters it and compares it with
    // the value shown before. The calls in a row form a sequence, because the error and peak
    // fields depend on earlier steps.
    void showValue(int k, float value)
    {
        deliver(k, value);
        tick(k);
    }

private slots:
    // QTest runs this once before the first init(), so the variable is already set when the first
    // window is constructed.
    void initTestCase()
    {
        // nothing here may reach the physical memory of this machine
        qputenv("KOVRA_MEM_DEVICE", m_dir.filePath(QStringLiteral("mem")).toLocal8Bit());
    }

    // Runs before each test function and, for the data-driven ones, before each row.
    void init()
    {
        w = new MainWindow;
        // The global must name the window under test before anything is clicked or delivered, as
        // the application's own main function would have set it.
        pMainWindow = w;
        WindowAccess::timer(*w, 1)->stop(); // the engine stays off: flags stay as raised
        // Comes last, so that a flag raised while the window was being built is cleared as well
        // and the test begins with none.
        clearFlags();
    }

    // Runs after a failed test too, so a failure doesn't pass its window on to the next one.
    void cleanup()
    {
        // Cleared before the delete, so that the global does not point to a half-destroyed window
        // at any moment.
        pMainWindow = nullptr;
        delete w;
        w = nullptr;
    }

    // ------------------------------------------------------------ form

    void ai24PageForm_data()
    {
        QTest::addColumn<int>("k");
        for (int k = 0; k < 4; ++k)
            QTest::addRow("CH%d", k + 1) << k;
    }

    // Finds the widgets by object name in the whole window and then checks their parent, so a
    // widget that exists but stands on another channel's page is noticed. The frames come first
    // because the later checks compare parents with them.
    void ai24PageForm()
    {
        QFETCH(int, k);
        const Ai24Names &n = kAi24Names[k];
        QWidget *tab = w->findChild<QWidget *>(QLatin1String(kAi24Tabs[k]));
        QVERIFY(tab);

        // Filled by the loop below and used as the expected parent for the rest of the test.
        QFrame *frame[kFrames];
        for (int i = 0; i < kFrames; ++i) {
            frame[i] = w->findChild<QFrame *>(QLatin1String(n.frame[i]));
            QVERIFY2(frame[i], n.frame[i]);
            QCOMPARE(frame[i]->parentWidget(), tab);
            // Exact positions, in the tab's coordinates. Moving a frame on purpose means changing
            // kFrameGeo as well.
            QCOMPARE(frame[i]->geometry(), kFrameGeo[i]);
            QCOMPARE(frame[i]->frameShape(), QFrame::Panel);
            QCOMPARE(frame[i]->frameShadow(), QFrame::Plain);
            // the title is a label on the page just above the frame
            QString title = u8(kFrameTitle[i]);
            // Gives "模拟通道CH3" for k = 2; the five other titles pass through unchanged.
            if (title.contains(QLatin1String("%1")))
                title = title.arg(k + 1);
            bool found = false;
            for (QLabel *l : tab->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly))
                if (l->text() == title) {
                    found = true;
                    // The label has to end above the frame's top edge and less than 10 pixels away
                    // from it, so a title that belongs to a different frame in the same column
                    // wouldn't pass.
                    QVERIFY(l->geometry().bottom() < frame[i]->y());
                    QVERIFY(frame[i]->y() - l->geometry().bottom() < 10);
                }
            QVERIFY2(found, qPrintable(title));
        }
        // Counts the labels inside the frames too, as findChildren() searches all levels by
        // default. The total notices a label that was added or lost, which the checks by text
        // would not.
        QCOMPARE(tab->findChildren<QLabel *>().size(), 23);

        for (int i = 0; i < kButtons; ++i) {
            auto *b = w->findChild<QPushButton *>(QLatin1String(n.button[i]));
            QVERIFY2(b, n.button[i]);
            QCOMPARE(b->parentWidget(), frame[kButtonFrame[i]]);
            QCOMPARE(b->text(), u8(kButtonText[i]));
            QCOMPARE(b->isFlat(), false);
            // The two buttons that would write calibration registers are the disabled ones;
            // calibrationWriteButtons() looks at what their handlers do.
            QCOMPARE(b->isEnabled(), i != OffsetWrite && i != FullScaleWrite);
        }
        // The size is checked for these groups alone; the other buttons are covered by the overlap
        // and text checks of pagesAreTidy().
        for (int i : {IntZeroCal, IntGainCal, SysZeroCal, SysGainCal, ClearDisplay})
            QCOMPARE(w->findChild<QPushButton *>(QLatin1String(n.button[i]))->size(),
                     QSize(111, 40));
        for (int i : {ExtGainSet, ExtGainGet})
            QCOMPARE(w->findChild<QPushButton *>(QLatin1String(n.button[i]))->size(),
                     QSize(40, 40));

        auto *led = w->findChild<MyLED *>(QLatin1String(n.led));
        QVERIFY(led);
        QCOMPARE(led->parentWidget(), frame[ChannelFrame]);
        QCOMPARE(led->size(), QSize(20, 20));

        const QSize displaySize[kDisplays] = {{232, 51}, {181, 51}, {100, 51}};
        const char *const displayText[kDisplays] = {"00,000,000.00", "00,000.00", "00.00"};
        for (int i = 0; i < kDisplays; ++i) {
            auto *t = w->findChild<QTextEdit *>(QLatin1String(n.display[i]));
            QVERIFY2(t, n.display[i]);
            QCOMPARE(t->parentWidget(), frame[ChannelFrame]);
            QCOMPARE(t->size(), displaySize[i]);
            // CH1 differs from the other three channels here and in the focus policy below: 22
            // points against 24, and no keyboard focus.
            QCOMPARE(t->font().pointSize(), k == 0 ? 22 : 24);
            QVERIFY(t->font().bold());
            QVERIFY(t->isReadOnly());
            QCOMPARE(t->frameShape(), QFrame::WinPanel);
            QCOMPARE(t->frameShadow(), QFrame::Raised);
            QCOMPARE(t->focusPolicy() == Qt::NoFocus, k == 0);
            // Green on black for the active colour group; the palette holds the groups separately,
            // so the group is named.
            QCOMPARE(t->palette().color(QPalette::Active, QPalette::Text), QColor(0, 255, 0));
            QCOMPARE(t->palette().color(QPalette::Active, QPalette::Base), QColor(0, 0, 0));
            QCOMPARE(t->toPlainText(), QLatin1String(displayText[i]));
            // the start texts fit their fields
            QVERIFY(fits(t));
        }
        // These start texts end in H, while a value that has been read is written as 0x and eight
        // digits, see calibrationRegisterReads().
        const char *const calText[kCalFields] = {"800000H", "500000H"};
        for (int i = 0; i < kCalFields; ++i) {
            auto *t = w->findChild<QTextEdit *>(QLatin1String(n.calField[i]));
            QVERIFY2(t, n.calField[i]);
            QCOMPARE(t->parentWidget(), frame[CalFrame]);
            QCOMPARE(t->size(), QSize(141, 31));
            QCOMPARE(t->toPlainText(), QLatin1String(calText[i]));
        }

        const Frame comboFrame[kCombos] = {ChannelFrame, ModeFrame, ModeFrame, ConfigFrame,
                                           ConfigFrame};
        // The literal counts must equal the lengths of the tables. Too small a count makes a
        // correct combo box fail, and too large a one would read past the table.
        const QStringList comboItems[kCombos] = {entries(kExtGains, 11), entries(kModes, 8),
                                                 entries(kDataRates, 17), entries(kInputs, 8),
                                                 entries(kIntGains, 6)};
        for (int i = 0; i < kCombos; ++i) {
            auto *c = w->findChild<QComboBox *>(QLatin1String(n.combo[i]));
            QVERIFY2(c, n.combo[i]);
            QCOMPARE(c->parentWidget(), frame[comboFrame[i]]);
            QCOMPARE(items(c), comboItems[i]);
            QCOMPARE(c->currentIndex(), 0);
        }

        // Describes one group of check boxes so that a single loop can check all three. names
        // points into the channel's entry of kAi24Names, and texts must have count entries because
        // it is read by the same index.
        struct Boxes {
            const char *const *names;
            int count;
            Frame frame;
            QStringList texts;
        };
        const Boxes boxes[] = {
            {n.modeBit, kModeBits, ModeFrame, {"DAT_STA", "ENPAR", "SINC3", "SINGLE", "RJ60"}},
            {n.configBit,
             kConfigBits,
             ConfigFrame,
             {"CHOP", "REFSEL", "BURN", "RefDET", "BUF", "U/B"}},
            {n.statusBit,
             kStatusBits,
             StatusFrame,
             {"/RDY", "ERR", "NOREF", "PARITY", "CHD2", "CHD1", "CHD0"}},
        };
        for (const Boxes &b : boxes)
            for (int i = 0; i < b.count; ++i) {
                auto *c = w->findChild<QCheckBox *>(QLatin1String(b.names[i]));
                QVERIFY2(c, b.names[i]);
                QCOMPARE(c->parentWidget(), frame[b.frame]);
                QCOMPARE(c->text(), b.texts[i]);
                // All boxes start unchecked, which the start-up rows of the two encoder tests rely
                // on.
                QVERIFY(!c->isChecked());
            }

        const Frame hexFrame[kHexLabels] = {ModeFrame, ConfigFrame};
        for (int i = 0; i < kHexLabels; ++i) {
            auto *l = w->findChild<QLabel *>(QLatin1String(n.hex[i]));
            QVERIFY2(l, n.hex[i]);
            QCOMPARE(l->parentWidget(), frame[hexFrame[i]]);
            // The start text stays until the first set. A get doesn't change it, as the decoder
            // tests confirm.
            QCOMPARE(l->text(), QLatin1String("0x00000000"));
        }

        const QStringList rates = {"1Hz", "2Hz", "3Hz", "5Hz", "10Hz", "30Hz"};
        for (int i = 0; i < kRates; ++i) {
            auto *r = w->findChild<QRadioButton *>(QLatin1String(n.rate[i]));
            QVERIFY2(r, n.rate[i]);
            QCOMPARE(r->parentWidget(), frame[RateFrame]);
            QCOMPARE(r->text(), rates[i]);
            // Compares both ways: 3 Hz must be selected and the five others must not.
            QCOMPARE(r->isChecked(), i == Rate3Hz);
        }

        // captions and units inside the channel frame
        QMap<QString, QLabel *> captions;
        // A map holds one label per text. Captions occur once and can be looked up here, but the
        // three "uV" labels collapse into one entry and so are counted in a loop of their own
        // further down.
        for (QLabel *l : frame[ChannelFrame]->findChildren<QLabel *>())
            captions.insert(l->text(), l);
        for (const QString &c :
             {QStringLiteral("CH%1 Voltage").arg(k + 1), QStringLiteral("CH%1 Error").arg(k + 1),
              QStringLiteral("Vp-p Max")}) {
            QVERIFY2(captions.contains(c), qPrintable(c));
            QCOMPARE(captions[c]->font().pointSize(), 14);
            QVERIFY(captions[c]->font().bold());
        }
        int units = 0;
        for (QLabel *l : frame[ChannelFrame]->findChildren<QLabel *>())
            if (l->text() == QLatin1String("uV")) {
                ++units;
                QCOMPARE(l->font().pointSize(), 16);
                QVERIFY(l->font().bold());
            }
        // One unit for each of the three readouts: voltage, error and peak.
        QCOMPARE(units, 3);
        QVERIFY(captions.contains(u8("采集")));
        QVERIFY(captions.contains(u8("外部PGA")));

        // the board synchronisation button exists once, on the CH1 page
        auto *sync = w->findChild<QPushButton *>(QStringLiteral("pushButton_47"));
        // Because the button is unique, this part gives the same result in all four rows; it is
        // looked up by name and not through the channel tables.
        QVERIFY(sync);
        QCOMPARE(sync->parentWidget()->objectName(), QStringLiteral("tab_2"));
        QCOMPARE(sync->geometry(), QRect(880, 210, 111, 40));
        QCOMPARE(sync->font().pointSize(), 16);
        QCOMPARE(sync->text(), u8("同步"));
    }

    // The AI-12 page has one Start, one Stop, one LED and one rate group for all eight channels,
    // so just the channel frames are checked in a loop. Their names run regularly, apart from the
    // gain buttons, and are built from the index.
    void ai12PageForm()
    {
        QWidget *tab = w->findChild<QWidget *>(QStringLiteral("tab_6"));
        QVERIFY(tab);
        auto *led = w->findChild<MyLED *>(QStringLiteral("led_11"));
        QVERIFY(led);
        // The LED stands on the page itself and not in a channel frame, since it signals the whole
        // board.
        QCOMPARE(led->parentWidget(), tab);
        QCOMPARE(led->geometry(), QRect(40, 30, 20, 20));
        auto *start = w->findChild<QPushButton *>(QStringLiteral("pushButton_86"));
        auto *stop = w->findChild<QPushButton *>(QStringLiteral("pushButton_85"));
        QVERIFY(start && stop);
        QCOMPARE(start->geometry(), QRect(20, 57, 61, 30));
        QCOMPARE(stop->geometry(), QRect(82, 57, 61, 30));
        QCOMPARE(start->text(), QStringLiteral("Start"));
        QCOMPARE(stop->text(), QStringLiteral("Stop"));
        auto *rateFrame = w->findChild<QFrame *>(QStringLiteral("frame_36"));
        QVERIFY(rateFrame);
        QCOMPARE(rateFrame->geometry(), QRect(270, 40, 421, 51));
        const QStringList rates = {"1Hz", "2Hz", "3Hz", "5Hz", "10Hz", "30Hz"};
        for (int i = 0; i < 6; ++i) {
            // radioButton_27 is 1 Hz and radioButton_32 is 30 Hz; ai12StartStopAndRates() uses the
            // same order.
            auto *r = w->findChild<QRadioButton *>(QStringLiteral("radioButton_%1").arg(27 + i));
            QVERIFY(r);
            QCOMPARE(r->parentWidget(), rateFrame);
            QCOMPARE(r->text(), rates[i]);
            QVERIFY(!r->isChecked()); // although the rate is 3 Hz
        }
        bool title = false;
        for (QLabel *l : tab->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly))
            if (l->text() == u8("显示刷新率")) {
                title = true;
                QCOMPARE(l->pos(), QPoint(180, 50));
                // Here the title stands to the left of its frame, unlike on the AI-24 pages, where
                // it is above.
                QVERIFY(l->geometry().right() < rateFrame->x());
            }
        QVERIFY(title);
        QCOMPARE(tab->findChildren<QLabel *>().size(), 26);

        // The number of each channel's Set button; the Get button has the number just below. CH1
        // breaks the step of four that the others follow (94, 98, 102 and so on), so the list is
        // written out.
        const int set[8] = {92, 94, 98, 102, 106, 110, 114, 118};
        for (int k = 0; k < 8; ++k) {
            auto *f = w->findChild<QFrame *>(QStringLiteral("frame_%1").arg(22 + k));
            QVERIFY(f);
            QCOMPARE(f->parentWidget(), tab);
            // Three frames in a row, 330 pixels apart, with 150 from row to row. CH8 has k = 7, so
            // column 1 and row 2: its corner is at 340, 410.
            QCOMPARE(f->geometry(), QRect(10 + 330 * (k % 3), 110 + 150 * (k / 3), 321, 141));
            auto *t = w->findChild<QTextEdit *>(QStringLiteral("textEdit_%1").arg(21 + k));
            QVERIFY(t);
            QCOMPARE(t->parentWidget(), f);
            QCOMPARE(t->size(), QSize(161, 51));
            QCOMPARE(t->font().pointSize(), 24);
            QCOMPARE(t->toPlainText(), QStringLiteral("00,000.00"));
            QVERIFY(fits(t));
            auto *c = w->findChild<QComboBox *>(QStringLiteral("comboBox_%1").arg(10 + k));
            QVERIFY(c);
            QCOMPARE(c->parentWidget(), f);
            // The position gives the gain code as 1 << index, so x1000 at index 3 is sent as 8.
            QCOMPARE(items(c), QStringList({"x1", "x10", "x100", "x1000"}));
            QCOMPARE(c->currentIndex(), 0);
            auto *s = w->findChild<QPushButton *>(QStringLiteral("pushButton_%1").arg(set[k]));
            auto *g = w->findChild<QPushButton *>(QStringLiteral("pushButton_%1").arg(set[k] - 1));
            QVERIFY(s && g);
            QCOMPARE(s->parentWidget(), f);
            QCOMPARE(g->parentWidget(), f);
            QCOMPARE(s->text(), QStringLiteral("Set"));
            QCOMPARE(g->text(), QStringLiteral("Get"));
            QCOMPARE(s->size(), QSize(40, 40));
            QCOMPARE(g->size(), QSize(40, 40));
            QStringList texts;
            for (QLabel *l : f->findChildren<QLabel *>())
                texts << l->text();
            // The order of findChildren() says nothing about the layout, so both lists are sorted
            // and compared as sets. This also fails if the frame holds a fourth label.
            texts.sort();
            QStringList want = {QStringLiteral("CH%1 Voltage").arg(k + 1), u8("外部PGA"),
                                QStringLiteral("mV")};
            want.sort();
            QCOMPARE(texts, want);
        }
    }

    // Every widget of the five pages has a name of its own in the whole window (the form's
    // members are named by their object names; a number taken twice would hide a widget).
    void objectNamesAreUnique()
    {
        // Names are counted over the whole window first, because the clash to be found may be with
        // a widget on a page that isn't one of the five. Unnamed widgets and Qt's own parts of
        // combo boxes and scroll areas are left out in both passes.
        QHash<QString, int> count;
        for (QWidget *wid : w->findChildren<QWidget *>())
            if (!wid->objectName().isEmpty() && !wid->objectName().startsWith(QLatin1String("qt_")))
                ++count[wid->objectName()];
        for (const char *name : {"tab_2", "tab_7", "tab_8", "tab_10", "tab_6"})
            for (QWidget *wid :
                 w->findChild<QWidget *>(QLatin1String(name))->findChildren<QWidget *>()) {
                if (wid->objectName().isEmpty() ||
                    wid->objectName().startsWith(QLatin1String("qt_")))
                    continue;
                // Must be exactly 1, so a page widget that shares its name with one elsewhere is
                // reported by that name.
                QVERIFY2(count.value(wid->objectName()) == 1, qPrintable(wid->objectName()));
            }
    }

    // Nothing overlaps or is cut off on the five pages.
    void pagesAreTidy()
    {
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        for (const char *name : {"tab_2", "tab_7", "tab_8", "tab_10", "tab_6"}) {
            QWidget *tab = w->findChild<QWidget *>(QLatin1String(name));
            QVERIFY(tab);
            w->form()->tabWidget->setCurrentWidget(tab); // a page has its size once shown
            // Switching the tab posts layout and show events; the geometry is final after they
            // have been handled.
            QCoreApplication::processEvents();
            checkTidy(tab);
            // A failed check in the helper returns just from the helper. Without this test the
            // loop would go on and report follow-up failures for the rest of the page.
            if (QTest::currentTestFailed())
                return;
            for (QFrame *f : tab->findChildren<QFrame *>(QString(), Qt::FindDirectChildrenOnly)) {
                // QLabel derives from QFrame, so the search finds the labels as well; they hold no
                // children to be laid out.
                if (qobject_cast<QLabel *>(f))
                    continue;
                checkTidy(f);
                if (QTest::currentTestFailed())
                    return;
            }
        }
    }

    // ------------------------------------------------------------ register editors

    void modeEncoder_data()
    {
        QTest::addColumn<int>("k");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>(
            "options"); // bit i: mode check box i (DAT_STA, ENPAR, SINC3, SINGLE, RJ60)
        QTest::addColumn<uint>("value");
        // Bit 18 is set whatever is selected: mode 0 adds nothing, 0x40000 is that bit and the
        // final 1 is the filter word of 4800.
        QTest::newRow("start-up state: bit 18 and the 4800 filter word")
            << 0 << 0 << 0 << 0 << 0x00040001u;
        // 7 << 21 is 0xE00000, bit 18 adds 0x40000 and DAT_STA adds 0x80000, which makes 0xEC0000.
        // The other four options give 0xAC00 and the filter word is 0x3FF, together 0xAFFF.
        QTest::newRow("Sys FS cal, 4.7, every option") << 1 << 7 << 16 << 0x1F << 0x00ECAFFFu;
        // 2 << 21 is 0x400000; bits 18 and 19 add 0xC0000, and rate index 13 adds 0x60.
        QTest::newRow("Idle, 50, DAT_STA is bit 19") << 2 << 2 << 13 << 0x01 << 0x004C0060u;
        QTest::newRow("ENPAR, SINC3, SINGLE, RJ60 alone") << 3 << 0 << 10 << 0x1E << 0x0004AC10u;
        // An index of -1 is a combo box without a selection. 1 << 21 plus bit 18 is 0x240000, and
        // the low ten bits stay 0.
        QTest::newRow("no rate selected adds no filter word") << 0 << 1 << -1 << 0 << 0x00240000u;
    }

    // Sets up the widgets, presses the button once and follows the word through the four places
    // where it must appear alike: the working copy, the mailbox, the hexadecimal label and, as the
    // flag, the command to the engine.
    void modeEncoder()
    {
        QFETCH(int, k);
        QFETCH(int, mode);
        QFETCH(int, rate);
        QFETCH(int, options);
        QFETCH(uint, value);
        const Ai24PageWidgets &p = page(k);
        p.combo[ModeCombo]->setCurrentIndex(mode);
        p.combo[RateCombo]->setCurrentIndex(rate);
        for (int i = 0; i < kModeBits; ++i)
            p.modeBit[i]->setChecked(options & (1 << i));
        *row(k).modeReg = 0xFFFFFFFF; // nothing of the old working copy survives

        p.button[ModeSet]->click();

        QCOMPARE(*row(k).modeReg, value);
        QCOMPARE(kAi24Mail[k].setMode->load(), value);
        // Also proves that the get flag of the same register and the flags of the other three
        // channels stay down.
        QCOMPARE(raisedAi24Flags(),
                 QStringList(QStringLiteral("%1:%2").arg(k + 1).arg(ModeSetCmd)));
        // Lower-case digits and eight places, so 0xECAFFF is shown as 0x00ecafff.
        QCOMPARE(p.hex[ModeHex]->text(), QString::asprintf("0x%08x", value));
        QCOMPARE(status(), u8("AI-24-4CH数采板 CH%1 模式寄存器设置...").arg(k + 1));
    }

    void modeDecoder_data()
    {
        QTest::addColumn<uint>("value");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("rate"); // the rate combo starts on "650" (index 5)
        QTest::addColumn<int>("options");
        // 0x80000 is DAT_STA and 0x60 is the filter word of "50" at index 13. Bit 18 is absent
        // here, and the decoder doesn't require it.
        QTest::newRow("construction value 0x80060: Continuous, 50, DAT_STA")
            << 0x80060u << 0 << 13 << 0x01;
        QTest::newRow("everything set") << 0x00ECAFFFu << 7 << 16 << 0x1F;
        // Mode 7 alone. The filter word 0 belongs to no entry, so the combo must still be at the
        // index 5 where the test put it.
        QTest::newRow("filter word 0 leaves the rate") << 0x00E00000u << 7 << 5 << 0;
        // 0x40B is bit 10, which is RJ60, plus the filter word 11, for which the list has no
        // entry.
        QTest::newRow("filter word 11 leaves the rate; RJ60") << 0x0000040Bu << 0 << 5 << 0x10;
        // The mode is taken from bits 21 to 23 only: bit 20 and the top byte are set here, and the
        // result is still mode 0. The filter word 8 selects index 7.
        QTest::newRow("bit 20 and bits 31..24 are not decoded") << 0xFF100008u << 0 << 7 << 0;
    }

    // The reverse way: the mailbox holds a word, and the click must spread it over the widgets.
    // Each row is run on all four channels, since the decoder has to work alike on each page.
    void modeDecoder()
    {
        QFETCH(uint, value);
        QFETCH(int, mode);
        QFETCH(int, rate);
        QFETCH(int, options);
        for (int k = 0; k < 4; ++k) {
            const Ai24PageWidgets &p = page(k);
            // A known position away from the first entry, so that "left alone" (5) and "set to the
            // first entry" (0) can be told apart.
            p.combo[RateCombo]->setCurrentIndex(5);
            // Each box is first put in the opposite state. A decoder that forgot one of them, or
            // could just check and not uncheck, would then fail.
            for (int i = 0; i < kModeBits; ++i)
                p.modeBit[i]->setChecked(!(options & (1 << i)));
            kAi24Mail[k].getMode->store(value);

            p.button[ModeGet]->click();

            QCOMPARE(*row(k).modeReg, value);
            QCOMPARE(kAi24Mail[k].flag[ModeGetCmd]->load(), uint8_t(1));
            QCOMPARE(p.combo[ModeCombo]->currentIndex(), mode);
            QCOMPARE(p.combo[RateCombo]->currentIndex(), rate);
            for (int i = 0; i < kModeBits; ++i)
                QCOMPARE(p.modeBit[i]->isChecked(), bool(options & (1 << i)));
            QCOMPARE(p.hex[ModeHex]->text(), QStringLiteral("0x00000000")); // keeps the last set
            QCOMPARE(status(), u8("AI-24-4CH数采板 CH%1 模式寄存器获取...").arg(k + 1));
        }
    }

    void configEncoder_data()
    {
        QTest::addColumn<int>("k");
        QTest::addColumn<uint>("before"); // the working copy before the set
        QTest::addColumn<int>("options"); // bit i: configuration check box i
        QTest::addColumn<int>("input");
        QTest::addColumn<int>("gain");
        QTest::addColumn<uint>("value");
        // From 0x110, the old channel bit 8 and bit 4 are dropped. CHOP and REFSEL give 0x900000,
        // Temp gives 0x400, BUF brings back 0x10 and x128 gives 7: together 0x900417.
        QTest::newRow("CHOP, REFSEL, BUF, Temp, x128")
            << 0 << 0x110u << 0x13 << 2 << 5 << 0x00900417u;
        // 0x6F0000 and bit 5 belong to no widget and must be kept, while 0xFF at the top goes.
        // Input 7 adds 0x8000, and the old gain bits 7 become 0, which leaves 0x6F8020.
        QTest::newRow("kept bits survive, the top byte is cleared")
            << 1 << 0xFF6F0027u << 0 << 7 << 0 << 0x006F8020u;
        // The working copy starts with bit 4 set, but BUF is unchecked at the start, so the first
        // set clears it: 0x110 becomes 0x100.
        QTest::newRow("start-up state") << 2 << 0x110u << 0 << 0 << 0 << 0x00000100u;
        // 0x900000 and 0x8000 as above; the four options in the low byte give 0xD8 and x8 is code
        // 3, which makes 0xDB.
        QTest::newRow("every option, CH4 Single, x8") << 3 << 0u << 0x3F << 7 << 1 << 0x009080DBu;
        // All options were on in the old copy. What remains is input 1 as 0x200 and x16 as 4.
        QTest::newRow("options are cleared from the old copy")
            << 0 << 0x009080DFu << 0 << 1 << 2 << 0x00000204u;
        QTest::newRow("no selection: CH1 Diff and gain 0")
            << 1 << 0x110u << 0 << -1 << -1 << 0x00000100u;
    }

    // Unlike the mode word, which is built anew, this one is changed in place: the fields that
    // have widgets are replaced and the rest is carried over. The old value is therefore part of
    // each row.
    void configEncoder()
    {
        QFETCH(int, k);
        QFETCH(uint, before);
        QFETCH(int, options);
        QFETCH(int, input);
        QFETCH(int, gain);
        QFETCH(uint, value);
        const Ai24PageWidgets &p = page(k);
        for (int i = 0; i < kConfigBits; ++i)
            p.configBit[i]->setChecked(options & (1 << i));
        p.combo[ChannelCombo]->setCurrentIndex(input);
        p.combo[IntGainCombo]->setCurrentIndex(gain);
        *row(k).cfgReg = before;

        p.button[ConfigSet]->click();

        QCOMPARE(*row(k).cfgReg, value);
        QCOMPARE(kAi24Mail[k].setConfig->load(), value);
        QCOMPARE(raisedAi24Flags(),
                 QStringList(QStringLiteral("%1:%2").arg(k + 1).arg(ConfigSetCmd)));
        QCOMPARE(p.hex[ConfigHex]->text(), QString::asprintf("0x%08x", value));
        QCOMPARE(status(), u8("AI-24-4CH数采板 CH%1 配置寄存器设置...").arg(k + 1));
    }

    void configDecoder_data()
    {
        QTest::addColumn<uint>("value");
        QTest::addColumn<int>("options");
        QTest::addColumn<int>("input"); // the combos start on "CH2 Single" (5) and "x64" (4)
        QTest::addColumn<int>("gain");
        // 0x900000 holds the two options and 0x400 the input at index 2. The gain bits are 0,
        // which is a valid code, so the combo moves from 4 to 0.
        QTest::newRow("CHOP, REFSEL and Temp") << 0x00900400u << 0x03 << 2 << 0;
        // Bits 8 and 9 are both set, which matches no single entry; the input falls back to the
        // first one, while gain code 7 still selects x128.
        QTest::newRow("two channel bits show CH1 Diff") << 0x00000307u << 0 << 0 << 5;
        QTest::newRow("no channel bit shows CH1 Diff") << 0x00000003u << 0 << 0 << 1;
        // The input is taken over as usual, 0x200 being index 1, but gain code 1 has no entry and
        // the combo stays on x64.
        QTest::newRow("gain bits 001 leave the gain") << 0x00000201u << 0 << 1 << 4;
        QTest::newRow("gain bits 010 leave the gain") << 0x00000202u << 0 << 1 << 4;
        QTest::newRow("every option, CH4 Single, x128") << 0x009080DFu << 0x3F << 7 << 5;
    }

    // The two combos treat an unknown value differently: the input falls back to the first entry,
    // while the gain keeps its selection. Starting at 5 and 4 makes both cases visible.
    void configDecoder()
    {
        QFETCH(uint, value);
        QFETCH(int, options);
        QFETCH(int, input);
        QFETCH(int, gain);
        for (int k = 0; k < 4; ++k) {
            const Ai24PageWidgets &p = page(k);
            p.combo[ChannelCombo]->setCurrentIndex(5);
            p.combo[IntGainCombo]->setCurrentIndex(4);
            for (int i = 0; i < kConfigBits; ++i)
                p.configBit[i]->setChecked(!(options & (1 << i)));
            kAi24Mail[k].getConfig->store(value);

            p.button[ConfigGet]->click();

            QCOMPARE(*row(k).cfgReg, value);
            QCOMPARE(kAi24Mail[k].flag[ConfigGetCmd]->load(), uint8_t(1));
            for (int i = 0; i < kConfigBits; ++i)
                QCOMPARE(p.configBit[i]->isChecked(), bool(options & (1 << i)));
            QCOMPARE(p.combo[ChannelCombo]->currentIndex(), input);
            QCOMPARE(p.combo[IntGainCombo]->currentIndex(), gain);
            // The label shows the last word that was set, so a get leaves it at its start text.
            QCOMPARE(p.hex[ConfigHex]->text(), QStringLiteral("0x00000000"));
            QCOMPARE(status(), u8("AI-24-4CH数采板 CH%1 配置寄存器获取...").arg(k + 1));
        }
    }

    void externalGainSet_data()
    {
        QTest::addColumn<int>("k");
        QTest::addColumn<int>("index");
        QTest::addColumn<uint>("code");
        // Index 0 gives 0x1001: bit 12 marks a fraction and the low bits count up from 1.
        QTest::newRow("x1/8") << 0 << 0 << 0x1001u;
        QTest::newRow("x1/2") << 1 << 2 << 0x1004u;
        QTest::newRow("x1") << 2 << 3 << 0x0001u;
        QTest::newRow("x128") << 3 << 10 << 0x0080u;
        // A combo without a selection must not send an arbitrary code; it is treated as x1, the
        // same fallback as for an unknown code on a get.
        QTest::newRow("no selection sends x1") << 0 << -1 << 0x0001u;
    }

    // Besides the usual checks of working copy, mailbox, flag and message, this follows the
    // diagnostic text. The capture ends before the first check, because a failing check returns at
    // once and would leave standard error redirected.
    void externalGainSet()
    {
        QFETCH(int, k);
        QFETCH(int, index);
        QFETCH(uint, code);
        page(k).combo[ExtGainCombo]->setCurrentIndex(index);

        StderrCapture err;
        page(k).button[ExtGainSet]->click();
        const QByteArray lines = err.take();

        QCOMPARE(*row(k).extGain, code);
        QCOMPARE(uint(kAi24Mail[k].setExtGain->load()), code);
        QCOMPARE(raisedAi24Flags(),
                 QStringList(QStringLiteral("%1:%2").arg(k + 1).arg(ExtGainSetCmd)));
        QCOMPARE(status(), u8("AI-24-4CH数采板 CH%1 外部放大增益设置...").arg(k + 1));
        // the page's diagnostic line goes through perror, after the API's own line
        const QByteArray line = QByteArray("CH") + QByteArray::number(k + 1) +
                                " PGA Gain =" + QString::asprintf("%04x", code).toLatin1() +
                                "\r\n: ";
        // perror() puts a colon, a blank and the system's error text after its argument. The
        // expected line therefore ends in a colon and a blank, and what follows is not compared.
        // For x1/8 on CH1 the line starts with "CH1 PGA Gain =1001".
        QVERIFY2(lines.contains(line), lines.constData());
        QVERIFY(lines.indexOf("ch=") < lines.indexOf(line));
    }

    void externalGainGet_data()
    {
        QTest::addColumn<uint>("code");
        QTest::addColumn<int>("index");
        QTest::newRow("x1/4") << 0x1002u << 1;
        QTest::newRow("x64") << 0x0040u << 9;
        // 0x0003 has two bits set, so it is no gain; the combo goes to index 3.
        QTest::newRow("unknown code 0x0003 shows x1") << 0x0003u << 3;
        QTest::newRow("unknown code 0x1008 shows x1") << 0x1008u << 3;
    }

    // The combo starts at index 7, so the fallback to x1 shows as a move to 3 and can't be
    // confused with a selection left alone. The working copy takes the code as it came, even an
    // unknown one.
    void externalGainGet()
    {
        QFETCH(uint, code);
        QFETCH(int, index);
        for (int k = 0; k < 4; ++k) {
            page(k).combo[ExtGainCombo]->setCurrentIndex(7);
            kAi24Mail[k].getExtGain->store(static_cast<uint16_t>(code));
            page(k).button[ExtGainGet]->click();
            QCOMPARE(*row(k).extGain, code);
            QCOMPARE(kAi24Mail[k].flag[ExtGainGetCmd]->load(), uint8_t(1));
            QCOMPARE(page(k).combo[ExtGainCombo]->currentIndex(), index);
            QCOMPARE(status(), u8("AI-24-4CH数采板 CH%1 外部放大增益获取...").arg(k + 1));
        }
    }

    void statusIndicators_data()
    {
        QTest::addColumn<uint>("value");
        QTest::addColumn<int>(
            "checked"); // bit i: indicator i (/RDY, ERR, NOREF, PARITY, CHD2, CHD1, CHD0)
        // 0x85 has bits 7, 2 and 0 set. The indicators run from the high bit down, so these are
        // numbers 0, 4 and 6, and 0x51 has just those bits.
        QTest::newRow("0x85: /RDY, CHD2, CHD0") << 0x85u << 0x51;
        QTest::newRow("bit 3 is not shown") << 0x08u << 0;
        QTest::newRow("0xF7: all seven") << 0xF7u << 0x7F;
        // Bits 6, 5, 4 and 1 are indicators 1, 2, 3 and 5, hence 0x2E. Together with the first row
        // this moves each indicator both ways.
        QTest::newRow("0x72: ERR, NOREF, PARITY, CHD1") << 0x72u << 0x2E;
    }

    // The indicators are put in the opposite state first, so each must be written by the click.
    // Bit 3 has no indicator, but the working copy still takes the whole byte.
    void statusIndicators()
    {
        QFETCH(uint, value);
        QFETCH(int, checked);
        for (int k = 0; k < 4; ++k) {
            for (int i = 0; i < kStatusBits; ++i)
                page(k).statusBit[i]->setChecked(!(checked & (1 << i)));
            kAi24Mail[k].getStatus->store(static_cast<uint8_t>(value));
            page(k).button[StatusRead]->click();
            QCOMPARE(uint(*row(k).status), value);
            QCOMPARE(kAi24Mail[k].flag[StatusGetCmd]->load(), uint8_t(1));
            for (int i = 0; i < kStatusBits; ++i)
                QCOMPARE(page(k).statusBit[i]->isChecked(), bool(checked & (1 << i)));
            QCOMPARE(status(), u8("AI-24-4CH数采板 CH%1 状态寄存器获取...").arg(k + 1));
        }
    }

    // A get shows what the API holds at the click; the next exchange's answer shows on the next.
    void getShowsTheValueHeldAtTheClick()
    {
        // Set explicitly because clearFlags() leaves the value mailboxes alone and an earlier test
        // may have left a word here.
        kAi24Mail[0].getMode->store(0);
        page(0).button[ModeGet]->click();
        QCOMPARE(page(0).combo[RateCombo]->currentIndex(), 0); // 0 has no filter word: unchanged
        kAi24Mail[0].getMode->store(0x80060);                  // what the board returned
        page(0).button[ModeGet]->click();
        QCOMPARE(page(0).combo[RateCombo]->currentIndex(), 13);
        QVERIFY(page(0).modeBit[DatSta]->isChecked());
    }

    // ------------------------------------------------------------ every button of every page

    void buttons_data()
    {
        QTest::addColumn<int>("k");
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("flag");
        QTest::addColumn<QString>("action");
        // One line of the table: which button, the flag it must raise and the end of its status
        // message. The channel part of the message is added by the test.
        struct B {
            Button button;
            Flag flag;
            const char *action;
        };
        const B buttons[] = {
            {Start, StartCmd, "启动采集..."},
            {Stop, StopCmd, "停止采集..."},
            {IntZeroCal, IntZeroCmd, "内部输入失调标定..."},
            {IntGainCal, IntFullScaleCmd, "内部增益误差标定..."},
            {SysZeroCal, SysZeroCmd, "外部输入失调标定..."},
            {SysGainCal, SysFullScaleCmd, "外部增益误差标定..."},
            {ExtGainSet, ExtGainSetCmd, "外部放大增益设置..."},
            {ExtGainGet, ExtGainGetCmd, "外部放大增益获取..."},
            {ClearDisplay, NoFlag, "清除显示..."},
            {ModeSet, ModeSetCmd, "模式寄存器设置..."},
            {ModeGet, ModeGetCmd, "模式寄存器获取..."},
            {ConfigSet, ConfigSetCmd, "配置寄存器设置..."},
            {ConfigGet, ConfigGetCmd, "配置寄存器获取..."},
            {OffsetRead, OffsetGetCmd, "失调标定寄存器获取..."},
            {FullScaleRead, FullScaleGetCmd, "增益误差标定寄存器获取..."},
            {StatusRead, StatusGetCmd, "状态寄存器获取..."},
        };
        // Sixteen buttons on four channels give 64 rows, each with a fresh window. The two WRITE
        // buttons are missing because they are disabled.
        for (int k = 0; k < 4; ++k)
            for (const B &b : buttons)
                QTest::addRow("CH%d %s", k + 1, kAi24Names[k].button[b.button])
                    << k << int(b.button) << int(b.flag) << u8(b.action);
    }

    // Each button raises exactly its own channel's flag and reports in the status bar.
    void buttons()
    {
        QFETCH(int, k);
        QFETCH(int, button);
        QFETCH(int, flag);
        QFETCH(QString, action);
        StderrCapture err; // the gain setter's diagnostic lines
        page(k).button[button]->click();
        // The text isn't needed here; the call is made to give standard error back before the
        // checks, which may return early.
        err.take();
        const QStringList want = flag == NoFlag
                                     ? QStringList()
                                     : QStringList(QStringLiteral("%1:%2").arg(k + 1).arg(flag));
        // Compares the whole list, so a handler wired to the wrong channel fails even if it also
        // raises the right flag.
        QCOMPARE(raisedAi24Flags(), want);
        QCOMPARE(SetAI24_BrdSyncCmd.load(), uint8_t(0));
        QCOMPARE(status(), u8("AI-24-4CH数采板 CH%1 ").arg(k + 1) + action);
    }

    // The WRITE buttons cannot be pressed; their handlers only report.
    void calibrationWriteButtons()
    {
        for (int k = 0; k < 4; ++k) {
            for (Button b : {OffsetWrite, FullScaleWrite}) {
                QVERIFY(!page(k).button[b]->isEnabled());
                // A real mouse event is used because it goes through the enabled check like a
                // user's press.
                QTest::mouseClick(page(k).button[b], Qt::LeftButton);
                QVERIFY(status().isEmpty());
            }
            // The handlers are named after the object name, in the way Qt connects slots by name,
            // so each can be called directly although its button is disabled.
            const QByteArray offset =
                "on_" + QByteArray(kAi24Names[k].button[OffsetWrite]) + "_clicked";
            const QByteArray full =
                "on_" + QByteArray(kAi24Names[k].button[FullScaleWrite]) + "_clicked";
            QVERIFY(QMetaObject::invokeMethod(w, offset.constData()));
            QCOMPARE(status(), u8("AI-24-4CH数采板 CH%1 失调标定寄存器设置...").arg(k + 1));
            QVERIFY(QMetaObject::invokeMethod(w, full.constData()));
            QCOMPARE(status(), u8("AI-24-4CH数采板 CH%1 增益误差标定寄存器设置...").arg(k + 1));
            QVERIFY(raisedAi24Flags().isEmpty());
            // The next channel begins by expecting an empty status bar, and the message of this
            // one would otherwise still stand there.
            w->statusBar()->clearMessage();
        }
    }

    // Adding k gives each channel its own value, so a page that reads its neighbour's mailbox is
    // noticed: CH4 must show 0x00812348. The text is lower case even where the value is written
    // here in capitals.
    void calibrationRegisterReads()
    {
        for (int k = 0; k < 4; ++k) {
            kAi24Mail[k].getZero->store(0x00812345u + k);
            kAi24Mail[k].getFullScale->store(0x005ABCDEu + k);
            page(k).button[OffsetRead]->click();
            QCOMPARE(page(k).calField[OffsetField]->toPlainText(),
                     QString::asprintf("0x%08x", 0x00812345u + k));
            page(k).button[FullScaleRead]->click();
            QCOMPARE(page(k).calField[FullScaleField]->toPlainText(),
                     QString::asprintf("0x%08x", 0x005abcdeu + k));
        }
    }

    // The command concerns the whole board, so it must raise its own flag, and the channels' flags
    // must all stay down.
    void syncButton()
    {
        w->form()->pushButton_47->click();
        QCOMPARE(SetAI24_BrdSyncCmd.load(), uint8_t(1));
        QVERIFY(raisedAi24Flags().isEmpty());
        QCOMPARE(status(), u8("AI-24-4CH数采板 通道同步..."));
    }

    // ------------------------------------------------------------ acquisition

    void startAndStop()
    {
        // One pass per channel checks that Start and Stop act on that channel's two timers: number
        // 2 + k for the LED and 6 + k for the display.
        for (int k = 0; k < 4; ++k) {
            QTimer *led = WindowAccess::timer(*w, 2 + k), *disp = WindowAccess::timer(*w, 6 + k);
            page(k).button[Start]->click();
            QVERIFY(led->isActive());
            QCOMPARE(led->interval(), 1000);
            QVERIFY(disp->isActive());
            QCOMPARE(disp->interval(), 500);

            showValue(k, 0.25f);
            // Makes sure there is something to clear; otherwise the zeros after Stop would prove
            // nothing.
            QVERIFY(*row(k).voltage != 0);
            page(k).button[Stop]->click();
            QVERIFY(!led->isActive());
            QVERIFY(!disp->isActive());
            // Stop clears the four numbers behind the display but not the texts, so the last
            // reading stays visible. The change after the next Start is therefore measured from 0.
            QCOMPARE(*row(k).voltage, 0.0f);
            QCOMPARE(*row(k).lastVoltage, 0.0f);
            QCOMPARE(*row(k).voltageDiff, 0.0f);
            QCOMPARE(*row(k).vppMax, 0.0f);
            QCOMPARE(text(k, VoltageField), QStringLiteral("00,250,000.00")); // texts stay
        }
    }

    // After Stop and Start the first tick shows the last block again, changed from 0.
    void restartShowsTheLastBlock()
    {
        // The samples outlive Stop, so the second Start finds them again. The error field shows
        // 250,000.00 for a change of 1.25 V because it leaves out whole volts.
        page(1).button[Start]->click();
        showValue(1, 1.25f);
        page(1).button[Stop]->click();
        page(1).button[Start]->click();
        tick(1);
        QCOMPARE(text(1, VoltageField), QStringLiteral("01,250,000.00"));
        QCOMPARE(text(1, ErrorField), QStringLiteral("250,000.00"));
    }

    // Clearing resets both the texts and the numbers behind them. The received block remains, so
    // the next tick shows it again as a change of 12.30 uV from 0.
    void clearDisplay()
    {
        showValue(2, 0.0000123f);
        QCOMPARE(text(2, VppMaxField), QStringLiteral("12.30"));
        page(2).button[ClearDisplay]->click();
        QCOMPARE(text(2, VoltageField), QStringLiteral("00,000,000.00"));
        QCOMPARE(text(2, ErrorField), QStringLiteral("00,000.00"));
        QCOMPARE(text(2, VppMaxField), QStringLiteral("00.00"));
        QCOMPARE(*row(2).voltage, 0.0f);
        QCOMPARE(*row(2).vppMax, 0.0f);
        tick(2); // compares against 0 again
        QCOMPARE(text(2, ErrorField), QStringLiteral("0,012.30"));
    }

    // The tick is called directly and no event loop runs in between, so the real one-second timer
    // can't add a toggle of its own. ledState counts the other way round: 1 while the LED is dark,
    // 0 while it is lit.
    void ledBlinks()
    {
        for (int k = 0; k < 4; ++k) {
            page(k).button[Start]->click();
            MyLED *led = page(k).led;
            // The dark picture is taken after Start, and later pictures are compared with it, so
            // the test needs no knowledge of the LED's colours.
            const QImage dark = led->grab().toImage();
            QCOMPARE(int(*row(k).ledState), 1);
            ledTick(k); // lit one second after Start
            QCOMPARE(int(*row(k).ledState), 0);
            QVERIFY(led->grab().toImage() != dark);
            ledTick(k);
            QCOMPARE(int(*row(k).ledState), 1);
            QCOMPARE(led->grab().toImage(), dark);
        }
    }

    // ------------------------------------------------------------ the display

    void voltageText_data()
    {
        QTest::addColumn<float>("volts");
        QTest::addColumn<QString>("text");
        QTest::newRow("2.5 V") << 2.5f << "02,500,000.00";
        QTest::newRow("-1.5 V") << -1.5f << "-01,500,000.00";
        QTest::newRow("0") << 0.0f << "00,000,000.00";
        // The sign comes before the padding zeros and doesn't use up one of them, so a negative
        // text is one character longer.
        QTest::newRow("-0.000001 V") << -0.000001f << "-00,000,001.00";
        QTest::newRow("1.234567 V") << 1.234567f << "01,234,567.00";
        QTest::newRow("12.3 uV") << 0.0000123f << "00,000,012.30";
        // A float can't hold this value exactly: near 2^31 microvolts its steps are 128 apart, so
        // the display ends in 899,840 and not in 900,000.
        QTest::newRow("2146.9 V still readable") << 2146.9f << "2146,899,840.00";
        // 2147 V is 2,147,000,000 uV, close to the top of a signed 32-bit integer at
        // 2,147,483,647. From here on the field shows dashes in place of digits.
        QTest::newRow("2147 V and beyond: dashes") << 2147.0f << "--,---,---.--";
        QTest::newRow("-5000 V: dashes") << -5000.0f << "--,---,---.--";
        QTest::newRow("NaN: dashes") << kNaN << "--,---,---.--";
        QTest::newRow("infinity: dashes") << kInf << "--,---,---.--";
        QTest::newRow("-infinity: dashes") << -kInf << "--,---,---.--";
    }

    // Also looks at the error field, because a value that isn't a number carries over into the
    // difference. Dashes must appear there too, and not the text "nan".
    void voltageText()
    {
        QFETCH(float, volts);
        QFETCH(QString, text);
        for (int k = 0; k < 4; ++k) {
            showValue(k, volts);
            QCOMPARE(this->text(k, VoltageField), text);
            QVERIFY(!this->text(k, ErrorField).contains(QLatin1String("nan")));
        }
    }

    // Error and peak texts over a sequence of ticks, starting from 0.
    void errorAndPeak_data()
    {
        QTest::addColumn<std::vector<float>>("values");
        QTest::addColumn<QStringList>("errors");
        QTest::addColumn<QStringList>("peaks");
        // The error has a thousands separator and is padded to four digits before the point, while
        // the peak has neither.
        QTest::newRow("12.3 uV") << std::vector<float>{0.0000123f} << QStringList{"0,012.30"}
                                 << QStringList{"12.30"};
        // A change of 1.5 V shows as 500,000.00 uV. It is far above the 10 mV limit, so the peak
        // remains 0.00.
        QTest::newRow("1.5 V: whole volts dropped, no peak")
            << std::vector<float>{1.5f} << QStringList{"500,000.00"} << QStringList{"0.00"};
        QTest::newRow("falling 1.5 V")
            << std::vector<float>{-1.5f} << QStringList{"-500,000.00"} << QStringList{"0.00"};
        QTest::newRow("no change")
            << std::vector<float>{0.25f, 0.25f} << QStringList{"250,000.00", "0,000.00"}
            << QStringList{"0.00", "0.00"};
        QTest::newRow("15.625 mV never enters the peak")
            << std::vector<float>{0.015625f} << QStringList{"15,625.00"} << QStringList{"0.00"};
        // The limit itself is excluded: a change of 10 mV doesn't count towards the peak.
        QTest::newRow("10 mV never enters the peak")
            << std::vector<float>{0.01f} << QStringList{"10,000.00"} << QStringList{"0.00"};
        QTest::newRow("7.8125 mV raises the peak")
            << std::vector<float>{0.0078125f} << QStringList{"7,812.50"} << QStringList{"7812.50"};
        // The second change is 7.8125 mV, which alone would count. The candidate is the larger of
        // the last two changes, here still 15.625 mV, so it is refused.
        QTest::newRow("a 10 mV change before blocks the next candidate")
            << std::vector<float>{0.015625f, 0.0234375f} << QStringList{"15,625.00", "7,812.50"}
            << QStringList{"0.00", "0.00"};
        // The changes are 4, 2, 3, 0 and 0 uV. None of the later ones exceeds the first, so the
        // peak stays at 4.00, also when the value no longer moves.
        QTest::newRow("the peak only grows")
            << std::vector<float>{0.000004f, 0.000006f, 0.000009f, 0.000009f, 0.000009f}
            << QStringList{"0,004.00", "0,002.00", "0,003.00", "0,000.00", "0,000.00"}
            << QStringList{"4.00", "4.00", "4.00", "4.00", "4.00"};
        // A change needs two valid readings, so the dashes last for two ticks: the block with NaN
        // and the one after it. The fourth block is compared with the third and gives 4 uV again.
        QTest::newRow("a NaN block shows dashes and is passed over")
            << std::vector<float>{0.000004f, kNaN, 0.000004f, 0.000008f}
            << QStringList{"0,004.00", "-,---.--", "-,---.--", "0,004.00"}
            << QStringList{"4.00", "4.00", "4.00", "4.00"};
        // Going from 0 to 2000 V leaves 0,000.00 once the whole volts are dropped. The step of
        // -4000 V is out of range and shows dashes.
        QTest::newRow("a change beyond 2147 V shows dashes")
            << std::vector<float>{2000.0f, -2000.0f} << QStringList{"0,000.00", "-,---.--"}
            << QStringList{"0.00", "0.00"};
    }

    // The three lists must be equally long. The values are fed in one after another without a
    // reset, since each result depends on the ticks before it.
    void errorAndPeak()
    {
        QFETCH(std::vector<float>, values);
        QFETCH(QStringList, errors);
        QFETCH(QStringList, peaks);
        for (size_t i = 0; i < values.size(); ++i) {
            showValue(0, values[i]);
            QCOMPARE(text(0, ErrorField), errors[int(i)]);
            QCOMPARE(text(0, VppMaxField), peaks[int(i)]);
        }
    }

    // The candidate is the larger of the last two changes: +3 uV then -1 uV keeps 3 uV.
    void peakCandidateSpansTwoTicks()
    {
        // The peak number is then set to 0 by hand, while the stored change of 3 uV remains. The
        // next tick sees a change of 1 uV, yet shows 3.00, which can only come from the stored
        // one.
        showValue(0, 0.000003f);
        *row(0).vppMax = 0;
        showValue(0, 0.000002f);
        QCOMPARE(text(0, ErrorField), QStringLiteral("-0,001.00"));
        QCOMPARE(text(0, VppMaxField), QStringLiteral("3.00"));
    }

    // A rate button records the rate, resets the peak and the stored change, and leaves the
    // 500 ms display interval.
    void rateButtons()
    {
        // The rates in the order of the form's rate buttons, as they must appear in dispRate.
        const int32_t hz[kRates] = {1, 2, 3, 5, 10, 30};
        for (int k = 0; k < 4; ++k) {
            page(k).button[Start]->click();
            for (int r = 0; r < kRates; ++r) {
                showValue(k, 0.000001f * (r + 1)); // changes of 1 uV, peak grows to 1 uV
                *row(k).vppMax = 0.000009f;
                // The message of Start is still shown; clearing it lets the later check prove that
                // a rate button reports nothing.
                w->statusBar()->clearMessage();
                page(k).rate[r]->click();
                QCOMPARE(*row(k).dispRate, hz[r]);
                QCOMPARE(*row(k).vppMax, 0.0f);
                QCOMPARE(*row(k).voltageDiff, 0.0f);
                QCOMPARE(WindowAccess::timer(*w, 6 + k)->interval(), 500);
                QVERIFY(status().isEmpty());
            }
            // next tick: its own change, or 0.00 without one
            showValue(k, 0.000006f);
            // The last value of the loop was 6 uV too, so the change is 0. A stored change that
            // had survived the click would show up here.
            QCOMPARE(text(k, VppMaxField), QStringLiteral("0.00"));
            page(k).rate[Rate1Hz]->click();
            showValue(k, 0.000008f);
            // From 6 to 8 uV, with peak and stored change both reset by the click, leaves this
            // tick's own 2 uV.
            QCOMPARE(text(k, VppMaxField), QStringLiteral("2.00"));
        }
    }

    void filterCal_data()
    {
        QTest::addColumn<std::vector<float>>("samples");
        QTest::addColumn<float>("result");
        QTest::addColumn<std::vector<float>>("sorted");
        // Two values go at each end, so of five exactly the middle one is left.
        QTest::newRow("five: the median")
            << std::vector<float>{5, 1, 4, 2, 3} << 3.0f << std::vector<float>{5, 4, 3, 2, 1};
        // Of the ten, 1, 2, 9 and 10 are dropped; the mean of 3 to 8 is 33 / 6 = 5.5.
        QTest::newRow("ten: without two largest and two smallest")
            << std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10} << 5.5f
            << std::vector<float>{10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
        // Sorted, this is 100, 5, 3, -1, -1, -100. Dropping two at each end leaves 3 and -1, whose
        // mean is 1.
        QTest::newRow("outliers at both ends")
            << std::vector<float>{-1, -1, 5, 100, -100, 3} << 1.0f
            << std::vector<float>{100, 5, 3, -1, -1, -100};
        // With fewer than five samples there is nothing left to drop four from, so all of them are
        // averaged: 10 / 4 = 2.5.
        QTest::newRow("four: the mean of all")
            << std::vector<float>{1, 2, 3, 4} << 2.5f << std::vector<float>{4, 3, 2, 1};
        QTest::newRow("one: itself")
            << std::vector<float>{-0.75f} << -0.75f << std::vector<float>{-0.75f};
        // The empty block must give 0 and not divide by the number of samples.
        QTest::newRow("none: 0") << std::vector<float>{} << 0.0f << std::vector<float>{};
    }

    // The filter sorts the caller's samples in place, from large to small, so the buffer is
    // checked as well as the result. Code that needs the samples in time order has to copy them
    // first.
    void filterCal()
    {
        QFETCH(std::vector<float>, samples);
        QFETCH(float, result);
        QFETCH(std::vector<float>, sorted);
        QCOMPARE(w->FilterCal(samples.data(), int(samples.size())), result);
        QCOMPARE(samples, sorted);
    }

    // Before any block (count 0) and for blocks of 1..4 samples the display shows a number.
    void displayWithFewSamples()
    {
        // Nothing has been delivered yet, so this tick runs with a count of 0 and must show zeros.
        page(0).button[Start]->click();
        tick(0);
        QCOMPARE(text(0, VoltageField), QStringLiteral("00,000,000.00"));
        QCOMPARE(text(0, ErrorField), QStringLiteral("0,000.00"));
        const float three[] = {0.001f, 0.002f, 0.003f};
        // Three samples are below the trimming limit, so the display shows their plain mean of 2
        // mV. The cast is needed because the receive function takes a non-const pointer.
        AI24_Ch1_Callback(const_cast<float *>(three), 3, 0);
        tick(0);
        QCOMPARE(text(0, VoltageField), QStringLiteral("00,002,000.00"));
    }

    // Blocks reach the display through the real receive functions: 487 samples are taken, a
    // block of 488 is ignored and the count of the block before stays.
    void receivePath()
    {
        for (int k = 0; k < 4; ++k) {
            // The level differs by channel: 0.5 V on CH1 up to 3.5 V on CH4, so a block that lands
            // in another channel's buffer shows the wrong number.
            std::vector<float> block(487, 0.5f + k);
            block[0] = 100.0f; // the filter drops the two largest and the two smallest
            block[1] = -100.0f;
            kAi24Rx[k](block.data(), 487, 0);
            tick(k);
            QCOMPARE(text(k, VoltageField), QString::asprintf("%02d,500,000.00", k));

            // One sample over the limit. If the block were taken, or cut to fit, the display would
            // change to 3 V.
            std::vector<float> tooLong(488, 3.0f);
            kAi24Rx[k](tooLong.data(), 488, 0);
            tick(k);
            QCOMPARE(text(k, VoltageField), QString::asprintf("%02d,500,000.00", k));
        }
    }

    // The named display method refreshes over the count it is given; the tick over the count of
    // the last block.
    void namedDisplayMethod()
    {
        const float samples[] = {0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.75f, 0.75f, 0.75f};
        AI24_Ch3_Callback(const_cast<float *>(samples), 8, 0);
        // Channel index 2 and a count of 5: the window covers the five samples of 0.25 V and
        // leaves out the last three.
        WindowAccess::ai24Disp(*w, 2, 5);
        QCOMPARE(text(2, VoltageField), QStringLiteral("00,250,000.00"));
        // The slot with number 8 is CH3's display tick. It uses all eight samples of the block;
        // two of 0.75 and two of 0.25 are dropped and four remain.
        QVERIFY(QMetaObject::invokeMethod(w, "timerUpDate8"));
        QCOMPARE(text(2, VoltageField), QStringLiteral("00,375,000.00")); // (0.75 + 3 * 0.25) / 4
    }

    // While blocks arrive on another thread (as from the engine's inbound pass), every display
    // tick filters the samples of one whole block with that block's own count: blocks of 487
    // samples at 0.25 V and of 5 samples at 0.75 V alternate, and a count of one block over the
    // samples of the other would show neither level.
    void displayReadsOneBlock()
    {
        // The flags are atomic because both threads use them: stop goes to the sender and blocks
        // comes back from it.
        std::atomic<bool> stop{false};
        std::atomic<long> blocks{0};
        std::thread engine([&] {
            std::vector<float> longBlock(487, 0.25f), shortBlock(5, 0.75f);
            while (!stop.load()) {
                // Long and short follow each other at once on the same channel, so the buffer
                // changes between the two levels as often as possible while the ticks read it.
                for (int k = 0; k < 4; ++k) {
                    kAi24Rx[k](longBlock.data(), 487, 0);
                    kAi24Rx[k](shortBlock.data(), 5, 0);
                }
                ++blocks;
            }
        });
        // The only two texts a consistent block can give. With 487 as the count over a buffer that
        // starts with five samples of 0.75 V, the result would be (3 x 0.75 + 480 x 0.25) / 483,
        // about 0.2531 V, which is neither.
        const QStringList levels = {QStringLiteral("00,250,000.00"),
                                    QStringLiteral("00,750,000.00")};
        // Wrong texts are collected and judged at the end. A check inside the loop would leave the
        // function on failure with the thread still running, and destroying a joinable std::thread
        // ends the program.
        QStringList seen;
        // Waits until each channel has a block, because a tick before that would show zeros, and
        // those are not among the two levels.
        while (blocks.load() == 0)
            std::this_thread::yield();
        QElapsedTimer clock;
        clock.start();
        // Both conditions must be met: half a second of ticks and at least 100 rounds of the
        // sender, so that a slow or busy machine still gives the two threads enough chances to
        // meet.
        while (clock.elapsed() < 500 || blocks.load() < 100) {
            for (int k = 0; k < 4; ++k) {
                tick(k);
                const QString shown = text(k, VoltageField);
                if (!levels.contains(shown))
                    seen << shown;
            }
        }
        stop = true;
        // The sender uses buffers and atomics that live in this function, so it must have ended
        // before the function is left.
        engine.join();
        QVERIFY2(seen.isEmpty(), qPrintable(seen.mid(0, 5).join(QLatin1Char(' '))));
    }

    // The AI-12 display likewise works on the buffer only under the channel's lock.
    void ai12DisplayWhileReceiving()
    {
        w->form()->pushButton_86->click();
        std::atomic<bool> stop{false};
        std::thread engine([&] {
            // Twice as long as the 250 samples the display evaluates, so a good part of each
            // delivery overlaps the region that the ticks read.
            std::vector<float> block(500, 0.125f);
            while (!stop.load())
                for (AIRcvCallback rx : kAi12Rx)
                    rx(block.data(), 500, 0);
        });
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 300)
            QVERIFY(QMetaObject::invokeMethod(w, "timerUpDate11"));
        stop = true;
        engine.join();
        // The sender delivered one constant level, so each channel must end on 125.00 mV.
        for (const Ai12ChannelWidgets &c : w->form()->ai12Channel)
            QCOMPARE(c.display->toPlainText(), QStringLiteral("125.00"));
    }

    // ------------------------------------------------------------ AI-12

    void ai12StartStopAndRates()
    {
        // Follows the rate through three situations: the default at the first Start, a change
        // while running, and changes while stopped that take effect at the next Start.
        Ui_MainWindow *f = w->form();
        QTimer *led = WindowAccess::timer(*w, 10), *disp = WindowAccess::timer(*w, 11);
        f->pushButton_86->click();
        QCOMPARE(status(), u8("AI-12-8CH数采板 启动同步采集..."));
        // One button starts all eight channels, so each channel's own flag has to be up.
        for (const Ai12Mail &m : kAi12Mail)
            QCOMPARE(m.start->load(), uint8_t(1));
        QVERIFY(led->isActive());
        QCOMPARE(led->interval(), 1000);
        QVERIFY(disp->isActive());
        QCOMPARE(disp->interval(), 333); // 3 Hz with no rate button touched

        f->radioButton_32->click(); // 30 Hz takes effect at once
        QCOMPARE(WindowAccess::ai12Rate(*w), 30);
        QVERIFY(disp->isActive());
        // The interval is 1000 divided by the rate in whole milliseconds, so 30 Hz gives 33 and 3
        // Hz gives 333. The AI-24 pages keep their 500 ms instead.
        QCOMPARE(disp->interval(), 33);

        f->pushButton_85->click();
        QCOMPARE(status(), u8("AI-12-8CH数采板 停止同步采集..."));
        for (const Ai12Mail &m : kAi12Mail)
            QCOMPARE(m.stop->load(), uint8_t(1));
        QVERIFY(!led->isActive());
        QVERIFY(!disp->isActive());

        const QRadioButton *radios[] = {f->radioButton_27, f->radioButton_28, f->radioButton_29,
                                        f->radioButton_30, f->radioButton_31, f->radioButton_32};
        // Rates and intervals in the order of the radio buttons above; the three lists are read
        // with the same index.
        const int hz[] = {1, 2, 3, 5, 10, 30}, ms[] = {1000, 500, 333, 200, 100, 33};
        for (int i = 0; i < 6; ++i) {
            const_cast<QRadioButton *>(radios[i])->click();
            QCOMPARE(WindowAccess::ai12Rate(*w), hz[i]);
            QCOMPARE(disp->interval(), ms[i]);
            // Choosing a rate while stopped must not start the timer, or the display would run
            // without an acquisition.
            QVERIFY(!disp->isActive()); // stopped: only recorded
        }
        // A last choice of 2 Hz before Start, to prove that the recorded rate is used and not the
        // default of 333 ms.
        f->radioButton_28->click();
        f->pushButton_86->click();
        QCOMPARE(disp->interval(), 500);
        QVERIFY(disp->isActive());
    }

    // The same scheme as on the AI-24 pages, with one LED for the board and slot number 10: state
    // 0 is lit, state 1 is dark.
    void ai12LedBlinks()
    {
        w->form()->pushButton_86->click();
        MyLED *led = w->form()->led_11;
        const QImage dark = led->grab().toImage();
        QVERIFY(QMetaObject::invokeMethod(w, "timerUpDate10"));
        QCOMPARE(int(WindowAccess::ai12LedState(*w)), 0);
        QVERIFY(led->grab().toImage() != dark);
        QVERIFY(QMetaObject::invokeMethod(w, "timerUpDate10"));
        QCOMPARE(int(WindowAccess::ai12LedState(*w)), 1);
        QCOMPARE(led->grab().toImage(), dark);
    }

    void ai12Display_data()
    {
        QTest::addColumn<float>("volts");
        QTest::addColumn<QString>("text");
        QTest::newRow("0.5 V") << 0.5f << "500.00";
        // The text is in millivolts and padded with a blank to five characters, without separators
        // or leading zeros.
        QTest::newRow("1 mV") << 0.001f << " 1.00";
        QTest::newRow("0") << 0.0f << " 0.00";
        QTest::newRow("1.5 V") << 1.5f << "1500.00";
        QTest::newRow("-0.25 V") << -0.25f << "-250.00";
        // Values that are not finite get dashes here as well, in this page's shorter form.
        QTest::newRow("NaN") << kNaN << "--.--";
        QTest::newRow("infinity") << kInf << "--.--";
    }

    // One call of the slot refreshes all eight channels, so the blocks are delivered first and the
    // texts are read afterwards.
    void ai12Display()
    {
        QFETCH(float, volts);
        QFETCH(QString, text);
        for (int k = 0; k < 8; ++k) {
            std::vector<float> block(250, volts);
            kAi12Rx[k](block.data(), 250, 0);
        }
        QVERIFY(QMetaObject::invokeMethod(w, "timerUpDate11"));
        for (int k = 0; k < 8; ++k)
            QCOMPARE(w->form()->ai12Channel[k].display->toPlainText(), text);
    }

    // Before any block every display reads 0.00 (the buffers are zero); the display always
    // evaluates the first 250 positions, and a block of 500 enters only with its first 250.
    void ai12DisplayWindow()
    {
        QVERIFY(QMetaObject::invokeMethod(w, "timerUpDate11"));
        for (int k = 0; k < 8; ++k)
            QCOMPARE(w->form()->ai12Channel[k].display->toPlainText(), QStringLiteral(" 0.00"));
        std::vector<float> block(500, 0.2f);
        // The second half holds a very different level: if even a few of those samples were used,
        // the mean would leave 200.00.
        std::fill(block.begin() + 250, block.end(), 9.0f);
        AI12_Ch4_Callback(block.data(), 500, 0);
        QVERIFY(QMetaObject::invokeMethod(w, "timerUpDate11"));
        QCOMPARE(w->form()->ai12Channel[3].display->toPlainText(), QStringLiteral("200.00"));
    }

    // The codes are single bits, 1 << index: x1 is 1, x10 is 2, x100 is 4 and x1000 is 8. Without
    // a selection x1 is sent.
    void ai12GainSet_data()
    {
        QTest::addColumn<int>("k");
        QTest::addColumn<int>("index");
        QTest::addColumn<uint>("code");
        QTest::newRow("CH1 x1") << 0 << 0 << 1u;
        QTest::newRow("CH3 x1000") << 2 << 3 << 8u;
        QTest::newRow("CH5 x100") << 4 << 2 << 4u;
        QTest::newRow("CH8 x10") << 7 << 1 << 2u;
        QTest::newRow("CH6 no selection: x1") << 5 << -1 << 1u;
    }

    void ai12GainSet()
    {
        QFETCH(int, k);
        QFETCH(int, index);
        QFETCH(uint, code);
        const Ai12ChannelWidgets &c = w->form()->ai12Channel[k];
        c.gain->setCurrentIndex(index);
        c.set->click();
        QCOMPARE(uint(*WindowAccess::ai12(*w, k).gain), code);
        QCOMPARE(uint(kAi12Mail[k].gain->load()), code);
        // Checks all eight flags, so that the channel that was set is the one raised and the other
        // seven are still down.
        for (int j = 0; j < 8; ++j)
            QCOMPARE(kAi12Mail[j].setGain->load(), uint8_t(j == k));
        QCOMPARE(status(), u8("AI-12-8CH数采板 CH%1 设置外部PGA增益...").arg(k + 1));
    }

    void ai12GainGet_data()
    {
        QTest::addColumn<uint>("code");
        QTest::addColumn<int>("index");
        QTest::newRow("1: x1") << 1u << 0;
        QTest::newRow("2: x10") << 2u << 1;
        QTest::newRow("4: x100") << 4u << 2;
        QTest::newRow("8: x1000") << 8u << 3;
        // 3 is no single bit and 0 has none; both are shown as x1.
        QTest::newRow("3: x1") << 3u << 0;
        QTest::newRow("0: x1") << 0u << 0;
    }

    // Starts on x100, so each row but that of code 4 has to move the combo. The working copy takes
    // the code unchanged even where the combo falls back to x1.
    void ai12GainGet()
    {
        QFETCH(uint, code);
        QFETCH(int, index);
        for (int k = 0; k < 8; ++k) {
            const Ai12ChannelWidgets &c = w->form()->ai12Channel[k];
            c.gain->setCurrentIndex(2);
            // Plays the board's answer through the same atomic that a set writes to, so it must be
            // stored before the click.
            kAi12Mail[k].gain->store(static_cast<uint16_t>(code));
            c.get->click();
            QCOMPARE(kAi12Mail[k].getGain->load(), uint8_t(1));
            QCOMPARE(uint(*WindowAccess::ai12(*w, k).gain), code);
            QCOMPARE(c.gain->currentIndex(), index);
            QCOMPARE(status(), u8("AI-12-8CH数采板 CH%1 获取外部PGA增益...").arg(k + 1));
        }
    }
};

KOVRA_QTEST_MAIN(AnalogPagesTest)

#include "tst_analog_pages.moc"
