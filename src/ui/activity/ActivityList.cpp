/*
 * Shows calls under day headers in one scrolling list. setGroups flattens the groups into model
 * rows, the delegate paints a row when it comes into view, and a click or key press on a call
 * leaves as the picked signal. The highlighted call is an id kept in the model and set from
 * outside through setSelectedID; picking does not change it here. Two clocks are in use: m_now for
 * the times in the rows, and clock() for the flash of new calls.
 */
#include "ui/activity/ActivityList.h"

#include "ui/activity/ActivityRow.h"
#include "ui/shell/Theme.h"

#include <QAbstractListModel>
#include <QKeyEvent>
#include <QPainter>
#include <QStyledItemDelegate>

namespace tmk {

// Flattens the day groups into rows, each group's header directly before its calls. Groups of 2
// and 3 calls give 7 rows, with headers at rows 0 and 3.
class ActivityListModel : public QAbstractListModel {
public:
    struct Item {
        int group = 0;
        std::optional<ActivityEvent> event; // none: the group's header
    };

    using QAbstractListModel::QAbstractListModel;

    void setGroups(const QList<ActivityWindowModel::DayGroup>& groups)
    {
        // The reset tells the view that all its indexes are void, so its current row is lost too;
        // ActivityList::setGroups puts that back.
        beginResetModel();
        m_groups = groups;
        m_items.clear();
        for (int g = 0; g < m_groups.size(); ++g) {
            m_items.append({g, std::nullopt});
            for (const ActivityEvent& e : m_groups[g].items)
                m_items.append({g, e});
        }
        endResetModel();
    }

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_items.size()); }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_items.size())
            return {};
        const Item& item = m_items[index.row()];
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
            if (!item.event)
                return QString::number(m_groups[item.group].items.size()) + QStringLiteral(" calls");
            return item.event->title;
        }
        if (role == Qt::AccessibleDescriptionRole && item.event)
            return item.event->clientName + QStringLiteral(", ") + ActivityEvent::statusText(item.event->status);
        return {};
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        // Headers are neither enabled nor selectable, so keyboard movement passes over them and
        // they cannot become the current row that way.
        if (!index.isValid() || !m_items[index.row()].event)
            return Qt::NoItemFlags;
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    }

    const Item& item(int row) const { return m_items[row]; }
    const ActivityWindowModel::DayGroup& group(int g) const { return m_groups[g]; }
    int size() const { return int(m_items.size()); }

    // The highlighted call, separate from the view's current index. It is an id rather than a row,
    // so it survives setGroups, and it may name a call that is not on this page.
    std::optional<QUuid> selected;

private:
    QList<ActivityWindowModel::DayGroup> m_groups;
    QList<Item> m_items;
};

// Paints headers and calls from the model's items directly, not through data(), which serves
// display and accessibility texts. As a friend of ActivityList it also reads the list's clock and
// records there when a row was first drawn.
class ActivityListDelegate : public QStyledItemDelegate {
public:
    ActivityListDelegate(ActivityList* list) : QStyledItemDelegate(list), m_list(list) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        const bool header = !m_list->m_model->item(index.row()).event;
        const QSize size = header ? DayHeader::sizeHint() : ActivityRow::sizeHint();
        // The 2 extra pixels are the gap between rows; paint takes one off the top and one off the
        // bottom, so both places must change together.
        return {size.width(), size.height() + 2};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const ActivityListModel::Item& item = m_list->m_model->item(index.row());
        const Theme& theme = Theme::current();
        const QRect rect = option.rect.adjusted(0, 1, 0, -1);
        if (!item.event) {
            const auto& group = m_list->m_model->group(item.group);
            DayHeader::paint(*painter, rect, group.day, group.items, m_list->m_now, m_list->m_options.calendar, theme);
            return;
        }
        const ActivityEvent& e = *item.event;
        ActivityRow::State state;
        state.selected = m_list->m_model->selected == e.id;
        state.hover = option.state.testFlag(QStyle::State_MouseOver);
        state.fresh = freshness(e);
        ActivityRow::paint(*painter, rect, e, state, m_list->m_now, m_list->m_options.calendar, theme);
        if (option.state.testFlag(QStyle::State_HasFocus) && m_list->hasFocus()) {
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(QPen(Theme::accent(), 1.5));
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(QRectF(rect).adjusted(1, 1, -1, -1), 11, 11);
            painter->restore();
        }
    }

private:
    // The new-call flash: full for 0.4 s after the row is first shown, then fading over 2.4 s.
    double freshness(const ActivityEvent& e) const
    {
        const QDateTime clock = m_list->clock();
        // The first paint of a call stamps its id. The stamp is kept across setGroups, so
        // refreshing the page does not start the flash again.
        auto found = m_list->m_shownAt.find(e.id);
        if (found == m_list->m_shownAt.end())
            found = m_list->m_shownAt.insert(e.id, clock);
        if (!ActivityRow::isFresh(e.startedAt, *found))
            return 0;
        const double elapsed = double(found->msecsTo(clock)) / 1000.0;
        // For example, 1.6 s after the first paint the strength is 1 - 1.2 / 2.4 = 0.5, and from
        // 2.8 s on it is 0.
        const double strength = elapsed <= 0.4 ? 1.0 : std::max(0.0, 1.0 - (elapsed - 0.4) / 2.4);
        // Only a painted row that is still fading asks for another tick, so the timer rests once
        // the flashes are over or scrolled out of view.
        if (strength > 0 && !m_list->m_flash.isActive())
            m_list->m_flash.start();
        return strength;
    }

    ActivityList* m_list;
};

ActivityList::ActivityList(Options options, QWidget* parent)
    : QListView(parent), m_options(std::move(options)), m_model(new ActivityListModel(this))
{
    setObjectName(QStringLiteral("activityList"));
    setAccessibleName(QStringLiteral("Calls"));
    setModel(m_model);
    setItemDelegate(new ActivityListDelegate(this));
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    // The view's own selection is off because the delegate draws the highlight from the model's
    // selected id.
    setSelectionMode(QAbstractItemView::NoSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setUniformItemSizes(false);
    setSpacing(0);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    // Gives the rows a time to count from before the first setNow.
    m_now = clock();
    m_flash.setInterval(50);
    connect(&m_flash, &QTimer::timeout, this, [this] {
        m_flash.stop(); // painting restarts it while a flash is still fading
        viewport()->update();
    });
    connect(this, &QListView::clicked, this, &ActivityList::pick);
}

ActivityList::~ActivityList() = default;

QDateTime ActivityList::clock() const
{
    return m_options.now ? m_options.now() : QDateTime::currentDateTime();
}

void ActivityList::setGroups(const QList<ActivityWindowModel::DayGroup>& groups)
{
    // The current row is remembered by event id and must be read before the reset. New calls may
    // shift it to another row, and if it has left the page no row is made current.
    std::optional<QUuid> currentID;
    if (const std::optional<ActivityEvent> e = eventAt(currentIndex()))
        currentID = e->id;
    m_model->setGroups(groups);
    if (currentID) {
        const QModelIndex again = indexOf(*currentID);
        if (again.isValid())
            setCurrentIndex(again);
    }
}

void ActivityList::setSelectedID(std::optional<QUuid> id)
{
    // Setting the same id again costs no repaint. No signal is sent either, so a handler of picked
    // can call this without a loop.
    if (m_model->selected == id)
        return;
    m_model->selected = id;
    viewport()->update();
}

void ActivityList::setNow(const QDateTime& now)
{
    m_now = now;
    viewport()->update();
}

// Returns a copy, which stays valid when the groups are replaced.
std::optional<ActivityEvent> ActivityList::eventAt(const QModelIndex& index) const
{
    if (!index.isValid() || index.row() >= m_model->size())
        return std::nullopt;
    return m_model->item(index.row()).event;
}

QModelIndex ActivityList::indexOf(const QUuid& id) const
{
    for (int row = 0; row < m_model->size(); ++row) {
        const auto& e = m_model->item(row).event;
        if (e && e->id == id)
            return m_model->index(row);
    }
    return {};
}

QSize ActivityList::sizeHint() const
{
    return {470, 400};
}

void ActivityList::pick(const QModelIndex& index)
{
    // A header holds no event, so picking one emits nothing.
    if (const std::optional<ActivityEvent> e = eventAt(index))
        Q_EMIT picked(e->id);
}

void ActivityList::keyPressEvent(QKeyEvent* event)
{
    // Space works like Enter. The key is consumed here whenever there is a current row; otherwise
    // the base class handles it.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) && currentIndex().isValid()) {
        pick(currentIndex());
        return;
    }
    QListView::keyPressEvent(event);
}

void ActivityList::paintEvent(QPaintEvent* event)
{
    QListView::paintEvent(event);
    // The day of the topmost row stays pinned while the list scrolls.
    const QModelIndex top = indexAt(QPoint(4, 2));
    if (!top.isValid())
        return;
    const ActivityListModel::Item& item = m_model->item(top.row());
    // A header still fully below the top edge shows the day by itself. Once it is partly scrolled
    // off, or a call is topmost, the group's header is painted over the rows.
    if (!item.event && visualRect(top).top() >= 0)
        return;
    const auto& group = m_model->group(item.group);
    QPainter painter(viewport());
    // Covers the rows underneath first, or their text would show through the pinned header. The
    // header starts at y 1, the same offset the delegate gives a header row.
    painter.fillRect(QRect(0, 0, viewport()->width(), DayHeader::sizeHint().height() + 1), Theme::current().window);
    DayHeader::paint(painter, QRect(0, 1, viewport()->width(), DayHeader::sizeHint().height()), group.day, group.items, m_now,
                     m_options.calendar, Theme::current());
}

} // namespace tmk
