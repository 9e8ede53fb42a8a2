/*
 * Builds the window from one table of pages, so that a page's pointer, object name, tab text and
 * tab position all come from the same row. setupUi creates empty pages, has the family builders
 * fill them, and only then adds them to the tab widget without text. retranslateUi then supplies
 * the title and all texts, and slots are connected last, once the named widgets exist.
 */
#include "app/ui_mainwindow.h"

#include <QMetaObject>

namespace {

struct PageRow {
    QWidget *Ui_MainWindow::*page;
    const char *name;
    const char *text;
};

// The sixteen pages in tab order, with their tab texts.
const PageRow kPages[] = {
    {&Ui_MainWindow::tab, "tab", "系统配置/自检"},
    {&Ui_MainWindow::tab_2, "tab_2", "AI-24板 CH1"},
    {&Ui_MainWindow::tab_7, "tab_7", "AI-24板 CH2"},
    {&Ui_MainWindow::tab_8, "tab_8", "AI-24板 CH3"},
    {&Ui_MainWindow::tab_10, "tab_10", "AI-24板 CH4"},
    {&Ui_MainWindow::tab_4, "tab_4", "AO-12板"},
    {&Ui_MainWindow::tab_5, "tab_5", "DO-24"},
    {&Ui_MainWindow::tab_6, "tab_6", "AI-12板"},
    {&Ui_MainWindow::tab_9, "tab_9", "CAN1数显"},
    {&Ui_MainWindow::tab_3, "tab_3", "CAN2数显"},
    {&Ui_MainWindow::tab_17, "tab_17", "RS232-1数显"},
    {&Ui_MainWindow::tab_12, "tab_12", "RS232-2数显"},
    {&Ui_MainWindow::tab_13, "tab_13", "RS485-1数显"},
    {&Ui_MainWindow::tab_14, "tab_14", "RS485-2数显"},
    {&Ui_MainWindow::tab_15, "tab_15", "RS485-3数显"},
    {&Ui_MainWindow::tab_16, "tab_16", "RS485-4数显"},
};

} // namespace

void Ui_MainWindow::setupUi(QMainWindow *MainWindow)
{
    // A name the caller has already given the window is kept.
    if (MainWindow->objectName().isEmpty())
        MainWindow->setObjectName(QStringLiteral("MainWindow"));
    MainWindow->resize(1024, 768);
    MainWindow->setFont(form::font(12));
    MainWindow->setAutoFillBackground(false);

    centralWidget = new QWidget(MainWindow);
    centralWidget->setObjectName(QStringLiteral("centralWidget"));
    tabWidget = new QTabWidget(centralWidget);
    tabWidget->setObjectName(QStringLiteral("tabWidget"));
    tabWidget->setEnabled(true);
    // Fixed geometry, no layout: the tabs end at y = 1 + 741 = 742, leaving 26 of the 768 pixels
    // for the status bar.
    tabWidget->setGeometry(QRect(0, 1, 1024, 741));
    QFont tabFont;
    tabFont.setPointSize(16);
    tabFont.setBold(false);
    tabFont.setWeight(QFont::Normal);
    tabWidget->setFont(tabFont);

    // Must run before the arrays below, which copy the page pointers. The pages have no parent
    // until addTab takes them over.
    for (const PageRow &row : kPages) {
        QWidget *page = new QWidget();
        page->setObjectName(QString::fromLatin1(row.name));
        this->*row.page = page;
    }

    // pages are filled family by family, in tab order
    QWidget *const selfCheck[] = {tab};
    QWidget *const ai24[] = {tab_2, tab_7, tab_8, tab_10};
    QWidget *const output[] = {tab_4, tab_5};
    QWidget *const ai12[] = {tab_6};
    // Name numbers do not follow the tabs: CAN1 is tab_9, CAN2 is tab_3.
    QWidget *const can[] = {tab_9, tab_3};
    QWidget *const serial[] = {tab_17, tab_12, tab_13, tab_14, tab_15, tab_16};
    setupSelfCheckForm(selfCheck);
    setupAi24Form(ai24);
    setupOutputForm(output);
    setupAi12Form(ai12);
    setupCanForm(can);
    setupSerialForm(serial);

    for (const PageRow &row : kPages)
        tabWidget->addTab(this->*row.page, QString());

    MainWindow->setCentralWidget(centralWidget);
    statusBar = new QStatusBar(MainWindow);
    statusBar->setObjectName(QStringLiteral("statusBar"));
    MainWindow->setStatusBar(statusBar);

    retranslateUi(MainWindow);

    tabWidget->setCurrentIndex(0);

    // Matches slots such as on_pushButton_2_clicked to child widgets by object name, so widgets
    // created or named later would stay unconnected.
    QMetaObject::connectSlotsByName(MainWindow);
}

void Ui_MainWindow::retranslateUi(QMainWindow *MainWindow)
{
    MainWindow->setWindowTitle(form::tr("KOVRA-Q580嵌入式计算机测试软件V1.0"));
    // Looks each tab up by its page, not by row number, so the text follows the page if tabs move.
    for (const PageRow &row : kPages)
        tabWidget->setTabText(tabWidget->indexOf(this->*row.page), form::tr(row.text));
    retranslateSelfCheckForm();
    retranslateAi24Form();
    retranslateOutputForm();
    retranslateAi12Form();
    retranslateCanForm();
    retranslateSerialForm();
}
