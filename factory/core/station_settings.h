// A station's settings, kept in one place: which database its records go to,
// its name, its fixture's id and the pattern of the serial numbers it tests.
// Command-line options win, then the environment (KOVRA_FACTORY_DB), then the
// station file: $XDG_CONFIG_HOME/kovra-factory/station.json (~/.config when
// XDG_CONFIG_HOME is not set), else /etc/kovra-factory/station.json.
#ifndef KOVRA_FACTORY_STATION_SETTINGS_H
#define KOVRA_FACTORY_STATION_SETTINGS_H

#include <QString>
#include <QStringList>

namespace factory {

struct StationSettings {
    QString database;      // a database URL; empty: the default database
    QString station;       // empty: the host name
    QString fixtureId;     // empty: none
    QString serialPattern; // a regular expression a whole serial number must match; empty: none
    // A golden unit's serials: one of them must have passed on the fixture within
    // goldenEverySeconds before other units are tested there. Empty: no golden rule.
    QStringList goldenSerials;
    qint64 goldenEverySeconds = 0;
    QString file; // the station file read; empty when there is none
    // The control chart rules (bit rule - 1) whose alarm stops the station until it is
    // acknowledged; the others warn ("alarms": {"1": "stop", "4": "warn"}).
    unsigned stopRules = 0;
    // The salted hash of the supervisor's PIN that `alarm ack` asks for; empty: none.
    QString supervisorPin;
};

// "8h", "30m" (or "30min"), "90s", "2d" in seconds; false for anything else or 0.
bool parseInterval(const QString &text, qint64 *seconds);

// The station files looked for, in their order.
QStringList stationFiles();

// Reads the first station file there is (none is no error) and lays the
// environment over it. A file that is there but cannot be read, holds a key
// of its own, or a value that is not usable fails, naming the file and the key.
bool loadStationSettings(StationSettings *settings, QString *error);

// Writes the salted hash `pinHash` as "supervisor_pin" into the station file
// that `settings` came from (the user's own, made, where there is none),
// keeping its other keys. *path names the file written.
bool writeSupervisorPin(const StationSettings &settings, const QString &pinHash, QString *path,
                        QString *error);

// The serial number against the house's rules (checkSerial) and the
// station's pattern. False with *error in one line.
bool checkStationSerial(const QString &serial, const StationSettings &settings, QString *error);

} // namespace factory

#endif
