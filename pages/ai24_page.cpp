// The AI-24 channel pages: register editors, acquisition, calibration and the filtered voltage
// display. One implementation serves the four channels; every slot and named method of a channel
// is a one-line forward with the channel's row of m_ai24.
#include "pages/ai24_page.h"

#include <QStatusBar>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app/mainwindow.h"
#include "app/ui_mainwindow.h"
#include "widgets/myled.h"

using namespace ai24form;

namespace {

// ------------------------------------------------------------ register layouts

// mode register
constexpr uint32_t kModeShift = 21; // bits 23..21: operating mode
// Applied to the value after shifting by kModeShift, so it keeps a mode index of 0..7.
constexpr uint32_t kModeMask = 0x7;
constexpr uint32_t kModeFixed = 1u << 18; // written as 1 in every mode value
constexpr uint32_t kFilterMask = 0x3FF;   // bits 9..0: filter word
// In the order of the modeBit checkboxes: encodeMode and decodeMode use one index for both arrays.
constexpr uint32_t kModeBitMask[kModeBits] = {
    1u << 19, // DAT_STA
    1u << 13, // ENPAR
    1u << 15, // SINC3
    1u << 11, // SINGLE
    1u << 10, // RJ60
};
// filter word selected by each entry of the data-rate combo, "4800" SPS first
constexpr uint32_t kFilterWord[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 16, 32, 80, 96, 480, 640, 1023};
// 17 here. It also bounds the filling of the rate combo, so the label list in initAi24Widgets
// needs one label for each word, in the same order.
constexpr int kRates17 = sizeof kFilterWord / sizeof kFilterWord[0];

// configuration register
constexpr uint32_t kCfgBitMask[kConfigBits] = {
    1u << 23, // CHOP
    1u << 20, // REFSEL
    1u << 7,  // BURN
    1u << 6,  // RefDET
    1u << 4,  // BUF
    1u << 3,  // U/B
};
constexpr uint32_t kCfgTopMask = 0xFF000000; // always cleared: registers are 24 bits
constexpr uint32_t kCfgGainMask = 0x7;       // bits 2..0: internal gain
constexpr uint32_t kCfgChannelShift = 8;     // bits 15..8: one-hot input channel
constexpr uint32_t kCfgChannelMask = 0xFF00;
// gain field of each entry of the internal gain combo ("x1" ... "x128"); 1 and 2 have no entry
constexpr uint32_t kIntGain[] = {0, 3, 4, 5, 6, 7};
// 6 here; the range check in encodeConfig and the label list of the gain combo both depend on it.
constexpr int kIntGains = sizeof kIntGain / sizeof kIntGain[0];
// The highest index, 7, lands on bit 8 + 7 = 15, the top bit of kCfgChannelMask.
constexpr int kChannels8 = 8;

// external gain codes of the combo entries "x1/8" ... "x128"; bit 12 marks attenuation
constexpr uint32_t kExtGain[] = {0x1001, 0x1002, 0x1004, 0x0001, 0x0002, 0x0004,
                                 0x0008, 0x0010, 0x0020, 0x0040, 0x0080};
constexpr int kExtGains = sizeof kExtGain / sizeof kExtGain[0];
constexpr int kExtGainX1 = 3; // shown for a code the table does not know

// status register: bit of each indicator (bit 3 is not shown)
constexpr uint8_t kStatusBitMask[kStatusBits] = {0x80, 0x40, 0x20, 0x10, 0x04, 0x02, 0x01};

// Indexed by the Rate value that the radio button slots pass to selectRate, so the order here has
// to follow that enumeration.
constexpr int32_t kRateHz[kRates] = {1, 2, 3, 5, 10, 30};

// ------------------------------------------------------------------ display

constexpr int kLedIntervalMs = 1000;
constexpr int kDisplayIntervalMs = 500; // for every selected rate
// Negative, so it cannot be confused with a real sample count; refresh replaces it with the stored
// count once it holds the lock.
constexpr int kLastBlock = -1;          // refresh over the last received block

// The readings split the value into 32-bit integer parts; below this magnitude (volts) they
// hold, beyond it (and for NaN or infinities) the reading shows dashes instead.
constexpr float kReadableVolts = 2147.0f;
constexpr float kPeakLimit = 0.01f; // a change of 10 mV or more never enters the peak

// Texts for the start of the page and for clearDisplay. They are fixed strings and do not pass
// through the formatting functions below.
const char kVoltageZero[] = "00,000,000.00";
const char kErrorZero[] = "00,000.00";
const char kVppZero[] = "00.00";
const char kVoltageNone[] = "--,---,---.--";
const char kErrorNone[] = "-,---.--";

// false for NaN as well
bool readable(float v)
{
    // The absolute value lets one comparison cover both signs and both infinities.
    return std::fabs(v) < kReadableVolts;
}

// Microvolt parts of a value, in single precision, each truncated toward zero.
struct Microvolts {
    // For a negative value the nonzero parts are all negative; the text functions print their
    // absolute values and write the sign themselves.
    int32_t volts, milli, micro, hundredths;
};

// Callers check readable first: outside that range the casts to int32_t below could overflow,
// which is undefined in C++.
Microvolts split(float v)
{
    // Just under the 2147 V limit this is about 2,147,000,000, still below the largest int32_t,
    // 2,147,483,647.
    const float u = v * 1000000.0f;
    const int32_t w = static_cast<int32_t>(v);
    // What is left in microvolts once the whole volts are taken off. For -1.25 V: u is -1250000, w
    // is -1, so f is -250000, which splits into milli -250 and micro 0.
    const int32_t f = static_cast<int32_t>(u - static_cast<float>(w) * 1000000.0f);
    // The fraction of a microvolt, in hundredths. From 2^23 microvolts (about 8.39 V) upward a
    // float has no bits left for a fraction, so this part is then 0.
    const int32_t h =
        static_cast<int32_t>((u - static_cast<float>(static_cast<int32_t>(u))) * 100.0f);
    return {w, f / 1000, f % 1000, h};
}

// "02,500,000.00" for 2.5 V: the value in microvolts with thousands separators
void voltageText(float v, char *buf, size_t len)
{
    if (!readable(v)) {
        snprintf(buf, len, "%s", kVoltageNone);
        return;
    }
    const Microvolts p = split(v);
    // The minus comes from the format, not from the numbers: at -0.5 V the volts part is 0 and
    // could not carry it. The result is "-00,500,000.00". Widths are minimums, so 1000 V and more
    // simply takes more digits.
    snprintf(buf, len, v >= 0 ? "%02d,%03d,%03d.%02d" : "-%02d,%03d,%03d.%02d", std::abs(p.volts),
             std::abs(p.milli), std::abs(p.micro), std::abs(p.hundredths));
}

// the change below one volt, in microvolts: "0,012.30" for 12.3 uV
void errorText(float d, char *buf, size_t len)
{
    if (!readable(d)) {
        snprintf(buf, len, "%s", kErrorNone);
        return;
    }
    const Microvolts p = split(d);
    // The volts part is not printed. A change of -0.25 V gives milli -250 and the text
    // "-250,000.00".
    snprintf(buf, len, d >= 0 ? "%01d,%03d.%02d" : "-%01d,%03d.%02d", std::abs(p.milli),
             std::abs(p.micro), std::abs(p.hundredths));
}

// ------------------------------------------------------------------ helpers

bool checked(const QCheckBox *box)
{
    // A partially checked box counts as off.
    return box->checkState() == Qt::Checked;
}

void report(const Ai24PageRow &c, const char *action)
{
    // The chained arg calls fill the lowest numbered marker first, so the channel number has to
    // come before the action. The timeout of 0 keeps the message until another one replaces it.
    c.window->statusBar()->showMessage(
        form::tr("AI-24-4CH数采板 CH%1 %2").arg(c.api).arg(form::tr(action)), 0);
}

void setHex(QLabel *label, uint32_t value)
{
    // Ten characters and the terminator fit. All eight digits are shown, though the registers are
    // 24 bits wide: "0x00040001".
    char text[16];
    snprintf(text, sizeof text, "0x%08x", value);
    label->setText(QString::fromLatin1(text));
}

// ------------------------------------------------------------ encoders, decoders

void encodeMode(Ai24PageRow &c)
{
    const Ai24PageWidgets &w = *c.w;
    // The value is built from nothing, not from the working copy, so bits without a widget end up
    // 0 except kModeFixed. Example: "Idle" (index 2) gives 0x400000, the fixed bit 0x040000 and
    // rate "10" the word 480 = 0x1E0; with no box checked the register becomes 0x004401E0.
    uint32_t v = (static_cast<uint32_t>(w.combo[ModeCombo]->currentIndex()) & kModeMask)
                     << kModeShift |
                 kModeFixed;
    const int rate = w.combo[RateCombo]->currentIndex();
    // With no valid selection (the index is -1) the filter word stays 0.
    if (rate >= 0 && rate < kRates17)
        v |= kFilterWord[rate];
    for (int i = 0; i < kModeBits; ++i)
        if (checked(w.modeBit[i]))
            v |= kModeBitMask[i];
    *c.modeReg = v;
    // The label shows the value just encoded, which is also what setModeReg sends.
    setHex(w.hex[ModeHex], v);
}

// The reverse of encodeMode: working copy to widgets. 0x004401E0 gives mode index 2 and filter
// word 480, which is table entry 14, shown as "10".
void decodeMode(Ai24PageRow &c)
{
    const Ai24PageWidgets &w = *c.w;
    const uint32_t v = *c.modeReg;
    w.combo[ModeCombo]->setCurrentIndex(static_cast<int>((v >> kModeShift) & kModeMask));
    // A filter word missing from the table matches nothing and leaves the rate combo on its
    // earlier entry.
    for (int i = 0; i < kRates17; ++i)
        if ((v & kFilterMask) == kFilterWord[i]) {
            w.combo[RateCombo]->setCurrentIndex(i);
            break;
        }
    for (int i = 0; i < kModeBits; ++i)
        w.modeBit[i]->setChecked(v & kModeBitMask[i]);
}

// in place: the bits the editor does not own keep what the working copy held
void encodeConfig(Ai24PageRow &c)
{
    const Ai24PageWidgets &w = *c.w;
    uint32_t v = *c.cfgReg;
    // Each box both sets and clears its bit, since v starts from the old register value; setting
    // alone would let an unchecked bit survive.
    for (int i = 0; i < kConfigBits; ++i)
        v = checked(w.configBit[i]) ? v | kCfgBitMask[i] : v & ~kCfgBitMask[i];

    // The old gain must go before the new one is merged in: OR-ing 3 onto an old 4 would give 7.
    // With no valid selection the field stays 0, which is "x1".
    v &= ~(kCfgTopMask | kCfgGainMask);
    const int gain = w.combo[IntGainCombo]->currentIndex();
    if (gain >= 0 && gain < kIntGains)
        v |= kIntGain[gain];

    // The old channel bit is cleared for the same reason: the field must carry exactly one bit, or
    // decodeConfig would no longer recognise the channel.
    v &= ~kCfgChannelMask;
    // An index out of range falls back to the first channel, so one bit is set in any case.
    int channel = w.combo[ChannelCombo]->currentIndex();
    if (channel < 0 || channel >= kChannels8)
        channel = 0;
    // Example from a working copy of 0: "Temp" (index 2) sets bit 10 = 0x400, gain "x32" adds 5
    // and a checked BUF adds 0x10, giving 0x00000415.
    v |= 1u << (kCfgChannelShift + channel);

    *c.cfgReg = v;
    setHex(w.hex[ConfigHex], v);
}

// Copies the working copy into the widgets, the way back from encodeConfig. The register value
// itself is not changed.
void decodeConfig(Ai24PageRow &c)
{
    const Ai24PageWidgets &w = *c.w;
    const uint32_t v = *c.cfgReg;
    for (int i = 0; i < kConfigBits; ++i)
        w.configBit[i]->setChecked(v & kCfgBitMask[i]);

    // Field value and combo index differ (5 is entry 3, "x32"), hence the search. The values 1 and
    // 2 match nothing and leave the combo as it was.
    for (int i = 0; i < kIntGains; ++i)
        if ((v & kCfgGainMask) == kIntGain[i]) {
            w.combo[IntGainCombo]->setCurrentIndex(i);
            break;
        }

    // exactly one channel bit names the channel; none or several show "CH1 Diff"
    const uint32_t bits = (v & kCfgChannelMask) >> kCfgChannelShift;
    int channel = 0;
    // A single set bit gives 0 when ANDed with itself minus one. For 0x0400, bits is 4 and 4 & 3
    // is 0, so the loop stops at 2, "Temp". For 0x0300, bits is 3 and 3 & 2 is 2, so channel stays
    // 0. The test for nonzero also keeps the loop from running without an end.
    if (bits != 0 && (bits & (bits - 1)) == 0)
        while (!(bits & (1u << channel)))
            ++channel;
    w.combo[ChannelCombo]->setCurrentIndex(channel);
}

void encodeExtGain(Ai24PageRow &c)
{
    // An index outside the table gives the code for "x1", the same fallback decodeExtGain shows.
    const int i = c.w->combo[ExtGainCombo]->currentIndex();
    *c.extGain = i >= 0 && i < kExtGains ? kExtGain[i] : kExtGain[kExtGainX1];
}

// Searches for the whole code, marker bit included: 0x1004 gives index 2, "x1/2", while 0x0004
// gives index 5, "x4".
void decodeExtGain(Ai24PageRow &c)
{
    int index = kExtGainX1;
    // The codes in the table are all different, so running on after a match does no harm.
    for (int i = 0; i < kExtGains; ++i)
        if (*c.extGain == kExtGain[i])
            index = i;
    c.w->combo[ExtGainCombo]->setCurrentIndex(index);
}

// Example: 0x84 checks the indicators at index 0 (0x80) and index 4 (0x04) and clears the other
// five.
void decodeStatus(Ai24PageRow &c)
{
    for (int i = 0; i < kStatusBits; ++i)
        c.w->statusBit[i]->setChecked(*c.status & kStatusBitMask[i]);
}

// ------------------------------------------------------------ register buttons

void setModeReg(Ai24PageRow &c)
{
    report(c, "模式寄存器设置...");
    // Encoding comes before the send, so the widgets decide what goes out and the working copy
    // holds the same value.
    encodeMode(c);
    KOVRASetAI24AdcModReg(c.api, *c.modeReg);
}

// The Cmd call comes before the call that returns the value. That value replaces the working copy,
// and decodeMode then overwrites edits in the mode widgets that were not yet sent.
void getModeReg(Ai24PageRow &c)
{
    report(c, "模式寄存器获取...");
    KOVRAGetAI24AdcModeRegCmd(c.api);
    *c.modeReg = KOVRAGetAI24AdcModeReg(c.api);
    decodeMode(c);
}

void setConfigReg(Ai24PageRow &c)
{
    report(c, "配置寄存器设置...");
    // Works on the last known register value, so bits without a widget go out as the latest
    // getConfigReg or encode left them.
    encodeConfig(c);
    KOVRASetAI24AdcConfigReg(c.api, *c.cfgReg);
}

void getConfigReg(Ai24PageRow &c)
{
    report(c, "配置寄存器获取...");
    // Same sequence as for the mode register: Cmd call, value into the working copy, then widgets.
    KOVRAGetAI24AdcConfigRegCmd(c.api);
    *c.cfgReg = KOVRAGetAI24AdcConfigReg(c.api);
    decodeConfig(c);
}

void setExtGain(Ai24PageRow &c)
{
    report(c, "外部放大增益设置...");
    encodeExtGain(c);
    // Every code in the table fits into 16 bits, the marker 0x1000 included, so the mask loses
    // nothing of what encodeExtGain stores.
    KOVRASetAI24ExtPgaGain(c.api, *c.extGain & 0xFFFF);
    char line[48];
    snprintf(line, sizeof line, "CH%d PGA Gain =%04x\r\n", c.api, *c.extGain);
    perror(line);
}

void getExtGain(Ai24PageRow &c)
{
    report(c, "外部放大增益获取...");
    KOVRAGetAI24AdcExtPgaGainCmd(c.api);
    *c.extGain = KOVRAGetAI24AdcExtPgaGain(c.api);
    // A code that the table lacks stays in the working copy although the combo shows "x1"; the
    // next encode replaces it with the code of the shown entry.
    decodeExtGain(c);
}

// The returned value is cut to its low byte, which holds all the bits of kStatusBitMask. There is
// no setter for this register here.
void getStatus(Ai24PageRow &c)
{
    report(c, "状态寄存器获取...");
    KOVRAGetAI24AdcStatusRegCmd(c.api);
    *c.status = static_cast<uint8_t>(KOVRAGetAI24AdcStatusReg(c.api));
    decodeStatus(c);
}

// ------------------------------------------------------------ calibration

enum Calibration { IntZero, IntFullScale, SysZero, SysFullScale };

// Pairs the status bar text of a calibration with the API function that starts it, so calibrate
// needs no switch.
struct CalibrationRow {
    const char *action;
    void (*command)(int channel);
};
// The rows stand in the order of the Calibration enumerators, which index this table; a new kind
// needs its enumerator and its row in the same position.
const CalibrationRow kCalibration[] = {
    {"内部输入失调标定...", KOVRASetAI24AdcInternalZeroCal},
    {"内部增益误差标定...", KOVRASetAI24AdcInternalFullScaleCal},
    {"外部输入失调标定...", KOVRASetAI24AdcSysZeroCal},
    {"外部增益误差标定...", KOVRASetAI24AdcSysFullScaleCal},
};

// Sends the command only: neither the working copies nor the calibration fields change. readCalReg
// has to be called to show new register values.
void calibrate(Ai24PageRow &c, Calibration which)
{
    report(c, kCalibration[which].action);
    kCalibration[which].command(c.api);
}

// The value goes straight to the text field. Unlike mode and configuration, the calibration
// registers have no working copy in the row.
void readCalReg(Ai24PageRow &c, CalField field)
{
    uint32_t value;
    if (field == OffsetField) {
        report(c, "失调标定寄存器获取...");
        KOVRAGetAI24AdcOffsetCalRegCmd(c.api);
        value = KOVRAGetAI24AdcOffsetCalReg(c.api);
    } else {
        report(c, "增益误差标定寄存器获取...");
        KOVRAGetAI24AdcFullScaleCalRegCmd(c.api);
        value = KOVRAGetAI24AdcFullScaleCalReg(c.api);
    }
    char text[16];
    snprintf(text, sizeof text, "0x%08x", value);
    c.w->calField[field]->setPlainText(QString::fromLatin1(text));
}

// The console has no way to write the calibration registers (their WRITE buttons are disabled);
// the handler only reports.
void writeCalReg(Ai24PageRow &c, CalField field)
{
    report(c, field == OffsetField ? "失调标定寄存器设置..." : "增益误差标定寄存器设置...");
}

// ------------------------------------------------------------ acquisition and display

void zeroDisplayValues(Ai24PageRow &c)
{
    *c.voltage = 0;
    *c.lastVoltage = 0;
    *c.voltageDiff = 0;
    *c.vppMax = 0;
}

// dispTimer points to the window's timer member, not to the timer itself, so the timer is looked
// up at each use. Starting one that already runs begins its 500 ms again.
void startDispTimer(Ai24PageRow &c)
{
    (*c.dispTimer)->start(kDisplayIntervalMs);
}

// The remembered voltages are not reset here but in stop and clearDisplay. The first refresh comes
// one display interval after the timer starts.
void start(Ai24PageRow &c)
{
    report(c, "启动采集...");
    (*c.ledTimer)->start(kLedIntervalMs);
    KOVRASetAI24AdcStart(c.api);
    startDispTimer(c);
}

void stop(Ai24PageRow &c)
{
    report(c, "停止采集...");
    (*c.ledTimer)->stop();
    KOVRASetAI24AdcStop(c.api);
    // Resets the numbers only: the text fields keep the last reading until clearDisplay or the
    // next refresh. The next run therefore measures its first change from 0 V.
    zeroDisplayValues(c);
    (*c.dispTimer)->stop();
}

// Neither timer is touched. During acquisition the zeros last until the next display tick, at most
// about half a second.
void clearDisplay(Ai24PageRow &c)
{
    report(c, "清除显示...");
    zeroDisplayValues(c);
    c.w->display[VoltageField]->setPlainText(QString::fromLatin1(kVoltageZero));
    c.w->display[ErrorField]->setPlainText(QString::fromLatin1(kErrorZero));
    c.w->display[VppMaxField]->setPlainText(QString::fromLatin1(kVppZero));
}

// The rate is recorded; the display keeps its 500 ms interval.
void selectRate(Ai24PageRow &c, Rate rate)
{
    *c.dispRate = kRateHz[rate];
    *c.vppMax = 0;
    *c.voltageDiff = 0;
}

// Each tick flips the state, so with the timer at 1000 ms a full on and off cycle takes two
// seconds.
void ledTick(Ai24PageRow &c)
{
    if (*c.ledState) {
        *c.ledState = 0;
        c.w->led->display(true);
    } else {
        *c.ledState = 1;
        c.w->led->display(false);
    }
}

// One display refresh. The samples and their count must belong to the same block: the receive
// function writes both under the channel's lock, so the count is read and the block filtered
// (sorted in place) under that lock too; the texts are formatted after it is released.
void refresh(Ai24PageRow &c, int count)
{
    // Declared outside the block because the block ends the lock, and the value is needed
    // afterwards.
    float v;
    {
        // Filtering sorts the shared buffer, so the receive function must be kept out for the
        // whole call, not just while the count is read.
        std::lock_guard<std::mutex> hold(c.rx->lock);
        if (count == kLastBlock)
            count = *c.rx->count;
        // Applies to a count passed by a caller as well as to the stored one, so FilterCal is not
        // asked for more samples than the buffer constant allows.
        if (count > rx::kAi24BufSamples)
            count = rx::kAi24BufSamples;
        v = c.window->FilterCal(*c.rx->buf, count);
    }

    *c.lastVoltage = *c.voltage;
    *c.voltage = v;
    // Shared by the three texts in turn; each is copied into a QString before the next one is
    // written.
    char text[32];
    voltageText(v, text, sizeof text);
    c.w->display[VoltageField]->setPlainText(QString::fromLatin1(text));

    // Needs the two assignments above in their order: the old value is saved before the new one
    // replaces it. After a NaN reading the change is NaN for this refresh and the next, so the
    // field shows dashes twice.
    const float d = *c.voltage - *c.lastVoltage;
    errorText(d, text, sizeof text);
    c.w->display[ErrorField]->setPlainText(QString::fromLatin1(text));

    // the peak candidate is the larger of this change and the one before (a NaN is passed over)
    const float candidate = std::fmax(std::fabs(*c.voltageDiff), std::fabs(d));
    *c.voltageDiff = d;
    // Taking the earlier change into account keeps a jump out for two refreshes. Starting from
    // zeros with 2.5 V: the candidate is 2.5, then 2.5 again through voltageDiff, and only the
    // third refresh can enter a small change such as 0.002. If both changes are NaN, the candidate
    // is NaN and the comparison fails.
    if (*c.vppMax < candidate && candidate < kPeakLimit)
        *c.vppMax = candidate;
    // In microvolts, without separators: a peak of 0.002 V reads "2000.00".
    snprintf(text, sizeof text, "%03.2f", static_cast<double>(*c.vppMax * 1000000.0f));
    c.w->display[VppMaxField]->setPlainText(QString::fromLatin1(text));
}

} // namespace

// ------------------------------------------------------------------ the family table

void MainWindow::setupAi24Family()
{
    // One line of the table below: addresses of the window's own members for one channel. The rows
    // of m_ai24 keep these addresses, so the members stay the single copy of the state.
    struct Members {
        float *voltage, *last, *diff, *vpp;
        uint32_t *mode, *cfg, *extGain;
        uint8_t *status;
        int32_t *rate;
        uint8_t *led;
        // Addresses of the pointers, so a timer created or replaced after this setup is still
        // found through the row.
        QTimer **ledTimer, **dispTimer;
    };
    // Filled by position. Neighbouring columns share a type, so swapping two of them compiles and
    // silently mixes up values. Timers 2 to 5 blink the LEDs and timers 6 to 9 refresh the
    // displays.
    const Members rows[KOVRA_AI24_CHANNEL_COUNT] = {
        {&AI24Ch1Voltage, &AI24Ch1LastVoltage, &AI24Ch1VoltageDiff, &AI24Ch1VppMax, &Ch1ADCModeReg,
         &Ch1ADCCfgReg, &Ch1ADCExtPGAGain, &Ch1ADCStatus, &AI24Ch1DispRate, &AI24Ch1LedState,
         &timer2, &timer6},
        {&AI24Ch2Voltage, &AI24Ch2LastVoltage, &AI24Ch2VoltageDiff, &AI24Ch2VppMax, &Ch2ADCModeReg,
         &Ch2ADCCfgReg, &Ch2ADCExtPGAGain, &Ch2ADCStatus, &AI24Ch2DispRate, &AI24Ch2LedState,
         &timer3, &timer7},
        {&AI24Ch3Voltage, &AI24Ch3LastVoltage, &AI24Ch3VoltageDiff, &AI24Ch3VppMax, &Ch3ADCModeReg,
         &Ch3ADCCfgReg, &Ch3ADCExtPGAGain, &Ch3ADCStatus, &AI24Ch3DispRate, &AI24Ch3LedState,
         &timer4, &timer8},
        {&AI24Ch4Voltage, &AI24Ch4LastVoltage, &AI24Ch4VoltageDiff, &AI24Ch4VppMax, &Ch4ADCModeReg,
         &Ch4ADCCfgReg, &Ch4ADCExtPGAGain, &Ch4ADCStatus, &AI24Ch4DispRate, &AI24Ch4LedState,
         &timer5, &timer9},
    };
    // Replaces whatever the table held with fresh rows, so a repeated call rebuilds it. The slots
    // index the table without a check and need this to have run.
    m_ai24.assign(KOVRA_AI24_CHANNEL_COUNT, Ai24PageRow());
    for (int k = 0; k < KOVRA_AI24_CHANNEL_COUNT; ++k) {
        const Members &m = rows[k];
        Ai24PageRow &c = m_ai24[k];
        // The API counts channels from 1, the tables from 0.
        c.api = k + 1;
        c.window = this;
        c.w = &ui->ai24Page[k];
        c.voltage = m.voltage;
        c.lastVoltage = m.last;
        c.voltageDiff = m.diff;
        c.vppMax = m.vpp;
        c.modeReg = m.mode;
        c.cfgReg = m.cfg;
        c.extGain = m.extGain;
        c.status = m.status;
        c.dispRate = m.rate;
        c.ledState = m.led;
        c.ledTimer = m.ledTimer;
        c.dispTimer = m.dispTimer;
        // The same row the receive function fills, with the lock that guards its buffer and count.
        c.rx = &ai24Rx[k];
    }
}

// Combo contents and the texts the pages start with, in the order the window fills them.
void MainWindow::initAi24Widgets()
{
    // The position is the code: encodeMode puts the index directly into bits 23..21, so reordering
    // the labels would change the mode sent.
    static const char *const modes[] = {"Continuous",   "Single",     "Idle",         "Power Down",
                                        "Int Zero cal", "Int FS cal", "Sys Zero cal", "Sys FS cal"};
    // Runs parallel to kFilterWord: "4800" stands for word 1, "10" for 480 and "4.7" for 1023.
    static const char *const rates[] = {"4800", "2400", "1200", "1000", "960", "650",
                                        "560",  "500",  "435",  "390",  "300", "150",
                                        "60",   "50",   "10",   "7.5",  "4.7"};
    // Runs parallel to kIntGain: "x8" is the second label and selects field value 3.
    static const char *const intGains[] = {"x1", "x8", "x16", "x32", "x64", "x128"};
    // The position is the bit offset within the channel field: "CH1 Single", index 4, selects bit
    // 12.
    static const char *const channels[] = {"CH1 Diff",   "CH2 Diff",   "Temp",       "AIN2 Short",
                                           "CH1 Single", "CH2 Single", "CH3 Single", "CH4 Single"};
    // Runs parallel to kExtGain; "x1" has to stay at index kExtGainX1, which is the fallback of
    // both conversions.
    static const char *const extGains[] = {"x1/8", "x1/4", "x1/2", "x1",  "x2",  "x4",
                                           "x8",   "x16",  "x32",  "x64", "x128"};
    struct ComboFill {
        Combo combo;
        const char *const *entries;
        int count;
    };
    static const ComboFill fills[] = {
        {ModeCombo, modes, 8},
        {RateCombo, rates, kRates17},
        {IntGainCombo, intGains, kIntGains},
        {ChannelCombo, channels, kChannels8},
        {ExtGainCombo, extGains, kExtGains},
    };
    // Goes through one kind of combo for all channels before the next kind. Entries are appended,
    // so a second call would list them twice.
    for (const ComboFill &fill : fills)
        for (const Ai24PageRow &c : m_ai24) {
            QComboBox *box = c.w->combo[fill.combo];
            for (int i = 0; i < fill.count; ++i)
                box->addItem(form::tr(fill.entries[i]));
            box->setCurrentIndex(0);
        }

    // These loops set texts only; the remembered voltages and the working copies are not touched.
    for (const Ai24PageRow &c : m_ai24)
        c.w->display[VoltageField]->setPlainText(QString::fromLatin1(kVoltageZero));
    for (const Ai24PageRow &c : m_ai24)
        c.w->display[ErrorField]->setPlainText(QString::fromLatin1(kErrorZero));
    for (const Ai24PageRow &c : m_ai24)
        c.w->display[VppMaxField]->setPlainText(QString::fromLatin1(kVppZero));
    // Fixed start texts, not read from the device. readCalReg later replaces them in another
    // notation, such as "0x00800000".
    for (const Ai24PageRow &c : m_ai24)
        c.w->calField[OffsetField]->setPlainText(QStringLiteral("800000H"));
    for (const Ai24PageRow &c : m_ai24)
        c.w->calField[FullScaleField]->setPlainText(QStringLiteral("500000H"));
    // Checking a button from code does not emit clicked, so selectRate is not run and dispRate
    // keeps its value.
    for (const Ai24PageRow &c : m_ai24)
        c.w->rate[Rate3Hz]->setChecked(true);
}

// the named methods and slots are one-line forwards into the family code
// clang-format off

// ------------------------------------------------------------------ named methods

void MainWindow::UpdateDataCh1ADCModeReg() { encodeMode(m_ai24[0]); }
// The methods with "Data" in their names carry the widgets into the working copy; those without it
// go the other way. None of them talks to the device.
void MainWindow::UpdateDataCh2ADCModeReg() { encodeMode(m_ai24[1]); }
void MainWindow::UpdateDataCh3ADCModeReg() { encodeMode(m_ai24[2]); }
void MainWindow::UpdateDataCh4ADCModeReg() { encodeMode(m_ai24[3]); }
void MainWindow::UpdateCh1ADCModeReg() { decodeMode(m_ai24[0]); }
void MainWindow::UpdateCh2ADCModeReg() { decodeMode(m_ai24[1]); }
void MainWindow::UpdateCh3ADCModeReg() { decodeMode(m_ai24[2]); }
void MainWindow::UpdateCh4ADCModeReg() { decodeMode(m_ai24[3]); }
void MainWindow::UpdateDataCh1ADCCfgReg() { encodeConfig(m_ai24[0]); }
void MainWindow::UpdateDataCh2ADCCfgReg() { encodeConfig(m_ai24[1]); }
void MainWindow::UpdateDataCh3ADCCfgReg() { encodeConfig(m_ai24[2]); }
void MainWindow::UpdateDataCh4ADCCfgReg() { encodeConfig(m_ai24[3]); }
void MainWindow::UpdateCh1ADCCfgReg() { decodeConfig(m_ai24[0]); }
void MainWindow::UpdateCh2ADCCfgReg() { decodeConfig(m_ai24[1]); }
void MainWindow::UpdateCh3ADCCfgReg() { decodeConfig(m_ai24[2]); }
void MainWindow::UpdateCh4ADCCfgReg() { decodeConfig(m_ai24[3]); }
void MainWindow::UpdateDataCh1ADCExtPGAGain() { encodeExtGain(m_ai24[0]); }
void MainWindow::UpdateDataCh2ADCExtPGAGain() { encodeExtGain(m_ai24[1]); }
void MainWindow::UpdateDataCh3ADCExtPGAGain() { encodeExtGain(m_ai24[2]); }
void MainWindow::UpdateDataCh4ADCExtPGAGain() { encodeExtGain(m_ai24[3]); }
void MainWindow::UpdateCh1ADCExtPGAGain() { decodeExtGain(m_ai24[0]); }
void MainWindow::UpdateCh2ADCExtPGAGain() { decodeExtGain(m_ai24[1]); }
void MainWindow::UpdateCh3ADCExtPGAGain() { decodeExtGain(m_ai24[2]); }
void MainWindow::UpdateCh4ADCExtPGAGain() { decodeExtGain(m_ai24[3]); }
void MainWindow::UpdateCh1ADCStatus() { decodeStatus(m_ai24[0]); }
void MainWindow::UpdateCh2ADCStatus() { decodeStatus(m_ai24[1]); }
void MainWindow::UpdateCh3ADCStatus() { decodeStatus(m_ai24[2]); }
void MainWindow::UpdateCh4ADCStatus() { decodeStatus(m_ai24[3]); }
// Starts only the display refresh; the LED timer and the acquisition stay as they are.
void MainWindow::AI24_StartDispTimer1() { startDispTimer(m_ai24[0]); }
void MainWindow::AI24_StartDispTimer2() { startDispTimer(m_ai24[1]); }
void MainWindow::AI24_StartDispTimer3() { startDispTimer(m_ai24[2]); }
void MainWindow::AI24_StartDispTimer4() { startDispTimer(m_ai24[3]); }
// A caller gives its own sample count here, or kLastBlock to use the count stored with the block.
void MainWindow::AI24Ch1Disp(int count) { refresh(m_ai24[0], count); }
void MainWindow::AI24Ch2Disp(int count) { refresh(m_ai24[1], count); }
void MainWindow::AI24Ch3Disp(int count) { refresh(m_ai24[2], count); }
void MainWindow::AI24Ch4Disp(int count) { refresh(m_ai24[3], count); }

// ------------------------------------------------------------------ timers

void MainWindow::timerUpDate2() { ledTick(m_ai24[0]); }
void MainWindow::timerUpDate3() { ledTick(m_ai24[1]); }
void MainWindow::timerUpDate4() { ledTick(m_ai24[2]); }
void MainWindow::timerUpDate5() { ledTick(m_ai24[3]); }
// the display ticks refresh over the last received block (its count read under the lock)
void MainWindow::timerUpDate6() { AI24Ch1Disp(kLastBlock); }
void MainWindow::timerUpDate7() { AI24Ch2Disp(kLastBlock); }
void MainWindow::timerUpDate8() { AI24Ch3Disp(kLastBlock); }
void MainWindow::timerUpDate9() { AI24Ch4Disp(kLastBlock); }

// ------------------------------------------------------------------ slots, channel 1

void MainWindow::on_pushButton_26_clicked() { start(m_ai24[0]); }
// Each row index is the channel number minus one. The numbers in the slot names follow no pattern
// across channels, so check the widget before moving one.
void MainWindow::on_pushButton_27_clicked() { stop(m_ai24[0]); }
void MainWindow::on_pushButton_38_clicked() { calibrate(m_ai24[0], IntZero); }
void MainWindow::on_pushButton_39_clicked() { calibrate(m_ai24[0], IntFullScale); }
void MainWindow::on_pushButton_53_clicked() { calibrate(m_ai24[0], SysZero); }
void MainWindow::on_pushButton_40_clicked() { calibrate(m_ai24[0], SysFullScale); }
void MainWindow::on_pushButton_37_clicked() { setExtGain(m_ai24[0]); }
void MainWindow::on_pushButton_30_clicked() { getExtGain(m_ai24[0]); }
void MainWindow::on_pushButton_46_clicked() { clearDisplay(m_ai24[0]); }
void MainWindow::on_pushButton_31_clicked() { setModeReg(m_ai24[0]); }
void MainWindow::on_pushButton_32_clicked() { getModeReg(m_ai24[0]); }
void MainWindow::on_pushButton_35_clicked() { setConfigReg(m_ai24[0]); }
void MainWindow::on_pushButton_36_clicked() { getConfigReg(m_ai24[0]); }
void MainWindow::on_pushButton_41_clicked() { readCalReg(m_ai24[0], OffsetField); }
void MainWindow::on_pushButton_42_clicked() { writeCalReg(m_ai24[0], OffsetField); }
void MainWindow::on_pushButton_43_clicked() { readCalReg(m_ai24[0], FullScaleField); }
void MainWindow::on_pushButton_44_clicked() { writeCalReg(m_ai24[0], FullScaleField); }
void MainWindow::on_pushButton_45_clicked() { getStatus(m_ai24[0]); }
// The rate buttons are numbered regularly: 33 + 6 times the row index + the position of the rate.
// Row 3 at 10 Hz is 33 + 18 + 4 = 55.
void MainWindow::on_radioButton_33_clicked() { selectRate(m_ai24[0], Rate1Hz); }
void MainWindow::on_radioButton_34_clicked() { selectRate(m_ai24[0], Rate2Hz); }
void MainWindow::on_radioButton_35_clicked() { selectRate(m_ai24[0], Rate3Hz); }
void MainWindow::on_radioButton_36_clicked() { selectRate(m_ai24[0], Rate5Hz); }
void MainWindow::on_radioButton_37_clicked() { selectRate(m_ai24[0], Rate10Hz); }
void MainWindow::on_radioButton_38_clicked() { selectRate(m_ai24[0], Rate30Hz); }

// the board-wide synchronisation of the four converters, on the CH1 page
void MainWindow::on_pushButton_47_clicked()
{
    statusBar()->showMessage(form::tr("AI-24-4CH数采板 通道同步..."), 0);
    // Takes no channel argument and uses no row, so the working copies and readings of all four
    // pages stay as they were.
    KOVRASetAI24BrdSunc();
}

// ------------------------------------------------------------------ slots, channel 2

void MainWindow::on_pushButton_54_clicked() { start(m_ai24[1]); }
void MainWindow::on_pushButton_55_clicked() { stop(m_ai24[1]); }
void MainWindow::on_pushButton_60_clicked() { calibrate(m_ai24[1], IntZero); }
void MainWindow::on_pushButton_61_clicked() { calibrate(m_ai24[1], IntFullScale); }
// System zero is button 63 and system full scale 62, the reverse of the order in the enumeration.
void MainWindow::on_pushButton_63_clicked() { calibrate(m_ai24[1], SysZero); }
void MainWindow::on_pushButton_62_clicked() { calibrate(m_ai24[1], SysFullScale); }
void MainWindow::on_pushButton_59_clicked() { setExtGain(m_ai24[1]); }
void MainWindow::on_pushButton_58_clicked() { getExtGain(m_ai24[1]); }
void MainWindow::on_pushButton_155_clicked() { clearDisplay(m_ai24[1]); }
void MainWindow::on_pushButton_49_clicked() { setModeReg(m_ai24[1]); }
void MainWindow::on_pushButton_50_clicked() { getModeReg(m_ai24[1]); }
void MainWindow::on_pushButton_51_clicked() { setConfigReg(m_ai24[1]); }
void MainWindow::on_pushButton_52_clicked() { getConfigReg(m_ai24[1]); }
void MainWindow::on_pushButton_119_clicked() { readCalReg(m_ai24[1], OffsetField); }
// Reports in the status bar and nothing more, as on the other channel pages.
void MainWindow::on_pushButton_120_clicked() { writeCalReg(m_ai24[1], OffsetField); }
void MainWindow::on_pushButton_121_clicked() { readCalReg(m_ai24[1], FullScaleField); }
void MainWindow::on_pushButton_122_clicked() { writeCalReg(m_ai24[1], FullScaleField); }
void MainWindow::on_pushButton_48_clicked() { getStatus(m_ai24[1]); }
void MainWindow::on_radioButton_39_clicked() { selectRate(m_ai24[1], Rate1Hz); }
void MainWindow::on_radioButton_40_clicked() { selectRate(m_ai24[1], Rate2Hz); }
void MainWindow::on_radioButton_41_clicked() { selectRate(m_ai24[1], Rate3Hz); }
void MainWindow::on_radioButton_42_clicked() { selectRate(m_ai24[1], Rate5Hz); }
void MainWindow::on_radioButton_43_clicked() { selectRate(m_ai24[1], Rate10Hz); }
void MainWindow::on_radioButton_44_clicked() { selectRate(m_ai24[1], Rate30Hz); }

// ------------------------------------------------------------------ slots, channel 3

void MainWindow::on_pushButton_64_clicked() { start(m_ai24[2]); }
void MainWindow::on_pushButton_65_clicked() { stop(m_ai24[2]); }
void MainWindow::on_pushButton_70_clicked() { calibrate(m_ai24[2], IntZero); }
void MainWindow::on_pushButton_71_clicked() { calibrate(m_ai24[2], IntFullScale); }
// As on channel 2, the higher number of this pair is the zero calibration.
void MainWindow::on_pushButton_73_clicked() { calibrate(m_ai24[2], SysZero); }
void MainWindow::on_pushButton_72_clicked() { calibrate(m_ai24[2], SysFullScale); }
void MainWindow::on_pushButton_69_clicked() { setExtGain(m_ai24[2]); }
void MainWindow::on_pushButton_68_clicked() { getExtGain(m_ai24[2]); }
// The clear buttons of channels 2 to 4 are 155, 156 and 157, apart from the other numbers of their
// pages.
void MainWindow::on_pushButton_156_clicked() { clearDisplay(m_ai24[2]); }
void MainWindow::on_pushButton_124_clicked() { setModeReg(m_ai24[2]); }
void MainWindow::on_pushButton_125_clicked() { getModeReg(m_ai24[2]); }
void MainWindow::on_pushButton_126_clicked() { setConfigReg(m_ai24[2]); }
void MainWindow::on_pushButton_127_clicked() { getConfigReg(m_ai24[2]); }
void MainWindow::on_pushButton_128_clicked() { readCalReg(m_ai24[2], OffsetField); }
void MainWindow::on_pushButton_129_clicked() { writeCalReg(m_ai24[2], OffsetField); }
void MainWindow::on_pushButton_130_clicked() { readCalReg(m_ai24[2], FullScaleField); }
void MainWindow::on_pushButton_131_clicked() { writeCalReg(m_ai24[2], FullScaleField); }
void MainWindow::on_pushButton_123_clicked() { getStatus(m_ai24[2]); }
void MainWindow::on_radioButton_45_clicked() { selectRate(m_ai24[2], Rate1Hz); }
void MainWindow::on_radioButton_46_clicked() { selectRate(m_ai24[2], Rate2Hz); }
void MainWindow::on_radioButton_47_clicked() { selectRate(m_ai24[2], Rate3Hz); }
void MainWindow::on_radioButton_48_clicked() { selectRate(m_ai24[2], Rate5Hz); }
void MainWindow::on_radioButton_49_clicked() { selectRate(m_ai24[2], Rate10Hz); }
void MainWindow::on_radioButton_50_clicked() { selectRate(m_ai24[2], Rate30Hz); }

// ------------------------------------------------------------------ slots, channel 4

void MainWindow::on_pushButton_74_clicked() { start(m_ai24[3]); }
void MainWindow::on_pushButton_75_clicked() { stop(m_ai24[3]); }
void MainWindow::on_pushButton_80_clicked() { calibrate(m_ai24[3], IntZero); }
// The four calibrations use 80, 82, 84 and 83 here, so the numbers cannot be derived from channel
// 3.
void MainWindow::on_pushButton_82_clicked() { calibrate(m_ai24[3], IntFullScale); }
void MainWindow::on_pushButton_84_clicked() { calibrate(m_ai24[3], SysZero); }
void MainWindow::on_pushButton_83_clicked() { calibrate(m_ai24[3], SysFullScale); }
void MainWindow::on_pushButton_79_clicked() { setExtGain(m_ai24[3]); }
void MainWindow::on_pushButton_78_clicked() { getExtGain(m_ai24[3]); }
void MainWindow::on_pushButton_157_clicked() { clearDisplay(m_ai24[3]); }
void MainWindow::on_pushButton_133_clicked() { setModeReg(m_ai24[3]); }
void MainWindow::on_pushButton_134_clicked() { getModeReg(m_ai24[3]); }
void MainWindow::on_pushButton_135_clicked() { setConfigReg(m_ai24[3]); }
void MainWindow::on_pushButton_136_clicked() { getConfigReg(m_ai24[3]); }
void MainWindow::on_pushButton_137_clicked() { readCalReg(m_ai24[3], OffsetField); }
void MainWindow::on_pushButton_138_clicked() { writeCalReg(m_ai24[3], OffsetField); }
void MainWindow::on_pushButton_139_clicked() { readCalReg(m_ai24[3], FullScaleField); }
void MainWindow::on_pushButton_140_clicked() { writeCalReg(m_ai24[3], FullScaleField); }
void MainWindow::on_pushButton_132_clicked() { getStatus(m_ai24[3]); }
// Besides recording the rate, a click restarts the peak and the remembered change of this channel;
// the refresh interval stays the same.
void MainWindow::on_radioButton_51_clicked() { selectRate(m_ai24[3], Rate1Hz); }
void MainWindow::on_radioButton_52_clicked() { selectRate(m_ai24[3], Rate2Hz); }
void MainWindow::on_radioButton_53_clicked() { selectRate(m_ai24[3], Rate3Hz); }
void MainWindow::on_radioButton_54_clicked() { selectRate(m_ai24[3], Rate5Hz); }
void MainWindow::on_radioButton_55_clicked() { selectRate(m_ai24[3], Rate10Hz); }
void MainWindow::on_radioButton_56_clicked() { selectRate(m_ai24[3], Rate30Hz); }

// clang-format on
