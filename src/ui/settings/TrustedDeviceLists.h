#pragma once

#include "ui/settings/ApprovalDevices.h"

#include <QPointer>

#include <functional>

namespace tmk {

class TrustedDevices;

// The approvals page's device lists over the trusted-device list and the relay's announced
// devices. Until the relay is handed in (`Relay` empty), no device is announced. Main thread.
class TrustedDeviceLists : public ApprovalDevices {
    Q_OBJECT
public:
    struct Relay {
        std::function<QList<TrustedDevice>()> untrustedDevices;
        std::function<void(const TrustedDevice&)> trust; // the relay's trust, which also trusts the device
        // Calls the function, in the context's lifetime, whenever the announced list changes.
        std::function<void(QObject* context, std::function<void()>)> watch;
    };

    explicit TrustedDeviceLists(TrustedDevices& trusted, Relay relay = {}, QObject* parent = nullptr);

    QList<TrustedDevice> announced() const override;
    QList<TrustedDevice> trusted() const override;
    void trust(const TrustedDevice& device) override;
    void remove(const QString& id) override;

private:
    QPointer<TrustedDevices> m_trusted;
    Relay m_relay;
};

} // namespace tmk
