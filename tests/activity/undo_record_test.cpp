// The undo record's strict JSON form.
#include "activity/UndoRecord.h"
#include "platform/Json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <functional>

using tmk::UndoRecord;

namespace {

// Checks the JSON form of an undo record in both directions. One table changes a valid object and
// says whether decoding accepts the result, a second compares encoded bytes with literals and
// decodes them back, and the last tests cover the kinds, equality and hashing. The small helpers
// here turn literals into values and do not check them: this one dereferences the parse result as
// it is, so its text has to be a valid UUID.
QUuid uuid(const char* text)
{
    return *tmk::json::parseUuid(QString::fromLatin1(text));
}

// Takes text with or without a fraction and with any offset: ".250Z" keeps its 250 ms and "+02:00"
// keeps the instant, which the encoding test needs to see both of them normalized.
QDateTime at(const char* text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs);
}

// Bytes that do not parse give an empty object and no error, so a slip in the literal below would
// first show as the unchanged case failing to decode.
QJsonObject parsed(const QByteArray& bytes)
{
    return QJsonDocument::fromJson(bytes).object();
}

// A valid record's JSON with every key, as a starting point for mutations.
QJsonObject validObject()
{
    return parsed(R"({"connectionID":"AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE","connectionName":"cache",)"
                  R"("createdAt":"2026-12-30T09:30:00Z","eventID":"11111111-2222-3333-4444-555555555555",)"
                  R"("fileContent":"aGk=","filePath":"","id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","kind":"redis",)"
                  R"("redisKeys":[{"dump":"AAE=","key":"a","ttlMillis":250}],"statements":[],"summary":"Restore 1 key on cache",)"
                  R"("used":false})");
}

// Each case gets a fresh valid object and changes it, so a refusal can be put down to that change
// alone.
TEST(UndoRecord, StrictDecodeTable)
{
    struct Case {
        const char* name;
        std::function<void(QJsonObject&)> change;
        bool decodes;
        // An empty function tests as false and is then not called; the cases that must be refused
        // leave it empty.
        std::function<void(const UndoRecord&)> check = {};
    };
    // Qt's JSON arrays and objects are values, so the entry is copied out, changed, put back into
    // the array, and the array back into the object. Without the last two steps the change would
    // be lost. Undefined removes the key, which keeps "missing" apart from "null".
    const auto setKey = [](QJsonObject& o, int index, const char* key, QJsonValue value) {
        QJsonArray keys = o.value(u"redisKeys").toArray();
        QJsonObject entry = keys[index].toObject();
        if (value.isUndefined())
            entry.remove(QLatin1String(key));
        else
            entry.insert(QLatin1String(key), value);
        keys[index] = entry;
        o.insert(u"redisKeys", keys);
    };
    // The large ttlMillis is 2^53 + 1, the first whole number a double cannot hold: a decoder
    // going through double would give 9007199254740992 and fail the compare. Several lambdas hold
    // setKey by reference, so the table must not outlive it.
    std::vector<Case> cases = {
        {"as it is", [](QJsonObject&) {}, true,
         [](const UndoRecord& r) {
             // The record keeps the text exactly as it stands in the JSON; decoding the record
             // does not unpack it.
             EXPECT_EQ(r.fileContent, std::optional<QString>(QStringLiteral("aGk=")));
             ASSERT_EQ(r.redisKeys.size(), 1);
             EXPECT_EQ(r.redisKeys[0].dump, std::optional<QString>(QStringLiteral("AAE=")));
             EXPECT_EQ(r.redisKeys[0].ttlMillis, 250);
             EXPECT_EQ(r.kind, UndoRecord::Kind::redis);
         }},
        {"fileContent missing", [](QJsonObject& o) { o.remove(u"fileContent"); }, true,
         [](const UndoRecord& r) { EXPECT_FALSE(r.fileContent); }},
        {"fileContent null", [](QJsonObject& o) { o.insert(u"fileContent", QJsonValue::Null); }, true,
         [](const UndoRecord& r) { EXPECT_FALSE(r.fileContent); }},
        {"dump missing", [&](QJsonObject& o) { setKey(o, 0, "dump", QJsonValue::Undefined); }, true,
         [](const UndoRecord& r) { EXPECT_FALSE(r.redisKeys.at(0).dump); }},
        {"dump null", [&](QJsonObject& o) { setKey(o, 0, "dump", QJsonValue::Null); }, true,
         [](const UndoRecord& r) { EXPECT_FALSE(r.redisKeys.at(0).dump); }},
        {"unknown keys and lower-case UUIDs",
         [](QJsonObject& o) {
             // Two allowances in one case: a key the format does not know is ignored, and the id
             // differs from the one in validObject() only in letter case.
             o.insert(u"extra", 1);
             o.insert(u"id", QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff"));
         },
         true, [](const UndoRecord& r) { EXPECT_EQ(r.id, uuid("6F9619FF-8B86-D011-B42D-00C04FC964FF")); }},
        {"ttlMillis beyond a double's integers",
         [&](QJsonObject& o) { setKey(o, 0, "ttlMillis", QJsonValue(qint64(9007199254740993))); }, true,
         [](const UndoRecord& r) { EXPECT_EQ(r.redisKeys.at(0).ttlMillis, qint64(9007199254740993)); }},
        {"kind SQL", [](QJsonObject& o) { o.insert(u"kind", QStringLiteral("SQL")); }, false},
        {"kind localfile", [](QJsonObject& o) { o.insert(u"kind", QStringLiteral("localfile")); }, false},
        {"fractional createdAt", [](QJsonObject& o) { o.insert(u"createdAt", QStringLiteral("2026-12-30T09:30:00.250Z")); }, false},
        {"createdAt without zone", [](QJsonObject& o) { o.insert(u"createdAt", QStringLiteral("2026-12-30T09:30:00")); }, false},
        {"id that does not parse", [](QJsonObject& o) { o.insert(u"id", QStringLiteral("6F9619FF-8B86-D011-B42D")); }, false},
        {"eventID in braces", [](QJsonObject& o) { o.insert(u"eventID", QStringLiteral("{11111111-2222-3333-4444-555555555555}")); }, false},
        {"ttlMillis fractional", [&](QJsonObject& o) { setKey(o, 0, "ttlMillis", 1.5); }, false},
        {"ttlMillis as text", [&](QJsonObject& o) { setKey(o, 0, "ttlMillis", QStringLiteral("250")); }, false},
        {"ttlMillis missing", [&](QJsonObject& o) { setKey(o, 0, "ttlMillis", QJsonValue::Undefined); }, false},
        {"dump a number", [&](QJsonObject& o) { setKey(o, 0, "dump", 3); }, false},
        {"statement not text", [](QJsonObject& o) { o.insert(u"statements", QJsonArray{1}); }, false},
        {"redisKeys entry not an object", [](QJsonObject& o) { o.insert(u"redisKeys", QJsonArray{QStringLiteral("a")}); }, false},
        {"used as text", [](QJsonObject& o) { o.insert(u"used", QStringLiteral("false")); }, false},
        {"fileContent a number", [](QJsonObject& o) { o.insert(u"fileContent", 5); }, false},
    };
    // These are the keys of validObject() except fileContent, which may be missing or null as the
    // cases above show. Each of the 11 is tried both ways, which adds 22 cases.
    for (const char* key : {"id", "eventID", "kind", "connectionID", "connectionName", "summary", "createdAt", "statements",
                            "redisKeys", "filePath", "used"}) {
        // The key is captured by value because the lambda runs after this loop has ended. Both
        // cases of a key carry the same name, so a trace tells the key but not which of the two
        // failed.
        cases.push_back({key, [key](QJsonObject& o) { o.remove(QLatin1String(key)); }, false});
        cases.push_back({key, [key](QJsonObject& o) { o.insert(QLatin1String(key), QJsonValue::Null); }, false});
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject object = validObject();
        c.change(object);
        const auto record = UndoRecord::fromJson(object);
        // The error is read only when decoding failed. A mismatch ends the whole test, so the
        // cases after it do not run.
        ASSERT_EQ(record.ok(), c.decodes) << (record.ok() ? "" : record.error().message.toStdString());
        if (record.ok() && c.check)
            c.check(record.value());
    }
}

// The literals pin the whole layout: keys in alphabetical order, slashes written as \/, UUIDs in
// upper case, times in UTC without a fraction, and an absent optional left out instead of written
// as null.
TEST(UndoRecord, EncodesByteForByte)
{
    UndoRecord redis;
    redis.id = uuid("6f9619ff-8b86-d011-b42d-00c04fc964ff");
    redis.eventID = uuid("11111111-2222-3333-4444-55555555555a");
    redis.kind = UndoRecord::Kind::redis;
    redis.connectionID = uuid("aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee");
    redis.connectionName = QStringLiteral("cache/main");
    redis.summary = QStringLiteral("Restore 2 keys on cache/main");
    // The 250 ms are cut on encoding: the bytes say 09:30:00Z.
    redis.createdAt = at("2026-12-30T09:30:00.250Z");
    // The first key has a dump and a ttlMillis of 0, which is still written. The second has no
    // dump, so that key is absent from its entry while ttlMillis stays.
    redis.redisKeys = {{QStringLiteral("a"), QStringLiteral("AAE="), 0}, {QStringLiteral("b"), std::nullopt, 1500}};

    UndoRecord local;
    local.id = uuid("00000000-0000-0000-0000-00000000000f");
    local.eventID = uuid("00000000-0000-0000-0000-0000000000e1");
    local.kind = UndoRecord::Kind::localFile;
    local.connectionID = uuid("00000000-0000-0000-0000-000000000001");
    local.connectionName = QStringLiteral("This Mac");
    local.summary = QStringLiteral("Restore the previous a.txt");
    // Two hours ahead of UTC, so 03:04:05 has to come out as 01:04:05Z.
    local.createdAt = at("2026-01-02T03:04:05+02:00");
    local.filePath = QStringLiteral("/home/u/a.txt");
    local.fileContent = QStringLiteral("aGk=");
    local.used = true;

    struct Case {
        const char* name;
        UndoRecord record;
        QByteArray expected;
    };
    const std::vector<Case> cases = {
        {"redis, no fileContent, one dump left out", redis,
         R"({"connectionID":"AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE","connectionName":"cache\/main",)"
         R"("createdAt":"2026-12-30T09:30:00Z","eventID":"11111111-2222-3333-4444-55555555555A","filePath":"",)"
         R"("id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","kind":"redis",)"
         R"("redisKeys":[{"dump":"AAE=","key":"a","ttlMillis":0},{"key":"b","ttlMillis":1500}],"statements":[],)"
         R"("summary":"Restore 2 keys on cache\/main","used":false})"},
        {"localFile with content, in UTC", local,
         R"({"connectionID":"00000000-0000-0000-0000-000000000001","connectionName":"This Mac",)"
         R"("createdAt":"2026-01-02T01:04:05Z","eventID":"00000000-0000-0000-0000-0000000000E1","fileContent":"aGk=",)"
         R"("filePath":"\/home\/u\/a.txt","id":"00000000-0000-0000-0000-00000000000F","kind":"localFile",)"
         R"("redisKeys":[],"statements":[],"summary":"Restore the previous a.txt","used":true})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QByteArray> bytes = c.record.encode();
        ASSERT_TRUE(bytes);
        // Compared as std::string so that a failure prints readable text.
        EXPECT_EQ(bytes->toStdString(), c.expected.toStdString());
        // And back: the same record, with the time cut to whole seconds.
        const auto back = UndoRecord::decode(*bytes);
        ASSERT_TRUE(back.ok()) << back.error().message.toStdString();
        // Only the time is adjusted, so any other field that changed on the way through the bytes
        // fails the compare.
        UndoRecord expected = c.record;
        expected.createdAt = QDateTime::fromSecsSinceEpoch(c.record.createdAt.toSecsSinceEpoch(), Qt::UTC);
        EXPECT_EQ(back.value(), expected);
        // Encoding the decoded record gives the same bytes again, so a file can be read and
        // rewritten without drifting.
        EXPECT_EQ(back->encode(), bytes);
    }
}

// Kinds are stored by name, so each listed kind must survive both the record's JSON and the direct
// lookup from its raw value.
TEST(UndoRecord, EveryKindRoundTrips)
{
    for (UndoRecord::Kind kind : {UndoRecord::Kind::sql, UndoRecord::Kind::redis, UndoRecord::Kind::file,
                                  UndoRecord::Kind::s3, UndoRecord::Kind::localFile, UndoRecord::Kind::memcached}) {
        SCOPED_TRACE(tmk::rawValue(kind).toStdString());
        UndoRecord record;
        record.kind = kind;
        record.createdAt = at("2026-12-30T09:30:00Z");
        // Text that a careless format would break: a semicolon inside quotes must not split a
        // statement in two, and the line break and slashes in the path must come back unchanged.
        if (kind == UndoRecord::Kind::sql)
            record.statements = {QStringLiteral("DELETE FROM t WHERE id = 1"), QStringLiteral("UPDATE t SET a = 'x;y'")};
        else if (kind == UndoRecord::Kind::s3)
            record.filePath = QStringLiteral("bucket\nkey/with/slashes");
        const auto back = UndoRecord::decode(*record.encode());
        ASSERT_TRUE(back.ok());
        EXPECT_EQ(back.value(), record);
        EXPECT_EQ(tmk::undoKindFromRawValue(tmk::rawValue(kind)), kind);
    }
}

// The two records start as copies, so the flag is the only thing that can tell them apart
// afterwards.
TEST(UndoRecord, UsedTakesPartInEqualityAndHash)
{
    UndoRecord a;
    a.redisKeys = {{QStringLiteral("k"), std::nullopt, 0}};
    UndoRecord b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    b.used = true;
    EXPECT_NE(a, b);
    // Stricter than hashing demands, since unequal values may share a hash; here it shows that the
    // flag is mixed in.
    EXPECT_NE(qHash(a), qHash(b));

    // A dump of none and an empty dump are different pictures: the key did not exist, or was empty.
    UndoRecord::RedisKey none{QStringLiteral("k"), std::nullopt, 0};
    UndoRecord::RedisKey empty{QStringLiteral("k"), QString(), 0};
    EXPECT_NE(none, empty);
    EXPECT_NE(qHash(none), qHash(empty));
}

} // namespace
