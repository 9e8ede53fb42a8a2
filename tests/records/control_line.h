// A line whose control charts are known: three stations, each with a fixture
// of its own, sixty runs each, their AI-24 CH2 mean alternating about its
// centre (well inside one sigma) but at line-2, where runs 30 to 48 drift to
// one side of it, still inside one sigma and the limits; line-3's lost bytes
// (a count with limits 0..0) come in one of its first 25 runs and in four of
// its last ten; line-1's noise never varies, the others' does; AI-24 CH1's
// mean never varies anywhere.
#ifndef KOVRA_TESTS_CONTROL_LINE_H
#define KOVRA_TESTS_CONTROL_LINE_H

#include "factory/record/record.h"

#include <QVector>

namespace records_test {

constexpr int kControlLineRuns = 60; // per station

// Generated runs whose charts break every rule somewhere (four stations, their
// fixtures, counts with limits 0..0, values spread wide), in time order.
QVector<factory::Record> wideLine();
// The whole history's alarms table (CSV) of `url` as the store's kept charts give
// it and as every value judged again gives it; false with *error.
bool keptAndJudgedAlarms(const QString &url, QString *kept, QString *judged, QString *error);

// Runs in time order, the three stations' interleaved.
QVector<factory::Record> controlLine();
// The run of `station` (0..2) at its `index`th run.
QString controlLineRunId(int station, int index);

} // namespace records_test

#endif
