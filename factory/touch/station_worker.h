// The station session of the touch window on a thread of its own: the engine,
// the steps, the database and the spool are waited on there, never on the
// window's thread. Everything the session tells its observer comes back to
// the window as queued signals; the window asks for a unit with runUnit.
#ifndef KOVRA_FACTORY_TOUCH_STATION_WORKER_H
#define KOVRA_FACTORY_TOUCH_STATION_WORKER_H

#include "factory/core/golden.h"
#include "factory/core/plan.h"
#include "factory/core/prompt.h"
#include "factory/core/run_observer.h"
#include "factory/core/runner.h"
#include "factory/core/station_settings.h"
#include "factory/store/control_store.h"

#include <QMetaType>
#include <QMutex>
#include <QObject>
#include <QScopedPointer>
#include <QWaitCondition>

class QTimer;

namespace factory {
class StationSession;
}

// Today's count at this station, from the database (the report's figures: a
// unit counts on the day of its first run, UTC).
struct DayCount {
    bool known = false; // false: the database did not answer
    qint64 units = 0, passed = 0, failed = 0, firstPass = 0;
};

Q_DECLARE_METATYPE(factory::StepReport)
Q_DECLARE_METATYPE(factory::UnitVerdict)
// What became of an acknowledgement asked for at the window.
enum class AlarmAck {
    Acknowledged, // written, as `alarm ack` writes it
    PinRefused,   // the PIN does not match the station file's hash: nothing written
    NotOpen,      // no such alarm open any more (acknowledged elsewhere)
    NoDatabase,   // the database could not be written: the alarm stays open
};

Q_DECLARE_METATYPE(DayCount)
Q_DECLARE_METATYPE(AlarmAck)
Q_DECLARE_METATYPE(QVector<factory::StationAlarm>)
Q_DECLARE_METATYPE(factory::PromptRequest)
Q_DECLARE_METATYPE(factory::PromptAnswer)
Q_DECLARE_METATYPE(factory::FixtureState)

class StationWorker : public QObject, public factory::RunObserver, public factory::PromptSource
{
    Q_OBJECT
public:
    StationWorker(const factory::Plan &plan, const factory::RunOptions &options,
                  const factory::StationSettings &settings);
    ~StationWorker() override;

    // The session's observer, on the worker's thread.
    void line(const QString &text) override;
    void unitStarted(const QString &serial, int steps) override;
    void stepFinished(const factory::StepReport &step) override;
    void unitFinished(const factory::UnitVerdict &verdict) override;
    void recordStored(const factory::UnitVerdict &verdict) override;
    void linkSilence(double seconds) override;
    void controlAlarm(const QString &text, bool stop) override;
    void stepAgain(const factory::StepReport &step) override;
    // The plan's prompts, on the worker's thread: promptAsked goes to the
    // window, and the answer comes back through answer(); promptClosed
    // follows once the prompt is over, answered or not.
    factory::PromptAnswer ask(const factory::PromptRequest &request) override;

    // From the window's thread.
    void answer(int prompt, factory::PromptAnswer answer);
    // A prompt waiting now, and any later one, ends at once (Interrupted):
    // the window is going and no one will answer.
    void cancelPrompts();

public slots:
    // Starts the engine: engineStarted tells how it went.
    void start();
    // One unit, serial already accepted; unitDone follows.
    void runUnit(const QString &serial);
    // Stops the engine, the unit left as found; stopped follows.
    void stop();
    // The fixture's id as scanned (a golden rule, no id in the station file); fixtureKnown follows.
    void setFixtureId(const QString &fixtureId);
    // The alarms open at this station and fixture: alarmsOpen follows, unless the database
    // does not answer (a glance, as before a unit).
    void lookUpAlarms();
    // Alarm `id` acknowledged by `by` with `note`, as `alarm ack` does it, once `pin` matches
    // the station file's hash where it sets one; alarmAcknowledged follows, then alarmsOpen.
    void acknowledge(qint64 id, const QString &by, const QString &note, const QString &pin);

signals:
    void engineStarted(bool ok);
    void logLine(const QString &text);
    void unitBegan(const QString &serial, int steps);
    void stepDone(const factory::StepReport &step);
    void unitDone(const factory::UnitVerdict &verdict);
    void recordReachedDatabase(const factory::UnitVerdict &verdict);
    void countRead(const DayCount &count);
    // The co-processor silent for `seconds` (0: it answers again).
    void linkSilent(double seconds);
    void alarmRaised(const QString &text, bool stop);
    void stepRepeated(const factory::StepReport &step);
    // How many records of this session wait in the spool for the database.
    void recordsWaiting(int records);
    void promptAsked(int prompt, const factory::PromptRequest &request);
    void promptClosed(int prompt);
    void stopped();
    // What the session knows of its fixture's golden runs: once started, after each unit.
    void fixtureKnown(const factory::FixtureState &fixture);
    // Every alarm not yet acknowledged here, oldest first.
    void alarmsOpen(const QVector<factory::StationAlarm> &alarms);
    void alarmAcknowledged(qint64 id, AlarmAck result);

private:
    void heal();
    void readCount();

    const factory::Plan m_plan;
    const factory::RunOptions m_options;
    const factory::StationSettings m_settings;
    QScopedPointer<factory::StationSession> m_session; // made and ended on the worker's thread
    QTimer *m_healTimer = nullptr;
    QTimer *m_countTimer = nullptr;
    // the prompt being asked; the window's answer, handed over under the lock
    QMutex m_promptLock;
    QWaitCondition m_answered;
    int m_prompt = 0;
    bool m_hasAnswer = false, m_cancelled = false;
    factory::PromptAnswer m_answer = factory::PromptAnswer::NoOperator;
};

#endif
