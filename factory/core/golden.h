// Fixture verification by a golden unit: a unit known to be good that must have
// passed on the fixture within the station file's "golden.every" before other
// units are tested there. A golden unit that fails raises a fixture alarm, and
// the fixture tests no units until one passes. The same judgement for the
// terminal, the touch window and the session that runs the units.
#ifndef KOVRA_FACTORY_CORE_GOLDEN_H
#define KOVRA_FACTORY_CORE_GOLDEN_H

#include "factory/core/station_settings.h"
#include "factory/core/words.h"
#include "factory/store/record_store.h"

#include <QDateTime>

namespace factory {

// The station file names golden units.
bool hasGoldenRule(const StationSettings &settings);
bool isGoldenSerial(const StationSettings &settings, const QString &serial);

// What a station knows of its fixture: the latest judged golden run on it.
struct FixtureState {
    QString fixtureId;
    GoldenRun last;
};

// A unit that is not golden waits for a golden pass on the fixture.
bool goldenDue(const StationSettings &settings, const FixtureState &fixture, const QString &serial,
               const QDateTime &now);
// "Test a golden unit on this fixture first"
Words goldenAsk();
// Empty when `serial` may be tested on the fixture at `now`; else what the
// operator reads: "Test a golden unit on this fixture first", after the
// fixture alarm when the last golden unit failed.
Words goldenRefusal(const StationSettings &settings, const FixtureState &fixture,
                    const QString &serial, const QDateTime &now);
// "Fixture alarm: golden unit GOLD-1 failed on fixture FX-1 ..." when the
// last golden run failed; else empty.
Words fixtureAlarm(const FixtureState &fixture);
// "Scan this fixture's id" (a station file without "fixture_id").
Words fixtureIdAsk();

} // namespace factory

#endif
