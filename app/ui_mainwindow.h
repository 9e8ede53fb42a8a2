// The main window form: the window frame (size, font, title, tab widget with
// its sixteen pages, status bar) and, through one builder per page family, the
// widgets of every page. Every widget is a public pointer named by its object
// name; the page families declare theirs in app/form/.
#ifndef KOVRA_UI_MAINWINDOW_H
#define KOVRA_UI_MAINWINDOW_H

#include <QMainWindow>
#include <QStatusBar>
#include <QTabWidget>
#include <QWidget>

#include "app/form/form_ai12.h"
#include "app/form/form_ai24.h"
#include "app/form/form_can.h"
#include "app/form/form_output.h"
#include "app/form/form_selfcheck.h"
#include "app/form/form_serial.h"

class Ui_MainWindow : public Ui_SelfCheckForm,
                      public Ui_Ai24Form,
                      public Ui_OutputForm,
                      public Ui_Ai12Form,
                      public Ui_CanForm,
                      public Ui_SerialForm
{
public:
    QWidget *centralWidget = nullptr;
    QTabWidget *tabWidget = nullptr;
    // pages in tab order
    QWidget *tab = nullptr, *tab_2 = nullptr, *tab_7 = nullptr, *tab_8 = nullptr, *tab_10 = nullptr,
            *tab_4 = nullptr, *tab_5 = nullptr, *tab_6 = nullptr, *tab_9 = nullptr,
            *tab_3 = nullptr, *tab_17 = nullptr, *tab_12 = nullptr, *tab_13 = nullptr,
            *tab_14 = nullptr, *tab_15 = nullptr, *tab_16 = nullptr;
    QStatusBar *statusBar = nullptr;

    void setupUi(QMainWindow *MainWindow);
    void retranslateUi(QMainWindow *MainWindow);
};

namespace Ui {
class MainWindow : public Ui_MainWindow
{
};
} // namespace Ui

#endif
