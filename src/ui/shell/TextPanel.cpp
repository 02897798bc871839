/*
 * A scroll area that paints its own background and prefers its content's height, capped by
 * m_maxHeight when that is positive. The Maximum size policy makes this hint an upper limit, so a
 * layout does not stretch the panel past it.
 */
#include "ui/shell/TextPanel.h"

#include "ui/shell/Card.h"

#include <QPainter>
#include <QScrollBar>

namespace tmk {

TextPanel::TextPanel(int maxHeight, Qt::Orientations scrolling, QWidget* parent) : QScrollArea(parent), m_maxHeight(maxHeight)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    viewport()->setAutoFillBackground(false);
    setHorizontalScrollBarPolicy(scrolling & Qt::Horizontal ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(scrolling & Qt::Vertical ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    if (m_maxHeight > 0)
        setMaximumHeight(m_maxHeight);
}

QSize TextPanel::sizeHint() const
{
    QSize content = widget() ? widget()->sizeHint() : QSize(0, 0);
    // Room for the bar is kept even while it is hidden, and the cap comes after: content of 300
    // with a maximum of 200 gives 200.
    if (horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
        content.rheight() += horizontalScrollBar()->sizeHint().height();
    if (m_maxHeight > 0)
        content.setHeight(qMin(content.height(), m_maxHeight));
    return content;
}

QSize TextPanel::minimumSizeHint() const
{
    const QSize hint = sizeHint();
    return {qMin(hint.width(), 80), hint.height()};
}

void TextPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    paintTextPanelBackground(painter, QRectF(viewport()->rect()));
}

} // namespace tmk
