// Form of pages 1 to 4, the AI-24 channel pages (tab_2, tab_7, tab_8, tab_10): one public
// pointer per widget, named by its object name, and the same widgets grouped page by page
// (ai24Page[0..3]) for the code that serves all four channels alike.
#ifndef KOVRA_FORM_AI24_H
#define KOVRA_FORM_AI24_H

#include <QWidget>

#include "app/form/form_style.h"

// Defines the widget roles, the per-page grouping and the form struct behind the four channel
// pages. Each role enum gives the positions in one array of ai24form::Page, and its closing k
// constant gives that array's length. Page takes its element type as a template, so the live
// widgets and the builder's names line up field by field. Ui_Ai24Form keeps the named pointers and
// ai24Page side by side; both start null, so setupAi24Form has to run before anything uses them.
// The struct has no destructor and deletes none of the widgets.
class MyLED;
struct Ui_Ai24Form;

// Roles of the widgets of one AI-24 page; the indices of the arrays below.
namespace ai24form {
// The enums are unscoped, so a role indexes an array without a cast. The compiler also accepts a
// role from the wrong enum: label[ModeSet] compiles, and as ModeSet is 9 it picks VppMaxCaption.
enum Frame { ChannelFrame, ModeFrame, ConfigFrame, CalFrame, StatusFrame, RateFrame, kFrames };
// Start is 0 and StatusRead is 17, so kButtons comes out as 18. A new role must stand before
// kButtons, and one put in the middle shifts every later index, so tables laid out by position
// must change with it.
enum Button {
    Start,
    Stop,
    IntZeroCal,
    IntGainCal,
    SysZeroCal,
    SysGainCal,
    ExtGainSet,
    ExtGainGet,
    ClearDisplay,
    ModeSet,
    ModeGet,
    ConfigSet,
    ConfigGet,
    OffsetRead,
    OffsetWrite,
    FullScaleRead,
    FullScaleWrite,
    StatusRead,
    kButtons
};
enum Display { VoltageField, ErrorField, VppMaxField, kDisplays };
enum CalField { OffsetField, FullScaleField, kCalFields };
enum Combo { ExtGainCombo, ModeCombo, RateCombo, ChannelCombo, IntGainCombo, kCombos };
// The values are positions in modeBit[], from DatSta at 0 to Rj60 at 4. They do not say which bit
// of a value a box stands for.
enum ModeBit { DatSta, EnPar, Sinc3, Single, Rj60, kModeBits };
enum ConfigBit { Chop, RefSel, Burn, RefDet, Buf, UniBi, kConfigBits };
// Chd2 stands before Chd1 and Chd0, so the index runs against the digit in the name: Chd2 is 4 and
// Chd0 is 6. A loop that builds a number from these boxes has to allow for that.
enum StatusBit { Rdy, Err, NoRef, Parity, Chd2, Chd1, Chd0, kStatusBits };
enum HexLabel { ModeHex, ConfigHex, kHexLabels };
// An index, not a frequency: Rate5Hz is 3 and Rate30Hz is 5.
enum Rate { Rate1Hz, Rate2Hz, Rate3Hz, Rate5Hz, Rate10Hz, Rate30Hz, kRates };
// the static captions: six frame titles, then the captions and units inside the frames
enum Label {
    // The six titles stand in the order of Frame, so a frame and its title share one index:
    // CalFrame and CalTitle are both 3. Keep the two lists in step.
    ChannelTitle,
    ModeTitle,
    ConfigTitle,
    CalTitle,
    StatusTitle,
    RateTitle,
    LedCaption,
    VoltageCaption,
    ErrorCaption,
    VppMaxCaption,
    // The three units repeat the order of the three captions before them, so a unit lies three
    // places after its caption: VoltageCaption is 7, VoltageUnit is 10.
    VoltageUnit,
    ErrorUnit,
    VppMaxUnit,
    ExtGainCaption,
    ModeCaption,
    RateCaption,
    RateUnit,
    ChannelCaption,
    IntGainCaption,
    OffsetCaption,
    FullScaleCaption,
    kLabels
};

// One page's widgets by role. Slot<W> is W* for the widgets themselves and form::Named for the
// builder's table of object names, so both share one shape.
template <template <typename> class Slot> struct Page {
    // With Pointer as Slot this is QFrame *frame[6]. Page is an aggregate, so a braced table fills
    // its fields in the order declared here, and moving a field means moving its table entry too.
    Slot<QFrame> frame[kFrames];
    Slot<QPushButton> button[kButtons];
    Slot<MyLED> led;
    Slot<QTextEdit> display[kDisplays];
    Slot<QTextEdit> calField[kCalFields];
    Slot<QComboBox> combo[kCombos];
    // A page's 18 check boxes are split over three arrays: 5 here, 6 in configBit and 7 in
    // statusBit.
    Slot<QCheckBox> modeBit[kModeBits];
    Slot<QCheckBox> configBit[kConfigBits];
    Slot<QCheckBox> statusBit[kStatusBits];
    Slot<QLabel> hex[kHexLabels];
    Slot<QRadioButton> rate[kRates];
    Slot<QLabel> label[kLabels];
};
// Page wants a template with one type parameter, which a plain W * is not; the alias turns
// Pointer<QFrame> into QFrame *.
template <typename W> using Pointer = W *;
// Fixes the form type so that only the widget type stays open. Ui_Ai24Form is still incomplete
// here: it contains Page objects and can only be defined after Page, hence the forward declaration
// above.
template <typename W> using Name = form::Named<Ui_Ai24Form, W>;
} // namespace ai24form

using Ai24PageWidgets = ai24form::Page<ai24form::Pointer>;

// Each page block below declares 82 pointers, exactly as many as Page has slots: 6 frames, 18
// buttons, 1 LED, 5 text edits, 5 combos, 18 check boxes, 6 radio buttons and 23 labels.
struct Ui_Ai24Form {
    // page 1, channel 1
    QFrame *frame_18 = nullptr, *frame_13 = nullptr, *frame_14 = nullptr, *frame_15 = nullptr,
           *frame_16 = nullptr, *frame_37 = nullptr;
    // Object numbers do not tell the page: pushButton_53 belongs here, while pushButton_52 and
    // pushButton_54 are on page 2. Go through ai24Page rather than work out a name.
    QPushButton *pushButton_26 = nullptr, *pushButton_27 = nullptr, *pushButton_38 = nullptr,
                *pushButton_39 = nullptr, *pushButton_53 = nullptr, *pushButton_40 = nullptr,
                *pushButton_37 = nullptr, *pushButton_30 = nullptr, *pushButton_46 = nullptr,
                *pushButton_31 = nullptr, *pushButton_32 = nullptr, *pushButton_35 = nullptr,
                *pushButton_36 = nullptr, *pushButton_41 = nullptr, *pushButton_42 = nullptr,
                *pushButton_43 = nullptr, *pushButton_44 = nullptr, *pushButton_45 = nullptr;
    MyLED *led_6 = nullptr;
    QTextEdit *textEdit = nullptr, *textEdit_2 = nullptr, *textEdit_3 = nullptr,
              *textEdit_5 = nullptr, *textEdit_6 = nullptr;
    QComboBox *comboBox_2 = nullptr, *comboBox_18 = nullptr, *comboBox_19 = nullptr,
              *comboBox_21 = nullptr, *comboBox = nullptr;
    QCheckBox *checkBox_11 = nullptr, *checkBox_13 = nullptr, *checkBox_15 = nullptr,
              *checkBox_17 = nullptr, *checkBox_151 = nullptr, *checkBox_18 = nullptr,
              *checkBox_19 = nullptr, *checkBox_20 = nullptr, *checkBox_21 = nullptr,
              *checkBox_22 = nullptr, *checkBox_23 = nullptr, *checkBox_24 = nullptr,
              *checkBox_25 = nullptr, *checkBox_26 = nullptr, *checkBox_27 = nullptr,
              *checkBox_28 = nullptr, *checkBox_29 = nullptr, *checkBox_30 = nullptr;
    QRadioButton *radioButton_33 = nullptr, *radioButton_34 = nullptr, *radioButton_35 = nullptr,
                 *radioButton_36 = nullptr, *radioButton_37 = nullptr, *radioButton_38 = nullptr;
    QLabel *label_174 = nullptr, *label_178 = nullptr, *label_400 = nullptr, *label_401 = nullptr,
           *label_402 = nullptr, *label_403 = nullptr, *label_404 = nullptr, *label_405 = nullptr,
           *label_406 = nullptr, *label_407 = nullptr, *label_408 = nullptr, *label_409 = nullptr,
           *label_410 = nullptr, *label_411 = nullptr, *label_412 = nullptr, *label_413 = nullptr,
           *label_414 = nullptr, *label_415 = nullptr, *label_416 = nullptr, *label_417 = nullptr,
           *label_418 = nullptr, *label_419 = nullptr, *label_420 = nullptr;
    // page 2, channel 2
    QFrame *frame_19 = nullptr, *frame_31 = nullptr, *frame_33 = nullptr, *frame_34 = nullptr,
           *frame_30 = nullptr, *frame_38 = nullptr;
    QPushButton *pushButton_54 = nullptr, *pushButton_55 = nullptr, *pushButton_60 = nullptr,
                *pushButton_61 = nullptr, *pushButton_63 = nullptr, *pushButton_62 = nullptr,
                *pushButton_59 = nullptr, *pushButton_58 = nullptr, *pushButton_155 = nullptr,
                *pushButton_49 = nullptr, *pushButton_50 = nullptr, *pushButton_51 = nullptr,
                *pushButton_52 = nullptr, *pushButton_119 = nullptr, *pushButton_120 = nullptr,
                *pushButton_121 = nullptr, *pushButton_122 = nullptr, *pushButton_48 = nullptr;
    MyLED *led_8 = nullptr;
    QTextEdit *textEdit_4 = nullptr, *textEdit_13 = nullptr, *textEdit_14 = nullptr,
              *textEdit_7 = nullptr, *textEdit_29 = nullptr;
    QComboBox *comboBox_4 = nullptr, *comboBox_20 = nullptr, *comboBox_22 = nullptr,
              *comboBox_23 = nullptr, *comboBox_9 = nullptr;
    QCheckBox *checkBox_41 = nullptr, *checkBox_42 = nullptr, *checkBox_43 = nullptr,
              *checkBox_44 = nullptr, *checkBox_152 = nullptr, *checkBox_45 = nullptr,
              *checkBox_46 = nullptr, *checkBox_47 = nullptr, *checkBox_48 = nullptr,
              *checkBox_49 = nullptr, *checkBox_50 = nullptr, *checkBox_34 = nullptr,
              *checkBox_35 = nullptr, *checkBox_36 = nullptr, *checkBox_37 = nullptr,
              *checkBox_38 = nullptr, *checkBox_39 = nullptr, *checkBox_40 = nullptr;
    QRadioButton *radioButton_39 = nullptr, *radioButton_40 = nullptr, *radioButton_41 = nullptr,
                 *radioButton_42 = nullptr, *radioButton_43 = nullptr, *radioButton_44 = nullptr;
    // No single offset leads from page to page: label_421 is 21 above page 1's label_400, but
    // label_175 is only 1 above label_174.
    QLabel *label_175 = nullptr, *label_179 = nullptr, *label_421 = nullptr, *label_422 = nullptr,
           *label_423 = nullptr, *label_424 = nullptr, *label_425 = nullptr, *label_426 = nullptr,
           *label_427 = nullptr, *label_428 = nullptr, *label_429 = nullptr, *label_430 = nullptr,
           *label_431 = nullptr, *label_432 = nullptr, *label_433 = nullptr, *label_434 = nullptr,
           *label_435 = nullptr, *label_436 = nullptr, *label_437 = nullptr, *label_438 = nullptr,
           *label_439 = nullptr, *label_440 = nullptr, *label_441 = nullptr;
    // page 3, channel 3
    QFrame *frame_20 = nullptr, *frame_40 = nullptr, *frame_42 = nullptr, *frame_43 = nullptr,
           *frame_39 = nullptr, *frame_41 = nullptr;
    QPushButton *pushButton_64 = nullptr, *pushButton_65 = nullptr, *pushButton_70 = nullptr,
                *pushButton_71 = nullptr, *pushButton_73 = nullptr, *pushButton_72 = nullptr,
                *pushButton_69 = nullptr, *pushButton_68 = nullptr, *pushButton_156 = nullptr,
                *pushButton_124 = nullptr, *pushButton_125 = nullptr, *pushButton_126 = nullptr,
                *pushButton_127 = nullptr, *pushButton_128 = nullptr, *pushButton_129 = nullptr,
                *pushButton_130 = nullptr, *pushButton_131 = nullptr, *pushButton_123 = nullptr;
    MyLED *led_9 = nullptr;
    QTextEdit *textEdit_15 = nullptr, *textEdit_16 = nullptr, *textEdit_17 = nullptr,
              *textEdit_30 = nullptr, *textEdit_31 = nullptr;
    QComboBox *comboBox_6 = nullptr, *comboBox_24 = nullptr, *comboBox_25 = nullptr,
              *comboBox_26 = nullptr, *comboBox_27 = nullptr;
    QCheckBox *checkBox_58 = nullptr, *checkBox_59 = nullptr, *checkBox_60 = nullptr,
              *checkBox_61 = nullptr, *checkBox_153 = nullptr, *checkBox_62 = nullptr,
              *checkBox_63 = nullptr, *checkBox_64 = nullptr, *checkBox_65 = nullptr,
              *checkBox_66 = nullptr, *checkBox_67 = nullptr, *checkBox_51 = nullptr,
              *checkBox_52 = nullptr, *checkBox_53 = nullptr, *checkBox_54 = nullptr,
              *checkBox_55 = nullptr, *checkBox_56 = nullptr, *checkBox_57 = nullptr;
    QRadioButton *radioButton_45 = nullptr, *radioButton_46 = nullptr, *radioButton_47 = nullptr,
                 *radioButton_48 = nullptr, *radioButton_49 = nullptr, *radioButton_50 = nullptr;
    QLabel *label_176 = nullptr, *label_180 = nullptr, *label_442 = nullptr, *label_443 = nullptr,
           *label_444 = nullptr, *label_445 = nullptr, *label_446 = nullptr, *label_447 = nullptr,
           *label_448 = nullptr, *label_449 = nullptr, *label_450 = nullptr, *label_451 = nullptr,
           *label_452 = nullptr, *label_453 = nullptr, *label_454 = nullptr, *label_455 = nullptr,
           *label_456 = nullptr, *label_457 = nullptr, *label_458 = nullptr, *label_459 = nullptr,
           *label_460 = nullptr, *label_461 = nullptr, *label_462 = nullptr;
    // page 4, channel 4
    QFrame *frame_21 = nullptr, *frame_45 = nullptr, *frame_47 = nullptr, *frame_48 = nullptr,
           *frame_44 = nullptr, *frame_46 = nullptr;
    // The run skips a number: pushButton_80 is followed by pushButton_82.
    QPushButton *pushButton_74 = nullptr, *pushButton_75 = nullptr, *pushButton_80 = nullptr,
                *pushButton_82 = nullptr, *pushButton_84 = nullptr, *pushButton_83 = nullptr,
                *pushButton_79 = nullptr, *pushButton_78 = nullptr, *pushButton_157 = nullptr,
                *pushButton_133 = nullptr, *pushButton_134 = nullptr, *pushButton_135 = nullptr,
                *pushButton_136 = nullptr, *pushButton_137 = nullptr, *pushButton_138 = nullptr,
                *pushButton_139 = nullptr, *pushButton_140 = nullptr, *pushButton_132 = nullptr;
    MyLED *led_10 = nullptr;
    QTextEdit *textEdit_18 = nullptr, *textEdit_19 = nullptr, *textEdit_20 = nullptr,
              *textEdit_32 = nullptr, *textEdit_33 = nullptr;
    QComboBox *comboBox_8 = nullptr, *comboBox_28 = nullptr, *comboBox_29 = nullptr,
              *comboBox_30 = nullptr, *comboBox_31 = nullptr;
    QCheckBox *checkBox_75 = nullptr, *checkBox_76 = nullptr, *checkBox_77 = nullptr,
              *checkBox_78 = nullptr, *checkBox_154 = nullptr, *checkBox_79 = nullptr,
              *checkBox_80 = nullptr, *checkBox_81 = nullptr, *checkBox_82 = nullptr,
              *checkBox_83 = nullptr, *checkBox_84 = nullptr, *checkBox_68 = nullptr,
              *checkBox_69 = nullptr, *checkBox_70 = nullptr, *checkBox_71 = nullptr,
              *checkBox_72 = nullptr, *checkBox_73 = nullptr, *checkBox_74 = nullptr;
    QRadioButton *radioButton_51 = nullptr, *radioButton_52 = nullptr, *radioButton_53 = nullptr,
                 *radioButton_54 = nullptr, *radioButton_55 = nullptr, *radioButton_56 = nullptr;
    QLabel *label_177 = nullptr, *label_181 = nullptr, *label_463 = nullptr, *label_464 = nullptr,
           *label_465 = nullptr, *label_466 = nullptr, *label_467 = nullptr, *label_468 = nullptr,
           *label_469 = nullptr, *label_470 = nullptr, *label_471 = nullptr, *label_472 = nullptr,
           *label_473 = nullptr, *label_474 = nullptr, *label_475 = nullptr, *label_476 = nullptr,
           *label_477 = nullptr, *label_478 = nullptr, *label_479 = nullptr, *label_480 = nullptr,
           *label_481 = nullptr, *label_482 = nullptr, *label_483 = nullptr;
    // on tab_2 only: synchronises the four converters of the board
    QPushButton *pushButton_47 = nullptr;

    // Holds second copies of the pointers above, not other widgets. Code that replaces a widget
    // must store the new pointer in both places, or one of them dangles. The array follows the
    // channel constant, while the named blocks are written out for four pages, so a new channel
    // count needs both changed.
    Ai24PageWidgets ai24Page[KOVRA_AI24_CHANNEL_COUNT] = {};

    // The array comes without a length, so the caller must supply an entry for each page the
    // builder reads. The const lets the method add children to the pages but not swap the page
    // pointers.
    void setupAi24Form(QWidget *const *pages);
    // Needs the widgets in place, so it comes after setupAi24Form.
    void retranslateAi24Form();
};

#endif
