// A search cluster behind a real SSH hop: the app's own tunnel manager opens "ssh -N -L" through
// a real daemon to the recording fake, and the request, with the secret from a real keyring,
// goes through it.
#include "ChildFixture.h"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers" // SshWorld.h
#include "plugs/servers/SshWorld.h"

#include "plugs/content/HttpTransport.h"
#include "plugs/content/SearchClusterClient.h"
#include "plugs/servers/TunnelManager.h"
#include "support/TestHttpServer.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace {

using namespace tmk;

class SearchThroughTunnel : public test::SshWorld {
protected:
    void SetUp() override
    {
        test::SshWorld::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(fake.start());
        TunnelManager::Options options;
        options.store = store.get();
        tunnels = std::make_shared<TunnelManager>(options);
    }
    void TearDown() override
    {
        if (tunnels) {
            const QList<qint64> pids = tunnels->processIds();
            QFuture<void> closed = tunnels->closeAll();
            while (!closed.isFinished())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            for (qint64 pid : pids)
                EXPECT_NE(::kill(pid_t(pid), 0), 0) << "ssh " << pid << " outlived the tunnels";
            tunnels.reset();
        }
        test::SshWorld::TearDown();
    }

    test::TestHttpServer fake;
    HttpTransport transport;
    std::shared_ptr<TunnelManager> tunnels;
};

TEST_F(SearchThroughTunnel, OneRequestThroughTheAppsTunnelManager)
{
    const Connection hop = server(QStringLiteral("bastion"));
    Connection cluster = Connection::make(QStringLiteral("inner-logs"), ConnectionKind::Elasticsearch);
    cluster.host = QStringLiteral("127.0.0.1"); // as the hop sees it
    cluster.port = fake.port();
    cluster.viaSSH = hop.id;
    store->upsertConnection(cluster);
    ASSERT_TRUE(QCoro::waitFor(Keychain::writeText(QStringLiteral("tunnel-api-key"), Keychain::connectionAccount(cluster.id))));
    fake.setScript([](const test::TestHttpServer::Recorded&) {
        return test::TestHttpServer::answer(200, R"({"status":"green","cluster_name":"inner"})", "application/json");
    });

    const SearchClusterClient client({store.get(), &transport, tunnels, 60000, false});
    const test::Outcome<SearchClusterClient::Answer> answer =
        test::await(client.request(cluster, QStringLiteral("GET"), QStringLiteral("_cluster/health"), std::nullopt));
    ASSERT_TRUE(answer.value) << answer.error.toStdString();
    EXPECT_EQ(answer.value->status, 200);
    EXPECT_EQ(answer.value->text, QStringLiteral("{\n  \"cluster_name\" : \"inner\",\n  \"status\" : \"green\"\n}"));

    ASSERT_EQ(fake.requests().size(), 1);
    const test::TestHttpServer::Recorded& seen = fake.requests().first();
    EXPECT_EQ(seen.target, "/_cluster/health");
    EXPECT_EQ(seen.header("Authorization"), "ApiKey tunnel-api-key");
    // Sent to the tunnel's local end, not to the saved port.
    const QByteArray host = seen.header("Host");
    EXPECT_TRUE(host.startsWith("127.0.0.1:")) << host.toStdString();
    EXPECT_NE(host, "127.0.0.1:" + QByteArray::number(fake.port()));
    EXPECT_EQ(tunnels->count(), 1);
    EXPECT_EQ(bed.daemon(0).acceptedLogins(), 1);
}

} // namespace
