/*
 * Opens links on a Router and compares the section, selected event, selected connection and two
 * flags that result. Most of the work is in one table: each row starts from a fresh router with
 * known values, so a field that a link should leave alone is checked as strictly as one it should
 * change. Connections come from one Store shared by the tests in this group, because links may
 * name a connection by its name as well as by its id. Two further tests cover several links in a
 * row and the order of the change signals.
 */
#include "state/Store.h"
#include "support/MemoryKeyValueStore.h"
#include "ui/shell/Router.h"

#include <QTemporaryDir>

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tmk {
namespace {

const QUuid kStart = QUuid::fromString(QStringLiteral("11111111-1111-4111-8111-111111111111"));
const QUuid kConnectionStart = QUuid::fromString(QStringLiteral("22222222-2222-4222-8222-222222222222"));
// Upper-case text on purpose: the links carry it as written or in lower case, and both must parse
// to the same kEventId.
const QString kEvent = QStringLiteral("0B5F3C2A-6F0E-4E55-9E32-6A1D2B3C4D5E");
const QUuid kEventId = QUuid::fromString(kEvent);
const QUuid kProdA = QUuid::fromString(QStringLiteral("33333333-3333-4333-8333-333333333333"));
const QUuid kProdB = QUuid::fromString(QStringLiteral("44444444-4444-4444-8444-444444444444"));
const QUuid kStaging = QUuid::fromString(QStringLiteral("55555555-5555-4555-8555-555555555555"));

Connection connectionNamed(const QUuid& id, const QString& name)
{
    Connection connection;
    connection.id = id;
    connection.name = name;
    return connection;
}

// A Store of its own: a deleted "prod db" first, then two that share the name, in that order.
Store& fixtureStore()
{
    // Both statics are set up by the first call and shared by later ones, so the store's contents
    // are fixed for the whole run and no test should change them.
    static QTemporaryDir folder;
    static Store* store = [] {
        Store::Options options;
        options.dataFolder = folder.path();
        options.keyValueStore = new test::MemoryKeyValueStore();
        options.syncSwitch = [] { return std::optional<bool>(false); };
        auto* made = new Store(std::move(options));
        // The deleted entry gets a random id that no row expects. As it stands first in the list,
        // a name lookup that accepted deleted connections would return that id and fail the rows
        // for the name.
        Connection gone = connectionNamed(QUuid::createUuid(), "prod db");
        gone.deleted = true;
        made->setAllConnections({gone, connectionNamed(kProdA, "Prod DB"), connectionNamed(kProdB, "PROD db"),
                                 connectionNamed(kStaging, "staging")});
        return made;
    }();
    return *store;
}

// A plain function, so it can be handed to Router::Options as the source of connections.
QList<Connection> fixtureConnections()
{
    return fixtureStore().connections();
}

// The table fills this by position, so reordering the members would silently change what the rows
// mean, above all for the two bools.
struct Fields {
    std::optional<AppSection> section;
    std::optional<QUuid> eventID;
    std::optional<QUuid> connectionID;
    bool replay;
    bool addConnection;
};

// From a start state that every row can be seen to change: activity, an event, a connection.
std::unique_ptr<Router> startedRouter()
{
    // replay and addConnection are left at their initial false, so a row that expects true shows
    // that the link set it.
    auto router = std::make_unique<Router>(Router::Options{fixtureConnections});
    router->setSection(AppSection::Plugs);
    router->setEventID(kStart);
    router->setConnectionID(kConnectionStart);
    return router;
}

TEST(Router, LinksSetTheFields)
{
    const auto S = [](AppSection s) { return std::optional<AppSection>(s); };
    // Marks an id that the link must clear, in contrast to kStart and kConnectionStart, which mark
    // an id it must leave alone.
    const std::optional<QUuid> none;
    struct Row {
        QString url;
        Fields expected;
    };
    const QString t = QStringLiteral("tandemark://");
    // Names match without regard to case and the first live match wins: "Prod DB" gives kProdA
    // although kProdB also fits. Names are decoded twice, so Prod%2520DB becomes Prod%20DB and
    // then Prod DB. An id is taken as given, even when no connection has it, while an unknown name
    // clears the selection. Section names and hosts are case-sensitive, and unknown ones lead to
    // Home. Event ids must be bare: QUuid itself would accept braces, yet the row with braces
    // expects none. Empty path segments are skipped and text after the id's segment is ignored.
    const QList<Row> rows{
        // The hosts, in order.
        {t + "approvals/" + kEvent, {S(AppSection::Approvals), kEventId, kConnectionStart, false, false}},
        {t + "approve/" + kEvent.toLower(), {S(AppSection::Approvals), kEventId, kConnectionStart, false, false}},
        {t + "approvals", {S(AppSection::Approvals), none, kConnectionStart, false, false}},
        {t + "activity/" + kEvent, {S(AppSection::Activity), kEventId, kConnectionStart, false, false}},
        {t + "activity/not-a-uuid", {S(AppSection::Activity), none, kConnectionStart, false, false}},
        {t + "replay/" + kEvent, {S(AppSection::Activity), kEventId, kConnectionStart, true, false}},
        {t + "connection/" + kProdB.toString(QUuid::WithoutBraces), {S(AppSection::Connections), kStart, kProdB, false, false}},
        {t + "connections/99999999-9999-4999-8999-999999999999",
         {S(AppSection::Connections), kStart, QUuid::fromString(QStringLiteral("99999999-9999-4999-8999-999999999999")), false, false}},
        {t + "connection/Prod%20DB", {S(AppSection::Connections), kStart, kProdA, false, false}},
        {t + "connection/Prod%2520DB", {S(AppSection::Connections), kStart, kProdA, false, false}},
        {t + "connection/nobody", {S(AppSection::Connections), kStart, none, false, false}},
        {t + "section/vault", {S(AppSection::Vault), kStart, kConnectionStart, false, false}},
        {t + "section/Vault", {S(AppSection::Home), kStart, kConnectionStart, false, false}},
        {t + "section", {S(AppSection::Home), kStart, kConnectionStart, false, false}},
        {t + "new-connection", {S(AppSection::Connections), kStart, kConnectionStart, false, true}},
        {t + "vault", {S(AppSection::Vault), kStart, kConnectionStart, false, false}},
        {t + "settings", {S(AppSection::Home), kStart, kConnectionStart, false, false}},
        {t + "Activity", {S(AppSection::Home), kStart, kConnectionStart, false, false}},
        {QStringLiteral("tandemark:activity"), {S(AppSection::Home), kStart, kConnectionStart, false, false}},
        // Foreign or upper-case schemes change nothing.
        {QStringLiteral("TANDEMARK://activity/") + kEvent, {S(AppSection::Plugs), kStart, kConnectionStart, false, false}},
        {QStringLiteral("https://activity/") + kEvent, {S(AppSection::Plugs), kStart, kConnectionStart, false, false}},
        {QStringLiteral("no scheme at all"), {S(AppSection::Plugs), kStart, kConnectionStart, false, false}},
        // The argument: bad escapes, braces, trailing text, query and fragment.
        {t + "activity/%zz", {S(AppSection::Activity), none, kConnectionStart, false, false}},
        {t + "connection/%zz", {S(AppSection::Connections), kStart, none, false, false}},
        {t + "activity/{" + kEvent + "}", {S(AppSection::Activity), none, kConnectionStart, false, false}},
        {t + "activity/" + kEvent + "XX", {S(AppSection::Activity), none, kConnectionStart, false, false}},
        {t + "activity/" + kEvent + "?x=1#top", {S(AppSection::Activity), kEventId, kConnectionStart, false, false}},
        {t + "activity//" + kEvent + "/more", {S(AppSection::Activity), kEventId, kConnectionStart, false, false}},
        {t + "section/vault?x#y", {S(AppSection::Vault), kStart, kConnectionStart, false, false}},
        {t + "vault#frag", {S(AppSection::Vault), kStart, kConnectionStart, false, false}},
    };
    for (const Row& row : rows) {
        // A new router for each row keeps one link's result from becoming the next one's start.
        const auto router = startedRouter();
        router->open(row.url);
        // Streamed into each failure message, since otherwise a failed row could not be told from
        // the others; the stream takes a std::string, not a QString.
        const std::string url = row.url.toStdString();
        EXPECT_EQ(router->section(), row.expected.section) << url;
        EXPECT_EQ(router->eventID(), row.expected.eventID) << url;
        EXPECT_EQ(router->connectionID(), row.expected.connectionID) << url;
        EXPECT_EQ(router->replay(), row.expected.replay) << url;
        EXPECT_EQ(router->addConnection(), row.expected.addConnection) << url;
    }
}

TEST(Router, ActivityLinksLeaveReplayAloneAndTheLastLinkDecides)
{
    Router router(Router::Options{fixtureConnections});
    router.open("tandemark://replay/" + kEvent);
    router.open("tandemark://activity");
    // The second link clears the event but does not touch replay, so the flag from the first link
    // is still set.
    EXPECT_TRUE(router.replay());
    EXPECT_EQ(router.eventID(), std::nullopt);
    router.open("tandemark://approvals/" + kEvent);
    router.open("tandemark://section/plugs");
    EXPECT_EQ(router.section(), AppSection::Plugs);
    // A section link moves to another section and keeps the event chosen by the link before it.
    EXPECT_EQ(router.eventID(), kEventId);
}

TEST(Router, ObserversSeeTheSectionBeforeTheSelection)
{
    Router router(Router::Options{fixtureConnections});
    QStringList seen;
    QObject::connect(&router, &Router::sectionChanged, [&] { seen << "section"; });
    // The handler runs inside open, so it sees the router half way through the link. An observer
    // that loads an event for the current section depends on the section being in place by then.
    QObject::connect(&router, &Router::eventIDChanged, [&] {
        seen << "event";
        EXPECT_EQ(router.section(), AppSection::Activity);
    });
    QObject::connect(&router, &Router::replayChanged, [&] { seen << "replay"; });
    router.open("tandemark://replay/" + kEvent);
    EXPECT_EQ(seen, QStringList({"section", "event", "replay"}));
}

} // namespace
} // namespace tmk
