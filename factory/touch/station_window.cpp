/*
 * Shows a station session to the operator and hands it serial numbers and prompt answers. A serial
 * accepted by startUnit() goes out as runRequested to a StationWorker on m_thread; progress comes
 * back as queued signals, so the widgets are touched in the window's own thread only. m_engineUp
 * and m_running decide whether a serial is taken, and the background of a row's outcome cell
 * records that its step has ended. Prompt answers and the cancelling of prompts are direct calls
 * into the worker, which locks for them. The destructor ends the session and waits for the thread.
 */
#include "factory/touch/station_window.h"

#include "app/form/form_style.h"
#include "app/touch.h"
#include "factory/touch/prompt_dialog.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScroller>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// The order is that of the header labels in buildStepList() and of the items appended in
// fillSteps(); ColumnCount stays last, as it gives the model its width.
enum Column { ColumnIndex, ColumnName, ColumnOutcome, ColumnResult, ColumnCount };

// The steps that did not pass named on the banner; more are counted.
constexpr int kNamesShown = 3;

// The banner's colours: background, text.
const char kIdle[] = "#455a64;#ffffff";
const char kRunning[] = "#1565c0;#ffffff";
const char kPass[] = "#2e7d32;#ffffff";
const char kFail[] = "#c62828;#ffffff";
const char kError[] = "#6a1b9a;#ffffff";
// A verdict whose record is not yet in the database: the unit stays.
const char kAmber[] = "#ffb300;#000000";

// What a finger drags and touches: the scroll bar as wide as a fingertip, the
// start button plain and large.
const char kStyle[] = "QScrollBar:vertical { width: 44px; background: #eceff1; margin: 0; }"
                      "QScrollBar::handle:vertical { background: #90a4ae; min-height: 60px;"
                      " border-radius: 6px; margin: 4px; }"
                      "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical"
                      " { height: 0; }"
                      "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical"
                      " { background: none; }"
                      "QPushButton#startButton { background: #1565c0; color: white;"
                      " border-radius: 8px; padding: 0 24px; }"
                      "QPushButton#startButton:disabled { background: #b0bec5; }"
                      "QLineEdit#serialEdit { border: 2px solid #546e7a; border-radius: 6px;"
                      " padding: 0 12px; }";

// Skipped and Info share the grey after the switch. Grey is still a set background, so stepEnded()
// counts such a step as ended too.
const char *outcomeColour(factory::Outcome outcome)
{
    switch (outcome) {
    case factory::Outcome::Pass:
        return "#c8e6c9";
    case factory::Outcome::Fail:
        return "#ffcdd2";
    case factory::Outcome::Error:
        return "#e1bee7";
    case factory::Outcome::Skipped:
    case factory::Outcome::Info:
        break;
    }
    return "#eceff1";
}

// Summary "3.1 V" with message "too low" gives "3.1 V: too low"; if one of them is empty the other
// stands alone, without the colon.
QString resultText(const factory::StepReport &step)
{
    if (step.message.isEmpty())
        return step.summary;
    return step.summary.isEmpty() ? step.message
                                  : step.summary + QStringLiteral(": ") + step.message;
}

} // namespace

// The form comes first: fillSteps() and showBanner() dereference the model and labels that
// buildForm() makes.
StationWindow::StationWindow(const factory::Plan &plan, const factory::RunOptions &options,
                             const factory::StationSettings &settings, QWidget *parent)
    : QWidget(parent), m_plan(plan), m_settings(settings), m_station(options.station)
{
    setObjectName(QStringLiteral("StationWindow"));
    form::installFontFamily();
    touch::install();
    buildForm();
    fillSteps();

    // Made without a parent, because Qt does not move an object that has one to another thread.
    // Its deletion therefore hangs on the thread's finished signal below.
    m_worker = new StationWorker(plan, options, settings);
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    // Sender and receiver live in different threads, so these connections queue: the worker's
    // slots run one after another on its thread, the window's slots in the window's event loop.
    // The argument types must be registered with Qt's meta-type system, which the worker's
    // constructor does.
    connect(this, &StationWindow::runRequested, m_worker, &StationWorker::runUnit);
    connect(this, &StationWindow::stopRequested, m_worker, &StationWorker::stop);
    connect(m_worker, &StationWorker::engineStarted, this, &StationWindow::onEngineStarted);
    connect(m_worker, &StationWorker::unitBegan, this, &StationWindow::onUnitBegan);
    connect(m_worker, &StationWorker::stepDone, this, &StationWindow::onStepDone);
    connect(m_worker, &StationWorker::unitDone, this, &StationWindow::onUnitDone);
    connect(m_worker, &StationWorker::recordReachedDatabase, this, &StationWindow::onRecordStored);
    connect(m_worker, &StationWorker::countRead, this, &StationWindow::onCount);
    connect(m_worker, &StationWorker::promptAsked, this, &StationWindow::onPromptAsked);
    connect(m_worker, &StationWorker::promptClosed, this, &StationWindow::onPromptClosed);
    // on the worker's thread: the window's own thread waits for it to end
    connect(m_worker, &StationWorker::stopped, &m_thread, &QThread::quit, Qt::DirectConnection);
    m_thread.start();
    // Queued, so that start() runs on the worker's thread and the session and timers it creates
    // belong there. It is posted before any runRequested or stopRequested can be, and so runs
    // ahead of them.
    QMetaObject::invokeMethod(m_worker, &StationWorker::start, Qt::QueuedConnection);
    showBanner(tr("Starting the exchange engine"), QString(), kIdle);
    setReady(false);
}

// The order matters. A worker waiting in ask() handles no events, so a stop request alone would
// stay in its queue and wait() would block for as long as the prompt does; cancelPrompts() wakes
// it first.
StationWindow::~StationWindow()
{
    // The worker ends what it does (a unit under test ends at its current
    // step once interrupted), stops the engine and ends its thread.
    m_worker->cancelPrompts();
    emit stopRequested();
    m_thread.wait();
}

void StationWindow::buildForm()
{
    setWindowTitle(tr("KOVRA-Q580 factory test"));
    setFont(form::font(18));
    setStyleSheet(QLatin1String(kStyle));
    resize(kWidth, kHeight);

    auto *top = new QVBoxLayout(this);
    top->setContentsMargins(16, 10, 16, 10);
    top->setSpacing(8);

    auto *header = new QHBoxLayout;
    auto *title = new QLabel(tr("Station %1 · plan \"%2\", %3 steps")
                                 .arg(m_station, m_plan.name)
                                 .arg(m_plan.steps.size()),
                             this);
    title->setObjectName(QStringLiteral("titleLabel"));
    countLabel = new QLabel(this);
    countLabel->setObjectName(QStringLiteral("countLabel"));
    countLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    header->addWidget(title, 1);
    header->addWidget(countLabel, 1);
    top->addLayout(header);

    top->addWidget(buildSerialRow());

    auto *banner = new QFrame(this);
    // showBanner() looks the frame up by this name and selects it by the same name in its style
    // sheet, so the three must change together.
    banner->setObjectName(QStringLiteral("verdictBanner"));
    banner->setMinimumHeight(150);
    auto *bannerLayout = new QVBoxLayout(banner);
    verdictLabel = new QLabel(banner);
    verdictLabel->setObjectName(QStringLiteral("verdictLabel"));
    verdictLabel->setAlignment(Qt::AlignCenter);
    verdictLabel->setWordWrap(true);
    verdictDetail = new QLabel(banner);
    verdictDetail->setObjectName(QStringLiteral("verdictDetail"));
    verdictDetail->setAlignment(Qt::AlignCenter);
    verdictDetail->setWordWrap(true);
    verdictDetail->setFont(form::font(22));
    bannerLayout->addWidget(verdictLabel, 1);
    bannerLayout->addWidget(verdictDetail);
    top->addWidget(banner);

    recordLabel = new QLabel(this);
    recordLabel->setObjectName(QStringLiteral("recordLabel"));
    recordLabel->setWordWrap(true);
    top->addWidget(recordLabel);

    buildStepList();
    top->addWidget(stepList, 1);

    statusLabel = new QLabel(this);
    statusLabel->setObjectName(QStringLiteral("statusLabel"));
    statusLabel->setFont(form::font(16));
    top->addWidget(statusLabel);
}

QWidget *StationWindow::buildSerialRow()
{
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *label = new QLabel(tr("Serial number"), row);
    label->setFont(form::font(24, true));
    serialEdit = new QLineEdit(row);
    serialEdit->setObjectName(QStringLiteral("serialEdit"));
    serialEdit->setFont(form::font(30));
    serialEdit->setMinimumHeight(72);
    serialEdit->setPlaceholderText(tr("scan or type, then Enter"));
    startButton = new QPushButton(tr("Start"), row);
    startButton->setObjectName(QStringLiteral("startButton"));
    startButton->setFont(form::font(30, true));
    startButton->setMinimumSize(200, 72);
    layout->addWidget(label);
    layout->addWidget(serialEdit, 1);
    layout->addWidget(startButton);
    // Enter, typed or sent by a scanner, and the button take the same path; startUnit() itself
    // turns away a second request while a unit runs.
    connect(serialEdit, &QLineEdit::returnPressed, this, &StationWindow::startUnit);
    connect(startButton, &QPushButton::clicked, this, &StationWindow::startUnit);
    return row;
}

void StationWindow::buildStepList()
{
    m_steps = new QStandardItemModel(0, ColumnCount, this);
    m_steps->setHorizontalHeaderLabels(
        {QStringLiteral("#"), tr("Step"), tr("Outcome"), tr("Result")});
    stepList = new QTableView(this);
    stepList->setObjectName(QStringLiteral("stepList"));
    stepList->setModel(m_steps);
    stepList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    stepList->setSelectionMode(QAbstractItemView::NoSelection);
    // The list takes no keyboard focus, so a touch on it does not draw a scanner's digits away
    // from the serial field.
    stepList->setFocusPolicy(Qt::NoFocus);
    stepList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    stepList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Scrolling by whole rows would make a dragged list jump 40 pixels at a time.
    stepList->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    stepList->verticalHeader()->hide();
    stepList->verticalHeader()->setDefaultSectionSize(40);
    QHeaderView *h = stepList->horizontalHeader();
    h->setFont(form::font(18, true));
    h->setSectionResizeMode(ColumnIndex, QHeaderView::Fixed);
    h->setSectionResizeMode(ColumnName, QHeaderView::Fixed);
    h->setSectionResizeMode(ColumnOutcome, QHeaderView::Fixed);
    // The result column gets what the fixed ones leave: of 1024 pixels, 32 go to the margins, 436
    // to the other columns (56 + 250 + 130) and 44 to the scroll bar, which leaves about 512.
    // There is no horizontal scrolling to reach a longer text.
    h->setStretchLastSection(true);
    stepList->setColumnWidth(ColumnIndex, 56);
    stepList->setColumnWidth(ColumnName, 250);
    stepList->setColumnWidth(ColumnOutcome, 130);
    // a finger drags the list; the steps go by too fast to read them otherwise
    QScroller::grabGesture(stepList->viewport(), QScroller::LeftMouseButtonGesture);
}

// Builds the rows anew instead of clearing texts: fresh items have no background, which is what
// makes stepEnded() false for every step of the next unit. Row r holds step r + 1. Removing the
// rows keeps the header labels, and the model owns the items appended to it.
void StationWindow::fillSteps()
{
    m_steps->setRowCount(0);
    for (int i = 0; i < m_plan.steps.size(); ++i) {
        QList<QStandardItem *> row;
        row << new QStandardItem(QString::number(i + 1)) << new QStandardItem(m_plan.steps[i].name)
            << new QStandardItem << new QStandardItem;
        row[ColumnIndex]->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row[ColumnOutcome]->setTextAlignment(Qt::AlignCenter);
        m_steps->appendRow(row);
    }
}

// A disabled field loses the focus and cannot take it, so the field is enabled first and then
// focused; the next scan lands in it without a touch.
void StationWindow::setReady(bool ready)
{
    serialEdit->setEnabled(ready);
    startButton->setEnabled(ready);
    if (ready)
        serialEdit->setFocus();
}

// The colour is a pair, background then text: "#2e7d32;#ffffff" gives a green frame with white
// labels. The style is set on the frame, and its QLabel rule reaches both labels inside.
void StationWindow::showBanner(const QString &text, const QString &detail, const char *colour)
{
    const QStringList c = QString::fromLatin1(colour).split(QLatin1Char(';'));
    findChild<QFrame *>(QStringLiteral("verdictBanner"))
        ->setStyleSheet(QStringLiteral("QFrame#verdictBanner { background: %1; border-radius: "
                                       "10px; } QLabel { color: %2; }")
                            .arg(c.value(0), c.value(1)));
    // the verdict itself large, on one line; what does not fit so, a little smaller
    const int room = verdictLabel->width() > kFinger ? verdictLabel->width() : kWidth - 80;
    QFont font = form::font(60, true);
    // A text too wide at size 60 is set at 36; if it is still too wide, the label's word wrap
    // breaks it into lines.
    if (QFontMetrics(font).horizontalAdvance(text) > room)
        font = form::font(36, true);
    verdictLabel->setFont(font);
    verdictLabel->setText(text);
    verdictDetail->setText(detail);
    // An empty detail is hidden, so that the verdict gets its height as well.
    verdictDetail->setVisible(!detail.isEmpty());
}

// After a failed start the controls stay disabled, as the constructor left them, and m_engineUp
// keeps startUnit() shut.
void StationWindow::onEngineStarted(bool ok)
{
    m_engineUp = ok;
    if (!ok) {
        showBanner(tr("The exchange engine did not start"),
                   tr("Nothing can be tested: the station's log says why"), kError);
        return;
    }
    showBanner(tr("Ready"), tr("Scan the unit's serial number, or type it and touch Start"), kIdle);
    setReady(true);
}

void StationWindow::startUnit()
{
    // No message here: the banner already tells of the engine or of the unit under test.
    if (!m_engineUp || m_running)
        return;
    const QString serial = serialEdit->text().trimmed();
    if (serial.isEmpty())
        return;
    QString error;
    if (!factory::checkStationSerial(serial, m_settings, &error)) {
        showBanner(tr("Serial number refused"), error, kIdle);
        // The refused text stays readable but selected, so the next scan replaces it instead of
        // being appended to it.
        serialEdit->selectAll();
        return;
    }
    // Set here and not in onUnitBegan(), which comes only once the worker gets to the request; a
    // second Enter in between would otherwise queue another unit.
    m_running = true;
    serialEdit->clear();
    setReady(false);
    fillSteps();
    recordLabel->clear();
    showBanner(tr("Testing %1").arg(serial), tr("Step %1 of %2").arg(1).arg(m_plan.steps.size()),
               kRunning);
    // Queued to the worker: a count or a retry of waiting records that it is busy with ends first,
    // while the banner already says "Testing".
    emit runRequested(serial);
}

void StationWindow::onUnitBegan(const QString &serial, int steps)
{
    statusLabel->setText(tr("Testing %1: %2 steps").arg(serial).arg(steps));
    if (steps > 0)
        markRunning(0);
}

// The background tells, not the text, since a running step has a text too. Only onStepDone() sets
// it. The row must exist, as item() returns null beyond the model.
bool StationWindow::stepEnded(int row) const
{
    return m_steps->item(row, ColumnOutcome)->background().style() != Qt::NoBrush;
}

// A step, and the steps that run together with it, as running unless ended already.
void StationWindow::markRunning(int row)
{
    // Zero means the step runs with no other. With together values 0, 2, 2, 0, row 1 marks rows 1
    // and 2, while row 0 marks itself alone and not row 3.
    const int together = row < m_plan.steps.size() ? m_plan.steps[row].together : 0;
    for (int r = 0; r < m_steps->rowCount(); ++r)
        if ((r == row ||
             (together && r < m_plan.steps.size() && m_plan.steps[r].together == together)) &&
            !stepEnded(r))
            m_steps->item(r, ColumnOutcome)->setText(tr("running"));
}

void StationWindow::onStepDone(const factory::StepReport &step)
{
    // Reports count steps from 1, rows from 0; an index without a row is ignored.
    const int row = step.index - 1;
    if (row < 0 || row >= m_steps->rowCount())
        return;
    QStandardItem *outcome = m_steps->item(row, ColumnOutcome);
    // the records' own words, in every language
    outcome->setText(factory::outcomeText(step.outcome));
    // This also marks the step as ended, so it has to come before the search for the next step
    // below.
    outcome->setBackground(QColor(QLatin1String(outcomeColour(step.outcome))));
    outcome->setFont(form::font(18, true));
    m_steps->item(row, ColumnResult)->setText(resultText(step));
    // The steps of a together end in any order: what runs next is the first not ended.
    int next = 0;
    // Say step 1 is done, 2 to 4 run together and 3 ends first: the search stops at row 1, the
    // banner says "Step 2", and step 4 stays marked as running. After the last step next equals
    // the row count, and the list stays at the step that just ended.
    while (next < m_steps->rowCount() && stepEnded(next))
        ++next;
    int shown = row;
    if (next < m_steps->rowCount() && m_running) {
        markRunning(next);
        shown = next;
        verdictDetail->setText(tr("Step %1 of %2").arg(next + 1).arg(step.total));
    }
    stepList->scrollTo(m_steps->index(shown, 0));
}

void StationWindow::onUnitDone(const factory::UnitVerdict &verdict)
{
    // Cleared before anything is shown, so that a record stored later may repaint the banner in
    // onRecordStored().
    m_running = false;
    // what was still marked as running never ran
    for (int row = 0; row < m_steps->rowCount(); ++row) {
        QStandardItem *outcome = m_steps->item(row, ColumnOutcome);
        if (outcome->background().style() == Qt::NoBrush)
            outcome->setText(QString());
    }
    showVerdict(verdict);
    statusLabel->clear();
    // Kept so that onRecordStored() can tell this run from an earlier one, even when both had the
    // same serial number.
    m_shownRunId = verdict.runId;
    // an interrupted unit ends the session (the station is being stopped)
    setReady(m_engineUp && !verdict.interrupted);
}

// Runs at the end of a unit and perhaps again when its record reaches the database, so the banner
// and record line are made from v alone.
void StationWindow::showVerdict(const factory::UnitVerdict &v)
{
    const QString outcome = factory::outcomeText(v.outcome);
    // The first step that did not pass in view: the operator sees what failed.
    for (int row = 0; row < m_steps->rowCount(); ++row)
        if (!v.notPassed.isEmpty() &&
            m_steps->item(row, ColumnName)->text() == v.notPassed.first()) {
            // Steps are matched by name; where two share one, the upper row is shown.
            stepList->scrollTo(m_steps->index(row, 0), QAbstractItemView::PositionAtTop);
            break;
        }
    // With five names A to E the detail reads "Not passed: A, B, C and 2 more"; with three, all
    // are named and nothing is counted.
    QString detail;
    // a few names fit the banner; the list below shows them all
    if (v.notPassed.size() > kNamesShown)
        detail = tr("Not passed: %1 and %2 more")
                     .arg(v.notPassed.mid(0, kNamesShown).join(QStringLiteral(", ")))
                     .arg(v.notPassed.size() - kNamesShown);
    else if (!v.notPassed.isEmpty())
        detail = tr("Not passed: %1").arg(v.notPassed.join(QStringLiteral(", ")));
    // Added to the names rather than replacing them: "Not passed: A; interrupted".
    if (v.interrupted)
        detail = detail.isEmpty() ? tr("Interrupted") : tr("%1; interrupted").arg(detail);
    switch (v.place) {
    // Green and red appear only in this case, with the record in the database; any outcome other
    // than Pass or Fail gets the violet of an error.
    case factory::RecordPlace::Stored:
        showBanner(QStringLiteral("%1 %2").arg(outcome, v.serial), detail,
                   v.outcome == factory::Outcome::Pass   ? kPass
                   : v.outcome == factory::Outcome::Fail ? kFail
                                                         : kError);
        recordLabel->setText(tr("Record stored in the database %1").arg(v.where));
        break;
    // Amber whatever the outcome, even a Pass: a green banner would let the operator take the unit
    // away while its record is only in the spool.
    case factory::RecordPlace::Spooled:
        showBanner(tr("%1, record not yet stored: keep the unit here (%2)").arg(outcome, v.serial),
                   detail, kAmber);
        recordLabel->setText(tr("Record only in the spool of this unit (%1): it is sent to the "
                                "database as soon as the database answers")
                                 .arg(v.where));
        break;
    case factory::RecordPlace::NotKept:
        showBanner(tr("%1, record NOT kept: keep the unit here (%2)").arg(outcome, v.serial),
                   detail, kAmber);
        recordLabel->setText(tr("The record could not be kept: the station's log says why"));
        break;
    }
}

// The record may belong to an earlier unit. If A was spooled and B is under test, or B's verdict
// is on the banner, only the status line tells of A, and B's banner stays.
void StationWindow::onRecordStored(const factory::UnitVerdict &verdict)
{
    // The banner turns to the plain verdict only while it still shows this
    // unit; the record line says it in any case.
    if (!m_running && verdict.runId == m_shownRunId)
        showVerdict(verdict);
    statusLabel->setText(
        tr("The record of %1 is now stored in the database %2").arg(verdict.serial, verdict.where));
}

void StationWindow::onCount(const DayCount &c)
{
    if (!c.known) {
        countLabel->setText(tr("Today: no count, the database does not answer"));
        return;
    }
    // With 28 of 30 units passed at first try this gives "93 %"; with no units yet, a dash instead
    // of a division by zero.
    const QString yield =
        c.units
            ? QStringLiteral("%1 %").arg(100.0 * double(c.firstPass) / double(c.units), 0, 'f', 0)
            : QStringLiteral("-");
    countLabel->setText(tr("Today: units %1 · passed %2 · failed %3 · first-pass yield %4")
                            .arg(c.units)
                            .arg(c.passed)
                            .arg(c.failed)
                            .arg(yield));
}

void StationWindow::onPromptAsked(int prompt, const factory::PromptRequest &request)
{
    // Deletes a dialog whose closing has not arrived yet, along with its connections; with none
    // open the pointer is null and nothing happens.
    delete m_prompt;
    m_prompt = new PromptDialog(request, this);
    m_promptId = prompt;
    // A direct call, because the worker's thread is blocked in ask() and would not get to a queued
    // one. The number is captured with the connection, so a click that comes after the prompt
    // timed out carries its old number, and the worker drops it.
    connect(m_prompt, &PromptDialog::answered, this,
            [this, prompt](factory::PromptAnswer answer) { m_worker->answer(prompt, answer); });
    // over the middle of the window, above the list of steps
    m_prompt->move(mapToGlobal(rect().center()) - m_prompt->rect().center());
    // show() and not exec(): no nested event loop is started, and onPromptClosed() can take the
    // dialog down when the prompt times out or is cancelled.
    m_prompt->show();
    m_prompt->raise();
    m_prompt->activateWindow();
}

// Comes at the end of each prompt, answered or not. The number is compared so that a late closing
// does not take down a newer dialog.
void StationWindow::onPromptClosed(int prompt)
{
    if (!m_prompt || prompt != m_promptId)
        return;
    m_prompt->hide();
    m_prompt->deleteLater();
    // Without this the next onPromptAsked() would delete the same dialog again.
    m_prompt = nullptr;
    // Makes the station window active again, so that keys and scans go to it once the serial field
    // is enabled.
    serialEdit->window()->activateWindow();
}
