/*
 * Pins the JSON form of activity events and sessions, then checks two helpers that work on events.
 * One event exists twice, as a literal line of bytes and as a struct built field by field, and
 * encoding has to turn the second into the first. The decoding tests go the other way: each case
 * parses the literal anew, makes one edit and states whether the result still decodes. Sessions
 * get a shorter round trip with the same kind of edits.
 */
#include "activity/ActivityEvent.h"
#include "activity/ActivitySession.h"
#include "platform/Json.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace tmk;

namespace {

// A complete event line as the shared encoder writes it, in key order.
const QByteArray kFixture =
    R"({"approvedBy":"","clientKey":"cursor","clientName":"Cursor","connectionName":"local\/db","detail":"",)"
    R"("frames":[{"t":1.25,"text":"a\/b"}],"id":"AAAAAAAA-AAAA-4AAA-8AAA-AAAAAAAAAAAA","input":"SELECT 1",)"
    R"("output":"a\/b","outputTruncated":false,"plug":"data","risk":1,)"
    R"("sessionID":"BBBBBBBB-BBBB-4BBB-8BBB-BBBBBBBBBBBB","startedAt":"2025-03-20T10:00:00Z","status":"done",)"
    R"("tier":"prod","title":"Read rows","tool":"db_query"})";

// Builds the struct that must encode to kFixture. Fields not set here, such as approvedBy, detail
// and outputTruncated, rely on their defaults, which the fixture shows as empty strings and false.
// The unset optionals (connectionID, endedAt, asked, undoID) have no key there at all. A change
// here needs the matching change in kFixture.
ActivityEvent fixtureEvent()
{
    ActivityEvent e;
    // Lower case here and upper case in the fixture: QUuid holds a value without case, so the
    // encoder has to produce the capitals.
    e.id = QUuid::fromString(QStringLiteral("aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa"));
    e.sessionID = QUuid::fromString(QStringLiteral("bbbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbbb"));
    e.clientKey = QStringLiteral("cursor");
    e.clientName = QStringLiteral("Cursor");
    e.tool = QStringLiteral("db_query");
    e.plug = QStringLiteral("data");
    e.connectionName = QStringLiteral("local/db");
    e.tier = Tier::Prod;
    e.risk = Risk::Write;
    e.title = QStringLiteral("Read rows");
    e.input = QStringLiteral("SELECT 1");
    e.status = ActivityEvent::Status::Done;
    // The 750 ms are there to be lost: the fixture says 10:00:00Z, so the encoder must cut to
    // whole seconds and not round up to 10:00:01.
    e.startedAt = QDateTime(QDate(2025, 3, 20), QTime(10, 0, 0, 750), Qt::UTC);
    e.output = QStringLiteral("a/b");
    e.frames = {{1.25, QStringLiteral("a/b")}};
    return e;
}

// Parses anew on each call, so a caller may edit its object without touching the next case. The
// result is dereferenced unchecked, which requires kFixture to stay a valid JSON object.
QJsonObject fixtureObject()
{
    return *json::parseObject(kFixture);
}

} // namespace

TEST(ActivityEvent, EncodesToTheFixtureByteForByte)
{
    const auto bytes = fixtureEvent().encode();
    ASSERT_TRUE(bytes.has_value());
    // Comparing bytes, not parsed objects, also pins what a parser would hide: key order, the
    // escaped slash in "local\/db" and the absence of spaces.
    EXPECT_EQ(bytes->toStdString(), kFixture.toStdString());

    // Read back: equal but for the lost fraction of a second.
    auto back = ActivityEvent::decode(*bytes);
    ASSERT_TRUE(back.ok()) << back.error().message.toStdString();
    ActivityEvent expected = fixtureEvent();
    expected.startedAt = QDateTime(QDate(2025, 3, 20), QTime(10, 0, 0), Qt::UTC);
    EXPECT_EQ(*back, expected);
    // 1.25 has an exact binary form, so plain equality holds after the trip through text.
    EXPECT_EQ(back->frames.at(0).t, 1.25);
}

TEST(ActivityEvent, WritesEveryOptionalThatHasAValue)
{
    ActivityEvent e = fixtureEvent();
    e.connectionID = QUuid::fromString(QStringLiteral("cccccccc-cccc-4ccc-8ccc-cccccccccccc"));
    e.undoID = QUuid::fromString(QStringLiteral("dddddddd-dddd-4ddd-8ddd-dddddddddddd"));
    // Keeps the 750 ms of startedAt, giving 10:00:02.750, which must be written as 10:00:02Z.
    e.endedAt = e.startedAt.addSecs(2);
    // False is a value, not an absence: an encoder that tested the flag itself instead of whether
    // it is set would drop the key. The isBool check below notices that, since a missing key reads
    // as undefined, while toBool would give false either way.
    e.asked = false;
    const QJsonObject o = *json::parseObject(*e.encode());
    EXPECT_EQ(o.value(u"connectionID").toString(), QStringLiteral("CCCCCCCC-CCCC-4CCC-8CCC-CCCCCCCCCCCC"));
    EXPECT_EQ(o.value(u"undoID").toString(), QStringLiteral("DDDDDDDD-DDDD-4DDD-8DDD-DDDDDDDDDDDD"));
    EXPECT_EQ(o.value(u"endedAt").toString(), QStringLiteral("2025-03-20T10:00:02Z"));
    EXPECT_TRUE(o.value(u"asked").isBool());
    // The expected event is e with both times cut to the second. endedAt is derived after
    // startedAt has been replaced, so it becomes 10:00:02 without a fraction.
    EXPECT_EQ(*ActivityEvent::decode(*e.encode()), [&] {
        ActivityEvent x = e;
        x.startedAt = QDateTime(QDate(2025, 3, 20), QTime(10, 0, 0), Qt::UTC);
        x.endedAt = x.startedAt.addSecs(2);
        return x;
    }());
}

// Runs a table of edits, each on its own copy of the fixture. Missing or null optionals, unknown
// keys and lower-case UUIDs are accepted. A required key that is absent or null, a wrong type, an
// unknown word or number, or a date with a fraction or without a zone refuses the whole event.
TEST(ActivityEvent, DecodesStrictly)
{
    struct Case {
        std::string name;
        std::function<void(QJsonObject&)> edit;
        bool decodes;
    };
    // Of these the fixture holds only tier, so removing them changes just that key. The null case
    // inserts all five and thereby covers null for the others too.
    const QString fiveOptionals[] = {QStringLiteral("connectionID"), QStringLiteral("tier"), QStringLiteral("endedAt"),
                                     QStringLiteral("asked"), QStringLiteral("undoID")};
    const std::vector<Case> cases = {
        {"the fixture", [](QJsonObject&) {}, true},
        {"the five optionals missing", [&](QJsonObject& o) { for (const QString& k : fiveOptionals) o.remove(k); }, true},
        {"the five optionals null", [&](QJsonObject& o) { for (const QString& k : fiveOptionals) o.insert(k, QJsonValue::Null); }, true},
        {"unknown key", [](QJsonObject& o) { o.insert(u"extra", 3); }, true},
        {"lower-case UUIDs", [](QJsonObject& o) { o.insert(u"id", o.value(u"id").toString().toLower());
                                                  // The fixture has no connectionID, so this adds one
                                                  // and takes the lower-case form through the optional
                                                  // path as well as the required one.
                                                  o.insert(u"connectionID", QStringLiteral("cccccccc-cccc-4ccc-8ccc-cccccccccccc")); }, true},
        {"UUID in braces", [](QJsonObject& o) { o.insert(u"id", QStringLiteral("{AAAAAAAA-AAAA-4AAA-8AAA-AAAAAAAAAAAA}")); }, false},
        {"optional UUID in braces", [](QJsonObject& o) { o.insert(u"undoID", QStringLiteral("{AAAAAAAA-AAAA-4AAA-8AAA-AAAAAAAAAAAA}")); }, false},
        {"missing frames", [](QJsonObject& o) { o.remove(u"frames"); }, false},
        {"missing approvedBy", [](QJsonObject& o) { o.remove(u"approvedBy"); }, false},
        {"null detail", [](QJsonObject& o) { o.insert(u"detail", QJsonValue::Null); }, false},
        {"status Done", [](QJsonObject& o) { o.insert(u"status", QStringLiteral("Done")); }, false},
        {"status cancelled", [](QJsonObject& o) { o.insert(u"status", QStringLiteral("cancelled")); }, false},
        {"sessionId for sessionID", [](QJsonObject& o) { o.insert(u"sessionId", o.take(u"sessionID")); }, false},
        {"fractional startedAt", [](QJsonObject& o) { o.insert(u"startedAt", QStringLiteral("2025-03-20T10:00:00.750Z")); }, false},
        {"fractional endedAt", [](QJsonObject& o) { o.insert(u"endedAt", QStringLiteral("2025-03-20T10:00:01.5Z")); }, false},
        {"date without zone", [](QJsonObject& o) { o.insert(u"startedAt", QStringLiteral("2025-03-20T10:00:00")); }, false},
        {"one bad frame", [](QJsonObject& o) { o.insert(u"frames", QJsonArray{QJsonObject{{"t", 1}, {"text", "x"}},
                                                                              QJsonObject{{"t", "2"}, {"text", "y"}}}); }, false},
        {"a frame without text", [](QJsonObject& o) { o.insert(u"frames", QJsonArray{QJsonObject{{"t", 1}}}); }, false},
        {"a frame that is not an object", [](QJsonObject& o) { o.insert(u"frames", QJsonArray{1}); }, false},
        {"risk as a word", [](QJsonObject& o) { o.insert(u"risk", QStringLiteral("write")); }, false},
        {"risk 3", [](QJsonObject& o) { o.insert(u"risk", 3); }, false},
        {"tier Prod", [](QJsonObject& o) { o.insert(u"tier", QStringLiteral("Prod")); }, false},
        {"outputTruncated as text", [](QJsonObject& o) { o.insert(u"outputTruncated", QStringLiteral("false")); }, false},
        {"asked as text", [](QJsonObject& o) { o.insert(u"asked", QStringLiteral("yes")); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject o = fixtureObject();
        c.edit(o);
        const auto event = ActivityEvent::fromJson(o);
        // Ends the whole test at the first mismatch, so later cases do not run; the trace above
        // names the one that failed.
        ASSERT_EQ(event.ok(), c.decodes);
        // Selects the two "five optionals" cases by their names, so renaming them would silently
        // skip this check. "optional UUID in braces" lacks the plural and does not match. Both
        // missing and null must leave the optionals unset, not set to a default value.
        if (event.ok() && c.name.find("optionals") != std::string::npos) {
            EXPECT_FALSE(event->connectionID || event->tier || event->endedAt || event->asked || event->undoID);
        }
    }
}

// A session must survive encodeList and decodeList unchanged. Single edits to its object then show
// that eventCount has to be a whole JSON number and that transport may not be left out.
TEST(ActivitySession, RoundTripsAndNeedsAnIntegerCount)
{
    ActivitySession s;
    s.clientKey = QStringLiteral("cursor");
    s.clientName = QStringLiteral("Cursor");
    s.transport = QStringLiteral("stdio");
    // Whole seconds, so the equality below does not depend on what happens to fractions.
    s.startedAt = QDateTime(QDate(2025, 3, 20), QTime(9, 0), Qt::UTC);
    s.lastActivity = s.startedAt.addSecs(60);
    s.eventCount = 7;
    const auto list = ActivitySession::decodeList(*ActivitySession::encodeList({s}));
    ASSERT_TRUE(list.ok());
    ASSERT_EQ(list->size(), 1);
    EXPECT_EQ(list->first(), s);

    struct Case {
        std::string name;
        QJsonValue count;
        bool decodes;
    };
    // 1.5 must be refused, not cut to 1, and the text "1" must not be converted.
    for (const Case& c : std::vector<Case>{{"integer", 2, true}, {"fraction", 1.5, false}, {"text", "1", false}, {"null", QJsonValue::Null, false}}) {
        SCOPED_TRACE(c.name);
        QJsonObject o = s.toJson();
        o.insert(u"eventCount", c.count);
        EXPECT_EQ(ActivitySession::fromJson(o).ok(), c.decodes);
    }
    QJsonObject missing = s.toJson();
    missing.remove(u"transport");
    EXPECT_FALSE(ActivitySession::fromJson(missing).ok());
}

TEST(ActivityEvent, InProgressAndTokens)
{
    using S = ActivityEvent::Status;
    // Lists the statuses with the expected answer: only Waiting and Running count as in progress,
    // while Denied and Undone are as final as Done.
    for (auto [status, inProgress] : std::vector<std::pair<S, bool>>{
             {S::Waiting, true}, {S::Running, true}, {S::Done, false}, {S::Failed, false}, {S::Denied, false}, {S::Undone, false}}) {
        ActivityEvent e;
        e.status = status;
        EXPECT_EQ(isEventInProgress(e), inProgress) << ActivityEvent::statusText(status).toStdString();
    }

    const auto withOutput = [](const QString& output) {
        ActivityEvent e;
        e.output = output;
        return e;
    };
    // A family emoji: seven code points, eleven UTF-16 units, one character.
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
    struct Case {
        std::string name;
        QList<ActivityEvent> events;
        qint64 tokens;
    };
    // The expected values fit four characters to a token, rounded down after summing over the
    // events: "abc" twice is 6 / 4 = 1, whereas rounding per event would give 0. Characters are
    // what a reader sees: three family emoji are 3 and give 0, though their 33 UTF-16 units would
    // give 8.
    const std::vector<Case> cases = {
        {"none", {}, 0},
        {"three characters", {withOutput("abc")}, 0},
        {"two of three", {withOutput("abc"), withOutput("abc")}, 1},
        {"four family emoji", {withOutput(family + family + family + family)}, 1},
        {"three family emoji", {withOutput(family + family + family)}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(approximateTokens(c.events), c.tokens);
    }
}
