// The S3 client and the storage plug against a real store: Ceph's RADOS Gateway of the run
// (tests/support/servers.sh), or one of this process's own when run alone. The gateway checks
// every signature, so each call that passes proves the signing.
#include "SecretScan.h"
#include "StorageWorld.h"

#include "plugs/content/S3Client.h"
#include "plugs/content/SigV4.h"
#include "support/CephS3Server.h"
#include "support/LogCapture.h"

#include <QCryptographicHash>
#include <QFile>
#include <QUuid>

using tmk::Connection;
using tmk::ConnectionKind;
using tmk::HttpTransport;
using tmk::Keychain;
using tmk::MCPToolResult;
using tmk::test::await;
using tmk::test::CephS3Endpoint;
using tmk::test::CephS3Server;
using tmk::test::StorageWorld;
using Client = tmk::S3Client;
using Query = QMap<QString, QString>;

class S3Gateway : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString problem;
        gateway = CephS3Server::shared(&problem);
        if (!gateway)
            GTEST_SKIP() << problem.toStdString();
        ASSERT_TRUE(world.moveToGateway(*gateway));
        bucket = world.connection.database;
    }

    Client client(const QString& host = QString(), HttpTransport* transport = nullptr)
    {
        Connection c = world.connection;
        if (!host.isEmpty())
            c.host = host;
        return Client::make(c, gateway->secretKey, {transport ? transport : &this->transport});
    }
    tmk::test::Outcome<HttpTransport::Answer> send(const Client& c, const QString& method, const QString& key,
                                                   const QByteArray& body = {})
    {
        return await(c.send(method, bucket, key, Query{}, body, std::nullopt));
    }

    StorageWorld world;
    HttpTransport transport;
    const CephS3Endpoint* gateway = nullptr;
    QString bucket;
};

TEST_F(S3Gateway, AWrongSecretIsRefused)
{
    Connection c = world.connection;
    const Client wrong = Client::make(c, gateway->secretKey + QStringLiteral("x"), {&transport});
    const auto answer = send(wrong, QStringLiteral("GET"), QStringLiteral("anything"));
    ASSERT_TRUE(answer.value) << answer.error.toStdString();
    EXPECT_EQ(answer.value->status, 403);
    EXPECT_TRUE(answer.value->body.contains("<Code>SignatureDoesNotMatch</Code>")) << answer.value->body.toStdString();
}

TEST_F(S3Gateway, KeysRoundTrip)
{
    const Client c = client();
    const QStringList keys{QStringLiteral("a b/c+d.txt"), QStringLiteral("caf\u00e9.txt"), QStringLiteral("dir/"),
                           QStringLiteral("a//b"), QStringLiteral("a&b")};
    for (const QString& key : keys) {
        SCOPED_TRACE(key.toStdString());
        const QByteArray body = key.toUtf8() + " body";
        const auto put = send(c, QStringLiteral("PUT"), key, body);
        ASSERT_TRUE(put.value) << put.error.toStdString();
        EXPECT_EQ(put.value->status, 200) << put.value->body.toStdString();
        const auto got = send(c, QStringLiteral("GET"), key);
        ASSERT_TRUE(got.value);
        EXPECT_EQ(got.value->status, 200);
        EXPECT_EQ(got.value->body, body);
    }

    const auto top = await(c.list(bucket, QString(), 1000));
    ASSERT_TRUE(top.value) << top.error.toStdString();
    QStringList listed;
    for (const auto& object : top.value->objects)
        listed << object.key;
    EXPECT_EQ(listed, (QStringList{QStringLiteral("a&b"), QStringLiteral("caf\u00e9.txt")}));
    EXPECT_EQ(top.value->prefixes, (QStringList{QStringLiteral("a b/"), QStringLiteral("a/"), QStringLiteral("dir/")}));
    const auto inner = await(c.list(bucket, QStringLiteral("a/"), 1000));
    ASSERT_TRUE(inner.value) << inner.error.toStdString();
    EXPECT_EQ(inner.value->prefixes, QStringList{QStringLiteral("a//")});

    for (const QString& key : keys) {
        const auto gone = send(c, QStringLiteral("DELETE"), key);
        ASSERT_TRUE(gone.value);
        EXPECT_EQ(gone.value->status, 204) << key.toStdString();
    }
    const auto empty = await(c.list(bucket, QString(), 1000));
    ASSERT_TRUE(empty.value);
    EXPECT_TRUE(empty.value->objects.isEmpty());
    EXPECT_TRUE(empty.value->prefixes.isEmpty());
}

TEST_F(S3Gateway, AMissingKeyFailsWithTheStoresDocument)
{
    const MCPToolResult missing = world.call(QStringLiteral("s3_get"), QJsonObject{{"target", "files"}, {"key", "nope.txt"}});
    EXPECT_TRUE(missing.isError);
    EXPECT_TRUE(missing.text.startsWith(QStringLiteral("S3 answered 404: <?xml"))) << missing.text.toStdString();
    EXPECT_TRUE(missing.text.contains(QStringLiteral("<Code>NoSuchKey</Code>"))) << missing.text.toStdString();
    EXPECT_LE(missing.text.size(), QStringLiteral("S3 answered 404: ").size() + 300);
}

TEST_F(S3Gateway, TlsWithTheTestCaOnly)
{
    QFile ca(gateway->caFile);
    ASSERT_TRUE(ca.open(QIODevice::ReadOnly));
    HttpTransport trusting({QSslCertificate::fromData(ca.readAll())});
    const auto secured = send(client(gateway->tlsEndpoint, &trusting), QStringLiteral("PUT"), QStringLiteral("t.txt"), "tls");
    ASSERT_TRUE(secured.value) << secured.error.toStdString();
    EXPECT_EQ(secured.value->status, 200);

    const auto refused = send(client(gateway->tlsEndpoint), QStringLiteral("GET"), QStringLiteral("t.txt"));
    EXPECT_FALSE(refused.value);
    EXPECT_FALSE(refused.error.isEmpty());
}

TEST_F(S3Gateway, UndoPutsTheSameBytesBack)
{
    QByteArray old(1000, '\0');
    for (int i = 0; i < old.size(); ++i)
        old[i] = char(i * 13 + 1);
    ASSERT_EQ(send(client(), QStringLiteral("PUT"), QStringLiteral("notes.bin"), old).value->status, 200);
    const qsizetype before = world.undo.records.size();
    const MCPToolResult put = world.call(QStringLiteral("s3_put"),
                                         QJsonObject{{"target", "files"}, {"key", "notes.bin"}, {"content", "new"}});
    ASSERT_FALSE(put.isError) << put.text.toStdString();
    ASSERT_GT(world.undo.records.size(), before);
    const tmk::UndoRecord record = world.undo.records.first();
    EXPECT_EQ(record.summary, QStringLiteral("Restore the previous notes.bin"));
    EXPECT_EQ(await(world.plug->undo(record)).value, QStringLiteral("Restore the previous notes.bin"));
    const auto back = send(client(), QStringLiteral("GET"), QStringLiteral("notes.bin"));
    ASSERT_TRUE(back.value);
    EXPECT_EQ(QCryptographicHash::hash(back.value->body, QCryptographicHash::Sha256),
              QCryptographicHash::hash(old, QCryptographicHash::Sha256));

    const MCPToolResult fresh = world.call(QStringLiteral("s3_put"),
                                           QJsonObject{{"target", "files"}, {"key", "fresh.txt"}, {"content", "x"}});
    ASSERT_FALSE(fresh.isError) << fresh.text.toStdString();
    const tmk::UndoRecord remove = world.undo.records.first();
    EXPECT_EQ(remove.summary, QStringLiteral("Remove fresh.txt"));
    EXPECT_EQ(await(world.plug->undo(remove)).value, QStringLiteral("Remove fresh.txt"));
    EXPECT_EQ(send(client(), QStringLiteral("GET"), QStringLiteral("fresh.txt")).value->status, 404);
}

TEST_F(S3Gateway, NoSecretInLogsResultsOrFiles)
{
    const QString wrongSecret = gateway->secretKey + QStringLiteral("-wrong");
    tmk::test::SecretScan scan;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const QString& secret : {gateway->secretKey, wrongSecret}) {
        scan.secrets << secret.toUtf8() << secret.toUtf8().toBase64();
        for (const int day : {-1, 0, 1}) // a run across midnight signs with two dates
            scan.secrets << tmk::SigV4::signingKey(secret, tmk::SigV4::dateStamp(now.addDays(day)), QStringLiteral("auto"),
                                                   QStringLiteral("s3"))
                                .toHex();
    }
    scan.secrets << "AWS4-HMAC-SHA256 Credential=" << "Signature=";

    QStringList texts;
    const tmk::test::LogCapture log(tmk::test::contentCallCategories);
    const auto call = [&](const QString& tool, const QJsonObject& arguments) {
        const MCPToolResult result = world.call(tool, arguments);
        texts << result.text;
        return result;
    };
    const QJsonObject key{{"target", "files"}, {"key", "secret-check.txt"}};
    QJsonObject put = key;
    put.insert(QStringLiteral("content"), QStringLiteral("one"));
    EXPECT_FALSE(call(QStringLiteral("s3_put"), put).isError);
    put.insert(QStringLiteral("content"), QStringLiteral("two"));
    EXPECT_FALSE(call(QStringLiteral("s3_put"), put).isError);
    tmk::UndoRecord point = world.undo.records.first();
    world.undoStore.insert(point);
    world.undoStore.save(point);
    EXPECT_EQ(QCoro::waitFor(world.hub->undoEvent(point.eventID)), std::nullopt);
    EXPECT_EQ(call(QStringLiteral("s3_get"), key).text, QStringLiteral("one"));
    EXPECT_FALSE(call(QStringLiteral("s3_list"), QJsonObject{{"target", "files"}}).isError);
    EXPECT_FALSE(call(QStringLiteral("s3_delete"), key).isError);

    // Failures: a secret the gateway refuses, and TLS without the test CA.
    world.secrets->putItem(Keychain::connectionAccount(world.connection.id), {wrongSecret.toUtf8(), false});
    Keychain::clearTable();
    const MCPToolResult refused = call(QStringLiteral("s3_get"), key);
    EXPECT_TRUE(refused.isError);
    EXPECT_TRUE(refused.text.startsWith(QStringLiteral("S3 answered 403: "))) << refused.text.toStdString();
    world.connection.host = gateway->tlsEndpoint;
    world.store.upsertConnection(world.connection);
    EXPECT_TRUE(call(QStringLiteral("s3_get"), key).isError);

    const QStringList lines = log.lines();
    // The capture is live: each request left its line.
    EXPECT_TRUE(lines.filter(QStringLiteral("answered 403")).size() >= 1) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines.filter(QStringLiteral("PUT ") + bucket + QStringLiteral("/secret-check.txt")).size() >= 2);
    EXPECT_EQ(scan.hits(QStringLiteral("log line"), lines), QStringList());
    EXPECT_EQ(scan.hits(QStringLiteral("result"), texts), QStringList());
    EXPECT_EQ(scan.fileHits(world.folder.path()), QStringList());
}
