// The station's own English left in what an operator reads in Chinese: each text of the
// catalogue (its source, cut at its arguments into pieces of three words or more) looked for
// in what was shown, and any four words of English in a row (a text never marked for
// translation). A piece that its translation keeps as it is (a command, a name) is no English
// left.
#ifndef KOVRA_TESTS_SUPPORT_ENGLISH_LEFT_H
#define KOVRA_TESTS_SUPPORT_ENGLISH_LEFT_H

#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

namespace kovra_support {

// The pieces of English of the catalogue `tsFile` that an operator would read as a sentence.
inline QStringList catalogueSentences(const QString &tsFile)
{
    QStringList pieces;
    QFile ts(tsFile);
    if (!ts.open(QIODevice::ReadOnly))
        return {};
    QXmlStreamReader xml(&ts);
    QString source;
    const QRegularExpression argument(QStringLiteral("%\\d"));
    const QRegularExpression word(QStringLiteral("\\b[A-Za-z]{2,}\\b"));
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("source"))
            source = xml.readElementText();
        if (xml.name() != QLatin1String("translation"))
            continue;
        const QString translation = xml.readElementText();
        for (const QString &part : source.split(argument)) {
            const QString piece = part.trimmed();
            if (piece.count(word) >= 3 && !translation.contains(piece))
                pieces << piece;
        }
    }
    return pieces;
}

// The first piece of the catalogue's English found in `shown`; empty when there is none.
inline QString englishLeftIn(const QString &shown, const QString &tsFile)
{
    const QStringList pieces = catalogueSentences(tsFile);
    if (pieces.size() < 20)
        return QStringLiteral("(too few texts in the catalogue %1)").arg(tsFile);
    for (const QString &piece : pieces)
        if (shown.contains(piece))
            return piece;
    // a sentence that was never given to the catalogue: four words of English in a row
    const QRegularExpression sentence(QStringLiteral("\\b[A-Za-z][a-z']+(?: [a-z][a-z']+){3,}\\b"));
    return sentence.match(shown).captured(0);
}

} // namespace kovra_support

#endif
