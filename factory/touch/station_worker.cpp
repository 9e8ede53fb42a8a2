#include "factory/touch/station_worker.h"

#include "factory/core/bench.h"
#include "factory/core/station.h"
#include "factory/core/supervisor_pin.h"
#include "factory/report/report.h"
#include "factory/store/record_store.h"

#include <QDateTime>
#include <QFileInfo>
#include <QTextStream>
#include <QTimer>
#include <QUrl>

#include <cmath>

namespace {

// While records of this session wait in the spool, their database is asked
// again this often (each try takes a few seconds at most).
constexpr int kHealMs = 5000;
// Today's count follows each unit; this also turns it over at midnight and
// picks the database up when it comes back.
constexpr int kCountMs = 60000;

DayCount dayCount(const QString &dbUrl, const QString &station)
{
    factory::ReportFilter filter;
    filter.since = filter.until = QDateTime::currentDateTimeUtc().date();
    filter.station = station;
    factory::Report report;
    QString error;
    DayCount count;
    if (!factory::readReport(dbUrl, filter, {factory::ReportTable::Yield}, &report, &error)) {
        // a station's own SQLite file is made with its first record: none yet is none
        // today (unless something stands where its folder is to be)
        const QUrl url(dbUrl.isEmpty() ? factory::defaultDbUrl() : dbUrl);
        const QFileInfo file(url.path());
        count.known = url.scheme() == QLatin1String("sqlite") && !file.exists() &&
                      !QFileInfo(file.path()).isFile();
        return count;
    }
    count.known = true;
    for (const factory::YieldRow &row : report.yield) {
        const qint64 passed = std::llround(row.finalYield * double(row.units));
        count.units += row.units;
        count.passed += passed;
        count.failed += row.units - passed;
        count.firstPass += row.firstPass;
    }
    return count;
}

} // namespace

StationWorker::StationWorker(const factory::Plan &plan, const factory::RunOptions &options,
                             const factory::StationSettings &settings)
    : m_plan(plan), m_options(options), m_settings(settings)
{
    qRegisterMetaType<factory::StepReport>();
    qRegisterMetaType<factory::UnitVerdict>();
    qRegisterMetaType<DayCount>();
    qRegisterMetaType<factory::PromptRequest>();
    qRegisterMetaType<factory::PromptAnswer>();
    qRegisterMetaType<factory::FixtureState>();
    qRegisterMetaType<AlarmAck>();
    qRegisterMetaType<QVector<factory::StationAlarm>>();
}

StationWorker::~StationWorker() = default;

void StationWorker::start()
{
    m_session.reset(new factory::StationSession(m_plan, m_options, m_settings, *this, this));
    const bool ok = m_session->start();
    emit fixtureKnown(m_session->fixture());
    emit engineStarted(ok);
    m_healTimer = new QTimer(this);
    connect(m_healTimer, &QTimer::timeout, this, &StationWorker::heal);
    m_healTimer->start(kHealMs);
    m_countTimer = new QTimer(this);
    connect(m_countTimer, &QTimer::timeout, this, &StationWorker::readCount);
    m_countTimer->start(kCountMs);
    readCount();
    lookUpAlarms();
}

void StationWorker::runUnit(const QString &serial)
{
    if (!m_session)
        return;
    m_session->runUnit(serial);
    emit recordsWaiting(m_session->waitingRecords());
    readCount();
    lookUpAlarms();
}

void StationWorker::setFixtureId(const QString &fixtureId)
{
    if (!m_session)
        return;
    m_session->setFixtureId(fixtureId);
    emit fixtureKnown(m_session->fixture());
}

void StationWorker::lookUpAlarms()
{
    const QString fixture = m_session ? m_session->fixture().fixtureId : m_options.fixtureId;
    QVector<factory::StationAlarm> open;
    QString error;
    if (factory::openStationAlarms(m_options.dbUrl, m_options.station, fixture, ~0u, &open, &error))
        emit alarmsOpen(open);
}

void StationWorker::acknowledge(qint64 id, const QString &by, const QString &note,
                                const QString &pin)
{
    // The PIN is compared here and goes no further: never logged, never written.
    if (!m_settings.supervisorPin.isEmpty() &&
        !factory::supervisorPinMatches(pin, m_settings.supervisorPin)) {
        emit alarmAcknowledged(id, AlarmAck::PinRefused);
        return;
    }
    // what `alarm ack` prints: the result below says it to the window
    QString said;
    QTextStream out(&said), err(&said);
    const int status = factory::acknowledgeAlarm(m_options.dbUrl, id, by, note, out, err);
    emit alarmAcknowledged(id, status == 0   ? AlarmAck::Acknowledged
                               : status == 1 ? AlarmAck::NotOpen
                                             : AlarmAck::NoDatabase);
    lookUpAlarms();
}

void StationWorker::heal()
{
    if (m_session && m_session->recordsWaiting()) {
        m_session->heal();
        emit recordsWaiting(m_session->waitingRecords());
    }
}

void StationWorker::readCount()
{
    emit countRead(dayCount(m_options.dbUrl, m_options.station));
}

void StationWorker::stop()
{
    delete m_healTimer;
    m_healTimer = nullptr;
    delete m_countTimer;
    m_countTimer = nullptr;
    m_session.reset();
    emit stopped();
}

factory::PromptAnswer StationWorker::ask(const factory::PromptRequest &request)
{
    // how often an unanswered prompt looks at an interrupt (a signal cannot wake it)
    constexpr unsigned long kLookMs = 100;
    QMutexLocker lock(&m_promptLock);
    const int prompt = ++m_prompt;
    m_hasAnswer = false;
    emit promptAsked(prompt, request);
    const double deadline =
        request.timeout > 0 ? factory::monotonicSeconds() + request.timeout : -1;
    factory::PromptAnswer result = factory::PromptAnswer::Interrupted;
    for (;;) {
        if (m_hasAnswer) {
            result = m_answer;
            break;
        }
        if (m_cancelled || factory::g_interrupted)
            break;
        if (deadline >= 0 && factory::monotonicSeconds() >= deadline) {
            result = factory::PromptAnswer::TimedOut;
            break;
        }
        m_answered.wait(&m_promptLock, kLookMs);
    }
    m_hasAnswer = false;
    lock.unlock();
    emit promptClosed(prompt);
    return result;
}

void StationWorker::answer(int prompt, factory::PromptAnswer answer)
{
    QMutexLocker lock(&m_promptLock);
    // an answer to a prompt that is over (timed out) is no answer to the next
    if (prompt != m_prompt || m_hasAnswer)
        return;
    m_answer = answer;
    m_hasAnswer = true;
    m_answered.wakeAll();
}

void StationWorker::cancelPrompts()
{
    QMutexLocker lock(&m_promptLock);
    m_cancelled = true;
    m_answered.wakeAll();
}

void StationWorker::line(const QString &text)
{
    emit logLine(text);
}

void StationWorker::unitStarted(const QString &serial, int steps)
{
    emit unitBegan(serial, steps);
}

void StationWorker::stepFinished(const factory::StepReport &step)
{
    emit stepDone(step);
}

void StationWorker::unitFinished(const factory::UnitVerdict &verdict)
{
    // The fixture as this verdict left it, before the window is ready for the next serial (a
    // golden unit's pass lets the next unit in at once).
    emit fixtureKnown(m_session->fixture());
    emit unitDone(verdict);
}

void StationWorker::linkSilence(double seconds)
{
    emit linkSilent(seconds);
}

void StationWorker::controlAlarm(const QString &text, bool stop)
{
    emit alarmRaised(text, stop);
}

void StationWorker::stepAgain(const factory::StepReport &step)
{
    emit stepRepeated(step);
}

void StationWorker::recordStored(const factory::UnitVerdict &verdict)
{
    emit recordReachedDatabase(verdict);
    readCount();
}
