/*
 * Paints the card's background and border, and offers two free functions that paint rounded washes
 * for other widgets. Margins, radius and border width come from the style fixed at construction,
 * while the colours are read from the current theme at each paint.
 */
#include "ui/shell/Card.h"

#include <QLayout>
#include <QPainter>
#include <QPainterPath>

namespace tmk {

Card::Card(int padding, QWidget* parent) : QWidget(parent), m_style(cardStyle(padding)) {}

void Card::setContentLayout(QLayout* layout)
{
    layout->setContentsMargins(m_style.margins);
    setLayout(layout);
}

void Card::paintEvent(QPaintEvent*)
{
    const Theme& theme = Theme::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A stroke is centred on its path. Insetting by half the width, 0.5 for a border of 1, keeps
    // the outer half from being clipped at the widget's edge.
    const double half = m_style.borderWidth / 2;
    const QRectF shape = QRectF(rect()).adjusted(half, half, -half, -half);
    QPainterPath path;
    path.addRoundedRect(shape, m_style.cornerRadius, m_style.cornerRadius);
    painter.fillPath(path, theme.card);
    QPen pen(theme.hairline, m_style.borderWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.strokePath(path, pen);
}

void paintTintedPanel(QPainter& painter, const QRectF& rect, QColor tint, float alpha)
{
    // Replaces any alpha the tint came with; the caller's colour is untouched, as it is passed by
    // value.
    tint.setAlphaF(alpha);
    QPainterPath path;
    path.addRoundedRect(rect, 9, 9);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, tint);
}

void paintTextPanelBackground(QPainter& painter, const QRectF& rect)
{
    paintTintedPanel(painter, rect, Theme::current().primary, 0.045f);
}

} // namespace tmk
