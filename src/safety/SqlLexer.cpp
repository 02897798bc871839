/*
 * Cuts SQL text into tokens in one left-to-right pass, under lexical rules picked for the dialect
 * and for one of two ways to read backslashes. The rules are settled first as a set of flags; then
 * the main loop tries white space, comments, quoted forms, words, numbers and single symbols, in
 * that order. White space and comments yield no token. Parenthesis depth and the
 * executable-comment state carry over between tokens. Tokens hold views, so the text must outlive
 * the result.
 */
#include "safety/SqlLexer.h"

#include <QChar>
#include <QHash>

#include <climits>

namespace tmk {

namespace {

using Kind = SQLInspector::Token::Kind;
using Dialect = SQLInspector::Dialect;

struct CodePoint {
    char32_t value;
    int length; // in UTF-16 units
};

// i must be below t.size(). An unpaired surrogate comes back as itself with length 1, so a caller
// that adds the length moves forward even through malformed UTF-16.
inline CodePoint codePointAt(QStringView t, qsizetype i)
{
    const char16_t c = t[i].unicode();
    if (QChar::isHighSurrogate(c) && i + 1 < t.size() && QChar::isLowSurrogate(t[i + 1].unicode()))
        return {QChar::surrogateToUcs4(c, t[i + 1].unicode()), 2};
    return {c, 1};
}

inline bool isSpace(char32_t c)
{
    if (c < 0x80)
        return c == ' ' || (c >= '\t' && c <= '\r');
    return QChar::isSpace(c);
}

inline bool isLetter(char32_t c)
{
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return QChar::isLetter(c);
}

inline bool isDigit(char32_t c)
{
    if (c < 0x80)
        return c >= '0' && c <= '9';
    return QChar::isDigit(c);
}

inline bool isMark(char32_t c) { return c >= 0x300 && QChar::isMark(c); }

inline bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); }

inline bool isTagCharacter(char32_t c) { return c == '_' || isLetter(c) || isDigit(c); }

// The end (exclusive) of a dollar tag starting with the "$" at p, or -1. A tag's name
// stops at the next "$", so at most one tag starts at any "$" and the scans never overlap.
qsizetype dollarTagEnd(QStringView t, qsizetype p)
{
    // For "$a$" at p the result is p + 3, and for "$$" it is p + 2, as the name may be empty. "$a
    // b$" gives -1, because the space ends the scan before a "$".
    qsizetype q = p + 1;
    while (q < t.size()) {
        const CodePoint cp = codePointAt(t, q);
        if (!isTagCharacter(cp.value))
            break;
        q += cp.length;
    }
    return (q < t.size() && t[q] == u'$') ? q + 1 : -1;
}

// Every place each dollar tag occurs, found in one pass, so that finding a closing tag
// never rescans the rest of the text.
class DollarTags {
public:
    explicit DollarTags(QStringView text) : m_text(text) {}

    // For a given tag, from must not decrease between calls: the cursor moves only forward, and
    // places it has passed are not looked at again. The table is built on the first call, so text
    // in which no tag opens skips that pass.
    qsizetype nextAt(QStringView tag, qsizetype from)
    {
        if (!m_built)
            build();
        auto it = m_places.find(tag);
        if (it == m_places.end())
            return -1;
        Places& p = it.value();
        while (p.cursor < p.starts.size() && p.starts[p.cursor] < from)
            ++p.cursor;
        return p.cursor < p.starts.size() ? p.starts[p.cursor] : -1;
    }

private:
    struct Places {
        std::vector<qsizetype> starts;
        size_t cursor = 0;
    };

    void build()
    {
        m_built = true;
        for (qsizetype p = 0; p < m_text.size(); ++p) {
            if (m_text[p] != u'$')
                continue;
            const qsizetype end = dollarTagEnd(m_text, p);
            if (end > 0)
                m_places[m_text.sliced(p, end - p)].starts.push_back(p);
        }
    }

    QStringView m_text;
    bool m_built = false;
    QHash<QStringView, Places> m_places;
};

struct Reading {
    bool hashComments = false;
    bool mysqlDashes = false;    // "--" needs white space, a control character or the end after it
    bool nestedComments = false;
    bool mysqlExecutable = false; // "/*!" bodies are SQL
    bool dollarQuotes = false;
    bool dollarTagMayStartWithDigit = false;
    bool dollarInWords = false;  // "$" starts a word
    bool brackets = false;
    bool eStrings = false;
    bool escapeSingle = false;
    bool escapeDouble = false;
    bool flipsSingle = false; // the other reading treats backslashes in '…' differently
    bool flipsDouble = false;
};

// flipped changes only the backslash flags, and has no effect for SQLite. With no dialect the
// flags mix rules, such as "#" comments along with dollar quotes, and backslashes in single quotes
// escape unless flipped.
Reading readingFor(std::optional<Dialect> dialect, bool flipped)
{
    Reading r;
    if (!dialect) {
        r.hashComments = true;
        r.dollarQuotes = true;
        r.dollarTagMayStartWithDigit = true;
        r.escapeSingle = !flipped;
        r.flipsSingle = true;
        return r;
    }
    switch (*dialect) {
    case Dialect::Postgres:
        r.nestedComments = true;
        r.dollarQuotes = true;
        r.eStrings = true;
        r.escapeSingle = flipped; // standard_conforming_strings off
        r.flipsSingle = true;
        break;
    case Dialect::MySQL:
        r.hashComments = true;
        r.mysqlDashes = true;
        r.mysqlExecutable = true;
        r.dollarInWords = true;
        r.escapeSingle = !flipped; // NO_BACKSLASH_ESCAPES
        r.escapeDouble = !flipped;
        r.flipsSingle = true;
        r.flipsDouble = true;
        break;
    case Dialect::SQLite:
        r.brackets = true;
        break;
    }
    return r;
}

struct Quoted {
    qsizetype end;
    bool unterminated;
    bool backslashBeforeQuote;
};

// A quoted token opening at i: the quote written twice stands for itself; with escapes a
// backslash makes the next character literal.
Quoted scanQuoted(QStringView t, qsizetype i, char16_t quote, bool escapes)
{
    // Take 'a\'b' with the opening quote at 0. With escapes on, the backslash at 2 jumps to 4 and
    // the end is 6; with escapes off, the quote at 3 closes the token and the end is 4.
    const qsizetype n = t.size();
    bool backslashBeforeQuote = false;
    qsizetype j = i + 1;
    while (j < n) {
        const char16_t c = t[j].unicode();
        if (c == u'\\') {
            if (j + 1 < n && t[j + 1] == quote)
                backslashBeforeQuote = true;
            if (escapes) {
                j = qMin(j + 2, n);
                continue;
            }
        } else if (c == quote) {
            if (j + 1 < n && t[j + 1] == quote) {
                j += 2;
                continue;
            }
            return {j + 1, false, backslashBeforeQuote};
        }
        ++j;
    }
    return {n, true, backslashBeforeQuote};
}

} // namespace

SqlLexer::Result SqlLexer::lex(QStringView t, std::optional<SQLInspector::Dialect> dialect, bool flipped)
{
    const Reading r = readingFor(dialect, flipped);
    const qsizetype n = t.size();
    Result out;
    out.tokens.reserve(size_t(n / 4 + 1));
    DollarTags dollars(t);
    int depth = 0;
    bool inExecutable = false;

    // A token takes the executable state in force when it is pushed. One token with flips set also
    // marks the whole result, which tells the caller that the other backslash reading may give
    // different tokens.
    auto push = [&](Kind kind, qsizetype begin, qsizetype end, int tokenDepth, bool unterminated = false,
                    bool flips = false) {
        Token tok;
        tok.kind = kind;
        tok.text = t.sliced(begin, end - begin);
        tok.begin = begin;
        tok.end = end;
        tok.depth = tokenDepth;
        tok.unterminated = unterminated;
        tok.backslashBeforeQuote = flips;
        tok.executable = inExecutable;
        out.backslashBeforeQuote = out.backslashBeforeQuote || flips;
        out.tokens.push_back(tok);
    };
    auto lineEnd = [&](qsizetype from) {
        const qsizetype nl = t.indexOf(u'\n', from);
        return nl < 0 ? n : nl;
    };
    auto skipVersion = [&](qsizetype j) {
        for (int k = 0; k < 6 && j < n && t[j] >= u'0' && t[j] <= u'9'; ++k)
            ++j;
        return j;
    };

    qsizetype i = 0;
    while (i < n) {
        const CodePoint cp = codePointAt(t, i);
        const char16_t c = t[i].unicode();
        const char16_t next = i + 1 < n ? t[i + 1].unicode() : 0;

        if (isSpace(cp.value)) {
            i += cp.length;
            continue;
        }
        if (c == u'-' && next == u'-') {
            bool comment = true;
            // With this rule "5--1" holds no comment: both dashes come out as symbols and 1 as a
            // number. When "--" ends the text, comment stays true.
            if (r.mysqlDashes && i + 2 < n) {
                const char32_t after = codePointAt(t, i + 2).value;
                comment = isSpace(after) || isControl(after);
            }
            if (comment) {
                i = lineEnd(i + 2);
                continue;
            }
        }
        if (c == u'#' && r.hashComments) {
            i = lineEnd(i + 1);
            continue;
        }
        if (c == u'/' && next == u'*') {
            // Only the opening is skipped; the body goes through this same loop and its tokens are
            // marked executable. The test has to come before the plain comment search below, which
            // would drop the body.
            if (r.mysqlExecutable && i + 2 < n && t[i + 2] == u'!') {
                inExecutable = true;
                i = skipVersion(i + 3);
                continue;
            }
            if (r.mysqlExecutable && i + 3 < n && t[i + 2] == u'M' && t[i + 3] == u'!') {
                inExecutable = true;
                i = skipVersion(i + 4);
                continue;
            }
            if (r.nestedComments) {
                qsizetype j = i + 2;
                int level = 1;
                while (j < n && level > 0) {
                    if (t[j] == u'/' && j + 1 < n && t[j + 1] == u'*') {
                        ++level;
                        j += 2;
                    } else if (t[j] == u'*' && j + 1 < n && t[j + 1] == u'/') {
                        --level;
                        j += 2;
                    } else {
                        ++j;
                    }
                }
                i = j;
            } else {
                const qsizetype close = t.indexOf(u"*/", i + 2);
                i = close < 0 ? n : close + 2;
            }
            continue;
        }
        if (inExecutable && c == u'*' && next == u'/') {
            inExecutable = false;
            i += 2;
            continue;
        }
        if (c == u'\'' || c == u'"' || c == u'`') {
            const bool escapes = c == u'\'' ? r.escapeSingle : (c == u'"' ? r.escapeDouble : false);
            const bool flips = c == u'\'' ? r.flipsSingle : (c == u'"' ? r.flipsDouble : false);
            const Quoted q = scanQuoted(t, i, c, escapes);
            push(c == u'\'' ? Kind::String : Kind::Identifier, i, q.end, depth, q.unterminated,
                 flips && q.backslashBeforeQuote);
            i = q.end;
            continue;
        }
        if (c == u'[' && r.brackets) {
            const qsizetype close = t.indexOf(u']', i + 1);
            const qsizetype end = close < 0 ? n : close + 1;
            push(Kind::Identifier, i, end, depth, close < 0);
            i = end;
            continue;
        }
        if (c == u'$' && r.dollarQuotes) {
            const qsizetype tagEnd = dollarTagEnd(t, i);
            // Where a tag may not start with a digit, "$1$" opens nothing. tagEnd == i + 2 is the
            // empty tag "$$".
            if (tagEnd > 0 && (r.dollarTagMayStartWithDigit || tagEnd == i + 2 || !isDigit(codePointAt(t, i + 1).value))) {
                const QStringView tag = t.sliced(i, tagEnd - i);
                // Searching from tagEnd keeps the opening tag from closing itself: in "$$$" the
                // overlapping "$$" at 1 is passed over. With no closing tag nothing is pushed
                // here, and the "$" falls through to become a symbol.
                const qsizetype close = dollars.nextAt(tag, tagEnd);
                if (close >= 0) {
                    const qsizetype end = close + tag.size();
                    push(Kind::String, i, end, depth);
                    i = end;
                    continue;
                }
            }
        }
        if (isLetter(cp.value) || c == u'_' || (c == u'$' && r.dollarInWords)) {
            qsizetype j = i + cp.length;
            while (j < n) {
                const CodePoint w = codePointAt(t, j);
                // A "$" continues a word in every dialect, even where it cannot start one, so in
                // a$b$c no dollar quote opens.
                if (!(isLetter(w.value) || isDigit(w.value) || w.value == '_' || w.value == '$' || isMark(w.value)))
                    break;
                j += w.length;
            }
            // Escapes are on whatever flipped says, and flips stays false, since the prefix fixes
            // the reading. j == i + 1 limits this to the lone letter, so name'x' stays a word and
            // a string.
            if (r.eStrings && j == i + 1 && (c == u'E' || c == u'e') && j < n && t[j] == u'\'') {
                const Quoted q = scanQuoted(t, j, u'\'', true);
                push(Kind::String, i, q.end, depth, q.unterminated);
                i = q.end;
                continue;
            }
            push(Kind::Word, i, j, depth);
            i = j;
            continue;
        }
        if (isDigit(cp.value)) {
            qsizetype j = i + cp.length;
            while (j < n) {
                const CodePoint d = codePointAt(t, j);
                if (!(isDigit(d.value) || d.value == '.'))
                    break;
                j += d.length;
            }
            push(Kind::Number, i, j, depth);
            i = j;
            continue;
        }
        if (c == u'(') {
            // The opening is pushed before depth rises and the closing after it falls, so a pair
            // shares one depth: in "(a)" the depths are 0, 1, 0.
            push(Kind::Symbol, i, i + 1, depth);
            if (depth < INT_MAX)
                ++depth;
            ++i;
            continue;
        }
        if (c == u')') {
            // An extra closing parenthesis stays at depth 0, so depth is never negative.
            if (depth > 0)
                --depth;
            push(Kind::Symbol, i, i + 1, depth);
            ++i;
            continue;
        }
        // Using cp.length keeps a surrogate pair in one token, and consuming at least one unit
        // lets the loop end.
        push(Kind::Symbol, i, i + cp.length, depth);
        i += cp.length;
    }
    return out;
}

} // namespace tmk
