/*
 * Checks that a storage change made through a tool call leaves an undo record of the object's
 * earlier state, and that undoing this record restores it. A test seeds an object, runs s3_put or
 * s3_delete through change(), which hands back the record left, and gives that record to
 * putBack(). Tests that begin with ON_GATEWAY then read the real gateway through stored(); the
 * others script answers in world.override and look into world.objects. All share the fixture's one
 * StorageWorld, so the move to the gateway comes before any seeding.
 */
#include "StorageWorld.h"

#include "plugs/content/StoragePlug.h"
#include "support/CephS3Server.h"

#include <QCryptographicHash>

using tmk::MCPToolResult;
using tmk::UndoRecord;
using tmk::test::await;
using tmk::test::StorageWorld;
using tmk::test::TestHttpServer;
using Plug_ = tmk::StoragePlug;

namespace {

// The target is the connection's name, the same "files" that a record later carries as
// connectionName.
QJsonObject put(const QString& key, const QString& content)
{
    return QJsonObject{{"target", "files"}, {"key", key}, {"content", content}};
}

// A digest keeps the message of a failed comparison short and printable when the bytes are not
// text.
QByteArray sha(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

} // namespace

// Named after what it tests, so the cases read StorageUndo.*. The cases run on the run's real
// gateway, except those that need answers a real store won't give, which use the recording fake.
class StorageUndo : public ::testing::Test {
protected:
    // Moves the world to the gateway; false (and the test skipped) when there is none.
    bool onGateway()
    {
        QString problem;
        const tmk::test::CephS3Endpoint* gateway = tmk::test::CephS3Server::shared(&problem);
        if (!gateway) {
            skipped = problem;
            return false;
        }
        // A failed move also gives false but leaves skipped empty, which is how ON_GATEWAY tells
        // it from a missing gateway.
        return world.moveToGateway(*gateway);
    }
    std::optional<QByteArray> stored(const QString& key)
    {
        // Asks the gateway directly, not through the tool under test. Only a 404 passes as "not
        // there"; any other status, or no answer (printed as 0), records a failure, so a broken
        // gateway cannot pass for a deleted object.
        const auto answer = world.onGateway(QStringLiteral("GET"), key);
        if (!answer || answer->status != 200) {
            EXPECT_TRUE(answer && answer->status == 404) << (answer ? answer->status : 0);
            return std::nullopt;
        }
        return answer->body;
    }
    bool store(const QString& key, const QByteArray& bytes)
    {
        const auto answer = world.onGateway(QStringLiteral("PUT"), key, bytes);
        return answer && answer->status == 200;
    }

    // The point the last call left, if it left one.
    std::optional<UndoRecord> pointAfter(qsizetype before) const
    {
        // Relies on the newest record standing first. An unchanged count means the call left none,
        // and returning first() then would hand out an older call's record.
        if (world.undo.records.size() == before)
            return std::nullopt;
        return world.undo.records.first();
    }
    std::optional<UndoRecord> change(const QString& tool, const QJsonObject& arguments)
    {
        // The count has to be taken before the call, or the new record could not be told from
        // earlier ones. A tool error is recorded as a failure but does not end the test.
        const qsizetype before = world.undo.records.size();
        const MCPToolResult result = world.call(tool, arguments);
        EXPECT_FALSE(result.isError) << result.text.toStdString();
        return pointAfter(before);
    }
    tmk::test::Outcome<QString> putBack(const UndoRecord& record) { return await(world.plug->undo(record)); }

    StorageWorld world;
    QString skipped;
};

// This is a macro because GTEST_SKIP and return leave only the function they stand in; inside a
// helper the test body would go on without a gateway.
#define ON_GATEWAY()                                                                                                \
    do {                                                                                                              \
        if (!onGateway()) {                                                                                           \
            if (!skipped.isEmpty())                                                                                   \
                GTEST_SKIP() << skipped.toStdString();                                                                \
            return;                                                                                                   \
        }                                                                                                             \
    } while (false)

TEST_F(StorageUndo, APutOverAnObjectKeepsItsBytesAndPutsThemBack)
{
    ON_GATEWAY();
    QByteArray old(1000, '\0');
    // The values wrap around a byte: i = 36 gives 255 and i = 37 gives 262, kept as 6. As 7 is
    // odd, any 256 neighbouring bytes cover every value, zero included.
    for (int i = 0; i < old.size(); ++i)
        old[i] = char(i * 7 + 3); // not text: the copy is of bytes
    ASSERT_TRUE(store(QStringLiteral("notes/a b.txt"), old));

    const auto record = change(QStringLiteral("s3_put"), put(QStringLiteral("notes/a b.txt"), QStringLiteral("new")));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->kind, UndoRecord::Kind::s3);
    EXPECT_EQ(record->summary, QStringLiteral("Restore the previous notes/a b.txt"));
    // Bucket and key are joined by one linefeed, which is why a key holding a linefeed cannot be
    // put back.
    EXPECT_EQ(record->filePath, world.connection.database + QStringLiteral("\nnotes/a b.txt"));
    // The copy is a QString, so the bytes are held as base64; arbitrary bytes would not survive as
    // text.
    EXPECT_EQ(record->fileContent, QString::fromLatin1(old.toBase64()));
    EXPECT_EQ(record->connectionID, world.connection.id);
    EXPECT_EQ(record->connectionName, QStringLiteral("files"));
    EXPECT_EQ(stored(QStringLiteral("notes/a b.txt")), QByteArray("new"));

    const auto undone = putBack(*record);
    EXPECT_EQ(undone.value, QStringLiteral("Restore the previous notes/a b.txt")) << undone.error.toStdString();
    // Reads the answer itself rather than through stored(), because the content type is checked as
    // well as the body.
    const auto back = world.onGateway(QStringLiteral("GET"), QStringLiteral("notes/a b.txt"));
    ASSERT_TRUE(back);
    EXPECT_EQ(sha(back->body), sha(old));
    // The store's own default type, not one the network layer would make up.
    EXPECT_EQ(back->header("Content-Type"), "binary/octet-stream");
}

TEST_F(StorageUndo, ANewKeyIsRemovedAgain)
{
    ON_GATEWAY();
    const struct {
        const char* tool;
        QJsonObject arguments;
    } rows[] = {
        {"s3_put", put(QStringLiteral("fresh.txt"), QStringLiteral("x"))},
        // A delete of a key that is not there leaves a point that deletes it again.
        {"s3_delete", QJsonObject{{"target", "files"}, {"key", "fresh.txt"}}},
    };
    // The rows depend on their order: undoing the put removes fresh.txt, so the delete row starts
    // with the key missing.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.tool);
        const auto record = change(QString::fromLatin1(row.tool), row.arguments);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->summary, QStringLiteral("Remove fresh.txt"));
        // No content at all, as opposed to an empty copy, marks that nothing was there, and undo
        // then deletes the key.
        EXPECT_FALSE(record->fileContent);
        EXPECT_EQ(putBack(*record).value, QStringLiteral("Remove fresh.txt"));
        EXPECT_EQ(stored(QStringLiteral("fresh.txt")), std::nullopt);
    }
}

TEST_F(StorageUndo, CopiesStopAtTwentyMillionBytes)
{
    ON_GATEWAY();
    const struct {
        qint64 size;
        // The limit itself is already too big: one byte below it is copied, exactly 20,000,000 is
        // not.
        bool kept;
    } rows[] = {{19999999, true}, {20000000, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.size);
        ASSERT_TRUE(store(QStringLiteral("big.bin"), QByteArray(row.size, 'b')));
        const auto record = change(QStringLiteral("s3_delete"), QJsonObject{{"target", "files"}, {"key", "big.bin"}});
        EXPECT_EQ(bool(record), row.kept);
        if (record) {
            // Base64 turns each started group of 3 bytes into 4 characters: (19,999,999 + 2) / 3 =
            // 6,666,667 groups, so 26,666,668 characters.
            EXPECT_EQ(record->fileContent->size(), (row.size + 2) / 3 * 4);
        }
        EXPECT_EQ(stored(QStringLiteral("big.bin")), std::nullopt); // the change ran
    }
}

TEST_F(StorageUndo, ABodyAnnouncedAtTheLimitIsNotRead)
{
    // The recording fake: it streams 20,000,000 bytes and sees when the reader hangs up.
    world.override = [](const StorageWorld::Recorded& r) -> std::optional<StorageWorld::Answer> {
        // Only the read for the copy is scripted; nullopt leaves other requests to the fake's
        // usual handling, so the delete still works on world.objects.
        if (r.method != "GET")
            return std::nullopt;
        TestHttpServer::Answer a = TestHttpServer::answer(200);
        a.streamedSize = 20000000;
        return a;
    };
    world.objects[QStringLiteral("/logs/streamed.bin")] = "x";
    EXPECT_FALSE(change(QStringLiteral("s3_delete"), QJsonObject{{"target", "files"}, {"key", "streamed.bin"}}));
    // The count of streamed bytes is final only once the stream has closed. The bound of 8 MiB
    // leaves room for what the sockets buffer before the hang-up, yet stays under half of the
    // body.
    ASSERT_TRUE(world.fake.waitForStreamClosed());
    EXPECT_LT(world.fake.streamedWhenClosed(), 8LL * 1024 * 1024);
    EXPECT_FALSE(world.objects.contains(QStringLiteral("/logs/streamed.bin")));
}

TEST_F(StorageUndo, ARefusedCopyLeavesNoPointAndTheChangeRuns)
{
    world.override = [](const StorageWorld::Recorded& r) -> std::optional<StorageWorld::Answer> {
        if (r.method == "GET")
            return TestHttpServer::answer(403, "<Error><Message>Access Denied</Message></Error>", "application/xml");
        return std::nullopt;
    };
    EXPECT_FALSE(change(QStringLiteral("s3_put"), put(QStringLiteral("k"), QStringLiteral("v"))));
    EXPECT_EQ(world.objects.value(QStringLiteral("/logs/k")), "v");
}

TEST_F(StorageUndo, DamagedPointsAndGoneConnectionsFail)
{
    ON_GATEWAY();
    const QString bucket = world.connection.database;
    // With the key a\nb the path has two linefeeds, so it no longer splits into one bucket and one
    // key. Undo refuses instead of touching some other key.
    const auto linefeed = change(QStringLiteral("s3_put"), put(QStringLiteral("a\nb"), QStringLiteral("v")));
    ASSERT_TRUE(linefeed);
    EXPECT_EQ(linefeed->filePath, bucket + QStringLiteral("\na\nb"));
    EXPECT_EQ(putBack(*linefeed).error, Plug_::damagedText);
    EXPECT_EQ(stored(QStringLiteral("a\nb")), QByteArray("v"));

    // A copy that is not base64 is never taken for "nothing was there": the object stays.
    UndoRecord notBase64 = *change(QStringLiteral("s3_put"), put(QStringLiteral("k"), QStringLiteral("v")));
    // Written past the tool so that the object differs from what the put left; a wrong delete or
    // overwrite by the undo would show.
    ASSERT_TRUE(store(QStringLiteral("k"), "kept"));
    notBase64.fileContent = QStringLiteral("not*base64!");
    EXPECT_EQ(putBack(notBase64).error, Plug_::damagedText);
    EXPECT_EQ(stored(QStringLiteral("k")), QByteArray("kept"));

    const auto point = change(QStringLiteral("s3_put"), put(QStringLiteral("g"), QStringLiteral("v")));
    ASSERT_TRUE(point);
    // The rename comes before the delete, so the error's "files" can only be the name kept in the
    // record.
    world.connection.name = QStringLiteral("renamed");
    world.store.upsertConnection(world.connection);
    world.store.deleteConnection(world.connection.id);
    EXPECT_EQ(putBack(*point).error, QStringLiteral("The storage connection files no longer exists."));
    EXPECT_EQ(stored(QStringLiteral("g")), QByteArray("v"));
}

TEST_F(StorageUndo, ARefusedPutBackFailsAndCanBeTriedAgain)
{
    world.objects[QStringLiteral("/logs/k")] = "before";
    UndoRecord record = *change(QStringLiteral("s3_put"), put(QStringLiteral("k"), QStringLiteral("after")));
    // undoEvent gets nothing but the event's id, so the record has to be in undoStore beforehand.
    world.undoStore.insert(record);
    world.undoStore.save(record);

    world.override = [](const StorageWorld::Recorded& r) -> std::optional<StorageWorld::Answer> {
        if (r.method == "PUT")
            return TestHttpServer::answer(403, "<Error><Message>Access Denied</Message></Error>", "application/xml");
        return std::nullopt;
    };
    const std::optional<QString> refusal = QCoro::waitFor(world.hub->undoEvent(record.eventID));
    // The hub answers with a text when the undo fails and with nullopt when it succeeds.
    ASSERT_TRUE(refusal);
    EXPECT_TRUE(refusal->contains(QStringLiteral("S3 answered 403: Access Denied"))) << refusal->toStdString();
    // The failed attempt must leave the record unused, or the second undoEvent below would have
    // nothing to work with.
    EXPECT_TRUE(world.undoStore.unusedRecord(record.eventID));
    EXPECT_EQ(world.objects.value(QStringLiteral("/logs/k")), "after");

    world.override = {};
    EXPECT_EQ(QCoro::waitFor(world.hub->undoEvent(record.eventID)), std::nullopt);
    EXPECT_EQ(world.objects.value(QStringLiteral("/logs/k")), "before");
    EXPECT_FALSE(world.undoStore.unusedRecord(record.eventID));
}
