/*
 * Checks how a typed query leads to one connection, several or none, and how a single candidate is
 * scored. The two fixture tests are tables: a row holds input and expected answer, and a loop runs
 * the resolver over the rows. Outcomes are flattened to one text first, so a single comparison
 * covers the kind of outcome, the names and their order. The last test stands apart and scores an
 * accented name of its own.
 */
#include "state/TargetResolver.h"

#include <QUuid>

#include <gtest/gtest.h>

#include <vector>

using namespace tmk;
namespace TR = tmk::TargetResolver;

namespace {

Connection make(const char* name, ConnectionKind kind, Tier tier, const char* region = "")
{
    Connection c = Connection::make(QString::fromUtf8(name), kind);
    c.tier = tier;
    c.region = QString::fromUtf8(region);
    return c;
}

// The names of an outcome's connections, "none" for none: one text to compare in a table.
QString names(const TR::Outcome& outcome)
{
    if (const auto* found = std::get_if<TR::Found>(&outcome))
        return QStringLiteral("found ") + found->connection.name;
    if (const auto* ambiguous = std::get_if<TR::Ambiguous>(&outcome)) {
        QStringList list;
        for (const Connection& c : ambiguous->candidates)
            list.append(c.name);
        // The candidates keep the order the resolver gave them, so the list {main2, main1} must
        // read "ambiguous main,primary", without a blank after the comma.
        return QStringLiteral("ambiguous ") + list.join(QLatin1Char(','));
    }
    return QStringLiteral("none");
}

class TargetResolverTable : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so a change to these does not carry over.
    // Only a is both prod and eu; b shares its region and c its tier.
    Connection a = make("orders-db", ConnectionKind::Postgres, Tier::Prod, "eu");
    Connection b = make("orders-db-staging", ConnectionKind::Postgres, Tier::Staging, "eu");
    Connection c = make("cache", ConnectionKind::Redis, Tier::Prod, "us");
};

TEST_F(TargetResolverTable, ResolvesEachQueryAsWritten)
{
    Connection web1 = make("web-1", ConnectionKind::Ssh, Tier::Prod);
    Connection web2 = make("web-2", ConnectionKind::Ssh, Tier::Prod);
    // The copy keeps the id of web2 and differs only in the flag, so a row lists one of the two,
    // not both.
    Connection web2fav = web2;
    web2fav.favorite = true;
    Connection web1fav = web1;
    web1fav.favorite = true;
    Connection main1 = make("primary", ConnectionKind::Mysql, Tier::Dev);
    main1.aliases = {QStringLiteral("Main")};
    Connection main2 = make("main", ConnectionKind::Mysql, Tier::Dev);
    Connection shop = make("shop", ConnectionKind::Mysql, Tier::Dev);
    // It has the id of b, so a query with that UUID names a listed record that is marked deleted,
    // and the answer must still be none.
    Connection deletedB = b;
    deletedB.deleted = true;
    Connection tagged = make("alpha", ConnectionKind::Redis, Tier::Dev);
    tagged.tags = {QStringLiteral("billing team")};

    const auto any = std::optional<QSet<ConnectionKind>>();
    // An empty set is not the same as no value: `any` sets no filter on the kind, while this one
    // lets no kind through.
    const auto noKinds = std::optional<QSet<ConnectionKind>>(QSet<ConnectionKind>{});
    const auto sshOnly = std::optional<QSet<ConnectionKind>>(QSet<ConnectionKind>{ConnectionKind::Ssh});
    const auto postgresOnly = std::optional<QSet<ConnectionKind>>(QSet<ConnectionKind>{ConnectionKind::Postgres});
    struct Case {
        const char* what;
        QString query;
        QList<Connection> connections;
        std::optional<QSet<ConnectionKind>> kinds;
        QString expected;
    };
    // The UUID rows take their query from the fixture's ids at run time, so the table is built
    // inside the test.
    const std::vector<Case> cases = {
        {"tier and region beat a region alone", "prod eu", {a, b, c}, any, "found orders-db"},
        {"an exact name, trimmed and lower-cased", "  Orders-DB  ", {a, b, c}, any, "found orders-db"},
        {"an alias counts like the name", "MAIN", {main1, shop}, any, "found primary"},
        {"two exact answers tie in candidate order", "main", {main2, main1}, any, "ambiguous main,primary"},
        {"equal scores without a favourite tie", "web", {web1, web2}, any, "ambiguous web-1,web-2"},
        {"the only favourite among ties wins", "web", {web1, web2fav}, any, "found web-2"},
        {"two favourites still tie", "web", {web1fav, web2fav}, any, "ambiguous web-1,web-2"},
        {"pg names postgres", "pg", {a}, any, "found orders-db"},
        {"two letters never match loosely", "pg", {shop}, any, "none"},
        {"mariadb names mysql", "mariadb", {shop, a}, any, "found shop"},
        {"production names prod", "production", {b, a}, any, "found orders-db"},
        {"a part of a word matches loosely", "ord", {a, c}, any, "found orders-db"},
        {"stop words only, one candidate", "the database", {a}, any, "found orders-db"},
        {"stop words only, several", "my db", {a, b}, any, "ambiguous orders-db,orders-db-staging"},
        {"an empty query", "", {a, b}, any, "ambiguous orders-db,orders-db-staging"},
        {"blanks only", "   ", {c}, any, "found cache"},
        {"a UUID in upper case", b.id.toString(QUuid::WithoutBraces).toUpper(), {a, b, c}, any, "found orders-db-staging"},
        {"a UUID in lower case", b.id.toString(QUuid::WithoutBraces), {a, b, c}, any, "found orders-db-staging"},
        {"a deleted connection's UUID", b.id.toString(QUuid::WithoutBraces), {a, deletedB}, any, "none"},
        {"a UUID of a kind not allowed", c.id.toString(QUuid::WithoutBraces), {a, c}, postgresOnly, "none"},
        {"a UUID in braces is text", b.id.toString(QUuid::WithBraces), {a, b}, any, "none"},
        {"an empty set of kinds allows none", "orders-db", {a, b, c}, noKinds, "none"},
        {"a kind not allowed is never a candidate", "cache", {a, c}, sshOnly, "none"},
        {"a tag word", "billing", {c, tagged}, any, "found alpha"},
        {"words that match nothing", "zzz yyy", {a, b, c}, any, "none"},
    };
    for (const Case& row : cases)
        EXPECT_EQ(names(TR::resolve(row.query, row.connections, row.kinds)), row.expected) << row.what;
}

TEST_F(TargetResolverTable, ScoresAsTheWorkedExamplesSay)
{
    struct Case {
        const char* what;
        Connection connection;
        // Already split and in lower case, since score() is called here without resolve() in front
        // of it.
        QStringList tokens;
        qint64 score;
    };
    // The numbers fit 5 for the tier, 9 for the region, 4 for the kind, 10 for a name word and 20
    // more when every token matches. "prod eu" on a gives 5 + 9 + 20 = 34; c matches the tier
    // alone and stays at 5. "ord" gives 3 + 20 = 23. The connection named prod gives 10 + 20 = 30,
    // not 35 with its tier added.
    const std::vector<Case> cases = {
        {"tier, region and the bonus", a, {"prod", "eu"}, 34},
        {"region only, no bonus", b, {"prod", "eu"}, 9},
        {"tier only, no bonus", c, {"prod", "eu"}, 5},
        {"duplicate tokens count twice", a, {"prod", "prod"}, 30},
        {"the loose match", a, {"ord"}, 23},
        {"a name word that is also the tier counts once", make("prod", ConnectionKind::Redis, Tier::Prod), {"prod"}, 30},
        {"kind and tier of a two-word query", a, {"prod", "postgres"}, 29},
    };
    for (const Case& row : cases)
        EXPECT_EQ(TR::score(row.connection, row.tokens), row.score) << row.what;
}

TEST(TargetResolver, LooseMatchCountsCharactersNotCodeUnits)
{
    // "cafe" + combining acute: the token "fé" is two characters though three code units, so it
    // gets no loose points; "afé" is three characters and does.
    Connection accented = Connection::make(QStringLiteral("cafe\u0301"), ConnectionKind::Redis);
    // Nought, not 20: a token that earns no points does not count as matched, so the bonus stays
    // away too.
    EXPECT_EQ(TR::score(accented, {QStringLiteral("fe\u0301")}), 0);
    EXPECT_EQ(TR::score(accented, {QStringLiteral("afe\u0301")}), 23);
}

} // namespace
