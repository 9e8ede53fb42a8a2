// The station on the unit's own touch screen: a serial field (typed, or a
// barcode scanner's number and Enter), the plan's steps filling in as they
// end, one large verdict with its cause beneath, where the record went and
// today's count. Everything is readable from a metre: the verdict's cause at
// 24 px or more, every other text at 16 px or more; all of it plain text
// (a serial or a plan's name is never markup). The session runs on a thread
// of its own (StationWorker): nothing here waits on the engine, the database
// or the spool.
#ifndef KOVRA_FACTORY_TOUCH_STATION_WINDOW_H
#define KOVRA_FACTORY_TOUCH_STATION_WINDOW_H

#include "factory/touch/station_worker.h"

#include <QThread>
#include <QVector>
#include <QWidget>

class AlarmDialog;
class PromptDialog;
class QFrame;
class QLabel;
class QLineEdit;
class QModelIndex;
class QPushButton;
class QStandardItemModel;
class QTableView;

class StationWindow : public QWidget
{
    Q_OBJECT
public:
    // The screen of the unit: 1024 x 768.
    static constexpr int kWidth = 1024, kHeight = 768;
    // Nothing a finger touches is smaller than this.
    static constexpr int kFinger = 44;
    // The least pixel sizes: the verdict's cause, every other text.
    static constexpr int kCausePixels = 26, kTextPixels = 18;

    StationWindow(const factory::Plan &plan, const factory::RunOptions &options,
                  const factory::StationSettings &settings, QWidget *parent = nullptr);
    // Ends the session: a unit under test ends as an interrupted run does.
    ~StationWindow() override;

    // A unit is under test (its serial was taken, its verdict not yet shown).
    bool unitRunning() const { return m_running; }

signals:
    void runRequested(const QString &serial);
    void stopRequested();
    void fixtureScanned(const QString &fixtureId);
    void alarmLookUpRequested();
    void alarmAckRequested(qint64 id, const QString &by, const QString &note, const QString &pin);

private slots:
    void startUnit();
    void onEngineStarted(bool ok);
    void onUnitBegan(const QString &serial, int steps);
    void onStepDone(const factory::StepReport &step);
    void onUnitDone(const factory::UnitVerdict &verdict);
    void onRecordStored(const factory::UnitVerdict &verdict);
    void onCount(const DayCount &count);
    void onRecordsWaiting(int records);
    void onLinkSilent(double seconds);
    void onAlarm(const QString &text, bool stop);
    void onStepRepeated(const factory::StepReport &step);
    void onPromptAsked(int prompt, const factory::PromptRequest &request);
    void onPromptClosed(int prompt);
    void onRowTouched(const QModelIndex &index);
    void onFixtureKnown(const factory::FixtureState &fixture);
    void onAlarmsOpen(const QVector<factory::StationAlarm> &alarms);
    void onAlarmAcknowledged(qint64 id, AlarmAck result);
    void openAckDialog();

private:
    void connectWorker();
    void buildForm();
    QWidget *buildHeader();
    QWidget *buildSerialRow();
    QWidget *buildAlarmRow();
    QFrame *buildBanner();
    void buildStepList();
    void fillSteps();
    void showBanner(const QString &text, const QString &detail, const char *colour,
                    const QString &more = QString());
    void showVerdict(const factory::UnitVerdict &verdict);
    QString verdictCause(const factory::UnitVerdict &verdict, QString *more) const;
    void showProgress();
    void showTopLine();
    void askSerialChange(const QString &serial);
    bool goldenGate(const QString &entry);
    bool showGoldenState();
    void testSerial(const QString &serial);
    void setReady(bool ready);
    void showIdle();
    const factory::StationAlarm *alarmToAcknowledge() const;
    QString alarmLineText(const QString &text, bool stop) const;
    void showAlarmControls();
    bool stepEnded(int row) const;
    void markRunning(int row);

    const factory::Plan m_plan;
    const factory::StationSettings m_settings;
    const QString m_station;
    const factory::RunOptions m_options;
    QLineEdit *serialEdit = nullptr;
    QPushButton *startButton = nullptr;
    QTableView *stepList = nullptr;
    QStandardItemModel *m_steps = nullptr;
    QFrame *m_banner = nullptr;
    QLabel *verdictLabel = nullptr;
    QLabel *verdictDetail = nullptr;
    QLabel *verdictMore = nullptr;
    QLabel *recordLabel = nullptr;
    QLabel *alarmLine = nullptr; // amber, above the banner: a control chart rule the station broke
    QPushButton *ackAlarmButton = nullptr; // beside the amber line while an alarm is open
    QVector<factory::StationAlarm> m_open; // the alarms open here, as the worker last read them
    AlarmDialog *m_ackDialog = nullptr;    // the acknowledgement being typed, if one is
    bool m_alarmRefused = false;           // the banner says that an open alarm refused a unit
    QLabel *countLabel = nullptr;
    QLabel *statusLabel = nullptr;
    QString m_shownRunId;                   // the run whose verdict the banner shows
    QString m_tested;                       // the serial tested last in this session
    QString m_testing;                      // the serial under test
    QString m_countText;                    // today's count, or that the database does not answer
    int m_waiting = 0;                      // records of this session only in the spool
    double m_silence = 0;                   // the co-processor silent this long; 0: it answers
    QString m_again;                        // a step measured again after a stall, while it runs
    QVector<factory::StepReport> m_reports; // of the unit under test or shown
    bool m_engineUp = false, m_running = false;
    factory::FixtureState m_fixture; // as the worker's session last told
    QThread m_thread;
    StationWorker *m_worker = nullptr;
    PromptDialog *m_prompt = nullptr; // the prompt being asked, if one is
    PromptDialog *m_serialQuestion = nullptr;
    int m_promptId = 0;
};

#endif
