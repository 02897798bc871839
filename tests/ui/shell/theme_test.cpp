/*
 * Checks colours, card style, fonts and symbols of the shell's look. Several tests change the
 * application's palette or font, which are shared by the whole process, so they save the old value
 * first and put it back at the end. Symbols are judged by whether drawing leaves visible pixels
 * and not by exact images, which would differ between platforms.
 */
#include "ui/shell/Card.h"
#include "ui/shell/Symbols.h"
#include "ui/shell/Theme.h"

#include <QApplication>
#include <QImage>

#include <gtest/gtest.h>

namespace tmk {
namespace {

TEST(Theme, ColorForNameIsExactAndCaseSensitive)
{
    // The answer for names that are not known. "Indigo" with a capital and "brown " with a
    // trailing space both land here, so names are neither folded nor trimmed.
    const QColor gray(142, 142, 147);
    const QList<std::pair<QString, QColor>> rows{
        {"Indigo", gray},          {"gray", gray}, {"", gray}, {"cyan", QColor(50, 173, 230)}, {"indigo", QColor(88, 86, 214)},
        {"red", QColor(255, 59, 48)}, {"mint", QColor(0, 199, 190)}, {"brown ", gray},
    };
    for (const auto& [name, expected] : rows)
        EXPECT_EQ(colorForName(name), expected) << name.toStdString();
    // A platform colour, not the theme's own red.
    EXPECT_NE(colorForName("red"), Theme::red());
}

TEST(Theme, CardsDifferOnlyInTheirMargins)
{
    const CardStyle small = cardStyle(6);
    CardStyle large = cardStyle(20);
    EXPECT_EQ(small.margins, QMargins(6, 6, 6, 6));
    EXPECT_EQ(large.margins, QMargins(20, 20, 20, 20));
    // With the one intended difference removed, equality covers the remaining fields of the style.
    large.margins = small.margins;
    EXPECT_EQ(small, large);
    EXPECT_EQ(small.cornerRadius, 14);
    EXPECT_EQ(small.borderWidth, 1);
}

QPalette paletteWith(QColor window, QColor text)
{
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    // Ten percent brighter than the window, so the two backgrounds stay related in either palette.
    palette.setColor(QPalette::Base, window.lighter(110));
    return palette;
}

TEST(Theme, FollowsThePaletteAndItsChanges)
{
    const QPalette before = QApplication::palette();
    const Theme light = Theme::fromPalette(paletteWith(QColor(240, 240, 240), Qt::black));
    EXPECT_FALSE(light.dark);
    EXPECT_NEAR(light.secondary.alphaF(), 0.55, 0.01);
    EXPECT_NEAR(light.tertiary.alphaF(), 0.28, 0.01);
    EXPECT_NEAR(light.hairline.alphaF(), 0.08, 0.01);
    EXPECT_NEAR(light.quaternaryFill.alphaF(), 0.10, 0.01);

    // The text, at about 232 per channel, is far brighter than the window at about 43, which is
    // what makes this palette a dark one.
    const QPalette dark = paletteWith(QColor(0x2b, 0x2b, 0x2e), QColor(0xe8, 0xe8, 0xea));
    EXPECT_TRUE(Theme::fromPalette(dark).dark);
    (void)Theme::current();
    // Theme::current() has already run under the old palette, so a result kept from that call
    // would fail the next check.
    QApplication::setPalette(dark);
    EXPECT_TRUE(Theme::current().dark);
    EXPECT_EQ(Theme::current().window, QColor(0x2b, 0x2b, 0x2e));
    QApplication::setPalette(before);
    EXPECT_EQ(Theme::current().dark, Theme::fromPalette(before).dark);
}

TEST(Theme, FontsScaleWithTheSystemFont)
{
    const QFont before = QApplication::font();
    QFont system = before;
    // Pixel sizes are set outright so that the expected numbers do not depend on the machine's
    // font or screen.
    system.setPixelSize(13);
    QApplication::setFont(system);
    EXPECT_EQ(Theme::font(Theme::TextStyle::LargeTitle).pixelSize(), 26);
    EXPECT_EQ(Theme::font(Theme::TextStyle::Caption2).pixelSize(), 10);
    EXPECT_EQ(Theme::font(Theme::TextStyle::Headline).weight(), QFont::DemiBold);
    system.setPixelSize(26);
    QApplication::setFont(system);
    EXPECT_EQ(Theme::font(Theme::TextStyle::Body).pixelSize(), 26);
    // Twice the 10 pixels a small caption has at a system size of 13, as the system font is now
    // twice as large.
    EXPECT_EQ(Theme::monoCaption().pixelSize(), 20);
    // QFontInfo describes the font that was really found, so a fallback to a proportional one
    // would show here.
    EXPECT_TRUE(QFontInfo(Theme::monoCaption()).fixedPitch());
    QApplication::setFont(before);
}

// True if at least one pixel is not fully transparent. A null pixmap gives an image of size zero,
// so the loops do not run and the result is false.
bool hasInk(const QPixmap& pixmap)
{
    const QImage image = pixmap.toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                return true;
    return false;
}

TEST(Theme, EverySymbolResolvesAndAnUnknownOneToNone)
{
    for (const QString& name : symbols::known()) {
        EXPECT_FALSE(symbols::themeName(name).isEmpty()) << name.toStdString();
        EXPECT_TRUE(hasInk(symbols::drawn(name, Qt::black, 24))) << name.toStdString();
        EXPECT_TRUE(hasInk(symbols::icon(name, Qt::black).pixmap(22, 22))) << name.toStdString();
    }
    // The last name differs from a plausible symbol only by its capital letter, and the empty name
    // must give nothing as well.
    for (const QString& unknown : {QStringLiteral("no.such.symbol"), QString(), QStringLiteral("Eye")}) {
        EXPECT_TRUE(symbols::icon(unknown, Qt::black).isNull());
        EXPECT_TRUE(symbols::drawn(unknown, Qt::black, 24).isNull());
    }
}

} // namespace
} // namespace tmk
