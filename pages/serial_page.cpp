// The six serial terminal pages: one implementation driven by m_serial (one row per channel). The
// named slots forward here in one line; the receive display is in pages/rx_display.cpp.
#include "pages/serial_page.h"

#include <QListWidget>
#include <QStringList>
#include <cstdio>
#include <cstring>

#include "app/capture.h"
#include "app/loss_counter.h"
#include "app/mainwindow.h"
#include "app/ui_mainwindow.h"
#include "pages/rx_log.h"
#include "pages/text_codec.h"

namespace {

// Hands one batch to the API, and to the capture when it runs.
void sendBatch(const SerialPageRow &p, const uint8_t *data, unsigned length)
{
    // The API gets the batch first and the capture is then given the same bytes. The channel
    // number comes from the receive row, so sending and receiving share one source for it.
    p.send(p.rx->channel, data, length);
    capture::serial(p.rx->loss, true, data, length);
}

// Used by both the send button and the timer tick. The text and the mode box are read afresh on
// each call, so an edit made while auto-send runs goes out with the next tick.
void sendOnce(MainWindow &w, const SerialPageRow &p)
{
    const QString text = p.w->text->toPlainText();
    // A text of exactly 256 characters still passes. Since latin1Bytes writes one byte per
    // character, this check also ensures that the buffer below holds the whole text and nothing is
    // cut off.
    if (text.size() > kTextLimit)
        return;
    // Not null-terminated: the length has to travel with it.
    char latin[kTextLimit];
    const int length = latin1Bytes(text, latin, sizeof latin);
    if (p.w->sendMode->isChecked()) {
        sendBatch(p, reinterpret_cast<const uint8_t *>(latin), static_cast<unsigned>(length));
        return;
    }
    // In hex mode each byte takes three characters, so 256 characters give at most 85 bytes.
    // Conversion stops at the first pair not followed by a space or the end: "AA BBCC" sends only
    // 0xAA.
    unsigned char bytes[kTextLimit] = {};
    const short n = w.HexStrToByte(latin, bytes, length);
    sendBatch(p, bytes, static_cast<unsigned>(n));
}

// "发送": with the auto box checked it (re)starts the send timer and sends nothing now.
void sendPressed(MainWindow &w, const SerialPageRow &p)
{
    // Starting a running timer restarts it, so a second press applies a changed interval. The
    // first batch goes out one full interval after the press.
    if (p.w->autoSend->isChecked())
        (*p.timer)->start(p.w->interval->value());
    else
        sendOnce(w, p);
}

void sendTick(MainWindow &w, const SerialPageRow &p)
{
    // The box is checked again here, so a tick that arrives with it unchecked sends nothing.
    if (p.w->autoSend->isChecked())
        sendOnce(w, p);
}

void stopAutoSend(const SerialPageRow &p)
{
    // Checking the box starts nothing by itself; the timer starts at the next press of the send
    // button.
    if (!p.w->autoSend->isChecked())
        (*p.timer)->stop();
}

void clearSendText(const SerialPageRow &p)
{
    // The auto box keeps its state, so with it still checked another press of the send button
    // starts the timer again.
    p.w->text->clear();
    (*p.timer)->stop();
}

void applySettings(const SerialPageRow &p)
{
    p.config(p.rx->channel, serialSettings(p.w->baud->currentIndex(), p.w->stop->currentIndex(),
                                           p.w->parity->currentIndex()));
}

} // namespace

UartChannelCfg serialSettings(int baudIndex, int stopIndex, int parityIndex)
{
    // The index is the only link to the box entries, so these three tables must keep the order of
    // the lists in initSerialWidgets.
    static const uint32_t kBaud[] = {2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400};
    static const uint8_t kStop[] = {1, 2, 3, 4}; // 0.5, 1, 1.5, 2 stop bits
    // The codes do not follow the box order: index 1 (ODD) gives 3 and index 2 (EVEN) gives 2.
    static const uint8_t kParity[] = {1, 3, 2};  // NONE, ODD, EVEN
    UartChannelCfg cfg;
    std::memset(&cfg, 0, sizeof cfg);
    cfg.Mode = 1;
    // A combo box with no selection reports -1, which takes the fall-backs: 115200, stop code 2 (1
    // stop bit) and parity code 3 (ODD).
    cfg.BaudRate = baudIndex >= 0 && baudIndex < 8 ? kBaud[baudIndex] : 115200;
    cfg.StopBits = stopIndex >= 0 && stopIndex < 4 ? kStop[stopIndex] : 2;
    cfg.Parity = parityIndex >= 0 && parityIndex < 3 ? kParity[parityIndex] : 3;
    return cfg;
}

// Must run before initSerialWidgets and before any slot below, since they reach the channels
// through m_serial and the slots use fixed rows 0 to 5.
void MainWindow::setupSerialFamily()
{
    // Addresses of the members, not their values: the timers are created later, and each use reads
    // the pointer then current.
    QTimer **const timers[KOVRA_UART_CHANNEL_COUNT] = {&timer14, &timer15, &timer16,
                                                       &timer17, &timer18, &timer19};
    m_serial.clear();
    for (int k = 0; k < KOVRA_UART_CHANNEL_COUNT; ++k) {
        const bool rs232 =
            k < KOVRA_RS232_CHANNEL_COUNT; // the rows run RS232-1, RS232-2, RS485-1 ... RS485-4
        m_serial.push_back({&serialRx[k], rs232 ? KOVRASetRS232xSendData : KOVRASetRS485xSendData,
                            rs232 ? KOVRAtRS232xConfig : KOVRAtRS485xConfig, &ui->serialPage[k],
                            timers[k]});
    }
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
    // The pointer to member names a box without naming a page, so one loop can fill that box on
    // every page.
    struct Fill {
        QComboBox *SerialPageWidgets::*box;
        const char *const *entries;
        int count, index;
    };
    // The last number is the preselected entry: 115200, 1 stop bit, EVEN and 8 data bits. Passed
    // to serialSettings, indexes 6, 1 and 2 give 115200, 2 and 2.
    const Fill fills[] = {{&SerialPageWidgets::baud, kBaud, 8, 6},
                          {&SerialPageWidgets::stop, kStop, 4, 1},
                          {&SerialPageWidgets::parity, kParity, 3, 2},
                          {&SerialPageWidgets::dataBits, kDataBits, 4, 3}};
    for (const Fill &f : fills)
        for (SerialPageRow &p : m_serial) {
            // Entries are appended, so a second run would list them twice. They go in before the
            // index is set, because the index needs an existing entry to select.
            for (int i = 0; i < f.count; ++i)
                (p.w->*f.box)->addItem(QString::fromLatin1(f.entries[i]));
            (p.w->*f.box)->setCurrentIndex(f.index);
        }
    for (size_t i = 0; i < m_serial.size(); ++i) {
        // In hex mode this 20-character text becomes seven bytes, the last one differing per port.
        m_serial[i].w->text->setText(QString::fromLatin1(kStartText[i]));
        m_serial[i].w->display->setChecked(true);
        setUpRxLog(m_serial[i].w->rxLog);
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
// Timers 14 to 19 serve rows 0 to 5, the same order as the table in setupSerialFamily.
void MainWindow::timerUpDate14() { sendTick(*this, m_serial[0]); }
void MainWindow::timerUpDate15() { sendTick(*this, m_serial[1]); }
void MainWindow::timerUpDate16() { sendTick(*this, m_serial[2]); }
void MainWindow::timerUpDate17() { sendTick(*this, m_serial[3]); }
void MainWindow::timerUpDate18() { sendTick(*this, m_serial[4]); }
void MainWindow::timerUpDate19() { sendTick(*this, m_serial[5]); }
// The widget numbers do not rise with the rows: row 0 has 149, rows 1 to 5 have 139 to 147. The
// clear buttons below also give row 0 the highest number.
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
// Empties the list on the page only; the channel's receive state is left alone.
void MainWindow::on_pushButton_154_clicked() { m_serial[0].w->rxLog->clear(); }
void MainWindow::on_pushButton_144_clicked() { m_serial[1].w->rxLog->clear(); }
void MainWindow::on_pushButton_146_clicked() { m_serial[2].w->rxLog->clear(); }
void MainWindow::on_pushButton_148_clicked() { m_serial[3].w->rxLog->clear(); }
void MainWindow::on_pushButton_150_clicked() { m_serial[4].w->rxLog->clear(); }
void MainWindow::on_pushButton_152_clicked() { m_serial[5].w->rxLog->clear(); }
void MainWindow::on_pushButton_161_clicked() { applySettings(m_serial[0]); }
void MainWindow::on_pushButton_162_clicked() { applySettings(m_serial[1]); }
void MainWindow::on_pushButton_163_clicked() { applySettings(m_serial[2]); }
void MainWindow::on_pushButton_164_clicked() { applySettings(m_serial[3]); }
void MainWindow::on_pushButton_165_clicked() { applySettings(m_serial[4]); }
void MainWindow::on_pushButton_166_clicked() { applySettings(m_serial[5]); }
// clang-format on
