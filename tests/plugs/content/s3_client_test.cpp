/*
 * Tests the S3 client from building a signed request to reading the answer. Requests made by
 * build() are checked as text, while send() and list() talk to the fixture's fake HTTP server,
 * which records what arrives and answers from a script. The main rule is that the bytes sent equal
 * the bytes signed, since a store recomputes the signature from what it receives. The fixture's
 * time is fixed, so the same request built twice has the same signature. The last test covers the
 * small XML reader on its own.
 */
#include "StorageFixture.h"

#include "plugs/content/S3Client.h"
#include "plugs/content/SigV4.h"
#include "tools/ConnectionSecret.h"

using tmk::Connection;
using tmk::xmlElementTexts;
using tmk::test::await;
using tmk::test::storageSecret;
using tmk::test::TestHttpServer;
using Client = tmk::S3Client;

using Query = QMap<QString, QString>;

// Named after the type it tests, so the cases read S3Client.*.
class S3Client : public tmk::test::StorageFixture {};

TEST_F(S3Client, CanonicalRequestParts)
{
    // The bucket goes into the path and not the host name, so the expected paths begin with
    // "/logs".
    const Client c = client(s3Connection(QStringLiteral("s3.example.com")));
    // In a path the slashes stay and other reserved characters are escaped, so "c+d" becomes
    // "c%2Bd". In a query value the slash is escaped too: "2024/" becomes "2024%2F". An empty
    // piece, as in "a//b", must survive, because it is part of the key and collapsing it would
    // name another object.
    const struct {
        const char* name;
        QString bucket, key;
        Query query;
        QString path, canonicalQuery;
    } rows[] = {
        {"space and plus", QStringLiteral("logs"), QStringLiteral("a b/c+d.txt"), {},
         QStringLiteral("/logs/a%20b/c%2Bd.txt"), QString()},
        {"folder key", QStringLiteral("logs"), QStringLiteral("dir/"), {}, QStringLiteral("/logs/dir/"), QString()},
        {"no key", QStringLiteral("logs"), QString(), {}, QStringLiteral("/logs"), QString()},
        {"empty pieces kept", QStringLiteral("logs"), QStringLiteral("a//b"), {}, QStringLiteral("/logs/a//b"),
         QString()},
        {"utf-8 bytes", QStringLiteral("logs"), QStringLiteral("caf\u00e9.txt"), {},
         QStringLiteral("/logs/caf%C3%A9.txt"), QString()},
        {"listing query sorted by name", QStringLiteral("logs"), QString(),
         {{QStringLiteral("prefix"), QStringLiteral("2024/")},
          {QStringLiteral("max-keys"), QStringLiteral("1000")},
          {QStringLiteral("list-type"), QStringLiteral("2")},
          {QStringLiteral("delimiter"), QStringLiteral("/")}},
         QStringLiteral("/logs"), QStringLiteral("delimiter=%2F&list-type=2&max-keys=1000&prefix=2024%2F")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The body is empty in these rows; they are about the path and query alone.
        const Client::Built b = c.build(QStringLiteral("GET"), row.bucket, row.key, row.query, {});
        EXPECT_EQ(b.canonicalPath, row.path);
        EXPECT_EQ(b.canonicalQuery, row.canonicalQuery);
        // The URL carries the same bytes as the signed path and query.
        EXPECT_EQ(b.url.path(QUrl::FullyEncoded), row.path);
        EXPECT_EQ(b.url.query(QUrl::FullyEncoded), row.canonicalQuery);
    }
    // Every character up to U+00FF, in a key and in a query value: what goes on the wire is
    // exactly what was signed.
    for (char16_t unit = 0; unit <= 0xFF; ++unit) {
        // Takes in control characters, "%" and the letters that need two UTF-8 bytes. For U+002F
        // the path keeps "/" and the query has "%2F"; for U+00E9 both have "%C3%A9". Text that
        // QUrl decoded or escaped a second time would no longer match the signature.
        const QString key = QStringLiteral("a") + QChar(unit) + QStringLiteral("b");
        const Client::Built b = c.build(QStringLiteral("GET"), QStringLiteral("logs"), key,
                                        Query{{QStringLiteral("prefix"), key}}, {});
        EXPECT_EQ(b.url.toEncoded(), "https://s3.example.com" + b.canonicalPath.toLatin1() + '?'
                                         + b.canonicalQuery.toLatin1())
            << int(unit);
    }
    const Client::Built empty = c.build(QStringLiteral("GET"), QStringLiteral("logs"), QString(), {}, {});
    // A request without a body still has a payload hash, which is sent in its own header.
    EXPECT_EQ(empty.payloadHash, QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    // The scope begins with the date part of the timestamp, so the two must come from the same
    // moment: 20260304 and 20260304T050607Z.
    EXPECT_EQ(empty.scope, QStringLiteral("20260304/auto/s3/aws4_request"));
    EXPECT_EQ(empty.amzDate, QStringLiteral("20260304T050607Z"));
}

TEST_F(S3Client, MakeReadsTheEndpointAndKeys)
{
    // Spaces around the endpoint are trimmed, a missing scheme means https, and a base path or
    // query is dropped. A port that was written stays, even 443 with https, because the Host value
    // is signed and has to match the one sent.
    const struct {
        QString host;
        QString url;       // scheme://host[:port] the requests go to
        QString hostValue; // what is signed and sent as Host
    } rows[] = {
        {QStringLiteral("s3.example.com"), QStringLiteral("https://s3.example.com"), QStringLiteral("s3.example.com")},
        {QStringLiteral(" http://h:9000 "), QStringLiteral("http://h:9000"), QStringLiteral("h:9000")},
        {QStringLiteral("\thttps://h:443"), QStringLiteral("https://h:443"), QStringLiteral("h:443")},
        {QStringLiteral("[::1]:9000"), QStringLiteral("https://[::1]:9000"), QStringLiteral("[::1]:9000")},
        {QStringLiteral("https://h:9000/base/path?x=1"), QStringLiteral("https://h:9000"), QStringLiteral("h:9000")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.host.toStdString());
        const Client c = client(s3Connection(row.host));
        const Client::Built b = c.build(QStringLiteral("GET"), QStringLiteral("logs"), QStringLiteral("k"), {}, {});
        EXPECT_EQ(b.url.toString(), row.url + QStringLiteral("/logs/k"));
        EXPECT_EQ(b.host, row.hostValue);
    }

    // A region saved in username2 is used for signing. The trailing underscore is there because
    // "signed" is a C++ keyword.
    Connection signed_ = s3Connection(QStringLiteral("h"));
    signed_.username2 = QStringLiteral("eu-west-3");
    EXPECT_EQ(client(signed_).region, QStringLiteral("eu-west-3"));

    const QString keysText = QStringLiteral("files needs an access key ID and secret. Add them in Tandemark.");
    // A missing secret and an empty key ID give the same message, which asks for both.
    EXPECT_EQ(await(Client::make(s3Connection(QStringLiteral("h"), std::nullopt), options())).error, keysText);
    EXPECT_EQ(await(Client::make(s3Connection(QStringLiteral("h"), storageSecret, QString()), options())).error,
              keysText);
    // A scheme without a host is not an endpoint, though the keys are present.
    EXPECT_EQ(await(Client::make(s3Connection(QStringLiteral("http://"), storageSecret), options())).error,
              QStringLiteral("files has no valid endpoint URL."));
    // The connection is made before lookups start to fail, so the failure comes from make()
    // reading the secret.
    const Connection locked = s3Connection(QStringLiteral("h"));
    secrets->setLookupError(QStringLiteral("the keyring is locked"));
    EXPECT_EQ(await(Client::make(locked, options())).error,
              QStringLiteral("Could not read the secret of files from your keyring."));
    // All of these outcomes are settled before anything goes over the network.
    EXPECT_TRUE(fake.requests().isEmpty());
}

TEST_F(S3Client, WireMatchesWhatWasSigned)
{
    // One path answers with a redirect to another address; the rest get an empty listing, which is
    // enough for send() and list() to succeed.
    fake.setScript([](const TestHttpServer::Recorded& r) {
        if (r.target.startsWith("/logs/moved"))
            return TestHttpServer::Answer{307, {{"Location", "http://127.0.0.1:1/elsewhere"}}, {}, -1, false};
        return TestHttpServer::answer(200, "<ListBucketResult></ListBucketResult>", "application/xml");
    });
    const Client c = client(fakeConnection());
    const QString get = QStringLiteral("GET"), put = QStringLiteral("PUT");
    const QString bucket = QStringLiteral("logs"), key = QStringLiteral("a b/c+d.txt");
    // No type means no Content-Type header at all, which differs from sending an empty one.
    const std::optional<QString> noType;
    const std::optional<QString> textType = QStringLiteral("text/plain");

    auto answer = await(c.send(get, bucket, key, Query{}, QByteArray(), noType));
    ASSERT_TRUE(answer.value) << answer.error.toStdString();
    ASSERT_EQ(fake.requests().size(), 1);
    const auto& read = fake.requests()[0];
    // Builds the same request again to compare with the recorded one. The timestamp is part of the
    // signature, so this works because the time is fixed.
    const Client::Built b = c.build(get, bucket, key, Query{}, QByteArray());
    EXPECT_EQ(read.version, "HTTP/1.1");
    EXPECT_EQ(read.target, "/logs/a%20b/c%2Bd.txt");
    EXPECT_EQ(read.header("Host"), b.host.toUtf8());
    // The client names the Host itself, so the network layer must not add a second one.
    EXPECT_EQ(read.headerCount("Host"), 1);
    EXPECT_EQ(read.header("Authorization"), b.authorization.toUtf8());
    EXPECT_EQ(read.header("x-amz-content-sha256"), b.payloadHash.toUtf8());
    EXPECT_EQ(read.header("x-amz-date"), "20260304T050607Z");
    EXPECT_TRUE(read.body.isEmpty());
    // Passes if the header is absent or "0": a GET without a body may do either, but must not
    // announce content.
    EXPECT_FALSE(read.hasHeader("Content-Length") && read.header("Content-Length") != "0");
    EXPECT_FALSE(read.hasHeader("Transfer-Encoding"));
    EXPECT_FALSE(read.hasHeader("Content-Type"));

    answer = await(c.send(put, bucket, QStringLiteral("empty.txt"), Query{}, QByteArray(), textType));
    ASSERT_TRUE(answer.value) << answer.error.toStdString();
    const auto& emptyPut = fake.requests().last();
    EXPECT_EQ(emptyPut.method, "PUT");
    // An empty upload has to state its length as 0, so that the server knows no body follows.
    EXPECT_EQ(emptyPut.header("Content-Length"), "0");
    EXPECT_EQ(emptyPut.header("Content-Type"), "text/plain");

    answer = await(c.send(put, bucket, QStringLiteral("restored"), Query{}, QByteArray("old bytes"), noType));
    ASSERT_TRUE(answer.value) << answer.error.toStdString();
    // A body with no type is sent as it is, and no Content-Type is made up for it.
    EXPECT_EQ(fake.requests().last().body, "old bytes");
    EXPECT_FALSE(fake.requests().last().hasHeader("Content-Type"));

    const auto listed = await(c.list(bucket, QString(), 5000));
    ASSERT_TRUE(listed.value) << listed.error.toStdString();
    // An empty prefix is left out of the query instead of being sent as "prefix=".
    EXPECT_EQ(fake.requests().last().target, "/logs?delimiter=%2F&list-type=2&max-keys=5000");

    const int before = fake.requests().size();
    answer = await(c.send(get, bucket, QStringLiteral("moved"), Query{}, QByteArray(), noType));
    ASSERT_TRUE(answer.value) << answer.error.toStdString();
    // A redirect is handed back as an answer. Following it would send a request whose signature
    // was made for another host, so the count may grow by just one.
    EXPECT_EQ(answer.value->status, 307);
    EXPECT_EQ(fake.requests().size(), before + 1);
}

TEST_F(S3Client, ListingReadsKeysSizesAndFolders)
{
    // The first Prefix repeats what was asked for and must not be taken for a folder; folders come
    // from CommonPrefixes. The second object has a size that is no number and no date.
    fake.setScript([](const TestHttpServer::Recorded&) {
        return TestHttpServer::answer(200,
                                      "<?xml version=\"1.0\"?><ListBucketResult><Prefix>2026/</Prefix>"
                                      "<Contents><Key>a&amp;b</Key><Size>1200</Size>"
                                      "<LastModified>2026-01-02T03:04:05.000Z</LastModified></Contents>"
                                      "<Contents><Key>a&lt;b</Key><Size>x</Size></Contents>"
                                      "<CommonPrefixes><Prefix>2026/01/</Prefix></CommonPrefixes>"
                                      "<CommonPrefixes><Prefix>2026/&#233;/</Prefix></CommonPrefixes>"
                                      "</ListBucketResult>",
                                      "application/xml");
    });
    const auto listed = await(client(fakeConnection()).list(QStringLiteral("logs"), QStringLiteral("2026/"), 10));
    ASSERT_TRUE(listed.value) << listed.error.toStdString();
    // Entities are decoded in the keys. The unreadable size becomes 0 and the missing date an
    // empty string, so a flawed entry is still listed.
    const QList<Client::Object> expected{
        {QStringLiteral("a&b"), 1200, QStringLiteral("2026-01-02T03:04:05.000Z")},
        {QStringLiteral("a<b"), 0, QString()},
    };
    EXPECT_EQ(listed.value->objects, expected);
    EXPECT_EQ(listed.value->prefixes, (QStringList{QStringLiteral("2026/01/"), QStringLiteral("2026/\u00e9/")}));
}

TEST_F(S3Client, StoreErrorTexts)
{
    // Longer than the 300 characters an error text quotes: the expected text has the 12 characters
    // of "<html><body>" and then 288 of the 400 z's.
    const QByteArray html = "<html><body>" + QByteArray(400, 'z') + "</body></html>";
    // A message in the XML is quoted with its entities decoded. If it is empty or there is none,
    // the start of the raw body is quoted instead, so the user still sees what the store said.
    const struct {
        int status;
        QByteArray body;
        QString text;
    } rows[] = {
        {403, "<Error><Code>AccessDenied</Code><Message>Access Denied</Message></Error>",
         QStringLiteral("S3 answered 403: Access Denied")},
        {404, "<Error><Code>NoSuchBucket</Code><Message></Message></Error>",
         QStringLiteral("S3 answered 404: <Error><Code>NoSuchBucket</Code><Message></Message></Error>")},
        {502, html, QStringLiteral("S3 answered 502: ") + QString::fromLatin1(html.left(300))},
        {409, "<Error><Message>a &amp; b</Message></Error>", QStringLiteral("S3 answered 409: a & b")},
    };
    for (const auto& row : rows) {
        // The script holds a reference to the row, which is fine because the request is awaited
        // within the same pass and the next pass sets a new script.
        fake.setScript([&row](const TestHttpServer::Recorded&) {
            return TestHttpServer::answer(row.status, row.body, "application/xml");
        });
        const auto listed = await(client(fakeConnection()).list(QStringLiteral("logs"), QString(), 1));
        EXPECT_EQ(listed.error, row.text) << row.status;
    }
    // With no body to quote, the text ends after the colon and space.
    EXPECT_EQ(Client::errorText(0, {}), QStringLiteral("S3 answered 0: "));
}

TEST_F(S3Client, ABodyCutShortIsAFailureNotAnAnswer)
{
    fake.setScript([](const TestHttpServer::Recorded&) {
        TestHttpServer::Answer a = TestHttpServer::answer(200, QByteArray(10, 'o'));
        // Announces 1000 bytes but sends 10, as when a connection drops in the middle of a
        // download.
        a.announcedSize = 1000;
        return a;
    });
    const auto answer = await(client(fakeConnection()).send(QStringLiteral("GET"), QStringLiteral("logs"),
                                                            QStringLiteral("k"), Query{}, QByteArray(), std::nullopt));
    // The status was 200, so without this check the ten bytes would pass for the whole object.
    EXPECT_FALSE(answer.value);
    EXPECT_FALSE(answer.error.isEmpty());
}

TEST(XmlElementTexts, PlainElementsOnly)
{
    // The element with an attribute is passed over, a line break within the text is kept, and an
    // element nested in another is still found.
    const QString text = QStringLiteral("<a>1</a><a x=\"y\">2</a><a>3\nline</a><b><a>4</a></b>");
    EXPECT_EQ(xmlElementTexts(QStringLiteral("a"), text),
              (QStringList{QStringLiteral("1"), QStringLiteral("3\nline"), QStringLiteral("4")}));
    // A name holding a pattern character matches nothing and gives an empty list.
    EXPECT_TRUE(xmlElementTexts(QStringLiteral("("), text).isEmpty());
}
