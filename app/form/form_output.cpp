/*
 * Builds the analogue output page and the digital page from two tables, and sets their captions.
 * Analogue widgets go through form::keep into aoBoard, one group per board; digital widgets have
 * no group and are reached through the member pointers in kDioRows. setupOutputForm must run
 * before retranslateOutputForm, which uses the pointers unchecked. dioBox lets other code find a
 * digital check box by row and channel without knowing its object name.
 */
#include "app/form/form_output.h"

namespace {

using F = Ui_OutputForm;
template <typename W> using N = form::Named<F, W>;
// clang-format off
#define W_(x) {&F::x, #x}
// clang-format on

// One AO board: an operation frame and, 170 px below it, the frame of its twelve open-circuit
// boxes, each frame titled by a label above it.
struct AoRow {
    int y; // top of the operation frame on the page
    // The check boxes are listed by channel, and their numbers do not follow it: on the first
    // board CH7 is checkBox_96 and CH8 is checkBox_94.
    aoform::Board<N> names;
    const char *opText, *statusText;
};

// clang-format off
const AoRow kAoRows[KOVRA_AO_BOARD_COUNT] = {
    {46,
     {W_(frame_49),
     W_(frame_50),
     W_(label_700),
     W_(label_701),
     W_(label_702),
     W_(label_703),
     W_(label_704),
     W_(comboBox_32),
     W_(doubleSpinBox),
     W_(pushButton_56),
     W_(pushButton_57),
     W_(pushButton_66),
     {W_(checkBox_85), W_(checkBox_86), W_(checkBox_87), W_(checkBox_88), W_(checkBox_89),
      W_(checkBox_90), W_(checkBox_96), W_(checkBox_94), W_(checkBox_93), W_(checkBox_95),
      W_(checkBox_92), W_(checkBox_91)}},
     "AO 4~20mA输出1#板操作",
     "AO 4~20mA输出1#板12通道状态"},
    {386,
     {W_(frame_70),
     W_(frame_71),
     W_(label_705),
     W_(label_706),
     W_(label_707),
     W_(label_708),
     W_(label_709),
     W_(comboBox_33),
     W_(doubleSpinBox_2),
     W_(pushButton_158),
     W_(pushButton_159),
     W_(pushButton_160),
     {W_(checkBox_155), W_(checkBox_156), W_(checkBox_157), W_(checkBox_158), W_(checkBox_159),
      W_(checkBox_160), W_(checkBox_166), W_(checkBox_164), W_(checkBox_163), W_(checkBox_165),
      W_(checkBox_162), W_(checkBox_161)}},
     "AO 4~20mA输出2#板操作",
     "AO 4~20mA输出2#板12通道状态"},
};
// clang-format on

// One digital row: a frame titled by a label above it, a button and up to 24 channel boxes,
// eight to a row, 60 px apart.
struct DioRow {
    QRect geo;
    int fontSize; // of the frame and its boxes; the button stays 12 pt
    N<QFrame> frame;
    N<QLabel> title;
    N<QPushButton> button;
    // How many entries of box are filled. The 8-channel rows name only box[0] to box[7], so loops
    // must stop here and not at the array's length.
    int channels;
    N<QCheckBox> box[KOVRA_DO24_OUTPUT_COUNT]; // channel order CH1 ... CH24, the longest row
    const char *titleText, *buttonText;
};

// clang-format off
const DioRow kDioRows[] = {
    {QRect(21, 46, 661, 81),
     12,
     W_(frame_51),
     W_(label_710),
     W_(pushButton_67),
     8,
     {W_(checkBox_97), W_(checkBox_98), W_(checkBox_99), W_(checkBox_100), W_(checkBox_101),
      W_(checkBox_102), W_(checkBox_104), W_(checkBox_103)},
     "CPU单元8路DI状态",
     "获取"},
    {QRect(20, 165, 661, 81),
     12,
     W_(frame_52),
     W_(label_711),
     W_(pushButton_76),
     8,
     {W_(checkBox_105), W_(checkBox_106), W_(checkBox_107), W_(checkBox_108), W_(checkBox_109),
      W_(checkBox_110), W_(checkBox_112), W_(checkBox_111)},
     "CPU单元8路DO状态",
     "输出"},
    {QRect(20, 290, 661, 211),
     10,
     W_(frame_53),
     W_(label_712),
     W_(pushButton_77),
     24,
     {W_(checkBox_113), W_(checkBox_114), W_(checkBox_115), W_(checkBox_116), W_(checkBox_117),
      W_(checkBox_118), W_(checkBox_120), W_(checkBox_119), W_(checkBox_122), W_(checkBox_126),
      W_(checkBox_124), W_(checkBox_121), W_(checkBox_128), W_(checkBox_127), W_(checkBox_125),
      W_(checkBox_123), W_(checkBox_130), W_(checkBox_134), W_(checkBox_132), W_(checkBox_129),
      W_(checkBox_136), W_(checkBox_135), W_(checkBox_133), W_(checkBox_131)},
     "DO24板24路DO状态",
     "输出"},
};
// clang-format on

#undef W_

// A frame title stands just above its frame, outside it.
QRect titleAbove(const QRect &frame)
{
    // The label is 21 px high and starts 26 px up, which leaves a 5 px gap: a frame at y 46 gets
    // its title at y 20. The width of 400 does not depend on the frame.
    return QRect(frame.x(), frame.y() - 26, 400, 21);
}

} // namespace

// Takes the analogue page as pages[0] and the digital page as pages[1]. Each call creates new
// widgets, so it is meant to run once per form.
void Ui_OutputForm::setupOutputForm(QWidget *const *pages)
{
    using form::at;
    QWidget *ao = pages[0];
    for (int i = 0; i < KOVRA_AO_BOARD_COUNT; ++i) {
        const aoform::Board<N> &r = kAoRows[i].names;
        AoBoardWidgets &g = aoBoard[i];
        // For the first board the operation frame covers y 46 to 167 and the status frame 216 to
        // 347, its title starting at 190. The second board's title starts at 360, so the two
        // blocks do not overlap.
        const QRect opGeo(21, kAoRows[i].y, 381, 121), statusGeo(21, kAoRows[i].y + 170, 791, 131);
        form::keep(*this, g.opTitle, r.opTitle, form::label(ao, r.opTitle.name, titleAbove(opGeo)));
        QFrame *op = form::keep(*this, g.op, r.op, form::frame(ao, r.op.name, opGeo));
        form::keep(*this, g.channelCaption, r.channelCaption,
                   form::label(op, r.channelCaption.name, QRect(10, 15, 81, 21)));
        form::keep(*this, g.channel, r.channel,
                   form::combo(op, r.channel.name, QRect(100, 10, 71, 31)));
        form::keep(*this, g.currentCaption, r.currentCaption,
                   form::label(op, r.currentCaption.name, QRect(10, 70, 81, 21)));
        // Four decimals, limited to 4.0 to 20.0, the span of a 4 to 20 mA output.
        form::keep(*this, g.current, r.current,
                   form::doubleSpinBox(op, r.current.name, QRect(100, 65, 121, 31), 4, 4.0, 20.0));
        form::keep(*this, g.unit, r.unit, form::label(op, r.unit.name, QRect(228, 70, 31, 21)));
        form::keep(*this, g.output, r.output,
                   form::button(op, r.output.name, QRect(268, 10, 101, 31)));
        form::keep(*this, g.clear, r.clear,
                   form::button(op, r.clear.name, QRect(268, 65, 101, 31)));

        form::keep(*this, g.statusTitle, r.statusTitle,
                   form::label(ao, r.statusTitle.name, titleAbove(statusGeo)));
        QFrame *status =
            form::keep(*this, g.status, r.status, form::frame(ao, r.status.name, statusGeo));
        for (int ch = 0; ch < KOVRA_AO_OUTPUT_COUNT; ++ch) {
            // Two rows of six: ch 7, shown as CH8, gets x = 30 + 100 * 1 = 130 and y = 80. The
            // sixth column ends at x 630, clear of the button at 660.
            const QRect geo(30 + 100 * (ch % 6), ch < 6 ? 25 : 80, 100, 31);
            form::keep(*this, g.open[ch], r.open[ch], form::checkBox(status, r.open[ch].name, geo));
        }
        form::keep(*this, g.read, r.read,
                   form::button(status, r.read.name, QRect(660, 50, 101, 31)));
    }

    QWidget *dio = pages[1];
    for (const DioRow &r : kDioRows) {
        // at() yields the named member itself, so the assignment stores the new widget there.
        at(*this, r.title) = form::label(dio, r.title.name, titleAbove(r.geo));
        QFrame *frame = at(*this, r.frame) = form::frame(dio, r.frame.name, r.geo);
        frame->setFont(form::font(r.fontSize));
        for (int ch = 0; ch < r.channels; ++ch) {
            // Eight to a row: ch 17 is column 1 of row 2, so x = 90 and y = 25 + 130 = 155. A
            // width of 58 leaves 2 px between neighbours, and the last column ends at 508, left of
            // the button at 530.
            const QRect geo(30 + 60 * (ch % 8), 25 + 65 * (ch / 8), 58, 31);
            at(*this, r.box[ch]) = form::checkBox(frame, r.box[ch].name, geo);
        }
        // Level with the boxes when there is one row; with three rows, 90 is the y of the middle
        // one (25 + 65).
        const int buttonY = r.channels > 8 ? 90 : 25;
        QPushButton *b = at(*this, r.button) =
            form::button(frame, r.button.name, QRect(530, buttonY, 101, 31));
        // Set on the button itself so that it does not take the frame's font, which is 10 pt on
        // the 24-channel row.
        b->setFont(form::font(12));
    }
}

void Ui_OutputForm::retranslateOutputForm()
{
    using form::at;
    using form::tr;
    for (int i = 0; i < KOVRA_AO_BOARD_COUNT; ++i) {
        const AoBoardWidgets &g = aoBoard[i];
        g.opTitle->setText(tr(kAoRows[i].opText));
        g.statusTitle->setText(tr(kAoRows[i].statusText));
        g.channelCaption->setText(tr("通道选择"));
        g.currentCaption->setText(tr("电流值"));
        g.unit->setText(tr("mA"));
        g.output->setText(tr("输出"));
        g.clear->setText(tr("清零"));
        g.read->setText(tr("获取"));
        // The number goes in after translation, so one translated text serves all channels; ch
        // counts from 0, the caption from 1.
        for (int ch = 0; ch < KOVRA_AO_OUTPUT_COUNT; ++ch)
            g.open[ch]->setText(tr("CH%1 开路").arg(ch + 1));
    }
    for (const DioRow &r : kDioRows) {
        at(*this, r.title)->setText(tr(r.titleText));
        at(*this, r.button)->setText(tr(r.buttonText));
        // "CH1" and the like read the same in every language and bypass tr().
        for (int ch = 0; ch < r.channels; ++ch)
            at(*this, r.box[ch])->setText(QStringLiteral("CH%1").arg(ch + 1));
    }
}

// Rows count from 0 in the order of kDioRows, channels from 1 as in the captions. Out-of-range
// arguments give nullptr, and so does a valid pair before setupOutputForm has run, so callers must
// check the result.
QCheckBox *Ui_OutputForm::dioBox(int row, int channel) const
{
    // The row is tested first because the last test reads kDioRows[row]. The literal 2 is the last
    // row of the table and must grow with it. Channel 9 is refused on row 0, which has 8 channels,
    // but accepted on row 2.
    if (row < 0 || row > 2 || channel < 1 || channel > kDioRows[row].channels)
        return nullptr;
    // Channel 9 of row 2 reads box[8], which names checkBox_122.
    return this->*kDioRows[row].box[channel - 1].member;
}
