// The parts of the report's page, each a piece of HTML or inline SVG, and
// what they share: names from outside are printable and escaped wherever
// they appear, numbers in SVG with one decimal.
#ifndef KOVRA_FACTORY_REPORT_PAGE_H
#define KOVRA_FACTORY_REPORT_PAGE_H

#include "factory/report/report.h"

#include <QString>

namespace factory {

QString htmlText(const QString &text);
QString svgNumber(double v);

// The window's four figures (units, first-pass and final yield, retests),
// then the same per station, fixture and operator with no fault found beside them.
QString summaryHtml(const Report &report);
// First-pass yield per day: a line per station and the overall line, a tick
// per day (per week on long windows), the units of each day, and the target
// (a percentage; none below 0) with the days below it marked.
QString yieldTrendSvg(const QVector<YieldRow> &rows, double target);

// The Pareto's bars (the first ones; each links to its units where they are
// listed) with the cumulative share as a line; the same steps per station
// side by side; the units behind each bar and their runs, as sections that
// show when a link targets them.
QString paretoSvg(const Report &report);
QString stationParetoSvg(const Report &report);
QString paretoUnitsHtml(const Report &report);
// The leading causes' failed runs per day (per week on long windows), a small
// chart each on one scale with the counts; empty without any.
QString causesHtml(const Report &report);

// A report table as on the text, as a table of the page; its columns from
// `firstNumber` on are numbers.
QString reportTableHtml(const Report &report, ReportTable table, int firstNumber);
// A measurement's histogram (`<svg class="histogram" data-step data-measurement>`):
// the axis spans its values and limits, a count axis, limits and mean
// labelled; empty without bins.
QString histogramSvg(const MeasurementRow &m);
// The measurements told apart: histograms of those that vary, lowest Cpk
// first, and their capability; the counts' defect table; the constants.
QString measurementsHtml(const Report &report);
// The golden units' runs by fixture (report_golden.cpp); empty without any.
QString goldenRunsHtml(const Report &report);

} // namespace factory

#endif
