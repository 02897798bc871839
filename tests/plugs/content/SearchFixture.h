#pragma once

// What the search tests share: a recording fake playing the cluster, an elasticsearch
// connection to it with its secret in an in-memory keyring, a Store for SSH hops, and a tunnel
// opener that records what it was asked and hands back the fake's port.
#include "ChildFixture.h"
#include "support/TestHttpServer.h"

#include "platform/MemorySecretBackend.h"
#include "plugs/content/HttpTransport.h"
#include "plugs/content/SearchClusterClient.h"
#include "state/Connection.h"
#include "state/Keychain.h"
#include "state/Store.h"
#include "tools/TunnelOpener.h"

#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace tmk::test {

class RecordingTunnels : public TunnelOpener {
public:
    QCoro::Task<quint16> open(Connection target, Connection hop, QString host, quint16 port) override
    {
        calls << QStringLiteral("%1 via %2 to %3:%4").arg(target.name, hop.name, host).arg(port);
        co_return localPort;
    }
    QStringList calls;
    quint16 localPort = 0;
};

class SearchFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        Keychain::clearTable();
        Keychain::setBackend(secrets);
        ASSERT_TRUE(fake.start());
        tunnels->localPort = fake.port();
    }
    void TearDown() override
    {
        Keychain::clearTable();
        Keychain::setBackend(nullptr);
    }

    // "logs-cluster" on the fake, user and secret as given (a secret of none is not stored).
    Connection cluster(const QString& user = QString(), std::optional<QString> secret = std::nullopt)
    {
        Connection c = Connection::make(QStringLiteral("logs-cluster"), ConnectionKind::Elasticsearch);
        c.host = QStringLiteral("127.0.0.1");
        c.port = fake.port();
        c.username = user;
        if (secret)
            secrets->putItem(Keychain::connectionAccount(c.id), {secret->toUtf8(), false});
        store.upsertConnection(c);
        return c;
    }
    SearchClusterClient client(bool untrusted = false, int timeoutMs = 60000)
    {
        return SearchClusterClient({&store, &transport, tunnels, timeoutMs, untrusted});
    }
    Outcome<SearchClusterClient::Answer> send(const SearchClusterClient& c, const Connection& connection,
                                              const QString& method, const QString& path,
                                              std::optional<QString> body = std::nullopt)
    {
        return await(c.request(connection, method, path, body));
    }

    QTemporaryDir folder;
    std::shared_ptr<MemorySecretBackend> secrets = std::make_shared<MemorySecretBackend>();
    Store store{Store::Options{folder.path(), {}, nullptr, [] { return std::optional<bool>(false); }}};
    HttpTransport transport;
    TestHttpServer fake;
    std::shared_ptr<RecordingTunnels> tunnels = std::make_shared<RecordingTunnels>();
};

} // namespace tmk::test
