#include "platform/Graphemes.h"

#include <QTextBoundaryFinder>

#include <optional>

namespace tmk::graphemes {

qsizetype count(QStringView text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype n = 0;
    while (finder.toNextBoundary() > 0)
        ++n;
    return n;
}

QString prefix(QStringView text, qsizetype limit)
{
    // A text of at most `limit` UTF-16 units cannot hold more characters than that.
    if (text.size() <= limit)
        return text.toString();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype n = 0;
    qsizetype pos = 0;
    while (n < limit) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            return text.toString();
        pos = next;
        ++n;
    }
    return text.first(pos).toString();
}

namespace {

// Where the last `limit` characters of text start; none when it has fewer.
std::optional<qsizetype> startOfLast(QStringView text, qsizetype limit)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    finder.toEnd();
    qsizetype pos = text.size();
    for (qsizetype n = 0; n < limit; ++n) {
        const qsizetype previous = finder.toPreviousBoundary();
        if (previous < 0)
            return std::nullopt;
        pos = previous;
    }
    return pos;
}

} // namespace

QString suffix(QStringView text, qsizetype limit)
{
    if (text.size() <= limit)
        return text.toString();
    // Only the end is looked at, in a window that grows until it holds the characters asked
    // for after its first one (which may be the cut-off rest of a longer one).
    for (qsizetype window = 2 * limit + 128; window < text.size(); window *= 2) {
        const QStringView end = text.last(window);
        if (const std::optional<qsizetype> pos = startOfLast(end, limit); pos && *pos > 0)
            return end.sliced(*pos).toString();
    }
    const std::optional<qsizetype> pos = startOfLast(text, limit);
    return pos ? text.sliced(*pos).toString() : text.toString();
}

qsizetype lastCharacterStart(QStringView text)
{
    if (text.isEmpty())
        return 0;
    // Longer than any cluster of real text: emoji sequences stay well within it.
    constexpr qsizetype window = 128;
    const qsizetype offset = text.size() > window ? text.size() - window : 0;
    const QStringView tail = text.sliced(offset);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, tail.data(), tail.size());
    finder.toEnd();
    const qsizetype before = finder.toPreviousBoundary();
    return offset + (before < 0 ? 0 : before);
}

} // namespace tmk::graphemes
