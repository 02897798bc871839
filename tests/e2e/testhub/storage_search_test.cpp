// The storage and search plugs from outside: tandemark-testhub with the real Secret Service
// (gnome-keyring on a private bus) holding the keys, "demo-s3" on the run's RADOS Gateway and
// "demo-es" on the fake search cluster (build/tests/fake_search_cluster_driver, a process of its
// own since this test blocks on node), driven by the SDK client (tests/e2e/storage_search.mjs).
#include "TesthubFixture.h"

#include "platform/Json.h"
#include "plugs/content/HttpTransport.h"
#include "plugs/content/S3Client.h"
#include "safety/ApprovalCenter.h"
#include "state/Keychain.h"
#include "support/CephS3Server.h"
#include "support/KeyringFixture.h"
#include "support/QtPrint.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

namespace tmk {
namespace {

using namespace std::chrono_literals;
using test::readAll;

// Sets up a real keyring, an S3 bucket and a fake search cluster, adds a connection for each
// service to the hub's state, and lets the node client work through the hub. The test process and
// the hub share the private bus: the test stores the keys there under the connection ids, and the
// state itself holds none of them. Afterwards the result is checked at the gateway, in the
// cluster's request log and in the day files, and all collected output is searched for the keys.
// The hub is stopped before those files are read.
const QString kScript = QStringLiteral(TMK_SOURCE_DIR "/tests/e2e/storage_search.mjs");
const QString kDriver = QStringLiteral(TMK_BINARY_DIR "/tests/fake_search_cluster_driver");
const QString kS3ID = QStringLiteral("0B6A5C1E-1D2E-4C8F-9A3B-00000000D301");
const QString kEsID = QStringLiteral("0B6A5C1E-1D2E-4C8F-9A3B-00000000D302");

// A base ahead of the fixture, so the hub's session bus is up before and gone after everything
// the fixture holds.
struct PrivateKeyring {
    test::KeyringFixture keyring;
};

// Bases are built in the order listed and destroyed in reverse, so PrivateKeyring has to stay
// first.
class StorageSearchEndToEnd : protected PrivateKeyring, public test::TesthubFixture {
protected:
    void checkRequirements() override
    {
        ASSERT_TRUE(keyring.problem().isEmpty()) << keyring.problem().toStdString();
        // A missing driver fails the test, whereas a gateway that can't be had only skips it.
        ASSERT_TRUE(QFileInfo::exists(kDriver));
        QString problem;
        gateway = test::CephS3Server::shared(&problem);
        // gateway is null in this case; SetUp() leaves on IsSkipped() before it is used.
        if (!gateway)
            GTEST_SKIP() << problem.toStdString();
    }
    QStringList extraEnvironment() const override
    {
        // Points the hub at the bus on which SetUp() stores the keys.
        return {QStringLiteral("DBUS_SESSION_BUS_ADDRESS=") + keyring.busAddress()};
    }
    // The other tests set this variable to 1; here it must not reach the hub, which is to use the
    // real Secret Service.
    QStringList removedEnvironment() const override { return {QStringLiteral("TMK_TESTHUB_MEMORY_KEYRING")}; }

    void SetUp() override
    {
        test::TesthubFixture::SetUp();
        // A failure or skip inside the base SetUp() only returns from that function, so it has to
        // be asked for here.
        if (HasFatalFailure() || IsSkipped())
            return;
        Keychain::setBackend(nullptr); // the Secret Service on the private bus

        // The bucket, with the content the undo must bring back.
        bucket = QStringLiteral("demo-") + QUuid::createUuid().toString(QUuid::Id128).left(16);
        // An empty key addresses the bucket itself. It has to exist before the object can be put
        // into it.
        ASSERT_EQ(s3(QStringLiteral("PUT"), QString()).status, 200);
        ASSERT_EQ(s3(QStringLiteral("PUT"), QStringLiteral("approve-me.txt"), "one\n").status, 200);

        // The fake cluster, which asks for the key the keyring holds.
        ASSERT_TRUE(QDir().mkpath(clusterFolder()));
        QFile key(clusterFolder() + QStringLiteral("/api-key"));
        ASSERT_TRUE(key.open(QIODevice::WriteOnly));
        key.write(kApiKey.toUtf8());
        // Closed before the driver starts, so that the whole key is in the file.
        key.close();
        test::ChildProcess::Options options;
        options.outputFile = clusterFolder() + QStringLiteral("/driver.log");
        options.endWithParent = true;
        ASSERT_TRUE(cluster.start(kDriver, {clusterFolder()}, options));
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        // The driver writes cluster.json with its port, so the file's appearance serves as the
        // sign that the port is known.
        while (!QFileInfo::exists(clusterFolder() + QStringLiteral("/cluster.json")) && std::chrono::steady_clock::now() < deadline) {
            // With 0 ms this only asks whether the driver has ended. If it has, the test fails at
            // once with its log instead of waiting out the 20 s.
            ASSERT_FALSE(cluster.wait(0ms)) << readAll(clusterFolder() + QStringLiteral("/driver.log")).toStdString();
            std::this_thread::sleep_for(20ms);
        }
        const Result<QJsonObject> where = json::parseObject(readAll(clusterFolder() + QStringLiteral("/cluster.json")));
        ASSERT_TRUE(where);
        const int clusterPort = where->value(QStringLiteral("port")).toInt();

        // The fixture's state with the two prod connections added.
        const QString path = dataFolder() + QStringLiteral("/state.json");
        Result<QJsonObject> saved = json::parseObject(readAll(path));
        ASSERT_TRUE(saved);
        // Appending keeps the connections the fixture already has.
        QJsonArray connections = saved->value(QStringLiteral("connections")).toArray();
        connections.append(QJsonObject{{"id", kS3ID}, {"name", "demo-s3"}, {"kind", "s3"}, {"tier", "prod"},
                                       {"host", gateway->endpoint}, {"username", gateway->accessKey}, {"database", bucket},
                                       {"auth", "password"}, {"updatedAt", "2026-01-01T00:00:00Z"}});
        connections.append(QJsonObject{{"id", kEsID}, {"name", "demo-es"}, {"kind", "elasticsearch"}, {"tier", "prod"},
                                       {"host", "127.0.0.1"}, {"port", clusterPort}, {"auth", "password"},
                                       {"updatedAt", "2026-01-01T00:00:00Z"}});
        saved->insert(QStringLiteral("connections"), connections);
        // The disguised write gets no approval, so a short timeout soon ends it with a denial.
        saved->insert(QStringLiteral("approvalTimeout"), 1);
        QFile state(path);
        ASSERT_TRUE(state.open(QIODevice::WriteOnly | QIODevice::Truncate));
        state.write(*json::writeCompact(*saved));
        state.close();

        // The account names come from the same ids as the connections above, which is how each key
        // belongs to its connection. waitFor() blocks until the coroutine is done, so both keys
        // are stored before the test body starts the hub.
        ASSERT_TRUE(QCoro::waitFor(Keychain::writeText(gateway->secretKey, Keychain::connectionAccount(QUuid(kS3ID)))));
        ASSERT_TRUE(QCoro::waitFor(Keychain::writeText(kApiKey, Keychain::connectionAccount(QUuid(kEsID)))));
    }
    void TearDown() override
    {
        // The fixture goes first, while the cluster its hub talks to is still up.
        test::TesthubFixture::TearDown();
        // The pid check covers a skipped or failed SetUp(), where no driver was started. A running
        // one gets SIGTERM and 5 s to end before SIGKILL.
        if (cluster.pid() > 0 && !cluster.wait(0ms)) {
            cluster.signal(SIGTERM);
            if (!cluster.wait(5s))
                cluster.signal(SIGKILL);
        }
        Keychain::setBackend(nullptr);
    }

    QString clusterFolder() const { return root.filePath(QStringLiteral("cluster")); }

    // One request to the gateway from the test's side.
    HttpTransport::Answer s3(const QString& method, const QString& key, const QByteArray& body = {})
    {
        // Built with the same endpoint and credentials as the hub's connection but sent directly,
        // so the answer shows what the gateway holds whatever the hub reports.
        Connection c = Connection::make(QStringLiteral("test side"), ConnectionKind::S3);
        c.host = gateway->endpoint;
        c.username = gateway->accessKey;
        S3Client::Options options;
        options.transport = &transport;
        const S3Client client = S3Client::make(c, gateway->secretKey, options);
        return QCoro::waitFor(client.send(method, bucket, key, {}, body, std::nullopt));
    }

    QList<QJsonObject> events() const
    {
        QList<QJsonObject> all;
        const QDir folder(dataFolder() + QStringLiteral("/Activity"));
        // Files are taken in name order and lines as they stand, which the comparison of the tool
        // sequence relies on.
        for (const QString& name : folder.entryList({QStringLiteral("*.jsonl")}, QDir::Files, QDir::Name)) {
            for (const QByteArray& line : readAll(folder.filePath(name)).split('\n')) {
                if (const Result<QJsonObject> event = json::parseObject(line); event)
                    all.append(*event);
            }
        }
        return all;
    }

    // One random value per run, used for the driver's file, the keyring and the final search,
    // where a match can't be chance.
    static inline const QString kApiKey = QStringLiteral("es-key-") + QUuid::createUuid().toString(QUuid::Id128);
    // Points to what shared() returned and is not deleted here.
    const test::CephS3Endpoint* gateway = nullptr;
    QString bucket;
    // Clients are given its address, so it has to outlive each request; as a member it does.
    HttpTransport transport;
    test::ChildProcess cluster;
};

TEST_F(StorageSearchEndToEnd, ObjectsWithUndoASearchAndADisguisedWrite)
{
    ASSERT_TRUE(startApp()) << readAll(appLog()).toStdString();
    test::ChildProcess client;
    ASSERT_TRUE(startNode(client, kScript, {bucket}));
    // Not fatal, so that the checks below still run and show how far a failed client got.
    const std::optional<int> code = client.finish(120s);
    EXPECT_EQ(code, 0) << client.err.toStdString() << "\napp log:\n" << readAll(appLog()).toStdString();
    EXPECT_TRUE(QString::fromUtf8(client.out).contains(ApprovalCenter::timeoutDeniedText)) << client.out.toStdString();
    ASSERT_EQ(stopApp(), 0) << readAll(appLog()).toStdString();

    // The gateway holds the earlier content again.
    const HttpTransport::Answer object = s3(QStringLiteral("GET"), QStringLiteral("approve-me.txt"));
    // SetUp() stored "one\n", the client's put replaced it and its undo had to bring it back.
    EXPECT_EQ(object.status, 200);
    EXPECT_EQ(object.body, "one\n");

    // The search reached the cluster as written; the disguised write never did.
    const QByteArray requests = readAll(clusterFolder() + QStringLiteral("/requests.log"));
    // Compared with the whole log, so any further request would fail the test too. Spaces arrive
    // as %20 while the colons stay as they are.
    EXPECT_EQ(requests, "GET /logs-*/_search?size=20&q=status:500%20AND%20service:api\n");

    // Every call is in the day file, with its decision.
    QMap<QString, QJsonObject> last;
    QStringList tools;
    for (const QJsonObject& event : events()) {
        tools << event.value(QStringLiteral("tool")).toString();
        // A later event replaces an earlier one of the same tool, as with the two s3_get calls.
        // The checks below use only tools that occur once.
        last.insert(tools.last(), event);
    }
    // The undo is an event of its own, between the read of the new content and the read of the
    // restored one.
    EXPECT_EQ(tools, (QStringList{"s3_put", "s3_get", "undo", "s3_get", "s3_list", "es_search", "es_request"}));
    EXPECT_EQ(last.value("s3_put").value("status").toString(), "done");
    EXPECT_EQ(last.value("s3_put").value("approvedBy").toString(), "Test approver");
    EXPECT_TRUE(last.value("s3_put").contains("undoID"));
    EXPECT_EQ(last.value("es_search").value("status").toString(), "done");
    // Both connections are prod, yet the search runs without asking, while es_request is rated a
    // write, asked about and denied.
    EXPECT_FALSE(last.value("es_search").value("asked").toBool());
    EXPECT_EQ(last.value("es_request").value("status").toString(), "denied");
    EXPECT_EQ(last.value("es_request").value("risk").toInt(), rawValue(Risk::Write));
    EXPECT_TRUE(last.value("es_request").value("asked").toBool());

    // No key in the day files, the app's log, the client's output or the cluster's log.
    QByteArray days;
    const QDir activity(dataFolder() + QStringLiteral("/Activity"));
    // Takes every file in the folder, not just *.jsonl as events() does.
    for (const QString& name : activity.entryList(QDir::Files))
        days += readAll(activity.filePath(name));
    const QByteArray seen = days + readAll(appLog()) + client.out + client.err + requests
        + readAll(clusterFolder() + QStringLiteral("/driver.log"));
    // The cluster key is also looked for in base64, since a search for the plain text would miss
    // an encoded copy.
    for (const QString& secret : {gateway->secretKey, kApiKey, QString::fromLatin1(kApiKey.toUtf8().toBase64())}) {
        // The message leaves the key out, so a failure doesn't print it.
        EXPECT_FALSE(seen.contains(secret.toUtf8())) << "a key was written out";
    }
}

} // namespace
} // namespace tmk
