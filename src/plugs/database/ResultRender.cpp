/*
 * Renders a DBResult in two forms. renderText answers a statement without columns with one
 * sentence; otherwise it passes the first rows through displayCell, measures the column widths
 * over them and lets tableLine lay out header and rows. The widths must be complete before the
 * first line is made, which is why the cells are collected first. renderJSON works from the raw
 * rows, with no limit on their number and no cutting.
 */
#include "plugs/database/ResultRender.h"

#include "platform/Graphemes.h"

#include <QJsonArray>

namespace tmk {

namespace {

constexpr int kShownRows = 200;
constexpr qsizetype kCellWidth = 120;

// The space is part of the word, as callers append it right after the number; 0 takes the plural.
QString rowsWord(qint64 count)
{
    return count == 1 ? QStringLiteral(" row") : QStringLiteral(" rows");
}

QString displayCell(const std::optional<QString>& cell)
{
    if (!cell)
        return QStringLiteral("NULL");
    QString text = *cell;
    // Keeps a line feed from splitting the table row. Done before counting, so each one counts as
    // two characters.
    text.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    // A cell of 130 characters becomes 117 and three dots, 120 in all; one of exactly 120 stays
    // whole.
    if (graphemes::count(text) > kCellWidth)
        text = graphemes::prefix(text, kCellWidth - 3) + QStringLiteral("...");
    return text;
}

} // namespace

// No bytes give 0x alone, a form cellLiteral accepts too.
QString hexText(const QByteArray& bytes)
{
    return QStringLiteral("0x") + QString::fromLatin1(bytes.toHex());
}

QString tableLine(const QStringList& cells, const QList<qsizetype>& widths)
{
    QStringList parts;
    parts.reserve(cells.size());
    for (qsizetype i = 0; i < cells.size(); ++i) {
        // A cell beyond the widths gets width 0 and comes out empty. With width 5, ab gets three
        // spaces and abcdef is cut to abcde, without dots.
        const qsizetype width = i < widths.size() ? widths[i] : 0;
        QString cell = cells[i];
        const qsizetype length = graphemes::count(cell);
        if (length > width)
            cell = graphemes::prefix(cell, width);
        else
            cell += QString(width - length, QLatin1Char(' '));
        parts.append(cell);
    }
    return parts.join(QStringLiteral(" | "));
}

QString renderText(const DBResult& result)
{
    if (result.columns.isEmpty()) {
        if (!result.affected)
            return QStringLiteral("OK.");
        QString text = QStringLiteral("OK, ") + QString::number(*result.affected) + rowsWord(*result.affected) + QStringLiteral(" affected");
        if (result.lastInsertId)
            text += QStringLiteral(", last insert id ") + QString::number(*result.lastInsertId);
        return text + QStringLiteral(".");
    }
    const qsizetype shown = std::min<qsizetype>(result.rows.size(), kShownRows);
    QList<QStringList> cells;
    cells.reserve(shown);
    QList<qsizetype> widths;
    for (const QString& column : result.columns)
        widths.append(graphemes::count(column));
    for (qsizetype r = 0; r < shown; ++r) {
        QStringList line;
        const DBResult::Row& row = result.rows[r];
        for (qsizetype c = 0; c < result.columns.size(); ++c) {
            // A row shorter than the columns is filled up with NULL; cells beyond the columns are
            // left out.
            QString cell = displayCell(c < row.size() ? row[c] : std::nullopt);
            // Starting from the header id (2), the cells 7 and 1024 take the width to 2 and then
            // to 4.
            widths[c] = std::min(std::max(widths[c], graphemes::count(cell)), kCellWidth);
            line.append(std::move(cell));
        }
        cells.append(std::move(line));
    }
    QStringList lines;
    lines.append(tableLine(result.columns, widths));
    QStringList dashes;
    for (qsizetype width : widths)
        dashes.append(QString(width, QLatin1Char('-')));
    // As long as the separator in tableLine, so the crosses line up with the bars.
    lines.append(dashes.join(QStringLiteral("-+-")));
    for (const QStringList& line : cells)
        lines.append(tableLine(line, widths));
    const qint64 total = result.rows.size();
    QString footer = QStringLiteral("(") + QString::number(total) + rowsWord(total);
    // 250 rows in 12 ms end in (250 rows, first 200 shown, 12 ms).
    if (total > kShownRows)
        footer += QStringLiteral(", first ") + QString::number(kShownRows) + QStringLiteral(" shown");
    footer += QStringLiteral(", ") + QString::number(result.elapsedMs) + QStringLiteral(" ms)");
    lines.append(footer);
    return lines.join(QLatin1Char('\n'));
}

QJsonObject renderJSON(const DBResult& result)
{
    QJsonArray rows;
    for (const DBResult::Row& row : result.rows) {
        QJsonArray cells;
        // A null cell stays apart from the text NULL here; in the table both look the same.
        for (const std::optional<QString>& cell : row)
            cells.append(cell ? QJsonValue(*cell) : QJsonValue(QJsonValue::Null));
        rows.append(cells);
    }
    QJsonObject object{
        {QStringLiteral("columns"), QJsonArray::fromStringList(result.columns)},
        {QStringLiteral("rowCount"), qint64(result.rows.size())},
        {QStringLiteral("elapsedMs"), result.elapsedMs},
        {QStringLiteral("rows"), rows},
    };
    if (result.affected)
        object.insert(QStringLiteral("affected"), *result.affected);
    if (result.lastInsertId)
        object.insert(QStringLiteral("lastInsertId"), qint64(*result.lastInsertId));
    return object;
}

} // namespace tmk
