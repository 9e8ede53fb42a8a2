// The six serial terminal pages: one implementation driven by m_serial (one row per channel), and
// the receive display timerUpDate20 for CAN1, CAN2 and the six serial channels, in that order.
#include "pages/serial_page.h"

#include <QListWidget>
#include <QStringList>
#include <climits>
#include <cstdio>
#include <cstring>

#include "app/mainwindow.h"
#include "app/ui_mainwindow.h"
#include "pages/can_page.h"

namespace {

constexpr int kTextLimit = 256;   // longer send texts are not sent
constexpr int kLogLimit = 500;    // a receive log is emptied when it reaches this many items
constexpr int kRcvSize = 2048;    // a window receive buffer
constexpr int kBytesPerLine = 20; // "0x%02x " per byte, 100 characters a line
constexpr int kLineSize = 200;    // one formatted line

// One hex digit as the converter reads it: upper-cased, then '0'..'9' and 'A'..'F' by code. Any
// other character yields a value by the same arithmetic (kept 8 bits wide).
uint8_t digitValue(char c)
{
    if (c >= 'a' && c <= 'z')
        c = static_cast<char>(c - 'a' + 'A');
    auto d = static_cast<uint8_t>(c - 0x30);
    if (d > 9)
        d = static_cast<uint8_t>(c - 0x37);
    return d;
}

void sendOnce(MainWindow &w, const SerialPage &p)
{
    const QString text = p.text->toPlainText();
    if (text.size() > kTextLimit)
        return;
    char latin[kTextLimit];
    const int length = Latin1Bytes(text, latin, sizeof latin);
    if (p.stringMode->isChecked()) {
        p.send(p.api, reinterpret_cast<const uint8_t *>(latin), static_cast<unsigned>(length));
        return;
    }
    unsigned char bytes[kTextLimit] = {};
    const short n = w.HexStrToByte(latin, bytes, length);
    p.send(p.api, bytes, static_cast<unsigned>(n));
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
    p.config(p.api, SerialSettings(p.baud->currentIndex(), p.stop->currentIndex(),
                                   p.parity->currentIndex()));
}

// The channel's part of the receive display. The bytes are taken out under the channel's lock
// (and the buffer emptied there), then formatted outside it, so the engine's receive function
// waits only for two short copies.
void showReceived(SerialPage &p)
{
    if (!p.display->isChecked())
        return; // the data wait in the window buffer until the box is checked again
    uint8_t bytes[kRcvSize];
    int n = 0;
    {
        std::lock_guard<std::mutex> hold(*p.lock);
        if (!*p.rcvFlag)
            return;
        *p.rcvFlag = 0;
        n = qBound(0, static_cast<int>(*p.rcvLen), kRcvSize);
        std::memcpy(bytes, p.rcvBuf, static_cast<size_t>(n));
        *p.rcvLen = 0;
        std::memset(p.rcvBuf, 0, kRcvSize);
    }

    // header and lines are appended, then the log is emptied if it reached the limit: when it
    // will, nothing needs formatting
    QListWidget *log = p.receiveLog;
    const int lines = (n + kBytesPerLine - 1) / kBytesPerLine;
    if (log->count() + 1 + lines >= kLogLimit) {
        log->clear();
        return;
    }
    QStringList items;
    items.reserve(1 + lines);
    char line[kLineSize];
    std::snprintf(line, sizeof line, "%s:%dBytes", p.name, n);
    items.append(QString::fromLatin1(line));
    for (int start = 0; start < n; start += kBytesPerLine) {
        std::memset(line, 0, sizeof line);
        size_t used = 0;
        const int end = qMin(n, start + kBytesPerLine);
        for (int i = start; i < end && used < sizeof line; ++i)
            used += static_cast<size_t>(
                std::snprintf(line + used, sizeof line - used, "0x%02x ", bytes[i]));
        items.append(QString::fromLatin1(line));
    }
    log->addItems(items);
}

} // namespace

int Latin1Bytes(const QString &text, char *out, int capacity)
{
    const int n = qMin(text.size(), capacity);
    for (int i = 0; i < n; ++i) {
        const ushort u = text.at(i).unicode();
        out[i] = u > 0xFF ? '?' : static_cast<char>(u);
    }
    return n;
}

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

short MainWindow::HexStrToByte(const char *text, unsigned char *out, int length)
{
    if (length <= 0 || text == nullptr || out == nullptr)
        return 0;
    short count = 0;
    // pairs are three characters apart: two digits and a space (or the end of the text)
    for (int pos = 0; pos < length && count < SHRT_MAX; pos += 3) {
        if (pos + 1 >= length)
            break; // a single trailing digit
        if (pos + 2 < length && text[pos + 2] != ' ')
            break; // not a separator: this pair is not converted
        const int hi = digitValue(text[pos]), lo = digitValue(text[pos + 1]);
        out[count++] = static_cast<unsigned char>(((hi << 4) | lo) & 0xFF);
    }
    return count;
}

void MainWindow::setupSerialFamily()
{
    m_serial = {
        {1, "RS232-1", KOVRASetRS232xSendData, KOVRAtRS232xConfig, ui->textEdit_38,
         ui->checkBox_149, ui->checkBox_169, ui->checkBox_150, ui->spinBox_2, ui->listWidget_16,
         ui->comboBox_3, ui->comboBox_5, ui->comboBox_7, ui->comboBox_36, &timer14,
         &rxLock.rs232[0], &RS232Ch1RcvFlag, &RS232Ch1RcvLen, RS232Ch1RcvBuf},
        {2, "RS232-2", KOVRASetRS232xSendData, KOVRAtRS232xConfig, ui->textEdit_39,
         ui->checkBox_139, ui->checkBox_170, ui->checkBox_140, ui->spinBox_3, ui->listWidget_5,
         ui->comboBox_40, ui->comboBox_37, ui->comboBox_39, ui->comboBox_38, &timer15,
         &rxLock.rs232[1], &RS232Ch2RcvFlag, &RS232Ch2RcvLen, RS232Ch2RcvBuf},
        {1, "RS485-1", KOVRASetRS485xSendData, KOVRAtRS485xConfig, ui->textEdit_40,
         ui->checkBox_141, ui->checkBox_171, ui->checkBox_142, ui->spinBox_4, ui->listWidget_7,
         ui->comboBox_44, ui->comboBox_41, ui->comboBox_43, ui->comboBox_42, &timer16,
         &rxLock.rs485[0], &RS485Ch1RcvFlag, &RS485Ch1RcvLen, RS485Ch1RcvBuf},
        {2, "RS485-2", KOVRASetRS485xSendData, KOVRAtRS485xConfig, ui->textEdit_41,
         ui->checkBox_143, ui->checkBox_172, ui->checkBox_144, ui->spinBox_5, ui->listWidget_9,
         ui->comboBox_48, ui->comboBox_45, ui->comboBox_47, ui->comboBox_46, &timer17,
         &rxLock.rs485[1], &RS485Ch2RcvFlag, &RS485Ch2RcvLen, RS485Ch2RcvBuf},
        {3, "RS485-3", KOVRASetRS485xSendData, KOVRAtRS485xConfig, ui->textEdit_42,
         ui->checkBox_145, ui->checkBox_173, ui->checkBox_146, ui->spinBox_6, ui->listWidget_11,
         ui->comboBox_52, ui->comboBox_49, ui->comboBox_51, ui->comboBox_50, &timer18,
         &rxLock.rs485[2], &RS485Ch3RcvFlag, &RS485Ch3RcvLen, RS485Ch3RcvBuf},
        {4, "RS485-4", KOVRASetRS485xSendData, KOVRAtRS485xConfig, ui->textEdit_43,
         ui->checkBox_147, ui->checkBox_174, ui->checkBox_148, ui->spinBox_7, ui->listWidget_13,
         ui->comboBox_56, ui->comboBox_53, ui->comboBox_55, ui->comboBox_54, &timer19,
         &rxLock.rs485[3], &RS485Ch4RcvFlag, &RS485Ch4RcvLen, RS485Ch4RcvBuf},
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

void MainWindow::timerUpDate20()
{
    for (CanPage &p : m_can)
        ShowCanReceived(p);
    for (SerialPage &p : m_serial)
        showReceived(p);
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
