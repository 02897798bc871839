#include "app/SettingsPages.h"

#include "state/Store.h"
#include "ui/settings/AutoApproveSettings.h"
#include "ui/settings/SafetySettings.h"

namespace tmk {

QList<appWindows::Page> settingsPages(Store& store)
{
    Store* shared = &store;
    return {
        {QStringLiteral("Auto-Approve"), [shared] { return new AutoApproveSettings(*shared); }},
        {QStringLiteral("Safety Rules"), [shared] { return new SafetySettings(*shared); }},
    };
}

} // namespace tmk
