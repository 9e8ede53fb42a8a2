/*
 * Builds the widgets of the six serial pages and sets their texts. One loop index selects the
 * parent page, the row of object names, the serialPage entry and the starting send mode, so all
 * four must keep the same page order. Each new widget is handed to form::keep with its table entry
 * and its serialPage pointer, which lets other code reach it by object name or by page and role.
 * Setup has to come first, because the retranslation works through the serialPage pointers alone.
 */
#include "app/form/form_serial.h"

#include <initializer_list>

namespace {

using F = Ui_SerialForm;
// As the Slot of serialform::Page this turns each field into a member pointer with its object
// name. The rows below are matched by position: the combo boxes come as baud, stop, parity, data
// bits, which is 3, 5, 7, 36 on the first page but 40, 37, 39, 38 on the second. Swapping two
// entries of one type still compiles and gives each widget the other's name.
template <typename W> using N = form::Named<F, W>;
// clang-format off
#define W_(x) {&F::x, #x}
// clang-format on

// clang-format off
const serialform::Page<N> kSerialRows[KOVRA_UART_CHANNEL_COUNT] = {
    {W_(frame_69), W_(listWidget_16), W_(checkBox_150), W_(pushButton_154), W_(frame_72),
     W_(comboBox_3), W_(comboBox_5), W_(comboBox_7), W_(comboBox_36), W_(pushButton_161),
     W_(checkBox_149), W_(spinBox_2), W_(pushButton_88), W_(checkBox_169), W_(pushButton_153),
     W_(frame_68), W_(textEdit_38), W_(label_740), W_(label_741), W_(label_742), W_(label_743),
     W_(label_744), W_(label_745), W_(label_746), W_(label_747)},
    {W_(frame_58), W_(listWidget_5), W_(checkBox_140), W_(pushButton_144), W_(frame_73),
     W_(comboBox_40), W_(comboBox_37), W_(comboBox_39), W_(comboBox_38), W_(pushButton_162),
     W_(checkBox_139), W_(spinBox_3), W_(pushButton_89), W_(checkBox_170), W_(pushButton_143),
     W_(frame_59), W_(textEdit_39), W_(label_750), W_(label_751), W_(label_752), W_(label_753),
     W_(label_754), W_(label_755), W_(label_756), W_(label_757)},
    {W_(frame_60), W_(listWidget_7), W_(checkBox_142), W_(pushButton_146), W_(frame_74),
     W_(comboBox_44), W_(comboBox_41), W_(comboBox_43), W_(comboBox_42), W_(pushButton_163),
     W_(checkBox_141), W_(spinBox_4), W_(pushButton_90), W_(checkBox_171), W_(pushButton_145),
     W_(frame_61), W_(textEdit_40), W_(label_760), W_(label_761), W_(label_762), W_(label_763),
     W_(label_764), W_(label_765), W_(label_766), W_(label_767)},
    {W_(frame_62), W_(listWidget_9), W_(checkBox_144), W_(pushButton_148), W_(frame_75),
     W_(comboBox_48), W_(comboBox_45), W_(comboBox_47), W_(comboBox_46), W_(pushButton_164),
     W_(checkBox_143), W_(spinBox_5), W_(pushButton_95), W_(checkBox_172), W_(pushButton_147),
     W_(frame_63), W_(textEdit_41), W_(label_770), W_(label_771), W_(label_772), W_(label_773),
     W_(label_774), W_(label_775), W_(label_776), W_(label_777)},
    {W_(frame_64), W_(listWidget_11), W_(checkBox_146), W_(pushButton_150), W_(frame_76),
     W_(comboBox_52), W_(comboBox_49), W_(comboBox_51), W_(comboBox_50), W_(pushButton_165),
     W_(checkBox_145), W_(spinBox_6), W_(pushButton_96), W_(checkBox_173), W_(pushButton_149),
     W_(frame_65), W_(textEdit_42), W_(label_780), W_(label_781), W_(label_782), W_(label_783),
     W_(label_784), W_(label_785), W_(label_786), W_(label_787)},
    {W_(frame_66), W_(listWidget_13), W_(checkBox_148), W_(pushButton_152), W_(frame_77),
     W_(comboBox_56), W_(comboBox_53), W_(comboBox_55), W_(comboBox_54), W_(pushButton_166),
     W_(checkBox_147), W_(spinBox_7), W_(pushButton_99), W_(checkBox_174), W_(pushButton_151),
     W_(frame_67), W_(textEdit_43), W_(label_790), W_(label_791), W_(label_792), W_(label_793),
     W_(label_794), W_(label_795), W_(label_796), W_(label_797)},
};
// clang-format on

// the send-mode box starts checked on the RS232 pages, unchecked on the RS485 pages
const bool kStringMode[KOVRA_UART_CHANNEL_COUNT] = {true, true, false, false, false, false};

#undef W_

} // namespace

// pages must hold KOVRA_UART_CHANNEL_COUNT entries, in the order of the table rows. Each frame is
// built before its contents, which take it as their parent.
void Ui_SerialForm::setupSerialForm(QWidget *const *pages)
{
    using form::at;
    for (int i = 0; i < KOVRA_UART_CHANNEL_COUNT; ++i) {
        const serialform::Page<N> &r = kSerialRows[i];
        QWidget *page = pages[i];
        SerialPageWidgets &g = serialPage[i];

        form::keep(*this, g.rxTitle, r.rxTitle,
                   form::label(page, r.rxTitle.name, QRect(20, 20, 91, 21)));
        form::keep(*this, g.display, r.display,
                   form::checkBox(page, r.display.name, QRect(110, 18, 121, 25)));
        form::keep(*this, g.rxClear, r.rxClear,
                   form::button(page, r.rxClear.name, QRect(830, 10, 101, 31)));
        // Ends at y 320, 6 pixels above the settings frame. The log inside keeps a margin of 10
        // pixels on each side (951 - 20 by 270 - 20), so the two have to be resized together.
        QFrame *rx = form::keep(*this, g.rxFrame, r.rxFrame,
                                form::frame(page, r.rxFrame.name, QRect(20, 50, 951, 270)));
        form::keep(*this, g.rxLog, r.rxLog,
                   form::logList(rx, r.rxLog.name, QRect(10, 10, 931, 250)));
        // one line per item in the list's font: no need to measure each item added
        g.rxLog->setUniformItemSizes(true);

        // Holds one line of controls from x 8 to x 740, placed relative to this frame: y 10 in
        // here is y 336 on the page.
        QFrame *set =
            form::keep(*this, g.settings, r.settings,
                       form::frame(page, r.settings.name, QRect(20, 326, 951, 60), QFrame::Raised));
        form::keep(*this, g.portCaption, r.portCaption,
                   form::label(set, r.portCaption.name, QRect(8, 15, 81, 21)));
        // The line is packed tightly: this box ends at x 181 and its unit starts at x 186.
        // Widening one control means shifting all those to its right.
        form::keep(*this, g.baud, r.baud, form::combo(set, r.baud.name, QRect(90, 10, 91, 31)));
        form::keep(*this, g.bpsUnit, r.bpsUnit,
                   form::label(set, r.bpsUnit.name, QRect(186, 15, 31, 21)));
        form::keep(*this, g.stopCaption, r.stopCaption,
                   form::label(set, r.stopCaption.name, QRect(222, 15, 66, 21)));
        form::keep(*this, g.stop, r.stop, form::combo(set, r.stop.name, QRect(290, 10, 91, 31)));
        form::keep(*this, g.parityCaption, r.parityCaption,
                   form::label(set, r.parityCaption.name, QRect(384, 15, 66, 21)));
        form::keep(*this, g.parity, r.parity,
                   form::combo(set, r.parity.name, QRect(450, 10, 91, 31)));
        form::keep(*this, g.dataCaption, r.dataCaption,
                   form::label(set, r.dataCaption.name, QRect(544, 15, 66, 21)));
        form::keep(*this, g.dataBits, r.dataBits,
                   form::combo(set, r.dataBits.name, QRect(610, 11, 61, 31)));
        // Disabling only stops the user; code can still select an entry.
        g.dataBits->setEnabled(false); // data bits are fixed at 8
        form::keep(*this, g.set, r.set, form::button(set, r.set.name, QRect(690, 11, 50, 31)));

        // The send controls share the strip between the settings frame, which ends at y 386, and
        // the send frame, which starts at y 430.
        form::keep(*this, g.txTitle, r.txTitle,
                   form::label(page, r.txTitle.name, QRect(20, 400, 81, 21)));
        form::keep(*this, g.autoSend, r.autoSend,
                   form::checkBox(page, r.autoSend.name, QRect(100, 400, 95, 25)));
        // Left out of the font loop below, as are the labels on the page, so that loop's 12 pt
        // does not apply to it.
        form::keep(*this, g.interval, r.interval,
                   form::spinBox(page, r.interval.name, QRect(200, 396, 101, 30), 10, 10000, 1000));
        form::keep(*this, g.msUnit, r.msUnit,
                   form::label(page, r.msUnit.name, QRect(305, 400, 25, 21)));
        form::keep(*this, g.send, r.send,
                   form::button(page, r.send.name, QRect(340, 395, 101, 31)));
        form::keep(*this, g.sendMode, r.sendMode,
                   form::checkBox(page, r.sendMode.name, QRect(450, 400, 141, 25)));
        // Set while the page is being built, so a slot connected after setup gets no toggled
        // signal for this first state and has to read the box instead.
        g.sendMode->setChecked(kStringMode[i]);
        form::keep(*this, g.txClear, r.txClear,
                   form::button(page, r.txClear.name, QRect(850, 395, 101, 31)));
        // the controls on the page itself, outside any frame: 12 pt like the window, not the
        // tabs' 16 pt
        for (QWidget *onPage : std::initializer_list<QWidget *>{g.display, g.rxClear, g.autoSend,
                                                                g.send, g.sendMode, g.txClear})
            onPage->setFont(form::font(12));
        // Runs from y 430 to y 691, and the text field has the same 10 pixel margin as the receive
        // log: 261 - 20 gives its height of 241.
        QFrame *tx = form::keep(*this, g.txFrame, r.txFrame,
                                form::frame(page, r.txFrame.name, QRect(20, 430, 951, 261)));
        form::keep(*this, g.text, r.text,
                   form::sendField(tx, r.text.name, QRect(10, 10, 931, 241)));
    }
}

// Before setup the serialPage pointers are null and this would dereference them. It can be
// repeated later: the combo boxes, the interval, the log and the send text are not touched, so
// what the user entered or received stays.
void Ui_SerialForm::retranslateSerialForm()
{
    using form::tr;
    // The const reference protects the pointers, not the widgets behind them, so setText() is
    // still allowed.
    for (const SerialPageWidgets &g : serialPage) {
        g.rxTitle->setText(tr("接收数据："));
        g.txTitle->setText(tr("发送数据："));
        g.msUnit->setText(tr("ms"));
        g.portCaption->setText(tr("串口设置："));
        g.bpsUnit->setText(tr("bps"));
        g.stopCaption->setText(tr("停止位："));
        g.parityCaption->setText(tr("校验位："));
        g.dataCaption->setText(tr("数据位："));
        // Captions with a slash name both states of their box, so the text can stay the same when
        // the box is toggled.
        g.display->setText(tr("显示/禁止"));
        g.rxClear->setText(tr("清除"));
        g.set->setText(tr("Set"));
        g.autoSend->setText(tr("自动/手动"));
        g.send->setText(tr("发送"));
        g.sendMode->setText(tr("字符串/16进制"));
        g.txClear->setText(tr("清除"));
    }
}
