/*
 * Runs the web_search tool against a local HTTP server that plays three search services, and
 * checks which key is used, what is sent and how answers are read. A test saves vault items
 * through key(), then search() builds a fresh plug whose search bases point at that server and
 * calls the tool. The server answers through the reply member, so a test changes the answers by
 * assigning a new function. Received requests pile up in the server, so a test that searches again
 * calls server.clear() before it counts.
 */
#include "WebFixture.h"
#include "support/TestHttpServer.h"

#include "plugs/content/WebSearch.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>

using namespace tmk;
using namespace tmk::test;

class WebSearchTest : public WebFixture {
protected:
    void SetUp() override
    {
        WebFixture::SetUp();
        ASSERT_TRUE(server.start());
        // The script looks up reply through this at request time, so a test can assign a new
        // function later without setting the script again.
        server.setScript([this](const TestHttpServer::Recorded& r) { return reply(r); });
    }

    // A vault item of this purpose, with this secret unless none.
    VaultItem key(const QString& name, const QString& purpose, std::optional<QByteArray> secret)
    {
        VaultItem item;
        item.name = name;
        item.kind = VaultKind::ApiKey;
        item.purpose = purpose;
        store.upsertVaultItem(item);
        // No secret and an empty secret are different inputs here: nullopt leaves the keyring
        // without an entry, while "" stores an entry with nothing in it.
        if (secret)
            secrets->putItem(item.secretAccount(), {*secret, false});
        return item;
    }
    WebPlug plug()
    {
        WebPlug::Options o = options();
        const QUrl base(server.url());
        // With one address for the three services, a request can be told apart by its path,
        // headers and body, not by its host.
        o.searchBases = {base, base, base};
        return WebPlug(o);
    }
    Outcome<MCPToolResult> search(const QString& query = QStringLiteral("tandemark"), int count = 3)
    {
        WebPlug p = plug();
        return call(p, QStringLiteral("web_search"), {{"query", query}, {"count", count}});
    }

    TestHttpServer server;
    std::function<TestHttpServer::Answer(const TestHttpServer::Recorded&)> reply = [](const TestHttpServer::Recorded&) {
        return TestHttpServer::answer(200, "{}", "application/json");
    };
};

TEST_F(WebSearchTest, TheFirstPurposeWithAnItemWins)
{
    key("exa", "web.exa", "exa-key");
    // Exa is saved first and still loses to Tavily, so the order of saving does not decide.
    key("tavily", "web.tavily", "tavily-key");
    ASSERT_TRUE(search().value);
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].header("Authorization"), "Bearer tavily-key");

    // Brave goes ahead of both earlier purposes although it is added last. Of its two items
    // "Alpha" wins over "zeta", which was saved before it.
    key("zeta", "web.brave", "brave-zeta");
    key("Alpha", "web.brave", "brave-alpha");
    server.clear();
    ASSERT_TRUE(search().value);
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].header("X-Subscription-Token"), "brave-alpha")
        << "the name that sorts first ignoring case";
}

TEST_F(WebSearchTest, AnItemWithoutItsSecretDoesNotHandOver)
{
    key("exa", "web.exa", "exa-key");
    // Brave is first in line, so its missing secret ends the search even though the Exa item has a
    // usable key.
    key("brave", "web.brave", std::nullopt);
    EXPECT_EQ(search().error, WebPlug::noKeyText);
    // The old item goes first, so that the one with the empty secret is the sole Brave item.
    store.deleteVaultItem(store.vaultItem(QStringLiteral("web.brave"))->id);
    key("brave", "web.brave", "");
    EXPECT_EQ(search().error, WebPlug::noKeyText) << "an empty secret is none";
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(WebSearchTest, NoKeyAtAllIsRefusedInPrepare)
{
    WebPlug p = plug();
    // The vault is empty and only prepare runs, so the refusal comes before the call itself.
    EXPECT_EQ(prepare(p, "web_search", {{"query", "x"}}).error, WebPlug::noKeyText);
}

TEST_F(WebSearchTest, AKeyringErrorIsSaidAndNothingIsSent)
{
    key("My Brave", "web.brave", "k");
    secrets->setLookupError(QStringLiteral("locked"));
    // A keyring that can't be read gets its own message with the item's name, not noKeyText, which
    // would send the user looking for a missing key.
    EXPECT_EQ(search().error, "Could not read the Vault item \"My Brave\" from your keyring.");
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(WebSearchTest, EachServiceGetsItsOwnRequest)
{
    // Brave is known by its path. The other two both post to /search, so the body decides:
    // max_results means Tavily, anything else gets the Exa answer.
    reply = [](const TestHttpServer::Recorded& r) {
        if (r.target.startsWith("/res/v1/web/search"))
            return TestHttpServer::answer(
                200, R"({"web": {"results": [{"title": "B", "url": "https://b/", "description": "<strong>Fast</strong> &amp; cheap"}]}})",
                "application/json");
        const QJsonObject body = QJsonDocument::fromJson(r.body).object();
        if (body.contains("max_results"))
            return TestHttpServer::answer(
                200, QJsonDocument(QJsonObject{{"results", QJsonArray{QJsonObject{{"title", "T"}, {"url", "https://t/"},
                                                                                   {"content", QString(1000, 'c')}}}}})
                         .toJson(),
                "application/json");
        return TestHttpServer::answer(
            200, R"({"results": [{"title": "E", "url": "https://e/", "highlights": ["one", "two"]}]})", "application/json");
    };
    // The plus, the ampersand and the blanks all have a meaning of their own in a query string, so
    // a badly encoded query would not come back equal.
    const QString query = QStringLiteral("c++ & go");

    VaultItem brave = key("brave", "web.brave", "bk");
    Outcome<MCPToolResult> braveOut = search(query, 5);
    ASSERT_TRUE(braveOut.value) << braveOut.error.toStdString();
    // The tags are dropped and the entity is decoded: "<strong>Fast</strong> &amp; cheap" becomes
    // "Fast & cheap".
    EXPECT_EQ(braveOut.value->text, "1. B\n   https://b/\n   Fast & cheap");
    ASSERT_EQ(server.requests().size(), 1);
    const TestHttpServer::Recorded b = server.requests()[0];
    EXPECT_EQ(b.method, "GET");
    EXPECT_TRUE(b.target.startsWith("/res/v1/web/search?")) << b.target.toStdString();
    // QUrlQuery leaves a plus as it is, so comparing the query would also pass with an unencoded
    // one. The check for a raw plus below covers that case.
    const QUrlQuery items(QString::fromLatin1(b.target.mid(b.target.indexOf('?') + 1)));
    EXPECT_EQ(items.queryItemValue("q", QUrl::FullyDecoded), query) << b.target.toStdString();
    EXPECT_EQ(items.queryItemValue("count"), "5");
    EXPECT_FALSE(b.target.contains('+')) << "a plus would arrive as a blank";
    EXPECT_EQ(b.header("X-Subscription-Token"), "bk");
    EXPECT_EQ(b.header("Accept"), "application/json");

    // Brave would win over Tavily as long as its item exists.
    store.deleteVaultItem(brave.id);
    key("tavily", "web.tavily", "tk");
    server.clear();
    Outcome<MCPToolResult> tavilyOut = search(query, 4);
    ASSERT_TRUE(tavilyOut.value) << tavilyOut.error.toStdString();
    ASSERT_EQ(server.requests().size(), 1);
    const TestHttpServer::Recorded t = server.requests()[0];
    EXPECT_EQ(t.method, "POST");
    EXPECT_EQ(t.target, "/search");
    EXPECT_EQ(t.header("Authorization"), "Bearer tk");
    EXPECT_EQ(t.header("Content-Type"), "application/json");
    // Comparing the whole object also shows that the body has no further fields, such as the key.
    EXPECT_EQ(QJsonDocument::fromJson(t.body).object(), (QJsonObject{{"max_results", 4}, {"query", query}}));
    // The service sent 1000 characters; the snippet keeps the first 400.
    EXPECT_EQ(tavilyOut.value->structured->value("results").toArray()[0].toObject()["snippet"].toString(),
              QString(400, 'c'));

    VaultItem tavily = *store.vaultItem(QStringLiteral("web.tavily"));
    store.deleteVaultItem(tavily.id);
    key("exa", "web.exa", "ek");
    server.clear();
    Outcome<MCPToolResult> exaOut = search(query, 2);
    ASSERT_TRUE(exaOut.value) << exaOut.error.toStdString();
    ASSERT_EQ(server.requests().size(), 1);
    const TestHttpServer::Recorded e = server.requests()[0];
    EXPECT_EQ(e.target, "/search");
    EXPECT_EQ(e.header("x-api-key"), "ek");
    EXPECT_EQ(QJsonDocument::fromJson(e.body).object(),
              (QJsonObject{{"contents", QJsonObject{{"highlights", true}}}, {"numResults", 2}, {"query", query}}));
    EXPECT_EQ(exaOut.value->text, "1. E\n   https://e/\n   one \u2026 two");
}

TEST_F(WebSearchTest, BadAnswersAreFailuresWithTheirStatusAndNoKey)
{
    key("brave", "web.brave", "secret-key-1");
    struct Row {
        int status;
        QByteArray body;
        QString error;
    };
    // The error text keeps 300 bytes of the body: 299 letters and one byte of the three-byte sign,
    // which decodes to U+FFFD.
    const QByteArray split = QByteArray(299, 'a') + "\xE2\x82\xAC"; // "€" cut after its first byte
    // A 200 fails too when its body is an array and not an object. The last row has the service
    // echo the key, which must come out as three bullets.
    const QList<Row> rows = {
        {401, R"({"error":"bad key"})", R"(The search service answered 401: {"error":"bad key"})"},
        {200, "[1, 2]", "The search service answered 200: [1, 2]"},
        {500, split, "The search service answered 500: " + QString(299, 'a') + "\uFFFD"},
        {403, "your key secret-key-1 is wrong", "The search service answered 403: your key \u2022\u2022\u2022 is wrong"},
    };
    for (const Row& row : rows) {
        reply = [row](const TestHttpServer::Recorded&) { return TestHttpServer::answer(row.status, row.body, "application/json"); };
        const Outcome<MCPToolResult> out = search();
        EXPECT_FALSE(out.value);
        EXPECT_EQ(out.error, row.error);
        EXPECT_FALSE(out.error.contains("secret-key-1"));
    }
}

TEST_F(WebSearchTest, RepliesOfAnotherShapeHaveNoResults)
{
    key("tavily", "web.tavily", "tk");
    // An object in place of the list, entries without a url, and no list at all count as an empty
    // result, not as an error.
    for (const QByteArray& body : {QByteArray(R"({"results": {"a": 1}})"), QByteArray(R"({"results": [{"title": "x"}, 3]})"),
                                   QByteArray("{}")}) {
        reply = [body](const TestHttpServer::Recorded&) { return TestHttpServer::answer(200, body, "application/json"); };
        const Outcome<MCPToolResult> out = search();
        ASSERT_TRUE(out.value) << body.toStdString();
        EXPECT_EQ(out.value->text, "No results.");
    }
    // One entry that is not a string voids the whole snippet: ["a", 1] gives "", not "a".
    EXPECT_EQ(WebSearch::exaHit(QJsonObject{{"highlights", QJsonArray{"a", 1}}}).snippet, "");
    // The limit applies after joining: two highlights of 300 characters and the separator exceed
    // 400 and are cut to it.
    EXPECT_EQ(WebSearch::exaHit(QJsonObject{{"highlights", QJsonArray{QString(300, 'x'), QString(300, 'y')}}}).snippet.size(), 400);
}
