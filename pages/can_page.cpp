// The two CAN terminal pages: one implementation driven by m_can (one row per channel). The
// named slots forward here in one line; the receive display is in pages/rx_display.cpp.
#include "pages/can_page.h"

#include <QListWidget>
#include <QStringList>
#include <cstdio>
#include <cstring>

#include "app/mainwindow.h"
#include "app/ui_mainwindow.h"
#include "pages/rx_display.h"
#include "pages/text_codec.h"

namespace {

// One press of "发送" (tick false) or one tick of the send timer (tick true).
void sendFrame(MainWindow &w, CanPage &p, bool tick)
{
    unsigned char data[kTextLimit] = {};
    const int dlc = p.dlc->value();

    const QString idText = p.id->toPlainText();
    if (idText.size() > kTextLimit)
        return;
    char ascii[kTextLimit];
    const uint32_t id = ParseCanIdentifier(ascii, Latin1Bytes(idText, ascii, sizeof ascii));

    if (!tick && p.autoSend->isChecked()) {
        (*p.timer)->start(p.interval->value()); // restarts a running timer; first send later
        return;
    }
    if (tick && !p.autoSend->isChecked())
        return;

    const QString dataText = p.data->toPlainText();
    if (dataText.size() > kTextLimit)
        return;
    const int length = Latin1Bytes(dataText, ascii, sizeof ascii);
    const int parsed = w.HexStrToByte(ascii, data, length);

    CanTxFrame frame;
    std::memset(&frame, 0, sizeof frame);
    frame.Id = id;
    frame.Dlc = static_cast<uint8_t>(dlc);
    const int carried = qBound(0, qMin(dlc, parsed), static_cast<int>(sizeof frame.Data));
    std::memcpy(frame.Data, data, static_cast<size_t>(carried));
    KOVRASetCanxSendData(p.rx->channel, &frame, 1);

    // the log lists the first eight parsed bytes whatever the data length
    char line[kLineSize];
    std::snprintf(line, sizeof line, "ID=%08x DLC=%d DATA=%02x %02x %02x %02x %02x %02x %02x %02x",
                  static_cast<unsigned>(id), dlc, data[0], data[1], data[2], data[3], data[4],
                  data[5], data[6], data[7]);
    p.sendLog->addItem(QString::fromLatin1(line));
    if (p.sendLog->count() >= kLogLimit)
        p.sendLog->clear();
}

void stopAutoSend(CanPage &p)
{
    if (!p.autoSend->isChecked())
        (*p.timer)->stop();
}

void clearSendLog(CanPage &p)
{
    p.sendLog->clear();
    (*p.timer)->stop();
}

void applyBitRate(const CanPage &p)
{
    CanChannelCfg cfg;
    std::memset(&cfg, 0, sizeof cfg);
    cfg.Mode = 1;
    cfg.BitRate = p.bitRate->currentText().toUInt(); // the number shown, in kbit/s
    KOVRASetCanxConfig(p.rx->channel, cfg);
}

} // namespace

void MainWindow::setupCanFamily()
{
    // clang-format off
    m_can.clear();
    m_can.push_back({&canRx[0], ui->textEdit_34, ui->textEdit_35, ui->spinBox_8, ui->spinBox,
                     ui->checkBox_32, ui->checkBox_31, ui->listWidget_2, ui->listWidget,
                     ui->comboBox_34, &timer12, {}});
    m_can.push_back({&canRx[1], ui->textEdit_36, ui->textEdit_37, ui->spinBox_9, ui->spinBox_10,
                     ui->checkBox_137, ui->checkBox_138, ui->listWidget_4, ui->listWidget_3,
                     ui->comboBox_35, &timer13, {}});
    // clang-format on
    for (CanPage &p : m_can)
        p.taken.resize(rx::kCanMaxFrames);
}

void MainWindow::initCanWidgets()
{
    static const char *const kBitRates[] = {"50", "100", "125", "250", "500", "1000"};
    for (CanPage &p : m_can) {
        for (const char *rate : kBitRates)
            p.bitRate->addItem(QString::fromLatin1(rate));
        p.bitRate->setCurrentIndex(2);
    }
    for (CanPage &p : m_can) {
        p.id->setText(QStringLiteral("0x00000001"));
        p.data->setText(QStringLiteral("11 22 33 44 55 66 77 88"));
        p.display->setChecked(true);
    }
    // the frame type is fixed: shown unchecked and not read
    ui->checkBox_167->setEnabled(false);
    ui->checkBox_168->setEnabled(false);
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
void MainWindow::on_pushButton_33_clicked() { m_can[0].receiveLog->clear(); }
void MainWindow::on_pushButton_142_clicked() { m_can[1].receiveLog->clear(); }
void MainWindow::on_pushButton_104_clicked() { applyBitRate(m_can[0]); }
void MainWindow::on_pushButton_107_clicked() { applyBitRate(m_can[1]); }
// clang-format on
