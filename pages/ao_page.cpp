// The AO page: two AO-16-12CH boards, one implementation driven by m_ao (one row per board).
#include "app/mainwindow.h"
#include "app/ui_mainwindow.h"
#include "pages/output_page.h"

namespace {

void outputCurrent(const AoPageRow &b)
{
    // an empty box has index -1, which as a 16-bit value is above 11 as well
    const auto index = static_cast<uint16_t>(b.w->channel->currentIndex());
    if (index >= KOVRA_AO_OUTPUT_COUNT)
        return;
    b.setOutput(static_cast<uint8_t>(index + 1), static_cast<float>(b.w->current->value()));
}

void clearOutput(const AoPageRow &b)
{
    // the API rejects anything outside 1 ... 12, including the 0 of an empty box
    b.clearOutput(static_cast<uint8_t>(b.w->channel->currentIndex() + 1));
}

void showOpenCircuit(const AoPageRow &b, unsigned short status)
{
    for (int bit = 0; bit < KOVRA_AO_OUTPUT_COUNT; ++bit)
        b.w->open[bit]->setChecked((status >> bit) & 1u);
}

// Each getter returns the status decoded before this press and requests a fresh one, so a press
// shows what was known one exchange earlier.
unsigned short readOpenCircuit(const AoPageRow &b)
{
    uint16_t w = 0;
    for (int ch = KOVRA_AO_OUTPUT_COUNT; ch >= 1; --ch)
        w = static_cast<uint16_t>((w << 1) | (b.faultStatus(static_cast<uint8_t>(ch)) ? 1u : 0u));
    return w & 0x0FFFu;
}

} // namespace

void MainWindow::setupOutputFamily()
{
    m_ao = {
        {&ui->aoBoard[0], KOVRASetAO1Output, KOVRASetAO1ClearOutput, KOVRAGetAO1FaultStatus},
        {&ui->aoBoard[1], KOVRASetAO2Output, KOVRASetAO2ClearOutput, KOVRAGetAO2FaultStatus},
    };
}

void MainWindow::initOutputWidgets()
{
    for (const AoPageRow &b : m_ao) {
        for (int ch = 1; ch <= KOVRA_AO_OUTPUT_COUNT; ++ch)
            b.w->channel->addItem(QStringLiteral("CH%1").arg(ch));
        b.w->channel->setCurrentIndex(0);
    }
}

// the named slots: one-line forwards into the family code
// clang-format off
void MainWindow::UpdateDAC1FaultStatus(unsigned short status) { showOpenCircuit(m_ao[0], status); }
void MainWindow::UpdateDAC2FaultStatus(unsigned short status) { showOpenCircuit(m_ao[1], status); }

void MainWindow::on_pushButton_56_clicked() { outputCurrent(m_ao[0]); }
void MainWindow::on_pushButton_57_clicked() { clearOutput(m_ao[0]); }
void MainWindow::on_pushButton_66_clicked() { UpdateDAC1FaultStatus(readOpenCircuit(m_ao[0])); }
void MainWindow::on_pushButton_158_clicked() { outputCurrent(m_ao[1]); }
void MainWindow::on_pushButton_159_clicked() { clearOutput(m_ao[1]); }
void MainWindow::on_pushButton_160_clicked() { UpdateDAC2FaultStatus(readOpenCircuit(m_ao[1])); }
// clang-format on
