// The plan of a factory test run: the steps in their fixed order, each with
// its target (board, port, channel), its limits and its time-out. A plan is a
// JSON file; the default one is compiled in and matches the factory fixture.
#ifndef KOVRA_FACTORY_PLAN_H
#define KOVRA_FACTORY_PLAN_H

#include <QByteArray>
#include <QString>
#include <QVector>

#include <cstddef>
#include <cstdint>

namespace factory {

enum class StepKind { Presence, SelfCheck, MemoryCheck, Loopback, Can, Dio, Ao, Analog, Prompt };

// What a prompt waits for: the answer yes, the answer no, or a confirmation.
enum PromptExpect { ExpectYes, ExpectNo, ExpectConfirm };

// The five boards that answer the presence handshake, in the console's order.
enum PlanBoard { BoardAi24, BoardAi12, BoardAo1, BoardAo2, BoardDo24, BoardCount };
extern const char *const kPlanBoards[BoardCount]; // "AI-24", ... as a plan names them
const char *planBoardName(int board);
// RS485-1 .. RS485-4 for UART 1..4, RS232-1 and RS232-2 for UART 5 and 6.
const char *uartName(int uart);

// The self-check groups of the co-processor.
enum SelfCheckGroup { GroupCan, GroupRs485, GroupRs232 };

struct Limit {
    bool hasLow = false, hasHigh = false;
    double low = 0, high = 0;
};

struct PlanStep {
    StepKind kind = StepKind::Presence;
    QString name;       // "RS485-3 loopback", "AI-24 CH1", ...
    double timeout = 5; // seconds the step may take before it ends in ERROR
    int target = 0;     // board (PlanBoard), group, UART 1..6, CAN channel sending, AO board 0..1
    // presence
    uint16_t status = 0; // the status word a present board reports
    // loopback
    int bytes = 4096;
    int batch = 256; // bytes handed to the engine at a time (at most 511, as it sends them)
    // CAN
    int frames = 100;
    // DO8/DI8: the wired pairs, DOn to DIn
    QVector<int> pairs;
    double settle = 0.3; // seconds for a DI pattern to follow the outputs
    // AO
    double current = 12; // mA set on every output
    QVector<bool> open;  // per output: the plan expects an open circuit
    // analog
    bool ai24 = true; // else AI-12
    int channel = 1;
    double seconds = 1; // acquisition time once the first block arrived
    Limit mean, noisePp, noiseRms, samples;
    // prompt: what the operator is asked, and what answer passes; its
    // timeout is 0 (none) unless the plan gives one
    QString text;
    int expect = ExpectConfirm;
    // The steps of one {"together": [...]} of the plan share its number (1, 2, ...) and start
    // at once; 0: the step runs alone.
    // A prompt's name and text in Chinese, when the plan gives them ("zh": {"name", "text"}).
    QString zhName, zhText;
    int together = 0;
    // Times the step is measured at most when stalls may have spoiled it; 0: the plan's.
    int attempts = 0;
};

struct Plan {
    QString name;
    QString zhName;           // its name in Chinese, when the plan gives it ("zh": {"name"})
    QString source;           // the file, or "the default plan"
    QByteArray hash;          // sha256 of the plan's bytes, hex
    double linkTimeout = 0.5; // no answer from the co-processor for this long: ERROR
    // Unanswered exchanges for longer than this (and shorter than the link
    // time-out) are a stall, after which a step it may have spoiled runs again.
    double stall = 0.1;
    int attempts = 2; // a step's measurings at most, unless it gives its own
    // The run's stalls (how many) and its longest stall (s); no limits: INFO.
    Limit stalls, longestStall;
    QVector<PlanStep> steps;
};

// The least time a step needs on a unit at its start-up line rates (the bytes
// or frames on the line, the exchanges it waits for, an analog channel's first
// block, its acquisition and the silent block that proves the stop), and the
// least time of a plan: each together as long as its longest step, summed with
// the steps that run alone.
double stepBound(const PlanStep &step);
double planBound(const Plan &plan);

// The compiled-in default plan, as JSON.
QByteArray defaultPlanJson();

// A plan file's limits: a hand-written plan is a few KiB and a few dozen steps.
constexpr size_t kMaxPlanBytes = 1u << 20;
constexpr int kMaxPlanSteps = 1000;

// Reads a plan. On failure returns false with *error naming the source, the
// key path ("steps[4].mean.low") and what is wrong.
bool loadPlan(const QByteArray &json, const QString &source, Plan *plan, QString *error);
// Reads the plan of a file: a regular file of at most kMaxPlanBytes.
bool loadPlanFile(const QString &file, Plan *plan, QString *error);

} // namespace factory

#endif
