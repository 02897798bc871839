#pragma once

#include <QChar>
#include <QList>
#include <QString>

namespace tmk {

// One line of a line difference: its text and its marker, '+' only after, '-' only before,
// ' ' in both.
struct DiffLine {
    QString text;
    QChar marker;
    bool operator==(const DiffLine&) const = default;
};

// The marked lines that turn `before` into `after` by a minimal edit script (Myers), removals
// before the insertions at the same place, unchanged lines taken from `after`, at most
// `diffLineCap` entries. Pure; safe on any thread.
QList<DiffLine> diffLines(const QString& before, const QString& after);

inline constexpr int diffLineCap = 1500;

} // namespace tmk
