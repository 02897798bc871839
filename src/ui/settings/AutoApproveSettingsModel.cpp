/*
 * Reads and edits the auto-approve part of the Store's safety defaults. The setters describe their
 * edit as a small function, and change() has the Store apply it to the current record, so the
 * other fields keep their values. An empty app list stands for every app, and several methods here
 * depend on that. Once the Store is gone, value() gives defaults and the setters do nothing.
 */
#include "ui/settings/AutoApproveSettingsModel.h"

#include "state/Store.h"

namespace tmk {

QString AutoApproveSettingsModel::footerText()
{
    return QStringLiteral("While auto-approve is on, requests that would ask you are approved for you within the limits "
                          "below. Everything is still checked, logged in Activity as \"Auto-approve\", and changes keep "
                          "their undo points.");
}

QString AutoApproveSettingsModel::noSchedulesText()
{
    return QStringLiteral("No schedules. Add one to turn auto-approve on by itself, for example every night or at weekends.");
}

QString AutoApproveSettingsModel::productionWarningText()
{
    return QStringLiteral("Production changes will run without asking. Deletions and anything that needs your password still ask.");
}

QString AutoApproveSettingsModel::whichAppsFooterText()
{
    return QStringLiteral("Destructive actions on production always ask, whatever is set here.");
}

QString AutoApproveSettingsModel::upToTitle(Risk risk)
{
    // The choice is an upper limit that includes the lower steps, so the title for Destructive
    // names changes as well as deletions.
    switch (risk) {
    case Risk::Read: return QStringLiteral("Reads");
    case Risk::Write: return QStringLiteral("Changes");
    case Risk::Destructive: return QStringLiteral("Changes and deletions");
    }
    return {};
}

AutoApproveSettingsModel::AutoApproveSettingsModel(Store& store) : m_store(&store) {}

AutoApprove AutoApproveSettingsModel::value() const
{
    // Returned by value, so a caller can go on using its copy while a later edit changes the
    // Store.
    return m_store ? m_store->safetyDefaults().autoApprove : AutoApprove{};
}

bool AutoApproveSettingsModel::showsProductionWarning() const
{
    return value().tiers.count(Tier::Prod) > 0;
}

QList<ClientSettings> AutoApproveSettingsModel::listedApps() const
{
    if (!m_store || everyApp())
        return {};
    return m_store->clients();
}

void AutoApproveSettingsModel::change(const std::function<void(AutoApprove&)>& edit)
{
    if (m_store)
        m_store->updateSafetyDefaults([&](SafetyDefaults& defaults) { edit(defaults.autoApprove); });
}

void AutoApproveSettingsModel::setUpTo(Risk risk)
{
    change([risk](AutoApprove& a) { a.upTo = risk; });
}

void AutoApproveSettingsModel::setTier(Tier tier, bool on)
{
    // tiers behaves as a set: inserting a tier that is there, or erasing one that is not, leaves
    // it unchanged.
    change([tier, on](AutoApprove& a) {
        if (on)
            a.tiers.insert(tier);
        else
            a.tiers.erase(tier);
    });
}

void AutoApproveSettingsModel::setIncludeLocal(bool on)
{
    change([on](AutoApprove& a) { a.includeLocal = on; });
}

void AutoApproveSettingsModel::setSilent(bool on)
{
    change([on](AutoApprove& a) { a.silent = on; });
}

void AutoApproveSettingsModel::setEveryApp(bool on)
{
    if (!m_store)
        return;
    if (on) {
        change([](AutoApprove& a) { a.apps.clear(); });
        return;
    }
    // "Not every app" can only be stored as a list with something in it, so it starts with all
    // known apps. With apps a and b the list becomes {a, b}, and the page shows two ticked boxes
    // for the user to narrow down.
    QStringList keys;
    for (const ClientSettings& client : m_store->clients())
        keys.append(client.key);
    if (keys.isEmpty())
        return; // empty means every app: there is nothing to list
    change([&keys](AutoApprove& a) { a.apps = keys; });
}

void AutoApproveSettingsModel::setApp(const QString& key, bool on)
{
    const QStringList apps = value().apps;
    // Besides sparing a save, this keeps append from adding a key twice.
    if (on == apps.contains(key))
        return;
    change([&key, on](AutoApprove& a) {
        if (on)
            a.apps.append(key);
        else
            a.apps.removeAll(key);
    });
}

void AutoApproveSettingsModel::setScheduleEnabled(const QUuid& id, bool on)
{
    const QList<AutoSchedule> schedules = value().schedules;
    // Checked before change(), which would go through the Store's update even if the edit found
    // nothing to do.
    if (std::none_of(schedules.begin(), schedules.end(), [&id](const AutoSchedule& s) { return s.id == id; }))
        return;
    change([&id, on](AutoApprove& a) {
        for (AutoSchedule& schedule : a.schedules) {
            if (schedule.id == id) {
                schedule.enabled = on;
                break;
            }
        }
    });
}

void AutoApproveSettingsModel::deleteSchedule(const QUuid& id)
{
    const QList<AutoSchedule> schedules = value().schedules;
    // As in setScheduleEnabled, an id that is no longer there must not cause a store update.
    if (std::none_of(schedules.begin(), schedules.end(), [&id](const AutoSchedule& s) { return s.id == id; }))
        return;
    change([&id](AutoApprove& a) { a.schedules.removeIf([&id](const AutoSchedule& s) { return s.id == id; }); });
}

AutoSchedule AutoApproveSettingsModel::newSchedule() const
{
    AutoSchedule schedule;
    if (m_store) {
        // Taken from the store's clock, not the system's. A schedule made at 14:20 starts at 14:20
        // and ends at 15:20.
        schedule.start = m_store->now();
        schedule.end = schedule.start.addSecs(3600);
    }
    return schedule;
}

} // namespace tmk
