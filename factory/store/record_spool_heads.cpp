// What names a spooled record (its run id, serial, start and database), read from the head of
// its file: the keys of a record's JSON come in order and its steps, which hold nearly all of
// its bytes, come last. A station looks a unit up, and picks what to send, from these alone;
// a record is read whole only when it is sent or shown.
#include "factory/store/record_store.h"
#include "factory/store/store_internal.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

namespace factory {

namespace {

// More than the keys before the steps ever take (the engine's start-up lines are the longest).
constexpr qint64 kHeadBytes = 64 << 10;
constexpr qint64 kMaxSpooledBytes = 64 << 20;

// Where the top-level key "steps" begins in `json`, or -1 when it is not in it.
int stepsKey(const QByteArray &json)
{
    int depth = 0;
    bool inString = false;
    int stringStart = -1;
    for (int i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            if (!inString && depth == 1 &&
                json.mid(stringStart, i + 1 - stringStart) == "\"steps\"" &&
                json.mid(i + 1).trimmed().startsWith(':'))
                return stringStart;
            continue;
        }
        if (c == '"') {
            inString = true;
            stringStart = i;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return -1;
}

// The head's object: the keys before "steps", closed. False when the head is not of that form.
bool headObject(const QByteArray &head, QJsonObject *object)
{
    const int at = stepsKey(head);
    if (at < 0)
        return false;
    QByteArray keys = head.left(at).trimmed();
    if (keys.endsWith(','))
        keys.chop(1);
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(keys + '}', &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    *object = doc.object();
    return true;
}

// The head's fields, when every one is there and of its kind; else false, and the whole file
// is read, to say what is wrong with it as a whole read says.
bool fromHead(const QJsonObject &o, SpoolHead *h)
{
    const QJsonValue database = o.value(QLatin1String("database"));
    h->runId = o.value(QLatin1String("run_id")).toString();
    h->dutId = o.value(QLatin1String("dut_id")).toString();
    h->database = database.toString();
    return validRunId(h->runId) && o.value(QLatin1String("dut_id")).isString() &&
           (database.isUndefined() || database.isString()) &&
           parseIsoTime(o.value(QLatin1String("start_time")).toString(), &h->start);
}

} // namespace

bool readSpooled(const QString &path, Spooled *s, QString *error)
{
    QByteArray bytes;
    s->path = path;
    if (!readRegularFile(path, kMaxSpooledBytes, &bytes, error, true) ||
        !recordFromJson(bytes, &s->record, &s->database, error)) {
        *error =
            QStringLiteral("%1: not a readable record (%2); left in the spool").arg(path, *error);
        return false;
    }
    if (!validRunId(s->record.runId)) {
        *error = QStringLiteral("%1: not a readable record (run_id \"%2\" is not a UUID); left "
                                "in the spool")
                     .arg(path, printable(s->record.runId, false));
        return false;
    }
    return true;
}

QVector<SpoolHead> readSpoolHeads(const QString &dir, QStringList *problems)
{
    QVector<SpoolHead> out;
    const QDir spool(dir);
    for (const QString &name :
         spool.entryList({QStringLiteral("*.json")},
                         QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
        SpoolHead h;
        h.path = spool.absoluteFilePath(name);
        QByteArray head;
        QJsonObject o;
        QString error;
        if (readRegularFile(h.path, kMaxSpooledBytes, &head, &error, true, kHeadBytes) &&
            headObject(head, &o) && fromHead(o, &h)) {
            out << h;
            continue;
        }
        Spooled whole;
        if (!readSpooled(h.path, &whole, &error)) {
            *problems << error;
            continue;
        }
        out << SpoolHead{whole.path, whole.record.runId, whole.record.dutId, whole.record.startTime,
                         whole.database};
    }
    return out;
}

} // namespace factory
