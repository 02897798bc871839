// The keychain layer against a real gnome-keyring-daemon on a private session bus.
#include "platform/LibsecretBackend.h"
#include "platform/Threads.h"
#include "state/Keychain.h"
#include "support/KeyringFixture.h"

#include <QCoroTask>

#include <gtest/gtest.h>

#include <atomic>

using tmk::LibsecretBackend;
using tmk::SecretLookup;

namespace {

// Passes every call to the real backend and notes any that ran on the main thread.
class WatchedBackend : public tmk::SecretBackend {
public:
    SecretLookup lookup(const QString& account) override
    {
        note();
        return real.lookup(account);
    }
    tmk::Result<void> store(const QString& account, const QByteArray& data, bool synchronizable) override
    {
        note();
        return real.store(account, data, synchronizable);
    }
    tmk::Result<void> remove(const QString& account) override
    {
        note();
        return real.remove(account);
    }
    std::atomic<int> calls{0};
    std::atomic<bool> onMain{false};

private:
    void note()
    {
        ++calls;
        if (tmk::isMainThread())
            onMain = true;
    }
    LibsecretBackend real;
};

class KeyringIntegration : public ::testing::Test {
protected:
    void SetUp() override
    {
        keyring = std::make_unique<tmk::test::KeyringFixture>();
        ASSERT_TRUE(keyring->problem().isEmpty()) << keyring->problem().toStdString();
        backend = std::make_shared<WatchedBackend>();
        tmk::Keychain::setBackend(backend);
        tmk::Keychain::setSyncSwitchSource([this] { return std::optional<bool>(syncSwitch); });
    }
    void TearDown() override
    {
        if (backend) {
            EXPECT_FALSE(backend->onMain) << "a keyring call ran on the main thread";
        }
        tmk::Keychain::setBackend(nullptr);
        tmk::Keychain::setSyncSwitchSource(nullptr);
        keyring.reset();
    }

    std::unique_ptr<tmk::test::KeyringFixture> keyring;
    std::shared_ptr<WatchedBackend> backend;
    bool syncSwitch = true;
};

TEST_F(KeyringIntegration, WriteReadAndDelete)
{
    const QString account = tmk::Keychain::connectionAccount(QUuid::createUuid());
    EXPECT_TRUE(QCoro::waitFor(tmk::Keychain::lookup(account)).isAbsent());
    EXPECT_TRUE(QCoro::waitFor(tmk::Keychain::writeText(QStringLiteral("p@ss/wörd"), account)));
    tmk::Keychain::clearTable();
    EXPECT_EQ(QCoro::waitFor(tmk::Keychain::read(account)), QStringLiteral("p@ss/wörd").toUtf8());

    // Binary bytes travel unchanged.
    const QByteArray binary("\x00\xff\x10\x80 key", 8);
    EXPECT_TRUE(QCoro::waitFor(tmk::Keychain::write(binary, QStringLiteral("undo.encryption.key"), true)));
    tmk::Keychain::clearTable();
    EXPECT_EQ(QCoro::waitFor(tmk::Keychain::read(QStringLiteral("undo.encryption.key"))), binary);

    EXPECT_TRUE(QCoro::waitFor(tmk::Keychain::remove(account)));
    EXPECT_EQ(QCoro::waitFor(tmk::Keychain::read(account)), std::nullopt);
    EXPECT_TRUE(tmk::test::keyringItems(account).empty());
    EXPECT_GT(backend->calls.load(), 0);
}

TEST_F(KeyringIntegration, RewriteWithTheOtherSyncValueLeavesOneItemWithSchemaAndAttributes)
{
    const QString account = tmk::Keychain::vaultAccount(QUuid::createUuid());
    ASSERT_TRUE(QCoro::waitFor(tmk::Keychain::writeText(QStringLiteral("first"), account)));
    syncSwitch = false;
    ASSERT_TRUE(QCoro::waitFor(tmk::Keychain::writeText(QStringLiteral("second"), account)));

    const std::vector<tmk::test::KeyringItem> items = tmk::test::keyringItems(account);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].schema, QStringLiteral("com.bluefinch.tandemark"));
    EXPECT_EQ(items[0].account, account);
    EXPECT_EQ(items[0].synchronizable, QStringLiteral("false"));
    EXPECT_EQ(items[0].secret, QByteArray("second"));
    tmk::Keychain::clearTable();
    EXPECT_EQ(QCoro::waitFor(tmk::Keychain::read(account)), QByteArray("second"));
}

TEST_F(KeyringIntegration, LockedKeyringFailsWithoutLosingTheOldSecret)
{
    const QString account = QStringLiteral("undo.encryption.key");
    ASSERT_TRUE(QCoro::waitFor(tmk::Keychain::write("old-key", account, true)));
    ASSERT_TRUE(tmk::test::lockDefaultCollection());
    tmk::Keychain::clearTable();

    // No prompter on the bus: the write fails instead of waiting, and the read is an error.
    EXPECT_FALSE(QCoro::waitFor(tmk::Keychain::write("new-key", account, true)));
    const SecretLookup locked = QCoro::waitFor(tmk::Keychain::lookup(account));
    EXPECT_TRUE(locked.isError());

    ASSERT_TRUE(keyring->startKeyring()) << keyring->problem().toStdString();
    tmk::Keychain::clearTable();
    const SecretLookup back = QCoro::waitFor(tmk::Keychain::lookup(account));
    ASSERT_TRUE(back.isFound()) << back.error.toStdString();
    EXPECT_EQ(back.data, QByteArray("old-key"));
}

} // namespace
