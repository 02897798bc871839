/*
 * Shows a history filter as three menu chips, a reset button and a popup with two date pickers,
 * and turns the user's choices into a changed filter. Menu actions, reset and pickers go through
 * `edit`, which stores the new value, calls `refresh` and then emits filterChanged. `refresh`
 * derives texts, colours, picker limits and menus from m_filter, the app and plug lists and the
 * options, so a change to that state must be followed by it.
 */
#include "ui/activity/HistoryFilterBar.h"

#include "ui/shell/Symbols.h"
#include "ui/shell/Theme.h"

#include <QDateEdit>
#include <QEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace tmk {

namespace {

QString rgba(const QColor& color, double alpha)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(alpha);
}

QToolButton* makeChip(const QString& name, QWidget* parent)
{
    auto* chip = new QToolButton(parent);
    chip->setObjectName(name);
    chip->setPopupMode(QToolButton::InstantPopup);
    chip->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    chip->setFont(Theme::font(Theme::TextStyle::Caption, QFont::Medium));
    chip->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // setMenu doesn't take ownership, so the chip is the menu's parent. `rebuildMenus` refills
    // this same QMenu and counts on it being there.
    chip->setMenu(new QMenu(chip));
    return chip;
}

void styleChip(QToolButton* chip, const QString& symbol, bool active)
{
    const Theme& theme = Theme::current();
    const QColor foreground = active ? Theme::accent() : theme.secondary;
    const QColor fill = active ? Theme::accent() : theme.primary;
    const double opacity = active ? 0.12 : 0.06;
    // The 10 is the 5px padding above and below the text. Half the height as radius gives round
    // ends: a 15px font makes 25, and 25 / 2 rounds down to 12.
    const int height = QFontMetrics(chip->font()).height() + 10;
    chip->setIcon(symbols::icon(symbol, foreground));
    chip->setIconSize(QSize(12, 12));
    chip->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: %1px; padding: 5px 9px;"
                                       " background: %2; color: %3; }"
                                       "QToolButton::menu-indicator { image: none; width: 0; }")
                            .arg(height / 2)
                            .arg(rgba(fill, opacity), rgba(foreground, foreground.alphaF())));
    chip->setProperty("active", active);
}

} // namespace

HistoryFilterBar::HistoryFilterBar(QWidget* parent) : HistoryFilterBar(Options{}, parent) {}

// `now` reads m_options, so that member must be initialised before m_filter; the zone also comes
// from the member, as `options` has been moved from by then. The closing `refresh` needs the
// chips, the reset button and both pickers to exist.
HistoryFilterBar::HistoryFilterBar(Options options, QWidget* parent)
    : QWidget(parent), m_options(std::move(options)), m_filter(HistoryFilter::initial(now(), m_options.calendar.zone))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_range = makeChip(QStringLiteral("rangeMenu"), this);
    m_app = makeChip(QStringLiteral("appMenu"), this);
    m_plug = makeChip(QStringLiteral("plugMenu"), this);
    m_reset = new QPushButton(QStringLiteral("Reset"), this);
    m_reset->setObjectName(QStringLiteral("resetButton"));
    m_reset->setFlat(true);
    m_reset->setFont(Theme::font(Theme::TextStyle::Caption));
    m_reset->setCursor(Qt::PointingHandCursor);
    connect(m_reset, &QPushButton::clicked, this, [this] {
        // Replaces the whole value, so a search text set through `setFilter` is cleared too.
        edit([this](HistoryFilter& f) { f = HistoryFilter::initial(now(), m_options.calendar.zone); });
    });
    row->addWidget(m_range);
    row->addWidget(m_app);
    row->addWidget(m_plug);
    row->addWidget(m_reset);
    row->addStretch(1);

    // The custom-date panel: a popup under the range chip.
    m_panel = new QFrame(this, Qt::Popup);
    m_panel->setObjectName(QStringLiteral("customPanel"));
    m_panel->setFixedWidth(280);
    m_panel->setFrameShape(QFrame::StyledPanel);
    auto* stack = new QVBoxLayout(m_panel);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(10);
    auto addPicker = [&](const QString& label, const QString& name) {
        auto* line = new QHBoxLayout;
        auto* text = new QLabel(label, m_panel);
        auto* picker = new QDateEdit(m_panel);
        picker->setObjectName(name);
        picker->setCalendarPopup(true);
        picker->setDisplayFormat(QStringLiteral("MMM d, yyyy"));
        picker->setAccessibleName(label);
        text->setBuddy(picker);
        line->addWidget(text);
        line->addStretch(1);
        line->addWidget(picker);
        stack->addLayout(line);
        return picker;
    };
    m_fromEdit = addPicker(QStringLiteral("From"), QStringLiteral("customFrom"));
    m_toEdit = addPicker(QStringLiteral("To"), QStringLiteral("customTo"));
    auto* done = new QPushButton(QStringLiteral("Done"), m_panel);
    done->setObjectName(QStringLiteral("customDone"));
    done->setDefault(true);
    stack->addWidget(done, 0, Qt::AlignLeft);
    connect(done, &QPushButton::clicked, this, &HistoryFilterBar::closeCustomPanel);
    connect(m_fromEdit, &QDateEdit::userDateChanged, this, [this](QDate date) {
        const QDateTime from = date.startOfDay(m_options.calendar.zone);
        // The filter's `from` can carry a time of day, as the initial one does. Comparing days
        // makes 3 May 00:00 against 3 May 14:30 no edit, where comparing the full values would
        // store and signal a new one.
        if (from.toTimeZone(m_options.calendar.zone).date() != m_filter.from.toTimeZone(m_options.calendar.zone).date())
            edit([from](HistoryFilter& f) { f.from = from; });
    });
    connect(m_toEdit, &QDateEdit::userDateChanged, this, [this](QDate date) {
        const QDateTime to = date.startOfDay(m_options.calendar.zone);
        if (to.toTimeZone(m_options.calendar.zone).date() != m_filter.to.toTimeZone(m_options.calendar.zone).date())
            edit([to](HistoryFilter& f) { f.to = to; });
    });
    refresh();
}

QDateTime HistoryFilterBar::now() const
{
    return m_options.now ? m_options.now() : QDateTime::currentDateTime();
}

// Doesn't emit filterChanged, so a host may hand a filter back from its slot for that signal
// without starting a loop.
void HistoryFilterBar::setFilter(const HistoryFilter& filter)
{
    if (filter == m_filter)
        return;
    m_filter = filter;
    refresh();
}

// The app chip looks its name up in this list, so a key set earlier gets its name once the list
// holds it.
void HistoryFilterBar::setApps(const QList<App>& apps)
{
    if (apps == m_apps)
        return;
    m_apps = apps;
    refresh();
}

void HistoryFilterBar::setPlugs(const QStringList& plugs)
{
    if (plugs == m_plugs)
        return;
    m_plugs = plugs;
    refresh();
}

bool HistoryFilterBar::customPanelOpen() const
{
    // A click outside the popup closes it without `closeCustomPanel`, so the widget itself is
    // asked instead of a flag.
    return m_panel->isVisible();
}

// The change is made on a copy for comparison: choosing what is already set ends here, with no
// rebuild and no signal. The new value and the widgets are in place before the signal, so a slot
// reading the bar sees the new state.
void HistoryFilterBar::edit(const std::function<void(HistoryFilter&)>& change)
{
    HistoryFilter next = m_filter;
    change(next);
    if (next == m_filter)
        return;
    m_filter = next;
    refresh();
    Q_EMIT filterChanged(m_filter);
}

void HistoryFilterBar::changeEvent(QEvent* event)
{
    // The chips' style sheets hold fixed colour values, which don't follow a palette change, so
    // they are written again.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
        refresh();
    QWidget::changeEvent(event);
}

void HistoryFilterBar::refresh()
{
    const HistoryFilter& f = m_filter;
    m_range->setText(rangeChipText(f, m_options.calendar));
    m_app->setText(appChipText(f, m_apps));
    m_plug->setText(plugChipText(f));
    for (QToolButton* chip : {m_range, m_app, m_plug})
        chip->setAccessibleName(chip->text());
    styleChip(m_range, QStringLiteral("calendar"), f.range != HistoryFilter::Range::Week);
    styleChip(m_app, QStringLiteral("sparkles"), !f.app.isEmpty());
    styleChip(m_plug, QStringLiteral("powerplug"), !f.plug.isEmpty());
    m_reset->setVisible(f.isFiltered());
    const QTimeZone& zone = m_options.calendar.zone;
    const QDate from = f.from.toTimeZone(zone).date();
    const QDate to = f.to.toTimeZone(zone).date();
    // Setting limits or dates can emit userDateChanged, whose handlers call `edit` and so come
    // back here; the blockers hold until this function returns.
    const QSignalBlocker blockFrom(m_fromEdit);
    const QSignalBlocker blockTo(m_toEdit);
    // Limits go before dates, because a picker forces its date into the limits of that moment:
    // with an old maximum of 5 May, a new `from` of 10 May would come out as 5 May.
    m_fromEdit->setMaximumDate(to);
    m_fromEdit->setDate(from);
    // The end picker stops at today, unless `from` is later; std::max then keeps the limits in
    // order: with `from` 10 May and today 8 May, both are 10 May.
    m_toEdit->setDateRange(from, std::max(from, now().toTimeZone(zone).date()));
    m_toEdit->setDate(to);
    rebuildMenus();
}

void HistoryFilterBar::rebuildMenus()
{
    const QColor check = palette().color(QPalette::WindowText);
    QMenu* range = m_range->menu();
    // Refilling the menu on each refresh is what moves the check mark. clear() deletes the old
    // actions and their connections with them, so handlers don't pile up.
    range->clear();
    for (const HistoryFilter::Range r : HistoryFilter::ranges()) {
        QAction* action = range->addAction(HistoryFilter::rangeTitle(r));
        action->setObjectName(QStringLiteral("range-") + HistoryFilter::rangeID(r));
        if (r == m_filter.range)
            action->setIcon(symbols::icon(QStringLiteral("checkmark"), check));
        connect(action, &QAction::triggered, this, [this, r] {
            edit([r](HistoryFilter& f) { f.range = r; });
            // Tested apart from `edit`, so picking Custom again, which changes nothing, still
            // opens the panel for new dates.
            if (r == HistoryFilter::Range::Custom)
                openCustomPanel();
        });
    }

    QMenu* apps = m_app->menu();
    apps->clear();
    QAction* everyApp = apps->addAction(QStringLiteral("Every app"));
    connect(everyApp, &QAction::triggered, this, [this] { edit([](HistoryFilter& f) { f.app.clear(); }); });
    apps->addSeparator();
    for (const App& app : m_apps) {
        QAction* action = apps->addAction(app.name);
        connect(action, &QAction::triggered, this, [this, key = app.key] { edit([key](HistoryFilter& f) { f.app = key; }); });
    }

    QMenu* plugs = m_plug->menu();
    plugs->clear();
    QAction* everyPlug = plugs->addAction(QStringLiteral("Every plug"));
    connect(everyPlug, &QAction::triggered, this, [this] { edit([](HistoryFilter& f) { f.plug.clear(); }); });
    plugs->addSeparator();
    for (const QString& plug : m_plugs) {
        QAction* action = plugs->addAction(plugDisplayTitle(plug));
        connect(action, &QAction::triggered, this, [this, plug] { edit([plug](HistoryFilter& f) { f.plug = plug; }); });
    }
}

void HistoryFilterBar::openCustomPanel()
{
    m_panel->adjustSize();
    // The popup is a window of its own despite its parent, so it is placed in screen coordinates,
    // 4px below the chip's lower left corner.
    m_panel->move(m_range->mapToGlobal(QPoint(0, m_range->height() + 4)));
    m_panel->show();
    m_fromEdit->setFocus();
}

void HistoryFilterBar::closeCustomPanel()
{
    m_panel->hide();
}

QString HistoryFilterBar::abbreviatedDate(const QDateTime& date, const Calendar& calendar)
{
    return calendar.locale.toString(date.toTimeZone(calendar.zone).date(), QStringLiteral("MMM d, yyyy"));
}

QString HistoryFilterBar::rangeChipText(const HistoryFilter& filter, const Calendar& calendar)
{
    if (filter.range != HistoryFilter::Range::Custom)
        return HistoryFilter::rangeTitle(filter.range);
    // Both ends are days in the calendar's zone, and the second is included, as in
    // `HistoryFilter::bounds`.
    return abbreviatedDate(filter.from, calendar) + QStringLiteral(" \u2013 ") + abbreviatedDate(filter.to, calendar);
}

QString HistoryFilterBar::appChipText(const HistoryFilter& filter, const QList<App>& apps)
{
    if (!filter.app.isEmpty()) {
        for (const App& app : apps) {
            if (app.key == filter.app)
                return app.name;
        }
    }
    return QStringLiteral("Every app");
}

QString HistoryFilterBar::plugChipText(const HistoryFilter& filter)
{
    return filter.plug.isEmpty() ? QStringLiteral("Every plug") : plugDisplayTitle(filter.plug);
}

} // namespace tmk
