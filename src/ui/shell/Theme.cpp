/*
 * Turns the application palette and the system font into the colours, fonts and card look that
 * widgets draw with. The palette colours live in one shared object, which `current()` builds on
 * first use and a filter on the application refills in place, so a held reference stays valid
 * while its values change. Fonts aren't cached: each request measures the system font again and
 * scales a base size by it.
 */
#include "ui/shell/Theme.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QGuiApplication>

#include <memory>

namespace tmk {

namespace {

// Replaces the alpha instead of multiplying it, so a translucent WindowText doesn't make the
// derived tones fainter still.
QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

// Rebuilds the shared theme when the application palette changes.
class PaletteWatcher : public QObject {
public:
    PaletteWatcher(Theme* theme, QObject* parent) : QObject(parent), m_theme(theme) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange)
            *m_theme = Theme::fromPalette(QGuiApplication::palette());
        // Returning false lets the palette event travel on to the application and other filters.
        return false;
    }

private:
    Theme* m_theme;
};

int baseSize(Theme::TextStyle style)
{
    switch (style) {
    case Theme::TextStyle::LargeTitle: return 26;
    case Theme::TextStyle::Title: return 22;
    case Theme::TextStyle::Title2: return 17;
    case Theme::TextStyle::Title3: return 15;
    case Theme::TextStyle::Headline: return 13;
    case Theme::TextStyle::Body: return 13;
    case Theme::TextStyle::Callout: return 12;
    case Theme::TextStyle::Subheadline: return 11;
    case Theme::TextStyle::Caption: return 10;
    case Theme::TextStyle::Caption2: return 10;
    }
    return 13;
}

double systemScale()
{
    const QFont system = QGuiApplication::font();
    // `pixelSize()` is -1 for a font set in points, so points are converted at 96 dpi: 10 pt is
    // 13.33 px, a scale of 1.026, which makes LargeTitle 26.67 and, rounded, 27.
    const double pixels = system.pixelSize() > 0 ? double(system.pixelSize()) : system.pointSizeF() * 4.0 / 3.0;
    return pixels > 0 ? pixels / 13.0 : 1.0;
}

} // namespace

Theme Theme::fromPalette(const QPalette& palette)
{
    Theme theme;
    theme.card = palette.color(QPalette::Base);
    theme.window = palette.color(QPalette::Window);
    theme.primary = palette.color(QPalette::WindowText);
    theme.secondary = withAlpha(theme.primary, 0.55);
    theme.tertiary = withAlpha(theme.primary, 0.28);
    theme.quaternaryFill = withAlpha(theme.primary, 0.10);
    theme.hairline = withAlpha(theme.primary, 0.08);
    theme.systemGray = QColor(142, 142, 147);
    theme.dark = theme.window.lightnessF() < 0.5;
    return theme;
}

const Theme& Theme::current()
{
    static std::unique_ptr<Theme> theme;
    // The watcher is installed only by the call that builds the theme, so the first call should
    // come once the application object exists.
    if (!theme) {
        theme = std::make_unique<Theme>(fromPalette(QGuiApplication::palette()));
        if (qApp)
            qApp->installEventFilter(new PaletteWatcher(theme.get(), qApp));
    }
    return *theme;
}

int Theme::pixelSize(TextStyle style)
{
    return qMax(1, qRound(baseSize(style) * systemScale()));
}

QFont Theme::font(TextStyle style)
{
    QFont font = QGuiApplication::font();
    font.setPixelSize(pixelSize(style));
    font.setWeight(style == TextStyle::Headline ? QFont::DemiBold : QFont::Normal);
    return font;
}

QFont Theme::font(TextStyle style, QFont::Weight weight)
{
    QFont f = font(style);
    f.setWeight(weight);
    return f;
}

QFont Theme::monoCaption()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(pixelSize(TextStyle::Caption));
    return font;
}

// These tints are separate from the fixed colours of Theme: "red" here is (255, 59, 48), while
// `Theme::red()` is about (240, 69, 69).
QColor colorForName(const QString& name)
{
    struct Named {
        const char* name;
        QColor color;
    };
    static const Named table[] = {
        {"indigo", QColor(88, 86, 214)}, {"teal", QColor(48, 176, 199)}, {"red", QColor(255, 59, 48)},
        {"blue", QColor(0, 122, 255)},   {"orange", QColor(255, 149, 0)}, {"purple", QColor(175, 82, 222)},
        {"mint", QColor(0, 199, 190)},   {"pink", QColor(255, 45, 85)},   {"brown", QColor(162, 132, 94)},
        {"cyan", QColor(50, 173, 230)},
    };
    for (const Named& entry : table)
        if (name == QLatin1String(entry.name))
            return entry.color;
    return QColor(142, 142, 147);
}

CardStyle cardStyle(int padding)
{
    CardStyle style;
    style.margins = QMargins(padding, padding, padding, padding);
    return style;
}

} // namespace tmk
