// The trusted list against a real gnome-keyring-daemon on a private session bus.
#include "platform/LibsecretBackend.h"
#include "safety/TrustedDevices.h"
#include "state/Keychain.h"
#include "support/KeyringFixture.h"
#include "support/TaskWait.h"

#include <QCoroTask>

#include <gtest/gtest.h>

namespace {

// The sync switch answers true for the whole test, yet the stored item has to stay marked as not
// synchronizable.
TEST(TrustedDevicesKeyring, TheListSurvivesARestartAsOneDeviceOnlyItem)
{
    tmk::test::KeyringFixture keyring;
    ASSERT_TRUE(keyring.problem().isEmpty()) << keyring.problem().toStdString();
    tmk::Keychain::setBackend(std::make_shared<tmk::LibsecretBackend>());
    tmk::Keychain::setSyncSwitchSource([] { return std::optional<bool>(true); });

    // The count is in milliseconds: half a second past the start of 2026 in UTC, so the stored
    // date has a fraction to carry.
    const tmk::TrustedDevice phone{QStringLiteral("PHONE-1"), QStringLiteral("Test Phone"), QByteArray(65, '\x04'),
                                   QDateTime::fromMSecsSinceEpoch(1767225600'500, Qt::UTC)};
    {
        tmk::TrustedDevices list;
        tmk::test::waitForTask(list.load());
        tmk::test::waitForTask(list.trust(phone));
        // Trusting the same device again must not add a second entry; the size check after the
        // reload expects one.
        tmk::test::waitForTask(list.trust(phone));
    }
    tmk::Keychain::clearTable();
    ASSERT_TRUE(keyring.startKeyring()) << keyring.problem().toStdString();
    tmk::Keychain::setBackend(std::make_shared<tmk::LibsecretBackend>());
    // The first list ended with its block and the backend is new, so load has to fill this one.
    tmk::TrustedDevices after;
    tmk::test::waitForTask(after.load());
    ASSERT_EQ(after.devices().size(), 1);
    EXPECT_EQ(after.devices()[0], phone);

    const auto items = tmk::test::keyringItems(tmk::TrustedDevices::account);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].synchronizable, QStringLiteral("false"));
    // Both settings are static and would outlast this test.
    tmk::Keychain::setBackend(nullptr);
    tmk::Keychain::setSyncSwitchSource(nullptr);
}

} // namespace
