/*
 * Holds the stored form of a connection and the texts derived from it. Decoding goes through
 * fromJson, fromJsonValue and a shared table helper, while make is the other way in and gives a
 * new connection the defaults of its kind. The derived side covers the enum tables, the address
 * shown, the search words and the description handed to AI apps. Most tests run a table of rows in
 * one loop under SCOPED_TRACE, so a failure names its row. The enum tables are compared with the
 * public lists by index, so the order of those lists is part of what is checked.
 */
#include "state/Connection.h"
#include "state/RecordCheck.h"

#include "platform/Json.h"

#include <QDir>
#include <QJsonArray>

#include <tuple>

#include <gtest/gtest.h>

using namespace tmk;
using tmk::test::DecodeCase;

namespace {

// The written form of a connection decoded from {}, less its fresh id and time.
constexpr const char* emptyConnection =
    R"({"aliases":[],"auth":"password","database":"","deleted":false,"favorite":false,"host":"",)"
    R"("kind":"ssh","name":"Untitled","notes":"","port":0,"readOnly":false,"region":"",)"
    R"("sshConfigHost":"","tags":[],"tier":"dev","useTLS":false,"username":"","username2":""})";

// An id and a time are made anew for a record that lacks them, so no fixed text could spell them
// out; they are named here and kept out of emptyConnection.
const test::FreshKeys connectionFresh{{"id"}, {"updatedAt"}, {}};

} // namespace

// Lenient covers absent, null and unknown keys: the first two take the default and an unknown one,
// such as "colour", is dropped. A key that is present with the wrong type or an unknown word fails
// the whole record; it does not fall back to the default.
TEST(ConnectionModel, DecodesLenientlyAndWritesEveryKey)
{
    // Each row gives a label, the stored text and the keys in which the result differs from
    // emptyConnection; nullptr means that decoding must fail. So {"kind":"redis"} as an
    // expectation stands for the full empty record with the kind changed, port 0 and auth
    // "password" included, although make would give Redis port 6379.
    const std::vector<DecodeCase> cases = {
        {"empty object takes every absent default", "{}", "{}"},
        {"null counts as absent",
         R"({"id":null,"name":null,"kind":null,"tier":null,"port":null,"aliases":null,"auth":null,)"
         R"("keyID":null,"passwordItemID":null,"viaSSH":null,"readOnly":null,"updatedAt":null})",
         "{}"},
        {"a full record keeps every field; ids come out upper case",
         R"({"id":"0f8a2c1e-3b4d-4e5f-8a9b-0c1d2e3f4a5b","name":"orders","kind":"postgres","tier":"prod",)"
         R"("region":"eu","aliases":["db","main db"],"tags":["sales"],"host":"db1.internal","port":6432,)"
         R"("username":"app","database":"orders","auth":"vaultPassword",)"
         R"("keyID":"11111111-2222-3333-4444-555555555555","passwordItemID":"aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee",)"
         R"("viaSSH":"99999999-8888-7777-6666-555555555555","sshConfigHost":"bastion","username2":"x",)"
         R"("readOnly":true,"useTLS":true,"favorite":true,"notes":"main shop","updatedAt":"2025-01-02T03:04:05Z",)"
         R"("deleted":true})",
         R"({"id":"0F8A2C1E-3B4D-4E5F-8A9B-0C1D2E3F4A5B","name":"orders","kind":"postgres","tier":"prod",)"
         R"("region":"eu","aliases":["db","main db"],"tags":["sales"],"host":"db1.internal","port":6432,)"
         R"("username":"app","database":"orders","auth":"vaultPassword",)"
         R"("keyID":"11111111-2222-3333-4444-555555555555","passwordItemID":"AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE",)"
         R"("viaSSH":"99999999-8888-7777-6666-555555555555","sshConfigHost":"bastion","username2":"x",)"
         R"("readOnly":true,"useTLS":true,"favorite":true,"notes":"main shop","updatedAt":"2025-01-02T03:04:05Z",)"
         R"("deleted":true})"},
        {"a stored kind keeps port 0 and auth password: defaults of a new connection do not apply",
         R"({"kind":"redis","colour":"red"})", R"({"kind":"redis"})"},
        {"a date in another zone is written in UTC", R"({"updatedAt":"2025-01-02T05:04:05+02:00"})",
         R"({"updatedAt":"2025-01-02T03:04:05Z"})"},
        {"unknown kind", R"({"kind":"ftp"})", nullptr},
        {"kind in other case", R"({"kind":"Postgres"})", nullptr},
        {"unknown tier", R"({"tier":"production"})", nullptr},
        {"unknown auth", R"({"auth":"Password"})", nullptr},
        {"port as text", R"({"port":"22"})", nullptr},
        {"port with a fraction", R"({"port":22.5})", nullptr},
        {"name as number", R"({"name":5})", nullptr},
        {"alias that is not text", R"({"aliases":["a",1]})", nullptr},
        {"tags not a list", R"({"tags":"a"})", nullptr},
        {"flag as text", R"({"readOnly":"true"})", nullptr},
        {"date with a fraction of a second", R"({"updatedAt":"2025-01-02T03:04:05.123Z"})", nullptr},
        {"date without a zone", R"({"updatedAt":"2025-01-02T03:04:05"})", nullptr},
        {"id that is no UUID", R"({"id":"not-a-uuid"})", nullptr},
        {"vault reference as number", R"({"keyID":7})", nullptr},
        {"a list is no record", "[]", nullptr},
    };
    // emptyConnection has no keyID, passwordItemID or viaSSH, because a reference that is not set
    // is left out of the written form instead of being written as null or empty text.
    test::checkDecodeTable<Connection>(cases, emptyConnection, connectionFresh);
}

// The default id has to be drawn at each call. One shared value would make two records without an
// id look like the same connection.
TEST(ConnectionModel, EachDecodingOfAnEmptyObjectGetsItsOwnId)
{
    const auto first = Connection::fromJson({});
    const auto second = Connection::fromJson({});
    // ASSERT and not EXPECT, because the lines below reach into both results, and those hold a
    // connection only if decoding succeeded.
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_NE(first->id, second->id);
    // Being different is not enough, since one of the two ids could still be null.
    EXPECT_FALSE(first->id.isNull());
}

// The first problem in the order the record is read is the one named, wherever its key stands in
// the text; a key given twice counts once, as its last value.
TEST(ConnectionModel, KeyOrderAndRepeatsDoNotChangeWhatIsRead)
{
    // Each row sets exactly one of failingKey and name, so it either names the key to blame or the
    // name that must come out.
    struct Case {
        const char* label;
        const char* stored;
        const char* failingKey; // nullptr: decodes, with `name`
        const char* name;
    };
    // The first two rows carry the same two faults in swapped order, and both must blame "name"; a
    // decoder that walked the text would blame "tier" in the first. The bad values "nope",
    // "secret-1" and "secret-2" are also there to be searched for in the error message.
    const std::vector<Case> cases = {
        {"name read before tier, tier first in the text", R"({"tier":"nope","name":5})", "name", nullptr},
        {"name read before tier, name first in the text", R"({"name":5,"tier":"nope"})", "name", nullptr},
        {"id read before the date", R"({"updatedAt":"secret-1","id":"secret-2"})", "id", nullptr},
        {"the last of a repeated key holds", R"({"name":7,"name":"orders"})", nullptr, "orders"},
        {"a bad last value of a repeated key fails", R"({"name":"orders","name":7})", "name", nullptr},
        {"every key in reverse order", R"({"username":"u","tier":"prod","port":5,"name":"n","kind":"redis","id":null})",
         nullptr, "n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The record has to come from text here: a QJsonObject holds a key once, so a repeated key
        // can be tried out only by way of the parser.
        const auto stored = json::parse(QByteArray(c.stored));
        ASSERT_TRUE(stored.ok());
        const auto decoded = Connection::fromJsonValue(*stored);
        if (c.failingKey) {
            ASSERT_FALSE(decoded.ok());
            const QString message = decoded.error().message;
            // The message must say which sort of record failed as well as which key.
            EXPECT_TRUE(message.contains(QStringLiteral("connection"))) << message.toStdString();
            // The key is searched for with its quotes, so that the bare word "name" somewhere in
            // the sentence does not count as naming the key.
            EXPECT_TRUE(message.contains(QLatin1Char('"') + QLatin1String(c.failingKey) + QLatin1Char('"')))
                << message.toStdString();
            // The message may name the key but must not repeat the value stored under it, which
            // could be private text that would then end up wherever the error is shown or logged.
            EXPECT_FALSE(message.contains(QStringLiteral("secret"))) << message.toStdString();
            EXPECT_FALSE(message.contains(QStringLiteral("nope"))) << message.toStdString();
        } else {
            ASSERT_TRUE(decoded.ok()) << decoded.error().message.toStdString();
            EXPECT_EQ(decoded->name, QString::fromUtf8(c.name));
        }
    }
}

// Everything is compared through operator==, so a field added to Connection is covered by this
// test only if the operator compares it and the field is given a value other than its default
// here.
TEST(ConnectionModel, RoundTripKeepsEverythingButFractionsOfSeconds)
{
    Connection c = Connection::make(QStringLiteral("cache"), ConnectionKind::Redis);
    c.tier = Tier::Staging;
    c.aliases = {QStringLiteral("sessions")};
    c.viaSSH = QUuid::createUuid();
    // The 987 milliseconds are there to be lost: the written date stops at whole seconds, as the
    // decode table shows by refusing a date with a fraction.
    c.updatedAt = QDateTime(QDate(2025, 6, 7), QTime(8, 9, 10, 987), Qt::UTC);

    const auto back = Connection::fromJson(c.toJson());
    ASSERT_TRUE(back.ok()) << back.error().message.toStdString();
    // Equality takes the time down to the millisecond, so a connection stamped with the current
    // time does not equal its own stored copy unless the fraction is cut first.
    EXPECT_NE(*back, c) << "the milliseconds are gone, so the copies differ";
    // With the time set back to 08:09:10.000 nothing else may differ, so the next comparison
    // covers the other fields of the round trip at once.
    c.updatedAt = QDateTime(QDate(2025, 6, 7), QTime(8, 9, 10), Qt::UTC);
    EXPECT_EQ(*back, c);
    // Equal connections must hash alike, or a QHash or QSet would fail to find one by its equal.
    EXPECT_EQ(qHash(*back), qHash(c));
    EXPECT_FALSE(c.toJson().contains(QStringLiteral("keyID")));
    EXPECT_FALSE(c.toJson().contains(QStringLiteral("passwordItemID")));
    // Compared with json::uuidText because QUuid::toString would give braces and lower case, while
    // the stored form has upper case and no braces.
    EXPECT_EQ(c.toJson().value(QStringLiteral("viaSSH")).toString(), json::uuidText(*c.viaSSH));

    // A change of updatedAt alone, by one second, already makes two connections unequal.
    Connection later = c;
    later.updatedAt = later.updatedAt.addSecs(1);
    EXPECT_NE(later, c);
}

// Ties each kind to its stored word, its display texts, its group and the defaults of a new
// connection. A new kind needs a row here, at the same place as in allConnectionKinds.
TEST(ConnectionModel, KindTable)
{
    // raw is the word used in the stored record. port and auth are what make must fill in for the
    // kind; a decoded record does not receive them.
    struct Row {
        ConnectionKind kind;
        const char* raw;
        const char* title;
        const char* shortName;
        const char* symbol;
        ConnectionGroup group;
        qint64 port;
        AuthMethod auth;
    };
    // Port 0 means that there is no port, as for SQLite, which opens a file. The default auth
    // follows the kind as well: SSH starts with SshConfig, SQLite and Memcached with None, the
    // others with Password.
    const std::vector<Row> rows = {
        {ConnectionKind::Ssh, "ssh", "SSH Server", "SSH", "server.rack", ConnectionGroup::Servers, 22,
         AuthMethod::SshConfig},
        {ConnectionKind::Mysql, "mysql", "MySQL / MariaDB", "MySQL", "cylinder.split.1x2", ConnectionGroup::Databases,
         3306, AuthMethod::Password},
        {ConnectionKind::Postgres, "postgres", "PostgreSQL", "Postgres", "cylinder.split.1x2",
         ConnectionGroup::Databases, 5432, AuthMethod::Password},
        {ConnectionKind::Sqlite, "sqlite", "SQLite file", "SQLite", "doc.text", ConnectionGroup::Databases, 0,
         AuthMethod::None},
        {ConnectionKind::Redis, "redis", "Redis", "Redis", "bolt.horizontal", ConnectionGroup::Caches, 6379,
         AuthMethod::Password},
        {ConnectionKind::Memcached, "memcached", "Memcached", "Memcached", "memorychip", ConnectionGroup::Caches,
         11211, AuthMethod::None},
        {ConnectionKind::Elasticsearch, "elasticsearch", "Elasticsearch / OpenSearch", "Elasticsearch",
         "magnifyingglass", ConnectionGroup::Search, 9200, AuthMethod::Password},
        {ConnectionKind::S3, "s3", "S3 / R2 storage", "S3", "archivebox", ConnectionGroup::Storage, 443,
         AuthMethod::Password},
    };
    // Must stop the test on a mismatch: the loop uses one index for both lists, so a shorter
    // allConnectionKinds would be read past its end and a longer one would hold kinds without a
    // row.
    ASSERT_EQ(rows.size(), allConnectionKinds.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.raw);
        EXPECT_EQ(allConnectionKinds[i], row.kind) << "kinds list in table order";
        EXPECT_EQ(rawValue(row.kind), QString::fromLatin1(row.raw));
        EXPECT_EQ(connectionKindFromRawValue(QString::fromLatin1(row.raw)), row.kind);
        // Stored words are matched with their case, so "SSH" finds nothing. The check works for
        // every row because each word has a letter to change, even "s3".
        EXPECT_EQ(connectionKindFromRawValue(QString::fromLatin1(row.raw).toUpper()), std::nullopt);
        EXPECT_EQ(title(row.kind), QString::fromUtf8(row.title));
        EXPECT_EQ(shortName(row.kind), QString::fromUtf8(row.shortName));
        EXPECT_EQ(symbol(row.kind), QString::fromUtf8(row.symbol));
        EXPECT_EQ(group(row.kind), row.group);
        EXPECT_EQ(defaultPort(row.kind), row.port);

        // Only the port and the auth method may depend on the kind. Tier Dev, unset references and
        // cleared flags are the same for all of them.
        const Connection made = Connection::make(QStringLiteral("n"), row.kind);
        EXPECT_EQ(made.name, QStringLiteral("n"));
        EXPECT_EQ(made.kind, row.kind);
        EXPECT_EQ(made.port, row.port);
        EXPECT_EQ(made.auth, row.auth);
        EXPECT_EQ(made.tier, Tier::Dev);
        EXPECT_FALSE(made.keyID || made.passwordItemID || made.viaSSH);
        EXPECT_FALSE(made.readOnly || made.useTLS || made.favorite || made.deleted);
    }
    // The same name and kind twice still give two connections, because the id is drawn at each
    // call.
    EXPECT_NE(Connection::make(QStringLiteral("a"), ConnectionKind::Ssh).id,
              Connection::make(QStringLiteral("a"), ConnectionKind::Ssh).id);
}

// The stored words of these enums are part of the saved records, so changing one would make
// existing records fail to decode.
TEST(ConnectionModel, TierGroupAndAuthTables)
{
    const std::vector<std::tuple<Tier, const char*, const char*>> tiers = {
        {Tier::Dev, "dev", "Development"}, {Tier::Staging, "staging", "Staging"}, {Tier::Prod, "prod", "Production"}};
    // Table and list are read with the same index, so the rows must stand in the order of
    // allTiers.
    for (size_t i = 0; i < tiers.size(); ++i) {
        const auto& [tier, raw, text] = tiers[i];
        SCOPED_TRACE(raw);
        EXPECT_EQ(allTiers[i], tier);
        EXPECT_EQ(rawValue(tier), QString::fromLatin1(raw));
        EXPECT_EQ(tierFromRawValue(QString::fromLatin1(raw)), tier);
        EXPECT_EQ(title(tier), QString::fromLatin1(text));
    }
    // "production" is the display title in lower case, not the stored word "prod"; titles are not
    // accepted as input.
    EXPECT_EQ(tierFromRawValue(QStringLiteral("production")), std::nullopt);

    using K = ConnectionKind;
    // Every kind belongs to one group: the lists hold 1 + 3 + 2 + 1 + 1 = 8 kinds, the same eight
    // as in KindTable and in the same order.
    const std::vector<std::tuple<ConnectionGroup, const char*, const char*, QList<K>>> groups = {
        {ConnectionGroup::Servers, "servers", "Servers", {K::Ssh}},
        {ConnectionGroup::Databases, "databases", "Databases", {K::Mysql, K::Postgres, K::Sqlite}},
        {ConnectionGroup::Caches, "caches", "Caches", {K::Redis, K::Memcached}},
        {ConnectionGroup::Search, "search", "Search", {K::Elasticsearch}},
        {ConnectionGroup::Storage, "storage", "Storage", {K::S3}},
    };
    for (size_t i = 0; i < groups.size(); ++i) {
        const auto& [g, raw, text, kinds] = groups[i];
        SCOPED_TRACE(raw);
        EXPECT_EQ(allConnectionGroups[i], g);
        EXPECT_EQ(rawValue(g), QString::fromLatin1(raw));
        EXPECT_EQ(connectionGroupFromRawValue(QString::fromLatin1(raw)), g);
        EXPECT_EQ(title(g), QString::fromLatin1(text));
        // QList compares element by element, so the order of the kinds within a group counts too.
        EXPECT_EQ(connectionKinds(g), kinds);
    }

    // These words are stored in camel case and matched as written, which is why "Password" is
    // refused in the decode table.
    const std::vector<std::pair<AuthMethod, const char*>> auths = {{AuthMethod::Password, "password"},
                                                                   {AuthMethod::VaultPassword, "vaultPassword"},
                                                                   {AuthMethod::VaultKey, "vaultKey"},
                                                                   {AuthMethod::SshConfig, "sshConfig"},
                                                                   {AuthMethod::None, "none"}};
    for (size_t i = 0; i < auths.size(); ++i) {
        SCOPED_TRACE(auths[i].second);
        EXPECT_EQ(allAuthMethods[i], auths[i].first);
        EXPECT_EQ(rawValue(auths[i].first), QString::fromLatin1(auths[i].second));
        EXPECT_EQ(authMethodFromRawValue(QString::fromLatin1(auths[i].second)), auths[i].first);
    }
}

// Which fields make up the address depends on the kind: SQLite shows the database path, S3 the
// host and the bucket, the others host and port, with "localhost" for an empty host. A port is
// shown only if it is above 0 and not the default, so MySQL hides 3306 and shows 3307.
TEST(ConnectionModel, DisplayAddress)
{
    // Asked for at run time so that the rows hold for whichever account runs the tests. The row
    // with home + "x/app.db" shows why a plain prefix test is not enough: the home path must end
    // at a separator before "~" may replace it.
    const QString home = QDir::homePath();
    struct Row {
        const char* label;
        ConnectionKind kind;
        QString host;
        qint64 port;
        QString database;
        AuthMethod auth;
        QString sshConfigHost;
        QString expected;
    };
    const auto A = AuthMethod::Password;
    const std::vector<Row> rows = {
        {"mysql port 0", ConnectionKind::Mysql, "db1", 0, "", A, "", "db1"},
        {"mysql default port", ConnectionKind::Mysql, "db1", 3306, "", A, "", "db1"},
        {"mysql other port", ConnectionKind::Mysql, "db1", 3307, "", A, "", "db1:3307"},
        {"mysql no host", ConnectionKind::Mysql, "", 0, "", A, "", "localhost"},
        {"mysql no host other port", ConnectionKind::Mysql, "", 3307, "", A, "", "localhost:3307"},
        {"negative port shows none", ConnectionKind::Redis, "cache", -5, "", A, "", "cache"},
        {"s3 secure scheme and bucket", ConnectionKind::S3, "https://s3.example.com", 0, "logs", A, "",
         "s3.example.com / logs"},
        {"s3 plain scheme kept", ConnectionKind::S3, "http://minio.local:9000", 0, "logs", A, "",
         "http://minio.local:9000 / logs"},
        {"s3 without bucket", ConnectionKind::S3, "https://s3.example.com", 0, "", A, "", "s3.example.com"},
        {"s3 ignores the port", ConnectionKind::S3, "https://r2.example.com", 8443, "", A, "", "r2.example.com"},
        {"sqlite in home", ConnectionKind::Sqlite, "", 0, home + "/data/app.db", AuthMethod::None, "",
         "~/data/app.db"},
        {"sqlite beside a folder named like home", ConnectionKind::Sqlite, "", 0, home + "x/app.db",
         AuthMethod::None, "", home + "x/app.db"},
        {"sqlite elsewhere", ConnectionKind::Sqlite, "", 0, "/srv/app.db", AuthMethod::None, "", "/srv/app.db"},
        {"ssh alias without host", ConnectionKind::Ssh, "", 0, "", AuthMethod::SshConfig, "web-1", "web-1"},
        {"ssh alias with host", ConnectionKind::Ssh, "10.0.0.5", 22, "", AuthMethod::SshConfig, "web-1", "10.0.0.5"},
        {"ssh alias with host other port", ConnectionKind::Ssh, "10.0.0.5", 2222, "", AuthMethod::SshConfig, "web-1",
         "10.0.0.5:2222"},
        {"ssh alias but password auth", ConnectionKind::Ssh, "", 0, "", AuthMethod::Password, "web-1", "localhost"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // make fills in the port and auth of the kind, so both are overwritten below. Otherwise
        // the row with port 0 would really be run with 3306.
        Connection c = Connection::make(QStringLiteral("x"), row.kind);
        c.host = row.host;
        c.port = row.port;
        c.database = row.database;
        c.auth = row.auth;
        c.sshConfigHost = row.sshConfigHost;
        EXPECT_EQ(c.displayAddress(), row.expected);
    }
}

// Terms come out in lower case, so a search has to lower its own text before comparing. The order
// is fixed as well: name, region, kind, tier, host, config alias, aliases, tags.
TEST(ConnectionModel, SearchTerms)
{
    struct Row {
        const char* label;
        Connection connection;
        QStringList expected;
    };
    // The kind gives two terms, its stored word and its short name, and for Postgres both become
    // "postgres". The title "PostgreSQL" is not among the terms.
    Connection orders = Connection::make(QStringLiteral("Orders"), ConnectionKind::Postgres);
    orders.tier = Tier::Prod;

    Connection full = Connection::make(QStringLiteral("Web Front"), ConnectionKind::Ssh);
    full.region = QStringLiteral("EU-West");
    full.host = QStringLiteral("Web1.Example.com");
    full.sshConfigHost = QStringLiteral("web-1");
    // The empty database and the empty second alias must leave no blank term behind, since an
    // empty text is contained in every other text and would match any search.
    full.database = QStringLiteral("");
    // "Front" and "front" turn into the same term and both stay, as the list is not made unique.
    full.aliases = {QStringLiteral("Front"), QStringLiteral(""), QStringLiteral("front")};
    full.tags = {QStringLiteral("Public")};
    // User name and notes are filled in so that the row fails if either of them ever becomes a
    // search term.
    full.username = QStringLiteral("deploy");
    full.notes = QStringLiteral("secret-free note");

    const std::vector<Row> rows = {
        {"orders postgres prod", orders,
         {QStringLiteral("orders"), QStringLiteral("postgres"), QStringLiteral("postgres"), QStringLiteral("prod")}},
        {"every source, in order, duplicates kept, user and notes left out", full,
         {QStringLiteral("web front"), QStringLiteral("eu-west"), QStringLiteral("ssh"), QStringLiteral("ssh"),
          QStringLiteral("dev"), QStringLiteral("web1.example.com"), QStringLiteral("web-1"), QStringLiteral("front"),
          QStringLiteral("front"), QStringLiteral("public")}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(row.connection.searchTerms(), row.expected);
    }
}

// aiDescription is a form of its own, apart from toJson. It gives name, kind, environment and
// readOnly in both rows and adds the other keys only when they hold something.
TEST(ConnectionModel, AiDescriptionShowsNoAccessDetails)
{
    Connection bare = Connection::make(QStringLiteral("cache"), ConnectionKind::Redis);
    // Everything that must never reach an AI app is filled in.
    bare.host = QStringLiteral("10.1.2.3");
    // Deliberately not the Redis default of 6379, so the row would also catch a description that
    // shows only unusual ports.
    bare.port = 6380;
    bare.username = QStringLiteral("admin");
    bare.auth = AuthMethod::VaultPassword;
    bare.passwordItemID = QUuid::createUuid();
    bare.keyID = QUuid::createUuid();
    bare.viaSSH = QUuid::createUuid();
    bare.sshConfigHost = QStringLiteral("jump");
    // Reads like a region on purpose: the first row expects no "region" key, so this field must
    // not be passed on under that name either.
    bare.username2 = QStringLiteral("eu-central-1");

    // Copied from the filled-in bare connection, so the second row checks the optional keys while
    // all access details are still set.
    Connection described = bare;
    described.tier = Tier::Prod;
    described.readOnly = true;
    described.region = QStringLiteral("eu");
    described.aliases = {QStringLiteral("sessions")};
    described.tags = {QStringLiteral("web")};
    // "0" is a text with content, not an empty value, so the key must appear; a test for a number
    // above zero would wrongly drop it.
    described.database = QStringLiteral("0");
    described.notes = QStringLiteral("keys expire daily");

    struct Row {
        const char* label;
        Connection connection;
        const char* expected;
    };
    const std::vector<Row> rows = {
        {"exactly four keys when the rest is empty", bare,
         R"({"environment":"dev","kind":"redis","name":"cache","readOnly":false})"},
        {"the optional keys when they hold something", described,
         R"({"aliases":["sessions"],"database":"0","environment":"prod","kind":"redis","name":"cache",)"
         R"("notes":"keys expire daily","readOnly":true,"region":"eu","tags":["web"]})"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // The whole text is compared, so an extra key fails the row just as a missing one does.
        // The tier goes out under the key "environment".
        EXPECT_EQ(test::show(row.connection.aiDescription()), QString::fromLatin1(row.expected));
    }
}
