/*
 * Builds the two CAN pages and sets their captions. kCanRows has one row per channel, listing a
 * member pointer and an object name for each widget in the field order of canform::Page; swapping
 * two entries of the same widget type still compiles, but mixes up the widgets. setupCanForm walks
 * the rows, creates the widgets and fills canPage, and retranslateCanForm then works through
 * canPage alone, so setup must come first.
 */
#include "app/form/form_can.h"

namespace {

using F = Ui_CanForm;
// Leaves only the widget type open, so it fits Page's Slot parameter. W_ makes both halves from
// one token: W_(spinBox) becomes {&F::spinBox, "spinBox"}, so member and object name cannot drift
// apart.
template <typename W> using N = form::Named<F, W>;
// clang-format off
#define W_(x) {&F::x, #x}
// clang-format on

// clang-format off
const canform::Page<N> kCanRows[KOVRA_CAN_CHANNEL_COUNT] = {
    {W_(label_720), W_(label_721), W_(frame_32), W_(listWidget), W_(checkBox_31),
     W_(pushButton_33), W_(frame_35), W_(checkBox_167), W_(label_722), W_(spinBox_8),
     W_(checkBox_32), W_(spinBox), W_(label_725), W_(pushButton_87), W_(label_726),
     W_(comboBox_34), W_(label_727), W_(pushButton_104), W_(label_723), W_(textEdit_34),
     W_(label_724), W_(textEdit_35), W_(listWidget_2), W_(pushButton_34)},
    {W_(label_730), W_(label_731), W_(frame_54), W_(listWidget_3), W_(checkBox_138),
     W_(pushButton_142), W_(frame_57), W_(checkBox_168), W_(label_732), W_(spinBox_9),
     W_(checkBox_137), W_(spinBox_10), W_(label_735), W_(pushButton_100), W_(label_736),
     W_(comboBox_35), W_(label_737), W_(pushButton_107), W_(label_733), W_(textEdit_36),
     W_(label_734), W_(textEdit_37), W_(listWidget_4), W_(pushButton_103)},
};
// clang-format on

#undef W_

} // namespace

// Row 0 carries the CAN1 names, so pages[0] must be the CAN1 page and pages[1] the CAN2 page. Call
// it once: a second call would create another set of widgets on the same pages and overwrite the
// pointers to the first.
void Ui_CanForm::setupCanForm(QWidget *const *pages)
{
    using form::at;
    for (int i = 0; i < KOVRA_CAN_CHANNEL_COUNT; ++i) {
        const canform::Page<N> &r = kCanRows[i];
        QWidget *page = pages[i];
        // A reference, so that the pointers land in canPage itself and not in a local copy.
        CanPageWidgets &g = canPage[i];

        form::keep(*this, g.rxTitle, r.rxTitle,
                   form::label(page, r.rxTitle.name, QRect(20, 20, 91, 21)));
        // on the page itself, outside any frame: 12 pt like the window, not the tabs' 16 pt
        form::keep(*this, g.display, r.display,
                   form::checkBox(page, r.display.name, QRect(110, 18, 121, 25)));
        g.display->setFont(form::font(12));
        form::keep(*this, g.rxClear, r.rxClear,
                   form::button(page, r.rxClear.name, QRect(830, 10, 101, 31)));
        g.rxClear->setFont(form::font(12));
        // The frame is kept in a local because the log is created inside it, with coordinates
        // counted from the frame's corner: (10, 10) there is (30, 60) on the page. The log's 931
        // by 271 leaves a 10 px border all round.
        QFrame *rx = form::keep(*this, g.rxFrame, r.rxFrame,
                                form::frame(page, r.rxFrame.name, QRect(20, 50, 951, 291)));
        form::keep(*this, g.rxLog, r.rxLog,
                   form::logList(rx, r.rxLog.name, QRect(10, 10, 931, 271)));

        form::keep(*this, g.txTitle, r.txTitle,
                   form::label(page, r.txTitle.name, QRect(20, 350, 91, 21)));
        QFrame *tx = form::keep(*this, g.txFrame, r.txFrame,
                                form::frame(page, r.txFrame.name, QRect(20, 380, 951, 261)));
        form::keep(*this, g.frameType, r.frameType,
                   form::checkBox(tx, r.frameType.name, QRect(20, 22, 131, 25)));
        g.frameType->setCheckable(true);
        form::keep(*this, g.dlcCaption, r.dlcCaption,
                   form::label(tx, r.dlcCaption.name, QRect(160, 24, 44, 21)));
        // Range 1 to 8, starting at 8; a classic CAN frame carries at most eight data bytes.
        form::keep(*this, g.dlc, r.dlc,
                   form::spinBox(tx, r.dlc.name, QRect(204, 20, 41, 30), 1, 8, 8));
        form::keep(*this, g.autoSend, r.autoSend,
                   form::checkBox(tx, r.autoSend.name, QRect(270, 21, 105, 25)));
        // Range 10 to 10000 with 1000 to start, in the milliseconds that msUnit shows beside it:
        // one frame a second by default.
        form::keep(*this, g.interval, r.interval,
                   form::spinBox(tx, r.interval.name, QRect(380, 18, 101, 30), 10, 10000, 1000));
        form::keep(*this, g.msUnit, r.msUnit,
                   form::label(tx, r.msUnit.name, QRect(485, 24, 25, 21)));
        form::keep(*this, g.send, r.send, form::button(tx, r.send.name, QRect(520, 16, 101, 31)));
        form::keep(*this, g.rateCaption, r.rateCaption,
                   form::label(tx, r.rateCaption.name, QRect(646, 20, 61, 21)));
        // Only a name and a place are given; no bit rates are added here.
        form::keep(*this, g.bitRate, r.bitRate,
                   form::combo(tx, r.bitRate.name, QRect(708, 15, 101, 31)));
        form::keep(*this, g.rateUnit, r.rateUnit,
                   form::label(tx, r.rateUnit.name, QRect(812, 20, 36, 21)));
        form::keep(*this, g.setRate, r.setRate,
                   form::button(tx, r.setRate.name, QRect(850, 15, 50, 31)));
        form::keep(*this, g.idCaption, r.idCaption,
                   form::label(tx, r.idCaption.name, QRect(20, 65, 36, 21)));
        form::keep(*this, g.id, r.id, form::entryField(tx, r.id.name, QRect(60, 60, 111, 31)));
        form::keep(*this, g.dataCaption, r.dataCaption,
                   form::label(tx, r.dataCaption.name, QRect(180, 65, 56, 21)));
        form::keep(*this, g.data, r.data,
                   form::entryField(tx, r.data.name, QRect(240, 60, 381, 31)));
        form::keep(*this, g.txClear, r.txClear,
                   form::button(tx, r.txClear.name, QRect(830, 80, 101, 31)));
        form::keep(*this, g.txLog, r.txLog,
                   form::logList(tx, r.txLog.name, QRect(10, 120, 931, 131)));
        // every item is one line in the list's font: the view need not measure each item it
        // adds, which at full receive rate was half the GUI thread's time
        g.rxLog->setUniformItemSizes(true);
        // Qt then applies one item's size to all of them, so an entry with a line break or a
        // larger font would be laid out wrongly in either log.
        g.txLog->setUniformItemSizes(true);
    }
}

// Uses every pointer without a null check, so setupCanForm must have run. It only replaces texts,
// so it can be called again after a change of language.
void Ui_CanForm::retranslateCanForm()
{
    using form::tr;
    for (const CanPageWidgets &g : canPage) {
        g.rxTitle->setText(tr("接收数据："));
        g.txTitle->setText(tr("发送数据："));
        g.display->setText(tr("显示/禁止"));
        g.rxClear->setText(tr("清除"));
        g.frameType->setText(tr("标准帧/扩展帧"));
        g.dlcCaption->setText(tr("DLC="));
        g.autoSend->setText(tr("自动/手动"));
        g.msUnit->setText(tr("ms"));
        g.send->setText(tr("发送"));
        g.rateCaption->setText(tr("波特率"));
        g.rateUnit->setText(tr("kbps"));
        g.setRate->setText(tr("Set"));
        g.idCaption->setText(tr("ID="));
        g.dataCaption->setText(tr("DATA="));
        g.txClear->setText(tr("清除"));
    }
}
