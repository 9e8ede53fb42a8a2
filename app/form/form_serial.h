// Form of pages 10 to 15, the serial pages: one public pointer per widget, named by its object
// name. The six pages are built by one builder from a table of their object names, and grouped
// page by page (serialPage[0..5]) for the code that serves all six alike.
#ifndef KOVRA_FORM_SERIAL_H
#define KOVRA_FORM_SERIAL_H

#include <QWidget>

#include "app/form/form_style.h"

struct Ui_SerialForm;

namespace serialform {
// One serial page: receive frame and log, the settings frame, the send controls and the send
// frame. Slot<W> is W* for the widgets themselves and form::Named for the builder's table of
// object names.
template <template <typename> class Slot> struct Page {
    Slot<QFrame> rxFrame;
    Slot<QListWidget> rxLog;
    Slot<QCheckBox> display;
    Slot<QPushButton> rxClear;
    Slot<QFrame> settings;
    Slot<QComboBox> baud, stop, parity, dataBits;
    Slot<QPushButton> set;
    Slot<QCheckBox> autoSend;
    Slot<QSpinBox> interval;
    Slot<QPushButton> send;
    Slot<QCheckBox> sendMode;
    Slot<QPushButton> txClear;
    Slot<QFrame> txFrame;
    Slot<QTextEdit> text;
    Slot<QLabel> rxTitle, txTitle, msUnit, portCaption, bpsUnit, stopCaption, parityCaption,
        dataCaption;
};
template <typename W> using Pointer = W *;
template <typename W> using Name = form::Named<Ui_SerialForm, W>;
} // namespace serialform

using SerialPageWidgets = serialform::Page<serialform::Pointer>;

struct Ui_SerialForm {
    // receive frames and logs, display boxes, clear-receive buttons
    QFrame *frame_69 = nullptr, *frame_58 = nullptr, *frame_60 = nullptr, *frame_62 = nullptr,
           *frame_64 = nullptr, *frame_66 = nullptr;
    QListWidget *listWidget_16 = nullptr, *listWidget_5 = nullptr, *listWidget_7 = nullptr,
                *listWidget_9 = nullptr, *listWidget_11 = nullptr, *listWidget_13 = nullptr;
    QCheckBox *checkBox_150 = nullptr, *checkBox_140 = nullptr, *checkBox_142 = nullptr,
              *checkBox_144 = nullptr, *checkBox_146 = nullptr, *checkBox_148 = nullptr;
    QPushButton *pushButton_154 = nullptr, *pushButton_144 = nullptr, *pushButton_146 = nullptr,
                *pushButton_148 = nullptr, *pushButton_150 = nullptr, *pushButton_152 = nullptr;

    // settings frames: baud, stop bits, parity, data bits, "Set"
    QFrame *frame_72 = nullptr, *frame_73 = nullptr, *frame_74 = nullptr, *frame_75 = nullptr,
           *frame_76 = nullptr, *frame_77 = nullptr;
    QComboBox *comboBox_3 = nullptr, *comboBox_40 = nullptr, *comboBox_44 = nullptr,
              *comboBox_48 = nullptr, *comboBox_52 = nullptr, *comboBox_56 = nullptr;
    QComboBox *comboBox_5 = nullptr, *comboBox_37 = nullptr, *comboBox_41 = nullptr,
              *comboBox_45 = nullptr, *comboBox_49 = nullptr, *comboBox_53 = nullptr;
    QComboBox *comboBox_7 = nullptr, *comboBox_39 = nullptr, *comboBox_43 = nullptr,
              *comboBox_47 = nullptr, *comboBox_51 = nullptr, *comboBox_55 = nullptr;
    QComboBox *comboBox_36 = nullptr, *comboBox_38 = nullptr, *comboBox_42 = nullptr,
              *comboBox_46 = nullptr, *comboBox_50 = nullptr, *comboBox_54 = nullptr;
    QPushButton *pushButton_161 = nullptr, *pushButton_162 = nullptr, *pushButton_163 = nullptr,
                *pushButton_164 = nullptr, *pushButton_165 = nullptr, *pushButton_166 = nullptr;

    // send side: auto box, interval, send, send mode, clear, send frame and text
    QCheckBox *checkBox_149 = nullptr, *checkBox_139 = nullptr, *checkBox_141 = nullptr,
              *checkBox_143 = nullptr, *checkBox_145 = nullptr, *checkBox_147 = nullptr;
    QSpinBox *spinBox_2 = nullptr, *spinBox_3 = nullptr, *spinBox_4 = nullptr, *spinBox_5 = nullptr,
             *spinBox_6 = nullptr, *spinBox_7 = nullptr;
    QPushButton *pushButton_88 = nullptr, *pushButton_89 = nullptr, *pushButton_90 = nullptr,
                *pushButton_95 = nullptr, *pushButton_96 = nullptr, *pushButton_99 = nullptr;
    QCheckBox *checkBox_169 = nullptr, *checkBox_170 = nullptr, *checkBox_171 = nullptr,
              *checkBox_172 = nullptr, *checkBox_173 = nullptr, *checkBox_174 = nullptr;
    QPushButton *pushButton_153 = nullptr, *pushButton_143 = nullptr, *pushButton_145 = nullptr,
                *pushButton_147 = nullptr, *pushButton_149 = nullptr, *pushButton_151 = nullptr;
    QFrame *frame_68 = nullptr, *frame_59 = nullptr, *frame_61 = nullptr, *frame_63 = nullptr,
           *frame_65 = nullptr, *frame_67 = nullptr;
    QTextEdit *textEdit_38 = nullptr, *textEdit_39 = nullptr, *textEdit_40 = nullptr,
              *textEdit_41 = nullptr, *textEdit_42 = nullptr, *textEdit_43 = nullptr;

    // per page, in page order: "接收数据：", "发送数据：", "ms", "串口设置：", "bps", "停止位：",
    // "校验位：", "数据位："
    QLabel *label_740 = nullptr, *label_741 = nullptr, *label_742 = nullptr, *label_743 = nullptr,
           *label_744 = nullptr, *label_745 = nullptr, *label_746 = nullptr, *label_747 = nullptr;
    QLabel *label_750 = nullptr, *label_751 = nullptr, *label_752 = nullptr, *label_753 = nullptr,
           *label_754 = nullptr, *label_755 = nullptr, *label_756 = nullptr, *label_757 = nullptr;
    QLabel *label_760 = nullptr, *label_761 = nullptr, *label_762 = nullptr, *label_763 = nullptr,
           *label_764 = nullptr, *label_765 = nullptr, *label_766 = nullptr, *label_767 = nullptr;
    QLabel *label_770 = nullptr, *label_771 = nullptr, *label_772 = nullptr, *label_773 = nullptr,
           *label_774 = nullptr, *label_775 = nullptr, *label_776 = nullptr, *label_777 = nullptr;
    QLabel *label_780 = nullptr, *label_781 = nullptr, *label_782 = nullptr, *label_783 = nullptr,
           *label_784 = nullptr, *label_785 = nullptr, *label_786 = nullptr, *label_787 = nullptr;
    QLabel *label_790 = nullptr, *label_791 = nullptr, *label_792 = nullptr, *label_793 = nullptr,
           *label_794 = nullptr, *label_795 = nullptr, *label_796 = nullptr, *label_797 = nullptr;

    SerialPageWidgets serialPage[KOVRA_UART_CHANNEL_COUNT] = {};

    // pages: {tab_17, tab_12, tab_13, tab_14, tab_15, tab_16}
    void setupSerialForm(QWidget *const *pages);
    void retranslateSerialForm();
};

#endif
