#pragma once

#include <QString>
#include <QStringList>

namespace tmk {

// The words of a text in order: maximal runs of whole characters (grapheme clusters) that are
// letters or numbers by their first scalar's Unicode properties. Everything else separates.
// The case is kept; callers lower-case first when they need to.
QStringList splitIntoWords(const QString& text);

// The text with each whole character that is not a letter or number (by the same rule) replaced
// by one `replacement`.
QString replaceNonWordCharacters(const QString& text, QChar replacement);

} // namespace tmk
