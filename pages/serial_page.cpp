// Placeholder slots of the serial pages and the receive display (pages/serial_page.cpp); replaced by the page implementation.
#include "pages/serial_page.h"
#include "app/mainwindow.h"

void MainWindow::on_pushButton_88_clicked() {}
void MainWindow::on_pushButton_89_clicked() {}
void MainWindow::on_pushButton_90_clicked() {}
void MainWindow::on_pushButton_95_clicked() {}
void MainWindow::on_pushButton_96_clicked() {}
void MainWindow::on_pushButton_99_clicked() {}
void MainWindow::on_pushButton_153_clicked() {}
void MainWindow::on_pushButton_143_clicked() {}
void MainWindow::on_pushButton_145_clicked() {}
void MainWindow::on_pushButton_147_clicked() {}
void MainWindow::on_pushButton_149_clicked() {}
void MainWindow::on_pushButton_151_clicked() {}
void MainWindow::on_pushButton_154_clicked() {}
void MainWindow::on_pushButton_144_clicked() {}
void MainWindow::on_pushButton_146_clicked() {}
void MainWindow::on_pushButton_148_clicked() {}
void MainWindow::on_pushButton_150_clicked() {}
void MainWindow::on_pushButton_152_clicked() {}
void MainWindow::on_pushButton_161_clicked() {}
void MainWindow::on_pushButton_162_clicked() {}
void MainWindow::on_pushButton_163_clicked() {}
void MainWindow::on_pushButton_164_clicked() {}
void MainWindow::on_pushButton_165_clicked() {}
void MainWindow::on_pushButton_166_clicked() {}
void MainWindow::on_checkBox_149_clicked() {}
void MainWindow::on_checkBox_139_clicked() {}
void MainWindow::on_checkBox_141_clicked() {}
void MainWindow::on_checkBox_143_clicked() {}
void MainWindow::on_checkBox_145_clicked() {}
void MainWindow::on_checkBox_147_clicked() {}
void MainWindow::timerUpDate14() {}
void MainWindow::timerUpDate15() {}
void MainWindow::timerUpDate16() {}
void MainWindow::timerUpDate17() {}
void MainWindow::timerUpDate18() {}
void MainWindow::timerUpDate19() {}
void MainWindow::timerUpDate20() {}
void MainWindow::setupSerialFamily() {}
void MainWindow::initSerialWidgets() {}
int MainWindow::HexStrToByte(const char *, int, unsigned char *) { return 0; }
