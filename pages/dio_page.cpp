// The digital I/O page: the CPU unit's DI8 and DO8 and the DO-24 board. The boxes come in
// channel order from the form (Ui_OutputForm::dioBox); both output rows share one writer.
#include "app/mainwindow.h"
#include "app/ui_mainwindow.h"
#include "pages/output_page.h"

namespace {

enum DioRow { kDi8 = 0, kDo8 = 1, kDo24 = 2 };

// All channels of a row are written on every press: the group is sent as a whole.
void writeOutputs(const Ui_OutputForm &form, int row, int channels,
                  void (*setOutput)(unsigned int, uint8_t))
{
    for (int ch = 1; ch <= channels; ++ch)
        setOutput(static_cast<unsigned int>(ch), form.dioBox(row, ch)->isChecked() ? 1 : 0);
}

} // namespace

void MainWindow::UpdateDI8InputStatus(unsigned short status)
{
    for (int ch = 1; ch <= KOVRA_DI8_INPUT_COUNT; ++ch)
        ui->dioBox(kDi8, ch)->setChecked((status >> (ch - 1)) & 1u);
}

void MainWindow::on_pushButton_67_clicked()
{
    unsigned short status = 0;
    for (int ch = 1; ch <= KOVRA_DI8_INPUT_COUNT; ++ch)
        if (KOVRAGetDI8InputStatus(ch))
            status |= 1u << (ch - 1);
    UpdateDI8InputStatus(status);
}

// the named slots: one-line forwards into the family code
// clang-format off
void MainWindow::on_pushButton_76_clicked() { writeOutputs(*ui, kDo8, KOVRA_DO8_OUTPUT_COUNT, KOVRASetDO8Output); }
void MainWindow::on_pushButton_77_clicked() { writeOutputs(*ui, kDo24, KOVRA_DO24_OUTPUT_COUNT, KOVRASetDO24Output); }
// clang-format on
