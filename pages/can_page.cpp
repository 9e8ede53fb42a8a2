// Placeholder slots of the CAN pages (pages/can_page.cpp); replaced by the page implementation.
#include "pages/can_page.h"
#include "app/mainwindow.h"

void MainWindow::on_pushButton_87_clicked() {}
void MainWindow::on_pushButton_100_clicked() {}
void MainWindow::on_pushButton_34_clicked() {}
void MainWindow::on_pushButton_103_clicked() {}
void MainWindow::on_pushButton_33_clicked() {}
void MainWindow::on_pushButton_142_clicked() {}
void MainWindow::on_pushButton_104_clicked() {}
void MainWindow::on_pushButton_107_clicked() {}
void MainWindow::on_checkBox_32_clicked() {}
void MainWindow::on_checkBox_137_clicked() {}
void MainWindow::timerUpDate12() {}
void MainWindow::timerUpDate13() {}
void MainWindow::setupCanFamily() {}
void MainWindow::initCanWidgets() {}
