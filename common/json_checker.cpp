#include "common/json_checker.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>

namespace kovra {

JsonChecker::JsonChecker(const QString &prefix, QString *error, KeyStyle style)
    : m_prefix(prefix), m_error(error), m_style(style)
{
}

bool JsonChecker::fail(const QString &path, const QString &what)
{
    *m_error = m_style == KeyStyle::Quoted
                   ? QStringLiteral("%1: key \"%2\": %3").arg(m_prefix, path, what)
                   : QStringLiteral("%1: %2: %3").arg(m_prefix, path, what);
    return false;
}

bool JsonChecker::parse(const QByteArray &json, QJsonObject *out)
{
    QJsonParseError perr;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &perr);
    if (perr.error != QJsonParseError::NoError) {
        const int line = json.left(perr.offset).count('\n') + 1;
        *m_error = QStringLiteral("%1: not valid JSON at line %2 (offset %3): %4")
                       .arg(m_prefix)
                       .arg(line)
                       .arg(perr.offset)
                       .arg(perr.errorString());
        return false;
    }
    if (!doc.isObject()) {
        *m_error = QStringLiteral("%1: (top level): expected one JSON object").arg(m_prefix);
        return false;
    }
    *out = doc.object();
    return true;
}

bool JsonChecker::keys(const QJsonObject &obj, const QString &path, const QStringList &allowed)
{
    for (auto it = obj.begin(); it != obj.end(); ++it)
        if (!allowed.contains(it.key()))
            return fail(member(path, it.key()), QStringLiteral("unknown key (expected one of: %1)")
                                                    .arg(allowed.join(QStringLiteral(", "))));
    return true;
}

bool JsonChecker::require(const QJsonObject &obj, const QString &path, const QString &key,
                          const QString &hint)
{
    if (obj.contains(key))
        return true;
    return fail(member(path, key), hint.isEmpty() ? QStringLiteral("missing")
                                                  : QStringLiteral("missing (%1)").arg(hint));
}

bool JsonChecker::object(const QJsonValue &v, const QString &path, QJsonObject *out)
{
    if (!v.isObject())
        return fail(path, QStringLiteral("expected an object, got %1").arg(describe(v)));
    *out = v.toObject();
    return true;
}

bool JsonChecker::array(const QJsonValue &v, const QString &path, QJsonArray *out)
{
    if (!v.isArray())
        return fail(path, QStringLiteral("expected an array, got %1").arg(describe(v)));
    *out = v.toArray();
    return true;
}

bool JsonChecker::boolean(const QJsonValue &v, const QString &path, bool *out)
{
    if (!v.isBool())
        return fail(path, QStringLiteral("expected true or false, got %1").arg(describe(v)));
    *out = v.toBool();
    return true;
}

bool JsonChecker::text(const QJsonValue &v, const QString &path, QString *out)
{
    if (!v.isString())
        return fail(path, QStringLiteral("expected a text, got %1").arg(describe(v)));
    *out = v.toString();
    return true;
}

bool JsonChecker::number(const QJsonValue &v, const QString &path, double min, double max,
                         double *out)
{
    const double d = v.toDouble();
    if (!v.isDouble() || !std::isfinite(d) || d < min || d > max)
        return fail(path, QStringLiteral("expected a number from %1 to %2, got %3")
                              .arg(min, 0, 'g', 12)
                              .arg(max, 0, 'g', 12)
                              .arg(describe(v)));
    *out = d;
    return true;
}

namespace {

// A string in decimal, or hex after "0x"; no sign, no octal.
bool parseInteger(const QString &given, qint64 *out)
{
    const QString text = given.trimmed();
    const bool hex = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive);
    const QString digits = hex ? text.mid(2) : text;
    if (digits.startsWith(QLatin1Char('+')) || digits.startsWith(QLatin1Char('-')))
        return false;
    bool ok = false;
    const qulonglong n = digits.toULongLong(&ok, hex ? 16 : 10);
    if (!ok || n > qulonglong(INT64_MAX))
        return false;
    *out = qint64(n);
    return true;
}

} // namespace

bool JsonChecker::integer(const QJsonValue &v, const QString &path, qint64 min, qint64 max,
                          qint64 *out, Range range)
{
    qint64 n = 0;
    bool ok = false;
    if (v.isDouble()) {
        const double d = v.toDouble();
        ok = std::isfinite(d) && std::floor(d) == d && d >= double(min) && d <= double(max);
        n = ok ? qint64(d) : 0;
    } else if (v.isString()) {
        ok = parseInteger(v.toString(), &n) && n >= min && n <= max;
    }
    if (!ok)
        return fail(path,
                    QStringLiteral("expected an integer from %1 to %2%3, got %4")
                        .arg(min)
                        .arg(max)
                        .arg(range == Range::AlsoHex ? QStringLiteral(" (0x%1)").arg(max, 0, 16)
                                                     : QString())
                        .arg(describe(v)));
    *out = n;
    return true;
}

bool JsonChecker::choice(const QJsonValue &v, const QString &path, const QStringList &names,
                         int *index, const QString &what)
{
    const int i = v.isString() ? names.indexOf(v.toString()) : -1;
    if (i < 0)
        return fail(path, QStringLiteral("unknown %1%2 (expected one of: %3)")
                              .arg(what.isEmpty() ? QString() : what + QLatin1Char(' '),
                                   describe(v), names.join(QStringLiteral(", "))));
    *index = i;
    return true;
}

bool JsonChecker::boolean(const QJsonObject &obj, const QString &path, const QString &key,
                          bool *out)
{
    return !obj.contains(key) || boolean(obj.value(key), member(path, key), out);
}

bool JsonChecker::number(const QJsonObject &obj, const QString &path, const QString &key,
                         double min, double max, double *out)
{
    return !obj.contains(key) || number(obj.value(key), member(path, key), min, max, out);
}

bool JsonChecker::choice(const QJsonObject &obj, const QString &path, const QString &key,
                         const QStringList &names, int *index, const QString &what)
{
    return require(obj, path, key,
                   QStringLiteral("one of: %1").arg(names.join(QStringLiteral(", ")))) &&
           choice(obj.value(key), member(path, key), names, index, what);
}

QString JsonChecker::describe(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
        return QString::number(v.toDouble(), 'g', 12);
    case QJsonValue::String:
        return QLatin1Char('"') + v.toString() + QLatin1Char('"');
    case QJsonValue::Array:
        return QStringLiteral("an array");
    case QJsonValue::Object:
        return QStringLiteral("an object");
    default:
        return QStringLiteral("nothing");
    }
}

QString JsonChecker::member(const QString &path, const QString &key)
{
    return path.isEmpty() ? key : path + QLatin1Char('.') + key;
}

QString JsonChecker::item(const QString &path, int index)
{
    return path + QLatin1Char('[') + QString::number(index) + QLatin1Char(']');
}

QStringList JsonChecker::names(const char *const *list, size_t count)
{
    QStringList out;
    for (size_t i = 0; i < count; ++i)
        out << QString::fromLatin1(list[i]);
    return out;
}

} // namespace kovra
