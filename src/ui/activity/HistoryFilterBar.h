#pragma once

#include "safety/Calendar.h"
#include "ui/activity/HistoryFilter.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QDateEdit;
class QFrame;
class QHBoxLayout;
class QPushButton;
class QToolButton;

namespace tmk {

// The row of chips that edits a HistoryFilter: range (with a custom-date panel), AI app, plug,
// and "Reset" while anything differs from the default. It shows the filter it is given and
// reports each edit through `filterChanged`; the host owns the value. Main thread.
class HistoryFilterBar : public QWidget {
    Q_OBJECT
public:
    struct App {
        QString key;
        QString name;
        bool operator==(const App&) const = default;
    };
    struct Options {
        std::function<QDateTime()> now; // empty: the system clock
        Calendar calendar = Calendar::system();
    };

    explicit HistoryFilterBar(QWidget* parent = nullptr);
    explicit HistoryFilterBar(Options options, QWidget* parent = nullptr);

    HistoryFilter filter() const { return m_filter; }
    void setFilter(const HistoryFilter& filter);
    void setApps(const QList<App>& apps);
    void setPlugs(const QStringList& plugs);
    bool customPanelOpen() const;

    // The chip texts.
    static QString rangeChipText(const HistoryFilter& filter, const Calendar& calendar);
    static QString appChipText(const HistoryFilter& filter, const QList<App>& apps);
    static QString plugChipText(const HistoryFilter& filter);
    // The abbreviated date of the custom chip: "Mar 3, 2025".
    static QString abbreviatedDate(const QDateTime& date, const Calendar& calendar);

Q_SIGNALS:
    void filterChanged(const HistoryFilter& filter);

protected:
    void changeEvent(QEvent* event) override;

private:
    QDateTime now() const;
    void edit(const std::function<void(HistoryFilter&)>& change);
    void refresh();
    void rebuildMenus();
    void openCustomPanel();
    void closeCustomPanel();

    Options m_options;
    HistoryFilter m_filter;
    QList<App> m_apps;
    QStringList m_plugs;
    QToolButton* m_range;
    QToolButton* m_app;
    QToolButton* m_plug;
    QPushButton* m_reset;
    QFrame* m_panel;
    QDateEdit* m_fromEdit;
    QDateEdit* m_toEdit;
};

} // namespace tmk
