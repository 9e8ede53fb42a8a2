// What the operator reads, in the operator's language, while the records keep
// their English: a text is kept as its English source (marked for lupdate with
// QT_TRANSLATE_NOOP("factory", ...) or QT_TRANSLATE_NOOP3 with a comment that
// tells two equal sources apart) and its arguments, themselves words or plain
// values. english() is what records, databases and CSV hold; shown() is what a
// front end prints, through QCoreApplication::translate and the catalogue
// installed for LANG. The arguments go in with one pass over the source, so a
// "%1" inside a serial or a name is text, never a place for the next value.
#ifndef KOVRA_FACTORY_CORE_WORDS_H
#define KOVRA_FACTORY_CORE_WORDS_H

#include <QLocale>
#include <QString>
#include <QStringList>
#include <QVector>

#include <initializer_list>

namespace factory {

// The context of every text of the runner, the steps and the station.
constexpr char kWordsContext[] = "factory";

struct MarkedText {
    const char *source;
    const char *comment;
};

class Words
{
public:
    Words() = default;
    // A value, the same in every language: a serial, a number, a port's name.
    Words(const QString &plain) : m_plain(plain) {} // NOLINT: values go in as they are
    Words(const char *source, std::initializer_list<Words> args = {});
    Words(MarkedText marked, std::initializer_list<Words> args = {});
    // A text of a plan (its name, a step's name, a prompt): its English and,
    // when the plan gives them, its words in Chinese.
    static Words own(const QString &english, const QString &chinese);
    // A text about a subject the operator reads beside it already (the step's
    // name, its port): "RS232-1: 8 of 4096 B missing" in the record, where
    // programs look for the subject, and "8 of 4096 B missing" where it is shown.
    static Words about(const Words &subject, const Words &text);

    Words &add(const Words &arg);
    QString english() const;
    QString shown() const;
    bool isEmpty() const { return !m_source && m_plain.isEmpty(); }

private:
    QString render(bool translated) const;

    const char *m_source = nullptr;
    const char *m_comment = nullptr;
    QString m_plain;            // a value, or an own text's English
    QString m_chinese;          // an own text's Chinese; empty: none
    bool m_subjectShown = true; // false: shown() leaves out the first argument
    QVector<Words> m_args;
};

// Words joined with ", " (a list of step names).
Words joined(const QVector<Words> &items);

// %1 .. %9 of `pattern` replaced by `args` in one pass; a "%n" without an
// argument stays as it is.
QString fillIn(const QString &pattern, const QStringList &args);

// Text from outside (a serial, a station's name, a plan's name) as a terminal
// or a label shows it: a control or formatting character is written as \x1b
// or \u200b, so that it can neither act on the terminal nor hide itself.
QString printableText(const QString &text);

// Installs the catalogue for `locale` (LANG, LC_ALL or LC_MESSAGES) on the
// application, replacing one installed before; false when there is none for
// it: the texts stay English. Qt Core only: the terminal station uses it too.
bool installOperatorLanguage(const QLocale &locale);
// The operator reads Chinese (the catalogue for it is installed).
bool operatorReadsChinese();

} // namespace factory

#endif
