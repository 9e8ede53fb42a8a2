// The station on the unit's own touch screen: a serial field (typed, or a
// barcode scanner's number and Enter), the plan's steps filling in as they
// end, one large verdict, where the record went and today's count. The
// session runs on a thread of its own (StationWorker): nothing here waits on
// the engine, the database or the spool.
#ifndef KOVRA_FACTORY_TOUCH_STATION_WINDOW_H
#define KOVRA_FACTORY_TOUCH_STATION_WINDOW_H

#include "factory/touch/station_worker.h"

#include <QThread>
#include <QWidget>

class PromptDialog;
class QLabel;
class QLineEdit;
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

    StationWindow(const factory::Plan &plan, const factory::RunOptions &options,
                  const factory::StationSettings &settings, QWidget *parent = nullptr);
    // Ends the session: a unit under test ends as an interrupted run does.
    ~StationWindow() override;

    // A unit is under test (its serial was taken, its verdict not yet shown).
    bool unitRunning() const { return m_running; }

signals:
    void runRequested(const QString &serial);
    void stopRequested();

private slots:
    void startUnit();
    void onEngineStarted(bool ok);
    void onUnitBegan(const QString &serial, int steps);
    void onStepDone(const factory::StepReport &step);
    void onUnitDone(const factory::UnitVerdict &verdict);
    void onRecordStored(const factory::UnitVerdict &verdict);
    void onCount(const DayCount &count);
    void onPromptAsked(int prompt, const factory::PromptRequest &request);
    void onPromptClosed(int prompt);

private:
    void buildForm();
    QWidget *buildSerialRow();
    void buildStepList();
    void fillSteps();
    void showBanner(const QString &text, const QString &detail, const char *colour);
    void showVerdict(const factory::UnitVerdict &verdict);
    void setReady(bool ready);
    bool stepEnded(int row) const;
    void markRunning(int row);

    const factory::Plan m_plan;
    const factory::StationSettings m_settings;
    const QString m_station;
    QLineEdit *serialEdit = nullptr;
    QPushButton *startButton = nullptr;
    QTableView *stepList = nullptr;
    QStandardItemModel *m_steps = nullptr;
    QLabel *verdictLabel = nullptr;
    QLabel *verdictDetail = nullptr;
    QLabel *recordLabel = nullptr;
    QLabel *countLabel = nullptr;
    QLabel *statusLabel = nullptr;
    QString m_shownRunId; // the run whose verdict the banner shows
    bool m_engineUp = false, m_running = false;
    QThread m_thread;
    StationWorker *m_worker = nullptr;
    PromptDialog *m_prompt = nullptr; // the prompt being asked, if one is
    int m_promptId = 0;
};

#endif
