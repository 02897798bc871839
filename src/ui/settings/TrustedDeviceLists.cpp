/*
 * Joins the stored trusted devices and the relay's announced ones behind one interface, and turns
 * a change in either into changed(). Trusting goes through the relay when it supplies a function
 * for it, otherwise straight to the trusted list; removal goes to the trusted list in both cases.
 */
#include "ui/settings/TrustedDeviceLists.h"

#include "platform/Threads.h"
#include "safety/TrustedDevices.h"

namespace tmk {

namespace {

// By-value parameters are copied into the coroutine's frame, so a suspended call does not lean on
// the references its caller was given.
Detached trustNow(QPointer<TrustedDevices> devices, TrustedDevice device)
{
    if (devices)
        co_await devices->trust(std::move(device));
}

Detached removeNow(QPointer<TrustedDevices> devices, QString id)
{
    if (devices)
        co_await devices->remove(std::move(id));
}

} // namespace

TrustedDeviceLists::TrustedDeviceLists(TrustedDevices& trusted, Relay relay, QObject* parent)
    : ApprovalDevices(parent), m_trusted(&trusted), m_relay(std::move(relay))
{
    connect(&trusted, &TrustedDevices::devicesChanged, this, &ApprovalDevices::changed);
    if (m_relay.watch)
        m_relay.watch(this, [this] { Q_EMIT changed(); });
}

QList<TrustedDevice> TrustedDeviceLists::announced() const
{
    return m_relay.untrustedDevices ? m_relay.untrustedDevices() : QList<TrustedDevice>{};
}

QList<TrustedDevice> TrustedDeviceLists::trusted() const
{
    return m_trusted ? m_trusted->devices() : QList<TrustedDevice>{};
}

void TrustedDeviceLists::trust(const TrustedDevice& device)
{
    if (m_relay.trust)
        m_relay.trust(device);
    else
        trustNow(m_trusted, device);
    // Sent without waiting for a detached trust to end; devicesChanged sends it again through the
    // connection made in the constructor.
    Q_EMIT changed();
}

void TrustedDeviceLists::remove(const QString& id)
{
    removeNow(m_trusted, id);
}

} // namespace tmk
