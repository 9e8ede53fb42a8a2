// Receive functions: placeholders until the receive buffers are wired.
#include "app/mainwindow.h"

int32_t CurAI24DataRcvCnt1 = 0, CurAI24DataRcvCnt2 = 0, CurAI24DataRcvCnt3 = 0,
        CurAI24DataRcvCnt4 = 0;

void AI24_Ch1_Callback(float *, unsigned short, unsigned int) {}
void AI24_Ch2_Callback(float *, unsigned short, unsigned int) {}
void AI24_Ch3_Callback(float *, unsigned short, unsigned int) {}
void AI24_Ch4_Callback(float *, unsigned short, unsigned int) {}
void AI12_Ch1_Callback(float *, unsigned short, unsigned int) {}
void AI12_Ch2_Callback(float *, unsigned short, unsigned int) {}
void AI12_Ch3_Callback(float *, unsigned short, unsigned int) {}
void AI12_Ch4_Callback(float *, unsigned short, unsigned int) {}
void AI12_Ch5_Callback(float *, unsigned short, unsigned int) {}
void AI12_Ch6_Callback(float *, unsigned short, unsigned int) {}
void AI12_Ch7_Callback(float *, unsigned short, unsigned int) {}
void AI12_Ch8_Callback(float *, unsigned short, unsigned int) {}
void MainWindow::Can_Ch1_Callback(__CanRxBuffer *) {}
void MainWindow::Can_Ch2_Callback(__CanRxBuffer *) {}
void MainWindow::RS232_Ch1_Callback(unsigned char *, unsigned short) {}
void MainWindow::RS232_Ch2_Callback(unsigned char *, unsigned short) {}
void MainWindow::RS485_Ch1_Callback(unsigned char *, unsigned short) {}
void MainWindow::RS485_Ch2_Callback(unsigned char *, unsigned short) {}
void MainWindow::RS485_Ch3_Callback(unsigned char *, unsigned short) {}
void MainWindow::RS485_Ch4_Callback(unsigned char *, unsigned short) {}
