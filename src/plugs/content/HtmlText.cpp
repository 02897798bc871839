/*
 * Turns an HTML page into a title and readable plain text without building a document tree.
 * `extractText` runs a fixed chain of string rewrites: unwanted elements and comments go first,
 * then the main content is chosen, links and block tags become text marks, the remaining tags are
 * dropped, and entities and blanks are tidied last. Each step relies on the ones before it. The
 * scanning helpers share one pattern, in which `copied` marks the end of the input already dealt
 * with and `Next` objects remember the nearest delimiter.
 */
#include "plugs/content/HtmlText.h"

#include "platform/Graphemes.h"

#include <QRegularExpression>
#include <QStringView>

#include <functional>
#include <initializer_list>
#include <optional>

namespace tmk {

// Works in three passes: named references, numeric ones, then "&amp;". The last must stay last, so
// that "&amp;lt;" becomes the text "&lt;" and is not decoded a second time into "<".
QString decodeEntities(const QString& text)
{
    static const std::pair<const char*, const char16_t*> named[] = {
        {"&nbsp;", u" "},      {"&lt;", u"<"},        {"&gt;", u">"},       {"&quot;", u"\""},
        {"&#39;", u"'"},       {"&apos;", u"'"},      {"&mdash;", u"\u2014"}, {"&ndash;", u"\u2013"},
        {"&hellip;", u"\u2026"}, {"&rsquo;", u"\u2019"}, {"&lsquo;", u"\u2018"}, {"&rdquo;", u"\u201D"},
        {"&ldquo;", u"\u201C"}, {"&copy;", u"\u00A9"},
    };
    QString out = text;
    for (const auto& [reference, replacement] : named)
        out.replace(QLatin1String(reference), QString::fromUtf16(replacement));

    // Accepts hex digits even without the "x". "&#1F;" therefore matches, fails as a decimal
    // number and disappears, while "&#X41;" with a capital X does not match and stays as written.
    static const QRegularExpression numeric(QStringLiteral("&#(x?[0-9a-fA-F]+);"));
    QString decoded;
    qsizetype last = 0;
    for (auto it = numeric.globalMatch(out); it.hasNext();) {
        const auto match = it.next();
        decoded += QStringView(out).mid(last, match.capturedStart() - last);
        // Moved on before the number is checked, so a reference that proves invalid is dropped
        // from the output and not copied.
        last = match.capturedEnd();
        QString group = match.captured(1);
        bool ok = false;
        const uint value = group.startsWith(QLatin1Char('x')) ? group.mid(1).toUInt(&ok, 16) : group.toUInt(&ok, 10);
        // Surrogates and values above 0x10FFFF are not characters. A number too large for a uint
        // is caught by `ok`.
        if (ok && value < 0x110000 && (value < 0xD800 || value > 0xDFFF)) {
            const char32_t c = value;
            // A code point above 0xFFFF becomes a surrogate pair, so "&#x1F600;" adds two QChars.
            decoded += QString::fromUcs4(&c, 1);
        }
    }
    decoded += QStringView(out).mid(last);
    decoded.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return decoded;
}

namespace {

using Re = QRegularExpression;

// The rewrites below are linear scans with the results of the regular expressions they stand
// for ("." stopping at every line break, "\b" on ASCII word characters, case ignored for ASCII
// letters): a page of many unclosed "<script" or "<a href=" starts would make the expressions
// rescan the rest of the text from every start.

bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return u == '\n' || u == '\r' || u == 0x0B || u == 0x0C || u == 0x85 || u == 0x2028 || u == 0x2029;
}

bool isWordChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_';
}

char16_t asciiLower(char16_t u)
{
    return u >= 'A' && u <= 'Z' ? char16_t(u + 32) : u;
}

// Whether `word` (lower-case ASCII) stands at `at`, letters in any case unless `exact`.
bool hasAt(QStringView text, qsizetype at, QLatin1StringView word, bool exact = false)
{
    // Lets callers ask about positions close to the end of the text without checking the bounds
    // themselves.
    if (at < 0 || at + word.size() > text.size())
        return false;
    for (qsizetype k = 0; k < word.size(); ++k) {
        const char16_t c = text[at + k].unicode();
        if ((exact ? c : asciiLower(c)) != char16_t(word[k].unicode()))
            return false;
    }
    return true;
}

// Tells "<a " or "<a>" from "<article>", where a word character follows the "a". The end of the
// text counts as a boundary too.
bool boundaryAt(QStringView text, qsizetype at)
{
    return at >= text.size() || !isWordChar(text[at]);
}

// The first position at or after a start where something stands (the text's size when
// nowhere), remembered: asked from ever later starts, it walks the text once.
class Next {
public:
    // Keeps a view, not a copy, so the text must outlive this object and stay unchanged. The
    // predicate is asked only about positions inside the text.
    Next(QStringView text, std::function<bool(qsizetype)> standsAt) : m_text(text), m_standsAt(std::move(standsAt)) {}
    qsizetype operator()(qsizetype from)
    {
        // Nothing stood between the last start and the last find, so that find answers any start
        // in between. After a search from 5 that found 40, a start at 20 returns 40 at once and a
        // start at 41 scans on. A start before 5 scans anew.
        if (m_from >= 0 && from >= m_from && from <= m_found)
            return m_found;
        m_from = from;
        m_found = from;
        while (m_found < m_text.size() && !m_standsAt(m_found))
            ++m_found;
        return m_found;
    }

private:
    QStringView m_text;
    std::function<bool(qsizetype)> m_standsAt;
    // -1 means that nothing has been asked yet, so the first call always scans.
    qsizetype m_from = -1;
    qsizetype m_found = -1;
};

Next nextChar(QStringView text, char16_t c)
{
    return Next(text, [text, c](qsizetype i) { return text[i].unicode() == c; });
}

Next nextWord(QStringView text, QLatin1StringView word)
{
    return Next(text, [text, word](qsizetype i) { return hasAt(text, i, word); });
}

Next nextLineBreak(QStringView text)
{
    return Next(text, [text](qsizetype i) { return isLineBreak(text[i]); });
}

// "<T\b[^>]*>.*?</T>" replaced by a space.
QString dropElement(const QString& text, QLatin1StringView name)
{
    const QString closeTag = QStringLiteral("</") + name + QLatin1Char('>');
    // `close` is only a view into these bytes, and `closing` keeps that view, so this array has to
    // live as long as both.
    const QByteArray closeLatin = closeTag.toLatin1();
    const QLatin1StringView close(closeLatin);
    const qsizetype n = text.size();
    Next gt = nextChar(text, '>');
    Next closing = nextWord(text, close);
    Next lineBreak = nextLineBreak(text);
    QString out;
    qsizetype copied = 0;
    for (qsizetype s = text.indexOf(QLatin1Char('<')); s >= 0; s = text.indexOf(QLatin1Char('<'), s + 1)) {
        const qsizetype end = s + 1 + name.size();
        if (!hasAt(text, s + 1, name) || !boundaryAt(text, end))
            continue;
        const qsizetype g = gt(end);
        // With no ">" after this start there is none after a later one either, so the scan can
        // stop.
        if (g == n)
            break;
        const qsizetype c = closing(g + 1);
        if (c == n)
            break; // no later start can close either
        // The closing tag counts only if no line break comes before it. An element that spans
        // lines stays in the text, and its tags are left to the later steps.
        if (c < lineBreak(g + 1)) {
            out += QStringView(text).mid(copied, s - copied);
            out += QLatin1Char(' ');
            copied = c + close.size();
            // The loop looks for the next "<" from `s + 1`, which makes it go on exactly behind
            // the removed element.
            s = copied - 1;
        }
    }
    // A removed element ends past position 0, so 0 means that nothing was replaced and the text
    // can be returned without a copy.
    if (copied == 0)
        return text;
    out += QStringView(text).mid(copied);
    return out;
}

// "<!--.*?-->" replaced by a space.
QString dropComments(const QString& text)
{
    const qsizetype n = text.size();
    Next closing = Next(text, [&text](qsizetype i) { return hasAt(text, i, QLatin1StringView("-->"), true); });
    Next lineBreak = nextLineBreak(text);
    QString out;
    qsizetype copied = 0;
    for (qsizetype s = text.indexOf(QLatin1String("<!--")); s >= 0; s = text.indexOf(QLatin1String("<!--"), s + 1)) {
        // Starting behind the four characters of "<!--" keeps its own dashes from closing it:
        // "<!-->" alone is not a complete comment.
        const qsizetype c = closing(s + 4);
        if (c == n)
            break;
        if (c < lineBreak(s + 4)) {
            out += QStringView(text).mid(copied, s - copied);
            out += QLatin1Char(' ');
            copied = c + 3;
            s = copied - 1;
        }
    }
    if (copied == 0)
        return text;
    out += QStringView(text).mid(copied);
    return out;
}

// The group of "<(?:main|article)\b[^>]*>(.*)</(?:main|article)>" with "." matching every
// character: from the first opening tag to the last closing one.
std::optional<QString> mainContent(const QString& text)
{
    qsizetype lastClose = -1;
    // At position 0 the loop has to end explicitly. `lastIndexOf` reads a start of -1 as the last
    // character and would begin again from the end.
    for (qsizetype i = text.lastIndexOf(QLatin1Char('<')); i >= 0 && lastClose < 0;
         i = i > 0 ? text.lastIndexOf(QLatin1Char('<'), i - 1) : -1) {
        if (hasAt(text, i, QLatin1StringView("</main>")) || hasAt(text, i, QLatin1StringView("</article>")))
            lastClose = i;
    }
    if (lastClose < 0)
        return std::nullopt;
    for (qsizetype s = text.indexOf(QLatin1Char('<')); s >= 0; s = text.indexOf(QLatin1Char('<'), s + 1)) {
        qsizetype end = -1;
        // The offsets are the "<" plus the length of the name: 1 + 4 for "main" and 1 + 7 for
        // "article".
        if (hasAt(text, s + 1, QLatin1StringView("main")) && boundaryAt(text, s + 5))
            end = s + 5;
        else if (hasAt(text, s + 1, QLatin1StringView("article")) && boundaryAt(text, s + 8))
            end = s + 8;
        if (end < 0)
            continue;
        const qsizetype g = text.indexOf(QLatin1Char('>'), end);
        if (g < 0 || g + 1 > lastClose)
            return std::nullopt; // later starts lie further right still
        // The opening and closing tags need not be of the same kind. With several articles on a
        // page, everything from the first to the last is returned, including the tags in between.
        return text.mid(g + 1, lastClose - g - 1);
    }
    return std::nullopt;
}

// "<a\b[^>]*href=\"([^\"#][^\"]*)\"[^>]*>(.*?)</a>" replaced by "\2 (\1)". Of the href="
// before a start's first ">", the last one that completes a match is the one taken.
QString writeLinks(const QString& text)
{
    const qsizetype n = text.size();
    Next gt = nextChar(text, '>');
    // A second finder for ">" because its starts lie behind an address, ahead of the tag starts
    // that `gt` is asked about. One shared finder would be sent back and forth and would have to
    // scan again.
    Next gtAfterAddress = nextChar(text, '>');
    Next quote = nextChar(text, '"');
    Next closing = nextWord(text, QLatin1StringView("</a>"));
    Next lineBreak = nextLineBreak(text);
    QString out;
    qsizetype copied = 0;
    for (qsizetype s = text.indexOf(QLatin1Char('<')); s >= 0; s = text.indexOf(QLatin1Char('<'), s + 1)) {
        if (!hasAt(text, s + 1, QLatin1StringView("a")) || !boundaryAt(text, s + 2))
            continue;
        const qsizetype g = gt(s + 2);
        if (g == n)
            break;
        struct Link {
            qsizetype address, addressEnd, body, bodyEnd;
        };
        std::optional<Link> link;
        // The loop does not stop at the first hit, so a later address that also completes a link
        // overwrites `link`.
        for (qsizetype h = s + 2; h + 6 <= g; ++h) {
            if (!hasAt(text, h, QLatin1StringView("href=\"")))
                continue;
            const qsizetype v = h + 6;
            // Empty addresses and those starting with "#" are passed over. Such a link keeps its
            // text, and its tags are removed by the later tag steps.
            if (v >= n || text[v] == QLatin1Char('"') || text[v] == QLatin1Char('#'))
                continue;
            const qsizetype q = quote(v + 1);
            if (q == n)
                continue;
            // The tag's end is looked for behind the closing quote, since the address itself may
            // contain a ">".
            const qsizetype g2 = gtAfterAddress(q + 1);
            if (g2 == n)
                continue;
            const qsizetype c = closing(g2 + 1);
            if (c == n || c >= lineBreak(g2 + 1))
                continue;
            link = Link{v, q, g2 + 1, c};
        }
        if (!link) {
            s = g; // every start before this ">" has the same candidates, or fewer
            continue;
        }
        // Writes the link's text, then its address in parentheses: `<a href="/x">Go</a>` becomes
        // "Go (/x)".
        out += QStringView(text).mid(copied, s - copied);
        out += QStringView(text).mid(link->body, link->bodyEnd - link->body);
        out += QStringLiteral(" (");
        out += QStringView(text).mid(link->address, link->addressEnd - link->address);
        out += QLatin1Char(')');
        copied = link->bodyEnd + 4;
        s = copied - 1;
    }
    if (copied == 0)
        return text;
    out += QStringView(text).mid(copied);
    return out;
}

// "<(name1|name2|...)\b[^>]*>" replaced; "<[^>]+>" when names is empty.
QString replaceTags(const QString& text, std::initializer_list<const char*> names, bool exact, QStringView replacement)
{
    const qsizetype n = text.size();
    Next gt = nextChar(text, '>');
    QString out;
    qsizetype copied = 0;
    bool changed = false;
    for (qsizetype s = text.indexOf(QLatin1Char('<')); s >= 0; s = text.indexOf(QLatin1Char('<'), s + 1)) {
        qsizetype end = -1;
        if (names.size() == 0) {
            // At least one character must stand between the brackets, so "<>" is left in the text.
            if (s + 1 < n && text[s + 1] != QLatin1Char('>'))
                end = s + 2;
        } else {
            for (const char* name : names) {
                const QLatin1StringView word(name);
                if (hasAt(text, s + 1, word, exact) && boundaryAt(text, s + 1 + word.size())) {
                    end = s + 1 + word.size();
                    break;
                }
            }
        }
        if (end < 0)
            continue;
        const qsizetype g = gt(end);
        // A tag that is never closed stays as it is, and so does the rest of the text.
        if (g == n)
            break;
        out += QStringView(text).mid(copied, s - copied);
        out += replacement;
        copied = g + 1;
        s = g;
        changed = true;
    }
    if (!changed)
        return text;
    out += QStringView(text).mid(copied);
    return out;
}

// The group of "<title[^>]*>(.*?)</title>" with "." matching every character.
QString titleOf(const QString& text)
{
    const qsizetype n = text.size();
    Next closing = nextWord(text, QLatin1StringView("</title>"));
    for (qsizetype s = text.indexOf(QLatin1Char('<')); s >= 0; s = text.indexOf(QLatin1Char('<'), s + 1)) {
        // There is no boundary check here, in line with the expression above: any tag whose name
        // begins with "title" is accepted as the start.
        if (!hasAt(text, s + 1, QLatin1StringView("title")))
            continue;
        const qsizetype g = text.indexOf(QLatin1Char('>'), s + 6);
        if (g < 0)
            return {};
        const qsizetype c = closing(g + 1);
        if (c == n)
            return {};
        return text.mid(g + 1, c - g - 1);
    }
    return {};
}

} // namespace

// The order of the steps below is part of the result: what a later step needs must not have been
// removed by an earlier one, and the catch-all for tags has to follow the specific replacements.
PageText extractText(const QString& html)
{
    PageText page;
    // Taken from the untouched page, before any element is dropped. Decoding comes before
    // trimming, so blanks written as entities at the ends go as well.
    page.title = decodeEntities(titleOf(html)).trimmed();

    QString text = html;
    for (const char* element : {"script", "style", "noscript", "svg", "nav", "footer", "header", "form", "iframe",
                                "template"})
        text = dropElement(text, QLatin1StringView(element));
    text = dropComments(text);
    // The main part replaces the page only from 501 characters on. With 500 or fewer the whole
    // page is kept. Menus and forms dropped above no longer count towards that length.
    if (const std::optional<QString> content = mainContent(text); content && graphemes::count(*content) >= 501)
        text = *content;
    // Has to run while the anchor tags still exist, since the address is lost once they are
    // stripped.
    text = writeLinks(text);
    text = replaceTags(text, {"h1", "h2", "h3", "h4", "h5", "h6"}, false, u"\n\n## ");
    text = replaceTags(text, {"li"}, false, u"\n\u2022 ");
    text = replaceTags(text, {"br", "/p", "/div", "/tr", "/h1", "/h2", "/h3", "/h4", "/h5", "/h6", "/li", "/section", "/table"},
                       false, u"\n");
    // Matches lower-case names only; a "<TD>" falls through to the next step and becomes a plain
    // space.
    text = replaceTags(text, {"td", "th"}, true, u" | ");
    text = replaceTags(text, {}, false, u" ");

    // Entities are decoded only after the tags are gone. Otherwise an escaped "&lt;b&gt;" would
    // turn into a tag and be stripped, although it is text that the page shows.
    text = decodeEntities(text);
    // Non-breaking spaces are included because decoding may just have produced them, for example
    // from "&#160;".
    static const Re blanks(QStringLiteral("[ \t\u00A0]+"));
    text.replace(blanks, QStringLiteral(" "));
    // Blanks next to breaks must go before the breaks are counted: "\n \n \n" first becomes three
    // plain breaks, which the next expression then reduces to two, that is, one empty line.
    static const Re aroundBreak(QStringLiteral(" *\n *"));
    text.replace(aroundBreak, QStringLiteral("\n"));
    static const Re manyBreaks(QStringLiteral("\n{3,}"));
    text.replace(manyBreaks, QStringLiteral("\n\n"));
    page.text = text.trimmed();
    return page;
}

} // namespace tmk
