#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace tmk {

// One statement's answer as texts. Every row has as many cells as there are columns; a cell of
// none is SQL NULL. A plain value, made on a session's worker and read on the main thread.
struct DBResult {
    using Row = QList<std::optional<QString>>;

    QStringList columns;
    QList<Row> rows;
    std::optional<qint64> affected;
    std::optional<quint64> lastInsertId;
    qint64 elapsedMs = 0;
    // Row index -> column indexes of the cells written as "0x" and the bytes' hex digits.
    QHash<int, QSet<int>> hexCells;

    bool isHex(int row, int column) const
    {
        const auto found = hexCells.constFind(row);
        return found != hexCells.constEnd() && found->contains(column);
    }
    void markHex(int row, int column) { hexCells[row].insert(column); }
};

} // namespace tmk
