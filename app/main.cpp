#include <QApplication>

#include "app/mainwindow.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    MainWindow w;
    pMainWindow = &w;
    w.setWindowFlags(Qt::FramelessWindowHint);
    w.setVisible(true);
    return app.exec();
}
