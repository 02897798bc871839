#include "platform/DisplayText.h"
#include "platform/TimeTexts.h"

#include <QDir>

#include <gtest/gtest.h>

#include <ostream>

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

using namespace tmk;

TEST(DisplayText, ByteCountsUseDecimalUnits)
{
    const std::vector<std::pair<qint64, const char*>> rows{
        {0, "0 bytes"},        {1, "1 byte"},          {999, "999 bytes"},     {1000, "1 KB"},
        {1499, "1 KB"},        {1500, "2 KB"},         {999'499, "999 KB"},    {999'999, "1 MB"},
        {1'000'000, "1 MB"},   {1'500'000, "1.5 MB"},  {1'234'567'890, "1.23 GB"}, {2'000'000'000, "2 GB"},
        {1'500'000'000'000, "1.5 TB"}, {-3, "0 bytes"},
    };
    for (const auto& [bytes, text] : rows)
        EXPECT_EQ(byteCountText(bytes), QString::fromUtf8(text)) << bytes;
}

TEST(DisplayText, OnlyTheWholeHomeFolderBecomesATilde)
{
    const QString home = QDir::homePath();
    const std::vector<std::pair<QString, QString>> rows{
        {home, "~"},
        {home + "/Documents/a.txt", "~/Documents/a.txt"},
        {home + "x/a.txt", home + "x/a.txt"},
        {"/srv/x", "/srv/x"},
        {"", ""},
        {"relative/path", "relative/path"},
    };
    for (const auto& [path, expected] : rows)
        EXPECT_EQ(abbreviateHome(path), expected) << path.toStdString();
}

TEST(DisplayText, RelativeTimesCountMinutesBeforeDays)
{
    const QDateTime now(QDate(2026, 3, 10), QTime(0, 10));
    EXPECT_EQ(relativeTimeText(now.addSecs(-44), now), "just now");
    EXPECT_EQ(relativeTimeText(now.addSecs(300), now), "just now") << "the future";
    EXPECT_EQ(relativeTimeText(now.addSecs(-45), now), "0m ago");
    EXPECT_EQ(relativeTimeText(now.addSecs(-20 * 60), now), "20m ago") << "23:50 yesterday";
    EXPECT_EQ(relativeTimeText(now.addSecs(-3599), now), "59m ago");
    const QDateTime noon(QDate(2026, 3, 10), QTime(12, 0));
    EXPECT_EQ(relativeTimeText(noon.addSecs(-2 * 3600), noon), QLocale().toString(QTime(10, 0), QLocale::ShortFormat));
    EXPECT_EQ(relativeTimeText(noon.addDays(-1), noon), "Yesterday " + QLocale().toString(QTime(12, 0), QLocale::ShortFormat));
    EXPECT_TRUE(relativeTimeText(noon.addDays(-5), noon).startsWith("Mar 5, 2026 "));
}
