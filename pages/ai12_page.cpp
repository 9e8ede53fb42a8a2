// The AI-12 page: synchronous start and stop of the eight channels, their filtered voltage
// display in millivolts at a selectable rate, and each channel's external gain. One
// implementation serves the eight channels; their slots and named methods are one-line forwards.
#include "pages/ai12_page.h"

#include <QStatusBar>
#include <QTimer>

#include <cmath>
#include <cstdio>

#include "app/mainwindow.h"
#include "app/ui_mainwindow.h"
#include "widgets/myled.h"

namespace {

constexpr int kChannels = KOVRA_AI12_CHANNEL_COUNT;
constexpr int kLedIntervalMs = 1000;
constexpr int kFilterSamples = 250; // the display always evaluates the front of the buffer

// gain code of each combo entry "x1", "x10", "x100", "x1000": one bit per decade
constexpr uint16_t kGainCode[] = {1, 2, 4, 8};
constexpr int kGains = sizeof kGainCode / sizeof kGainCode[0];
constexpr int32_t kRateHz[] = {1, 2, 3, 5, 10, 30};

void report(MainWindow *window, const QString &text)
{
    window->statusBar()->showMessage(text, 0);
}

void encodeGain(Ai12PageRow &c)
{
    const int i = c.w->gain->currentIndex();
    *c.gain = i >= 0 && i < kGains ? kGainCode[i] : kGainCode[0];
}

void decodeGain(Ai12PageRow &c)
{
    int index = 0; // a code the table does not know shows "x1"
    for (int i = 0; i < kGains; ++i)
        if (*c.gain == kGainCode[i])
            index = i;
    c.w->gain->setCurrentIndex(index);
}

void setGain(Ai12PageRow &c)
{
    report(c.window, form::tr("AI-12-8CH数采板 CH%1 设置外部PGA增益...").arg(c.api));
    encodeGain(c);
    KOVRASetAI12ExtPgaGain(c.api, *c.gain & 0xFF); // the code travels as one byte
}

void getGain(Ai12PageRow &c)
{
    report(c.window, form::tr("AI-12-8CH数采板 CH%1 获取外部PGA增益...").arg(c.api));
    KOVRAGetAI12AdcExtPgaGainCmd(c.api);
    *c.gain = static_cast<uint16_t>(KOVRAGetAI12AdcExtPgaGain(c.api));
    decodeGain(c);
}

// The buffer is filtered (and reordered) under the lock its receive function fills it under;
// the text is formatted after the lock is released.
void refresh(Ai12PageRow &c)
{
    float v;
    {
        std::lock_guard<std::mutex> hold(c.rx->lock);
        v = c.window->FilterCal(*c.rx->buf, kFilterSamples);
    }
    char text[48];
    const float mv = v * 1000.0f;
    if (std::isfinite(mv))
        snprintf(text, sizeof text, "%5.2f", static_cast<double>(mv));
    else
        snprintf(text, sizeof text, "%s", "--.--");
    c.w->display->setPlainText(QString::fromLatin1(text));
}

// A running display timer takes the new interval at once; a stopped one is given it again by
// the next Start.
void selectRate(int32_t &rate, QTimer *displayTimer, int index)
{
    rate = kRateHz[index];
    displayTimer->setInterval(1000 / rate);
}

} // namespace

void MainWindow::setupAi12Family()
{
    uint16_t *const gains[kChannels] = {&Ch1ADC2ExtPGAGain, &Ch2ADC2ExtPGAGain, &Ch3ADC2ExtPGAGain,
                                        &Ch4ADC2ExtPGAGain, &Ch5ADC2ExtPGAGain, &Ch6ADC2ExtPGAGain,
                                        &Ch7ADC2ExtPGAGain, &Ch8ADC2ExtPGAGain};
    m_ai12.assign(kChannels, Ai12PageRow());
    for (int k = 0; k < kChannels; ++k) {
        Ai12PageRow &c = m_ai12[k];
        c.api = static_cast<unsigned>(k + 1);
        c.window = this;
        c.w = &ui->ai12Channel[k];
        c.gain = gains[k];
        c.rx = &ai12Rx[k];
    }
}

// The gain combos and the readouts the page starts with; no rate button is checked.
void MainWindow::initAi12Widgets()
{
    static const char *const gains[] = {"x1", "x10", "x100", "x1000"};
    for (const Ai12PageRow &c : m_ai12) {
        for (const char *entry : gains)
            c.w->gain->addItem(form::tr(entry));
        c.w->gain->setCurrentIndex(0);
    }
    for (const Ai12PageRow &c : m_ai12)
        c.w->display->setPlainText(QStringLiteral("00,000.00"));
}

void MainWindow::AI12_StartDispTimer()
{
    timer11->start(1000 / AI12DispRate);
}
void MainWindow::AI12_StopDispTimer()
{
    timer11->stop();
}

void MainWindow::on_pushButton_86_clicked()
{
    report(this, form::tr("AI-12-8CH数采板 启动同步采集..."));
    timer10->start(kLedIntervalMs);
    for (const Ai12PageRow &c : m_ai12)
        KOVRASetAI12AdcStart(c.api);
    AI12_StartDispTimer();
}

void MainWindow::on_pushButton_85_clicked()
{
    report(this, form::tr("AI-12-8CH数采板 停止同步采集..."));
    timer10->stop();
    AI12_StopDispTimer();
    for (const Ai12PageRow &c : m_ai12)
        KOVRASetAI12AdcStop(c.api);
}

void MainWindow::timerUpDate10()
{
    if (AI12LedState) {
        AI12LedState = 0;
        ui->led_11->display(true);
    } else {
        AI12LedState = 1;
        ui->led_11->display(false);
    }
}

void MainWindow::timerUpDate11()
{
    for (Ai12PageRow &c : m_ai12)
        refresh(c);
}

// the named methods and slots are one-line forwards into the family code
// clang-format off
void MainWindow::UpdateDataCh1ADC2ExtPGAGain() { encodeGain(m_ai12[0]); }
void MainWindow::UpdateDataCh2ADC2ExtPGAGain() { encodeGain(m_ai12[1]); }
void MainWindow::UpdateDataCh3ADC2ExtPGAGain() { encodeGain(m_ai12[2]); }
void MainWindow::UpdateDataCh4ADC2ExtPGAGain() { encodeGain(m_ai12[3]); }
void MainWindow::UpdateDataCh5ADC2ExtPGAGain() { encodeGain(m_ai12[4]); }
void MainWindow::UpdateDataCh6ADC2ExtPGAGain() { encodeGain(m_ai12[5]); }
void MainWindow::UpdateDataCh7ADC2ExtPGAGain() { encodeGain(m_ai12[6]); }
void MainWindow::UpdateDataCh8ADC2ExtPGAGain() { encodeGain(m_ai12[7]); }
void MainWindow::UpdateCh1ADC2ExtPGAGain() { decodeGain(m_ai12[0]); }
void MainWindow::UpdateCh2ADC2ExtPGAGain() { decodeGain(m_ai12[1]); }
void MainWindow::UpdateCh3ADC2ExtPGAGain() { decodeGain(m_ai12[2]); }
void MainWindow::UpdateCh4ADC2ExtPGAGain() { decodeGain(m_ai12[3]); }
void MainWindow::UpdateCh5ADC2ExtPGAGain() { decodeGain(m_ai12[4]); }
void MainWindow::UpdateCh6ADC2ExtPGAGain() { decodeGain(m_ai12[5]); }
void MainWindow::UpdateCh7ADC2ExtPGAGain() { decodeGain(m_ai12[6]); }
void MainWindow::UpdateCh8ADC2ExtPGAGain() { decodeGain(m_ai12[7]); }

void MainWindow::on_pushButton_92_clicked() { setGain(m_ai12[0]); }
void MainWindow::on_pushButton_91_clicked() { getGain(m_ai12[0]); }
void MainWindow::on_pushButton_94_clicked() { setGain(m_ai12[1]); }
void MainWindow::on_pushButton_93_clicked() { getGain(m_ai12[1]); }
void MainWindow::on_pushButton_98_clicked() { setGain(m_ai12[2]); }
void MainWindow::on_pushButton_97_clicked() { getGain(m_ai12[2]); }
void MainWindow::on_pushButton_102_clicked() { setGain(m_ai12[3]); }
void MainWindow::on_pushButton_101_clicked() { getGain(m_ai12[3]); }
void MainWindow::on_pushButton_106_clicked() { setGain(m_ai12[4]); }
void MainWindow::on_pushButton_105_clicked() { getGain(m_ai12[4]); }
void MainWindow::on_pushButton_110_clicked() { setGain(m_ai12[5]); }
void MainWindow::on_pushButton_109_clicked() { getGain(m_ai12[5]); }
void MainWindow::on_pushButton_114_clicked() { setGain(m_ai12[6]); }
void MainWindow::on_pushButton_113_clicked() { getGain(m_ai12[6]); }
void MainWindow::on_pushButton_118_clicked() { setGain(m_ai12[7]); }
void MainWindow::on_pushButton_117_clicked() { getGain(m_ai12[7]); }

void MainWindow::on_radioButton_27_clicked() { selectRate(AI12DispRate, timer11, 0); }
void MainWindow::on_radioButton_28_clicked() { selectRate(AI12DispRate, timer11, 1); }
void MainWindow::on_radioButton_29_clicked() { selectRate(AI12DispRate, timer11, 2); }
void MainWindow::on_radioButton_30_clicked() { selectRate(AI12DispRate, timer11, 3); }
void MainWindow::on_radioButton_31_clicked() { selectRate(AI12DispRate, timer11, 4); }
void MainWindow::on_radioButton_32_clicked() { selectRate(AI12DispRate, timer11, 5); }
// clang-format on
