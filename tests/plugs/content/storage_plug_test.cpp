#include "StorageWorld.h"

#include "plugs/content/StoragePlug.h"
#include "platform/DisplayText.h"

#include <QJsonArray>
#include <QJsonDocument>

using tmk::ApprovalPreview;
using tmk::byteCountText;
using tmk::Connection;
using tmk::ConnectionKind;
using tmk::Keychain;
using tmk::MCPToolResult;
using tmk::Risk;
using tmk::Store;
using tmk::ToolSpec;
using tmk::test::await;
using tmk::test::StorageWorld;
using tmk::test::TestHttpServer;
using Plug_ = tmk::StoragePlug;

namespace {

QJsonObject args(std::initializer_list<std::pair<const char*, QJsonValue>> pairs)
{
    QJsonObject o;
    for (const auto& [k, v] : pairs)
        o.insert(QString::fromLatin1(k), v);
    return o;
}

} // namespace

// Named after the type it tests, so the cases read StoragePlug.*.
class StoragePlug : public ::testing::Test {
protected:
    StorageWorld world;
};

TEST_F(StoragePlug, ToolTable)
{
    const QList<ToolSpec> tools = world.plug->tools();
    QJsonArray sent;
    for (const ToolSpec& t : tools) {
        EXPECT_EQ(t.plug, QStringLiteral("storage"));
        EXPECT_FALSE(t.hot);
        sent.append(t.json());
    }
    const QByteArray expected = R"([
 {"name":"s3_list","title":"List storage objects","description":"List objects and folders in an S3/R2 bucket under a prefix.",
  "inputSchema":{"type":"object","required":["target"],"properties":{
   "target":{"type":"string","description":"Which storage connection."},
   "bucket":{"type":"string","description":"Bucket (default: the connection's bucket)."},
   "prefix":{"type":"string","description":"Folder prefix, e.g. backups/2026/."},
   "max":{"type":"integer","description":"At most this many. Default 200.","minimum":1,"maximum":1000}}},
  "annotations":{"readOnlyHint":true,"destructiveHint":false}},
 {"name":"s3_get","title":"Read a storage object","description":"Read a text object from an S3/R2 bucket (first 500 KB).",
  "inputSchema":{"type":"object","required":["target","key"],"properties":{
   "target":{"type":"string","description":"Which storage connection."},
   "bucket":{"type":"string","description":"Bucket."},
   "key":{"type":"string","description":"Object key."}}},
  "annotations":{"readOnlyHint":true,"destructiveHint":false}},
 {"name":"s3_put","title":"Write a storage object","description":"Create or replace a text object. The old version is kept for undo.",
  "inputSchema":{"type":"object","required":["target","key","content"],"properties":{
   "target":{"type":"string","description":"Which storage connection."},
   "bucket":{"type":"string","description":"Bucket."},
   "key":{"type":"string","description":"Object key."},
   "content":{"type":"string","description":"New content."},
   "content_type":{"type":"string","description":"MIME type. Default text/plain."}}},
  "annotations":{"readOnlyHint":false,"destructiveHint":false}},
 {"name":"s3_delete","title":"Delete a storage object","description":"Delete one object. A copy is kept for undo when it is under 20 MB.",
  "inputSchema":{"type":"object","required":["target","key"],"properties":{
   "target":{"type":"string","description":"Which storage connection."},
   "bucket":{"type":"string","description":"Bucket."},
   "key":{"type":"string","description":"Object key."}}},
  "annotations":{"readOnlyHint":false,"destructiveHint":true}}
])";
    const QJsonArray want = QJsonDocument::fromJson(expected).array();
    ASSERT_EQ(want.size(), 4);
    for (qsizetype i = 0; i < 4; ++i) {
        const QJsonObject got = sent[i].toObject(), w = want[i].toObject();
        SCOPED_TRACE(w.value("name").toString().toStdString());
        EXPECT_EQ(got.value("name"), w.value("name"));
        EXPECT_EQ(got.value("title"), w.value("title"));
        EXPECT_EQ(got.value("description"), w.value("description"));
        EXPECT_EQ(got.value("inputSchema").toObject().value("properties"), w.value("inputSchema").toObject().value("properties"));
        EXPECT_EQ(got.value("inputSchema").toObject().value("required"), w.value("inputSchema").toObject().value("required"));
        EXPECT_EQ(tools[i].readOnly, w.value("annotations").toObject().value("readOnlyHint").toBool());
        EXPECT_EQ(tools[i].destructive, w.value("annotations").toObject().value("destructiveHint").toBool());
        EXPECT_EQ(tools[i].properties.keys(), w.value("inputSchema").toObject().value("properties").toObject().keys());
    }
}

TEST_F(StoragePlug, ArgumentsAreCheckedInOrderBeforeAnyRequest)
{
    Connection bare = Connection::make(QStringLiteral("bare"), ConnectionKind::S3);
    bare.host = world.fake.url();
    bare.username = QStringLiteral("AKID");
    world.store.upsertConnection(bare);
    const struct {
        QString tool;
        QJsonObject arguments;
        QString error;
    } rows[] = {
        {"s3_get", args({{"key", "k"}}), "Missing argument \"target\"."},
        {"s3_get", args({{"target", "  "}, {"key", "k"}}), "Missing argument \"target\"."},
        {"s3_list", args({{"target", "bare"}}), "Missing argument \"bucket\"."},
        {"s3_get", args({{"target", "files"}, {"key", " "}}), "Missing argument \"key\"."},
        {"s3_put", args({{"target", "files"}, {"key", "k"}}), "Missing argument \"content\"."},
        {"s3_copy", args({{"key", "k"}}), "Missing argument \"target\"."},
        {"s3_copy", args({{"target", "bare"}}), "Missing argument \"bucket\"."},
        {"s3_copy", args({{"target", "files"}}), "Unknown tool s3_copy."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.tool.toStdString() + " " + QJsonDocument(row.arguments).toJson(QJsonDocument::Compact).toStdString());
        EXPECT_EQ(world.prepare(row.tool, row.arguments).error, row.error);
    }
    EXPECT_TRUE(world.fake.requests().isEmpty());
}

TEST_F(StoragePlug, PutsWhatTheContentSaysWithItsType)
{
    const struct {
        const char* key;
        QJsonValue content;
        QJsonValue contentType; // undefined: not given
        QByteArray body;
        QByteArray type;
    } rows[] = {
        {"empty.txt", QString(), QJsonValue::Undefined, "", "text/plain; charset=utf-8"},
        {"number.txt", 42, QJsonValue::Undefined, "", "text/plain; charset=utf-8"},
        {"kept.txt", QStringLiteral("  two lines\n"), QStringLiteral("text/markdown"), "  two lines\n", "text/markdown"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key);
        QJsonObject a = args({{"target", "files"}, {"key", row.key}, {"content", row.content}});
        if (!row.contentType.isUndefined())
            a.insert(QStringLiteral("content_type"), row.contentType);
        const MCPToolResult result = world.call(QStringLiteral("s3_put"), a);
        EXPECT_FALSE(result.isError) << result.text.toStdString();
        EXPECT_EQ(StorageWorld::replyText(result), QStringLiteral("Wrote logs/%1.").arg(QLatin1String(row.key)));
        const auto& put = world.fake.requests().last();
        EXPECT_EQ(put.method, "PUT");
        EXPECT_EQ(put.body, row.body);
        EXPECT_EQ(put.header("Content-Type"), row.type);
        EXPECT_EQ(world.objects.value(QStringLiteral("/logs/") + QLatin1String(row.key)), row.body);
    }
}

TEST_F(StoragePlug, ListsFoldersThenObjects)
{
    world.override = [](const StorageWorld::Recorded& r) -> std::optional<StorageWorld::Answer> {
        if (!r.target.contains("prefix=2026%2F"))
            return std::nullopt;
        return TestHttpServer::answer(200,
                                      "<ListBucketResult><Prefix>2026/</Prefix>"
                                      "<Contents><Key>2026/readme.txt</Key><Size>1200</Size>"
                                      "<LastModified>2026-01-05T10:00:00.000Z</LastModified></Contents>"
                                      "<CommonPrefixes><Prefix>2026/01/</Prefix></CommonPrefixes>"
                                      "<CommonPrefixes><Prefix>2026/02/</Prefix></CommonPrefixes></ListBucketResult>",
                                      "application/xml");
    };
    const MCPToolResult listed = world.call(QStringLiteral("s3_list"), args({{"target", "files"}, {"prefix", "2026/"}}));
    EXPECT_FALSE(listed.isError) << listed.text.toStdString();
    EXPECT_EQ(listed.text, QStringLiteral("\U0001F4C1 2026/01/\n\U0001F4C1 2026/02/\n2026/readme.txt  ")
                               + byteCountText(1200) + QStringLiteral("  2026-01-05T10:00:00.000Z"));
    EXPECT_EQ(byteCountText(1200), QStringLiteral("1 KB"));
    EXPECT_EQ(QJsonDocument(*listed.structured).toJson(QJsonDocument::Compact),
              R"({"folders":["2026/01/","2026/02/"],"objects":[{"key":"2026/readme.txt","modified":"2026-01-05T10:00:00.000Z","size":1200}]})");
    EXPECT_EQ(world.fake.requests().last().target, "/logs?delimiter=%2F&list-type=2&max-keys=200&prefix=2026%2F");

    const MCPToolResult empty = world.call(QStringLiteral("s3_list"), args({{"target", "files"}, {"max", "5000"}}));
    EXPECT_EQ(empty.text, QStringLiteral("Empty."));
    EXPECT_EQ(QJsonDocument(*empty.structured).toJson(QJsonDocument::Compact), R"({"folders":[],"objects":[]})");
    EXPECT_EQ(world.fake.requests().last().target, "/logs?delimiter=%2F&list-type=2&max-keys=5000");
}

TEST_F(StoragePlug, ReadsAreCutAtFiveHundredKilobytes)
{
    const QByteArray euro = "\xE2\x82\xAC"; // three bytes
    const struct {
        const char* name;
        QByteArray body;
        QString text;
    } rows[] = {
        {"exact", QByteArray(500000, 'a'), QString(500000, QLatin1Char('a'))},
        {"one more", QByteArray(500001, 'a'), QString(500000, QLatin1Char('a')) + Plug_::cutNote},
        {"character cut", QByteArray(499999, 'a') + euro, QString(499999, QLatin1Char('a')) + QChar(0xFFFD) + Plug_::cutNote},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        world.objects[QStringLiteral("/logs/big.txt")] = row.body;
        const MCPToolResult read = world.call(QStringLiteral("s3_get"), args({{"target", "files"}, {"key", "big.txt"}}));
        EXPECT_FALSE(read.isError);
        EXPECT_EQ(read.text, row.text);
    }

    world.override = [](const StorageWorld::Recorded&) -> std::optional<StorageWorld::Answer> {
        TestHttpServer::Answer a = TestHttpServer::answer(200, {}, "text/plain");
        a.streamedSize = 64LL * 1024 * 1024;
        return a;
    };
    const MCPToolResult streamed = world.call(QStringLiteral("s3_get"), args({{"target", "files"}, {"key", "huge.bin"}}));
    EXPECT_EQ(streamed.text, QString(500000, QLatin1Char('x')) + Plug_::cutNote);
    ASSERT_TRUE(world.fake.waitForStreamClosed());
    // The client hung up near the cap: what was written is the cap plus socket buffers.
    EXPECT_LT(world.fake.streamedWhenClosed(), 16LL * 1024 * 1024);

    world.override = {};
    const MCPToolResult missing = world.call(QStringLiteral("s3_get"), args({{"target", "files"}, {"key", "nope"}}));
    EXPECT_TRUE(missing.isError);
    EXPECT_EQ(missing.text, QStringLiteral("S3 answered 404: <Error><Code>NoSuchKey</Code><Message></Message></Error>"));
}

TEST_F(StoragePlug, ChangePreviewsShowTheOldAndNewText)
{
    world.objects[QStringLiteral("/logs/small.txt")] = "old text";
    world.objects[QStringLiteral("/logs/large.txt")] = QByteArray(250000, 'o');
    const QString longContent = QString(200000, QLatin1Char('n')) + QStringLiteral("tail");
    const QString flag = QStringLiteral("\U0001F1EB\U0001F1F7");
    const struct {
        const char* key;
        QString content;
        QString before;
        QString after;
    } rows[] = {
        {"missing.txt", QStringLiteral("new"), QString(), QStringLiteral("new")},
        {"large.txt", QStringLiteral("new"), QString(), QStringLiteral("new")},
        {"small.txt", longContent, QStringLiteral("old text"), QString(200000, QLatin1Char('n'))},
        // Characters as the user sees them: a flag is one, of four UTF-16 units.
        {"flags.txt", flag.repeated(200001), QString(), flag.repeated(200000)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key);
        auto prepared = world.prepare(QStringLiteral("s3_put"), args({{"target", "files"}, {"key", row.key}, {"content", row.content}}));
        ASSERT_TRUE(prepared.value) << prepared.error.toStdString();
        EXPECT_EQ(prepared.value->risk, Risk::Write);
        EXPECT_EQ(prepared.value->title, QStringLiteral("Write ") + QLatin1String(row.key));
        EXPECT_EQ(prepared.value->input, QStringLiteral("logs/") + QLatin1String(row.key));
        EXPECT_EQ(prepared.value->reason, QStringLiteral("Creates or replaces an object"));
        const auto preview = await(prepared.value->preview());
        ASSERT_TRUE(preview.value && *preview.value);
        const ApprovalPreview p = **preview.value;
        EXPECT_EQ(p.summary, QStringLiteral("Write logs/") + QLatin1String(row.key));
        EXPECT_EQ(p.before, row.before);
        EXPECT_EQ(p.after, row.after);
        EXPECT_FALSE(p.affectedCount);
        EXPECT_FALSE(p.note);
    }

    auto deletion = world.prepare(QStringLiteral("s3_delete"), args({{"target", "files"}, {"key", "small.txt"}}));
    ASSERT_TRUE(deletion.value);
    EXPECT_EQ(deletion.value->risk, Risk::Destructive);
    EXPECT_EQ(deletion.value->reason, QStringLiteral("Deletes an object"));
    const int before = world.fake.requests().size();
    const auto deletePreview = await(deletion.value->preview());
    EXPECT_EQ(**deletePreview.value, ApprovalPreview{QStringLiteral("Delete logs/small.txt")});
    EXPECT_EQ(world.fake.requests().size(), before);

    // A client that cannot be made still leaves a preview to show.
    world.secrets->remove(Keychain::connectionAccount(world.connection.id));
    Keychain::clearTable();
    auto keyless = world.prepare(QStringLiteral("s3_put"), args({{"target", "files"}, {"key", "small.txt"}, {"content", "x"}}));
    ASSERT_TRUE(keyless.value);
    const auto keylessPreview = await(keyless.value->preview());
    ASSERT_TRUE(keylessPreview.value && *keylessPreview.value);
    EXPECT_EQ((*keylessPreview.value)->before, QString());
    EXPECT_EQ((*keylessPreview.value)->after, QStringLiteral("x"));
}

TEST_F(StoragePlug, AReadOnlyConnectionRefusesChangesAndStillReads)
{
    world.connection.readOnly = true;
    world.store.upsertConnection(world.connection);
    world.objects[QStringLiteral("/logs/k")] = "kept";
    const QString refusal = QStringLiteral(
        "This connection is read-only in Tandemark. Ask the user to change it if a write is really needed.");
    for (const char* tool : {"s3_put", "s3_delete"}) {
        const MCPToolResult result = world.call(QString::fromLatin1(tool), args({{"target", "files"}, {"key", "k"}, {"content", "x"}}));
        EXPECT_TRUE(result.isError) << tool;
        EXPECT_TRUE(result.text.contains(refusal)) << result.text.toStdString();
    }
    EXPECT_EQ(world.objects.value(QStringLiteral("/logs/k")), "kept");
    for (const auto& r : world.fake.requests())
        EXPECT_EQ(r.method, "GET");
    const MCPToolResult read = world.call(QStringLiteral("s3_get"), args({{"target", "files"}, {"key", "k"}}));
    EXPECT_EQ(read.text, QStringLiteral("kept"));
}
