#include "platform/Graphemes.h"

#include <gtest/gtest.h>

namespace {

TEST(Graphemes, SuffixKeepsWholeCharactersFromTheEnd)
{
    const QString family = QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"); // one character
    const QString accented = QString::fromUtf8("e\xCC\x81"); // e and a combining acute: one character
    struct Case {
        QString text;
        qsizetype limit;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"abc", 2, "bc"},
        {"abc", 3, "abc"},
        {"abc", 5, "abc"},
        {"abc", 0, ""},
        {"", 3, ""},
        {"x" + family, 1, family},
        {"x" + family + "y", 2, family + "y"},
        {accented + accented, 1, accented},
        // Long texts, where only the end is looked at: its first unit may be the rest of a character.
        {QString(5000, 'a') + family.repeated(300), 100, family.repeated(100)},
        {family.repeated(300) + QString(1000, 'b'), 1005, family.repeated(5) + QString(1000, 'b')},
        {"zz" + accented.repeated(3000), 1000, accented.repeated(1000)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tmk::graphemes::suffix(c.text, c.limit), c.expected) << c.text.toStdString() << " " << c.limit;
        EXPECT_LE(tmk::graphemes::count(tmk::graphemes::suffix(c.text, c.limit)), c.limit);
    }
}

} // namespace
