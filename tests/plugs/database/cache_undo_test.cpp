// The cache plug's undo points on a real redis-server and memcached: what a change saves just
// before it runs, and putting it back, failures of the put-back included.
#include "CacheWorld.h"

#include <QJsonArray>
#include <QTcpServer>
#include <QTcpSocket>

namespace tmk {
namespace {

using test::CacheWorld;
using test::RedisReply;

// Runs changes through the cache plug against live Redis and memcached servers, then checks the
// undo point each one saved and what the servers hold after the put-back. Setup and inspection go
// straight to the servers, so they add no undo points of their own. The saved points sit newest
// first in one list, so a count taken before a call tells whether that call added one. Put-backs
// call the plug directly, except in one test that also goes through the hub.
class CacheUndo : public ::testing::Test {
protected:
    // A fatal failure here makes googletest skip the test body, so no test runs with a server
    // down.
    void SetUp() override { ASSERT_TRUE(world.redisUp && world.memcachedUp); }

    // The undo point the last call saved, or none.
    std::optional<UndoRecord> lastPoint(qsizetype before) const
    {
        // The counts are compared because an earlier change in the same test leaves its own point
        // at the front.
        if (world.undo.records.size() == before)
            return std::nullopt;
        return world.undo.records.first();
    }
    // The change and its undo point; fails the test when the call did not save one.
    UndoRecord change(const QJsonValue& command)
    {
        const qsizetype before = world.undo.records.size();
        const MCPToolResult result = world.redisCommand(command);
        EXPECT_FALSE(result.isError) << result.text.toStdString();
        EXPECT_TRUE(CacheWorld::hasChangeId(result)) << result.text.toStdString();
        // EXPECT failures don't end the helper, so a default record is returned when no point was
        // added, and the caller's checks then run against empty fields.
        return lastPoint(before).value_or(UndoRecord{});
    }
    // The value travels apart from the command line, so callers write "set k" with no byte count
    // or data. Unlike change(), this doesn't look for a change id in the reply.
    UndoRecord memcachedChange(const QString& command, std::optional<QString> value = std::nullopt)
    {
        const qsizetype before = world.undo.records.size();
        const MCPToolResult result = world.memcachedCommand(command, std::move(value));
        EXPECT_FALSE(result.isError) << result.text.toStdString();
        return lastPoint(before).value_or(UndoRecord{});
    }
    test::Settled<QString> putBack(const UndoRecord& record) { return test::settle(world.plug->undo(record)); }

    std::optional<RedisReply> server(const QStringList& words) { return world.redis.command(words); }

    CacheWorld world;
};

TEST_F(CacheUndo, ASetOnAMissingKeyIsUndoneByDeletingIt)
{
    const UndoRecord record = change("SET fresh v");
    EXPECT_EQ(record.kind, UndoRecord::Kind::redis);
    EXPECT_EQ(record.connectionID, world.redisConnection.id);
    EXPECT_EQ(record.summary, QStringLiteral("Restore 1 key on cache-redis"));
    // No dump means that the key was absent before the change, which is what makes the put-back a
    // delete.
    EXPECT_EQ(record.redisKeys, (QList<UndoRecord::RedisKey>{{"fresh", std::nullopt, 0}}));
    EXPECT_EQ(putBack(record).value, record.summary);
    EXPECT_EQ(server({"EXISTS", "fresh"})->integer, 0);
}

TEST_F(CacheUndo, PutsBackTheOldValueWithWhatWasLeftOfItsTime)
{
    ASSERT_TRUE(server({"SET", "session", "old", "PX", "5000"}));
    const UndoRecord record = change("SET session new");
    ASSERT_EQ(record.redisKeys.size(), 1);
    EXPECT_TRUE(record.redisKeys.first().dump);
    // Time passes between the SET and the save, so the remaining time is checked as a range and
    // not as exactly 5000.
    EXPECT_GT(record.redisKeys.first().ttlMillis, 0);
    EXPECT_LE(record.redisKeys.first().ttlMillis, 5000);
    EXPECT_EQ(server({"GET", "session"})->text, "new");
    EXPECT_EQ(putBack(record).value, record.summary);
    EXPECT_EQ(server({"GET", "session"})->text, "old");
    // PTTL gives -1 for a key without expiry and -2 for a missing key, so a positive number shows
    // that the expiry came back too.
    const qint64 ttl = server({"PTTL", "session"})->integer;
    EXPECT_GT(ttl, 0);
    EXPECT_LE(ttl, 5000);

    ASSERT_TRUE(server({"SET", "forever", "1"}));
    EXPECT_EQ(change("SET forever 2").redisKeys.first().ttlMillis, 0) << "no expiry is 0";
}

TEST_F(CacheUndo, RestoresEveryKeyOfACommandWhole)
{
    ASSERT_TRUE(server({"HSET", "h", "a", "1", "b", "2"}));
    ASSERT_TRUE(server({"RPUSH", "l", "x", "y", "z"}));
    // The explicit length of 3 keeps the trailing zero byte, which would otherwise end the text.
    ASSERT_TRUE(server({"SET", "bin", QString::fromLatin1("\x01\xff\x00", 3)}));
    // Only every second argument after MSET is a key, so six arguments make 3 keys.
    const UndoRecord mset = change(QJsonArray{"MSET", "m1", "1", "m2", "2", "m3", "3"});
    EXPECT_EQ(mset.summary, QStringLiteral("Restore 3 keys on cache-redis"));

    const UndoRecord record = change("DEL h l bin");
    EXPECT_EQ(record.summary, QStringLiteral("Restore 3 keys on cache-redis"));
    EXPECT_EQ(server({"EXISTS", "h", "l", "bin"})->integer, 0);
    EXPECT_EQ(putBack(record).value, record.summary);
    const std::optional<RedisReply> hash = server({"HGETALL", "h"});
    ASSERT_TRUE(hash);
    // HGETALL replies with fields and values in one flat list, so two fields give 4 items.
    ASSERT_EQ(hash->items.size(), 4);
    EXPECT_EQ(server({"HGET", "h", "b"})->text, "2");
    const std::optional<RedisReply> list = server({"LRANGE", "l", "0", "-1"});
    ASSERT_TRUE(list);
    ASSERT_EQ(list->items.size(), 3);
    EXPECT_EQ(list->items.at(2).text, "z");
    // As UTF-8, 0x01 and 0x00 take one byte each and 0xff takes two, which makes 4.
    EXPECT_EQ(server({"STRLEN", "bin"})->integer, 4) << "the bytes as UTF-8 of the fixture's text";
}

TEST_F(CacheUndo, SavesNoPointForMoreThanAThousandKeys)
{
    // k0 to k1000 are 1001 keys, one over the limit. The test creates none of them, so it is the
    // number of keys named that decides.
    QJsonArray del{"DEL"};
    for (int i = 0; i < 1001; ++i)
        del.append(QStringLiteral("k%1").arg(i));
    const qsizetype before = world.undo.records.size();
    // change() doesn't fit here, since it expects a change id in the reply.
    const MCPToolResult result = world.redisCommand(del);
    EXPECT_FALSE(result.isError) << result.text.toStdString();
    EXPECT_FALSE(lastPoint(before));
}

TEST_F(CacheUndo, ARefusedRestoreFailsThePutBackAndKeepsThePoint)
{
    ASSERT_TRUE(server({"SET", "k", "before"}));
    UndoRecord record = change("SET k after");
    ASSERT_EQ(record.redisKeys.size(), 1);
    // The text is valid Base64, so it decodes, and the refusal comes from the server's own check
    // of the dump.
    record.redisKeys.first().dump = QString::fromLatin1(QByteArray("not a dump").toBase64());

    const test::Settled<QString> direct = putBack(record);
    EXPECT_EQ(direct.errorText(), QStringLiteral("Could not put back k: ERR DUMP payload version or checksum are wrong"));

    // Through the hub, as the activity screen and undo_change do: the point stays unused.
    world.undoStore.insert(record);
    // The hub finds the point by its event id in this store, so the altered record has to be there
    // before undoEvent runs.
    world.undoStore.save(record);
    const std::optional<QString> refusal = QCoro::waitFor(world.hub->undoEvent(record.eventID));
    ASSERT_TRUE(refusal);
    EXPECT_TRUE(refusal->contains(QStringLiteral("Could not put back k"))) << refusal->toStdString();
    EXPECT_TRUE(world.undoStore.unusedRecord(record.eventID));
    // The refused restore must also leave the present value alone.
    EXPECT_EQ(server({"GET", "k"})->text, "after");
}

TEST_F(CacheUndo, ADeletedConnectionCantBePutBack)
{
    const UndoRecord redis = change("SET k v");
    const UndoRecord memcached = memcachedChange("set k", QStringLiteral("v"));
    // Both points were taken while the connections existed. The errors below can still name them
    // because a record carries the connection's name as well as its id.
    world.store.deleteConnection(world.redisConnection.id);
    world.store.deleteConnection(world.memcachedConnection.id);
    const test::Settled<QString> redisGone = putBack(redis);
    EXPECT_EQ(redisGone.errorText(), QStringLiteral("The Redis connection cache-redis no longer exists."));
    EXPECT_EQ(redisGone.error->kind(), ToolError::Kind::NotFound);
    EXPECT_EQ(putBack(memcached).errorText(), QStringLiteral("The Memcached connection cache-mc no longer exists."));
}

TEST_F(CacheUndo, MemcachedSetOnAMissingKeyIsUndoneByDeletingIt)
{
    const UndoRecord record = memcachedChange("set k 60", QStringLiteral("v1"));
    EXPECT_EQ(record.kind, UndoRecord::Kind::memcached);
    EXPECT_EQ(record.summary, QStringLiteral("Remove k"));
    // A memcached record holds the key in filePath and the old value in fileContent; an absent
    // fileContent means there was no value, so the put-back deletes.
    EXPECT_EQ(record.filePath, QStringLiteral("k"));
    EXPECT_FALSE(record.fileContent);
    EXPECT_EQ(putBack(record).value, QStringLiteral("Remove k"));
    // A bare END is memcached's answer to a get that finds nothing.
    EXPECT_EQ(world.memcachedGet("k"), QByteArray("END\r\n"));
}

TEST_F(CacheUndo, MemcachedPutsTheOldValueBackByteForByte)
{
    // The value holds the protocol's own line ends and a two-byte letter, so it survives only if
    // it is read and written by its length of 23 bytes, not by lines or characters.
    const QByteArray old = "line one\r\nline two \xc3\xa9\r\n";
    ASSERT_EQ(world.memcached.exchange("set k 0 0 " + QByteArray::number(old.size()) + "\r\n" + old + "\r\n"),
              QByteArray("STORED\r\n"));
    const UndoRecord record = memcachedChange("set k", QStringLiteral("new"));
    EXPECT_EQ(record.summary, QStringLiteral("Restore the previous k"));
    // The old value is kept as text, which is exact only for bytes that are valid UTF-8.
    EXPECT_EQ(record.fileContent, QString::fromUtf8(old));
    EXPECT_EQ(putBack(record).value, record.summary);
    EXPECT_EQ(world.memcachedGet("k"), "VALUE k 0 " + QByteArray::number(old.size()) + "\r\n" + old + "\r\nEND\r\n");
}

TEST_F(CacheUndo, MemcachedKeepsNoPointForAValueItCantPutBackAsItWas)
{
    struct Row {
        const char* name;
        QByteArray stored; // the set line's flags and the bytes
    };
    // The first row has client flags of 5 where the restorable case above has 0; the second holds
    // two bytes that are not valid UTF-8.
    const Row rows[] = {
        {"flags", "set k 5 0 2\r\nv1\r\n"},
        {"binary", "set k 0 0 2\r\n\xff\xfe\r\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(world.memcached.exchange(row.stored), QByteArray("STORED\r\n"));
        const qsizetype before = world.undo.records.size();
        const MCPToolResult result = world.memcachedCommand("set k", QStringLiteral("new"));
        EXPECT_EQ(CacheWorld::replyText(result), QStringLiteral("STORED")) << "the change runs anyway";
        EXPECT_FALSE(lastPoint(before));
        ASSERT_FALSE(world.activity.events().isEmpty());
        const ActivityEvent& event = world.activity.events().first();
        EXPECT_TRUE(event.detail.contains(QStringLiteral(
            "Undo point not saved: The old value of k can't be kept for undo (client flags, binary or cut data), so no "
            "undo point is saved.")))
            << event.detail.toStdString();
    }
}

TEST_F(CacheUndo, MemcachedPutBackThatIsNotStoredFails)
{
    // Stands in for memcached and refuses each store, an answer that a real server doesn't give to
    // a plain set on demand.
    QTcpServer fake;
    ASSERT_TRUE(fake.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&fake, &QTcpServer::newConnection, [&] {
        QTcpSocket* socket = fake.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            // A set sent in one piece ends in a line end and so gets one reply.
            if (socket->readAll().endsWith("\r\n"))
                socket->write("NOT_STORED\r\n");
        });
    });
    Connection scripted = world.memcachedConnection;
    scripted.port = fake.serverPort();
    // The id stays the same, so the record's connectionID now leads to the fake server's port.
    world.store.upsertConnection(scripted);
    // Built by hand, since no change ran against the fake server to save a point.
    UndoRecord record;
    record.kind = UndoRecord::Kind::memcached;
    record.connectionID = scripted.id;
    record.connectionName = scripted.name;
    record.summary = QStringLiteral("Restore the previous k");
    record.filePath = QStringLiteral("k");
    record.fileContent = QStringLiteral("old");
    EXPECT_EQ(putBack(record).errorText(), QStringLiteral("Could not put back k: NOT_STORED"));
}

} // namespace
} // namespace tmk
