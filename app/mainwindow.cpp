#include "app/mainwindow.h"

#include "app/ui_mainwindow.h"
#include "pages/ai12_page.h"
#include "pages/ai24_page.h"
#include "pages/can_page.h"
#include "pages/output_page.h"
#include "pages/serial_page.h"

#include <QCloseEvent>

MainWindow *pMainWindow = nullptr;

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent), ui(new Ui_MainWindow)
{
    ui->setupUi(this);
    DataInit();
    setupAi24Family();
    setupAi12Family();
    setupOutputFamily();
    setupCanFamily();
    setupSerialFamily();
    initAi24Widgets();
    initAi12Widgets();
    initOutputWidgets();
    initCanWidgets();
    initSerialWidgets();

    timer1 = new QTimer(this);
    connect(timer1, &QTimer::timeout, this, &MainWindow::timerUpDate1);
    runTime = new QTime(0, 0, 0, 0);
    QTimer **timers[] = {&timer2,  &timer3,  &timer4,  &timer5,  &timer6,  &timer7,  &timer8,
                         &timer9,  &timer10, &timer11, &timer12, &timer13, &timer14, &timer15,
                         &timer16, &timer17, &timer18, &timer19, &timer20};
    void (MainWindow::*handlers[])() = {
        &MainWindow::timerUpDate2,  &MainWindow::timerUpDate3,  &MainWindow::timerUpDate4,
        &MainWindow::timerUpDate5,  &MainWindow::timerUpDate6,  &MainWindow::timerUpDate7,
        &MainWindow::timerUpDate8,  &MainWindow::timerUpDate9,  &MainWindow::timerUpDate10,
        &MainWindow::timerUpDate11, &MainWindow::timerUpDate12, &MainWindow::timerUpDate13,
        &MainWindow::timerUpDate14, &MainWindow::timerUpDate15, &MainWindow::timerUpDate16,
        &MainWindow::timerUpDate17, &MainWindow::timerUpDate18, &MainWindow::timerUpDate19,
        &MainWindow::timerUpDate20};
    for (size_t i = 0; i < sizeof timers / sizeof timers[0]; ++i) {
        *timers[i] = new QTimer(this);
        connect(*timers[i], &QTimer::timeout, this, handlers[i]);
    }
    timer1->start(1000);
    timer20->start(33);
    startupTicks = 0;
}

MainWindow::~MainWindow() { delete ui; }

void MainWindow::closeEvent(QCloseEvent *event) { QMainWindow::closeEvent(event); }

void MainWindow::DataInit() {}

void MainWindow::startEngine() {}

