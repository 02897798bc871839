/*
 * Draws the panel's content from the center's pending list and replaces only what differs from the
 * last drawing. The constructor builds the header and a two-page stack, then connects
 * pendingChanged to refresh() and runs it once for requests already waiting. refresh() compares
 * the list with m_tagCount and m_shown, the state last drawn. A new card ends in updateGeometry(),
 * which makes the surrounding layout ask sizeHint() again.
 */
#include "ui/approvals/ApprovalPanelView.h"

#include "safety/ApprovalCenter.h"
#include "ui/shell/Symbols.h"
#include "ui/shell/Tag.h"
#include "ui/shell/TextStyle.h"
#include "ui/shell/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace tmk {

namespace {

// The product's symbol filled with the accent-to-violet gradient, top-leading to bottom-trailing.
QPixmap gradientSymbol(int size)
{
    QPixmap pixmap = symbols::icon(QStringLiteral("powerplug.portrait.fill"), Qt::black).pixmap(size, size);
    QPainter painter(&pixmap);
    // SourceIn keeps the symbol's alpha and replaces its colour, so the black above serves only as
    // a mask.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    QLinearGradient gradient(0, 0, pixmap.width(), pixmap.height());
    gradient.setColorAt(0, Theme::accent());
    gradient.setColorAt(1, Theme::violet());
    painter.fillRect(pixmap.rect(), gradient);
    return pixmap;
}

} // namespace

ApprovalPanelView::ApprovalPanelView(ApprovalCenter& center, ApprovalCard::Options cardOptions, QWidget* parent)
    : QWidget(parent), m_center(center), m_cardOptions(std::move(cardOptions))
{
    setObjectName(QStringLiteral("approvalPanelView"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    setFixedWidth(contentWidth);
    setMinimumHeight(minimumHeight);
    setMaximumHeight(maximumHeight);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_header = new QHBoxLayout;
    m_header->setContentsMargins(18, 14, 18, 4);
    m_header->setSpacing(8);
    auto* symbol = new QLabel(this);
    symbol->setPixmap(gradientSymbol(18));
    m_header->addWidget(symbol);
    QLabel* name = makeLabel(QStringLiteral("Tandemark"), Theme::TextStyle::Subheadline, Tone::Primary, this);
    name->setFont(Theme::font(Theme::TextStyle::Subheadline, QFont::DemiBold));
    m_header->addWidget(name);
    m_header->addStretch(1);
    column->addLayout(m_header);

    m_body = new QStackedLayout;
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("panelScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_body->addWidget(m_scroll);
    m_allDone = makeLabel(allDoneText, Theme::TextStyle::Body, Tone::Secondary, this);
    m_allDone->setObjectName(QStringLiteral("allDone"));
    m_allDone->setAlignment(Qt::AlignCenter);
    m_body->addWidget(m_allDone);
    // Needed here: with nothing pending, the first refresh() finds m_shown already equal to the
    // empty state and leaves the stack alone.
    m_body->setCurrentWidget(m_allDone);
    column->addLayout(m_body, 1);

    connect(&m_center, &ApprovalCenter::pendingChanged, this, &ApprovalPanelView::refresh);
    refresh();
}

QString ApprovalPanelView::waitingText(qsizetype count)
{
    return QString::number(count) + QStringLiteral(" waiting");
}

void ApprovalPanelView::refresh()
{
    const QList<ApprovalRequest>& pending = m_center.pending();
    // Zero and one both count as 0, so going between them touches no tag; three requests give "3
    // waiting".
    const qsizetype count = pending.size() >= 2 ? pending.size() : 0;
    if (count != m_tagCount) {
        delete m_tag;
        m_tag = nullptr;
        if (count) {
            m_tag = new Tag(waitingText(count), Theme::amber(), this);
            m_tag->setObjectName(QStringLiteral("waitingTag"));
            m_header->addWidget(m_tag);
        }
        m_tagCount = count;
    }

    const std::optional<QUuid> first = pending.isEmpty() ? std::nullopt : std::optional<QUuid>(pending.first().id);
    // Compared by id alone: a request that keeps its id keeps its card, along with the card's
    // scroll position.
    if (first != m_shown) {
        m_shown = first;
        if (m_card) {
            // Not deleted at once: the card may be inside its own button's click.
            m_scroll->takeWidget();
            // takeWidget() gave the ownership back, so setWidget() below cannot delete the old
            // card on the spot. It is hidden because it lives on until the event loop runs.
            m_card->hide();
            m_card->deleteLater();
            m_card = nullptr;
        }
        if (first) {
            m_card = new ApprovalCard(pending.first(), true, m_center, m_cardOptions);
            m_scroll->setWidget(m_card);
            m_scroll->verticalScrollBar()->setValue(0);
            m_body->setCurrentWidget(m_scroll);
        } else {
            m_body->setCurrentWidget(m_allDone);
        }
        updateGeometry();
    }
}

QSize ApprovalPanelView::sizeHint() const
{
    // With a header of 36, a card of 700 makes 736, cut to 640, and the card scrolls; with no card
    // it is 36 + 260 = 296.
    int height = m_header->sizeHint().height();
    if (m_card)
        height += m_card->sizeHint().height();
    else
        height += minimumHeight;
    return {contentWidth, std::clamp(height, minimumHeight, maximumHeight)};
}

} // namespace tmk
