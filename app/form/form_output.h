// Form of pages 5 and 6, the AO and digital I/O pages: one public pointer per widget, named by its
// object name. Both AO boards are built by one builder from a table of their object names, and
// grouped board by board (aoBoard[0..1]) for the code that serves both alike; the three digital
// rows (DI8, DO8, DO-24) are built likewise.
#ifndef KOVRA_FORM_OUTPUT_H
#define KOVRA_FORM_OUTPUT_H

#include <QWidget>

#include "app/form/form_style.h"

struct Ui_OutputForm;

namespace aoform {
// One AO board: an operation frame and the frame of its twelve open-circuit boxes, each frame
// titled by a label above it. Slot<W> is W* for the widgets themselves and form::Named for the
// builder's table of object names.
template <template <typename> class Slot> struct Board {
    Slot<QFrame> op, status;
    Slot<QLabel> opTitle, statusTitle, channelCaption, currentCaption, unit;
    Slot<QComboBox> channel;
    Slot<QDoubleSpinBox> current;
    Slot<QPushButton> output, clear, read;
    Slot<QCheckBox> open[KOVRA_AO_OUTPUT_COUNT]; // channel order CH1 ... CH12
};
template <typename W> using Pointer = W *;
template <typename W> using Name = form::Named<Ui_OutputForm, W>;
} // namespace aoform

using AoBoardWidgets = aoform::Board<aoform::Pointer>;

struct Ui_OutputForm {
    // ---- page 5, tab_4: two AO boards
    QFrame *frame_49 = nullptr, *frame_50 = nullptr, *frame_70 = nullptr, *frame_71 = nullptr;
    QComboBox *comboBox_32 = nullptr, *comboBox_33 = nullptr;
    QDoubleSpinBox *doubleSpinBox = nullptr, *doubleSpinBox_2 = nullptr;
    QPushButton *pushButton_56 = nullptr, *pushButton_57 = nullptr, *pushButton_66 = nullptr;
    QPushButton *pushButton_158 = nullptr, *pushButton_159 = nullptr, *pushButton_160 = nullptr;
    // board 1 open-circuit boxes (the object names do not follow the channel order)
    QCheckBox *checkBox_85 = nullptr, *checkBox_86 = nullptr, *checkBox_87 = nullptr,
              *checkBox_88 = nullptr, *checkBox_89 = nullptr, *checkBox_90 = nullptr,
              *checkBox_91 = nullptr, *checkBox_92 = nullptr, *checkBox_93 = nullptr,
              *checkBox_94 = nullptr, *checkBox_95 = nullptr, *checkBox_96 = nullptr;
    // board 2 open-circuit boxes
    QCheckBox *checkBox_155 = nullptr, *checkBox_156 = nullptr, *checkBox_157 = nullptr,
              *checkBox_158 = nullptr, *checkBox_159 = nullptr, *checkBox_160 = nullptr,
              *checkBox_161 = nullptr, *checkBox_162 = nullptr, *checkBox_163 = nullptr,
              *checkBox_164 = nullptr, *checkBox_165 = nullptr, *checkBox_166 = nullptr;
    // frame titles, then per board "通道选择", "电流值", "mA"
    QLabel *label_700 = nullptr, *label_701 = nullptr, *label_702 = nullptr, *label_703 = nullptr,
           *label_704 = nullptr;
    QLabel *label_705 = nullptr, *label_706 = nullptr, *label_707 = nullptr, *label_708 = nullptr,
           *label_709 = nullptr;

    // ---- page 6, tab_5: CPU unit DI8 and DO8, DO-24 board
    QFrame *frame_51 = nullptr, *frame_52 = nullptr, *frame_53 = nullptr;
    QPushButton *pushButton_67 = nullptr, *pushButton_76 = nullptr, *pushButton_77 = nullptr;
    QCheckBox *checkBox_97 = nullptr, *checkBox_98 = nullptr, *checkBox_99 = nullptr,
              *checkBox_100 = nullptr, *checkBox_101 = nullptr, *checkBox_102 = nullptr,
              *checkBox_103 = nullptr, *checkBox_104 = nullptr;
    QCheckBox *checkBox_105 = nullptr, *checkBox_106 = nullptr, *checkBox_107 = nullptr,
              *checkBox_108 = nullptr, *checkBox_109 = nullptr, *checkBox_110 = nullptr,
              *checkBox_111 = nullptr, *checkBox_112 = nullptr;
    QCheckBox *checkBox_113 = nullptr, *checkBox_114 = nullptr, *checkBox_115 = nullptr,
              *checkBox_116 = nullptr, *checkBox_117 = nullptr, *checkBox_118 = nullptr,
              *checkBox_119 = nullptr, *checkBox_120 = nullptr, *checkBox_121 = nullptr,
              *checkBox_122 = nullptr, *checkBox_123 = nullptr, *checkBox_124 = nullptr,
              *checkBox_125 = nullptr, *checkBox_126 = nullptr, *checkBox_127 = nullptr,
              *checkBox_128 = nullptr, *checkBox_129 = nullptr, *checkBox_130 = nullptr,
              *checkBox_131 = nullptr, *checkBox_132 = nullptr, *checkBox_133 = nullptr,
              *checkBox_134 = nullptr, *checkBox_135 = nullptr, *checkBox_136 = nullptr;
    // frame titles of the three digital rows
    QLabel *label_710 = nullptr, *label_711 = nullptr, *label_712 = nullptr;

    AoBoardWidgets aoBoard[KOVRA_AO_BOARD_COUNT] = {};

    // pages: {tab_4, tab_5}
    void setupOutputForm(QWidget *const *pages);
    void retranslateOutputForm();

    // The boxes in channel order, from the builder's table: channel 1 ... 8 (24) of digital row 0
    // (DI8), 1 (DO8) or 2 (DO-24). Null when out of range.
    QCheckBox *dioBox(int row, int channel) const;
};

#endif
