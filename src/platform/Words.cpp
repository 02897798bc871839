/*
 * Splits or rewrites text by whole grapheme clusters, so that a base letter and its combining
 * marks stay together. Both functions walk the boundaries the same way and ask one helper whether
 * a cluster counts as part of a word.
 */
#include "platform/Words.h"

#include <QTextBoundaryFinder>

namespace tmk {

namespace {

bool startsWithLetterOrNumber(const QString& text, qsizetype at)
{
    char32_t scalar = text.at(at).unicode();
    // A character beyond U+FFFF takes two UTF-16 units, and half of one has no letter property. An
    // unpaired half is tested as it stands.
    if (QChar::isHighSurrogate(scalar) && at + 1 < text.size() && text.at(at + 1).isLowSurrogate())
        scalar = QChar::surrogateToUcs4(text.at(at), text.at(at + 1));
    return QChar::isLetterOrNumber(scalar);
}

} // namespace

QStringList splitIntoWords(const QString& text)
{
    QStringList words;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype wordStart = -1;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = finder.toNextBoundary();
        // The finder returns -1 when it has no further boundary; taking the rest of the text keeps
        // the loop moving forward.
        if (end <= start)
            end = text.size();
        if (startsWithLetterOrNumber(text, start)) {
            if (wordStart < 0)
                wordStart = start;
        } else if (wordStart >= 0) {
            words.append(text.mid(wordStart, start - wordStart));
            wordStart = -1;
        }
        start = end;
    }
    // A word that reaches the end has no separator after it to close it.
    if (wordStart >= 0)
        words.append(text.mid(wordStart));
    return words;
}

QString replaceNonWordCharacters(const QString& text, QChar replacement)
{
    QString result;
    result.reserve(text.size());
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = finder.toNextBoundary();
        if (end <= start)
            end = text.size();
        // Runs are not merged: "a--b" with '_' gives "a__b".
        if (startsWithLetterOrNumber(text, start))
            result += QStringView(text).mid(start, end - start);
        else
            result += replacement;
        start = end;
    }
    return result;
}

} // namespace tmk
