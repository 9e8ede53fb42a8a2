// What a front end is told while units are tested: every line of the run's
// log as the terminal prints it, each step as it ends, each unit's verdict and
// where its record went, and a record that reached its database later. The
// calls come on the thread that runs the units; a window forwards them to its
// own thread (queued signals) and never blocks in them.
#ifndef KOVRA_FACTORY_RUN_OBSERVER_H
#define KOVRA_FACTORY_RUN_OBSERVER_H

#include "factory/core/words.h"
#include "factory/record/record.h"

#include <QString>
#include <QStringList>

namespace factory {

struct StepReport {
    int index = 0; // 1 .. total
    int total = 0;
    QString name;
    Outcome outcome = Outcome::Pass;
    QString summary; // the short result ("4096 B", "mean 0.5000 V, ..."), may be empty
    QString message; // what was wrong, for a step that did not pass
    double seconds = 0;
    // The same in the operator's words; empty: the English above is shown.
    Words shownName, shownSummary, shownMessage;
};

// Where a unit's record is: in its database, only in the unit's spool (it is
// sent later; the unit must stay until it is stored), or nowhere at all.
enum class RecordPlace { Stored, Spooled, NotKept };

struct UnitVerdict {
    QString serial;
    QString runId;
    QString retestOf; // the run of the unit this one repeats; empty for a first run
    Outcome outcome = Outcome::Error;
    QStringList notPassed;         // the steps that did not pass, in their order
    QVector<Words> shownNotPassed; // the same in the operator's words, when given
    bool interrupted = false;
    RecordPlace place = RecordPlace::NotKept;
    QString where; // the database (never with a password) or the spool file
};

class RunObserver
{
public:
    virtual ~RunObserver() = default;
    // A line of the run's log, in the words the terminal prints.
    virtual void line(const QString &text) = 0;
    virtual void unitStarted(const QString &serial, int steps)
    {
        (void)serial;
        (void)steps;
    }
    virtual void stepFinished(const StepReport &step) { (void)step; }
    virtual void unitFinished(const UnitVerdict &verdict) { (void)verdict; }
    // A record that was only spooled is now in its database: the verdict
    // again, its place Stored and `where` the database.
    virtual void recordStored(const UnitVerdict &verdict) { (void)verdict; }
    // The co-processor has not answered for `seconds`: said a few times a
    // second while it is silent, from a thread of the session's own; 0 once it
    // answers again.
    virtual void linkSilence(double seconds) { (void)seconds; }
    // A step that a stall may have spoiled is measured again: `step` names it
    // (index, total, name; its outcome is not yet known).
    virtual void stepAgain(const StepReport &step) { (void)step; }
    // A control chart rule that the station's last run broke: `text` in the
    // operator's words; `stop` when the station takes no unit until it is acknowledged.
    virtual void controlAlarm(const QString &text, bool stop)
    {
        (void)text;
        (void)stop;
    }
};

} // namespace factory

#endif
