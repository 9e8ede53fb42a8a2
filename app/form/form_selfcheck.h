// Form of page 0, the self-check page: one public pointer per widget, named by
// its object name. The five board handshake frames and the eight channel result
// frames are each built by one loop over a table of their object names.
//
// Page 0 uses the labels label, label_2 … label_32 (see the tables in
// form_selfcheck.cpp); the other pages number their labels elsewhere.
#ifndef KOVRA_FORM_SELFCHECK_H
#define KOVRA_FORM_SELFCHECK_H

#include <QWidget>

#include "app/form/form_style.h"

struct Ui_SelfCheckForm {
    // ---- board handshake frames
    QFrame *frame_8 = nullptr, *frame_9 = nullptr, *frame_10 = nullptr, *frame_12 = nullptr,
           *frame_17 = nullptr;
    QCheckBox *checkBox_4 = nullptr, *checkBox_5 = nullptr, *checkBox_8 = nullptr,
              *checkBox_9 = nullptr, *checkBox_10 = nullptr;
    QRadioButton *radioButton_15 = nullptr, *radioButton_16 = nullptr, *radioButton_17 = nullptr,
                 *radioButton_18 = nullptr, *radioButton_19 = nullptr, *radioButton_20 = nullptr,
                 *radioButton_21 = nullptr, *radioButton_22 = nullptr, *radioButton_25 = nullptr,
                 *radioButton_26 = nullptr;
    QPushButton *pushButton_2 = nullptr, *pushButton_3 = nullptr, *pushButton_23 = nullptr,
                *pushButton_24 = nullptr, *pushButton_25 = nullptr;
    QTextEdit *textEdit_8 = nullptr, *textEdit_9 = nullptr, *textEdit_10 = nullptr,
              *textEdit_11 = nullptr, *textEdit_12 = nullptr;

    // ---- channel self-check result frames
    QFrame *frame = nullptr, *frame_2 = nullptr, *frame_3 = nullptr, *frame_7 = nullptr,
           *frame_11 = nullptr, *frame_4 = nullptr, *frame_5 = nullptr, *frame_6 = nullptr;
    QRadioButton *radioButton = nullptr, *radioButton_2 = nullptr, *radioButton_3 = nullptr,
                 *radioButton_4 = nullptr, *radioButton_5 = nullptr, *radioButton_6 = nullptr,
                 *radioButton_13 = nullptr, *radioButton_14 = nullptr, *radioButton_23 = nullptr,
                 *radioButton_24 = nullptr, *radioButton_7 = nullptr, *radioButton_8 = nullptr,
                 *radioButton_9 = nullptr, *radioButton_10 = nullptr, *radioButton_11 = nullptr,
                 *radioButton_12 = nullptr;
    QCheckBox *checkBox_2 = nullptr, *checkBox_6 = nullptr, *checkBox_3 = nullptr,
              *checkBox_7 = nullptr, *checkBox_33 = nullptr, *checkBox_12 = nullptr,
              *checkBox_14 = nullptr, *checkBox_16 = nullptr;

    // ---- memory check and operation panel
    QFrame *frame_56 = nullptr, *frame_55 = nullptr;
    QLabel *label_16 = nullptr; // memory-check result text
    QPushButton *pushButton = nullptr, *pushButton_81 = nullptr, *pushButton_4 = nullptr;
    QLabel *label_32 = nullptr; // running clock

    // ---- status line
    QLabel *label_3 = nullptr; // "自检中..."

    // ---- static labels: 15 frame titles, five "故障代码", "计秒：", the two
    // version labels and "状态："
    QLabel *label = nullptr, *label_2 = nullptr, *label_4 = nullptr, *label_5 = nullptr,
           *label_6 = nullptr, *label_7 = nullptr, *label_8 = nullptr, *label_9 = nullptr,
           *label_10 = nullptr, *label_11 = nullptr, *label_12 = nullptr, *label_13 = nullptr,
           *label_14 = nullptr, *label_15 = nullptr, *label_17 = nullptr;
    QLabel *label_18 = nullptr, *label_19 = nullptr, *label_20 = nullptr, *label_21 = nullptr,
           *label_22 = nullptr;
    QLabel *label_23 = nullptr, *label_24 = nullptr, *label_25 = nullptr, *label_26 = nullptr;

    void setupSelfCheckForm(QWidget *const *pages);
    void retranslateSelfCheckForm();
};

#endif
