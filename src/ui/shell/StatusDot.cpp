/*
 * Paints a dot with a ring whose size and opacity follow m_phase. The first showEvent may start an
 * endless animation that writes the phase and requests a repaint; a dot that does not pulse stays
 * at phase 0 and keeps a still ring.
 */
#include "ui/shell/StatusDot.h"

#include <QPainter>
#include <QVariantAnimation>

namespace tmk {

StatusDot::StatusDot(QColor color, bool pulsing, QWidget* parent) : QWidget(parent), m_color(color), m_pulsing(pulsing)
{
    setFixedSize(sizeHint());
}

bool StatusDot::isAnimating() const
{
    return m_animation && m_animation->state() == QAbstractAnimation::Running;
}

void StatusDot::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_decided)
        return;
    // Set before the pulsing test, so a dot first shown without a pulse is settled too.
    m_decided = true;
    if (!m_pulsing)
        return;
    m_animation = new QVariantAnimation(this);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setDuration(1400);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    m_animation->setLoopCount(-1);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_phase = value.toDouble();
        update();
    });
    m_animation->start();
}

void StatusDot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    // The ring: a 6 px stroke on the dot's edge, growing and fading with the phase.
    const double scale = 1.0 + 0.8 * m_phase;
    QColor ring = m_color;
    // Alpha runs from 0.3 at phase 0 through 0.15 at 0.5 to 0 at 1.
    ring.setAlphaF(float(0.5 * 0.6 * (1.0 - m_phase)));
    painter.save();
    painter.translate(centre);
    // Scaling the painter widens the stroke as well: 6 px becomes 10.8 at phase 1.
    painter.scale(scale, scale);
    painter.setPen(QPen(ring, 6, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QPointF(0, 0), 4, 4);
    painter.restore();
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_color);
    painter.drawEllipse(centre, 4, 4);
}

} // namespace tmk
