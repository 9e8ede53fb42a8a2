// Placeholder slots of the self-check page (app/selfcheck.cpp); replaced by the page implementation.
#include "app/mainwindow.h"

void MainWindow::on_pushButton_2_clicked() {}
void MainWindow::on_pushButton_3_clicked() {}
void MainWindow::on_pushButton_23_clicked() {}
void MainWindow::on_pushButton_24_clicked() {}
void MainWindow::on_pushButton_25_clicked() {}
void MainWindow::on_pushButton_clicked() {}
void MainWindow::on_pushButton_81_clicked() {}
void MainWindow::on_pushButton_4_clicked() {}
void MainWindow::timerUpDate1() {}
void MainWindow::GetCanSelfCheckRst(int, __CAN_Check_Rst &) {}
void MainWindow::GetRS422SelfCheckRst(int, __RS422_Check_Rst &) {}
void MainWindow::GetVDataBrdMemSelfCheckRst(__DATARECBRD_MemCheck_Rst &) {}
void MainWindow::UpdateSelfCheckRstToGUI() {}
void MainWindow::ClearAllRst() {}
