/*
 * Builds the four AI-24 channel pages from one set of layout tables and gives them their texts.
 * The pages share geometry and captions and differ in object names, channel number and a few
 * details of the first page. setupAi24Form walks the tables once per channel, creating the frames
 * first and then the controls inside them, and stores the pointers in ai24Page.
 * retranslateAi24Form goes through the same arrays to set the texts, so it needs setup to have
 * run. Names, geometry and text of a widget are linked only by sharing an index, so a role added
 * or moved in one table has to be changed in the others as well.
 */
#include "app/form/form_ai24.h"

#include <QTextDocument>

#include "widgets/myled.h"

using namespace ai24form;

namespace {

using PageNames = Page<Name>;
// Makes the member pointer and the object name from the same token. Putting a member of another
// widget type in a slot fails to compile, but swapping two of the same type compiles and silently
// exchanges their roles.
#define W(x)                                                                                       \
    {                                                                                              \
        &Ui_Ai24Form::x, #x                                                                        \
    }

// Object names of the four pages, one row per channel, in the order of the role enums.
const PageNames kPageNames[4] = {
    {
        {W(frame_18), W(frame_13), W(frame_14), W(frame_15), W(frame_16), W(frame_37)},
        {W(pushButton_26), W(pushButton_27), W(pushButton_38), W(pushButton_39), W(pushButton_53),
         W(pushButton_40), W(pushButton_37), W(pushButton_30), W(pushButton_46), W(pushButton_31),
         W(pushButton_32), W(pushButton_35), W(pushButton_36), W(pushButton_41), W(pushButton_42),
         W(pushButton_43), W(pushButton_44), W(pushButton_45)},
        W(led_6),
        {W(textEdit), W(textEdit_2), W(textEdit_3)},
        {W(textEdit_5), W(textEdit_6)},
        {W(comboBox_2), W(comboBox_18), W(comboBox_19), W(comboBox_21), W(comboBox)},
        {W(checkBox_11), W(checkBox_13), W(checkBox_15), W(checkBox_17), W(checkBox_151)},
        {W(checkBox_18), W(checkBox_19), W(checkBox_20), W(checkBox_21), W(checkBox_22),
         W(checkBox_23)},
        {W(checkBox_24), W(checkBox_25), W(checkBox_26), W(checkBox_27), W(checkBox_28),
         W(checkBox_29), W(checkBox_30)},
        {W(label_174), W(label_178)},
        {W(radioButton_33), W(radioButton_34), W(radioButton_35), W(radioButton_36),
         W(radioButton_37), W(radioButton_38)},
        {W(label_400), W(label_401), W(label_402), W(label_403), W(label_404), W(label_405),
         W(label_406), W(label_407), W(label_408), W(label_409), W(label_410), W(label_411),
         W(label_412), W(label_413), W(label_414), W(label_415), W(label_416), W(label_417),
         W(label_418), W(label_419), W(label_420)},
    },
    {
        {W(frame_19), W(frame_31), W(frame_33), W(frame_34), W(frame_30), W(frame_38)},
        {W(pushButton_54), W(pushButton_55), W(pushButton_60), W(pushButton_61), W(pushButton_63),
         W(pushButton_62), W(pushButton_59), W(pushButton_58), W(pushButton_155), W(pushButton_49),
         W(pushButton_50), W(pushButton_51), W(pushButton_52), W(pushButton_119), W(pushButton_120),
         W(pushButton_121), W(pushButton_122), W(pushButton_48)},
        W(led_8),
        {W(textEdit_4), W(textEdit_13), W(textEdit_14)},
        {W(textEdit_7), W(textEdit_29)},
        {W(comboBox_4), W(comboBox_20), W(comboBox_22), W(comboBox_23), W(comboBox_9)},
        {W(checkBox_41), W(checkBox_42), W(checkBox_43), W(checkBox_44), W(checkBox_152)},
        {W(checkBox_45), W(checkBox_46), W(checkBox_47), W(checkBox_48), W(checkBox_49),
         W(checkBox_50)},
        {W(checkBox_34), W(checkBox_35), W(checkBox_36), W(checkBox_37), W(checkBox_38),
         W(checkBox_39), W(checkBox_40)},
        {W(label_175), W(label_179)},
        {W(radioButton_39), W(radioButton_40), W(radioButton_41), W(radioButton_42),
         W(radioButton_43), W(radioButton_44)},
        {W(label_421), W(label_422), W(label_423), W(label_424), W(label_425), W(label_426),
         W(label_427), W(label_428), W(label_429), W(label_430), W(label_431), W(label_432),
         W(label_433), W(label_434), W(label_435), W(label_436), W(label_437), W(label_438),
         W(label_439), W(label_440), W(label_441)},
    },
    {
        {W(frame_20), W(frame_40), W(frame_42), W(frame_43), W(frame_39), W(frame_41)},
        {W(pushButton_64), W(pushButton_65), W(pushButton_70), W(pushButton_71), W(pushButton_73),
         W(pushButton_72), W(pushButton_69), W(pushButton_68), W(pushButton_156), W(pushButton_124),
         W(pushButton_125), W(pushButton_126), W(pushButton_127), W(pushButton_128),
         W(pushButton_129), W(pushButton_130), W(pushButton_131), W(pushButton_123)},
        W(led_9),
        {W(textEdit_15), W(textEdit_16), W(textEdit_17)},
        {W(textEdit_30), W(textEdit_31)},
        {W(comboBox_6), W(comboBox_24), W(comboBox_25), W(comboBox_26), W(comboBox_27)},
        {W(checkBox_58), W(checkBox_59), W(checkBox_60), W(checkBox_61), W(checkBox_153)},
        {W(checkBox_62), W(checkBox_63), W(checkBox_64), W(checkBox_65), W(checkBox_66),
         W(checkBox_67)},
        {W(checkBox_51), W(checkBox_52), W(checkBox_53), W(checkBox_54), W(checkBox_55),
         W(checkBox_56), W(checkBox_57)},
        {W(label_176), W(label_180)},
        {W(radioButton_45), W(radioButton_46), W(radioButton_47), W(radioButton_48),
         W(radioButton_49), W(radioButton_50)},
        {W(label_442), W(label_443), W(label_444), W(label_445), W(label_446), W(label_447),
         W(label_448), W(label_449), W(label_450), W(label_451), W(label_452), W(label_453),
         W(label_454), W(label_455), W(label_456), W(label_457), W(label_458), W(label_459),
         W(label_460), W(label_461), W(label_462)},
    },
    {
        {W(frame_21), W(frame_45), W(frame_47), W(frame_48), W(frame_44), W(frame_46)},
        {W(pushButton_74), W(pushButton_75), W(pushButton_80), W(pushButton_82), W(pushButton_84),
         W(pushButton_83), W(pushButton_79), W(pushButton_78), W(pushButton_157), W(pushButton_133),
         W(pushButton_134), W(pushButton_135), W(pushButton_136), W(pushButton_137),
         W(pushButton_138), W(pushButton_139), W(pushButton_140), W(pushButton_132)},
        W(led_10),
        {W(textEdit_18), W(textEdit_19), W(textEdit_20)},
        {W(textEdit_32), W(textEdit_33)},
        {W(comboBox_8), W(comboBox_28), W(comboBox_29), W(comboBox_30), W(comboBox_31)},
        {W(checkBox_75), W(checkBox_76), W(checkBox_77), W(checkBox_78), W(checkBox_154)},
        {W(checkBox_79), W(checkBox_80), W(checkBox_81), W(checkBox_82), W(checkBox_83),
         W(checkBox_84)},
        {W(checkBox_68), W(checkBox_69), W(checkBox_70), W(checkBox_71), W(checkBox_72),
         W(checkBox_73), W(checkBox_74)},
        {W(label_177), W(label_181)},
        {W(radioButton_51), W(radioButton_52), W(radioButton_53), W(radioButton_54),
         W(radioButton_55), W(radioButton_56)},
        {W(label_463), W(label_464), W(label_465), W(label_466), W(label_467), W(label_468),
         W(label_469), W(label_470), W(label_471), W(label_472), W(label_473), W(label_474),
         W(label_475), W(label_476), W(label_477), W(label_478), W(label_479), W(label_480),
         W(label_481), W(label_482), W(label_483)},
    },
};

#undef W

// Where each role sits. Frames are placed on the page; everything else inside its frame.
const QRect kFrameGeo[kFrames] = {
    {3, 23, 1011, 141},  {11, 206, 381, 141}, {400, 206, 411, 141},
    {10, 390, 671, 101}, {10, 540, 671, 121}, {700, 390, 231, 151},
};
// frame titles: a label just above the frame, outside it
const QRect kTitleGeo[kFrames] = {
    {10, 0, 200, 22},   {16, 182, 200, 22}, {405, 182, 200, 22},
    {15, 366, 200, 22}, {15, 516, 200, 22}, {705, 366, 200, 22},
};

// Position of a widget whose role decides which frame holds it; geo is relative to that frame, not
// to the page.
struct Placed {
    Frame frame;
    QRect geo;
};

// Must keep the order of kButtonText and of the button names in kPageNames. For example, entry 8
// sits at (640, 92) in the channel frame, its text is 清除显示, and on the first page it is
// pushButton_46.
const Placed kButtonGeo[kButtons] = {
    {ChannelFrame, {10, 46, 101, 31}},  // Start
    {ChannelFrame, {10, 96, 101, 31}},  // Stop
    {ChannelFrame, {130, 92, 111, 40}}, // internal zero calibration
    {ChannelFrame, {250, 92, 111, 40}}, // internal gain calibration
    {ChannelFrame, {370, 92, 111, 40}}, // system zero calibration
    {ChannelFrame, {490, 92, 111, 40}}, // system gain calibration
    {ChannelFrame, {906, 34, 40, 40}},  // external gain Set
    {ChannelFrame, {951, 34, 40, 40}},  // external gain Get
    {ChannelFrame, {640, 92, 111, 40}}, // clear the display
    {ModeFrame, {272, 8, 101, 31}},     // mode set
    {ModeFrame, {272, 44, 101, 31}},    // mode get
    {ConfigFrame, {302, 8, 101, 31}},   // configuration set
    {ConfigFrame, {302, 44, 101, 31}},  // configuration get
    {CalFrame, {340, 12, 101, 31}},     // offset READ
    {CalFrame, {450, 12, 101, 31}},     // offset WRITE
    {CalFrame, {340, 57, 101, 31}},     // full-scale READ
    {CalFrame, {450, 57, 101, 31}},     // full-scale WRITE
    {StatusFrame, {540, 45, 101, 31}},  // status READ
};

// Each readout starts at the x of its caption (130, 410, 640), and its uV label starts 4 pixels
// after its right edge: 130 + 232 + 4 = 366.
const QRect kDisplayGeo[kDisplays] = {{130, 34, 232, 51}, {410, 34, 181, 51}, {640, 34, 100, 51}};
// The rows at y 12 and 57 line up with the READ and WRITE buttons of the same register. The fields
// end at x 326, before the READ buttons at 340.
const QRect kCalFieldGeo[kCalFields] = {{185, 12, 141, 31}, {185, 57, 141, 31}};
// In the mode and configuration frames the combos fill x 84 to 234, between the captions, which
// end at 82, and the SPS unit at 238.
const Placed kComboGeo[kCombos] = {
    {ChannelFrame, {790, 38, 111, 32}}, // external gain
    {ModeFrame, {84, 8, 150, 28}},      // operating mode
    {ModeFrame, {84, 44, 150, 28}},     // data rate
    {ConfigFrame, {84, 8, 150, 28}},    // input channel
    {ConfigFrame, {84, 44, 150, 28}},   // internal gain
};
// Three boxes in the upper row and two in the lower. The lower row ends at x 195, which leaves
// room for the hex label at 272 on the same line.
const QRect kModeBitGeo[kModeBits] = {
    {10, 80, 95, 24}, {110, 80, 85, 24}, {200, 80, 85, 24}, {10, 108, 95, 24}, {110, 108, 85, 24},
};
// Two full rows of three. The last box ends at x 290, so the hex label at 302 fits beside the
// lower row.
const QRect kConfigBitGeo[kConfigBits] = {
    {10, 80, 90, 24},  {105, 80, 90, 24},  {200, 80, 90, 24},
    {10, 108, 90, 24}, {105, 108, 90, 24}, {200, 108, 90, 24},
};
// Four boxes above and three below, 110 pixels apart. Entry 4, CHD2, therefore starts the lower
// row at (20, 70).
const QRect kStatusBitGeo[kStatusBits] = {
    {20, 20, 100, 24}, {130, 20, 100, 24}, {240, 20, 100, 24}, {350, 20, 100, 24},
    {20, 70, 100, 24}, {130, 70, 100, 24}, {240, 70, 100, 24},
};
// One label for the mode frame and one for the configuration frame, each below that frame's set
// and get buttons.
const Placed kHexGeo[kHexLabels] = {{ModeFrame, {272, 108, 101, 24}},
                                    {ConfigFrame, {302, 108, 101, 24}}};
// Runs down the columns, not along the rows: 1Hz, 2Hz and 3Hz on the left, then 5Hz, 10Hz and 30Hz
// on the right. Entry 4, 10Hz, is at (125, 60).
const QRect kRateGeo[kRates] = {
    {20, 15, 90, 30},  {20, 60, 90, 30},  {20, 105, 90, 30},
    {125, 15, 90, 30}, {125, 60, 90, 30}, {125, 105, 90, 30},
};

// captions and units inside the frames (the titles come first, from kTitleGeo)
struct Caption {
    // Index into the page's frame array, used to pick the label's parent.
    Frame frame;
    QRect geo;
    int pointSize;
    bool bold;
};
// Starts at label kFrames, so label i is found at i - kFrames. With six frames, label 7 uses entry
// 1, the voltage caption at (130, 8), while its text is still kLabelText[7].
const Caption kCaptionGeo[kLabels - kFrames] = {
    {ChannelFrame, {10, 8, 41, 24}, 12, false},   // 采集
    {ChannelFrame, {130, 8, 232, 24}, 14, true},  // CHn Voltage
    {ChannelFrame, {410, 8, 181, 24}, 14, true},  // CHn Error
    {ChannelFrame, {640, 8, 110, 24}, 14, true},  // Vp-p Max
    {ChannelFrame, {366, 50, 34, 26}, 16, true},  // uV
    {ChannelFrame, {595, 50, 34, 26}, 16, true},  // uV
    {ChannelFrame, {744, 50, 34, 26}, 16, true},  // uV
    {ChannelFrame, {790, 8, 111, 24}, 12, false}, // 外部PGA
    {ModeFrame, {10, 10, 72, 24}, 12, false},     // 工作模式
    {ModeFrame, {10, 46, 72, 24}, 12, false},     // 数据率
    {ModeFrame, {238, 46, 34, 24}, 12, false},    // SPS
    {ConfigFrame, {10, 10, 72, 24}, 12, false},   // 通道选择
    {ConfigFrame, {10, 46, 72, 24}, 12, false},   // 内部PGA
    {CalFrame, {10, 15, 172, 24}, 12, false},     // 输入失调校准寄存器
    {CalFrame, {10, 60, 172, 24}, 12, false},     // 增益误差校准寄存器
};
// Relative to the channel frame, just right of the first caption, which ends at x 51.
const QRect kLedGeo(55, 10, 20, 20);

// the fixed texts of a page, by role; "%1" is the channel number
const char *const kLabelText[kLabels] = {
    "模拟通道CH%1",
    "ADC模式配置",
    "ADC配置寄存器",
    "ADC校准寄存器",
    "ADC状态寄存器",
    "显示刷新率",
    "采集",
    "CH%1 Voltage",
    "CH%1 Error",
    "Vp-p Max",
    "uV",
    "uV",
    "uV",
    "外部PGA",
    "工作模式",
    "数据率",
    "SPS",
    "通道选择",
    "内部PGA",
    "输入失调校准寄存器",
    "增益误差校准寄存器",
};
// READ appears three times and WRITE twice; only the index tells these buttons apart. Too few
// entries would still compile and leave null pointers at the end, so count them against the enum
// when changing it.
const char *const kButtonText[kButtons] = {
    "Start",    "Stop", "零点内校正", "增益内校正", "系统零点校正", "系统增益校正",
    "Set",      "Get",  "清除显示",   "模式设置",   "模式获取",     "配置设置",
    "配置获取", "READ", "WRITE",      "READ",       "WRITE",        "READ",
};
// Entry i labels the box at kModeBitGeo[i]: RJ60, entry 4, is the second box of the lower row.
const char *const kModeBitText[kModeBits] = {"DAT_STA", "ENPAR", "SINC3", "SINGLE", "RJ60"};
const char *const kConfigBitText[kConfigBits] = {"CHOP", "REFSEL", "BURN", "RefDET", "BUF", "U/B"};
// Same order as kStatusBitGeo and the status names in kPageNames; a changed order here would label
// a box with another bit's name.
const char *const kStatusBitText[kStatusBits] = {"/RDY", "ERR",  "NOREF", "PARITY",
                                                 "CHD2", "CHD1", "CHD0"};
// Matches kRateGeo and the radio button names by index, and so follows the column order of that
// layout.
const char *const kRateText[kRates] = {"1Hz", "2Hz", "3Hz", "5Hz", "10Hz", "30Hz"};

} // namespace

// pages needs one valid page widget per channel, in channel order. Qt's default tab order follows
// creation order, so rearranging the loops below also changes how the Tab key moves through a
// page.
void Ui_Ai24Form::setupAi24Form(QWidget *const *pages)
{
    // kPageNames has four rows, so KOVRA_AI24_CHANNEL_COUNT must not go above 4 without a new row
    // of names.
    for (int k = 0; k < KOVRA_AI24_CHANNEL_COUNT; ++k) {
        QWidget *page = pages[k];
        const PageNames &n = kPageNames[k];
        Ai24PageWidgets &w = ai24Page[k];

        // Frames have to exist before anything else on the page, since the later loops use
        // w.frame[...] as parent. The first kFrames labels are the titles, which is why one index
        // serves both arrays here.
        for (int i = 0; i < kFrames; ++i) {
            form::keep(*this, w.frame[i], n.frame[i],
                       form::frame(page, n.frame[i].name, kFrameGeo[i]));
            // The title's parent is the page, not the frame: it lies above the frame, and Qt clips
            // a child widget to its parent's area. The first title ends at y 22 and its frame
            // starts at 23.
            form::keep(*this, w.label[i], n.label[i],
                       form::label(page, n.label[i].name, kTitleGeo[i]));
        }
        // Continues the label index where the titles stopped, so the label array is filled without
        // a gap.
        for (int i = kFrames; i < kLabels; ++i) {
            const Caption &c = kCaptionGeo[i - kFrames];
            form::keep(*this, w.label[i], n.label[i],
                       form::label(w.frame[c.frame], n.label[i].name, c.geo, c.pointSize, c.bold));
        }
        // Parented to the channel frame, which deletes it; the stored pointer does not own it.
        MyLED *led = new MyLED(w.frame[ChannelFrame]);
        // The name comes from a table at run time, so it is converted here; QStringLiteral accepts
        // literals only.
        led->setObjectName(QString::fromLatin1(n.led.name));
        led->setGeometry(kLedGeo);
        form::keep(*this, w.led, n.led, led);
        // The table picks the parent, so one loop fills several frames: entry 9 goes into the mode
        // frame and entry 17 into the status frame.
        for (int i = 0; i < kButtons; ++i) {
            const Placed &p = kButtonGeo[i];
            form::keep(*this, w.button[i], n.button[i],
                       form::button(w.frame[p.frame], n.button[i].name, p.geo));
        }
        // the channel-1 readouts are a size smaller and take no keyboard focus
        const int readoutPt = k == 0 ? 22 : 24;
        for (int i = 0; i < kDisplays; ++i)
            form::keep(*this, w.display[i], n.display[i],
                       form::displayField(w.frame[ChannelFrame], n.display[i].name, kDisplayGeo[i],
                                          readoutPt, k == 0));
        for (int i = 0; i < kCalFields; ++i)
            form::keep(*this, w.calField[i], n.calField[i],
                       form::entryField(w.frame[CalFrame], n.calField[i].name, kCalFieldGeo[i]));
        // As with the buttons, the parent varies by role: entry 0 belongs to the channel frame,
        // entries 1 and 2 to the mode frame, 3 and 4 to the configuration frame.
        for (int i = 0; i < kCombos; ++i) {
            const Placed &p = kComboGeo[i];
            form::keep(*this, w.combo[i], n.combo[i],
                       form::combo(w.frame[p.frame], n.combo[i].name, p.geo));
        }
        for (int i = 0; i < kModeBits; ++i)
            form::keep(*this, w.modeBit[i], n.modeBit[i],
                       form::checkBox(w.frame[ModeFrame], n.modeBit[i].name, kModeBitGeo[i]));
        for (int i = 0; i < kConfigBits; ++i)
            form::keep(*this, w.configBit[i], n.configBit[i],
                       form::checkBox(w.frame[ConfigFrame], n.configBit[i].name, kConfigBitGeo[i]));
        for (int i = 0; i < kStatusBits; ++i)
            form::keep(*this, w.statusBit[i], n.statusBit[i],
                       form::checkBox(w.frame[StatusFrame], n.statusBit[i].name, kStatusBitGeo[i]));
        for (int i = 0; i < kHexLabels; ++i) {
            const Placed &p = kHexGeo[i];
            form::keep(*this, w.hex[i], n.hex[i],
                       form::label(w.frame[p.frame], n.hex[i].name, p.geo));
        }
        // The six buttons share the rate frame as parent. Qt by default allows one checked radio
        // button per parent, so each page keeps its own choice.
        for (int i = 0; i < kRates; ++i)
            form::keep(*this, w.rate[i], n.rate[i],
                       form::radio(w.frame[RateFrame], n.rate[i].name, kRateGeo[i]));

        // An initial value, set here and not in retranslateAi24Form, so that setting the texts
        // again does not overwrite a register value shown later.
        for (int i = 0; i < kHexLabels; ++i)
            w.hex[i]->setText(QStringLiteral("0x00000000"));
        // the calibration registers cannot be written from the console
        w.button[OffsetWrite]->setEnabled(false);
        w.button[FullScaleWrite]->setEnabled(false);
    }

    // Exists on the first page alone and is therefore created outside the loop and kept outside
    // ai24Page. It sits to the right of the configuration frame, which ends at x 811.
    pushButton_47 = form::button(pages[0], "pushButton_47", QRect(880, 210, 111, 40));
    pushButton_47->setFont(form::font(16));
}

// Sets fixed texts only and leaves readouts, calibration fields, combos and hex labels untouched,
// so it can run again without losing what they show.
void Ui_Ai24Form::retranslateAi24Form()
{
    // w is a const reference, which protects the pointers, not the widgets; setting texts through
    // it is still allowed.
    for (int k = 0; k < KOVRA_AI24_CHANNEL_COUNT; ++k) {
        const Ai24PageWidgets &w = ai24Page[k];
        for (int i = 0; i < kLabels; ++i) {
            QString text = form::tr(kLabelText[i]);
            // The marker is looked for after translation, so a translated text without it is used
            // as it is and QString::arg raises no warning. For k = 3 the first title becomes
            // 模拟通道CH4.
            if (text.contains(QLatin1String("%1")))
                text = text.arg(k + 1);
            w.label[i]->setText(text);
        }
        for (int i = 0; i < kButtons; ++i)
            w.button[i]->setText(form::tr(kButtonText[i]));
        for (int i = 0; i < kModeBits; ++i)
            w.modeBit[i]->setText(form::tr(kModeBitText[i]));
        for (int i = 0; i < kConfigBits; ++i)
            w.configBit[i]->setText(form::tr(kConfigBitText[i]));
        for (int i = 0; i < kStatusBits; ++i)
            w.statusBit[i]->setText(form::tr(kStatusBitText[i]));
        for (int i = 0; i < kRates; ++i)
            w.rate[i]->setText(form::tr(kRateText[i]));
    }
    // Handled apart from the loop because this button has no entry in the per-page arrays.
    pushButton_47->setText(form::tr("同步"));
}
