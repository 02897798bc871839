/*
 * Turns a total and a zero-based page into a count, a page label and two arrow buttons. refresh
 * derives all texts, visibility and enabled states from m_page, m_total and m_perPage, so whatever
 * changes one of them must call it afterwards. Only a click that moves the page emits pageChanged;
 * setPage and setTotal stay silent, so a host can answer the signal with setPage without causing a
 * loop.
 */
#include "ui/activity/Pager.h"

#include "ui/shell/Symbols.h"
#include "ui/shell/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

#include <algorithm>

namespace tmk {

Pager::Pager(int perPage, QWidget* parent) : QWidget(parent), m_perPage(std::max(1, perPage))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    const QColor secondary = Theme::current().secondary;
    auto label = [&](const QString& name, QFont font) {
        auto* l = new QLabel(this);
        l->setObjectName(name);
        l->setFont(font);
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, secondary);
        l->setPalette(p);
        return l;
    };
    auto button = [&](const QString& name, const QString& symbol, const QString& tip) {
        auto* b = new QToolButton(this);
        b->setObjectName(name);
        b->setAutoRaise(true);
        b->setIcon(symbols::icon(symbol, palette().color(QPalette::WindowText)));
        b->setToolTip(tip);
        b->setAccessibleName(tip);
        return b;
    };
    m_count = label(QStringLiteral("pagerCount"), Theme::font(Theme::TextStyle::Caption));
    m_previous = button(QStringLiteral("pagerPrevious"), QStringLiteral("chevron.left"), QStringLiteral("Previous page"));
    QFont mono = Theme::font(Theme::TextStyle::Caption);
    m_pageLabel = label(QStringLiteral("pagerPage"), mono);
    m_next = button(QStringLiteral("pagerNext"), QStringLiteral("chevron.right"), QStringLiteral("Next page"));
    row->addWidget(m_count);
    row->addWidget(m_previous);
    row->addWidget(m_pageLabel);
    row->addWidget(m_next);
    connect(m_previous, &QToolButton::clicked, this, [this] {
        const int page = std::max(m_page - 1, 0);
        if (page != m_page) {
            m_page = page;
            // Refreshed before the signal, so the host finds the pager already showing the new
            // page.
            refresh();
            Q_EMIT pageChanged(m_page);
        }
    });
    connect(m_next, &QToolButton::clicked, this, [this] {
        // With no items pageCount is 0 and the min gives -1; the outer max brings that back to 0.
        // With 45 items at 20 a page, page 2 is the last and stays 2, so nothing is emitted.
        const int page = std::max(0, std::min(m_page + 1, pageCount(m_total, m_perPage) - 1));
        if (page != m_page) {
            m_page = page;
            refresh();
            Q_EMIT pageChanged(m_page);
        }
    });
    refresh();
}

// Stored as given. Keeping the page between 0 and the last page is up to the host, also after
// setTotal.
void Pager::setPage(int page)
{
    m_page = page;
    refresh();
}

void Pager::setTotal(int total)
{
    m_total = total;
    refresh();
}

int Pager::pageCount(int total, int perPage)
{
    if (total <= 0)
        return 0;
    perPage = std::max(1, perPage);
    // Adding perPage - 1 rounds up: 41 items at 20 a page give 60 / 20 = 3, and 40 give 59 / 20 =
    // 2.
    return (total + perPage - 1) / perPage;
}

QString Pager::countText(int total)
{
    return QString::number(total) + (total == 1 ? QStringLiteral(" call") : QStringLiteral(" calls"));
}

QString Pager::pageText(int page, int pages)
{
    return QStringLiteral("Page %1 of %2").arg(page + 1).arg(pages);
}

void Pager::refresh()
{
    const int pages = pageCount(m_total, m_perPage);
    m_count->setText(countText(m_total));
    const bool paged = pages >= 2;
    m_previous->setVisible(paged);
    m_pageLabel->setVisible(paged);
    m_next->setVisible(paged);
    m_pageLabel->setText(pageText(m_page, pages));
    m_previous->setEnabled(m_page > 0);
    m_next->setEnabled(m_page < pages - 1);
}

} // namespace tmk
