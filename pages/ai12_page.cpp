// Placeholder slots of the AI-12 page (pages/ai12_page.cpp); replaced by the page implementation.
#include "pages/ai12_page.h"
#include "app/mainwindow.h"

void MainWindow::on_pushButton_86_clicked() {}
void MainWindow::on_pushButton_85_clicked() {}
void MainWindow::on_pushButton_92_clicked() {}
void MainWindow::on_pushButton_91_clicked() {}
void MainWindow::on_pushButton_94_clicked() {}
void MainWindow::on_pushButton_93_clicked() {}
void MainWindow::on_pushButton_98_clicked() {}
void MainWindow::on_pushButton_97_clicked() {}
void MainWindow::on_pushButton_102_clicked() {}
void MainWindow::on_pushButton_101_clicked() {}
void MainWindow::on_pushButton_106_clicked() {}
void MainWindow::on_pushButton_105_clicked() {}
void MainWindow::on_pushButton_110_clicked() {}
void MainWindow::on_pushButton_109_clicked() {}
void MainWindow::on_pushButton_114_clicked() {}
void MainWindow::on_pushButton_113_clicked() {}
void MainWindow::on_pushButton_118_clicked() {}
void MainWindow::on_pushButton_117_clicked() {}
void MainWindow::on_radioButton_27_clicked() {}
void MainWindow::on_radioButton_28_clicked() {}
void MainWindow::on_radioButton_29_clicked() {}
void MainWindow::on_radioButton_30_clicked() {}
void MainWindow::on_radioButton_31_clicked() {}
void MainWindow::on_radioButton_32_clicked() {}
void MainWindow::timerUpDate10() {}
void MainWindow::timerUpDate11() {}
void MainWindow::setupAi12Family() {}
void MainWindow::initAi12Widgets() {}
