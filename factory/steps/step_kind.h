// The kinds of step, one row each: what a plan calls it, its reader, what it
// uses, its time bound and its runner. A kind is one file of this folder
// (steps/<kind>.cpp, its row at the end) and one line in the table of
// kinds.cpp.
#ifndef KOVRA_FACTORY_STEP_KIND_H
#define KOVRA_FACTORY_STEP_KIND_H

#include "common/json_checker.h"
#include "factory/core/plan.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <initializer_list>

namespace factory {

using kovra::JsonChecker;

namespace steps {
class StepContext;
}

// What a step reader is given: the checker, the step's object and its key path.
struct StepInput {
    JsonChecker &ck;
    const QJsonObject &obj;
    const QString &path;
};

// {"low": x, "high": y} under `key` of in.obj, each optional unless required;
// low may not be above high, nor either below min (a count or a noise is never
// negative). An absent key leaves *out as it is.
bool readLimit(const StepInput &in, const char *key, bool needLow, bool needHigh, double min,
               Limit *out);

// One row per step kind: its name in a plan, its default time-out, the keys it
// takes beside "step" and "timeout", its reader, what it uses, its bound (the
// least time it needs on a unit at its start-up line rates) and its runner.
struct StepKindRow {
    const char *name;
    StepKind kind;
    double timeout; // seconds; 0: none unless the plan gives one
    std::initializer_list<const char *> keys;
    bool (*read)(const StepInput &, PlanStep *);
    // What a step drives or listens on: two steps that share any of it cannot
    // run at once (a port's bytes, a channel's frames or samples, a board's
    // outputs). Null: the step runs alone, never together.
    QStringList (*uses)(const PlanStep &);
    double (*bound)(const PlanStep &);
    void (*run)(steps::StepContext &);
    bool drives; // sets outputs or starts an acquisition, which the clean-up undoes
    // What it measures passes on the line while it runs (bytes, frames, inputs
    // following outputs, samples): a stall of the co-processor may spoil it, so
    // it is measured again.
    bool stallSpoils;
};

extern const StepKindRow kPresenceKind, kSelfCheckKind, kMemoryCheckKind, kLoopbackKind, kCanKind,
    kDioKind, kAoKind, kAnalogKind, kPromptKind;

// The table of kinds, in the order a plan's errors name them.
extern const StepKindRow *const kStepKinds[];
extern const int kStepKindCount;

// The row of a kind.
const StepKindRow &stepKindOf(StepKind kind);

} // namespace factory

#endif
