// The six serial terminal pages: one implementation driven by m_serial (one row per channel). The
// named slots forward here in one line; the receive display is in pages/rx_display.cpp.
#include "pages/serial_page.h"

#include <QListWidget>
#include <QStringList>
#include <cstdio>
#include <cstring>

#include "app/mainwindow.h"
#include "app/ui_mainwindow.h"
#include "pages/text_codec.h"

namespace {

void sendOnce(MainWindow &w, const SerialPage &p)
{
    const QString text = p.text->toPlainText();
    if (text.size() > kTextLimit)
        return;
    char latin[kTextLimit];
    const int length = Latin1Bytes(text, latin, sizeof latin);
    if (p.stringMode->isChecked()) {
        p.send(p.rx->channel, reinterpret_cast<const uint8_t *>(latin),
               static_cast<unsigned>(length));
        return;
    }
    unsigned char bytes[kTextLimit] = {};
    const short n = w.HexStrToByte(latin, bytes, length);
    p.send(p.rx->channel, bytes, static_cast<unsigned>(n));
}

// "发送": with the auto box checked it (re)starts the send timer and sends nothing now.
void sendPressed(MainWindow &w, const SerialPage &p)
{
    if (p.autoSend->isChecked())
        (*p.timer)->start(p.interval->value());
    else
        sendOnce(w, p);
}

void sendTick(MainWindow &w, const SerialPage &p)
{
    if (p.autoSend->isChecked())
        sendOnce(w, p);
}

void stopAutoSend(const SerialPage &p)
{
    if (!p.autoSend->isChecked())
        (*p.timer)->stop();
}

void clearSendText(const SerialPage &p)
{
    p.text->clear();
    (*p.timer)->stop();
}

void applySettings(const SerialPage &p)
{
    p.config(p.rx->channel, SerialSettings(p.baud->currentIndex(), p.stop->currentIndex(),
                                           p.parity->currentIndex()));
}

} // namespace

UartChannelCfg SerialSettings(int baudIndex, int stopIndex, int parityIndex)
{
    static const uint32_t kBaud[] = {2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400};
    static const uint8_t kStop[] = {1, 2, 3, 4}; // 0.5, 1, 1.5, 2 stop bits
    static const uint8_t kParity[] = {1, 3, 2};  // NONE, ODD, EVEN
    UartChannelCfg cfg;
    std::memset(&cfg, 0, sizeof cfg);
    cfg.Mode = 1;
    cfg.BaudRate = baudIndex >= 0 && baudIndex < 8 ? kBaud[baudIndex] : 115200;
    cfg.StopBits = stopIndex >= 0 && stopIndex < 4 ? kStop[stopIndex] : 2;
    cfg.Parity = parityIndex >= 0 && parityIndex < 3 ? kParity[parityIndex] : 3;
    return cfg;
}

void MainWindow::setupSerialFamily()
{
    m_serial = {
        {&serialRx[0], KOVRASetRS232xSendData, KOVRAtRS232xConfig, ui->textEdit_38,
         ui->checkBox_149, ui->checkBox_169, ui->checkBox_150, ui->spinBox_2, ui->listWidget_16,
         ui->comboBox_3, ui->comboBox_5, ui->comboBox_7, ui->comboBox_36, &timer14},
        {&serialRx[1], KOVRASetRS232xSendData, KOVRAtRS232xConfig, ui->textEdit_39,
         ui->checkBox_139, ui->checkBox_170, ui->checkBox_140, ui->spinBox_3, ui->listWidget_5,
         ui->comboBox_40, ui->comboBox_37, ui->comboBox_39, ui->comboBox_38, &timer15},
        {&serialRx[2], KOVRASetRS485xSendData, KOVRAtRS485xConfig, ui->textEdit_40,
         ui->checkBox_141, ui->checkBox_171, ui->checkBox_142, ui->spinBox_4, ui->listWidget_7,
         ui->comboBox_44, ui->comboBox_41, ui->comboBox_43, ui->comboBox_42, &timer16},
        {&serialRx[3], KOVRASetRS485xSendData, KOVRAtRS485xConfig, ui->textEdit_41,
         ui->checkBox_143, ui->checkBox_172, ui->checkBox_144, ui->spinBox_5, ui->listWidget_9,
         ui->comboBox_48, ui->comboBox_45, ui->comboBox_47, ui->comboBox_46, &timer17},
        {&serialRx[4], KOVRASetRS485xSendData, KOVRAtRS485xConfig, ui->textEdit_42,
         ui->checkBox_145, ui->checkBox_173, ui->checkBox_146, ui->spinBox_6, ui->listWidget_11,
         ui->comboBox_52, ui->comboBox_49, ui->comboBox_51, ui->comboBox_50, &timer18},
        {&serialRx[5], KOVRASetRS485xSendData, KOVRAtRS485xConfig, ui->textEdit_43,
         ui->checkBox_147, ui->checkBox_174, ui->checkBox_148, ui->spinBox_7, ui->listWidget_13,
         ui->comboBox_56, ui->comboBox_53, ui->comboBox_55, ui->comboBox_54, &timer19},
    };
}

void MainWindow::initSerialWidgets()
{
    static const char *const kBaud[] = {"2400",  "4800",  "9600",   "19200",
                                        "38400", "57600", "115200", "230400"};
    static const char *const kStop[] = {"0.5", "1", "1.5", "2"};
    static const char *const kParity[] = {"NONE", "ODD", "EVEN"};
    static const char *const kDataBits[] = {"5", "6", "7", "8"};
    // the last byte tells the port: 0x59, 0x5A for RS232-1, -2; 0x55 ... 0x58 for RS485-1 ... -4
    static const char *const kStartText[] = {"AA BB CC DD EE FF 59", "AA BB CC DD EE FF 5A",
                                             "AA BB CC DD EE FF 55", "AA BB CC DD EE FF 56",
                                             "AA BB CC DD EE FF 57", "AA BB CC DD EE FF 58"};
    struct Fill {
        QComboBox *SerialPage::*box;
        const char *const *entries;
        int count, index;
    };
    const Fill fills[] = {{&SerialPage::baud, kBaud, 8, 6},
                          {&SerialPage::stop, kStop, 4, 1},
                          {&SerialPage::parity, kParity, 3, 2},
                          {&SerialPage::dataBits, kDataBits, 4, 3}};
    for (const Fill &f : fills)
        for (SerialPage &p : m_serial) {
            for (int i = 0; i < f.count; ++i)
                (p.*f.box)->addItem(QString::fromLatin1(f.entries[i]));
            (p.*f.box)->setCurrentIndex(f.index);
        }
    for (size_t i = 0; i < m_serial.size(); ++i) {
        m_serial[i].text->setText(QString::fromLatin1(kStartText[i]));
        m_serial[i].display->setChecked(true);
    }
}

// the named slots: one-line forwards into the family code
// clang-format off
void MainWindow::on_pushButton_88_clicked() { sendPressed(*this, m_serial[0]); }
void MainWindow::on_pushButton_89_clicked() { sendPressed(*this, m_serial[1]); }
void MainWindow::on_pushButton_90_clicked() { sendPressed(*this, m_serial[2]); }
void MainWindow::on_pushButton_95_clicked() { sendPressed(*this, m_serial[3]); }
void MainWindow::on_pushButton_96_clicked() { sendPressed(*this, m_serial[4]); }
void MainWindow::on_pushButton_99_clicked() { sendPressed(*this, m_serial[5]); }
void MainWindow::timerUpDate14() { sendTick(*this, m_serial[0]); }
void MainWindow::timerUpDate15() { sendTick(*this, m_serial[1]); }
void MainWindow::timerUpDate16() { sendTick(*this, m_serial[2]); }
void MainWindow::timerUpDate17() { sendTick(*this, m_serial[3]); }
void MainWindow::timerUpDate18() { sendTick(*this, m_serial[4]); }
void MainWindow::timerUpDate19() { sendTick(*this, m_serial[5]); }
void MainWindow::on_checkBox_149_clicked() { stopAutoSend(m_serial[0]); }
void MainWindow::on_checkBox_139_clicked() { stopAutoSend(m_serial[1]); }
void MainWindow::on_checkBox_141_clicked() { stopAutoSend(m_serial[2]); }
void MainWindow::on_checkBox_143_clicked() { stopAutoSend(m_serial[3]); }
void MainWindow::on_checkBox_145_clicked() { stopAutoSend(m_serial[4]); }
void MainWindow::on_checkBox_147_clicked() { stopAutoSend(m_serial[5]); }
void MainWindow::on_pushButton_153_clicked() { clearSendText(m_serial[0]); }
void MainWindow::on_pushButton_143_clicked() { clearSendText(m_serial[1]); }
void MainWindow::on_pushButton_145_clicked() { clearSendText(m_serial[2]); }
void MainWindow::on_pushButton_147_clicked() { clearSendText(m_serial[3]); }
void MainWindow::on_pushButton_149_clicked() { clearSendText(m_serial[4]); }
void MainWindow::on_pushButton_151_clicked() { clearSendText(m_serial[5]); }
void MainWindow::on_pushButton_154_clicked() { m_serial[0].receiveLog->clear(); }
void MainWindow::on_pushButton_144_clicked() { m_serial[1].receiveLog->clear(); }
void MainWindow::on_pushButton_146_clicked() { m_serial[2].receiveLog->clear(); }
void MainWindow::on_pushButton_148_clicked() { m_serial[3].receiveLog->clear(); }
void MainWindow::on_pushButton_150_clicked() { m_serial[4].receiveLog->clear(); }
void MainWindow::on_pushButton_152_clicked() { m_serial[5].receiveLog->clear(); }
void MainWindow::on_pushButton_161_clicked() { applySettings(m_serial[0]); }
void MainWindow::on_pushButton_162_clicked() { applySettings(m_serial[1]); }
void MainWindow::on_pushButton_163_clicked() { applySettings(m_serial[2]); }
void MainWindow::on_pushButton_164_clicked() { applySettings(m_serial[3]); }
void MainWindow::on_pushButton_165_clicked() { applySettings(m_serial[4]); }
void MainWindow::on_pushButton_166_clicked() { applySettings(m_serial[5]); }
// clang-format on
