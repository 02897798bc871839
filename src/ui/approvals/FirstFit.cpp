/*
 * Swaps a widget's arrangement when its width crosses wideWidth(): at a limit of 400, 400 is wide
 * and 399 narrow.
 */
#include "ui/approvals/FirstFit.h"

#include <QLayout>
#include <QResizeEvent>

namespace tmk {

FirstFit::FirstFit(QWidget* parent) : QWidget(parent) {}

// Left to subclasses because arrange() is pure virtual here and can't be reached from the base
// constructor.
void FirstFit::start()
{
    arrange(m_wide);
}

QSize FirstFit::minimumSizeHint() const
{
    const int height = layout() ? layout()->minimumSize().height() : 0;
    return {narrowWidth(), height};
}

QSize FirstFit::sizeHint() const
{
    const QSize hint = layout() ? layout()->sizeHint() : QSize();
    return {std::max(wideWidth(), hint.width()), hint.height()};
}

void FirstFit::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const bool wide = event->size().width() >= wideWidth();
    if (wide == m_wide)
        return;
    m_wide = wide;
    arrange(wide);
    updateGeometry();
}

} // namespace tmk
