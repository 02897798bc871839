#pragma once

// What the tests against real daemons share: the daemons, a real keyring on a private bus, a
// Store in a temporary folder, and saved servers that reach the daemons.
#include "plugs/servers/SSHEndpoint.h"

#include "platform/Json.h"
#include "platform/LibsecretBackend.h"
#include "platform/ProcessRunner.h"
#include "state/Keychain.h"
#include "state/Store.h"
#include "support/KeyringFixture.h"
#include "support/QtPrint.h"
#include "support/SshServerFixture.h"
#include "support/TaskWait.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace tmk::test {

class SshWorld : public ::testing::Test {
protected:
    // Daemons to start and throwaway password users to make (root only).
    virtual int daemons() const { return 1; }
    virtual int passwordUsers() const { return 0; }

    void SetUp() override
    {
        ASSERT_TRUE(keyring.problem().isEmpty()) << keyring.problem().toStdString();
        Keychain::setBackend(std::make_shared<LibsecretBackend>());
        Store::Options options;
        options.dataFolder = folder.path();
        options.syncSwitch = [] { return std::optional<bool>(false); };
        store = std::make_unique<Store>(options);
        QString error;
        ASSERT_TRUE(bed.start(daemons(), passwordUsers(), &error)) << error.toStdString();
        SSHEndpoint::configure({{}, {}, bed.configPath()});
        qunsetenv("SSH_AUTH_SOCK");
    }
    void TearDown() override
    {
        bed.stop();
        SSHEndpoint::configure({});
        removeSSHKeyFolder();
        store.reset();
        Keychain::setBackend(nullptr);
    }

    // A saved server on a daemon, logging in as the test's user with the config's key.
    Connection server(const QString& name, int daemon = 0, AuthMethod auth = AuthMethod::None)
    {
        Connection c = Connection::make(name, ConnectionKind::Ssh);
        c.host = QStringLiteral("127.0.0.1");
        c.port = bed.daemon(daemon).port();
        c.username = bed.user();
        c.auth = auth;
        store->upsertConnection(c);
        return c;
    }
    Connection keyServer(const QString& name, int daemon = 0, const QByteArray& key = {})
    {
        Connection c = server(name, daemon, AuthMethod::VaultKey);
        c.keyID = QUuid::createUuid();
        EXPECT_TRUE(QCoro::waitFor(Keychain::write(key.isEmpty() ? bed.clientKeyText() : key, Keychain::vaultAccount(*c.keyID), true)));
        store->upsertConnection(c);
        return c;
    }
    // Root only: a throwaway user's password login.
    Connection passwordServer(const QString& name, int daemon, int user)
    {
        Connection c = server(name, daemon, AuthMethod::Password);
        const SshTestbed::PasswordUser& who = bed.passwordUsers().at(user);
        c.username = who.name;
        store->upsertConnection(c);
        EXPECT_TRUE(QCoro::waitFor(Keychain::writeText(QString::fromUtf8(who.password), Keychain::connectionAccount(c.id))));
        return c;
    }
    void via(Connection& target, const Connection& jump)
    {
        target.viaSSH = jump.id;
        store->upsertConnection(target);
    }

    SSHEndpoint endpoint(const Connection& c) { return waitForTask(SSHEndpoint::make(c, *store)); }
    ProcessRunner::Result run(const Connection& c, const QString& command, double timeout = 30)
    {
        const SSHEndpoint e = endpoint(c);
        return QCoro::waitFor(ProcessRunner::run(SSHEndpoint::sshProgram(), e.commandArguments(command), e.environment, std::nullopt, timeout));
    }

    QTemporaryDir folder;
    KeyringFixture keyring;
    SshTestbed bed;
    std::unique_ptr<Store> store;
};

} // namespace tmk::test
