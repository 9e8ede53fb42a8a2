// Placeholder slots of the AO page (pages/ao_page.cpp); replaced by the page implementation.
#include "pages/output_page.h"
#include "app/mainwindow.h"

// Gives the AO and digital I/O members empty bodies that satisfy the linker but do nothing;
// pages/ao_page.cpp and pages/dio_page.cpp define the same members, so a program can link only one
// set.
void MainWindow::on_pushButton_56_clicked() {}
void MainWindow::on_pushButton_57_clicked() {}
void MainWindow::on_pushButton_66_clicked() {}
void MainWindow::on_pushButton_158_clicked() {}
void MainWindow::on_pushButton_159_clicked() {}
void MainWindow::on_pushButton_160_clicked() {}

void MainWindow::on_pushButton_67_clicked() {}
void MainWindow::on_pushButton_76_clicked() {}
void MainWindow::on_pushButton_77_clicked() {}
// Adds no rows to m_ao, so nothing may index m_ao on the strength of this call.
void MainWindow::setupOutputFamily() {}
void MainWindow::initOutputWidgets() {}
void MainWindow::UpdateDAC1FaultStatus(unsigned short) {}
void MainWindow::UpdateDAC2FaultStatus(unsigned short) {}
void MainWindow::UpdateDI8InputStatus(unsigned short) {}
