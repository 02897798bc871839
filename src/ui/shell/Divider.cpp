#include "ui/shell/Divider.h"

#include "ui/shell/Theme.h"

#include <QPainter>

namespace tmk {

Divider::Divider(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Divider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QColor line = Theme::fromPalette(palette()).primary;
    line.setAlphaF(0.12f);
    painter.fillRect(rect(), line);
}

} // namespace tmk
