/*
 * Turns a station file and the environment into one StationSettings, or into an error line saying
 * what was refused. stationFiles gives the candidate paths, loadStationSettings takes the first
 * one present, and readStationFile parses it strictly: known text keys through the kKeys table,
 * then the golden and alarm rules through readers of their own. Results are built in a local copy
 * and handed over on success, so a failed load leaves the caller's settings as they were. The PIN
 * writer and the serial check work from settings loaded this way.
 */
#include "factory/core/station_settings.h"

#include "common/json_checker.h"
#include "factory/core/supervisor_pin.h"
#include "factory/store/record_store.h"
#include "factory/store/record_trust.h"
#include "factory/store/store_internal.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace factory {

namespace {

// A station file is a handful of lines.
constexpr size_t kMaxStationFileBytes = 1 << 20;

// Ties a JSON key to the member it fills, so a new plain text setting needs just a row in kKeys. A
// setting of another shape needs its name added in readStationFile and a reader of its own.
struct Key {
    const char *name;
    QString StationSettings::*member;
};
constexpr Key kKeys[] = {{"database", &StationSettings::database},
                         {"station", &StationSettings::station},
                         {"fixture_id", &StationSettings::fixtureId},
                         {"serial_pattern", &StationSettings::serialPattern},
                         {"supervisor_pin", &StationSettings::supervisorPin}};

// Used both to validate the pattern and to match serials, so what was checked at load is what runs
// later. The group keeps an alternation whole: without it, "A|B" would anchor A at the start only
// and B at the end only, and "Axyz" would pass. \z, unlike $, does not let a trailing newline
// through.
QRegularExpression wholeSerial(const QString &pattern)
{
    return QRegularExpression(QStringLiteral("\\A(?:") + pattern + QStringLiteral(")\\z"));
}

// What each value must be, so that a typing error stops the station at once
// rather than filing its records under a wrong name.
bool checkValues(const StationSettings &s, kovra::JsonChecker &check)
{
    QString why;
    if (!s.database.isEmpty() && !checkDbUrl(s.database, &why))
        return check.fail(QStringLiteral("database"), why);
    if (!s.supervisorPin.isEmpty() && !isSupervisorPinHash(s.supervisorPin))
        return check.fail(QStringLiteral("supervisor_pin"),
                          QStringLiteral("not a salted hash (a PIN is never kept in the clear: "
                                         "write it with kovra-factory alarm pin)"));
    // Null means the key was absent, which is allowed; a name that was given but is blank, such as
    // "  ", is refused.
    if (!s.station.isNull() && s.station.trimmed().isEmpty())
        return check.fail(QStringLiteral("station"), QStringLiteral("empty"));
    if (!s.serialPattern.isNull() && !wholeSerial(s.serialPattern).isValid())
        return check.fail(QStringLiteral("serial_pattern"),
                          QStringLiteral("not a regular expression (%1)")
                              .arg(wholeSerial(s.serialPattern).errorString()));
    return true;
}

// "golden": {"serials": [...], "every": "8h"}: both keys, at least one serial, each one the
// house's rules take.
bool readGolden(const QJsonObject &top, kovra::JsonChecker &check, StationSettings *s)
{
    const QString path = QStringLiteral("golden");
    // Without the key goldenSerials stays empty, which stands for no golden rule.
    if (!top.contains(path))
        return true;
    QJsonObject o;
    QJsonArray serials;
    QString every;
    if (!check.object(top.value(path), path, &o) ||
        !check.keys(o, path, {QStringLiteral("serials"), QStringLiteral("every")}) ||
        !check.require(o, path, QStringLiteral("serials")) ||
        !check.require(o, path, QStringLiteral("every")) ||
        !check.array(o.value(QStringLiteral("serials")), path + QStringLiteral(".serials"),
                     &serials) ||
        !check.text(o.value(QStringLiteral("every")), path + QStringLiteral(".every"), &every))
        return false;
    // An empty list would read as no golden rule and switch the check off unnoticed, so it is an
    // error.
    if (serials.isEmpty())
        return check.fail(path + QStringLiteral(".serials"), QStringLiteral("empty"));
    for (int i = 0; i < serials.size(); ++i) {
        const QString at = kovra::JsonChecker::item(path + QStringLiteral(".serials"), i);
        QString serial, why;
        if (!check.text(serials.at(i), at, &serial))
            return false;
        if (!checkSerial(serial, &why))
            return check.fail(at, why);
        s->goldenSerials << serial;
    }
    if (!parseInterval(every, &s->goldenEverySeconds))
        return check.fail(path + QStringLiteral(".every"),
                          QStringLiteral("not a time such as \"8h\", \"30m\", \"90s\" or \"2d\""));
    return true;
}

// "alarms": {"1": "stop", "4": "warn"}: what each control chart rule does at the station.
bool readAlarmRules(const QJsonObject &o, kovra::JsonChecker &check, unsigned *stop)
{
    const QString key = QStringLiteral("alarms");
    QJsonObject rules;
    if (!o.contains(key))
        return true;
    if (!check.object(o.value(key), key, &rules) ||
        !check.keys(
            rules, key,
            {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")}))
        return false;
    // "warn" is choice 0 and leaves its bit clear; "stop" is choice 1 and sets bit rule - 1. Rules
    // 1 and 4 on "stop" give 1 | 8 = 9.
    for (auto it = rules.begin(); it != rules.end(); ++it) {
        int what = 0;
        if (!check.choice(it.value(), key + QLatin1Char('.') + it.key(),
                          {QStringLiteral("warn"), QStringLiteral("stop")}, &what))
            return false;
        if (what == 1)
            *stop |= 1u << (it.key().toInt() - 1);
    }
    return true;
}

bool readStationFile(const QString &path, StationSettings *s, QString *error)
{
    kovra::JsonChecker check(QStringLiteral("station file ") + path, error);
    QByteArray bytes;
    QJsonObject o;
    QStringList names;
    // The full list of accepted keys goes to check.keys, so a misspelt "serial_patern" fails
    // instead of leaving the station without a pattern.
    for (const Key &k : kKeys)
        names << QLatin1String(k.name);
    names << QStringLiteral("golden");
    names << QStringLiteral("alarms");
    if (!check.readFile(path, kMaxStationFileBytes, "a station file", &bytes) ||
        !check.parse(bytes, &o) || !check.keys(o, QString(), names))
        return false;
    StationSettings read;
    for (const Key &k : kKeys) {
        const QString key = QLatin1String(k.name);
        if (o.contains(key) && !check.text(o.value(key), key, &(read.*k.member)))
            return false;
    }
    if (!readGolden(o, check, &read) || !checkValues(read, check) ||
        !readAlarmRules(o, check, &read.stopRules))
        return false;
    read.file = path;
    *s = read;
    return true;
}

} // namespace

bool parseInterval(const QString &text, qint64 *seconds)
{
    struct Unit {
        const char *suffix;
        qint64 seconds;
    };
    static const Unit kUnits[] = {{"s", 1}, {"m", 60}, {"min", 60}, {"h", 3600}, {"d", 86400}};
    // The unit is the whole run of lower-case letters, so "30min" is compared as "min" and "8H" is
    // refused. Six digits at most keep the product well inside qint64: 999999 days is
    // 86,399,913,600 seconds.
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("\\A\\s*(\\d{1,6})\\s*([a-z]+)\\s*\\z")).match(text);
    if (!m.hasMatch())
        return false;
    for (const Unit &u : kUnits)
        if (m.captured(2) == QLatin1String(u.suffix)) {
            *seconds = m.captured(1).toLongLong() * u.seconds;
            // "0h" matches the pattern and a unit but comes to 0, which is refused.
            return *seconds > 0;
        }
    return false;
}

QStringList stationFiles()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty())
        config = QDir::homePath() + QStringLiteral("/.config");
    // The order is the priority, and writeSupervisorPin takes the first entry when no file was
    // loaded, so the user's own path must stay first.
    return {config + QStringLiteral("/kovra-factory/station.json"),
            QStringLiteral("/etc/kovra-factory/station.json")};
}

bool loadStationSettings(StationSettings *settings, QString *error)
{
    StationSettings s;
    for (const QString &path : stationFiles()) {
        // exists() follows links, so a dangling link counts as absent there; isSymLink() keeps it
        // from being passed over in favour of the next file.
        if (!QFileInfo(path).exists() && !QFileInfo(path).isSymLink())
            continue;
        // It says where records go and which serials pass: only one nobody else can have
        // written (another user's XDG_CONFIG_HOME under root, a folder open to all) is read.
        const QString why = QFileInfo(path).exists() ? distrustedFile(path) : QString();
        if (!why.isEmpty()) {
            *error = QStringLiteral("station file %1 refused: %2 (a station file is read only "
                                    "when it and its folder are this user's or root's and "
                                    "others may not write them)")
                         .arg(printable(path, false), why);
            return false;
        }
        if (!readStationFile(path, &s, error))
            return false;
        // The first file found is used alone; the files are not merged.
        break;
    }
    // Laid over the file afterwards, so it wins, and it applies without a station file too. An
    // empty variable counts as unset.
    const QString db = qEnvironmentVariable("KOVRA_FACTORY_DB");
    if (!db.isEmpty()) {
        QString why;
        if (!checkDbUrl(db, &why)) {
            *error = QStringLiteral("KOVRA_FACTORY_DB: %1").arg(why);
            return false;
        }
        s.database = db;
    }
    *settings = s;
    return true;
}

bool writeSupervisorPin(const StationSettings &settings, const QString &pinHash, QString *path,
                        QString *error)
{
    *path = settings.file.isEmpty() ? stationFiles().first() : settings.file;
    QJsonObject o;
    // An existing file that cannot be read or parsed ends the call here, before anything is
    // written, so its other keys are not lost. With no file, the new one holds just the PIN hash.
    if (QFileInfo::exists(*path)) {
        kovra::JsonChecker check(QStringLiteral("station file ") + *path, error);
        QByteArray bytes;
        if (!check.readFile(*path, kMaxStationFileBytes, "a station file", &bytes) ||
            !check.parse(bytes, &o))
            return false;
    }
    // Replaces an earlier hash. `settings` is const and keeps the old one until the file is loaded
    // again.
    o.insert(QStringLiteral("supervisor_pin"), pinHash);
    QDir().mkpath(QFileInfo(*path).absolutePath());
    return writeFileDurably(*path, QJsonDocument(o).toJson(), true, error);
}

bool checkStationSerial(const QString &serial, const StationSettings &settings, QString *error)
{
    if (!checkSerial(serial, error))
        return false;
    // Without a pattern, passing checkSerial is enough. With "KQ-\d{4}", "KQ-0042" passes and
    // "KQ-00421" is refused, since the whole serial must match.
    if (settings.serialPattern.isEmpty() ||
        wholeSerial(settings.serialPattern).match(serial).hasMatch())
        return true;
    *error =
        QStringLiteral("serial number \"%1\" refused: it does not match the station's "
                       "pattern \"%2\" (%3)")
            .arg(printable(serial, false), printable(settings.serialPattern, false), settings.file);
    return false;
}

} // namespace factory
