#pragma once

#include <QString>
#include <QStringList>

namespace tmk {

// Splits a command line the way a user types one into a Redis or DevOps tool: blanks and tabs
// separate words, single or double quotes keep blanks inside a word, and inside quotes a
// backslash makes the next character literal. Pure; any thread.
//
// Outside quotes a backslash is an ordinary character. Quoted and unquoted pieces that touch form
// one word, an empty quoted word alone makes none, an unclosed quote runs to the end, and line
// feeds are ordinary characters.
QStringList splitCommand(const QString& line);

} // namespace tmk
