/*
 * Turns the choices of the auto-approve menu into writes to the store. entries() pairs each title
 * with a closure and fill() makes menu actions of them; a triggered one runs turnOn, turnOnUntil
 * or turnOff, which all write through change(). End times are worked out when an entry is picked,
 * not when the menu is filled.
 */
#include "ui/approvals/AutoApproveMenuItems.h"

#include "state/Store.h"

#include <QAction>
#include <QMenu>

namespace tmk {

AutoApproveMenuItems::AutoApproveMenuItems(Store& store, Calendar calendar)
    : m_store(&store), m_calendar(std::move(calendar))
{
}

bool AutoApproveMenuItems::manualActive(const AutoApprove& settings, const QDateTime& now)
{
    return settings.manualForever || (settings.manualUntil && *settings.manualUntil > now);
}

QDateTime AutoApproveMenuItems::tomorrowAtNine(const QDateTime& now, const Calendar& calendar)
{
    // The day is counted in the calendar's zone: 23:30 UTC is already 01:30 of the next day at
    // UTC+2, and tomorrow is the day after that.
    const QDateTime tomorrow = now.toTimeZone(calendar.zone).addDays(1);
    const QDate date = tomorrow.date();
    const QDateTime nine(date, QTime(9, 0), calendar.zone);
    // Qt can turn a time inside a gap into a valid but shifted one, so the clock time is read back
    // and compared.
    if (nine.isValid() && nine.toTimeZone(calendar.zone).time() == QTime(9, 0))
        return nine;
    // 09:00 falls in a gap: the transition that ends it is the first moment after it.
    QDateTime from = date.startOfDay(calendar.zone).toUTC();
    // Follows the day's transitions from its start. One that lands on 03:00 is passed over; one
    // that jumps from 08:30 to 09:30 is the answer, 09:30.
    for (int i = 0; i < 4 && from.isValid(); ++i) {
        const QTimeZone::OffsetData next = calendar.zone.nextTransition(from);
        if (!next.atUtc.isValid())
            break;
        const QDateTime local = next.atUtc.toTimeZone(calendar.zone);
        if (local.date() != date)
            break;
        if (local.time() >= QTime(9, 0))
            return local;
        from = next.atUtc;
    }
    // With no such transition, the result is the next day at the present clock time.
    return tomorrow;
}

void AutoApproveMenuItems::change(const std::function<void(AutoApprove&)>& edit) const
{
    if (!m_store)
        return;
    m_store->updateSafetyDefaults([&](SafetyDefaults& defaults) { edit(defaults.autoApprove); });
}

void AutoApproveMenuItems::turnOn(int seconds, bool forever) const
{
    const QDateTime end = m_store ? m_store->now().addSecs(seconds) : QDateTime();
    change([&](AutoApprove& settings) {
        settings.manualForever = forever;
        // With forever set, seconds plays no part and an earlier end is dropped.
        settings.manualUntil = forever ? std::nullopt : std::optional<QDateTime>(end);
    });
}

void AutoApproveMenuItems::turnOnUntil(const QDateTime& date) const
{
    change([&](AutoApprove& settings) {
        settings.manualUntil = date;
        // manualActive() looks at this flag first, so left on it would outlast the date.
        settings.manualForever = false;
    });
}

void AutoApproveMenuItems::turnOff() const
{
    change([](AutoApprove& settings) {
        settings.manualUntil.reset();
        settings.manualForever = false;
    });
}

QList<AutoApproveMenuItems::Entry> AutoApproveMenuItems::entries() const
{
    // The closures hold a copy, so they still work after this object is gone; the banner fills its
    // menu from a temporary.
    const AutoApproveMenuItems self = *this;
    QList<Entry> list{
        {forOneHourText(), QStringLiteral("autoApproveOneHour"), false, [self] { self.turnOn(3600, false); }},
        {forFourHoursText(), QStringLiteral("autoApproveFourHours"), false, [self] { self.turnOn(14400, false); }},
        {untilTomorrowText(), QStringLiteral("autoApproveTomorrow"), false,
         [self] {
             if (self.m_store)
                 self.turnOnUntil(tomorrowAtNine(self.m_store->now(), self.m_calendar));
         }},
        {untilOffText(), QStringLiteral("autoApproveForever"), false, [self] { self.turnOn(0, true); }},
    };
    if (m_store && manualActive(m_store->safetyDefaults().autoApprove, m_store->now())) {
        list.append({QString(), QStringLiteral("autoApproveDivider"), false, {}});
        list.append({turnOffText(), QStringLiteral("autoApproveOff"), true, [self] { self.turnOff(); }});
    }
    return list;
}

void AutoApproveMenuItems::fill(QMenu* menu) const
{
    for (const Entry& entry : entries()) {
        QAction* action = entry.title.isEmpty() ? menu->addSeparator() : menu->addAction(entry.title);
        action->setObjectName(entry.objectName);
        // A divider has no action to connect. With the menu as context, the connection ends with
        // it.
        if (entry.action)
            QObject::connect(action, &QAction::triggered, menu, [run = entry.action] { run(); });
    }
}

} // namespace tmk
