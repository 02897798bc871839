#pragma once

#include "state/ConnectionKind.h"

#include <QString>

#include <optional>

// Names and cell texts written back as SQL, for preview, snapshot and undo statements. Pure
// functions; any thread.
namespace tmk {

// Unchanged when already quoted or dotted; else in backquotes (MySQL) or double quotes, the quote
// character doubled inside.
QString quoteIdentifier(const QString& name, bool mysql);
// NULL for none; else a string literal that reads back the same text. On MySQL it holds in both
// backslash modes: quotes are doubled, and a text with a backslash is written as UTF-8 hex.
QString quoteLiteral(const std::optional<QString>& text, bool mysql);
// A hex cell ("0x" and hex digits) as bytes: decode('..', 'hex') on PostgreSQL, X'..' elsewhere;
// every other cell as quoteLiteral.
QString cellLiteral(const std::optional<QString>& text, bool hex, ConnectionKind kind);

} // namespace tmk
