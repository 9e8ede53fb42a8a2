// The two CAN terminal pages: one implementation driven by m_can (one row per channel). The
// named slots forward here in one line; the receive display is in pages/rx_display.cpp.
#include "pages/can_page.h"

#include <QListWidget>
#include <QStringList>
#include <cstdio>
#include <cstring>

#include "app/capture.h"
#include "app/loss_counter.h"
#include "app/mainwindow.h"
#include "app/ui_mainwindow.h"
#include "pages/rx_display.h"
#include "pages/rx_log.h"
#include "pages/text_codec.h"

namespace {

// One press of "发送" (tick false) or one tick of the send timer (tick true).
void sendFrame(MainWindow &w, CanPageRow &p, bool tick)
{
    unsigned char data[kTextLimit] = {};
    const int dlc = p.w->dlc->value();

    const QString idText = p.w->id->toPlainText();
    if (idText.size() > kTextLimit)
        return;
    char ascii[kTextLimit];
    const uint32_t id = parseCanIdentifier(ascii, latin1Bytes(idText, ascii, sizeof ascii));

    if (!tick && p.w->autoSend->isChecked()) {
        (*p.timer)->start(p.w->interval->value()); // restarts a running timer; first send later
        return;
    }
    if (tick && !p.w->autoSend->isChecked())
        return;

    const QString dataText = p.w->data->toPlainText();
    if (dataText.size() > kTextLimit)
        return;
    const int length = latin1Bytes(dataText, ascii, sizeof ascii);
    const int parsed = w.HexStrToByte(ascii, data, length);

    CanTxFrame frame;
    std::memset(&frame, 0, sizeof frame);
    frame.Id = id;
    frame.Dlc = static_cast<uint8_t>(dlc);
    const int carried = qBound(0, qMin(dlc, parsed), static_cast<int>(sizeof frame.Data));
    std::memcpy(frame.Data, data, static_cast<size_t>(carried));
    KOVRASetCanxSendData(p.rx->channel, &frame, 1);
    capture::canSent(int(p.rx->channel), &frame, 1);

    // the log lists the first eight parsed bytes whatever the data length
    char line[kLineSize];
    std::snprintf(line, sizeof line, "ID=%08x DLC=%d DATA=%02x %02x %02x %02x %02x %02x %02x %02x",
                  static_cast<unsigned>(id), dlc, data[0], data[1], data[2], data[3], data[4],
                  data[5], data[6], data[7]);
    p.w->txLog->addItem(QString::fromLatin1(line));
    if (p.w->txLog->count() >= kLogLimit) {
        loss::logCleared(p.rx->loss, uint64_t(p.w->txLog->count()));
        p.w->txLog->clear();
    }
}

void stopAutoSend(CanPageRow &p)
{
    if (!p.w->autoSend->isChecked())
        (*p.timer)->stop();
}

void clearSendLog(CanPageRow &p)
{
    p.w->txLog->clear();
    (*p.timer)->stop();
}

void applyBitRate(const CanPageRow &p)
{
    CanChannelCfg cfg;
    std::memset(&cfg, 0, sizeof cfg);
    cfg.Mode = 1;
    cfg.BitRate = p.w->bitRate->currentText().toUInt(); // the number shown, in kbit/s
    KOVRASetCanxConfig(p.rx->channel, cfg);
}

} // namespace

void MainWindow::setupCanFamily()
{
    m_can.clear();
    for (int k = 0; k < KOVRA_CAN_CHANNEL_COUNT; ++k)
        m_can.push_back({&canRx[k], &ui->canPage[k], k ? &timer13 : &timer12, {}});
    for (CanPageRow &p : m_can)
        p.taken.resize(rx::kCanMaxFrames);
}

void MainWindow::initCanWidgets()
{
    static const char *const kBitRates[] = {"50", "100", "125", "250", "500", "1000"};
    for (CanPageRow &p : m_can) {
        for (const char *rate : kBitRates)
            p.w->bitRate->addItem(QString::fromLatin1(rate));
        p.w->bitRate->setCurrentIndex(2);
    }
    for (CanPageRow &p : m_can) {
        p.w->id->setText(QStringLiteral("0x00000001"));
        p.w->data->setText(QStringLiteral("11 22 33 44 55 66 77 88"));
        p.w->display->setChecked(true);
        setUpRxLog(p.w->rxLog);
    }
    // the frame type is fixed: shown unchecked and not read
    for (CanPageRow &p : m_can)
        p.w->frameType->setEnabled(false);
}

// the named slots: one-line forwards into the family code
// clang-format off
void MainWindow::on_pushButton_87_clicked() { sendFrame(*this, m_can[0], false); }
void MainWindow::on_pushButton_100_clicked() { sendFrame(*this, m_can[1], false); }
void MainWindow::timerUpDate12() { sendFrame(*this, m_can[0], true); }
void MainWindow::timerUpDate13() { sendFrame(*this, m_can[1], true); }
void MainWindow::on_checkBox_32_clicked() { stopAutoSend(m_can[0]); }
void MainWindow::on_checkBox_137_clicked() { stopAutoSend(m_can[1]); }
void MainWindow::on_pushButton_34_clicked() { clearSendLog(m_can[0]); }
void MainWindow::on_pushButton_103_clicked() { clearSendLog(m_can[1]); }
void MainWindow::on_pushButton_33_clicked() { m_can[0].w->rxLog->clear(); }
void MainWindow::on_pushButton_142_clicked() { m_can[1].w->rxLog->clear(); }
void MainWindow::on_pushButton_104_clicked() { applyBitRate(m_can[0]); }
void MainWindow::on_pushButton_107_clicked() { applyBitRate(m_can[1]); }
// clang-format on
