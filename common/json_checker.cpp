#include "common/json_checker.h"

#include "common/hex_digit.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QSet>

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kovra {

// The error pointer is kept and written through without a test, so it must not be null and must
// outlive the checker.
JsonChecker::JsonChecker(const QString &prefix, QString *error, KeyStyle style)
    : m_prefix(prefix), m_error(error), m_style(style)
{
}

// Returning false lets a check end in "return fail(...)". The three texts go into one arg call,
// which fills all places in one pass, so a "%3" inside a key is not taken for a place.
bool JsonChecker::fail(const QString &path, const QString &what)
{
    *m_error = m_style == KeyStyle::Quoted
                   ? QStringLiteral("%1: key \"%2\": %3").arg(m_prefix, path, what)
                   : QStringLiteral("%1: %2: %3").arg(m_prefix, path, what);
    return false;
}

bool JsonChecker::readFile(const QString &file, size_t maxBytes, const char *what, QByteArray *out)
{
    const QByteArray name = QFile::encodeName(file);
    // O_NONBLOCK makes the open of a FIFO return at once instead of waiting for a writer, so the
    // file type can be tested below. O_NOCTTY keeps a terminal from becoming the controlling one.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *m_error = QStringLiteral("%1: cannot read the file: %2")
                       .arg(m_prefix, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // Whole MiB, rounded down: 4194304 bytes shows as 4.
    const QString cap = QStringLiteral("more than the %1 MiB %2 may have")
                            .arg(maxBytes >> 20)
                            .arg(QLatin1String(what));
    struct stat st;
    QString problem;
    // The open descriptor is examined, not the name, so what is tested is the file that will be
    // read even if the name is replaced meanwhile.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        problem = QStringLiteral("not a regular file");
    else if (st.st_size > off_t(maxBytes))
        problem = QStringLiteral("holds %1 bytes, %2").arg(qlonglong(st.st_size)).arg(cap);
    if (problem.isEmpty()) {
        QByteArray text(int(st.st_size) + 1, '\0'); // one more: a file that grows is seen
        int got = 0;
        // One read may return fewer bytes than asked for, so reading goes on until the buffer is
        // full or nothing more comes; a read interrupted by a signal is tried again.
        while (got < text.size()) {
            const ssize_t n = ::read(fd, text.data() + got, size_t(text.size() - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += int(n);
        }
        // Can only happen when the size was exactly maxBytes at fstat: the buffer then has
        // maxBytes + 1 bytes, and filling it proves the file has grown past the limit.
        if (size_t(got) > maxBytes)
            problem = cap;
        text.resize(std::min(got, int(maxBytes)));
        *out = text;
    }
    ::close(fd);
    if (problem.isEmpty())
        return true;
    *m_error = QStringLiteral("%1: %2").arg(m_prefix, problem);
    return false;
}

bool JsonChecker::parse(const QByteArray &json, QJsonObject *out)
{
    // Keys given twice are looked for before Qt parses: Qt 5.15's parser loses the value it
    // drops in that case (a leak the sanitizer step reports), and keeps the last in silence.
    if (!uniqueKeys(json))
        return false;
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
    // An array at the top level is valid JSON and gets past the parser, so it has to be refused
    // here.
    if (!doc.isObject()) {
        *m_error = QStringLiteral("%1: (top level): expected one JSON object").arg(m_prefix);
        return false;
    }
    *out = doc.object();
    return true;
}

namespace {

// The string that starts at json[*at] (its opening quote), decoded as the
// parser decodes it, so that "a" and "\u0061" are one key; *at ends past the
// closing quote, or past the end of a text that ends inside it.
QString scanString(const QByteArray &json, int *at)
{
    QByteArray utf8;
    QString out;
    int i = *at + 1;
    while (i < json.size() && json[i] != '"') {
        if (json[i] != '\\') {
            utf8 += json[i++];
            continue;
        }
        const char e = i + 1 < json.size() ? json[i + 1] : '\0';
        i += 2;
        if (e != 'u') {
            const char *from = "bfnrt", *to = "\b\f\n\r\t";
            const char *k = std::strchr(from, e);
            utf8 += k && *k ? to[k - from] : e;
            continue;
        }
        int unit = 0;
        for (int d = 0; d < 4 && i < json.size(); ++d)
            unit = unit * 16 + std::max(0, hexDigit(json[i++]));
        out += QString::fromUtf8(utf8);
        utf8.clear();
        out += QChar(ushort(unit));
    }
    *at = i + 1;
    // With its length: a NUL byte is part of the key, not its end.
    return out + QString::fromUtf8(utf8.constData(), utf8.size());
}

// An object or array being scanned: the keys it has had, the key or index of
// the value that comes next. Its path is not kept: it is made from the open
// containers when a message needs it, so memory grows with the keys, never
// with the square of the depth.
struct Container {
    bool object;
    QSet<QString> keys;
    QString key;
    int index = 0;
    // Tells a key from a text value: true after the opening brace or a comma, false once the key
    // is read.
    bool wantKey = true;
};

// The path of the value that comes next in the innermost of open.
QString nextPath(const std::vector<Container> &open)
{
    QString path;
    for (const Container &c : open)
        path = c.object ? JsonChecker::member(path, c.key) : JsonChecker::item(path, c.index);
    return path;
}

} // namespace

// Qt's parser keeps the last of two values given under one key and says
// nothing: a narrow limit followed by a wide one would pass a unit. The text
// is scanned for keys given twice in one object. It runs before the parser,
// so it must also walk text that is not JSON without harm: a close with
// nothing open, or an unterminated string, ends the scan and leaves the
// verdict to the parser.
bool JsonChecker::uniqueKeys(const QByteArray &json)
{
    std::vector<Container> open;
    open.reserve(kMaxDepth);
    for (int i = 0; i < json.size();) {
        const char c = json[i];
        if (c == '{' || c == '[') {
            if (open.size() == kMaxDepth) {
                *m_error = QStringLiteral("%1: nested deeper than %2 levels at line %3 (offset %4)")
                               .arg(m_prefix)
                               .arg(kMaxDepth)
                               .arg(json.left(i).count('\n') + 1)
                               .arg(i);
                return false;
            }
            open.push_back(Container{c == '{', {}, {}});
            ++i;
        } else if (c == '}' || c == ']') {
            if (open.empty())
                return true;
            open.pop_back();
            ++i;
        } else if (c == ',') {
            if (!open.empty()) {
                open.back().wantKey = true;
                ++open.back().index;
            }
            ++i;
        } else if (c == '"') {
            const int start = i;
            const QString s = scanString(json, &i);
            if (open.empty() || !open.back().object || !open.back().wantKey)
                continue;
            Container &obj = open.back();
            obj.wantKey = false;
            obj.key = s;
            if (obj.keys.contains(s))
                return fail(nextPath(open), QStringLiteral("duplicate key (given again at line %1)")
                                                .arg(json.left(start).count('\n') + 1));
            obj.keys.insert(s);
        } else {
            ++i;
        }
    }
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

// Tests presence only: a key given as null passes here and is left to the type check.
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
    // Looked at after the prefix is gone, so "0x-5" is refused as well as "-5".
    if (digits.startsWith(QLatin1Char('+')) || digits.startsWith(QLatin1Char('-')))
        return false;
    bool ok = false;
    // The base is given outright; with base 0 Qt would read a leading zero as octal.
    const qulonglong n = digits.toULongLong(&ok, hex ? 16 : 10);
    // A larger value would turn negative in the cast to qint64.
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
        // 2.0 passes as 2, while 2.5 fails. A JSON number arrives as a double, exact for integers
        // up to 2^53; a larger one can be given exactly as a string.
        ok = std::isfinite(d) && std::floor(d) == d && d >= double(min) && d <= double(max);
        n = ok ? qint64(d) : 0;
    } else if (v.isString()) {
        // Strings take no sign, so a negative value can only be given as a JSON number, even where
        // min is below zero.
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
    // The match is exact, including case; a value that is not a string counts as not found.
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
    // Only an absent key passes unread: one present as null goes to the check and fails there.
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
    // Presence is tested first, so an absent key is reported as missing rather than as an unknown
    // name.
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
        // Twelve significant digits, so a long number is shown rounded: 1234567890123 becomes
        // 1.23456789012e+12.
        return QString::number(v.toDouble(), 'g', 12);
    case QJsonValue::String:
        return QLatin1Char('"') + v.toString() + QLatin1Char('"');
    case QJsonValue::Array:
        return QStringLiteral("an array");
    case QJsonValue::Object:
        return QStringLiteral("an object");
    // Undefined, which is what QJsonObject::value gives for a key that is not there.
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
