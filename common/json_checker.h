// Checking a JSON document that people write by hand (a factory plan, a
// simulator scenario). Every key is checked: an unknown key, a value of the
// wrong type or out of its range is an error that names where it came from
// (the prefix, e.g. "plan FILE"), the key path ("steps[4].mean.low") and what
// is wrong, so a typing error never passes silently. A check that fails sets
// the error and returns false; a check that passes leaves the error as it is.
//
// Integers may be JSON numbers or strings in decimal or "0x" hex (a leading
// zero is not octal: "0100" is one hundred).
#ifndef KOVRA_JSON_CHECKER_H
#define KOVRA_JSON_CHECKER_H

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>

namespace kovra {

class JsonChecker
{
public:
    // How the key path stands in a message: `prefix: steps[1].bytes: what`
    // (Plain) or `prefix: key "ai24.level": what` (Quoted).
    enum class KeyStyle { Plain, Quoted };
    // How an integer's range is shown: "from 0 to 65535", or with the upper
    // bound in hex as well ("from 0 to 65535 (0xffff)") for words and registers.
    enum class Range { Decimal, AlsoHex };

    JsonChecker(const QString &prefix, QString *error, KeyStyle style = KeyStyle::Plain);

    // Sets the error for the value at path; always false.
    bool fail(const QString &path, const QString &what);

    // Reads the document of file whole: only a regular file (a FIFO would hang
    // in the open, a device such as /dev/zero never ends) of at most maxBytes;
    // what names the kind of document in the message ("a plan").
    bool readFile(const QString &file, size_t maxBytes, const char *what, QByteArray *out);

    // How deep objects and arrays may nest in a document parse takes: a plan,
    // a scenario or a record needs a handful of levels (Qt's own parser stops
    // at 1024).
    static constexpr size_t kMaxDepth = 64;

    // Parses a whole document that must be one JSON object. A syntax error
    // names the line (what an editor shows) and the offset; a key given twice
    // in one object is an error naming its path; nesting deeper than
    // kMaxDepth is refused before anything else is read of it.
    bool parse(const QByteArray &json, QJsonObject *out);

    // Every key of obj is one of allowed.
    bool keys(const QJsonObject &obj, const QString &path, const QStringList &allowed);
    // obj holds key; else "missing", or "missing (hint)".
    bool require(const QJsonObject &obj, const QString &path, const QString &key,
                 const QString &hint = QString());

    bool object(const QJsonValue &v, const QString &path, QJsonObject *out);
    bool array(const QJsonValue &v, const QString &path, QJsonArray *out);
    bool boolean(const QJsonValue &v, const QString &path, bool *out);
    bool text(const QJsonValue &v, const QString &path, QString *out);
    bool number(const QJsonValue &v, const QString &path, double min, double max, double *out);
    bool integer(const QJsonValue &v, const QString &path, qint64 min, qint64 max, qint64 *out,
                 Range range = Range::Decimal);
    template <class T>
    bool integer(const QJsonValue &v, const QString &path, qint64 min, qint64 max, T *out,
                 Range range = Range::Decimal)
    {
        qint64 n = 0;
        if (!integer(v, path, min, max, &n, range))
            return false;
        *out = T(n);
        return true;
    }
    // A 16-bit word, 0 to 0xFFFF.
    bool word(const QJsonValue &v, const QString &path, uint16_t *out)
    {
        return integer(v, path, 0, 0xFFFF, out, Range::AlsoHex);
    }
    // One name out of names; *index is its place in the list. what names the
    // kind in the message ("unknown step \"x\" ..."); empty: "unknown \"x\" ...".
    bool choice(const QJsonValue &v, const QString &path, const QStringList &names, int *index,
                const QString &what = QString());

    // The same checks on an optional key of obj: an absent key leaves *out
    // as it is and passes.
    bool boolean(const QJsonObject &obj, const QString &path, const QString &key, bool *out);
    bool number(const QJsonObject &obj, const QString &path, const QString &key, double min,
                double max, double *out);
    template <class T>
    bool integer(const QJsonObject &obj, const QString &path, const QString &key, qint64 min,
                 qint64 max, T *out, Range range = Range::Decimal)
    {
        return !obj.contains(key) ||
               integer(obj.value(key), member(path, key), min, max, out, range);
    }
    bool word(const QJsonObject &obj, const QString &path, const QString &key, uint16_t *out)
    {
        return !obj.contains(key) || word(obj.value(key), member(path, key), out);
    }
    // A required name out of names: "missing (one of: ...)" when absent.
    bool choice(const QJsonObject &obj, const QString &path, const QString &key,
                const QStringList &names, int *index, const QString &what = QString());

    // One value for each of count items, or an array of exactly count values;
    // fn(value, path, i) checks and stores item i.
    template <class Fn> bool each(const QJsonValue &v, const QString &path, int count, Fn fn)
    {
        if (!v.isArray()) {
            for (int i = 0; i < count; ++i)
                if (!fn(v, path, i))
                    return false;
            return true;
        }
        const QJsonArray a = v.toArray();
        if (a.size() != count)
            return fail(path, QStringLiteral("expected one value or an array of %1 values, got %2")
                                  .arg(count)
                                  .arg(a.size()));
        for (int i = 0; i < count; ++i)
            if (!fn(a.at(i), item(path, i), i))
                return false;
        return true;
    }

    // A value as a message shows it: true, 2.5, "text", an array, an object,
    // null; an absent value is "nothing".
    static QString describe(const QJsonValue &v);
    // "a.b" ("b" at the top level) and "a[3]".
    static QString member(const QString &path, const QString &key);
    static QString item(const QString &path, int index);
    // A table of names as a list.
    static QStringList names(const char *const *list, size_t count);
    template <size_t N> static QStringList names(const char *const (&list)[N])
    {
        return names(list, N);
    }

private:
    bool uniqueKeys(const QByteArray &json);

    QString m_prefix;
    QString *m_error;
    KeyStyle m_style;
};

} // namespace kovra

#endif
