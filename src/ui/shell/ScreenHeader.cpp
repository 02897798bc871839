/*
 * Arranges a title block and an optional trailing widget as a row or a column. The constructor
 * builds the row, and each resize passes the new width to arrange, which refills the same layout
 * only when the choice flips. minimumSizeHint reports the stacked size, so a parent layout can
 * make the header narrow enough to stack.
 */
#include "ui/shell/ScreenHeader.h"

#include "ui/shell/TextStyle.h"

#include <QBoxLayout>
#include <QResizeEvent>

namespace tmk {

namespace {
constexpr int kMinimumGap = 16;
constexpr int kStackedSpacing = 12;
} // namespace

ScreenHeader::ScreenHeader(QString title, QString subtitle, QWidget* trailing, QWidget* parent)
    : QWidget(parent), m_trailing(trailing)
{
    m_titleBlock = new QWidget(this);
    auto* block = new QVBoxLayout(m_titleBlock);
    block->setContentsMargins(0, 0, 0, 0);
    block->setSpacing(4);
    QLabel* titleLabel = makeLabel(title, Theme::TextStyle::LargeTitle, Tone::Primary, m_titleBlock);
    titleLabel->setObjectName(QStringLiteral("screenTitle"));
    titleLabel->setFont(Theme::font(Theme::TextStyle::LargeTitle, QFont::Bold));
    m_subtitle = makeLabel(subtitle, Theme::TextStyle::Callout, Tone::Secondary, m_titleBlock);
    m_subtitle->setObjectName(QStringLiteral("screenSubtitle"));
    m_subtitle->setWordWrap(true);
    block->addWidget(titleLabel);
    block->addWidget(m_subtitle);

    m_layout = new QBoxLayout(QBoxLayout::LeftToRight, this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    // Keeps the row's own minimum from being imposed on the widget; minimumSizeHint is meant to
    // decide.
    m_layout->setSizeConstraint(QLayout::SetNoConstraint);
    m_layout->addWidget(m_titleBlock, 1);
    if (m_trailing) {
        // Reparenting makes the header the owner of the trailing widget.
        m_trailing->setParent(this);
        m_layout->addSpacing(kMinimumGap);
        m_layout->addWidget(m_trailing, 0, Qt::AlignTop);
    }
}

QSize ScreenHeader::minimumSizeHint() const
{
    const QSize block = m_titleBlock->minimumSizeHint();
    if (!m_trailing)
        return block;
    const QSize trailing = m_trailing->minimumSizeHint().expandedTo(m_trailing->sizeHint());
    // Heights are added even while in one row: a 200 by 50 block with a 120 by 30 trailing widget
    // gives 200 by 92.
    return {qMax(block.width(), trailing.width()), block.height() + kStackedSpacing + trailing.height()};
}

void ScreenHeader::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    arrange(event->size().width());
}

void ScreenHeader::arrange(int width)
{
    if (!m_trailing)
        return;
    // One row fits when the title block at its natural width, the gap and the trailing widget do.
    const QFontMetrics subtitleMetrics(m_subtitle->font());
    // The subtitle is measured as one unwrapped line, because the size hint of a word-wrapped
    // label may already assume wrapping.
    const int subtitleWidth = subtitleMetrics.horizontalAdvance(m_subtitle->text());
    // Item 0 must remain the title label, which the constructor adds first.
    const int blockWidth = qMax(m_titleBlock->layout()->itemAt(0)->widget()->sizeHint().width(), subtitleWidth);
    // With 300 + 16 + 120 = 436, a width of 436 keeps the row and 435 stacks.
    const bool stacked = blockWidth + kMinimumGap + m_trailing->sizeHint().width() > width;
    if (stacked == m_stacked)
        return;
    m_stacked = stacked;
    // This deletes only the layout items; the widgets stay alive as children of the header.
    while (m_layout->count() > 0)
        delete m_layout->takeAt(0);
    if (stacked) {
        m_layout->setDirection(QBoxLayout::TopToBottom);
        m_layout->setSpacing(kStackedSpacing);
        m_layout->addWidget(m_titleBlock);
        m_layout->addWidget(m_trailing, 0, Qt::AlignLeft);
    } else {
        m_layout->setDirection(QBoxLayout::LeftToRight);
        // Minus one restores the style's default spacing after the stacked value.
        m_layout->setSpacing(-1);
        m_layout->addWidget(m_titleBlock, 1);
        m_layout->addSpacing(kMinimumGap);
        m_layout->addWidget(m_trailing, 0, Qt::AlignTop);
    }
}

} // namespace tmk
