#pragma once

#include <QString>
#include <QStringView>

// User-perceived characters (extended grapheme clusters): the unit of every character limit on
// activity text, so an emoji of several code points counts once and is never cut in half.
namespace tmk::graphemes {

qsizetype count(QStringView text);

// The first `limit` characters of text; the whole text when it has no more than that.
QString prefix(QStringView text, qsizetype limit);
// The last `limit` characters of text; the whole text when it has no more than that.
QString suffix(QStringView text, qsizetype limit);

// The last `limit` characters of text; the whole text when it has no more than that.
QString suffix(QStringView text, qsizetype limit);

// Where the last character of text starts, looking only at its end (a streamed output grows
// by chunks and is never scanned whole per chunk).
qsizetype lastCharacterStart(QStringView text);

} // namespace tmk::graphemes
