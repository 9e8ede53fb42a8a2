// Form of pages 8 and 9, the CAN pages: one public pointer per widget, named by its object name.
// Both pages are built by one builder from a table of their object names, and grouped page by
// page (canPage[0..1]) for the code that serves both alike.
#ifndef KOVRA_FORM_CAN_H
#define KOVRA_FORM_CAN_H

#include <QWidget>

#include "app/form/form_style.h"

struct Ui_CanForm;

namespace canform {
// One CAN page: the receive frame with its log, the send frame with the frame composer, the bit
// rate and the send log. Slot<W> is W* for the widgets themselves and form::Named for the
// builder's table of object names.
template <template <typename> class Slot> struct Page {
    Slot<QLabel> rxTitle, txTitle;
    Slot<QFrame> rxFrame;
    Slot<QListWidget> rxLog;
    Slot<QCheckBox> display;
    Slot<QPushButton> rxClear;
    Slot<QFrame> txFrame;
    Slot<QCheckBox> frameType;
    Slot<QLabel> dlcCaption;
    Slot<QSpinBox> dlc;
    Slot<QCheckBox> autoSend;
    Slot<QSpinBox> interval;
    Slot<QLabel> msUnit;
    Slot<QPushButton> send;
    Slot<QLabel> rateCaption;
    Slot<QComboBox> bitRate;
    Slot<QLabel> rateUnit;
    Slot<QPushButton> setRate;
    Slot<QLabel> idCaption;
    Slot<QTextEdit> id;
    Slot<QLabel> dataCaption;
    Slot<QTextEdit> data;
    Slot<QListWidget> txLog;
    Slot<QPushButton> txClear;
};
template <typename W> using Pointer = W *;
template <typename W> using Name = form::Named<Ui_CanForm, W>;
} // namespace canform

using CanPageWidgets = canform::Page<canform::Pointer>;

struct Ui_CanForm {
    // ---- CAN1, tab_9
    QFrame *frame_32 = nullptr, *frame_35 = nullptr;
    QListWidget *listWidget = nullptr, *listWidget_2 = nullptr;
    QCheckBox *checkBox_31 = nullptr, *checkBox_167 = nullptr, *checkBox_32 = nullptr;
    QSpinBox *spinBox_8 = nullptr, *spinBox = nullptr;
    QPushButton *pushButton_33 = nullptr, *pushButton_87 = nullptr, *pushButton_104 = nullptr,
                *pushButton_34 = nullptr;
    QComboBox *comboBox_34 = nullptr;
    QTextEdit *textEdit_34 = nullptr, *textEdit_35 = nullptr;
    // "接收数据：", "发送数据：", "DLC=", "ID=", "DATA=", "ms", "波特率", "kbps"
    QLabel *label_720 = nullptr, *label_721 = nullptr, *label_722 = nullptr, *label_723 = nullptr,
           *label_724 = nullptr, *label_725 = nullptr, *label_726 = nullptr, *label_727 = nullptr;

    // ---- CAN2, tab_3
    QFrame *frame_54 = nullptr, *frame_57 = nullptr;
    QListWidget *listWidget_3 = nullptr, *listWidget_4 = nullptr;
    QCheckBox *checkBox_138 = nullptr, *checkBox_168 = nullptr, *checkBox_137 = nullptr;
    QSpinBox *spinBox_9 = nullptr, *spinBox_10 = nullptr;
    QPushButton *pushButton_142 = nullptr, *pushButton_100 = nullptr, *pushButton_107 = nullptr,
                *pushButton_103 = nullptr;
    QComboBox *comboBox_35 = nullptr;
    QTextEdit *textEdit_36 = nullptr, *textEdit_37 = nullptr;
    QLabel *label_730 = nullptr, *label_731 = nullptr, *label_732 = nullptr, *label_733 = nullptr,
           *label_734 = nullptr, *label_735 = nullptr, *label_736 = nullptr, *label_737 = nullptr;

    CanPageWidgets canPage[KOVRA_CAN_CHANNEL_COUNT] = {};

    // pages: {tab_9, tab_3}
    void setupCanForm(QWidget *const *pages);
    void retranslateCanForm();
};

#endif
