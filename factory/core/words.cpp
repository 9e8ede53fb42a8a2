/*
 * Builds texts as small trees, a source pattern with nested texts as its arguments, and renders
 * them on demand in English or in the operator's language. render passes its flag down to the
 * arguments and lets fillIn put the results into the pattern. installOperatorLanguage sets both
 * the translator and g_chinese, which render consults for texts that bring their own Chinese.
 * Nothing rendered is cached, so a text shown after a change of language follows the new one.
 */
#include "factory/core/words.h"

#include <QCoreApplication>
#include <QTranslator>

#include <atomic>

// The catalogue is compiled into a static library: its registration is called
// for by hand, as a linker keeps no object that nothing refers to.
static void initCatalogue()
{
    Q_INIT_RESOURCE(factory_translations);
}

namespace factory {

namespace {

std::atomic<bool> g_chinese{false};

} // namespace

Words::Words(const char *source, std::initializer_list<Words> args) : m_source(source), m_args(args)
{
}

Words::Words(MarkedText marked, std::initializer_list<Words> args)
    : m_source(marked.source), m_comment(marked.comment), m_args(args)
{
}

Words Words::own(const QString &english, const QString &chinese)
{
    Words w(english);
    w.m_chinese = chinese;
    return w;
}

Words Words::about(const Words &subject, const Words &text)
{
    Words w(QT_TRANSLATE_NOOP("factory", "%1: %2"), {subject, text});
    w.m_subjectShown = false;
    return w;
}

Words &Words::add(const Words &arg)
{
    m_args << arg;
    return *this;
}

QString Words::render(bool translated) const
{
    // Without a source this is a plain value or an own text; where the Chinese is empty, the
    // English in m_plain is shown.
    if (!m_source)
        return translated && !m_chinese.isEmpty() && operatorReadsChinese() ? m_chinese : m_plain;
    // english() does not take this branch, so records keep the subject; shown() gives just the
    // second argument that about() stored.
    if (translated && !m_subjectShown)
        return m_args.value(1).render(true);
    const QString pattern = translated
                                ? QCoreApplication::translate(kWordsContext, m_source, m_comment)
                                : QString::fromUtf8(m_source);
    QStringList args;
    for (const Words &a : m_args)
        args << a.render(translated);
    return fillIn(pattern, args);
}

QString Words::english() const
{
    return render(false);
}

QString Words::shown() const
{
    return render(true);
}

Words joined(const QVector<Words> &items)
{
    Words all;
    // Nests to the left: a, b, c becomes ((a, b), c). While the result is still empty the next
    // item replaces it, so no separator comes first.
    for (const Words &w : items)
        all = all.isEmpty() ? w : Words(QT_TRANSLATE_NOOP("factory", "%1, %2"), {all, w});
    return all;
}

QString fillIn(const QString &pattern, const QStringList &args)
{
    QString out;
    out.reserve(pattern.size());
    for (int i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c == QLatin1Char('%') && i + 1 < pattern.size()) {
            const int n = pattern[i + 1].digitValue();
            // One digit is read, so with one argument "%10" is that argument followed by "0"; "%0"
            // falls through and is copied as text.
            if (n >= 1 && n <= args.size()) {
                out += args[n - 1];
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

QString printableText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const ushort u = c.unicode();
        // 0x7f to 0x9f are DEL and the C1 controls, which a terminal may act on just as on those
        // below 0x20.
        if (u < 0x20 || (u >= 0x7f && u < 0xa0))
            out += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
        else if (c.category() == QChar::Other_Format)
            out += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

bool installOperatorLanguage(const QLocale &locale)
{
    static QTranslator *installed = nullptr;
    initCatalogue();
    if (installed) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
        installed = nullptr;
    }
    // Cleared before the load, so that a failed one leaves neither the old catalogue nor its flag
    // behind.
    g_chinese = false;
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(locale, QStringLiteral("kovra_factory"), QStringLiteral("_"),
                          QStringLiteral(":/translations"))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    installed = translator;
    g_chinese = locale.language() == QLocale::Chinese;
    return true;
}

bool operatorReadsChinese()
{
    return g_chinese;
}

} // namespace factory
