#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace tmk {

// One simple command as a POSIX shell would read it.
struct ShellLexedCommand {
    QStringList words;       // quotes and escapes removed; redirections and their targets left out
    bool readsInput = false; // has a <, <<, <<< or <> redirection
    QStringList hereStrings; // the words after <<<, quotes removed, in order
    qsizetype begin = 0;     // range in the lexed line
    qsizetype end = 0;
    int depth = 0; // nesting: substitutions, here-document bodies, -c lines
};

struct ShellLexed {
    QList<ShellLexedCommand> commands; // in the order they start, nested ones included
    QString firstSubstitution;         // reason of the first command substitution, or empty
    QString firstFinding;              // first substitution or unreadable syntax, in text order
};

// The one shell lexer of the classifier: backslashes, quote removal, comments, here-documents,
// and the commands inside $(…), backquotes and process substitutions. Linear in the text.
class ShellLexer {
public:
    static constexpr int maxDepth = 32;

    static ShellLexed lex(QStringView line, int depth = 0);

    static QString dollarReason();
    static QString backquoteReason();
    static QString processReason();
    static QString uncheckedReason();
    static QString tooDeepReason();
};

} // namespace tmk
