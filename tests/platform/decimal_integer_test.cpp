#include "platform/DecimalInteger.h"

#include <QString>

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using namespace tmk;

// Texts and bytes must read alike, so the argument readers and the wire readers agree.
TEST(DecimalInteger, TextsAndBytesReadAlike)
{
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    constexpr qint64 min = std::numeric_limits<qint64>::min();
    const std::vector<std::pair<const char*, std::optional<qint64>>> rows{
        {"0", 0},
        {"42", 42},
        {"+7", 7},
        {"-7", -7},
        {"-0", 0},
        {"007", 7},
        {"9223372036854775807", max},
        {"-9223372036854775808", min},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1.0", std::nullopt},
        {"0x10", std::nullopt},
        {"--1", std::nullopt},
        {"1e3", std::nullopt},
    };
    for (const auto& [text, expected] : rows) {
        EXPECT_EQ(decimalInteger(QString::fromLatin1(text)), expected) << text;
        EXPECT_EQ(decimalInteger(QByteArrayView(text)), expected) << text;
    }
}

TEST(DecimalInteger, NonAsciiDigitsAreRefused)
{
    EXPECT_EQ(decimalInteger(QStringView(u"\u0663")), std::nullopt) << "Arabic-Indic three";
    EXPECT_EQ(decimalInteger(QStringView(u"\uFF11")), std::nullopt) << "fullwidth one";
    EXPECT_EQ(decimalInteger(QByteArrayView("1\xB2")), std::nullopt) << "a high byte";
}
