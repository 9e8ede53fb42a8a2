/*
 * Judges whether a unit may be tested on a fixture from the settings, the fixture's last golden
 * run and the time passed in. goldenRefusal combines the rest: goldenDue decides, and fixtureAlarm
 * only adds a reason to the instruction. No state is kept here.
 */
#include "factory/core/golden.h"

namespace factory {

bool hasGoldenRule(const StationSettings &settings)
{
    return !settings.goldenSerials.isEmpty();
}

bool isGoldenSerial(const StationSettings &settings, const QString &serial)
{
    return settings.goldenSerials.contains(serial);
}

Words fixtureAlarm(const FixtureState &fixture)
{
    // An empty runId means no golden run yet: no alarm, though a golden unit is still due.
    if (fixture.last.runId.isEmpty() || fixture.last.outcome != Outcome::Fail)
        return Words();
    return Words(QT_TRANSLATE_NOOP("factory", "Fixture alarm: golden unit %1 failed on fixture "
                                              "%2; no unit is tested here until a golden unit "
                                              "passes"),
                 {printableText(fixture.last.serial), printableText(fixture.fixtureId)});
}

Words fixtureIdAsk()
{
    return Words(QT_TRANSLATE_NOOP("factory", "Scan this fixture's id"));
}

Words goldenAsk()
{
    return Words(QT_TRANSLATE_NOOP("factory", "Test a golden unit on this fixture first"));
}

bool goldenDue(const StationSettings &settings, const FixtureState &fixture, const QString &serial,
               const QDateTime &now)
{
    // Golden units are exempt, or none could be run to lift the block.
    if (!hasGoldenRule(settings) || isGoldenSerial(settings, serial))
        return false;
    // The limit is inclusive: with goldenEverySeconds at 3600, a pass 3599 seconds old holds and
    // one 3600 seconds old is due.
    const GoldenRun &last = fixture.last;
    // A pass dated after now (a clock set back) verifies nothing.
    return last.runId.isEmpty() || last.outcome != Outcome::Pass || last.start > now ||
           last.start.secsTo(now) >= settings.goldenEverySeconds;
}

Words goldenRefusal(const StationSettings &settings, const FixtureState &fixture,
                    const QString &serial, const QDateTime &now)
{
    if (!goldenDue(settings, fixture, serial, now))
        return Words();
    const Words ask = goldenAsk();
    const Words alarm = fixtureAlarm(fixture);
    // No alarm here means no run yet, or a pass too old or dated ahead, for example.
    if (alarm.isEmpty())
        return ask;
    return Words(QT_TRANSLATE_NOOP3("factory", "%1. %2", "a fixture alarm, what to do"),
                 {alarm, ask});
}

} // namespace factory
