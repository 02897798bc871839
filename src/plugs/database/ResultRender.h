#pragma once

#include "plugs/database/DBResult.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// A statement's answer as the AI app reads it: a fixed-width text table and a JSON object.
// Widths count user-perceived characters. Pure functions; any thread.
namespace tmk {

// "OK." / "OK, 1 row affected." for a statement without columns; else a table of the first
// 200 rows, cells cut at 120 characters, and "(N rows, M ms)". No line feed at the end.
QString renderText(const DBResult& result);
// columns, rowCount, elapsedMs, rows (cells as texts or null), and affected and lastInsertId only
// when the engine reported them.
QJsonObject renderJSON(const DBResult& result);
// "0x" and two lower-case hex digits per byte.
QString hexText(const QByteArray& bytes);
// Cells padded (or cut) to their widths, joined with " | ".
QString tableLine(const QStringList& cells, const QList<qsizetype>& widths);

} // namespace tmk
