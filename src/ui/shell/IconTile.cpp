/*
 * Paints a rounded tile in one translucent gradient, a soft shadow under it and a white symbol in
 * its centre. The size is fixed at construction, so the setters store a value and schedule a
 * repaint without touching the layout; paintEvent derives the corner radius, glyph size and shadow
 * from m_size and m_color.
 */
#include "ui/shell/IconTile.h"

#include "ui/shell/Symbols.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace tmk {

namespace {
// The shadow rectangle moves down 2 and grows 1 at the bottom, so a 30 px tile's shadow ends at
// 33, inside the widget's height of 34.
constexpr int kShadowRoom = 4; // the shadow's offset and spread below the tile
}

IconTile::IconTile(QString symbol, QColor color, double size, QWidget* parent)
    : QWidget(parent), m_symbol(std::move(symbol)), m_color(color), m_size(size)
{
    setFixedSize(sizeHint());
}

void IconTile::setSymbol(const QString& symbol)
{
    m_symbol = symbol;
    update();
}

void IconTile::setColor(const QColor& color)
{
    m_color = color;
    update();
}

QSize IconTile::sizeHint() const
{
    const int side = qCeil(m_size);
    return {side, side + kShadowRoom};
}

void IconTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF tile(0, 0, m_size, m_size);
    const double radius = cornerRadius(m_size);
    QColor shadow = m_color;
    shadow.setAlphaF(0.25f);
    QPainterPath shadowPath;
    shadowPath.addRoundedRect(tile.translated(0, 2).adjusted(1, 1, -1, 1), radius, radius);
    painter.fillPath(shadowPath, shadow);

    QLinearGradient gradient(tile.topLeft(), tile.bottomRight());
    QColor top = m_color, bottom = m_color;
    top.setAlphaF(0.95f);
    bottom.setAlphaF(0.70f);
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    QPainterPath path;
    path.addRoundedRect(tile, radius, radius);
    // An opaque base first, so the shadow does not show through the translucent gradient.
    painter.fillPath(path, palette().color(QPalette::Window));
    painter.fillPath(path, gradient);

    // A 30 px tile gives 13.8, rounded to a 14 px glyph placed 8 px from each edge.
    const int glyph = qRound(symbolSize(m_size));
    const QPixmap pixmap = symbols::icon(m_symbol, Qt::white).pixmap(glyph, glyph);
    if (!pixmap.isNull()) {
        const QRectF target((m_size - glyph) / 2, (m_size - glyph) / 2, glyph, glyph);
        painter.drawPixmap(target, pixmap, QRectF(pixmap.rect()));
    }
}

} // namespace tmk
