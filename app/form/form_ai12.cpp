/*
 * Builds the widgets of the AI-12 page at fixed positions and gives them their texts. Constant
 * tables hold the object names, geometry and captions, so one loop can build eight channel frames
 * that differ in names, position and channel number. setupAi12Form creates the widgets and stores
 * their pointers; retranslateAi12Form later writes the texts through those pointers, so setup has
 * to run first. The tables are tied together by position alone: the row is the channel index, and
 * the label entries follow the Label enum.
 */
#include "app/form/form_ai12.h"

#include <QTextDocument>

#include "widgets/myled.h"

using namespace ai12form;

namespace {

using ChannelNames = Channel<Name>;
// One token yields both the member pointer and the object name, so the two cannot drift apart and
// a misspelt member fails to compile. The braces turn the pair into the initialiser of one table
// entry.
#define W(x)                                                                                       \
    {                                                                                              \
        &Ui_Ai12Form::x, #x                                                                        \
    }

// Object names of the eight channel frames, one row per channel.
const ChannelNames kChannelNames[KOVRA_AI12_CHANNEL_COUNT] = {
    {W(frame_22),
     W(textEdit_21),
     W(comboBox_10),
     W(pushButton_92),
     W(pushButton_91),
     {W(label_502), W(label_503), W(label_504)}},
    {W(frame_23),
     W(textEdit_22),
     W(comboBox_11),
     W(pushButton_94),
     W(pushButton_93),
     {W(label_505), W(label_506), W(label_507)}},
    {W(frame_24),
     W(textEdit_23),
     W(comboBox_12),
     W(pushButton_98),
     W(pushButton_97),
     {W(label_508), W(label_509), W(label_510)}},
    {W(frame_25),
     W(textEdit_24),
     W(comboBox_13),
     W(pushButton_102),
     W(pushButton_101),
     {W(label_511), W(label_512), W(label_513)}},
    {W(frame_26),
     W(textEdit_25),
     W(comboBox_14),
     W(pushButton_106),
     W(pushButton_105),
     {W(label_514), W(label_515), W(label_516)}},
    {W(frame_27),
     W(textEdit_26),
     W(comboBox_15),
     W(pushButton_110),
     W(pushButton_109),
     {W(label_517), W(label_518), W(label_519)}},
    {W(frame_28),
     W(textEdit_27),
     W(comboBox_16),
     W(pushButton_114),
     W(pushButton_113),
     {W(label_520), W(label_521), W(label_522)}},
    {W(frame_29),
     W(textEdit_28),
     W(comboBox_17),
     W(pushButton_118),
     W(pushButton_117),
     {W(label_523), W(label_524), W(label_525)}},
};

// Entry i goes with kRateText[i]: radioButton_27 reads 1Hz and radioButton_32 reads 30Hz.
// Reordering one table without the other puts the wrong rate on a button.
const form::Named<Ui_Ai12Form, QRadioButton> kRateNames[6] = {
    W(radioButton_27), W(radioButton_28), W(radioButton_29),
    W(radioButton_30), W(radioButton_31), W(radioButton_32),
};
const char *const kRateText[6] = {"1Hz", "2Hz", "3Hz", "5Hz", "10Hz", "30Hz"};

#undef W

// inside a channel frame
const QRect kDisplayGeo(10, 36, 161, 51);
// The combo spans x 225 to 311. Set (225 to 265) and Get (271 to 311) share that span below it,
// which leaves 10 pixels to the right edge of the 321-pixel frame.
const QRect kGainGeo(225, 36, 86, 30);
const QRect kSetGeo(225, 86, 40, 40);
const QRect kGetGeo(271, 86, 40, 40);
struct Caption {
    QRect geo;
    int pointSize;
    bool bold;
};
// Indexed by ai12form::Label, like kLabelText and the label names. The unit starts at x 176, just
// right of the readout, which ends at 171.
const Caption kCaption[kLabels] = {
    {{10, 8, 200, 24}, 14, true},  // CHn Voltage
    {{225, 8, 86, 24}, 12, false}, // 外部PGA
    {{176, 52, 40, 26}, 16, true}, // mV
};
const char *const kLabelText[kLabels] = {"CH%1 Voltage", "外部PGA", "mV"};

} // namespace

// Reads pages[0] only. Each call creates new widgets and overwrites the stored pointers, so a
// second call would lay another set over the first.
void Ui_Ai12Form::setupAi12Form(QWidget *const *pages)
{
    QWidget *page = pages[0];

    // The page is the LED's Qt parent and deletes it; the member is a plain pointer that owns
    // nothing.
    led_11 = new MyLED(page);
    led_11->setObjectName(QStringLiteral("led_11"));
    led_11->setGeometry(QRect(40, 30, 20, 20));
    label_500 = form::label(page, "label_500", QRect(66, 28, 50, 24));
    pushButton_86 = form::button(page, "pushButton_86", QRect(20, 57, 61, 30));
    pushButton_85 = form::button(page, "pushButton_85", QRect(82, 57, 61, 30));

    label_501 = form::label(page, "label_501", QRect(180, 50, 90, 30));
    frame_36 = form::frame(page, "frame_36", QRect(270, 40, 421, 51));
    // Buttons are 68 pixels apart: the sixth starts at 10 + 68 * 5 = 350 and ends at 416, inside
    // the 421-pixel frame.
    for (int i = 0; i < 6; ++i)
        form::at(*this, kRateNames[i]) =
            form::radio(frame_36, kRateNames[i].name, QRect(10 + 68 * i, 12, 66, 28));

    // three frames to a row
    for (int k = 0; k < KOVRA_AI12_CHANNEL_COUNT; ++k) {
        const ChannelNames &n = kChannelNames[k];
        Ai12ChannelWidgets &w = ai12Channel[k];
        // Column is k % 3 and row is k / 3: channel 5 (k = 4) lands at x 10 + 330 = 340, y 110 +
        // 150 = 260.
        const QRect frameGeo(10 + 330 * (k % 3), 110 + 150 * (k / 3), 321, 141);
        // The frame comes first because w.frame is the parent of everything created below for this
        // channel.
        form::keep(*this, w.frame, n.frame, form::frame(page, n.frame.name, frameGeo));
        for (int i = 0; i < kLabels; ++i)
            form::keep(*this, w.label[i], n.label[i],
                       form::label(w.frame, n.label[i].name, kCaption[i].geo, kCaption[i].pointSize,
                                   kCaption[i].bold));
        form::keep(*this, w.display, n.display,
                   form::displayField(w.frame, n.display.name, kDisplayGeo, 24));
        form::keep(*this, w.gain, n.gain, form::combo(w.frame, n.gain.name, kGainGeo));
        form::keep(*this, w.set, n.set, form::button(w.frame, n.set.name, kSetGeo));
        form::keep(*this, w.get, n.get, form::button(w.frame, n.get.name, kGetGeo));
    }
}

void Ui_Ai12Form::retranslateAi12Form()
{
    label_500->setText(form::tr("采集"));
    label_501->setText(form::tr("显示刷新率"));
    pushButton_86->setText(form::tr("Start"));
    pushButton_85->setText(form::tr("Stop"));
    for (int i = 0; i < 6; ++i)
        (this->*kRateNames[i].member)->setText(form::tr(kRateText[i]));
    for (int k = 0; k < KOVRA_AI12_CHANNEL_COUNT; ++k) {
        const Ai12ChannelWidgets &w = ai12Channel[k];
        for (int i = 0; i < kLabels; ++i) {
            QString text = form::tr(kLabelText[i]);
            // QString::arg warns when the text has no place marker, so only captions with one get
            // the number. The test runs on the translated text; k = 0 gives CH1.
            if (text.contains(QLatin1String("%1")))
                text = text.arg(k + 1);
            w.label[i]->setText(text);
        }
        w.set->setText(form::tr("Set"));
        w.get->setText(form::tr("Get"));
    }
}
