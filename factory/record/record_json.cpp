// The JSON form of a record: what the files, the spool and other programs
// (MES imports, scripts) read. Keys are snake_case; a limit the plan does not
// give and a value nothing could measure are null.
#include "factory/record/record_files.h"
#include "factory/record/record_internal.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <cmath>

namespace factory {

// An invalid time gives an empty string, which parseIsoTime refuses. A caller for whom the time
// may be missing has to check first, as stepToJson does.
QString isoTime(const QDateTime &time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

// An offset in the text is applied, so "2026-12-22T10:29:08.123+01:00" becomes 09:29:08.123 UTC.
// On failure *time is left as it was.
bool parseIsoTime(const QString &text, QDateTime *time)
{
    const QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!t.isValid())
        return false;
    *time = t.toUTC();
    return true;
}

namespace {

// JSON has no NaN or infinity, so both are written as null. Reader::value and the sample loop of
// stepFromJson turn null back into NaN.
QJsonValue number(double v)
{
    return std::isfinite(v) ? QJsonValue(v) : QJsonValue();
}

// The has flags are not written themselves: a null limit stands for "not set", and Reader::limit
// restores the flag from it. Both limit keys are therefore present in every measurement.
QJsonObject measurementToJson(const Measurement &m)
{
    return QJsonObject{{"name", m.name},
                       {"value", number(m.value)},
                       {"unit", m.unit},
                       {"low", m.hasLow ? number(m.low) : QJsonValue()},
                       {"high", m.hasHigh ? number(m.high) : QJsonValue()},
                       {"outcome", outcomeText(m.outcome)}};
}

// No measurements give an empty list, not a missing key, as the reader insists on a list.
QJsonArray measurementsToJson(const QVector<Measurement> &list)
{
    QJsonArray out;
    for (const Measurement &m : list)
        out.append(measurementToJson(m));
    return out;
}

// The order of the list is the order of the attempts; no number is stored. The same form serves
// the record file and, through attemptsToText, the database.
QJsonArray attemptsToJson(const QVector<Attempt> &attempts)
{
    QJsonArray out;
    for (const Attempt &a : attempts) {
        QJsonArray stalls;
        for (double v : a.stalls)
            stalls.append(number(v));
        out.append(QJsonObject{{"start_time", isoTime(a.startTime)},
                               {"duration", a.durationS},
                               {"stalls", stalls},
                               {"outcome", outcomeText(a.outcome)},
                               {"message", a.message},
                               {"measurements", measurementsToJson(a.measurements)}});
    }
    return out;
}

// `samples` stands in for the step's samples: a string that the caller
// replaces with the whole list on one line.
QJsonObject stepToJson(const Step &s, const QString &samples)
{
    // The start time is null for a step whose time is invalid; optionalTime reads that back as an
    // invalid time.
    QJsonObject o{
        {"name", s.name},
        {"outcome", outcomeText(s.outcome)},
        {"start_time", s.startTime.isValid() ? QJsonValue(isoTime(s.startTime)) : QJsonValue()},
        {"duration", s.durationS},
        {"message", s.message},
        {"measurements", measurementsToJson(s.measurements)},
        {"samples", samples}};
    // The key is written only when there are attempts, and stepFromJson accepts its absence, so a
    // step without any reads back the same.
    if (!s.attempts.isEmpty())
        o.insert(QLatin1String("attempts"), attemptsToJson(s.attempts));
    return o;
}

QByteArray samplesLine(const QVector<double> &samples)
{
    QJsonArray list;
    for (double v : samples)
        list.append(number(v));
    return QJsonDocument(list).toJson(QJsonDocument::Compact);
}

// Reads one object's members, naming the key path of the first one that is
// missing or of the wrong type ("steps[3].measurements[0].unit: not a string").
class Reader
{
public:
    // The object is held by value, but the error string belongs to the caller and must outlive the
    // reader. It is written only when a read fails.
    Reader(const QJsonObject &object, const QString &path, QString *error)
        : m_object(object), m_path(path), m_error(error)
    {
    }

    bool text(const char *key, QString *out) const
    {
        // An absent key yields an undefined value, which is no string either, so a missing and a
        // mistyped member end in the same message.
        const QJsonValue v = m_object.value(QLatin1String(key));
        if (!v.isString())
            return fail(key, "not a string");
        *out = v.toString();
        return true;
    }
    // A text that records of earlier versions do not have: empty when absent.
    bool optionalText(const char *key, QString *out) const
    {
        // Cleared first, so that no earlier content survives when the key is absent. A key that is
        // present but not a string is still an error.
        out->clear();
        return !m_object.contains(QLatin1String(key)) || text(key, out);
    }
    bool real(const char *key, double *out) const
    {
        const QJsonValue v = m_object.value(QLatin1String(key));
        if (!v.isDouble())
            return fail(key, "not a number");
        *out = v.toDouble();
        return true;
    }
    // A number or null (NaN).
    bool value(const char *key, double *out) const
    {
        // Only an explicit null counts as NaN. An absent key is undefined rather than null and
        // fails in real().
        if (m_object.value(QLatin1String(key)).isNull()) {
            *out = std::nan("");
            return true;
        }
        return real(key, out);
    }
    // A number or null (no limit).
    bool limit(const char *key, bool *has, double *out) const
    {
        *has = !m_object.value(QLatin1String(key)).isNull();
        *out = 0;
        // A missing key leaves *has true and then fails in real(), so a file must say null to mean
        // "no limit". Without a limit *out is 0, which means nothing unless *has is set.
        return !*has || real(key, out);
    }
    bool boolean(const char *key, bool *out) const
    {
        const QJsonValue v = m_object.value(QLatin1String(key));
        if (!v.isBool())
            return fail(key, "not true or false");
        *out = v.toBool();
        return true;
    }
    bool outcome(const char *key, Outcome *out) const
    {
        QString t;
        if (!text(key, &t))
            return false;
        // The message is built here instead of by fail(), because it goes on to list the texts
        // that would be accepted.
        if (outcomeFromText(t, out))
            return true;
        *m_error = path(key) + QStringLiteral(": not ") + outcomeTexts();
        return false;
    }
    bool time(const char *key, QDateTime *out) const
    {
        QString t;
        if (!text(key, &t))
            return false;
        // parseIsoTime sets no message of its own; fail() adds it and supplies the false.
        return parseIsoTime(t, out) || fail(key, "not an ISO 8601 time");
    }
    // A time, null or absent (an invalid time).
    bool optionalTime(const char *key, QDateTime *out) const
    {
        *out = QDateTime();
        const QJsonValue v = m_object.value(QLatin1String(key));
        // Null and absent are told apart by Qt but mean the same here; anything else has to be a
        // proper time.
        return v.isNull() || v.isUndefined() || time(key, out);
    }
    bool array(const char *key, QJsonArray *out) const
    {
        const QJsonValue v = m_object.value(QLatin1String(key));
        if (!v.isArray())
            return fail(key, "not a list");
        *out = v.toArray();
        return true;
    }
    QString path(const char *key) const
    {
        // A reader for the top-level object has an empty path, so its keys appear without a
        // leading dot: "steps", but "steps[3].name" one level down.
        return m_path.isEmpty() ? QString::fromLatin1(key)
                                : m_path + QLatin1Char('.') + QLatin1String(key);
    }
    // The result is false in every case, so that a check can report and return in one expression.
    bool fail(const char *key, const char *what) const
    {
        *m_error = path(key) + QStringLiteral(": ") + QLatin1String(what);
        return false;
    }

private:
    QJsonObject m_object;
    QString m_path;
    QString *m_error;
};

// Fetches one entry for the list readers below. The index in the message counts from 0, as in the
// JSON, unlike the step numbers of the HTML report.
bool element(const QJsonArray &array, int i, const QString &path, QJsonObject *out, QString *error)
{
    if (!array.at(i).isObject()) {
        *error = QStringLiteral("%1[%2]: not an object").arg(path).arg(i);
        return false;
    }
    *out = array.at(i).toObject();
    return true;
}

bool measurementFromJson(const Reader &r, Measurement *m)
{
    // The chain stops at the first member that fails, so the error names that one and is not
    // overwritten. The measurement may then be half filled, and the callers drop it.
    return r.text("name", &m->name) && r.value("value", &m->value) && r.text("unit", &m->unit) &&
           r.limit("low", &m->hasLow, &m->low) && r.limit("high", &m->hasHigh, &m->high) &&
           r.outcome("outcome", &m->outcome);
}

// Appends to *out without clearing it, and on failure leaves the entries read so far. Callers
// start with an empty list and must not use it after a false.
bool measurementsFromJson(const QJsonArray &list, const QString &path, QVector<Measurement> *out,
                          QString *error)
{
    for (int i = 0; i < list.size(); ++i) {
        QJsonObject o;
        Measurement m;
        if (!element(list, i, path, &o, error) ||
            !measurementFromJson(Reader(o, QStringLiteral("%1[%2]").arg(path).arg(i), error), &m))
            return false;
        out->append(m);
    }
    return true;
}

bool attemptFromJson(const Reader &r, Attempt *a, QString *error)
{
    QJsonArray stalls, measurements;
    // The order matters: array() has to fill the local list before measurementsFromJson walks it.
    // Unlike a step, an attempt must have a start time.
    if (!(r.time("start_time", &a->startTime) && r.real("duration", &a->durationS) &&
          r.array("stalls", &stalls) && r.outcome("outcome", &a->outcome) &&
          r.text("message", &a->message) && r.array("measurements", &measurements) &&
          measurementsFromJson(measurements, r.path("measurements"), &a->measurements, error)))
        return false;
    // The path is put together here because a list entry has no key that the reader could name: a
    // bad third entry gives "stalls[2]" after the attempt's own path.
    for (int i = 0; i < stalls.size(); ++i) {
        if (!stalls.at(i).isDouble()) {
            *error = QStringLiteral("%1[%2]: not a number").arg(r.path("stalls")).arg(i);
            return false;
        }
        a->stalls.append(stalls.at(i).toDouble());
    }
    return true;
}

bool attemptsFromJson(const QJsonArray &list, const QString &path, QVector<Attempt> *out,
                      QString *error)
{
    for (int i = 0; i < list.size(); ++i) {
        QJsonObject o;
        Attempt a;
        if (!element(list, i, path, &o, error) ||
            !attemptFromJson(Reader(o, QStringLiteral("%1[%2]").arg(path).arg(i), error), &a,
                             error))
            return false;
        out->append(a);
    }
    return true;
}

// The object comes along beside its reader, which has no way to ask whether a key exists; both
// must be made from the same object.
bool stepFromJson(const Reader &r, const QJsonObject &obj, Step *s, QString *error)
{
    QJsonArray measurements, samples, attempts;
    if (!(r.text("name", &s->name) && r.outcome("outcome", &s->outcome) &&
          r.optionalTime("start_time", &s->startTime) && r.real("duration", &s->durationS) &&
          r.text("message", &s->message) && r.array("measurements", &measurements) &&
          r.array("samples", &samples) &&
          measurementsFromJson(measurements, r.path("measurements"), &s->measurements, error)))
        return false;
    // Records made before steps kept their attempts have none.
    if (obj.contains(QLatin1String("attempts")) &&
        !(r.array("attempts", &attempts) &&
          attemptsFromJson(attempts, r.path("attempts"), &s->attempts, error)))
        return false;
    // A null is kept as NaN rather than dropped, so each sample keeps its index and the count
    // stays right.
    for (int i = 0; i < samples.size(); ++i) {
        const QJsonValue v = samples.at(i);
        if (!v.isDouble() && !v.isNull()) {
            *error = QStringLiteral("%1[%2]: not a number").arg(r.path("samples")).arg(i);
            return false;
        }
        s->samples.append(v.isNull() ? std::nan("") : v.toDouble());
    }
    return true;
}

} // namespace

// The form for record files: with an empty database name the key is left out.
QByteArray recordToJson(const Record &record)
{
    return recordToJson(record, QString());
}

QByteArray recordToJson(const Record &record, const QString &database)
{
    // Indented for a reader, except the sample lists, one line each: one value
    // per line would double the file. Their stand-ins carry a key of this
    // call's own, which no text from outside can foresee and so imitate.
    const QString key = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const auto standIn = [&](int i) { return QStringLiteral("samples-%1-%2").arg(key).arg(i); };
    QJsonArray steps;
    for (int i = 0; i < record.steps.size(); ++i)
        steps.append(stepToJson(record.steps[i], standIn(i)));
    QJsonObject o;
    // A field marked omitEmpty has to be marked optional as well: its key is missing when it is
    // empty, and recordFromJson refuses a missing key that is not optional.
    for (const TextField &f : kTextFields)
        if (!(f.omitEmpty && (record.*f.member).isEmpty()))
            o.insert(QLatin1String(f.key), record.*f.member);
    // QJsonObject keeps its keys sorted, so the order of these inserts does not show in the file.
    o.insert(QLatin1String("start_time"), isoTime(record.startTime));
    o.insert(QLatin1String("end_time"), isoTime(record.endTime));
    o.insert(QLatin1String("outcome"), outcomeText(record.outcome));
    o.insert(QLatin1String("interrupted"), record.interrupted);
    // Only a golden unit's run says so: every other record reads as before.
    if (record.golden)
        o.insert(QLatin1String("golden"), true);
    o.insert(QLatin1String("left_as_found"), record.leftAsFound);
    o.insert(QLatin1String("engine_log"), record.engineLog);
    o.insert(QLatin1String("steps"), steps);
    // The list is wrapped in an object of its own, under "measurements"; recordFromJson expects
    // that same nesting.
    if (!record.link.isEmpty())
        o.insert(QLatin1String("link"),
                 QJsonObject{{"measurements", measurementsToJson(record.link)}});
    if (!database.isEmpty())
        o.insert(QLatin1String("database"), database);
    QByteArray json = QJsonDocument(o).toJson(QJsonDocument::Indented);
    for (int i = 0; i < record.steps.size(); ++i)
        json.replace('"' + standIn(i).toLatin1() + '"', samplesLine(record.steps[i].samples));
    return json;
}

// For callers with no use for the database name; one that is present but not a string still makes
// the read fail.
bool recordFromJson(const QByteArray &json, Record *record, QString *error)
{
    QString ignored;
    return recordFromJson(json, record, &ignored, error);
}

bool recordFromJson(const QByteArray &json, Record *record, QString *database, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (doc.isNull()) {
        *error = QStringLiteral("not JSON: %1 at byte %2")
                     .arg(parseError.errorString())
                     .arg(parseError.offset);
        return false;
    }
    // Valid JSON may also be a list at the top, which has no keys to read.
    if (!doc.isObject()) {
        *error = QStringLiteral("not a JSON object");
        return false;
    }
    // Everything is read into a local record and copied out at the very end, so *record is
    // untouched on failure. *database is different: it is reset and perhaps filled before the rest
    // is checked.
    Record r;
    const Reader top(doc.object(), QString(), error);
    QJsonArray steps;
    // Records spooled before they named their database name none.
    *database = QString();
    if (doc.object().contains(QLatin1String("database")) && !top.text("database", database))
        return false;
    // An optional field whose key is absent keeps the empty string of the fresh record. If the key
    // is there, its value has to be a string.
    for (const TextField &f : kTextFields)
        if (!(f.optional && !doc.object().contains(QLatin1String(f.key))) &&
            !top.text(f.key, &(r.*f.member)))
            return false;
    // A missing "golden" leaves the flag at the default of Record, matching the writer, which
    // names it only when it is true.
    if (!(top.time("start_time", &r.startTime) && top.time("end_time", &r.endTime) &&
          top.outcome("outcome", &r.outcome) && top.boolean("interrupted", &r.interrupted) &&
          (!doc.object().contains(QLatin1String("golden")) || top.boolean("golden", &r.golden)) &&
          top.optionalText("left_as_found", &r.leftAsFound) &&
          top.optionalText("engine_log", &r.engineLog) && top.array("steps", &steps)))
        return false;
    // One bad step refuses the whole record. Its path starts at "steps[i]", and the readers below
    // extend it, for example to "steps[3].measurements[0].unit".
    for (int i = 0; i < steps.size(); ++i) {
        QJsonObject o;
        Step s;
        if (!element(steps, i, QStringLiteral("steps"), &o, error) ||
            !stepFromJson(Reader(o, QStringLiteral("steps[%1]").arg(i), error), o, &s, error))
            return false;
        r.steps.append(s);
    }
    // No "link" key means no link measurements, as the writer leaves it out for an empty list. A
    // key that is present must hold the full structure.
    if (doc.object().contains(QLatin1String("link"))) {
        const QJsonValue link = doc.object().value(QLatin1String("link"));
        QJsonArray measurements;
        if (!link.isObject()) {
            *error = QStringLiteral("link: not an object");
            return false;
        }
        if (!Reader(link.toObject(), QStringLiteral("link"), error)
                 .array("measurements", &measurements) ||
            !measurementsFromJson(measurements, QStringLiteral("link.measurements"), &r.link,
                                  error))
            return false;
    }
    *record = r;
    return true;
}

namespace {

// An empty text succeeds and leaves *out alone, so callers pass a fresh list and get no entries.
// `what` names the column's content in the message.
bool listFromText(const QString &text, const char *what, QJsonArray *out, QString *error)
{
    if (text.isEmpty())
        return true;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (!doc.isArray()) {
        *error = QStringLiteral("%1: not a JSON list").arg(QLatin1String(what));
        return false;
    }
    *out = doc.array();
    return true;
}

} // namespace

// No attempts become an empty text rather than "[]", which listFromText reads back as none.
QString attemptsToText(const QVector<Attempt> &attempts)
{
    return attempts.isEmpty()
               ? QString()
               : QString::fromUtf8(
                     QJsonDocument(attemptsToJson(attempts)).toJson(QJsonDocument::Compact));
}

// Cleared before reading, since attemptsFromJson appends. After a false the list may hold the
// attempts before the bad one.
bool attemptsFromText(const QString &text, QVector<Attempt> *attempts, QString *error)
{
    QJsonArray list;
    attempts->clear();
    return listFromText(text, "attempts", &list, error) &&
           attemptsFromJson(list, QStringLiteral("attempts"), attempts, error);
}

// Writes a bare list, without the object that wraps link measurements in the record file, so the
// two texts are not interchangeable.
QString measurementsToText(const QVector<Measurement> &measurements)
{
    return measurements.isEmpty()
               ? QString()
               : QString::fromUtf8(QJsonDocument(measurementsToJson(measurements))
                                       .toJson(QJsonDocument::Compact));
}

// Errors start with "link", such as "link[0].unit: not a string", where the same fault in a record
// file reads "link.measurements[0].unit".
bool measurementsFromText(const QString &text, QVector<Measurement> *measurements, QString *error)
{
    QJsonArray list;
    measurements->clear();
    return listFromText(text, "link", &list, error) &&
           measurementsFromJson(list, QStringLiteral("link"), measurements, error);
}

} // namespace factory
