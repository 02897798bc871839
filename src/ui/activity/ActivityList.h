#pragma once

#include "activity/ActivityEvent.h"
#include "safety/Calendar.h"
#include "ui/activity/ActivityWindowModel.h"

#include <QDateTime>
#include <QHash>
#include <QListView>
#include <QTimer>
#include <QUuid>

#include <functional>
#include <optional>

namespace tmk {

class ActivityListModel;

// The day-grouped list of one page of calls: a list view over day headers and rows, drawn by a
// delegate so only the rows in view are painted. The day of the topmost row stays pinned above.
// A click, or Enter on the current row, signals `picked`. Main thread.
class ActivityList : public QListView {
    Q_OBJECT
public:
    struct Options {
        std::function<QDateTime()> now; // empty: the system clock
        Calendar calendar = Calendar::system();
    };

    explicit ActivityList(Options options, QWidget* parent = nullptr);
    ~ActivityList() override;

    void setGroups(const QList<ActivityWindowModel::DayGroup>& groups);
    void setSelectedID(std::optional<QUuid> id);
    // The rows' clock: the list refreshes it every 30 s.
    void setNow(const QDateTime& now);
    QDateTime listNow() const { return m_now; }
    // The event of a row, none for a header.
    std::optional<ActivityEvent> eventAt(const QModelIndex& index) const;
    // The row of an event id, invalid when it is not on the page.
    QModelIndex indexOf(const QUuid& id) const;

    QSize sizeHint() const override;

Q_SIGNALS:
    void picked(const QUuid& id);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QDateTime clock() const;
    void pick(const QModelIndex& index);

    Options m_options;
    ActivityListModel* m_model;
    QDateTime m_now;
    QHash<QUuid, QDateTime> m_shownAt; // when each row was first drawn, by the clock
    QTimer m_flash;                    // repaints while a fresh row fades

    friend class ActivityListDelegate;
};

} // namespace tmk
