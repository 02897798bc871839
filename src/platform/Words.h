#pragma once

#include <QString>
#include <QStringList>

namespace tmk {

// The words of a text in order: maximal runs of whole characters (grapheme clusters) that are
// letters or numbers by their first scalar's Unicode properties. Everything else separates.
// The case is kept; callers lower-case first when they need to.
QStringList splitIntoWords(const QString& text);

} // namespace tmk
