#pragma once

#include "ui/shell/TextPanel.h"

#include <QList>
#include <QStringList>

class QLabel;

namespace tmk {

// A small grid: the column headers, a divider, then each row with as many cells as it has
// (a longer row adds columns without a header). Cells in the monospaced caption font, one
// line, cut with an ellipsis beyond 220 px. Scrolls sideways only.
class MiniTable : public TextPanel {
    Q_OBJECT
public:
    static constexpr int maxCellWidth = 220;

    MiniTable(QStringList columns, QList<QStringList> rows, QWidget* parent = nullptr);
    // The label of a cell, or null: row -1 is the header.
    QLabel* cell(int row, int column) const;
};

} // namespace tmk
