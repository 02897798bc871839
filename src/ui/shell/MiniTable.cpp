/*
 * Lays out a read-only text grid inside a sideways-scrolling panel. The constructor builds it all
 * once: headers, a divider, then a label for each cell given. Labels carry object names derived
 * from their position, and the lookup finds them again by that name, so no pointers are stored.
 */
#include "ui/shell/MiniTable.h"

#include "ui/shell/Divider.h"
#include "ui/shell/TextStyle.h"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>

namespace tmk {

namespace {

// Header cells pass row -1, so the first header is "cell_-1_0" and cannot clash with the first
// data cell, "cell_0_0".
QString cellName(int row, int column)
{
    return QStringLiteral("cell_%1_%2").arg(row).arg(column);
}

} // namespace

MiniTable::MiniTable(QStringList columns, QList<QStringList> rows, QWidget* parent) : TextPanel(0, Qt::Horizontal, parent)
{
    auto* grid = new QWidget;
    grid->setAutoFillBackground(false);
    auto* layout = new QGridLayout(grid);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setHorizontalSpacing(14);
    layout->setVerticalSpacing(6);
    layout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The divider must cover rows longer than the header: 2 columns and a row of 3 cells give 3.
    int widest = int(columns.size());
    for (const QStringList& row : rows)
        widest = qMax(widest, int(row.size()));
    for (int c = 0; c < columns.size(); ++c) {
        QLabel* header = makeLabel(columns[c], Theme::TextStyle::Caption, Tone::Secondary, grid);
        header->setFont(Theme::font(Theme::TextStyle::Caption, QFont::DemiBold));
        header->setObjectName(cellName(-1, c));
        layout->addWidget(header, 0, c, Qt::AlignLeft);
    }
    // With no columns and no cells the span is still 1, as a grid span of 0 is not valid.
    layout->addWidget(new Divider(grid), 1, 0, 1, qMax(1, widest));
    const QFont mono = Theme::monoCaption();
    const QFontMetrics metrics(mono);
    for (int r = 0; r < rows.size(); ++r) {
        for (int c = 0; c < rows[r].size(); ++c) {
            const QString& text = rows[r][c];
            auto* label = new QLabel(metrics.elidedText(text, Qt::ElideRight, maxCellWidth), grid);
            label->setTextFormat(Qt::PlainText);
            label->setFont(mono);
            label->setMaximumWidth(maxCellWidth);
            label->setObjectName(cellName(r, c));
            // Screen readers get the full text even when the label shows a cut one.
            label->setAccessibleName(text);
            if (label->text() != text)
                label->setToolTip(text);
            // Grid rows 0 and 1 hold the headers and the divider, so data row 0 lands in grid row
            // 2.
            layout->addWidget(label, r + 2, c, Qt::AlignLeft);
        }
    }
    setWidget(grid);
    grid->setAutoFillBackground(false); // setWidget turned it on
}

QLabel* MiniTable::cell(int row, int column) const
{
    return widget()->findChild<QLabel*>(cellName(row, column));
}

} // namespace tmk
