#include "app/form/form_serial.h"

#include <initializer_list>

namespace {

using F = Ui_SerialForm;
template <typename W> using N = form::Named<F, W>;
// clang-format off
#define W_(x) {&F::x, #x}
// clang-format on

// One serial page: receive frame and log, the settings frame, the send controls and the send
// frame. Placements are the same on all six pages.
struct SerialRow {
    N<QFrame> rxFrame;
    N<QListWidget> rxLog;
    N<QCheckBox> display;
    N<QPushButton> rxClear;
    N<QFrame> settings;
    N<QComboBox> baud, stop, parity, dataBits;
    N<QPushButton> set;
    N<QCheckBox> autoSend;
    N<QSpinBox> interval;
    N<QPushButton> send;
    N<QCheckBox> sendMode;
    N<QPushButton> txClear;
    N<QFrame> txFrame;
    N<QTextEdit> text;
    N<QLabel> rxTitle, txTitle, msUnit, portCaption, bpsUnit, stopCaption, parityCaption,
        dataCaption;
    bool stringMode; // the send-mode box starts checked (RS232) or unchecked (RS485)
};

// clang-format off
const SerialRow kSerialRows[] = {
    {W_(frame_69), W_(listWidget_16), W_(checkBox_150), W_(pushButton_154), W_(frame_72),
     W_(comboBox_3), W_(comboBox_5), W_(comboBox_7), W_(comboBox_36), W_(pushButton_161),
     W_(checkBox_149), W_(spinBox_2), W_(pushButton_88), W_(checkBox_169), W_(pushButton_153),
     W_(frame_68), W_(textEdit_38), W_(label_740), W_(label_741), W_(label_742), W_(label_743),
     W_(label_744), W_(label_745), W_(label_746), W_(label_747), true},
    {W_(frame_58), W_(listWidget_5), W_(checkBox_140), W_(pushButton_144), W_(frame_73),
     W_(comboBox_40), W_(comboBox_37), W_(comboBox_39), W_(comboBox_38), W_(pushButton_162),
     W_(checkBox_139), W_(spinBox_3), W_(pushButton_89), W_(checkBox_170), W_(pushButton_143),
     W_(frame_59), W_(textEdit_39), W_(label_750), W_(label_751), W_(label_752), W_(label_753),
     W_(label_754), W_(label_755), W_(label_756), W_(label_757), true},
    {W_(frame_60), W_(listWidget_7), W_(checkBox_142), W_(pushButton_146), W_(frame_74),
     W_(comboBox_44), W_(comboBox_41), W_(comboBox_43), W_(comboBox_42), W_(pushButton_163),
     W_(checkBox_141), W_(spinBox_4), W_(pushButton_90), W_(checkBox_171), W_(pushButton_145),
     W_(frame_61), W_(textEdit_40), W_(label_760), W_(label_761), W_(label_762), W_(label_763),
     W_(label_764), W_(label_765), W_(label_766), W_(label_767), false},
    {W_(frame_62), W_(listWidget_9), W_(checkBox_144), W_(pushButton_148), W_(frame_75),
     W_(comboBox_48), W_(comboBox_45), W_(comboBox_47), W_(comboBox_46), W_(pushButton_164),
     W_(checkBox_143), W_(spinBox_5), W_(pushButton_95), W_(checkBox_172), W_(pushButton_147),
     W_(frame_63), W_(textEdit_41), W_(label_770), W_(label_771), W_(label_772), W_(label_773),
     W_(label_774), W_(label_775), W_(label_776), W_(label_777), false},
    {W_(frame_64), W_(listWidget_11), W_(checkBox_146), W_(pushButton_150), W_(frame_76),
     W_(comboBox_52), W_(comboBox_49), W_(comboBox_51), W_(comboBox_50), W_(pushButton_165),
     W_(checkBox_145), W_(spinBox_6), W_(pushButton_96), W_(checkBox_173), W_(pushButton_149),
     W_(frame_65), W_(textEdit_42), W_(label_780), W_(label_781), W_(label_782), W_(label_783),
     W_(label_784), W_(label_785), W_(label_786), W_(label_787), false},
    {W_(frame_66), W_(listWidget_13), W_(checkBox_148), W_(pushButton_152), W_(frame_77),
     W_(comboBox_56), W_(comboBox_53), W_(comboBox_55), W_(comboBox_54), W_(pushButton_166),
     W_(checkBox_147), W_(spinBox_7), W_(pushButton_99), W_(checkBox_174), W_(pushButton_151),
     W_(frame_67), W_(textEdit_43), W_(label_790), W_(label_791), W_(label_792), W_(label_793),
     W_(label_794), W_(label_795), W_(label_796), W_(label_797), false},
};
// clang-format on

#undef W_

} // namespace

void Ui_SerialForm::setupSerialForm(QWidget *const *pages)
{
    using form::at;
    for (int i = 0; i < 6; ++i) {
        const SerialRow &r = kSerialRows[i];
        QWidget *page = pages[i];

        at(*this, r.rxTitle) = form::label(page, r.rxTitle.name, QRect(20, 20, 91, 21));
        at(*this, r.display) = form::checkBox(page, r.display.name, QRect(110, 18, 121, 25));
        at(*this, r.rxClear) = form::button(page, r.rxClear.name, QRect(830, 10, 101, 31));
        QFrame *rx = at(*this, r.rxFrame) =
            form::frame(page, r.rxFrame.name, QRect(20, 50, 951, 270));
        at(*this, r.rxLog) = form::logList(rx, r.rxLog.name, QRect(10, 10, 931, 250));
        // one line per item in the list's font: no need to measure each item added
        at(*this, r.rxLog)->setUniformItemSizes(true);

        QFrame *set = at(*this, r.settings) =
            form::frame(page, r.settings.name, QRect(20, 326, 951, 60), QFrame::Raised);
        at(*this, r.portCaption) = form::label(set, r.portCaption.name, QRect(8, 15, 81, 21));
        at(*this, r.baud) = form::combo(set, r.baud.name, QRect(90, 10, 91, 31));
        at(*this, r.bpsUnit) = form::label(set, r.bpsUnit.name, QRect(186, 15, 31, 21));
        at(*this, r.stopCaption) = form::label(set, r.stopCaption.name, QRect(222, 15, 66, 21));
        at(*this, r.stop) = form::combo(set, r.stop.name, QRect(290, 10, 91, 31));
        at(*this, r.parityCaption) = form::label(set, r.parityCaption.name, QRect(384, 15, 66, 21));
        at(*this, r.parity) = form::combo(set, r.parity.name, QRect(450, 10, 91, 31));
        at(*this, r.dataCaption) = form::label(set, r.dataCaption.name, QRect(544, 15, 66, 21));
        at(*this, r.dataBits) = form::combo(set, r.dataBits.name, QRect(610, 11, 61, 31));
        at(*this, r.dataBits)->setEnabled(false); // data bits are fixed at 8
        at(*this, r.set) = form::button(set, r.set.name, QRect(690, 11, 50, 31));

        at(*this, r.txTitle) = form::label(page, r.txTitle.name, QRect(20, 400, 81, 21));
        at(*this, r.autoSend) = form::checkBox(page, r.autoSend.name, QRect(100, 400, 95, 25));
        at(*this, r.interval) =
            form::spinBox(page, r.interval.name, QRect(200, 396, 101, 30), 10, 10000, 1000);
        at(*this, r.msUnit) = form::label(page, r.msUnit.name, QRect(305, 400, 25, 21));
        at(*this, r.send) = form::button(page, r.send.name, QRect(340, 395, 101, 31));
        at(*this, r.sendMode) = form::checkBox(page, r.sendMode.name, QRect(450, 400, 141, 25));
        at(*this, r.sendMode)->setChecked(r.stringMode);
        at(*this, r.txClear) = form::button(page, r.txClear.name, QRect(850, 395, 101, 31));
        // the controls on the page itself, outside any frame: 12 pt like the window, not the
        // tabs' 16 pt
        for (QWidget *onPage : std::initializer_list<QWidget *>{
                 at(*this, r.display), at(*this, r.rxClear), at(*this, r.autoSend),
                 at(*this, r.send), at(*this, r.sendMode), at(*this, r.txClear)})
            onPage->setFont(form::font(12));
        QFrame *tx = at(*this, r.txFrame) =
            form::frame(page, r.txFrame.name, QRect(20, 430, 951, 261));
        at(*this, r.text) = form::sendField(tx, r.text.name, QRect(10, 10, 931, 241));
    }
}

void Ui_SerialForm::retranslateSerialForm()
{
    using form::at;
    using form::tr;
    for (const SerialRow &r : kSerialRows) {
        at(*this, r.rxTitle)->setText(tr("接收数据："));
        at(*this, r.txTitle)->setText(tr("发送数据："));
        at(*this, r.msUnit)->setText(tr("ms"));
        at(*this, r.portCaption)->setText(tr("串口设置："));
        at(*this, r.bpsUnit)->setText(tr("bps"));
        at(*this, r.stopCaption)->setText(tr("停止位："));
        at(*this, r.parityCaption)->setText(tr("校验位："));
        at(*this, r.dataCaption)->setText(tr("数据位："));
        at(*this, r.display)->setText(tr("显示/禁止"));
        at(*this, r.rxClear)->setText(tr("清除"));
        at(*this, r.set)->setText(tr("Set"));
        at(*this, r.autoSend)->setText(tr("自动/手动"));
        at(*this, r.send)->setText(tr("发送"));
        at(*this, r.sendMode)->setText(tr("字符串/16进制"));
        at(*this, r.txClear)->setText(tr("清除"));
    }
}
