// Page 0, the self-check page: board handshakes, the channel self-check and
// memory-check results, clearing them, and the exit button. Every handler runs
// on the GUI thread, never waits for a board and shows what the API holds at
// the moment of the press.
#include "app/mainwindow.h"

#include "app/capture.h"
#include "app/link_indicator.h"
#include "app/ui_mainwindow.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

using F = Ui_SelfCheckForm;

// The five handshakes: one row per board.
struct HandshakeBoard {
    const char *message;
    int (*connectStatus)(uint16_t *status);
    QCheckBox *F::*connected;
    QRadioButton *F::*ok;
    QRadioButton *F::*fault;
    QTextEdit *F::*code;
};

const HandshakeBoard kBoards[] = {
    {QT_TR_NOOP("AI-24-4CH数采板握手..."), KOVRAGetAI24BrdConnectStatus, &F::checkBox_4,
     &F::radioButton_15, &F::radioButton_16, &F::textEdit_8},
    {QT_TR_NOOP("AI-12-8CH数采板握手..."), KOVRAGetAI12BrdConnectStatus, &F::checkBox_5,
     &F::radioButton_17, &F::radioButton_18, &F::textEdit_9},
    {QT_TR_NOOP("AO-16-12CH模拟输出板1#握手..."), KOVRAGetAO1BrdConnectStatus, &F::checkBox_8,
     &F::radioButton_19, &F::radioButton_20, &F::textEdit_10},
    {QT_TR_NOOP("AO-16-12CH模拟输出板2#握手..."), KOVRAGetAO2BrdConnectStatus, &F::checkBox_9,
     &F::radioButton_21, &F::radioButton_22, &F::textEdit_11},
    {QT_TR_NOOP("DO-24CH开关输出板握手..."), KOVRAGetDO24BrdConnectStatus, &F::checkBox_10,
     &F::radioButton_25, &F::radioButton_26, &F::textEdit_12},
};

// The eight channel results, in drawing order: CAN1, CAN2, RS485-1 … 4,
// RS232-1, RS232-2. Index 0, 1 of the CAN copy; 0 … 5 of the serial copy.
struct ChannelResult {
    bool can;
    int index;
    QRadioButton *F::*ok;
    QRadioButton *F::*fault;
    QCheckBox *F::*wrongData;
};

const ChannelResult kChannels[] = {
    {true, 0, &F::radioButton, &F::radioButton_2, &F::checkBox_2},
    {true, 1, &F::radioButton_3, &F::radioButton_4, &F::checkBox_6},
    {false, 0, &F::radioButton_23, &F::radioButton_24, &F::checkBox_33},
    {false, 1, &F::radioButton_7, &F::radioButton_8, &F::checkBox_12},
    {false, 2, &F::radioButton_9, &F::radioButton_10, &F::checkBox_14},
    {false, 3, &F::radioButton_11, &F::radioButton_12, &F::checkBox_16},
    {false, 4, &F::radioButton_5, &F::radioButton_6, &F::checkBox_3},
    {false, 5, &F::radioButton_13, &F::radioButton_14, &F::checkBox_7},
};

} // namespace

void MainWindow::on_pushButton_2_clicked()
{
    handshake(0);
}
void MainWindow::on_pushButton_3_clicked()
{
    handshake(1);
}
void MainWindow::on_pushButton_23_clicked()
{
    handshake(2);
}
void MainWindow::on_pushButton_24_clicked()
{
    handshake(3);
}
void MainWindow::on_pushButton_25_clicked()
{
    handshake(4);
}

// The getter raises the board's connect request for the next exchange and
// returns at once what the last exchange decoded, so a press shows the answer
// to an earlier request. A board that answers keeps the previous code text.
void MainWindow::handshake(int board)
{
    const HandshakeBoard &b = kBoards[board];
    ui->statusBar->showMessage(tr(b.message), 0);

    uint16_t status = 0;
    const bool connected = b.connectStatus(&status) != 0;
    m_link->handshake(board, connected, status);
    if (connected) {
        (ui->*b.connected)->setChecked(true);
        (ui->*b.ok)->setChecked(true);
        return;
    }
    (ui->*b.connected)->setChecked(false);
    (ui->*b.fault)->setChecked(true);
    char text[16];
    std::snprintf(text, sizeof text, "0x%04x", status);
    (ui->*b.code)->setText(QString::fromLatin1(text));
}

// Fetch: the API's result records, each read whole, into the window copy.
void MainWindow::on_pushButton_clicked()
{
    ui->statusBar->showMessage(tr("获取自检结果..."), 0);

    __CAN_Check_Rst can[KOVRA_CAN_CHANNEL_COUNT];
    __RS422_Check_Rst rs485[KOVRA_RS485_CHANNEL_COUNT], rs232[KOVRA_RS232_CHANNEL_COUNT];
    __DATARECBRD_MemCheck_Rst memory;
    KOVRAReadSelfCheckRst(can, rs485, rs232, &memory);
    capture::selfCheck(can, rs485, rs232, memory);

    for (int i = 0; i < KOVRA_CAN_CHANNEL_COUNT; ++i)
        GetCanSelfCheckRst(i, can[i]);
    // the window's copy holds the RS485 results first, then the RS232 ones
    for (int i = 0; i < KOVRA_RS485_CHANNEL_COUNT; ++i)
        GetRS422SelfCheckRst(i, rs485[i]);
    for (int i = 0; i < KOVRA_RS232_CHANNEL_COUNT; ++i)
        GetRS422SelfCheckRst(KOVRA_RS485_CHANNEL_COUNT + i, rs232[i]);
    GetVDataBrdMemSelfCheckRst(memory);

    UpdateSelfCheckRstToGUI();
}

// Clear: only the window copy goes back to the engine's start values; the
// API's mailboxes keep theirs, so the next fetch shows them again.
void MainWindow::on_pushButton_81_clicked()
{
    ui->statusBar->showMessage(tr("清除全部自检结果..."), 0);
    ClearAllRst();
    UpdateSelfCheckRstToGUI();
}

void MainWindow::on_pushButton_4_clicked()
{
    close();
}

void MainWindow::GetCanSelfCheckRst(int index, __CAN_Check_Rst &src)
{
    std::memcpy(&CanSelfCheckRst[std::clamp(index, 0, 1)], &src, sizeof src);
}

void MainWindow::GetRS422SelfCheckRst(int index, __RS422_Check_Rst &src)
{
    std::memcpy(&RS422SelfCheckRst[std::clamp(index, 0, 5)], &src, sizeof src);
}

void MainWindow::GetVDataBrdMemSelfCheckRst(__DATARECBRD_MemCheck_Rst &src)
{
    std::memcpy(&VDataBrdMemSelfCheckRst, &src, sizeof src);
}

// Draws the window copy: per channel the OK radio when passed, else the fault
// radio with "接收收据不正确" checked; the radios first (OK before fault, so the
// exclusive pair ends with exactly one checked), then the boxes, then the
// memory-check text.
void MainWindow::UpdateSelfCheckRstToGUI()
{
    auto passed = [this](const ChannelResult &c) {
        return (c.can ? CanSelfCheckRst[c.index].Passed : RS422SelfCheckRst[c.index].Passed) != 0;
    };
    for (const ChannelResult &c : kChannels) {
        const bool ok = passed(c);
        (ui->*c.ok)->setChecked(ok);
        (ui->*c.fault)->setChecked(!ok);
    }
    for (const ChannelResult &c : kChannels)
        (ui->*c.wrongData)->setChecked(!passed(c));

    if (VDataBrdMemSelfCheckRst.Passed) {
        ui->label_16->setText(tr("内存校验正常！"));
    } else {
        char text[64];
        std::snprintf(text, sizeof text, "内存校验错误,代码:%04XH",
                      unsigned(VDataBrdMemSelfCheckRst.ErrCode));
        ui->label_16->setText(QString::fromUtf8(text));
    }
}

// The engine's start values of the records: CAN failure code 2 flagged, the
// serial detail flag of code 0xE001 set, memory error code 1; nothing passed.
void MainWindow::ClearAllRst()
{
    for (__CAN_Check_Rst &r : CanSelfCheckRst) {
        std::memset(&r, 0, sizeof r);
        r.Fault[1] = 1;
    }
    for (__RS422_Check_Rst &r : RS422SelfCheckRst) {
        std::memset(&r, 0, sizeof r);
        r.Detail[0] = 1;
    }
    std::memset(&VDataBrdMemSelfCheckRst, 0, sizeof VDataBrdMemSelfCheckRst);
    VDataBrdMemSelfCheckRst.ErrCode = 1;
}
