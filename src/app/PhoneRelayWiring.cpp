/*
 * Connects the approval center, the activity log and the Store to one CloudRelay. The hooks hold
 * the relay and the preferences through QPointers, so they do nothing once their target is gone.
 * launchPhoneRelayAlerts picks the alerts, and installPhoneRelay moves them into the relay.
 * Whether to send to the phone is read again at each event, so a change of the setting takes
 * effect without rewiring.
 */
#include "app/PhoneRelayWiring.h"

#include "activity/ActivityLog.h"
#include "platform/HookChain.h"
#include "platform/Notifications.h"
#include "safety/ApprovalCenter.h"
#include "safety/ApprovalPrefs.h"
#include "state/Store.h"
#include "ui/approvals/RelayAlerts.h"

#include <QCoreApplication>
#include <QPointer>

#include <optional>

namespace tmk {

PhoneRelayAlerts standardPhoneRelayAlerts()
{
    // The order follows the struct: offer, then confirm. Both have the same type, so swapping them
    // would still compile.
    return {offerToTrustDevice, askToTrustDevice};
}

namespace {
std::optional<PhoneRelayAlerts>& overridden()
{
    static std::optional<PhoneRelayAlerts> alerts;
    return alerts;
}
} // namespace

void overridePhoneRelayAlerts(PhoneRelayAlerts alerts)
{
    overridden() = std::move(alerts);
}

PhoneRelayAlerts launchPhoneRelayAlerts(bool headless)
{
    // Tested before `headless`, so an override also applies in a run without windows.
    if (overridden())
        return *overridden();
    if (headless)
        return {};
    return standardPhoneRelayAlerts();
}

void installPhoneRelay(ApprovalCenter& center, ActivityLog& log, ApprovalPrefs& prefs, CloudRelay& relay,
                       Store& store, PhoneRelayAlerts alerts)
{
    QPointer<CloudRelay> weak(&relay);
    QPointer<ApprovalPrefs> weakPrefs(&prefs);
    auto sending = [weakPrefs] { return weakPrefs && weakPrefs->sendToPhone(); };

    chainHook(center.onPublish, std::function<void(const ApprovalRequest&)>([weak, sending](const ApprovalRequest& request) {
        if (weak && sending())
            weak->publish(request);
    }));
    // Not tied to the setting: a request published before sending was turned off must still be
    // retired.
    chainHook(center.onRetire, std::function<void(const QUuid&)>([weak](const QUuid& id) {
        if (weak)
            weak->retire(id);
    }));

    relay.confirmNewDevice = std::move(alerts.confirm);
    relay.offerNewDevice = std::move(alerts.offer);
    using Notice = std::function<void(const QString&, const QString&)>;
    chainHook(relay.onIgnoredAnswer, Notice([](const QString& device, const QString& message) {
        postNotification(QStringLiteral("Approval from ") + device + QStringLiteral(" was not used"), message);
    }));

    // What the AI apps did leaves this computer only when the user chose to send to the phone.
    chainHook(log.onFinish, std::function<void(const ActivityEvent&)>([weak, sending](const ActivityEvent& event) {
        if (weak && sending())
            weak->enqueueEvent(event);
    }));

    store.setRelay(&relay);
    // Its waits end at quit, so no loop is left suspended when the event loop is gone.
    if (QCoreApplication* app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, &relay, &CloudRelay::stop);
    CloudRelay::watch(weak, 6.0);
}

} // namespace tmk
