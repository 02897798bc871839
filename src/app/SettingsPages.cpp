#include "app/SettingsPages.h"

#include "safety/ApprovalPrefs.h"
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
             // The phone relay's announced devices join here once the relay is built.
             auto* devices = new TrustedDeviceLists(TrustedDevices::shared());
             auto* page = new ApprovalSettings(*shared, ApprovalPrefs::shared(), *devices);
             devices->setParent(page);
             return page;
         }},
        {QStringLiteral("Auto-Approve"), [shared] { return new AutoApproveSettings(*shared); }},
        {QStringLiteral("Safety Rules"), [shared] { return new SafetySettings(*shared); }},
        {QStringLiteral("Updates"), [] { return new UpdatesSection(Updater::shared()); }},
    };
}

} // namespace tmk
