/*
 * Draws a short text and an optional symbol on a rounded background, and reports the exact size
 * that this needs. sizeHint() and paintEvent() build the same layout from the same font metrics,
 * paddings and gap, so a change to one has to be made in the other.
 */
#include "ui/shell/Capsule.h"

#include "ui/shell/Symbols.h"

#include <QAccessible>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace tmk {

namespace {
constexpr int kSymbolGap = 4;
}

Capsule::Capsule(QString text, QString symbol, QColor color, Look look, QWidget* parent)
    : QWidget(parent), m_text(std::move(text)), m_symbol(std::move(symbol)), m_color(color), m_look(std::move(look))
{
    setFont(m_look.font);
    setAccessibleName(m_text);
    // Keeps layouts from stretching or squeezing the capsule away from its size hint.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QColor Capsule::fill() const
{
    QColor fill = m_color;
    // Replaces the alpha of the copy; m_color keeps its own for the text and symbol.
    fill.setAlphaF(float(m_look.fillOpacity));
    return fill;
}

QSize Capsule::sizeHint() const
{
    const QFontMetrics metrics(font());
    int width = metrics.horizontalAdvance(m_text) + 2 * m_look.horizontalPadding;
    // The symbol is a square as high as the font. With a text 30 wide, a font height of 14 and
    // padding 6, the width is 30 + 12 = 42, or 60 with a symbol.
    if (!m_symbol.isEmpty())
        width += metrics.height() + kSymbolGap;
    return {width, metrics.height() + 2 * m_look.verticalPadding};
}

void Capsule::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF shape(rect());
    QPainterPath path;
    // A radius of half the height turns both ends into semicircles.
    path.addRoundedRect(shape, shape.height() / 2, shape.height() / 2);
    painter.fillPath(path, fill());
    const QFontMetrics metrics(font());
    int x = m_look.horizontalPadding;
    if (!m_symbol.isEmpty()) {
        const int side = metrics.height();
        const QPixmap glyph = symbols::icon(m_symbol, m_color).pixmap(side, side);
        painter.drawPixmap(QRect(x, (height() - side) / 2, side, side), glyph);
        x += side + kSymbolGap;
    }
    painter.setPen(m_color);
    painter.drawText(QRect(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, m_text);
}

} // namespace tmk
