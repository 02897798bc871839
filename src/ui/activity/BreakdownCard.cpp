/*
 * Lays out a titled card with one hand-painted row for each entry, in the order given. Each row
 * keeps the whole list beside its own entry, because its bar is measured against the first entry.
 * Clicks travel from the row's button signal to the card, which calls the callback with that row's
 * id. Without a callback the rows are disabled and only display.
 */
#include "ui/activity/BreakdownCard.h"

#include "ui/shell/SectionLabel.h"
#include "ui/shell/Symbols.h"
#include "ui/shell/Theme.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace tmk {

namespace {

// One ranked row: the symbol, name and count over its bar.
class BreakdownRow : public QAbstractButton {
public:
    BreakdownRow(BreakdownCard::Row row, QList<BreakdownCard::Row> all, bool tappable, QWidget* parent)
        : QAbstractButton(parent), m_row(std::move(row)), m_all(std::move(all))
    {
        setObjectName(QStringLiteral("breakdownRow"));
        // A disabled button emits no clicks, and paintEvent also reads this state to leave out the
        // hover tint.
        setEnabled(tappable);
        setToolTip(tappable ? QStringLiteral("Show only ") + m_row.name : QString());
        setAccessibleName(m_row.name + QStringLiteral(", ") + QString::number(m_row.count));
        setCursor(tappable ? Qt::PointingHandCursor : Qt::ArrowCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override
    {
        // The height is one text line, a gap of 4 and the bar of 5, the same numbers paintEvent
        // draws with, so both must change together. The semibold font is measured because the
        // count is drawn in it.
        return {200, QFontMetrics(Theme::font(Theme::TextStyle::Callout, QFont::DemiBold)).height() + 4 + 5};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Theme& theme = Theme::current();
        const QFont callout = Theme::font(Theme::TextStyle::Callout);
        const QFont semibold = Theme::font(Theme::TextStyle::Callout, QFont::DemiBold);
        const int lineH = QFontMetrics(semibold).height();
        symbols::icon(m_row.symbol, m_row.color).paint(&p, QRect(2, (lineH - 12) / 2, 12, 12));
        const QString count = QString::number(m_row.count);
        const int countW = QFontMetrics(semibold).horizontalAdvance(count);
        p.setFont(semibold);
        p.setPen(theme.primary);
        p.drawText(QRect(width() - countW, 0, countW, lineH), Qt::AlignRight | Qt::AlignVCenter, count);
        p.setFont(callout);
        // The name gets what is left after the 24 px icon column, the count and a gap of 8. At
        // width 200 with a 20 px count that is 148; the floor of 0 keeps a very narrow row from
        // asking for a negative width.
        const int nameW = std::max(0, width() - 24 - countW - 8);
        p.drawText(QRect(24, 0, nameW, lineH), Qt::AlignLeft | Qt::AlignVCenter, QFontMetrics(callout).elidedText(m_row.name, Qt::ElideRight, nameW));
        QColor track = theme.primary;
        track.setAlphaF(0.06f);
        QPainterPath full;
        full.addRoundedRect(QRectF(0, lineH + 4, width(), 5), 2.5, 2.5);
        p.fillPath(full, track);
        QColor fill = m_row.color;
        fill.setAlphaF(0.75f);
        QPainterPath bar;
        bar.addRoundedRect(QRectF(0, lineH + 4, BreakdownCard::barLength(m_row.count, m_all, width()), 5), 2.5, 2.5);
        p.fillPath(bar, fill);
        if (underMouse() && isEnabled()) {
            QColor hover = theme.primary;
            hover.setAlphaF(0.04f);
            p.fillRect(rect(), hover);
        }
    }

private:
    BreakdownCard::Row m_row;
    QList<BreakdownCard::Row> m_all;
};

} // namespace

double BreakdownCard::barLength(int count, const QList<Row>& rows, double width)
{
    // The list must be ranked with the largest count first, since nothing here sorts it and a
    // larger later count would give a bar longer than `width`. With a first count of 40 and width
    // 200, a count of 10 gives 50 and a count of 0 gives the minimum of 4. The floor of 1 avoids
    // dividing by zero.
    const double scale = std::max(1, rows.isEmpty() ? 1 : rows.first().count);
    return std::max(4.0, count * width / scale);
}

BreakdownCard::BreakdownCard(const QString& title, QList<Row> rows, std::function<void(const QString&)> onTap, QWidget* parent)
    : Card(16, parent)
{
    setObjectName(QStringLiteral("breakdown-") + title);
    auto* stack = new QVBoxLayout;
    stack->setSpacing(10);
    stack->addWidget(new SectionLabel(title, this));
    for (const Row& row : rows) {
        auto* view = new BreakdownRow(row, rows, bool(onTap), this);
        if (onTap)
            connect(view, &QAbstractButton::clicked, this, [onTap, id = row.id] { onTap(id); });
        stack->addWidget(view);
    }
    // The stretch takes up spare height, so the rows stay together at the top when the card is
    // made taller.
    stack->addStretch(1);
    setContentLayout(stack);
}

} // namespace tmk
