// The hub's overview, connection list and resources over a real Store with saved connections
// (regions, aliases, read-only, names that need encoding) and a password in the in-memory keyring.
#include "platform/Json.h"
#include "platform/MemorySecretBackend.h"
#include "hub/HubOverview.h"
#include "state/ClientSettings.h"
#include "state/Keychain.h"
#include "state/Store.h"
#include "support/MemoryKeyValueStore.h"

#include <QCoroTask>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using tmk::Connection;
using tmk::ConnectionKind;
using tmk::HubOverview;
using tmk::MCPClient;
using tmk::MCPToolResult;
using tmk::Store;
using tmk::Tier;

namespace {

// Unlike the hub's own "0.1.0", so the overview text can only match if it uses the version passed
// in.
const QString version = QStringLiteral("9.8.7");
// A short list that stands in for the hub's twelve, because overviewText works on the ids it is
// given.
const QStringList plugIds{QStringLiteral("data"), QStringLiteral("servers"), QStringLiteral("cache")};
const QByteArray password = "hunter2-Secret-99";
// Hosts, ports, user names and the password that saveFixtureConnections() stores. Keep the two in
// step: a word that is no longer in the fixture would make its check pass without testing
// anything. Database names are not in the list, since the descriptions do show them.
const QStringList secretWords{QStringLiteral("pg.internal.example"), QStringLiteral("build.internal.example"),
                              QStringLiteral("redis.internal.example"), QStringLiteral("54329"),
                              QStringLiteral("2222"), QStringLiteral("shop_admin"), QStringLiteral("deploy-user"),
                              QString::fromLatin1(password)};

// The overview's last line in the usual case. When there is an undo problem, its last sentence is
// replaced by a longer one that ends with that problem.
const QString finalLine = QStringLiteral("Reads run at once. On production, changes wait for the user's approval and "
                                         "destructive ones need your password. Most changes can be undone.");
const QString pausedLine =
    QStringLiteral("Tandemark is PAUSED by the user: tool calls are refused until they resume it.");

// In order of name, which is not the order in which the fixture saves them. Region, aliases and
// read-only appear only where they are set, so "x y" ends after its environment.
const QString fixtureLines = QStringLiteral("Connections:\n"
                                            "• 50% off — MySQL, staging\n"
                                            "• a/b — SQLite, dev\n"
                                            "• build-box — SSH, dev\n"
                                            "• sessions — Redis, staging, us-east-2\n"
                                            "• shop-db — Postgres, prod, eu-west-1, aliases: shop/orders, read-only\n"
                                            "• x y — Postgres, dev");

// The structured form of the same six. The keys region, aliases and database are left out when
// unset, while readOnly is written even when false. The order of keys within an object does not
// matter to the comparison, but the order of the array does.
const char* fixtureDescriptions = R"([
  {"name": "50% off", "kind": "mysql", "environment": "staging", "readOnly": false},
  {"name": "a/b", "kind": "sqlite", "environment": "dev", "readOnly": false, "database": "files/ab.sqlite"},
  {"name": "build-box", "kind": "ssh", "environment": "dev", "readOnly": false},
  {"name": "sessions", "kind": "redis", "environment": "staging", "readOnly": false, "region": "us-east-2"},
  {"name": "shop-db", "kind": "postgres", "environment": "prod", "readOnly": true, "region": "eu-west-1",
   "aliases": ["shop", "orders"], "database": "shop"},
  {"name": "x y", "kind": "postgres", "environment": "dev", "readOnly": false}
])";

// A parse error is recorded as a failure and a null value is returned, so the caller's comparison
// goes on without reading a value that isn't there.
QJsonValue parsed(const QByteArray& text)
{
    auto value = tmk::json::parse(text);
    EXPECT_TRUE(value.ok()) << text.constData();
    return value.ok() ? value.value() : QJsonValue();
}

Connection connection(const QString& name, ConnectionKind kind, Tier tier)
{
    Connection c = Connection::make(name, kind);
    c.tier = tier;
    return c;
}

class OverviewResources : public ::testing::Test {
protected:
    // The keychain backend is set for the whole process, not for one store, so it is put in place
    // before the store is made and taken out again in TearDown().
    void SetUp() override
    {
        secrets = std::make_shared<tmk::MemorySecretBackend>();
        tmk::Keychain::setBackend(secrets);
        fresh();
    }
    // An empty Store over a new data folder.
    void fresh()
    {
        // The old store has to go first: replacing folder deletes the old directory, which that
        // store still uses.
        store.reset();
        folder = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(folder->isValid());
        Store::Options options;
        // A subfolder that the test does not create itself, so the store starts from a path with
        // nothing in it.
        options.dataFolder = folder->filePath(QStringLiteral("Tandemark"));
        options.keyValueStore = new tmk::test::MemoryKeyValueStore();
        options.syncSwitch = [] { return std::optional<bool>(false); };
        store = std::make_unique<Store>(std::move(options));
    }
    void TearDown() override
    {
        // The reverse of SetUp(): the store is gone before the backend is removed, and the next
        // test does not inherit this one's password.
        store.reset();
        tmk::Keychain::setBackend(nullptr);
    }

    void saveFixtureConnections()
    {
        // The one connection with all the optional parts set, both those that may be shown
        // (region, aliases, read-only, database) and those that must stay hidden (host, port, user
        // name, password).
        Connection shop = connection(QStringLiteral("shop-db"), ConnectionKind::Postgres, Tier::Prod);
        shop.region = QStringLiteral("eu-west-1");
        shop.aliases = QStringList{QStringLiteral("shop"), QStringLiteral("orders")};
        shop.readOnly = true;
        shop.host = QStringLiteral("pg.internal.example");
        shop.port = 54329;
        shop.username = QStringLiteral("shop_admin");
        shop.database = QStringLiteral("shop");
        // The password is filed under an account made from the connection's id. It therefore needs
        // the id that make() has given, though not a saved connection.
        secrets->putItem(tmk::Keychain::connectionAccount(shop.id), {password, false});
        // Kept because shop is local to this method. Tests use the id to fetch the connection back
        // from the store.
        shopID = shop.id;

        Connection box = connection(QStringLiteral("build-box"), ConnectionKind::Ssh, Tier::Dev);
        box.host = QStringLiteral("build.internal.example");
        box.port = 2222;
        box.username = QStringLiteral("deploy-user");

        Connection cache = connection(QStringLiteral("sessions"), ConnectionKind::Redis, Tier::Staging);
        cache.region = QStringLiteral("us-east-2");
        cache.host = QStringLiteral("redis.internal.example");

        Connection slash = connection(QStringLiteral("a/b"), ConnectionKind::Sqlite, Tier::Dev);
        slash.database = QStringLiteral("files/ab.sqlite");

        // Saved out of name order on purpose, so the sorted lists the tests expect can't come from
        // the saving order.
        for (Connection c : {shop, box, cache, slash, connection(QStringLiteral("50% off"), ConnectionKind::Mysql, Tier::Staging),
                             connection(QStringLiteral("x y"), ConnectionKind::Postgres, Tier::Dev)})
            store->upsertConnection(c);

        // A tombstone is never shown.
        Connection gone = connection(QStringLiteral("gone-db"), ConnectionKind::Postgres, Tier::Prod);
        // Also named by a row in ReadsThatAnswerNone, and left out of the six connections counted
        // elsewhere.
        gone.deleted = true;
        store->upsertConnection(gone);
    }

    void block(const MCPClient& app)
    {
        tmk::ClientSettings settings;
        // The same key that gate() looks up, so the block applies to this app and to no other.
        settings.key = app.key();
        settings.name = app.displayName();
        settings.blocked = true;
        store->upsertClient(settings);
    }

    // The hub's gate in small: blocked, paused, plug off for all apps. Records each plug asked.
    HubOverview::Gate gate()
    {
        // A returned text is a refusal and nullopt lets the read through. The lambda holds this,
        // so it may not outlive the fixture.
        return [this](const MCPClient& app, const std::optional<QString>& plug) -> std::optional<QString> {
            // A read that belongs to no plug is recorded as "-", which lets tests tell connection
            // reads from database reads.
            gateAsked.append(plug.value_or(QStringLiteral("-")));
            const auto settings = store->client(app.key());
            if (settings && settings->blocked)
                return QStringLiteral("blocked");
            if (store->paused())
                return QStringLiteral("paused");
            // Looked at only when a plug was named, so switching off data can't stop a connection
            // read.
            if (plug && store->disabledPlugs().contains(*plug))
                return QStringLiteral("off");
            return std::nullopt;
        };
    }

    // A database plug that answers a summary naming the connection, and counts its calls.
    HubOverview::SchemaSummary summary()
    {
        // The connection is taken by value and so lives in the coroutine's own frame, whatever
        // becomes of the caller's copy.
        return [this](Connection c) -> QCoro::Task<std::optional<QString>> {
            ++summaryCalls;
            co_return QStringLiteral("tables of ") + c.name;
        };
    }

    // Leaving out the hook stands for a hub without a database plug. Each call waits for the
    // coroutine to end and passes a new gate, but gateAsked keeps growing across calls within a
    // test.
    std::optional<QJsonObject> read(const QString& uri, const MCPClient& app, HubOverview::SchemaSummary hook = {})
    {
        return QCoro::waitFor(HubOverview::readResource(uri, app, *store, gate(), std::move(hook)));
    }

    std::unique_ptr<QTemporaryDir> folder;
    std::shared_ptr<tmk::MemorySecretBackend> secrets;
    std::unique_ptr<Store> store;
    QUuid shopID;
    QStringList gateAsked;
    int summaryCalls = 0;
    MCPClient app{QStringLiteral("Test App"), QStringLiteral("1"), QStringLiteral("/usr/bin/test-app"),
                  MCPClient::Transport::Stdio};
};

TEST_F(OverviewResources, DescriptorsHeadTheListInOrder)
{
    const QList<tmk::ToolSpec> tools = HubOverview::ownTools();
    // Fatal, because the loop and the checks after it index the list.
    ASSERT_EQ(tools.size(), 3);
    struct Row {
        QString name;
        bool readOnly;
        bool hot;
        QStringList required;
    };
    // undo_change is the odd one out: it changes things, is not hot and needs an argument. The
    // loop expects destructive to be false for it as well.
    const std::vector<Row> rows{{"tandemark_overview", true, true, {}},
                                {"list_connections", true, true, {}},
                                {"undo_change", false, false, {"change_id"}}};
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name.toStdString());
        const tmk::ToolSpec& tool = tools[qsizetype(i)];
        EXPECT_EQ(tool.name, rows[i].name);
        EXPECT_EQ(tool.readOnly, rows[i].readOnly);
        EXPECT_EQ(tool.hot, rows[i].hot);
        EXPECT_FALSE(tool.destructive);
        EXPECT_EQ(tool.required, rows[i].required);
        EXPECT_EQ(tool.plug, QStringLiteral("tandemark"));
    }
    EXPECT_EQ(tools[0].summary,
              QStringLiteral("Summary of what this computer's Tandemark offers: enabled plugs, saved connections "
                             "(names, kinds, environments, regions; never secrets) and how changes are handled. "
                             "Call this first when unsure."));
    // The overview takes no arguments, so it can be called without knowing anything first.
    EXPECT_TRUE(tools[0].properties.isEmpty());
    // These are the spellings the kind filter accepts. ConnectionLinesAndKindFilter shows that the
    // display form "Postgres" matches nothing.
    EXPECT_EQ(tools[1].properties.value("kind").toObject().value("enum"),
              parsed(R"(["ssh", "mysql", "postgres", "sqlite", "redis", "memcached", "elasticsearch", "s3"])"));
}

TEST_F(OverviewResources, OverviewTextAndStructuredContent)
{
    struct Case {
        const char* name;
        bool connections;
        bool paused;
        QSet<QString> disabled;
        QString expected;
        QStringList plugs;
        // Left out in most rows, which leaves it null and means the usual last line is expected.
        QString undoProblem; // the undo store's
    };
    const QString keyring = QStringLiteral(
        "Undo points can't be opened or saved: the keyring can't be read (The name is not activatable).");
    const QString head = QStringLiteral("Tandemark 9.8.7 on this computer.\n");
    const QString none = QStringLiteral(
        "No connections saved yet. Ask the user to add servers or databases in Tandemark > Connections.");
    // The row with all plugs off also disables "web", which is not in plugIds and must change
    // nothing. With no plug left, the line still stands and reads "Plugs on: ." with an empty
    // list.
    const std::vector<Case> cases{
        {"fixture", true, false, {"servers"},
         head + "Plugs on: data, cache.\n" + fixtureLines + "\n" + finalLine, {"data", "cache"}},
        {"paused between plugs and connections", true, true, {},
         head + "Plugs on: data, servers, cache.\n" + pausedLine + "\n" + fixtureLines + "\n" + finalLine,
         {"data", "servers", "cache"}},
        {"all plugs off", true, false, {"data", "servers", "cache", "web"},
         head + "Plugs on: .\n" + fixtureLines + "\n" + finalLine, {}},
        {"no connections", false, false, {}, head + "Plugs on: data, servers, cache.\n" + none + "\n" + finalLine,
         {"data", "servers", "cache"}},
        {"undo points only in memory", false, false, {},
         head + "Plugs on: data, servers, cache.\n" + none + "\n"
             + "Reads run at once. On production, changes wait for the user's approval and destructive ones need your "
               "password. Most changes can be undone, but only until Tandemark quits: "
             + keyring,
         {"data", "servers", "cache"}, keyring},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The paused switch, the disabled plugs and the connections all live in the store, so each
        // case needs a new one.
        fresh();
        if (c.connections)
            saveFixtureConnections();
        store->setPaused(c.paused);
        store->setDisabledPlugs(c.disabled);
        // A switch of one app alone does not count in the overview.
        tmk::ClientSettings other;
        // If this app's own switch counted, "data" would be missing from the plugs in the cases
        // that expect it.
        other.key = QStringLiteral("other");
        other.disabledPlugs = QStringList{QStringLiteral("data")};
        store->upsertClient(other);

        const MCPToolResult result = HubOverview::overviewText(*store, plugIds, version, c.undoProblem);
        EXPECT_EQ(result.text, c.expected);
        EXPECT_FALSE(result.isError);
        EXPECT_TRUE(result.images.isEmpty());
        ASSERT_TRUE(result.structured);
        // Compared as a whole object, so an extra key fails too. The undo problem belongs to the
        // text and is not repeated here.
        const QJsonObject expected{
            {"plugs", QJsonArray::fromStringList(c.plugs)},
            {"connections", c.connections ? parsed(fixtureDescriptions) : QJsonArray()},
            {"paused", c.paused},
        };
        EXPECT_EQ(*result.structured, expected);
    }
}

TEST_F(OverviewResources, ConnectionLinesAndKindFilter)
{
    saveFixtureConnections();
    const auto shop = store->connection(shopID);
    ASSERT_TRUE(shop);
    // The same connection in two forms: the list puts details in brackets and joins aliases with a
    // comma after "aka", while the overview uses a bullet and a dash and joins them with a slash.
    EXPECT_EQ(HubOverview::connectionLine(*shop), QStringLiteral("shop-db [Postgres, prod, eu-west-1] aka shop, orders read-only"));
    EXPECT_EQ(HubOverview::overviewLine(*shop),
              QStringLiteral("\u2022 shop-db \u2014 Postgres, prod, eu-west-1, aliases: shop/orders, read-only"));

    const QString noMatch = QStringLiteral("No matching connections. Ask the user to add one in Tandemark.");
    struct Case {
        std::optional<QString> kind;
        QString text;
        QStringList names;
    };
    // No kind means no filter, but an empty kind is a filter that matches nothing. The spelling
    // has to match exactly, so "postgres" finds two and "Postgres" none. A valid kind with nothing
    // saved, such as s3, gets the same message as an unknown one.
    const std::vector<Case> cases{
        {std::nullopt,
         "50% off [MySQL, staging]\na/b [SQLite, dev]\nbuild-box [SSH, dev]\nsessions [Redis, staging, us-east-2]\n"
         "shop-db [Postgres, prod, eu-west-1] aka shop, orders read-only\nx y [Postgres, dev]",
         {"50% off", "a/b", "build-box", "sessions", "shop-db", "x y"}},
        {"postgres", "shop-db [Postgres, prod, eu-west-1] aka shop, orders read-only\nx y [Postgres, dev]",
         {"shop-db", "x y"}},
        {"Postgres", noMatch, {}},
        {"", noMatch, {}},
        {"s3", noMatch, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind.value_or("(none)").toStdString());
        const MCPToolResult result = HubOverview::listConnections(*store, c.kind);
        EXPECT_EQ(result.text, c.text);
        EXPECT_FALSE(result.isError);
        ASSERT_TRUE(result.structured);
        QStringList names;
        // Names are taken from the structured part, so the filter is proved to act on it as well
        // as on the text.
        for (const QJsonValue& d : result.structured->value("connections").toArray())
            names.append(d.toObject().value("name").toString());
        EXPECT_EQ(names, c.names);
        // The key is there even when nothing matches, with an empty array as its value.
        EXPECT_EQ(result.structured->keys(), QStringList{"connections"});
    }
}

TEST_F(OverviewResources, ResourceListEncodesNamesAndHidesFromBlockedApps)
{
    EXPECT_EQ(HubOverview::listResources(*store, app), QJsonArray());
    saveFixtureConnections();
    // Neither pausing nor switching off data shortens the list; all six are expected below. Only
    // blocking the app empties it.
    store->setPaused(true);
    store->setDisabledPlugs({"data"});

    const QJsonArray listed = HubOverview::listResources(*store, app);
    // In "50% off" the percent sign becomes %25 and the space %20, giving 50%25%20off. The slash
    // in "a/b" becomes %2F, so the name stays one path segment. The descriptions use longer labels
    // for kind and environment than the lines in the overview.
    const QJsonArray expected = parsed(R"([
      {"uri": "tandemark://connection/50%25%20off", "name": "50% off", "description": "MySQL / MariaDB, Staging", "mimeType": "application/json"},
      {"uri": "tandemark://connection/a%2Fb", "name": "a/b", "description": "SQLite file, Development", "mimeType": "application/json"},
      {"uri": "tandemark://connection/build-box", "name": "build-box", "description": "SSH Server, Development", "mimeType": "application/json"},
      {"uri": "tandemark://connection/sessions", "name": "sessions", "description": "Redis, Staging, us-east-2", "mimeType": "application/json"},
      {"uri": "tandemark://connection/shop-db", "name": "shop-db", "description": "PostgreSQL, Production, eu-west-1", "mimeType": "application/json"},
      {"uri": "tandemark://connection/x%20y", "name": "x y", "description": "PostgreSQL, Development", "mimeType": "application/json"}
    ])").toArray();
    EXPECT_EQ(listed, expected);

    block(app);
    EXPECT_EQ(HubOverview::listResources(*store, app), QJsonArray());
}

TEST_F(OverviewResources, ReadsConnectionsByTheirListedUri)
{
    saveFixtureConnections();
    // Feeds each listed URI back into a read, so encoding in the list and decoding in the read
    // have to agree.
    for (const QJsonValue& record : HubOverview::listResources(*store, app)) {
        const QString uri = record.toObject().value("uri").toString();
        const QString name = record.toObject().value("name").toString();
        SCOPED_TRACE(uri.toStdString());
        const auto content = read(uri, app);
        ASSERT_TRUE(content);
        // The answer carries the URI as it was asked for, still encoded, not the decoded name.
        EXPECT_EQ(content->value("uri").toString(), uri);
        EXPECT_EQ(content->value("mimeType").toString(), QStringLiteral("application/json"));
        const QString text = content->value("text").toString();
        EXPECT_TRUE(text.contains('\n')) << "pretty-printed";
        EXPECT_EQ(parsed(text.toUtf8()).toObject().value("name").toString(), name);
        for (const Connection& c : store->connections()) {
            if (c.name == name) {
                // The text has to hold exactly what aiDescription() gives, so nothing else about
                // the connection slips in. Matching by name works because the fixture's names are
                // all different.
                EXPECT_EQ(parsed(text.toUtf8()).toObject(), c.aiDescription());
            }
        }
    }
    const auto slash = read(QStringLiteral("tandemark://connection/a%2Fb"), app);
    ASSERT_TRUE(slash);
    // Looks at the raw text, because parsing would hide the difference: JSON also allows a slash
    // to be written with a backslash before it.
    EXPECT_TRUE(slash->value("text").toString().contains(QStringLiteral("\"a/b\""))) << "slashes unescaped";
    // Six reads in the loop and one after it. Each asked the gate once and named no plug.
    EXPECT_EQ(gateAsked, QStringList(7, QStringLiteral("-")));
}

TEST_F(OverviewResources, ReadsThatAnswerNone)
{
    saveFixtureConnections();
    struct Case {
        QString uri;
        const char* why;
    };
    // Scheme, host and name are all compared with case. The byte FF can't occur in UTF-8, and "zz"
    // is not a pair of hex digits, so neither name can be decoded. An unencoded "a/b" is split at
    // the slash and no longer names the connection.
    const std::vector<Case> cases{
        {"tandemark://connection/Shop-DB", "name differs in case"},
        {"tandemark://connection/a/b", "unencoded slash reads another name"},
        {"tandemark://connection/gone-db", "tombstone"},
        {"tandemark://connection/", "no segment"},
        {"tandemark://connection", "no path"},
        {"tandemark://connection/%FF", "not UTF-8"},
        {"tandemark://connection/50%zz", "bad escape"},
        {"tandemark://db/sessions", "redis under db"},
        {"tandemark://db/build-box/users", "ssh under db"},
        {"tandemark://db/nothing", "unknown database"},
        {"tandemark://server/shop-db", "unknown host"},
        {"tandemark://Connection/shop-db", "host in another case"},
        {"Tandemark://connection/shop-db", "scheme in another case"},
        {"other://connection/shop-db", "foreign scheme"},
        {"tandemark://user@connection/shop-db", "user part"},
        {"not a uri at all", "unparsable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // A working summary is passed in, so the db rows fail because of the connection they name
        // and not for want of a database plug.
        EXPECT_FALSE(read(c.uri, app, summary())) << c.uri.toStdString();
    }
    // The refusals come before the summary is asked for, also for the Redis and SSH connections
    // under db.
    EXPECT_EQ(summaryCalls, 0);
}

TEST_F(OverviewResources, DatabaseSummaryCoversTheWholeDatabase)
{
    saveFixtureConnections();
    const auto whole = read(QStringLiteral("tandemark://db/shop-db"), app, summary());
    // The further segment doesn't narrow the summary: the text equals that of the whole database,
    // but the answer keeps the longer URI that was asked for.
    const auto table = read(QStringLiteral("tandemark://db/shop-db/orders"), app, summary());
    ASSERT_TRUE(whole);
    ASSERT_TRUE(table);
    EXPECT_EQ(whole->value("text").toString(), QStringLiteral("tables of shop-db"));
    EXPECT_EQ(whole->value("mimeType").toString(), QStringLiteral("text/plain"));
    EXPECT_EQ(whole->value("uri").toString(), QStringLiteral("tandemark://db/shop-db"));
    EXPECT_EQ(table->value("text"), whole->value("text"));
    EXPECT_EQ(table->value("uri").toString(), QStringLiteral("tandemark://db/shop-db/orders"));
    // A SQLite file counts as a database here too, and its encoded name is decoded as in
    // connection reads.
    EXPECT_TRUE(read(QStringLiteral("tandemark://db/a%2Fb"), app, summary()));
    // Three db reads so far, and each asked the gate on behalf of the data plug.
    EXPECT_EQ(gateAsked, QStringList(3, QStringLiteral("data")));

    // No database plug, or a summary that fails, is none.
    EXPECT_FALSE(read(QStringLiteral("tandemark://db/shop-db"), app));
    const HubOverview::SchemaSummary failing = [](Connection) -> QCoro::Task<std::optional<QString>> {
        co_return std::nullopt;
    };
    EXPECT_FALSE(read(QStringLiteral("tandemark://db/shop-db"), app, failing));

    // The data plug off stops db reads only.
    store->setDisabledPlugs({"data"});
    EXPECT_FALSE(read(QStringLiteral("tandemark://db/shop-db"), app, summary()));
    // Connection reads name no plug to the gate, so the switch that stopped the line above does
    // not touch them.
    EXPECT_TRUE(read(QStringLiteral("tandemark://connection/shop-db"), app, summary()));
}

TEST_F(OverviewResources, PausedOrBlockedReadsAreNone)
{
    saveFixtureConnections();
    const QStringList uris{"tandemark://connection/shop-db", "tandemark://db/shop-db"};
    store->setPaused(true);
    // Pausing leaves the list at six, while each read in the loop below is refused.
    EXPECT_EQ(HubOverview::listResources(*store, app).size(), 6);
    for (const QString& uri : uris)
        EXPECT_FALSE(read(uri, app, summary())) << uri.toStdString();
    // Resumed first, so the second round of refusals can come only from the block.
    store->setPaused(false);
    block(app);
    for (const QString& uri : uris)
        EXPECT_FALSE(read(uri, app, summary())) << uri.toStdString();
    // A refused db read must not reach the database plug at all.
    EXPECT_EQ(summaryCalls, 0);
    // Without a gate nothing is read.
    EXPECT_FALSE(QCoro::waitFor(HubOverview::readResource("tandemark://connection/shop-db", MCPClient{}, *store, {})));
}

TEST_F(OverviewResources, NoHostPortUserOrSecretIsShown)
{
    saveFixtureConnections();
    store->setPaused(false);
    QStringList shown;
    // Structured values are written out as compact JSON text, so one substring search covers them
    // and the plain texts alike.
    auto add = [&](const QJsonValue& value) { shown.append(QString::fromUtf8(tmk::json::writeCompact(value).value_or(""))); };
    add(*HubOverview::overviewText(*store, plugIds, version).structured);
    shown.append(HubOverview::overviewText(*store, plugIds, version).text);
    const MCPToolResult list = HubOverview::listConnections(*store, std::nullopt);
    add(*list.structured);
    shown.append(list.text);
    const QJsonArray resources = HubOverview::listResources(*store, app);
    add(resources);
    for (const QJsonValue& record : resources) {
        const auto content = read(record.toObject().value("uri").toString(), app);
        ASSERT_TRUE(content);
        shown.append(content->value("text").toString());
    }
    // Five from the overview, the connection list and the resource list, structured parts and
    // texts counted apart, and six from reading each resource. The count makes sure that the
    // search below covers all of them.
    ASSERT_EQ(shown.size(), 5 + 6);
    for (const QString& text : shown) {
        // A substring search, so a port number also counts when it is part of a longer text such
        // as host and port together.
        for (const QString& word : secretWords)
            EXPECT_FALSE(text.contains(word)) << word.toStdString();
    }
    // The password really is in the keyring, so the check above means something.
    EXPECT_EQ(QCoro::waitFor(tmk::Keychain::secret(*store->connection(shopID))), QString::fromLatin1(password));
}

} // namespace
