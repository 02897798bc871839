// The testhub harness with real sshd daemons: saved servers on them in place of the fixture
// state's connections, the testbed's ssh config for every ssh run of the hub, and the control
// masters and daemons stopped afterwards.
#pragma once

#include "TesthubFixture.h"

#include "platform/Json.h"
#include "support/SshServerFixture.h"

#include <QJsonArray>

namespace tmk::test {

class SshTesthubFixture : public TesthubFixture {
protected:
    virtual int daemons() const { return 1; }
    // The saved servers; by default "demo-box" on the first daemon.
    virtual QJsonArray connections() const
    {
        return {server(QStringLiteral("0B6A5C1E-1D2E-4C8F-9A3B-0000000000D1"), QStringLiteral("demo-box"), 0)};
    }
    QJsonObject server(const QString& id, const QString& name, int daemon) const
    {
        return {{"id", id}, {"name", name}, {"kind", "ssh"}, {"tier", "dev"}, {"host", "127.0.0.1"},
                {"port", bed.daemon(daemon).port()}, {"username", bed.user()}, {"auth", "none"},
                {"updatedAt", "2026-01-01T00:00:00Z"}};
    }

    void SetUp() override
    {
        TesthubFixture::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        QString error;
        ASSERT_TRUE(bed.start(daemons(), 0, &error)) << error.toStdString();
        const QString path = dataFolder() + QStringLiteral("/state.json");
        Result<QJsonObject> saved = json::parseObject(readAll(path));
        ASSERT_TRUE(saved);
        saved->insert(QStringLiteral("connections"), connections());
        QFile state(path);
        ASSERT_TRUE(state.open(QIODevice::WriteOnly | QIODevice::Truncate));
        state.write(*json::writeCompact(*saved));
    }
    void TearDown() override
    {
        TesthubFixture::TearDown();
        SshTestbed::stopControlMasters(runtime() + QStringLiteral("/tandemark/ssh"));
        bed.stop();
    }
    QStringList extraEnvironment() const override
    {
        return {QStringLiteral("TMK_TESTHUB_MEMORY_KEYRING=1"), QStringLiteral("TMK_TESTHUB_SSH_CONFIG=") + bed.configPath()};
    }
    QStringList removedEnvironment() const override { return {QStringLiteral("SSH_AUTH_SOCK")}; }

    mutable SshTestbed bed;
};

} // namespace tmk::test
