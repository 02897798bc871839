/*
 * Splits a command line into words in one pass, carrying the open quote and a pending escape from
 * character to character.
 */
#include "tools/SplitCommand.h"

namespace tmk {

QStringList splitCommand(const QString& line)
{
    QStringList words;
    QString word;
    QChar quote;          // null outside quotes
    bool escaped = false; // only ever set inside quotes
    for (const QChar c : line) {
        // Tested before the quote, so an escaped quote does not close the word: "a\"b" gives a"b.
        if (escaped) {
            word.append(c);
            escaped = false;
        } else if (!quote.isNull()) {
            if (c == QLatin1Char('\\'))
                escaped = true;
            else if (c == quote)
                quote = QChar();
            else
                word.append(c);
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            // The word so far is kept, so x"y z" becomes the single word xy z.
            quote = c;
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            // In a run of blanks the word is already empty, so no empty words arise.
            if (!word.isEmpty())
                words.append(word);
            word.clear();
        } else {
            word.append(c);
        }
    }
    // The last word has no blank after it to end it.
    if (!word.isEmpty())
        words.append(word);
    return words;
}

} // namespace tmk
