/*
 * Checks the forms in which tools, plugs and their output are presented to the rest of the
 * program. Tool specs and integer properties are written as compact JSON and compared as whole
 * strings, so an extra or missing key fails. The catalogue of plugs is compared with the hub's own
 * ids, and its rows are tested for equality and hashing over each field. The last tests cover the
 * refusal a plug gives by default when asked to undo, and the hand-over of streamed output from
 * another thread to the activity log on the main thread.
 */
#include "support/HubFakes.h"

#include "platform/Json.h"
#include "tools/ActivityFrames.h"
#include "hub/Hub.h"
#include "tools/PlugInfo.h"
#include "hub/StubPlug.h"
#include "tools/ToolError.h"
#include "tools/ToolSpec.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <thread>

using namespace tmk;

namespace {

// Parses JSON for a table row. Bad JSON is recorded as a failure with its text, and an empty
// object is returned so that the test can go on.
QJsonObject object(const char* text)
{
    auto parsed = json::parseObject(QByteArray(text));
    EXPECT_TRUE(bool(parsed)) << text;
    return parsed ? parsed.value() : QJsonObject();
}

// A value that can't be written becomes a marker text, which then shows up as a mismatch instead
// of reading an empty optional. QJsonObject keeps its keys sorted, so the expected strings list
// keys alphabetically.
std::string compact(const QJsonValue& value)
{
    return json::writeCompact(value).value_or(QByteArray("<unwritable>")).toStdString();
}

} // namespace

TEST(ToolSpec, JsonForm)
{
    // Of the three flags, the first two are sent as readOnlyHint and destructiveHint. The third
    // flag and the plug name at the end are the values that must not be sent, and they vary
    // between the specs for that reason.
    ToolSpec noArguments{QStringLiteral("db_tables"), QStringLiteral("List tables"), QStringLiteral("Lists tables."),
                         {}, {}, true, false, true, QStringLiteral("data")};
    ToolSpec changing{QStringLiteral("redis_set"), QStringLiteral("Set a key"), QStringLiteral("Sets one key."),
                      object(R"({"key":{"type":"string","description":"The key."}})"), {QStringLiteral("key")},
                      false, false, false, QStringLiteral("cache")};
    // The required names are deliberately not in alphabetical order: the properties come out
    // sorted as force, path, while the required array must stay path, force.
    ToolSpec destructive{QStringLiteral("rm"), QStringLiteral("Remove"), QStringLiteral("Removes a/b."),
                         object(R"({"path":{"type":"string"},"force":{"type":"boolean"}})"),
                         {QStringLiteral("path"), QStringLiteral("force")}, false, true, true, QStringLiteral("files")};

    struct Case {
        const char* name;
        ToolSpec spec;
        const char* expected;
    };
    // In these rows idempotentHint is true just for the read-only tool, and openWorldHint is true
    // throughout. A tool without arguments still sends an empty properties object but leaves the
    // required key out.
    const std::vector<Case> cases{
        {"read-only without arguments: empty properties, no required, idempotent", noArguments,
         R"({"annotations":{"destructiveHint":false,"idempotentHint":true,"openWorldHint":true,"readOnlyHint":true,"title":"List tables"},)"
         R"("description":"Lists tables.","inputSchema":{"properties":{},"type":"object"},"name":"db_tables","title":"List tables"})"},
        {"changing but not destructive: not idempotent", changing,
         R"({"annotations":{"destructiveHint":false,"idempotentHint":false,"openWorldHint":true,"readOnlyHint":false,"title":"Set a key"},)"
         R"("description":"Sets one key.","inputSchema":{"properties":{"key":{"description":"The key.","type":"string"}},"required":["key"],"type":"object"},)"
         R"("name":"redis_set","title":"Set a key"})"},
        {"destructive, required kept in order", destructive,
         R"({"annotations":{"destructiveHint":true,"idempotentHint":false,"openWorldHint":true,"readOnlyHint":false,"title":"Remove"},)"
         R"("description":"Removes a/b.","inputSchema":{"properties":{"force":{"type":"boolean"},"path":{"type":"string"}},"required":["path","force"],"type":"object"},)"
         R"("name":"rm","title":"Remove"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject sent = c.spec.json();
        EXPECT_EQ(compact(sent), c.expected);
        // Neither the gateway flag nor the plug travels, whatever their values.
        EXPECT_FALSE(sent.contains(QStringLiteral("hot")));
        EXPECT_FALSE(sent.contains(QStringLiteral("plug")));
    }
}

TEST(ToolSpec, IntegerPropertyBounds)
{
    struct Case {
        std::optional<qint64> minimum;
        std::optional<qint64> maximum;
        const char* expected;
    };
    // A bound that is not given leaves its key out. The row with 0 and 0 would fail if a bound
    // were tested by its value and not by its presence.
    const std::vector<Case> cases{
        {1, 5000, R"({"description":"Rows.","maximum":5000,"minimum":1,"type":"integer"})"},
        {std::nullopt, 1800, R"({"description":"Rows.","maximum":1800,"type":"integer"})"},
        {1, std::nullopt, R"({"description":"Rows.","minimum":1,"type":"integer"})"},
        {std::nullopt, std::nullopt, R"({"description":"Rows.","type":"integer"})"},
        // Zero and negative bounds are bounds too.
        {0, 0, R"({"description":"Rows.","maximum":0,"minimum":0,"type":"integer"})"},
        {-5, 65535, R"({"description":"Rows.","maximum":65535,"minimum":-5,"type":"integer"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(compact(ToolSpec::integerProperty(QStringLiteral("Rows."), c.minimum, c.maximum)), c.expected);
    }
}

TEST(PlugInfo, CatalogueInDisplayOrder)
{
    const QList<PlugInfo>& all = PlugInfo::all();
    // Compares addresses, not contents: both calls must return the same list object.
    EXPECT_EQ(&all, &PlugInfo::all()) << "built once";

    QStringList ids;
    for (const PlugInfo& info : all)
        ids.append(info.id);
    // Pins the order as well as the set of ids. The checks by index further down depend on it,
    // with 0 for servers, 6 for files, 11 for proxy and 12 for sandbox.
    EXPECT_EQ(ids, (QStringList{"servers", "data", "cache", "search", "storage", "web", "files", "network", "devops",
                                "jobs", "memory", "proxy", "sandbox"}));

    // Every plug of the hub has its row; only the row without a plug is "soon".
    QSet<QString> plugIds(Hub::plugIds().begin(), Hub::plugIds().end());
    for (const PlugInfo& info : all) {
        SCOPED_TRACE(info.id.toStdString());
        EXPECT_EQ(info.status == PlugInfo::Status::Soon, info.id == QLatin1String("sandbox"));
        // Removing returns true when the id was still in the set, so this ticks the hub's ids off
        // one by one. A row that is repeated, or unknown to the hub, fails here.
        EXPECT_EQ(plugIds.remove(info.id), info.id != QLatin1String("sandbox"));
        EXPECT_FALSE(info.title.isEmpty() || info.symbol.isEmpty() || info.tagline.isEmpty() || info.tint.isEmpty()
                     || info.abilities.isEmpty());
        // The platform facts are this computer's, not the other system's.
        const QRegularExpression foreign(QStringLiteral("\\b(Mac|macOS|Spotlight|Finder)\\b"));
        // The match is on whole words and on case, so a word such as "Machine" would not count as
        // "Mac".
        EXPECT_FALSE(foreign.match(info.tagline).hasMatch()) << info.tagline.toStdString();
        for (const QString& line : info.abilities)
            EXPECT_FALSE(foreign.match(line).hasMatch()) << line.toStdString();
    }
    // An id left over here would be a plug of the hub that has no row in the catalogue.
    EXPECT_TRUE(plugIds.isEmpty());

    EXPECT_EQ(all[0].abilities[2], QStringLiteral("Copy files between this computer and servers"));
    EXPECT_EQ(all[6].tagline, QStringLiteral("Find and read files on this computer"));
    EXPECT_EQ(all[6].abilities[0], QStringLiteral("File search inside folders you allow"));
    EXPECT_EQ(all[12].tagline, QStringLiteral("Throwaway Linux machines on your computer"));
    // Compares the complete row, so a change to its title, symbol, status or tint fails as well as
    // one to its texts.
    EXPECT_EQ(all[12], (PlugInfo{"sandbox", "Sandbox", "shippingbox", "Throwaway Linux machines on your computer",
                                 {"Run untrusted code safely", "Gone when you're done"}, PlugInfo::Status::Soon, "brown"}));
    EXPECT_EQ(all[11], (PlugInfo{"proxy", "Proxy", "point.3.connected.trianglepath.dotted",
                                 "Put other MCP servers behind Tandemark",
                                 {"Same approvals, rules and activity for every tool", "Import from Claude Desktop in one click"},
                                 PlugInfo::Status::Ready, "cyan"}));
}

TEST(PlugInfo, EqualityAndHashCoverEveryField)
{
    // The row must have at least one ability, since one change below edits the last one, and must
    // not already be Soon, or the status change would change nothing. The cache row meets both, as
    // the catalogue test shows.
    const PlugInfo base = PlugInfo::all()[2];
    EXPECT_EQ(qHash(base), qHash(PlugInfo(base)));

    // Each entry alters a single field. The added ability is an empty text, so it is the number of
    // lines that tells the two apart.
    const std::vector<std::pair<const char*, std::function<void(PlugInfo&)>>> changes{
        {"id", [](PlugInfo& p) { p.id += 'x'; }},
        {"title", [](PlugInfo& p) { p.title += 'x'; }},
        {"symbol", [](PlugInfo& p) { p.symbol += 'x'; }},
        {"tagline", [](PlugInfo& p) { p.tagline += 'x'; }},
        {"one more ability", [](PlugInfo& p) { p.abilities.append(QString()); }},
        {"an ability", [](PlugInfo& p) { p.abilities.last() += 'x'; }},
        {"status", [](PlugInfo& p) { p.status = PlugInfo::Status::Soon; }},
        {"tint", [](PlugInfo& p) { p.tint += 'x'; }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        // A fresh copy for each change, so that one field at a time differs from the base.
        PlugInfo changed = base;
        change(changed);
        EXPECT_NE(changed, base);
        // Equal hashes for unequal rows would be legal, so the equality check alone would not
        // notice a field left out of the hash.
        EXPECT_NE(qHash(changed), qHash(base));
    }

    // Lines are hashed one by one after their count, so moving words between them tells apart.
    PlugInfo a = base, b = base;
    // Both lists have two lines and both join to "abc"; what differs is where the first line ends.
    a.abilities = QStringList{"ab", "c"};
    b.abilities = QStringList{"a", "bc"};
    EXPECT_NE(qHash(a), qHash(b));
}

namespace {

// Turns the thrown ToolError into a returned value, so the test can inspect it once waitFor is
// done. An undo that finishes without throwing gives an empty optional.
QCoro::Task<std::optional<ToolError>> undoFailure(Plug& plug)
{
    try {
        co_await plug.undo(UndoRecord{});
    } catch (const ToolError& error) {
        co_return error;
    }
    co_return std::nullopt;
}

} // namespace

TEST(Plug, DefaultUndoIsRefused)
{
    // The plugs that save no undo points keep the default.
    for (const char* id : {"jobs", "memory", "network", "devops", "proxy", "search", "web"}) {
        SCOPED_TRACE(id);
        StubPlug plug{QString::fromLatin1(id)};
        EXPECT_EQ(plug.id(), QLatin1String(id));
        EXPECT_TRUE(plug.tools().isEmpty());
        const std::optional<ToolError> failure = QCoro::waitFor(undoFailure(plug));
        // Stops the test when nothing was thrown, because the checks below read the error through
        // the optional.
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->kind(), ToolError::Kind::Refused);
        EXPECT_EQ(failure->description(), QStringLiteral("This change can't be undone."));
    }
}

TEST(Plug, StreamedOutputReachesTheLogOnTheMainThreadInOrder)
{
    test::CallLog log;
    test::FakeActivityFrames frames(log);
    // The shared log is a plain pointer to an object on this test's stack, so it is set back to
    // null further down, before that object goes away.
    ActivityFrames::setShared(&frames);

    const QUuid event = QUuid::createUuid();
    // The log's entries write the event's id without braces, so the expected texts need the same
    // form.
    const QString id = event.toString(QUuid::WithoutBraces);
    // From a pipe handler's thread and from the main thread: neither waits for the log.
    std::thread reader([&] {
        streamOutputToActivityLog(QStringLiteral("one\n"), event);
        streamOutputToActivityLog(QStringLiteral("two\n"), event);
    });
    // Joining before the third frame is sent fixes the order: "one" and "two" have been handed
    // over by the time "three" is.
    reader.join();
    streamOutputToActivityLog(QStringLiteral("three"), event);
    // The main thread has not run its event loop since the frames were sent, so none may have
    // arrived, not even the one sent from the main thread itself.
    EXPECT_TRUE(log.entries().isEmpty());

    // Waiting for the last frame is enough, because frames arrive in the order they were sent and
    // the first two must then be there already.
    ASSERT_TRUE(log.waitFor(QStringLiteral("appendFrame %1 three").arg(id)));
    EXPECT_EQ(log.texts(), (QStringList{QStringLiteral("appendFrame %1 one\n").arg(id),
                                        QStringLiteral("appendFrame %1 two\n").arg(id),
                                        QStringLiteral("appendFrame %1 three").arg(id)}));
    for (const test::CallLog::Entry& entry : log.entries())
        EXPECT_TRUE(entry.onMainThread) << entry.text.toStdString();

    // Without a log, frames are dropped quietly.
    ActivityFrames::setShared(nullptr);
    // The event loop is run once after this call, so a frame that had been queued in spite of the
    // missing log would get its chance to arrive; the count must stay at the three from before.
    streamOutputToActivityLog(QStringLiteral("lost"), event);
    QCoreApplication::processEvents();
    EXPECT_EQ(log.entries().size(), 3);
}
