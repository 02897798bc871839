/*
 * Builds the settings window's list of pages, each a title with a function that makes the widget
 * when called. The functions keep a pointer to the Store, which must therefore outlive the list,
 * and look up the other shared services only when they run.
 */
#include "app/SettingsPages.h"

#include "safety/ApprovalPrefs.h"
#include "safety/CloudRelay.h"
#include "safety/TrustedDevices.h"
#include "state/Store.h"
#include "ui/settings/ApprovalSettings.h"
#include "ui/settings/AutoApproveSettings.h"
#include "ui/settings/SafetySettings.h"
#include "ui/settings/TrustedDeviceLists.h"
#include "ui/shell/Updater.h"
#include "ui/shell/UpdatesSection.h"

namespace tmk {

QList<appWindows::Page> settingsPages(Store& store)
{
    Store* shared = &store;
    return {
        {QStringLiteral("Approvals"),
         [shared] {
             TrustedDeviceLists::Relay relay;
             relay.untrustedDevices = [] { return CloudRelay::shared().untrustedDevices(); };
             relay.trust = [](const TrustedDevice& device) { CloudRelay::shared().trust(device); };
             relay.watch = [](QObject* context, std::function<void()> changed) {
                 // With `context` as receiver, Qt drops the connection when that object is
                 // destroyed, so `changed` cannot run after it.
                 QObject::connect(&CloudRelay::shared(), &CloudRelay::untrustedDevicesChanged, context, std::move(changed));
             };
             auto* devices = new TrustedDeviceLists(TrustedDevices::shared(), std::move(relay));
             auto* page = new ApprovalSettings(*shared, ApprovalPrefs::shared(), *devices);
             // The page takes the lists by reference, so they are made first and get their parent,
             // and with it their owner, afterwards.
             devices->setParent(page);
             return page;
         }},
        {QStringLiteral("Auto-Approve"), [shared] { return new AutoApproveSettings(*shared); }},
        {QStringLiteral("Safety Rules"), [shared] { return new SafetySettings(*shared); }},
        {QStringLiteral("Updates"), [] { return new UpdatesSection(Updater::shared()); }},
    };
}

} // namespace tmk
