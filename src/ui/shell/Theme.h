#pragma once

#include <QColor>
#include <QFont>
#include <QMargins>
#include <QPalette>
#include <QString>

namespace tmk {

// The colours, fonts, paddings and card look every screen draws with. The six fixed colours
// never change; the palette-derived ones follow the application palette and are rebuilt when it
// changes, so widgets read `Theme::current()` when they paint. Main thread.
class Theme {
public:
    // The fixed colours (sRGB, opaque).
    static QColor accent() { return QColor::fromRgbF(0.36f, 0.35f, 0.97f); }
    static QColor violet() { return QColor::fromRgbF(0.55f, 0.36f, 0.96f); }
    static QColor green() { return QColor::fromRgbF(0.06f, 0.72f, 0.51f); }
    static QColor amber() { return QColor::fromRgbF(0.96f, 0.62f, 0.04f); }
    static QColor red() { return QColor::fromRgbF(0.94f, 0.27f, 0.27f); }
    static QColor sky() { return QColor::fromRgbF(0.08f, 0.64f, 0.86f); }
    // Other names of the same two.
    static QColor indigo() { return accent(); }
    static QColor purple() { return violet(); }

    enum class TextStyle { LargeTitle, Title, Title2, Title3, Headline, Body, Callout, Subheadline, Caption, Caption2 };

    // Derived from a palette.
    QColor card;           // Base
    QColor window;         // Window
    QColor primary;        // WindowText
    QColor secondary;      // WindowText at 0.55
    QColor tertiary;       // WindowText at 0.28
    QColor quaternaryFill; // WindowText at 0.10
    QColor hairline;       // WindowText at 0.08
    QColor systemGray;     // the platform gray of colorForName
    bool dark = false;     // Window lightness below 0.5

    static Theme fromPalette(const QPalette& palette);
    // The theme of the application palette; rebuilt on ApplicationPaletteChange.
    static const Theme& current();

    // The text style's font: its size in device-independent pixels, scaled by the system font
    // size over 13. "Rounded" designs use the plain font.
    static QFont font(TextStyle style);
    static QFont font(TextStyle style, QFont::Weight weight);
    // The system fixed font at the caption size.
    static QFont monoCaption();
    static int pixelSize(TextStyle style);

    // The padding of a whole screen on every edge.
    static constexpr int screenPadding = 28;
};

// A platform colour by its name (exact, case-sensitive); anything else gives gray.
QColor colorForName(const QString& name);

// The one card look: only the inner margins vary by place.
struct CardStyle {
    double cornerRadius = 14;
    double borderWidth = 1;
    QMargins margins;
    bool operator==(const CardStyle&) const = default;
};
CardStyle cardStyle(int padding);

} // namespace tmk
