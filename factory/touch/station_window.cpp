/*
 * Takes a serial number from the operator, has the unit tested by a worker on a thread of its own,
 * and shows the steps and the verdict as they come back. startUnit passes an entry through its
 * checks in a fixed order, testSerial clears the last unit's traces and asks for the run, and the
 * worker's signals then fill the list and the banner until onUnitDone opens the entry again. The
 * list holds state as well as text: an outcome cell with a background is a step that has ended.
 * m_reports keeps the current unit's reports for the verdict and lives until the next run.
 */
#include "factory/touch/station_window.h"

#include "app/touch.h"
#include "factory/core/station.h"
#include "factory/core/words.h"
#include "factory/touch/prompt_dialog.h"
#include "factory/touch/touch_text.h"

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

using factory::fillIn;

namespace {

// The order in which fillSteps appends a row's cells and buildStepList names the headers; the
// three must change together. ColumnCount stays last, as it is the number of columns.
enum Column { ColumnIndex, ColumnName, ColumnOutcome, ColumnResult, ColumnCount };

// The steps not measured named under an ERROR; more are counted.
constexpr int kNamesShown = 6;

// The banner's colours: background, text.
const char kIdle[] = "#455a64;#ffffff";
const char kRunning[] = "#1565c0;#ffffff";
const char kStalled[] = "#e65100;#ffffff";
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
                      " padding: 0 12px; }"
                      "QLabel#countLabel[waiting=\"true\"] { background: #ffb300; color: #000000;"
                      " border-radius: 6px; padding: 2px 8px; }";

using touchtext::pixels;
using touchtext::plainLabel;

// Skipped and Info get a colour as well, the plain grey: stepEnded takes a cell without a
// background for a step not yet ended, so no outcome may go without one.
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

const char *verdictColour(const factory::UnitVerdict &v)
{
    // The record's place comes before the outcome: a PASS that is still in the spool is amber, not
    // green.
    if (v.place != factory::RecordPlace::Stored)
        return kAmber;
    return v.outcome == factory::Outcome::Pass   ? kPass
           : v.outcome == factory::Outcome::Fail ? kFail
                                                 : kError;
}

} // namespace

StationWindow::StationWindow(const factory::Plan &plan, const factory::RunOptions &options,
                             const factory::StationSettings &settings, QWidget *parent)
    : QWidget(parent), m_plan(plan), m_settings(settings), m_station(options.station),
      m_options(options)
{
    setObjectName(QStringLiteral("StationWindow"));
    form::installFontFamily();
    touch::install();
    // The form comes first: fillSteps needs the list's model, and the worker's signals write into
    // these widgets.
    buildForm();
    fillSteps();

    // Without a parent, because Qt does not move an object that has one to another thread.
    // connectWorker has it deleted when the thread finishes.
    m_worker = new StationWorker(plan, options, settings);
    m_worker->moveToThread(&m_thread);
    // Connected before the thread runs, so that no signal of the worker is missed.
    connectWorker();
    m_thread.start();
    // Queued, so that start runs on the worker's thread and the window can paint meanwhile. The
    // banner below is in place before the result is handled, as that waits for this thread's event
    // loop.
    QMetaObject::invokeMethod(m_worker, &StationWorker::start, Qt::QueuedConnection);
    showBanner(tr("Starting the exchange engine"), QString(), kIdle);
    setReady(false);
}

// Worker and window live on different threads, so a signal from one reaches the other through the
// receiver's event loop. The window's slots thus touch the widgets on the window's own thread, and
// a request to the worker waits until its current slot has returned.
void StationWindow::connectWorker()
{
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    connect(this, &StationWindow::runRequested, m_worker, &StationWorker::runUnit);
    connect(this, &StationWindow::stopRequested, m_worker, &StationWorker::stop);
    connect(this, &StationWindow::fixtureScanned, m_worker, &StationWorker::setFixtureId);
    connect(m_worker, &StationWorker::fixtureKnown, this, &StationWindow::onFixtureKnown);
    connect(m_worker, &StationWorker::engineStarted, this, &StationWindow::onEngineStarted);
    connect(m_worker, &StationWorker::unitBegan, this, &StationWindow::onUnitBegan);
    connect(m_worker, &StationWorker::stepDone, this, &StationWindow::onStepDone);
    connect(m_worker, &StationWorker::unitDone, this, &StationWindow::onUnitDone);
    connect(m_worker, &StationWorker::recordReachedDatabase, this, &StationWindow::onRecordStored);
    connect(m_worker, &StationWorker::countRead, this, &StationWindow::onCount);
    connect(m_worker, &StationWorker::recordsWaiting, this, &StationWindow::onRecordsWaiting);
    connect(m_worker, &StationWorker::linkSilent, this, &StationWindow::onLinkSilent);
    connect(m_worker, &StationWorker::alarmRaised, this, &StationWindow::onAlarm);
    connect(m_worker, &StationWorker::stepRepeated, this, &StationWindow::onStepRepeated);
    connect(m_worker, &StationWorker::promptAsked, this, &StationWindow::onPromptAsked);
    connect(m_worker, &StationWorker::promptClosed, this, &StationWindow::onPromptClosed);
    connect(this, &StationWindow::alarmLookUpRequested, m_worker, &StationWorker::lookUpAlarms);
    connect(this, &StationWindow::alarmAckRequested, m_worker, &StationWorker::acknowledge);
    connect(m_worker, &StationWorker::alarmsOpen, this, &StationWindow::onAlarmsOpen);
    connect(m_worker, &StationWorker::alarmAcknowledged, this, &StationWindow::onAlarmAcknowledged);
    // on the worker's thread: the window's own thread waits for it to end
    connect(m_worker, &StationWorker::stopped, &m_thread, &QThread::quit, Qt::DirectConnection);
}

// cancelPrompts is called directly, on this thread: sent as a signal it would be taken up only
// after the worker's current slot had returned. The stop request may wait its turn in that way,
// and so comes second.
StationWindow::~StationWindow()
{
    // The worker ends what it does (a unit under test ends at its current
    // step once interrupted), stops the engine and ends its thread.
    m_worker->cancelPrompts();
    emit stopRequested();
    // The thread must have ended before m_thread is destroyed, since Qt aborts the program when a
    // running QThread is destroyed. `stopped` is what makes it quit.
    m_thread.wait();
}

void StationWindow::buildForm()
{
    setWindowTitle(tr("KOVRA-Q580 factory test"));
    setFont(pixels(kTextPixels));
    setStyleSheet(QLatin1String(kStyle));
    resize(kWidth, kHeight);

    auto *top = new QVBoxLayout(this);
    top->setContentsMargins(16, 8, 16, 8);
    top->setSpacing(6);
    top->addWidget(buildHeader());
    top->addWidget(buildSerialRow());
    top->addWidget(buildAlarmRow());
    top->addWidget(buildBanner());
    recordLabel = plainLabel(this, "recordLabel", kTextPixels);
    top->addWidget(recordLabel);
    // Sets stepList, so it must run before the list is added. The list alone has a stretch and
    // takes the height the other rows leave.
    buildStepList();
    top->addWidget(stepList, 1);
    statusLabel = plainLabel(this, "statusLabel", kTextPixels);
    top->addWidget(statusLabel);
}

QWidget *StationWindow::buildHeader()
{
    auto *header = new QWidget(this);
    auto *layout = new QHBoxLayout(header);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *title = plainLabel(header, "titleLabel", 20);
    // one pass over the text: a "%1" in the station's name is text
    title->setText(fillIn(tr("Station %1 · plan \"%2\", %3 steps"),
                          {factory::printableText(m_station), factory::planTitle(m_plan).shown(),
                           QString::number(m_plan.steps.size())}));
    countLabel = plainLabel(header, "countLabel", 20);
    countLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(title, 1);
    layout->addWidget(countLabel, 1);
    return header;
}

// Enter in the field and the button both lead to startUnit, so its checks hold for a scanner as
// well as for a finger.
QWidget *StationWindow::buildSerialRow()
{
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *label = plainLabel(row, "serialCaption", 24, true);
    label->setWordWrap(false);
    label->setText(tr("Serial number"));
    serialEdit = new QLineEdit(row);
    serialEdit->setObjectName(QStringLiteral("serialEdit"));
    serialEdit->setFont(pixels(30));
    serialEdit->setMinimumHeight(72);
    serialEdit->setPlaceholderText(tr("scan or type, then Enter"));
    startButton = new QPushButton(tr("Start"), row);
    startButton->setObjectName(QStringLiteral("startButton"));
    startButton->setFont(pixels(30, true));
    startButton->setMinimumSize(200, 72);
    layout->addWidget(label);
    layout->addWidget(serialEdit, 1);
    layout->addWidget(startButton);
    connect(serialEdit, &QLineEdit::returnPressed, this, &StationWindow::startUnit);
    connect(startButton, &QPushButton::clicked, this, &StationWindow::startUnit);
    return row;
}

QFrame *StationWindow::buildBanner()
{
    m_banner = new QFrame(this);
    m_banner->setObjectName(QStringLiteral("verdictBanner"));
    m_banner->setMinimumHeight(150);
    auto *layout = new QVBoxLayout(m_banner);
    layout->setContentsMargins(16, 8, 16, 10);
    layout->setSpacing(4);
    verdictLabel = plainLabel(m_banner, "verdictLabel", 60, true);
    verdictLabel->setAlignment(Qt::AlignCenter);
    verdictDetail = plainLabel(m_banner, "verdictDetail", kCausePixels, true);
    verdictDetail->setAlignment(Qt::AlignCenter);
    verdictMore = plainLabel(m_banner, "verdictMore", 22);
    verdictMore->setAlignment(Qt::AlignCenter);
    layout->addWidget(verdictLabel, 1);
    layout->addWidget(verdictDetail);
    layout->addWidget(verdictMore);
    return m_banner;
}

void StationWindow::buildStepList()
{
    // Starts without rows: fillSteps makes them here and anew for each unit.
    m_steps = new QStandardItemModel(0, ColumnCount, this);
    m_steps->setHorizontalHeaderLabels(
        {QStringLiteral("#"), tr("Step"), tr("Outcome"), tr("Result")});
    for (int c = 0; c < ColumnCount; ++c)
        m_steps->setHeaderData(c, Qt::Horizontal, pixels(kTextPixels, true), Qt::FontRole);
    stepList = new QTableView(this);
    stepList->setObjectName(QStringLiteral("stepList"));
    stepList->setModel(m_steps);
    stepList->setFont(pixels(kTextPixels));
    stepList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    stepList->setSelectionMode(QAbstractItemView::NoSelection);
    stepList->setFocusPolicy(Qt::NoFocus);
    stepList->setWordWrap(false);
    stepList->setTextElideMode(Qt::ElideRight);
    // Shown even when the list is short, which keeps the width of the result column the same for
    // every plan.
    stepList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    stepList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    stepList->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    stepList->verticalHeader()->hide();
    stepList->verticalHeader()->setDefaultSectionSize(kFinger);
    QHeaderView *h = stepList->horizontalHeader();
    h->setFont(pixels(kTextPixels, true));
    h->setSectionResizeMode(ColumnIndex, QHeaderView::Fixed);
    h->setSectionResizeMode(ColumnName, QHeaderView::Fixed);
    h->setSectionResizeMode(ColumnOutcome, QHeaderView::Fixed);
    // The first three columns have fixed widths; the result takes what is left and is cut with an
    // ellipsis, the full text being one touch away in onRowTouched.
    h->setStretchLastSection(true);
    stepList->setColumnWidth(ColumnIndex, 48);
    stepList->setColumnWidth(ColumnName, 300);
    stepList->setColumnWidth(ColumnOutcome, 120);
    // a finger drags the list; the steps go by too fast to read them otherwise
    QScroller::grabGesture(stepList->viewport(), QScroller::LeftMouseButtonGesture);
    // a row touched shows its whole text beneath the list
    connect(stepList, &QTableView::clicked, this, &StationWindow::onRowTouched);
}

// Brings the list and the reports back to "nothing done yet" together. The new cells have no
// background, so stepEnded is false for each row; row 0 shows step 1.
void StationWindow::fillSteps()
{
    // Deletes the old cells: a QStandardItem pointer must not be kept from one unit to the next.
    m_steps->setRowCount(0);
    m_reports.clear();
    for (int i = 0; i < m_plan.steps.size(); ++i) {
        QList<QStandardItem *> row;
        row << new QStandardItem(QString::number(i + 1))
            << new QStandardItem(factory::stepTitle(m_plan.steps[i]).shown()) << new QStandardItem
            << new QStandardItem;
        row[ColumnIndex]->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row[ColumnOutcome]->setTextAlignment(Qt::AlignCenter);
        m_steps->appendRow(row);
    }
}

// Opens or shuts the entry of a serial number. The focus comes after the enabling, because a
// disabled field does not take it, and a scanner types into whatever has the focus.
void StationWindow::setReady(bool ready)
{
    serialEdit->setEnabled(ready);
    startButton->setEnabled(ready);
    showAlarmControls();
    if (ready)
        serialEdit->setFocus();
}

void StationWindow::showBanner(const QString &text, const QString &detail, const char *colour,
                               const QString &more)
{
    // The colour is a pair, "background;text". value() gives an empty string for a missing half
    // instead of reading past the list.
    const QStringList c = QString::fromLatin1(colour).split(QLatin1Char(';'));
    m_banner->setStyleSheet(fillIn(QStringLiteral("QFrame#verdictBanner { background: %1; "
                                                  "border-radius: 10px; } QLabel { color: %2; }"),
                                   {c.value(0), c.value(1)}));
    // the verdict itself large, on one line; what does not fit so, a little smaller
    const int room = kWidth - 80;
    // Measured with the text still to be shown: the large font stays if the line fits in one
    // width, else the smaller one is taken. Long verdicts, such as those for a record not stored,
    // are the likely case.
    QFont font = pixels(60, true);
    if (QFontMetrics(font).horizontalAdvance(text) > room)
        font = pixels(36, true);
    verdictLabel->setFont(font);
    verdictLabel->setText(text);
    verdictDetail->setText(detail);
    // An empty line is hidden and not just blank, so its height goes to the verdict.
    verdictDetail->setVisible(!detail.isEmpty());
    verdictMore->setText(more);
    verdictMore->setVisible(!more.isEmpty());
}

void StationWindow::onEngineStarted(bool ok)
{
    // When the start failed the entry stays shut, as the constructor left it, and m_engineUp makes
    // startUnit return as well.
    m_engineUp = ok;
    if (!ok) {
        showBanner(tr("The exchange engine did not start"),
                   tr("Nothing can be tested: the station's log says why"), kError);
        return;
    }
    showIdle();
    setReady(true);
}

// Ready for a unit, or what the golden rule wants first.
void StationWindow::showIdle()
{
    // The golden rule's wish takes the place of "Ready", so the operator is not invited to scan an
    // ordinary unit that goldenGate would turn away.
    if (!showGoldenState())
        showBanner(tr("Ready"), tr("Scan the unit's serial number, or type it and touch Start"),
                   kIdle);
}

// A golden rule: the fixture's id until it is known, then a golden unit until one has passed
// on the fixture within the rule's time. False when neither is wanted now.
bool StationWindow::showGoldenState()
{
    if (!factory::hasGoldenRule(m_settings))
        return false;
    // The fixture comes first, because whether a golden unit is due is judged for a known fixture.
    if (m_fixture.fixtureId.isEmpty()) {
        showBanner(factory::fixtureIdAsk().shown(), QString(), kIdle);
        return true;
    }
    // Asked without a serial number here, for the state in general; goldenGate asks the same with
    // the entry, so the answer there can depend on the unit scanned.
    if (!factory::goldenDue(m_settings, m_fixture, QString(), QDateTime::currentDateTimeUtc()))
        return false;
    const factory::Words alarm = factory::fixtureAlarm(m_fixture);
    // With an alarm on the fixture its text stands beneath the request and the banner turns amber;
    // without one the detail is empty and the banner idle.
    showBanner(factory::goldenAsk().shown(), alarm.shown(), alarm.isEmpty() ? kIdle : kAmber);
    return true;
}

// True when the entry is taken here: the fixture's id scanned, or a unit refused until a golden
// unit passes.
bool StationWindow::goldenGate(const QString &entry)
{
    if (!factory::hasGoldenRule(m_settings))
        return false;
    // While the fixture is unknown, whatever is scanned is read as its id and not as a unit's
    // serial number. It is held to the same form as a serial.
    if (m_fixture.fixtureId.isEmpty()) {
        QString error;
        if (!factory::checkSerial(entry, &error)) {
            showBanner(factory::fixtureIdAsk().shown(), error, kIdle);
            serialEdit->selectAll();
            return true;
        }
        serialEdit->clear();
        // Shut until the worker answers: onFixtureKnown opens the entry again once the id has come
        // back.
        setReady(false);
        emit fixtureScanned(entry);
        return true;
    }
    if (!factory::goldenDue(m_settings, m_fixture, entry, QDateTime::currentDateTimeUtc()))
        return false;
    // Only for the banner; the entry is refused whatever it returns. It stays selected, so the
    // next scan replaces it.
    showGoldenState();
    serialEdit->selectAll();
    return true;
}

void StationWindow::onFixtureKnown(const factory::FixtureState &fixture)
{
    // Worked out before m_fixture is overwritten: true only when the id goes from empty to known.
    // A later report on the same fixture, for instance after a unit, then leaves the verdict's
    // banner and the entry alone.
    const bool scanned = m_fixture.fixtureId.isEmpty() && !fixture.fixtureId.isEmpty();
    m_fixture = fixture;
    // a golden unit's failure stays in view under its verdict
    statusLabel->setText(factory::fixtureAlarm(fixture).shown());
    // If the engine is not up yet, onEngineStarted does this when it is.
    if (scanned && m_engineUp) {
        showIdle();
        setReady(true);
    }
}

// Each check that stops an entry says why in the banner, or opens a question, and returns. The
// order matters: the golden rule may take the entry as a fixture's id, so it comes before the
// checks that read it as a serial number, and an open alarm is told before a badly formed serial.
void StationWindow::startUnit()
{
    // Nothing is taken while a unit runs or while the question about another serial is open;
    // m_serialQuestion is null when there is none.
    if (!m_engineUp || m_running || m_serialQuestion)
        return;
    const QString serial = serialEdit->text().trimmed();
    if (serial.isEmpty())
        return;
    if (goldenGate(serial))
        return;
    // Filled in by the checks below with the reason they refuse, which becomes the banner's
    // detail.
    QString error;
    // the fixture the session works on, scanned or from the station file
    factory::RunOptions here = m_options;
    // A copy is changed, not m_options: the station's own options stay as they were given at the
    // start.
    if (!m_fixture.fixtureId.isEmpty())
        here.fixtureId = m_fixture.fixtureId;
    if (!factory::stationAlarmsAllow(here, m_settings, &error)) {
        showBanner(tr("No new unit: an alarm is open"), error, kIdle);
        // kept for once the alarm is acknowledged: Start, or a rescan that replaces it
        serialEdit->selectAll();
        // the supervisor acknowledges it here, beside the amber line
        m_alarmRefused = true;
        emit alarmLookUpRequested();
        return;
    }
    if (!factory::checkStationSerial(serial, m_settings, &error)) {
        showBanner(tr("Serial number refused"), error, kIdle);
        serialEdit->selectAll();
        return;
    }
    // The station tests the unit it runs on: another serial is a mis-scan until the
    // operator says otherwise.
    if (!m_tested.isEmpty() && serial != m_tested) {
        // Returns at once; the test starts from the answer. With "A100" tested before, a rescan of
        // "A100" goes straight on and "A101" asks. The first unit of a session is not asked about,
        // as m_tested is still empty.
        askSerialChange(serial);
        return;
    }
    testSerial(serial);
}

void StationWindow::askSerialChange(const QString &serial)
{
    // Only the text is set: the question belongs to the window and not to a step of the plan.
    factory::PromptRequest question;
    question.text = factory::serialChangeQuestion(m_tested, serial).shown();
    m_serialQuestion = new PromptDialog(question, this);
    m_serialQuestion->setObjectName(QStringLiteral("serialQuestion"));
    // The serial is captured by value, as startUnit has long returned when the answer comes. A Yes
    // goes straight to testSerial, the checks having been made before the question was asked.
    connect(m_serialQuestion, &PromptDialog::answered, this,
            [this, serial](factory::PromptAnswer answer) {
                m_serialQuestion->hide();
                // deleteLater, because this runs inside the dialog's own signal and the dialog
                // still calls accept() afterwards. Setting the pointer to null lets startUnit take
                // entries again.
                m_serialQuestion->deleteLater();
                m_serialQuestion = nullptr;
                if (answer == factory::PromptAnswer::Yes) {
                    testSerial(serial);
                    return;
                }
                // kept for a rescan, which replaces it
                serialEdit->setFocus();
                serialEdit->selectAll();
            });
    m_serialQuestion->move(mapToGlobal(rect().center()) - m_serialQuestion->rect().center());
    m_serialQuestion->show();
    m_serialQuestion->raise();
}

// Clears all that the last unit left before the run is asked for, so that nothing of it mixes with
// the new reports. The caller has done the checks.
void StationWindow::testSerial(const QString &serial)
{
    // Set before showProgress, which returns at once when no unit runs.
    m_running = true;
    m_alarmRefused = false;
    m_testing = serial;
    m_silence = 0;
    m_again.clear();
    serialEdit->clear();
    // Shut here and not when the worker reports the beginning: the request is queued, and a second
    // Enter in between must not ask for a second run.
    setReady(false);
    fillSteps();
    recordLabel->clear();
    statusLabel->clear();
    showProgress();
    emit runRequested(serial);
}

// Until now the banner has named the first step but the list has marked none; a plan without steps
// has no row to mark.
void StationWindow::onUnitBegan(const QString &, int steps)
{
    if (steps > 0)
        markRunning(0);
    showProgress();
}

// The background is the mark and not the text, because a step under way has text too: "running".
// onStepDone sets it.
bool StationWindow::stepEnded(int row) const
{
    return m_steps->item(row, ColumnOutcome)->background().style() != Qt::NoBrush;
}

// A step, and the steps that run together with it, as running unless ended already.
void StationWindow::markRunning(int row)
{
    // Zero means the step runs alone. With groups 0, 2, 2, 0 for rows 0 to 3, row 1 marks rows 1
    // and 2, while row 0 marks only itself and not row 3.
    const int together = row < m_plan.steps.size() ? m_plan.steps[row].together : 0;
    for (int r = 0; r < m_steps->rowCount(); ++r)
        if ((r == row ||
             (together && r < m_plan.steps.size() && m_plan.steps[r].together == together)) &&
            !stepEnded(r))
            m_steps->item(r, ColumnOutcome)->setText(tr("running"));
}

// The banner while a unit runs: the step under way, a silence of the co-processor as it
// lasts, a step measured again after a stall, the end of the run being kept.
void StationWindow::showProgress()
{
    // A late signal between units must not paint over the last verdict.
    if (!m_running)
        return;
    // The first row not ended, which need not follow the last one that did: with rows 0, 1 and 3
    // ended, next is 2 and the banner says step 3. When all have ended it equals the row count,
    // and the closing text is shown.
    int next = 0;
    while (next < m_steps->rowCount() && stepEnded(next))
        ++next;
    const QString title = fillIn(tr("Testing %1"), {factory::printableText(m_testing)});
    QString detail = next < m_steps->rowCount()
                         ? fillIn(tr("Step %1 of %2: %3"),
                                  {QString::number(next + 1), QString::number(m_steps->rowCount()),
                                   m_steps->item(next, ColumnName)->text()})
                         : tr("Every step ended: the unit is left as found and its record kept");
    // A silence goes before everything else, then a step measured again, then the plain progress.
    // The step's line is kept in each case and moves to the smaller line when something else needs
    // saying.
    if (m_silence > 0) {
        showBanner(title, factory::silenceText(m_silence).shown(), kStalled, detail);
        return;
    }
    showBanner(title, m_again.isEmpty() ? detail : m_again, kRunning,
               m_again.isEmpty() ? QString() : detail);
}

void StationWindow::onStepDone(const factory::StepReport &step)
{
    // Reports count steps from 1, rows from 0. A report without a row is dropped before it gets
    // into m_reports.
    const int row = step.index - 1;
    if (row < 0 || row >= m_steps->rowCount())
        return;
    // Kept in the order of arrival, which for steps that run together can differ from the plan's.
    m_reports << step;
    QStandardItem *outcome = m_steps->item(row, ColumnOutcome);
    // the records' own words, in every language
    outcome->setText(factory::outcomeText(step.outcome));
    // Also marks the step as ended, so it must come before the search for the next one below.
    outcome->setBackground(QColor(QLatin1String(outcomeColour(step.outcome))));
    outcome->setFont(pixels(kTextPixels, true));
    m_steps->item(row, ColumnName)->setText(factory::stepName(m_plan, step).shown());
    m_steps->item(row, ColumnResult)->setText(factory::stepResult(step).shown());
    // The repeated measurement has its result now, so the banner goes back to the plain progress.
    m_again.clear();
    // The steps of a together end in any order: what runs next is the first not ended.
    int next = 0;
    while (next < m_steps->rowCount() && stepEnded(next))
        ++next;
    // The list follows the step that runs next, or stays at the one just ended when none is left.
    int shown = row;
    if (next < m_steps->rowCount() && m_running) {
        markRunning(next);
        shown = next;
    }
    showProgress();
    stepList->scrollTo(m_steps->index(shown, 0));
}

void StationWindow::onLinkSilent(double seconds)
{
    // Zero ends a silence: the banner then returns to the progress, or the line beneath is cleared
    // when no unit runs.
    m_silence = seconds;
    if (m_running) {
        showProgress();
        return;
    }
    // between units: said beneath, where it does not hide the last verdict
    statusLabel->setText(seconds > 0 ? factory::silenceText(seconds).shown() : QString());
}

void StationWindow::onStepRepeated(const factory::StepReport &step)
{
    // Stays in the banner until the next step ends or another unit starts.
    m_again = factory::againText(m_plan, step).shown();
    showProgress();
}

void StationWindow::onUnitDone(const factory::UnitVerdict &verdict)
{
    // From here on showProgress does nothing, so the verdict stays in the banner.
    m_running = false;
    // What the next entry is compared with in startUnit, whatever the outcome was.
    m_tested = verdict.serial;
    m_silence = 0;
    // what was still marked as running never ran
    for (int row = 0; row < m_steps->rowCount(); ++row) {
        QStandardItem *outcome = m_steps->item(row, ColumnOutcome);
        if (outcome->background().style() == Qt::NoBrush)
            outcome->setText(QString());
    }
    // Uses the reports gathered in m_reports, which stay until the next unit's fillSteps.
    showVerdict(verdict);
    // a golden unit's failure stays in view under its verdict
    statusLabel->setText(factory::fixtureAlarm(m_fixture).shown());
    // Lets onRecordStored tell whether the banner still shows this run.
    m_shownRunId = verdict.runId;
    // an interrupted unit ends the session (the station is being stopped)
    setReady(m_engineUp && !verdict.interrupted);
}

// Under the verdict: a FAIL's first cause ("RS232-1 loopback: 8 of 4096 B missing ..."), with
// the count of the others beside it; an ERROR's whose-fault-and-what-to-do, the steps not
// measured beneath (`more`).
QString StationWindow::verdictCause(const factory::UnitVerdict &v, QString *more) const
{
    // An ERROR returns from this branch, so the count of others and the word on an interruption
    // below are for the other outcomes.
    if (v.outcome == factory::Outcome::Error) {
        const factory::ErrorAdvice advice = factory::errorAdvice(m_plan, v, m_reports);
        QVector<factory::Words> names;
        for (const factory::StepReport &s : m_reports)
            if (s.outcome == factory::Outcome::Error || s.outcome == factory::Outcome::Skipped)
                names << factory::stepName(m_plan, s);
        // With 8 steps not measured, 6 are named and the line ends in "and 2 more"; up to 6, the
        // advice's own text is taken.
        if (names.size() > kNamesShown)
            *more = fillIn(tr("Not measured: %1 and %2 more"),
                           {factory::joined(names.mid(0, kNamesShown)).shown(),
                            QString::number(names.size() - kNamesShown)});
        else
            *more = advice.notMeasured.shown();
        return fillIn(QStringLiteral("%1\n%2"), {advice.why.shown(), advice.action.shown()});
    }
    QString cause = factory::firstCause(m_plan, m_reports).shown();
    // The first cause is one of those not passed, so 3 of them read "and 2 more" and a single one
    // has no addition.
    if (v.notPassed.size() > 1)
        cause = fillIn(tr("%1 … and %2 more"), {cause, QString::number(v.notPassed.size() - 1)});
    // An interrupted unit in which no step failed has no cause to show, so the word stands alone.
    if (v.interrupted)
        cause = cause.isEmpty() ? tr("Interrupted") : fillIn(tr("%1; interrupted"), {cause});
    return cause;
}

// Runs a second time for the same unit when its record reaches the database later, so it sets the
// banner and the record line in full each time.
void StationWindow::showVerdict(const factory::UnitVerdict &v)
{
    const QString outcome = factory::outcomeText(v.outcome);
    const QString serial = factory::printableText(v.serial);
    // The first step that did not pass in view: the operator sees what failed.
    for (const factory::StepReport &s : m_reports)
        if (s.outcome == factory::Outcome::Fail || s.outcome == factory::Outcome::Error) {
            // The report's index counts from 1, the list's rows from 0.
            stepList->scrollTo(m_steps->index(s.index - 1, 0), QAbstractItemView::PositionAtTop);
            break;
        }
    // Filled by verdictCause for an ERROR; otherwise it stays empty and showBanner hides its line.
    QString more;
    const QString cause = verdictCause(v, &more);
    // Only a stored record gets the outcome's own colour. In the other two places the banner is
    // amber and asks to keep the unit, because the database does not have its record yet.
    switch (v.place) {
    case factory::RecordPlace::Stored:
        showBanner(fillIn(QStringLiteral("%1 %2"), {outcome, serial}), cause, verdictColour(v),
                   more);
        recordLabel->setText(fillIn(tr("Record stored in the database %1"), {v.where}));
        break;
    case factory::RecordPlace::Spooled:
        showBanner(
            fillIn(tr("%1, record not yet stored: keep the unit here (%2)"), {outcome, serial}),
            cause, kAmber, more);
        recordLabel->setText(fillIn(tr("Record only in the spool of this unit (%1): it is sent "
                                       "to the database as soon as the database answers"),
                                    {v.where}));
        break;
    case factory::RecordPlace::NotKept:
        showBanner(fillIn(tr("%1, record NOT kept: keep the unit here (%2)"), {outcome, serial}),
                   cause, kAmber, more);
        recordLabel->setText(tr("The record could not be kept: the station's log says why"));
        break;
    }
}

// A record can arrive long after its unit, with another one under test. When the run ids match and
// nothing runs, m_reports still holds that unit's steps, so showVerdict can build the same cause
// again.
void StationWindow::onRecordStored(const factory::UnitVerdict &verdict)
{
    // The banner turns to the plain verdict only while it still shows this
    // unit; the record line says it in any case.
    if (!m_running && verdict.runId == m_shownRunId)
        showVerdict(verdict);
    statusLabel->setText(fillIn(tr("The record of %1 is now stored in the database %2"),
                                {factory::printableText(verdict.serial), verdict.where}));
}

void StationWindow::onCount(const DayCount &c)
{
    // An unknown count is said in words, as zeros would read like a day without units.
    if (!c.known) {
        m_countText = tr("Today: no count, the database does not answer");
    } else {
        // First-pass yield in whole percent: 9 of 12 units gives "75 %". Without units there is
        // nothing to divide by, and a dash is shown.
        const QString yield =
            c.units ? QString::number(100.0 * double(c.firstPass) / double(c.units), 'f', 0) +
                          QStringLiteral(" %")
                    : QStringLiteral("-");
        m_countText = fillIn(tr("Today: units %1 · passed %2 · failed %3 · first-pass yield %4"),
                             {QString::number(c.units), QString::number(c.passed),
                              QString::number(c.failed), yield});
    }
    // The text is kept in m_countText and not set directly, because waiting records may hold the
    // label; it returns when they are gone.
    showTopLine();
}

void StationWindow::onRecordsWaiting(int records)
{
    m_waiting = records;
    showTopLine();
}

// Today's count; while records wait in the spool, in amber at the same size, that the
// database does not answer and how many wait.
void StationWindow::showTopLine()
{
    const bool waiting = m_waiting > 0;
    // The style sheet picks the amber look by this property, but Qt does not look at its rules
    // again when a property changes. Taking the style off and putting it on again makes it do so.
    countLabel->setProperty("waiting", waiting);
    countLabel->style()->unpolish(countLabel);
    countLabel->style()->polish(countLabel);
    if (!waiting) {
        countLabel->setText(m_countText);
        return;
    }
    countLabel->setText(fillIn(m_waiting == 1 ? tr("The database does not answer: %1 record "
                                                   "waits on this unit")
                                              : tr("The database does not answer: %1 records "
                                                   "wait on this unit"),
                               {QString::number(m_waiting)}));
}

// The text goes to the line beneath, where the next message replaces it.
void StationWindow::onRowTouched(const QModelIndex &index)
{
    const int row = index.row();
    if (row < 0 || row >= m_steps->rowCount())
        return;
    QStringList cells;
    // Empty cells are left out, so a step not yet run shows its number and name without stray
    // dots.
    for (int c = ColumnName; c < ColumnCount; ++c)
        if (!m_steps->item(row, c)->text().isEmpty())
            cells << m_steps->item(row, c)->text();
    statusLabel->setText(fillIn(QStringLiteral("%1. %2"),
                                {QString::number(row + 1), cells.join(QStringLiteral(" · "))}));
}

void StationWindow::onPromptAsked(int prompt, const factory::PromptRequest &request)
{
    // One prompt at a time: an older one still open gives way to the new one.
    delete m_prompt;
    m_prompt = new PromptDialog(request, this);
    m_promptId = prompt;
    // The number is captured, so an answer belongs to the prompt it was given to. The worker is
    // called directly from this thread, since a queued call would wait for its current slot to
    // return.
    connect(m_prompt, &PromptDialog::answered, this,
            [this, prompt](factory::PromptAnswer answer) { m_worker->answer(prompt, answer); });
    // over the middle of the window, above the list of steps
    m_prompt->move(mapToGlobal(rect().center()) - m_prompt->rect().center());
    m_prompt->show();
    m_prompt->raise();
    m_prompt->activateWindow();
}

void StationWindow::onPromptClosed(int prompt)
{
    // A closing meant for an earlier prompt must not take away the one that replaced it.
    if (!m_prompt || prompt != m_promptId)
        return;
    m_prompt->hide();
    // Deleted later, as the dialog may still be in the middle of handling the touch that answered
    // it.
    m_prompt->deleteLater();
    m_prompt = nullptr;
    // Brings the keyboard, and with it a scanner, back to the station's window.
    serialEdit->window()->activateWindow();
}
