// Generated runs as a line produces them, for the report's tests and its
// benchmark: units tested one after another over days on several stations,
// some failing and retested, with measurements of every kind of limit. The
// same options and unit give the same runs every time.
#ifndef KOVRA_TESTS_GENERATED_RUNS_H
#define KOVRA_TESTS_GENERATED_RUNS_H

#include "factory/record/record.h"

#include <QDate>
#include <QStringList>
#include <QVector>

namespace records_test {

struct LineOptions {
    int units = 100; // spread evenly over the days
    int days = 3;    // from firstDay on
    QDate firstDay = QDate(2026, 12, 1);
    QStringList stations{"line-1", "line-2"};
    QStringList plans{"fixture"};
    int steps = 4;               // per run
    int measurementsPerStep = 5; // of which one without limits (INFO)
    QStringList stepNames;       // the first steps' names ("AI-24 CH<n>" for the rest)
    double spread = 1.0;         // of the values: more, more failures
    bool samples = false;        // a short sample series on each step
    int constantSteps = 0;       // the first steps' values never vary (a limit, its centre)
    bool counts = false;         // the byte count as bytes missing, limits 0..0, mostly 0
    bool link = false;           // the runs' link measurements: a stall or two in a few runs
    quint64 seed = 580;
};

// A measurement with what a store must keep of it: a unit of "" is a text
// never set, as the runner leaves it.
factory::Measurement measure(const char *name, double value, const char *unit, bool hasLow,
                             double low, bool hasHigh, double high, factory::Outcome outcome);

// Every run of units [first, first + count): the first run of each, and
// for some (most of those that failed) a retest or two later the same day.
QVector<factory::Record> generateUnits(const LineOptions &options, int first, int count);

} // namespace records_test

#endif
