// Page 0, "系统配置/自检": board handshakes, channel self-check results, the
// memory check and the operation panel with the clock.
#include "app/form/form_selfcheck.h"

namespace {

using F = Ui_SelfCheckForm;
// Pairs a pointer to a form member with the widget's object name. The tables can thus be constant:
// they say which member to fill, and form::at applies that to the form at hand.
template <typename W> using Named = form::Named<F, W>;
// Makes both halves from one token, so the object name cannot drift from the member: N(frame_8)
// becomes {&F::frame_8, "frame_8"}. A misspelt member fails to compile.
#define N(x)                                                                                       \
    {                                                                                              \
        &F::x, #x                                                                                  \
    }

// A frame with its title label just above it, outside the frame.
struct TitledFrame {
    Named<QFrame> frame;
    // In page coordinates. The size also steers what goes inside: the height picks the layout of a
    // handshake frame, and width and height set the rows of a result frame.
    QRect geo;
    Named<QLabel> title;
    const char *text;
};

// Same left edge and width as the frame, 25 pixels high, with a gap of 3 pixels below: a frame at
// y 40 has its title from y 12 to y 37. A frame placed above y 28 would push its title off the top
// of the page.
QRect titleAbove(const QRect &frame)
{
    return QRect(frame.x(), frame.y() - 28, frame.width(), 25);
}

// Board handshake frames: connected box, OK and fault radios, the "握手" button
// and the fault code under its caption "故障代码".
struct HandshakeRow {
    TitledFrame box;
    Named<QCheckBox> connected;
    Named<QRadioButton> ok, fault;
    Named<QPushButton> button;
    Named<QLabel> caption;
    Named<QTextEdit> code;
};

// Fields are matched by position, so ok must come before fault: both are radios, and a swap would
// still compile. Look names up in the row instead of computing them, since the frame numbers run
// 8, 9, 10, 12, 17.
const HandshakeRow kHandshakes[] = {
    {{N(frame_8), {10, 40, 361, 91}, N(label), "AI-24-4CH数采板配置"},
     N(checkBox_4),
     N(radioButton_15),
     N(radioButton_16),
     N(pushButton_2),
     N(label_18),
     N(textEdit_8)},
    {{N(frame_9), {381, 39, 361, 91}, N(label_2), "AI-12-8CH数采板配置"},
     N(checkBox_5),
     N(radioButton_17),
     N(radioButton_18),
     N(pushButton_3),
     N(label_19),
     N(textEdit_9)},
    {{N(frame_10), {10, 160, 361, 91}, N(label_4), "AO-16-12CH模拟输出板1#配置"},
     N(checkBox_8),
     N(radioButton_19),
     N(radioButton_20),
     N(pushButton_23),
     N(label_20),
     N(textEdit_10)},
    {{N(frame_12), {381, 159, 361, 91}, N(label_5), "AO-16-12CH模拟输出板2#配置"},
     N(checkBox_9),
     N(radioButton_21),
     N(radioButton_22),
     N(pushButton_24),
     N(label_21),
     N(textEdit_11)},
    {{N(frame_17), {750, 40, 260, 211}, N(label_6), "DO-24CH开关输出板配置"},
     N(checkBox_10),
     N(radioButton_25),
     N(radioButton_26),
     N(pushButton_25),
     N(label_22),
     N(textEdit_12)},
};

// Positions inside a handshake frame: the wide frames hold two rows, the tall
// DO-24 frame stacks its controls.
struct HandshakePlaces {
    QRect connected, ok, fault, button, caption, code;
};
// For the frames of 361 by 91: the fault radio ends at x 351 and the second row at y 81, which
// leaves 10 pixels at the right and at the bottom.
const HandshakePlaces kWidePlaces = {{10, 10, 101, 31}, {120, 10, 111, 31}, {240, 10, 111, 31},
                                     {10, 50, 101, 31}, {130, 50, 81, 31},  {220, 50, 121, 31}};
// For the frame of 260 by 211, where three controls side by side would run past the right edge.
// The values follow the field order, not the order on screen: the button is fourth here but stands
// lowest, at y 165, under the code row at y 105.
const HandshakePlaces kTallPlaces = {{10, 10, 101, 31},  {10, 55, 111, 31}, {130, 55, 111, 31},
                                     {10, 165, 101, 31}, {10, 105, 81, 31}, {100, 105, 141, 31}};

// Channel self-check result frames: OK and fault radios and the box
// "接收收据不正确".
struct ResultRow {
    TitledFrame box;
    Named<QRadioButton> ok, fault;
    Named<QCheckBox> wrongData;
};

// Two lines of four frames, at y 320 and y 440. The numbers in the names do not run with the rows:
// CAN2 has checkBox_6, while RS232-1 after it has checkBox_3.
const ResultRow kResults[] = {
    {{N(frame), {8, 320, 191, 81}, N(label_7), "CAN1 自检结果"},
     N(radioButton),
     N(radioButton_2),
     N(checkBox_2)},
    {{N(frame_2), {204, 320, 191, 81}, N(label_8), "CAN2 自检结果"},
     N(radioButton_3),
     N(radioButton_4),
     N(checkBox_6)},
    {{N(frame_3), {399, 320, 191, 81}, N(label_9), "RS232-1 自检结果"},
     N(radioButton_5),
     N(radioButton_6),
     N(checkBox_3)},
    {{N(frame_7), {595, 320, 191, 81}, N(label_10), "RS232-2自检结果"},
     N(radioButton_13),
     N(radioButton_14),
     N(checkBox_7)},
    {{N(frame_11), {8, 440, 191, 91}, N(label_11), "RS485-1 自检结果"},
     N(radioButton_23),
     N(radioButton_24),
     N(checkBox_33)},
    {{N(frame_4), {206, 440, 191, 91}, N(label_12), "RS485-2 自检结果"},
     N(radioButton_7),
     N(radioButton_8),
     N(checkBox_12)},
    {{N(frame_5), {403, 440, 191, 91}, N(label_13), "RS485-3 自检结果"},
     N(radioButton_9),
     N(radioButton_10),
     N(checkBox_14)},
    {{N(frame_6), {600, 440, 181, 91}, N(label_14), "RS485-4 自检结果"},
     N(radioButton_11),
     N(radioButton_12),
     N(checkBox_16)},
};

const TitledFrame kMemoryFrame = {N(frame_56), {510, 570, 271, 71}, N(label_15), "双口RAM校验"};
const TitledFrame kPanelFrame = {N(frame_55), {790, 320, 221, 321}, N(label_17), "操作"};

// Labels and buttons with a fixed text, in the operation panel and on the page.
struct TextRow {
    Named<QLabel> label;
    const char *text;
};
// Used for the texts only. The labels themselves are created one by one in setupSelfCheckForm(),
// so a row added here needs its label built there too, or setText() is called through a null
// pointer.
const TextRow kPanelTexts[] = {
    {N(label_23), "计秒："},
    {N(label_24), "软件版本V2.0"},
    {N(label_25), "20171229"},
};

struct ButtonRow {
    Named<QPushButton> button;
    QRect geo;
    const char *text;
};
// Positions count from the corner of the panel frame. The gap from y 111 to y 268 is filled by the
// clock line and the two version labels, so moving a button means checking those as well.
const ButtonRow kPanelButtons[] = {
    {N(pushButton), {20, 15, 181, 41}, "获取自检结果"},
    {N(pushButton_81), {20, 70, 181, 41}, "清除全部自检结果"},
    {N(pushButton_4), {20, 268, 181, 41}, "退出"},
};

#undef N

// The title is put on the page because it lies outside the frame. The frame is both stored in the
// form and returned, so that the caller can use it as parent for the controls inside.
QFrame *buildFrame(F &f, QWidget *page, const TitledFrame &t)
{
    form::at(f, t.title) = form::label(page, t.title.name, titleAbove(t.geo));
    return form::at(f, t.frame) = form::frame(page, t.frame.name, t.geo);
}

// Goes through the title pointer that buildFrame() stored, so it can only run after it.
void retranslateFrame(F &f, const TitledFrame &t)
{
    form::at(f, t.title)->setText(form::tr(t.text));
}

} // namespace

// Reads pages[0] only, and fills the members that are null until then. Controls are built on their
// frame, so their coordinates are relative to it. Qt parents delete their children: once the page
// is destroyed, the pointers kept here dangle.
void Ui_SelfCheckForm::setupSelfCheckForm(QWidget *const *pages)
{
    QWidget *page = pages[0];
    F &f = *this;

    for (const HandshakeRow &r : kHandshakes) {
        QFrame *box = buildFrame(f, page, r.box);
        // The height alone decides: 211 takes the tall layout, 91 the wide one. Raising a wide
        // frame above 100 would therefore also move its controls.
        const HandshakePlaces &at = r.box.geo.height() > 100 ? kTallPlaces : kWidePlaces;
        form::at(f, r.connected) = form::checkBox(box, r.connected.name, at.connected);
        // Qt makes radios under one parent exclude each other by default, so the pair in each
        // frame works apart from those of the other boards.
        form::at(f, r.ok) = form::radio(box, r.ok.name, at.ok);
        form::at(f, r.fault) = form::radio(box, r.fault.name, at.fault);
        form::at(f, r.button) = form::button(box, r.button.name, at.button);
        form::at(f, r.caption) = form::label(box, r.caption.name, at.caption);
        form::at(f, r.code) = form::entryField(box, r.code.name, at.code);
    }

    // the three controls of a result frame stand one under the other: two
    // radios side by side would not fit the 181 pixels of frame_6
    for (const ResultRow &r : kResults) {
        QFrame *box = buildFrame(f, page, r.box);
        // A height of 81 gives a step of 25, with rows at y 3, 28 and 53, ending at 78. For 91 the
        // division rounds 85 / 3 down to 28, with rows at 3, 31 and 59, ending at 87.
        const int w = r.box.geo.width() - 16, step = (r.box.geo.height() - 6) / 3;
        form::at(f, r.ok) = form::radio(box, r.ok.name, QRect(8, 3, w, step));
        form::at(f, r.fault) = form::radio(box, r.fault.name, QRect(8, 3 + step, w, step));
        form::at(f, r.wrongData) =
            form::checkBox(box, r.wrongData.name, QRect(8, 3 + 2 * step, w, step));
    }

    QFrame *memory = buildFrame(f, page, kMemoryFrame);
    label_16 = form::label(memory, "label_16", QRect(15, 20, 241, 31));
    label_16->setFrameShape(QFrame::Box);
    label_16->setFrameShadow(QFrame::Raised);

    QFrame *panel = buildFrame(f, page, kPanelFrame);
    for (const ButtonRow &b : kPanelButtons)
        form::at(f, b.button) = form::button(panel, b.button.name, b.geo);
    label_23 = form::label(panel, "label_23", QRect(8, 128, 55, 41));
    label_32 = form::label(panel, "label_32", QRect(62, 128, 151, 41), 24);
    label_32->setFrameShape(QFrame::Box);
    label_32->setFrameShadow(QFrame::Plain);
    label_32->setLineWidth(2);
    label_32->setAlignment(Qt::AlignCenter);
    label_32->setScaledContents(true);
    label_24 = form::label(panel, "label_24", QRect(20, 182, 181, 28));
    label_25 = form::label(panel, "label_25", QRect(20, 212, 181, 28));

    // These two stand on the page itself; label_3 ends at x 481, short of the memory frame that
    // begins at x 510.
    label_26 = form::label(page, "label_26", QRect(20, 580, 81, 25));
    label_3 = form::label(page, "label_3", QRect(20, 610, 461, 30));
    label_3->setFrameShape(QFrame::StyledPanel);
}

// Needs setupSelfCheckForm() to have run, as no pointer is checked. A later call also puts the
// clock, the status line and the memory result back to the texts below, whatever they show by
// then.
void Ui_SelfCheckForm::retranslateSelfCheckForm()
{
    F &f = *this;
    for (const HandshakeRow &r : kHandshakes) {
        retranslateFrame(f, r.box);
        form::at(f, r.connected)->setText(form::tr("已连接"));
        form::at(f, r.ok)->setText(form::tr("自检正常"));
        form::at(f, r.fault)->setText(form::tr("自检故障"));
        form::at(f, r.button)->setText(form::tr("握手"));
        form::at(f, r.caption)->setText(form::tr("故障代码"));
    }
    for (const ResultRow &r : kResults) {
        retranslateFrame(f, r.box);
        form::at(f, r.ok)->setText(form::tr("自检正常"));
        form::at(f, r.fault)->setText(form::tr("自检故障"));
        form::at(f, r.wrongData)->setText(form::tr("接收收据不正确"));
    }
    retranslateFrame(f, kMemoryFrame);
    retranslateFrame(f, kPanelFrame);
    for (const ButtonRow &b : kPanelButtons)
        form::at(f, b.button)->setText(form::tr(b.text));
    for (const TextRow &t : kPanelTexts)
        form::at(f, t.label)->setText(form::tr(t.text));
    label_16->setText(form::tr("内存校验错误！"));
    label_32->setText(form::tr("00:00:00"));
    label_26->setText(form::tr("状态："));
    label_3->setText(form::tr("自检中..."));
}
