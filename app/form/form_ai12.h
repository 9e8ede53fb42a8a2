// Form of page 7, the AI-12 page (tab_6): one public pointer per widget, named by its object
// name, and the eight channel frames grouped channel by channel (ai12Channel[0..7]) for the code
// that serves all eight alike.
#ifndef KOVRA_FORM_AI12_H
#define KOVRA_FORM_AI12_H

#include <QWidget>

#include "app/form/form_style.h"

// A forward declaration is enough for the pointer member; code that creates or uses the LED needs
// widgets/myled.h.
class MyLED;
// Declared ahead because the Name alias mentions the form, while the form itself holds Channel
// objects by value and so must be defined after them.
struct Ui_Ai12Form;

namespace ai12form {
// The values index the label array and the builder's caption tables, so a new label goes before
// kLabels, which is the count, and needs an entry in those tables at the same position.
enum Label { VoltageCaption, GainCaption, VoltageUnit, kLabels };

// One channel frame's widgets. Slot<W> is W* for the widgets themselves and form::Named for the
// builder's table of object names.
template <template <typename> class Slot> struct Channel {
    Slot<QFrame> frame;
    Slot<QTextEdit> display;
    Slot<QComboBox> gain;
    Slot<QPushButton> set;
    Slot<QPushButton> get;
    Slot<QLabel> label[kLabels];
};
// Alias templates that fill the Slot parameter: with Pointer, Slot<QFrame> becomes QFrame *; with
// Name it becomes the table entry for a QFrame member of the form.
template <typename W> using Pointer = W *;
template <typename W> using Name = form::Named<Ui_Ai12Form, W>;
} // namespace ai12form

using Ai12ChannelWidgets = ai12form::Channel<ai12form::Pointer>;

// Pointers stay null until setupAi12Form has run. The struct has no destructor and deletes
// nothing.
struct Ui_Ai12Form {
    MyLED *led_11 = nullptr;
    QPushButton *pushButton_86 = nullptr, *pushButton_85 = nullptr;
    QFrame *frame_36 = nullptr;
    QRadioButton *radioButton_27 = nullptr, *radioButton_28 = nullptr, *radioButton_29 = nullptr,
                 *radioButton_30 = nullptr, *radioButton_31 = nullptr, *radioButton_32 = nullptr;
    QLabel *label_500 = nullptr, *label_501 = nullptr;
    // channel 1
    QFrame *frame_22 = nullptr;
    QTextEdit *textEdit_21 = nullptr;
    QComboBox *comboBox_10 = nullptr;
    // The higher number is the Set button and the lower one Get, here and in the other seven
    // channels.
    QPushButton *pushButton_92 = nullptr, *pushButton_91 = nullptr;
    QLabel *label_502 = nullptr, *label_503 = nullptr, *label_504 = nullptr;
    // channel 2
    QFrame *frame_23 = nullptr;
    QTextEdit *textEdit_22 = nullptr;
    QComboBox *comboBox_11 = nullptr;
    QPushButton *pushButton_94 = nullptr, *pushButton_93 = nullptr;
    QLabel *label_505 = nullptr, *label_506 = nullptr, *label_507 = nullptr;
    // channel 3
    QFrame *frame_24 = nullptr;
    QTextEdit *textEdit_23 = nullptr;
    QComboBox *comboBox_12 = nullptr;
    QPushButton *pushButton_98 = nullptr, *pushButton_97 = nullptr;
    QLabel *label_508 = nullptr, *label_509 = nullptr, *label_510 = nullptr;
    // channel 4
    QFrame *frame_25 = nullptr;
    QTextEdit *textEdit_24 = nullptr;
    QComboBox *comboBox_13 = nullptr;
    QPushButton *pushButton_102 = nullptr, *pushButton_101 = nullptr;
    QLabel *label_511 = nullptr, *label_512 = nullptr, *label_513 = nullptr;
    // channel 5
    QFrame *frame_26 = nullptr;
    QTextEdit *textEdit_25 = nullptr;
    QComboBox *comboBox_14 = nullptr;
    QPushButton *pushButton_106 = nullptr, *pushButton_105 = nullptr;
    QLabel *label_514 = nullptr, *label_515 = nullptr, *label_516 = nullptr;
    // channel 6
    QFrame *frame_27 = nullptr;
    QTextEdit *textEdit_26 = nullptr;
    QComboBox *comboBox_15 = nullptr;
    QPushButton *pushButton_110 = nullptr, *pushButton_109 = nullptr;
    QLabel *label_517 = nullptr, *label_518 = nullptr, *label_519 = nullptr;
    // channel 7
    QFrame *frame_28 = nullptr;
    QTextEdit *textEdit_27 = nullptr;
    QComboBox *comboBox_16 = nullptr;
    QPushButton *pushButton_114 = nullptr, *pushButton_113 = nullptr;
    QLabel *label_520 = nullptr, *label_521 = nullptr, *label_522 = nullptr;
    // channel 8
    QFrame *frame_29 = nullptr;
    QTextEdit *textEdit_28 = nullptr;
    QComboBox *comboBox_17 = nullptr;
    QPushButton *pushButton_118 = nullptr, *pushButton_117 = nullptr;
    QLabel *label_523 = nullptr, *label_524 = nullptr, *label_525 = nullptr;

    // A second route to the channel widgets, with index 0 for channel 1. These are separate
    // pointers, so reassigning a named member later does not change the entry here.
    Ai12ChannelWidgets ai12Channel[KOVRA_AI12_CHANNEL_COUNT] = {};

    // pages points to an array of page widgets, of which the first is used as the parent.
    void setupAi12Form(QWidget *const *pages);
    // Dereferences the pointers without a null check, so call it after setupAi12Form; it can be
    // repeated, since it only sets texts.
    void retranslateAi12Form();
};

#endif
