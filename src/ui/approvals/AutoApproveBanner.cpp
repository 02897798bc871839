/*
 * Builds a strip of icon, two lines of text, a menu button and an off button, and keeps it in step
 * with the store's auto-approve settings. The constructor makes the widgets once; refresh() then
 * sets whatever changes about them, at the end of construction, on the store's signal, on each
 * half-minute tick and when the parent changes. It leaves its on/off result in m_on, from which
 * paintEvent picks the colours. The menu and the off button don't touch the banner: they write to
 * the store through AutoApproveMenuItems, and the store's signal leads back to refresh().
 */
#include "ui/approvals/AutoApproveBanner.h"

#include "safety/AutoApproveWindows.h"
#include "state/Store.h"
#include "ui/approvals/AutoApproveMenuItems.h"
#include "ui/shell/Symbols.h"
#include "ui/shell/TextStyle.h"
#include "ui/shell/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace tmk {

namespace {

constexpr int kIconSize = 22;

} // namespace

QString AutoApproveBanner::coverageText(const AutoApprove& settings)
{
    QString text;
    switch (settings.upTo) {
    case Risk::Read: text = QStringLiteral("reads"); break;
    case Risk::Write: text = QStringLiteral("changes"); break;
    case Risk::Destructive: text = QStringLiteral("changes and deletions"); break;
    }
    text += QStringLiteral(" on ");
    QStringList tiers;
    // Walks allTiers instead of the set, so the names come out in the order of that list.
    for (Tier tier : allTiers) {
        if (settings.tiers.count(tier))
            tiers.append(rawValue(tier).toUpper());
    }
    text += tiers.isEmpty() ? QStringLiteral("no environments") : tiers.join(QStringLiteral(", "));
    // No apps adds nothing to the text; one gives " for 1 app", two give " for 2 apps".
    if (!settings.apps.isEmpty()) {
        const qsizetype count = settings.apps.size();
        text += QStringLiteral(" for ") + QString::number(count) + QStringLiteral(" app") + (count == 1 ? QString() : QStringLiteral("s"));
    }
    return text;
}

QString AutoApproveBanner::detailText(const QString& label, const AutoApprove& settings)
{
    // An empty label has no first character, so at(0) may be reached only after the check. "until
    // 17:00" becomes "Until 17:00" before the dot and the coverage.
    QString first = label;
    if (!first.isEmpty())
        first.replace(0, 1, first.at(0).toUpper());
    return first + QStringLiteral(" \u00b7 ") + coverageText(settings);
}

AutoApproveBanner::AutoApproveBanner(Store& store, bool showWhenOff, QWidget* parent)
    : AutoApproveBanner(store, showWhenOff, Options{}, parent)
{
}

AutoApproveBanner::AutoApproveBanner(Store& store, bool showWhenOff, Options options, QWidget* parent)
    : QWidget(parent), m_store(&store), m_showWhenOff(showWhenOff), m_options(std::move(options))
{
    setObjectName(QStringLiteral("autoApproveBanner"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    m_icon = new QLabel(this);
    m_icon->setFixedSize(kIconSize, kIconSize);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = makeLabel(QString(), Theme::TextStyle::Callout, Tone::Primary, this);
    m_title->setObjectName(QStringLiteral("bannerTitle"));
    m_title->setFont(Theme::font(Theme::TextStyle::Callout, QFont::DemiBold));
    m_detail = makeLabel(QString(), Theme::TextStyle::Caption, Tone::Secondary, this);
    m_detail->setObjectName(QStringLiteral("bannerDetail"));
    m_detail->setWordWrap(true);
    texts->addWidget(m_title);
    texts->addWidget(m_detail);
    m_menu = new QPushButton(this);
    m_menu->setObjectName(QStringLiteral("bannerMenu"));
    auto* menu = new QMenu(m_menu);
    menu->setObjectName(QStringLiteral("bannerMenuItems"));
    const Calendar calendar = m_options.calendar;
    // Filled anew at each opening, because the entries depend on the store and the time: the one
    // for turning off comes and goes. Without clear() the entries of earlier openings would pile
    // up.
    connect(menu, &QMenu::aboutToShow, this, [this, menu, calendar] {
        menu->clear();
        if (m_store)
            AutoApproveMenuItems(*m_store, calendar).fill(menu);
    });
    m_menu->setMenu(menu);
    m_off = new QPushButton(offText(), this);
    m_off->setObjectName(QStringLiteral("bannerOff"));
    connect(m_off, &QPushButton::clicked, this, [this, calendar] {
        if (m_store)
            AutoApproveMenuItems(*m_store, calendar).turnOff();
    });
    row->addWidget(m_icon, 0, Qt::AlignVCenter);
    row->addLayout(texts, 1);
    row->addSpacing(8);
    row->addWidget(m_menu, 0, Qt::AlignVCenter);
    row->addWidget(m_off, 0, Qt::AlignVCenter);

    connect(&store, &Store::safetyDefaultsChanged, this, &AutoApproveBanner::refresh);
    if (m_options.everyHalfMinute) {
        // The hook keeps this function for itself, so it holds a guarded pointer and does nothing
        // once the banner is gone.
        m_options.everyHalfMinute(this, [self = QPointer<AutoApproveBanner>(this)] {
            if (self)
                self->refresh();
        });
    } else {
        // When an end time passes, no setting changes and no signal comes, so only this tick turns
        // the strip off. As a child of the banner, the timer ends with it.
        auto* timer = new QTimer(this);
        timer->setInterval(30000);
        connect(timer, &QTimer::timeout, this, &AutoApproveBanner::refresh);
        timer->start();
    }
    refresh();
}

void AutoApproveBanner::refresh()
{
    // m_off is the last of the widgets to be made, so once it is set the others exist too. m_store
    // turns null when the store is destroyed.
    if (!m_store || !m_off)
        return;
    const AutoApprove& settings = m_store->safetyDefaults().autoApprove;
    const QDateTime now = m_store->now();
    const std::optional<QString> label = autoApproveSummary(settings, now, m_options.calendar);
    m_on = label.has_value();
    const Theme& theme = Theme::current();
    m_icon->setPixmap(symbols::icon(m_on ? QStringLiteral("bolt.shield.fill") : QStringLiteral("bolt.shield"),
                                    m_on ? Theme::violet() : theme.secondary)
                          .pixmap(kIconSize, kIconSize));
    m_title->setText(m_on ? onTitle() : offTitle());
    m_detail->setText(m_on ? detailText(*label, settings) : offDetail());
    const QString menuTitle = m_on ? QStringLiteral("Change") : QStringLiteral("Turn On");
    m_menu->setText(menuTitle);
    m_menu->setAccessibleName(menuTitle);
    // Goes by the manual fields and not by m_on: the button clears only those, so it would change
    // nothing while the banner is on for another reason.
    m_off->setVisible(AutoApproveMenuItems::manualActive(settings, now));
    // A banner with no parent yet is not shown here: that would make it a window.
    if (!m_on && !m_showWhenOff)
        hide();
    else if (parentWidget() && isHidden())
        show();
    // The fill and border depend on m_on, and new label texts alone don't repaint the strip around
    // them.
    update();
}

bool AutoApproveBanner::event(QEvent* event)
{
    // A banner made without a parent stays hidden in refresh(); this runs it again once there is a
    // parent to be shown in.
    if (event->type() == QEvent::ParentChange)
        refresh();
    return QWidget::event(event);
}

void AutoApproveBanner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Theme& theme = Theme::fromPalette(palette());
    QColor fill = m_on ? Theme::violet() : theme.primary;
    fill.setAlphaF(m_on ? 0.1f : 0.04f);
    QColor border = m_on ? Theme::violet() : theme.primary;
    border.setAlphaF(m_on ? 0.35f : 0.08f);
    // Inset by half a pixel so that the 1-pixel pen, centred on the path, covers whole pixels: at
    // a width of 200 the edges run at 0.5 and 199.5, and the border fills the first and last
    // columns.
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(shape, 14, 14);
    painter.fillPath(path, fill);
    painter.setPen(QPen(border, 1));
    painter.drawPath(path);
}

} // namespace tmk
