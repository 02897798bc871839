#pragma once

#include "safety/Calendar.h"
#include "state/AutoApprove.h"

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>

class QMenu;

namespace tmk {

class Store;

// The entries that switch manual auto-approve on for a while, until further notice, or off:
// the application menu, the tray popover and the banner fill their menus with them. Each action
// changes the two manual fields alone and assigns the whole safety defaults once (one save).
// Main thread.
class AutoApproveMenuItems {
public:
    struct Entry {
        QString title;     // empty: a divider
        QString objectName;
        bool destructive = false;
        std::function<void()> action;
    };

    static QString forOneHourText() { return QStringLiteral("For 1 Hour"); }
    static QString forFourHoursText() { return QStringLiteral("For 4 Hours"); }
    static QString untilTomorrowText() { return QStringLiteral("Until Tomorrow 9:00"); }
    static QString untilOffText() { return QStringLiteral("Until I Turn It Off"); }
    static QString turnOffText() { return QStringLiteral("Turn Off"); }

    explicit AutoApproveMenuItems(Store& store, Calendar calendar = Calendar::system());

    // On by hand: forever, or an end strictly later than now.
    static bool manualActive(const AutoApprove& settings, const QDateTime& now);
    // 09:00 of the next calendar day in the calendar's zone; inside a clock change's gap, the
    // first moment after it.
    static QDateTime tomorrowAtNine(const QDateTime& now, const Calendar& calendar);

    void turnOn(int seconds, bool forever) const;
    void turnOnUntil(const QDateTime& date) const;
    void turnOff() const;

    // The entries for the store's value now; "Turn Off" and its divider only while manual
    // auto-approve is active.
    QList<Entry> entries() const;
    // Appends the entries to a menu (the hosts clear it and call this on each aboutToShow).
    void fill(QMenu* menu) const;

private:
    void change(const std::function<void(AutoApprove&)>& edit) const;

    QPointer<Store> m_store;
    Calendar m_calendar;
};

} // namespace tmk
