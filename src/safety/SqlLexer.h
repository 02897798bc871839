#pragma once

#include "safety/SQLInspector.h"

#include <QStringView>

#include <optional>
#include <vector>

namespace tmk {

// The tokenizer behind SQLInspector: tokens as ranges into the text (no copies), with the
// facts the inspector needs that a public token does not carry.
class SqlLexer {
public:
    struct Token {
        SQLInspector::Token::Kind kind = SQLInspector::Token::Kind::Symbol;
        QStringView text; // a view into the lexed text
        qsizetype begin = 0;
        qsizetype end = 0;
        int depth = 0;
        bool unterminated = false;      // a string or identifier that runs to the end
        bool backslashBeforeQuote = false; // its reading depends on the server's settings
        bool executable = false;        // inside a MySQL "/*!…*/" body
    };

    struct Result {
        std::vector<Token> tokens;
        bool backslashBeforeQuote = false; // some token has it
    };

    // `flipped` reads backslashes in quotes the other way the dialect's servers may be set.
    static Result lex(QStringView text, std::optional<SQLInspector::Dialect> dialect, bool flipped = false);
};

} // namespace tmk
