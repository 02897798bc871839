// The cache plug's tools through an in-process hub, on a real redis-server and memcached: input
// and lookup, the refusals that keep the shared connection sound, blocking commands, replies,
// scans, previews and Memcached command lines.
#include "CacheWorld.h"

#include "tools/ResolveConnection.h"

#include <QJsonArray>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace tmk {
namespace {

using test::CacheWorld;
using test::RedisReply;

// Asks the server directly, past the hub, so a test can check what a tool really stored. A missing
// reply becomes a text that shows up in the failed comparison.
QByteArray serverText(test::RedisServer& server, const QStringList& words)
{
    const std::optional<RedisReply> reply = server.command(words);
    return reply ? reply->text : QByteArray("(no reply)");
}

// n string keys "<prefix>:0" ... through the fixture, in batches.
bool fill(test::RedisServer& server, const QString& prefix, int n)
{
    // 5001 keys take six MSET commands, the last with a single key. A failure stops the loop and
    // leaves the earlier batches on the server.
    for (int from = 0; from < n; from += 1000) {
        QStringList words{"MSET"};
        for (int i = from; i < std::min(n, from + 1000); ++i)
            words << QStringLiteral("%1:%2").arg(prefix).arg(i) << QStringLiteral("v");
        const std::optional<RedisReply> reply = server.command(words);
        if (!reply || reply->isError())
            return false;
    }
    return true;
}

// Reads how often the server has run a command. In "cmdstat_get:calls=3,usec=..." the prefix is 18
// characters long and the first comma is at 19, so mid(18, 1) gives "3". A command that has not
// run yet has no line and counts as 0.
qint64 commandCalls(test::RedisServer& server, const QByteArray& name)
{
    const std::optional<RedisReply> info = server.command({"INFO", "commandstats"});
    const QByteArray prefix = "cmdstat_" + name + ":calls=";
    for (const QByteArray& line : info ? info->text.split('\n') : QList<QByteArray>{}) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size(), line.indexOf(',') - prefix.size()).toLongLong();
    }
    return 0;
}

// Starts a call that the test does not wait for. The arguments are taken by value because they
// must survive the suspension; world and out are references, so both must outlive the task.
QCoro::Task<> callInto(CacheWorld& world, QJsonObject arguments, std::optional<MCPToolResult>& out)
{
    auto call = world.hub->callTool(QStringLiteral("redis_command"), std::move(arguments), world.client);
    // out stays empty until the call ends, which is how a test sees that it is still pending.
    out = co_await call;
}

class CachePlugRedis : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp keeps the test body from running, so a server that did not start
    // gives one clear failure.
    void SetUp() override { ASSERT_TRUE(world.redisUp && world.memcachedUp); }
    CacheWorld world;
};

TEST_F(CachePlugRedis, TakesTheCommandAsOneStringOrAsWords)
{
    // Both kinds of quotes group words, so this is three words: SET, "a b" and "c d". The GET sent
    // directly to the server proves that the blank is part of the key.
    const MCPToolResult set = world.redisCommand(QStringLiteral(R"(SET "a b" 'c d')"));
    EXPECT_FALSE(set.isError) << set.text.toStdString();
    EXPECT_EQ(CacheWorld::replyText(set), QStringLiteral("OK"));
    EXPECT_EQ(serverText(world.redis, {"GET", "a b"}), "c d");

    ASSERT_TRUE(world.redis.command({"HSET", "user:7", "name", "Ann"}));
    const MCPToolResult hash = world.redisCommand(QJsonArray{"HGETALL", "user:7"});
    // A read gets no change id line, so the whole text can be compared without replyText.
    EXPECT_EQ(hash.text, QStringLiteral("[\n  \"name\",\n  \"Ann\"\n]"));
    EXPECT_EQ(hash.structured, (QJsonObject{{"reply", QJsonArray{"name", "Ann"}}}));

    const MCPToolResult number = world.redisCommand(QStringLiteral("incr hits"));
    EXPECT_EQ(CacheWorld::replyText(number), QStringLiteral("1"));
    // Redis integers stay numbers in the structured reply: 1, not "1".
    EXPECT_EQ(number.structured, (QJsonObject{{"reply", 1}}));
    EXPECT_EQ(world.redisCommand(QStringLiteral("GET nothing")).text, QStringLiteral("(nil)"));
}

TEST_F(CachePlugRedis, NamesWhatIsMissingOrUnknownAfterTheLookup)
{
    const QString missing = QStringLiteral("Missing argument \"command\".");
    // A null, an empty or blank string, an empty list and a list with a word that is not a string
    // are all reported as a missing command.
    for (const QJsonValue& command : {QJsonValue(), QJsonValue(""), QJsonValue("   "), QJsonValue(QJsonArray{}),
                                      QJsonValue(QJsonArray{"GET", 7})}) {
        QJsonObject arguments{{"target", "cache-redis"}};
        if (!command.isUndefined())
            arguments.insert("command", command);
        const MCPToolResult result = world.call("redis_command", arguments);
        EXPECT_TRUE(result.isError);
        EXPECT_EQ(result.text, missing);
    }
    EXPECT_EQ(world.call("redis_command", QJsonObject{{"command", "PING"}}).text,
              QStringLiteral("Missing argument \"target\"."));

    EXPECT_EQ(world.prepare("redis_unknown", QJsonObject{{"target", "cache-redis"}}).errorText(),
              QStringLiteral("Unknown tool redis_unknown."));
    // Both the tool and the target are unknown here. The error must be about the target, which
    // shows that the lookup comes before the check of the tool's name.
    const test::Settled<Prepared> lookupFirst = world.prepare("redis_unknown", QJsonObject{{"target", "nowhere-at-all"}});
    ASSERT_TRUE(lookupFirst.error);
    EXPECT_NE(lookupFirst.errorText(), QStringLiteral("Unknown tool redis_unknown."));

    // A Memcached connection is no Redis: the lookup's own sentence.
    world.store.upsertConnection(Connection::make(QStringLiteral("ticket-store"), ConnectionKind::Memcached));
    // The expected sentence is taken from resolveConnection itself, so rewording it does not break
    // this test. If the name did resolve, expected would stay empty and the ASSERT below would
    // fail.
    QString expected;
    try {
        resolveConnection(QStringLiteral("ticket-store"), {ConnectionKind::Redis}, world.store);
    } catch (const ToolError& error) {
        expected = error.description();
    }
    ASSERT_FALSE(expected.isEmpty()) << "ticket-store resolved as a Redis connection";
    EXPECT_EQ(world.call("redis_command", QJsonObject{{"target", "ticket-store"}, {"command", "PING"}}).text, expected);
}

TEST_F(CachePlugRedis, RefusesWhatWouldChangeTheSharedConnection)
{
    const QString select = QStringLiteral(
        "SELECT would switch the database for every AI app on this connection. Ask the user to add a connection with "
        "that database number in Tandemark.");
    const QString transaction = QStringLiteral(
        "Tandemark runs each Redis command on its own, so transactions can't stay open between calls. Send the change "
        "as one command; Tandemark saves an undo point for it.");
    // The name in the sentence is in capitals however the command was typed: "client reply off" is
    // reported as CLIENT REPLY.
    const auto shared = [](const char* name) {
        return QString::fromUtf8(name) +
               QStringLiteral(" would change the connection that every AI app shares, so Tandemark doesn't run it.");
    };
    struct Row {
        const char* command;
        QString text;
    };
    // Case and arguments make no difference to the refusal. Of CLIENT only REPLY is refused:
    // CLIENT ID and CLIENT LIST run in this same test.
    const Row rows[] = {
        {"SELECT 2", select},          {"select 2", select},         {"MULTI", transaction},
        {"EXEC", transaction},         {"DISCARD", transaction},     {"WATCH k", transaction},
        {"UNWATCH", transaction},      {"SUBSCRIBE news", shared("SUBSCRIBE")},
        {"psubscribe n*", shared("PSUBSCRIBE")}, {"SSUBSCRIBE s", shared("SSUBSCRIBE")},
        {"UNSUBSCRIBE", shared("UNSUBSCRIBE")}, {"PUNSUBSCRIBE", shared("PUNSUBSCRIBE")},
        {"SUNSUBSCRIBE", shared("SUNSUBSCRIBE")}, {"MONITOR", shared("MONITOR")},
        {"SYNC", shared("SYNC")},      {"PSYNC ? -1", shared("PSYNC")}, {"HELLO 3", shared("HELLO")},
        {"AUTH someone pw", shared("AUTH")}, {"RESET", shared("RESET")}, {"QUIT", shared("QUIT")},
        {"client reply off", shared("CLIENT REPLY")},
    };
    // Redis gives a connection its id for life, so the same id after the loop means that no
    // refused command closed or replaced the connection.
    const qint64 id = CacheWorld::replyText(world.redisCommand("CLIENT ID")).toLongLong();
    // The marker is stored in the database in use now, to be looked for again after the loop.
    ASSERT_TRUE(world.redisCommand("SET marker here").structured);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.command);
        const MCPToolResult result = world.redisCommand(QString::fromUtf8(row.command));
        EXPECT_TRUE(result.isError);
        EXPECT_EQ(result.text, row.text);
    }
    EXPECT_TRUE(world.asked.isEmpty()) << "no approval was asked";
    EXPECT_EQ(CacheWorld::replyText(world.redisCommand("CLIENT ID")).toLongLong(), id) << "the same connection";
    // After a switch to another database this would be "(nil)", and inside an open transaction
    // Redis would answer QUEUED.
    EXPECT_EQ(world.redisCommand("GET marker").text, QStringLiteral("here")) << "still on database 0, no queue";
    // Redis marks a client inside a transaction with the flag x.
    EXPECT_FALSE(world.redisCommand("CLIENT LIST").text.contains(QStringLiteral("flags=x")));
}

TEST_F(CachePlugRedis, ABlockingCommandLeavesTheSharedConnectionFree)
{
    ASSERT_TRUE(world.redis.command({"SET", "k", "v"}));
    std::optional<MCPToolResult> blocked;
    // The task is kept in a variable while it is suspended, and the test goes on without awaiting
    // it.
    auto waiting = callInto(world, QJsonObject{{"target", "cache-redis"}, {"command", "BLPOP queue 5"}}, blocked);
    // Waiting for the server's own count makes sure BLPOP has arrived there, so the GET below
    // really runs beside a blocked command.
    ASSERT_TRUE(QTest::qWaitFor([&] { return commandCalls(world.redis, "blpop") == 1; }));
    EXPECT_EQ(world.redisCommand("GET k").text, QStringLiteral("v")) << "answers while BLPOP waits";
    EXPECT_FALSE(blocked.has_value());
    // The push comes from the fixture's own connection and ends the BLPOP, whose reply names the
    // list and the element.
    ASSERT_TRUE(world.redis.command({"RPUSH", "queue", "job"}));
    // Ten seconds is longer than BLPOP's own five. If the push were missed, the timeout reply
    // would still end the wait and the text check would fail.
    ASSERT_TRUE(QTest::qWaitFor([&] { return blocked.has_value(); }, 10000));
    EXPECT_EQ(CacheWorld::replyText(*blocked), QStringLiteral("[\n  \"queue\",\n  \"job\"\n]"));
}

TEST_F(CachePlugRedis, AnErrorReplyIsAnErrorResultWithoutUndoPoint)
{
    ASSERT_TRUE(world.redis.command({"SET", "word", "abc"}));
    // INCR fails in the server because the value is no number. Its message is passed on unchanged
    // and the number of undo records stays as it was.
    const qsizetype before = world.undo.records.size();
    const MCPToolResult result = world.redisCommand("INCR word");
    EXPECT_TRUE(result.isError);
    EXPECT_EQ(result.text, QStringLiteral("ERR value is not an integer or out of range"));
    EXPECT_EQ(world.undo.records.size(), before);
}

TEST_F(CachePlugRedis, ScansWithinItsLimits)
{
    // 5001 keys and "other" make 5002, more than the 5000 that one scan may return.
    ASSERT_TRUE(fill(world.redis, "key", 5001));
    ASSERT_TRUE(world.redis.command({"SET", "other", "x"}));
    const auto keysOf = [&](QJsonObject arguments) {
        arguments.insert("target", "cache-redis");
        const MCPToolResult result = world.call("redis_scan", arguments);
        EXPECT_FALSE(result.isError) << result.text.toStdString();
        return result.structured.value_or(QJsonObject()).value("keys").toArray();
    };
    // The count is held between 1 and 5000: 0 becomes 1 and 9999 becomes 5000. A count of 3 gives
    // exactly three keys, although Redis takes SCAN's COUNT as a hint and may return more.
    EXPECT_EQ(keysOf({{"count", 0}}).size(), 1);
    EXPECT_EQ(keysOf({{"count", 9999}}).size(), 5000);
    EXPECT_EQ(keysOf({{"count", 3}}).size(), 3);
    const QJsonArray other = keysOf({{"pattern", "oth*"}});
    EXPECT_EQ(other, QJsonArray{"other"});
    // With one key left, the scan without a pattern has a single possible result.
    ASSERT_TRUE(world.redis.command({"FLUSHALL"}));
    ASSERT_TRUE(world.redis.command({"SET", "only", "x"}));
    EXPECT_EQ(keysOf({}), QJsonArray{"only"}) << "the default pattern is *";
}

TEST_F(CachePlugRedis, SendsOneScanWhenTheCursorComesBackZero)
{
    ASSERT_TRUE(world.redis.command({"MSET", "a", "1", "b", "2"}));
    const qint64 before = commandCalls(world.redis, "scan");
    const MCPToolResult result = world.call("redis_scan", QJsonObject{{"target", "cache-redis"}});
    // Two keys fit into one step and the server answers with cursor 0, meaning the end. Sending
    // that 0 again would start the scan over and find the same keys twice.
    EXPECT_EQ(commandCalls(world.redis, "scan"), before + 1);
    EXPECT_TRUE(result.text.endsWith(QStringLiteral("\n(2 keys)"))) << result.text.toStdString();
    EXPECT_TRUE(result.text.contains(QStringLiteral("a  (string)")));
}

TEST_F(CachePlugRedis, ListsTwoHundredKeysAndCountsThemAll)
{
    // The text lists 200 of the 300 keys and ends with the count, which makes 201 lines. The
    // structured reply carries all 300.
    ASSERT_TRUE(fill(world.redis, "k", 300));
    const MCPToolResult result = world.call("redis_scan", QJsonObject{{"target", "cache-redis"}, {"count", 1000}});
    const QStringList lines = result.text.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 201);
    EXPECT_EQ(lines.last(), QStringLiteral("(300 keys)"));
    EXPECT_TRUE(lines.first().endsWith(QStringLiteral("  (string)")));
    EXPECT_EQ(result.structured->value("keys").toArray().size(), 300);

    ASSERT_TRUE(world.redis.command({"FLUSHALL"}));
    // With no keys the list part is empty, so the text starts with the line break before the
    // count. One key is counted in the singular, as the last check shows.
    EXPECT_EQ(world.call("redis_scan", QJsonObject{{"target", "cache-redis"}}).text, QStringLiteral("\n(0 keys)"));
    ASSERT_TRUE(world.redis.command({"SET", "one", "1"}));
    EXPECT_EQ(world.call("redis_scan", QJsonObject{{"target", "cache-redis"}}).text,
              QStringLiteral("one  (string)\n(1 key)"));
}

TEST_F(CachePlugRedis, PreviewsTheKeysACommandWrites)
{
    // Only prepares the command and builds its preview; the command itself never runs, so the keys
    // are still there for the next preview. None means that prepare failed or offered no preview.
    const auto previewOf = [&](const QJsonValue& command) -> std::optional<ApprovalPreview> {
        test::Settled<Prepared> prepared =
            world.prepare("redis_command", QJsonObject{{"target", "cache-redis"}, {"command", command}});
        EXPECT_TRUE(prepared.value) << prepared.errorText().toStdString();
        if (!prepared.value || !prepared.value->preview)
            return std::nullopt;
        return QCoro::waitFor(prepared.value->preview());
    };
    // The text has 212 UTF-16 units: 150 x, 60 accented letters and an emoji of two units.
    // left(200) keeps 50 of the accented letters. A limit of 200 bytes would keep 25, since each
    // takes two bytes in UTF-8, so the check tells the two ways of counting apart.
    const QString longText = QString(150, QLatin1Char('x')) + QString(60, QChar(0x00e9)) + QStringLiteral("\U0001F600");
    ASSERT_TRUE(world.redis.command({"SET", "long", longText}));
    ASSERT_TRUE(world.redis.command({"HSET", "h", "f", "v"}));
    // Three names and nine more make twelve keys, of which the preview shows ten. The last row,
    // index 9, is therefore more:6.
    QJsonArray del{"DEL", "long", "h", "absent"};
    for (int i = 0; i < 9; ++i)
        del.append(QStringLiteral("more:%1").arg(i));
    const std::optional<ApprovalPreview> preview = previewOf(del);
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->columns, (QStringList{"Key", "Type", "Current value"}));
    ASSERT_EQ(preview->rows.size(), 10);
    EXPECT_EQ(preview->rows.at(0), (QStringList{"long", "string", longText.left(200)}));
    // Only a string has its value shown. A hash and an absent key get a dash, and "none" is what
    // Redis's TYPE answers for a key that does not exist.
    EXPECT_EQ(preview->rows.at(1), (QStringList{"h", "hash", QStringLiteral("\u2013")}));
    EXPECT_EQ(preview->rows.at(2), (QStringList{"absent", "none", QStringLiteral("\u2013")}));
    EXPECT_EQ(preview->rows.at(9).first(), QStringLiteral("more:6"));
    EXPECT_FALSE(preview->note);

    // FLUSHDB names no keys, so the preview has a note in place of rows.
    const std::optional<ApprovalPreview> flush = previewOf("FLUSHDB");
    ASSERT_TRUE(flush);
    EXPECT_TRUE(flush->rows.isEmpty());
    EXPECT_EQ(flush->note, CachePlug::wholeServerNote);
}

TEST_F(CachePlugRedis, AFailingTypeShowsAQuestionMark)
{
    // Redis applies ACL rules from left to right, so "-type" has to follow "+@all" to take TYPE
    // away again. The user can still run the other commands.
    ASSERT_TRUE(world.redis.command({"ACL", "SETUSER", "limited", "on", ">limited-pw", "~*", "+@all", "-type"}));
    ASSERT_TRUE(world.redis.command({"SET", "k", "v"}));
    Connection limited = world.redisConnection;
    // With its own id the copy is saved beside the first connection and does not replace it. The
    // password below is stored under that same id.
    limited.id = QUuid::createUuid();
    limited.name = QStringLiteral("limited-redis");
    limited.username = QStringLiteral("limited");
    world.store.upsertConnection(limited);
    ASSERT_TRUE(QCoro::waitFor(Keychain::writeText(QStringLiteral("limited-pw"), Keychain::connectionAccount(limited.id))));
    test::Settled<Prepared> prepared =
        world.prepare("redis_command", QJsonObject{{"target", "limited-redis"}, {"command", "SET k w"}});
    ASSERT_TRUE(prepared.value) << prepared.errorText().toStdString();
    const std::optional<ApprovalPreview> preview = QCoro::waitFor(prepared.value->preview());
    ASSERT_TRUE(preview);
    // TYPE is refused for this user, so the type is unknown and the value is not shown either. The
    // preview still lists the key.
    EXPECT_EQ(preview->rows, (QList<QStringList>{{"k", "?", QStringLiteral("\u2013")}}));
}

TEST_F(CachePlugRedis, APreviewNeverFails)
{
    Connection gone = world.redisConnection;
    gone.id = QUuid::createUuid();
    gone.name = QStringLiteral("far-redis");
    // Ports end at 65535, so this connection can't succeed on any machine.
    gone.port = 70000;
    world.store.upsertConnection(gone);
    test::Settled<Prepared> prepared = world.prepare("redis_command", QJsonObject{{"target", "far-redis"}, {"command", "SET k v"}});
    ASSERT_TRUE(prepared.value) << prepared.errorText().toStdString();
    const std::optional<ApprovalPreview> preview = QCoro::waitFor(prepared.value->preview());
    ASSERT_TRUE(preview);
    // Without a server the preview falls back to its summary: no table, but no error that would
    // stop the approval.
    EXPECT_TRUE(preview->columns.isEmpty());
    EXPECT_TRUE(preview->rows.isEmpty());
    EXPECT_EQ(preview->summary, QStringLiteral("SET changes data"));
}

// Memcached.

TEST(MemcachedCommandLines, StorageCommandsCarryTheValueLength)
{
    struct Row {
        const char* command;
        std::optional<QString> value;
        const char* line; // none: the "Use" text
    };
    // The line is built as verb, key, flags 0, seconds and length. "set user:7 3600" with "hello"
    // becomes "set user:7 0 3600 5", missing seconds become 0, and words after them are dropped.
    // The length counts UTF-8 bytes: in the add row 1 + 2 + 3 + 1 + 4 = 11, and a line break
    // inside a value counts as two.
    const Row rows[] = {
        {"set user:7 3600", QStringLiteral("hello"), "set user:7 0 3600 5"},
        {"set k", QStringLiteral("v"), "set k 0 0 1"},
        {"set k 60 noreply", QStringLiteral("v"), "set k 0 60 1"},
        {"set k 60 extra words", QStringLiteral("v"), "set k 0 60 1"},
        {"APPEND k", QStringLiteral("xy"), "append k 0 0 2"},
        {"add k 0", QStringLiteral("h\u00e9llo \U0001F600"), "add k 0 0 11"},
        {"replace k", QStringLiteral("a\r\nb"), "replace k 0 0 4"},
        {"set k", std::nullopt, nullptr},
        {"prepend", QStringLiteral("v"), nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.command);
        try {
            const MemcachedCommand command = MemcachedCommand::make(QString::fromUtf8(row.command), row.value);
            // A row without a line expects a throw, so getting here with one is a failure that
            // prints what was made.
            ASSERT_TRUE(row.line) << "made " << command.line.toStdString();
            EXPECT_EQ(command.line, QString::fromUtf8(row.line));
            EXPECT_TRUE(command.storage);
        } catch (const ToolError& error) {
            ASSERT_FALSE(row.line) << error.description().toStdString();
            EXPECT_EQ(error.kind(), ToolError::Kind::Invalid);
            // The error names the verb in lower case, however it was typed.
            const QString verb = QString::fromUtf8(row.command).section(' ', 0, 0).toLower();
            EXPECT_EQ(error.description(), QStringLiteral("Use \"%1 <key> [seconds]\" and pass the value separately.").arg(verb));
        }
    }
}

TEST(MemcachedCommandLines, KeysRisksAndLines)
{
    struct Row {
        const char* command;
        const char* line;
        std::optional<QString> key;
        Risk risk;
    };
    // The key is the second word, but for gat and gats it is the third, because the seconds come
    // first. mg reads until a flag such as N30 or T60 makes it a write. A trailing noreply is
    // removed and runs of blanks shrink to one, while the case of "GET" is kept, unlike in storage
    // commands.
    const Row rows[] = {
        {"stats items", "stats items", std::nullopt, Risk::Read},
        {"get a b", "get a b", QStringLiteral("a"), Risk::Read},
        {"gets a", "gets a", QStringLiteral("a"), Risk::Read},
        {"GET a", "GET a", QStringLiteral("a"), Risk::Read},
        {"version", "version", std::nullopt, Risk::Read},
        {"me k", "me k", QStringLiteral("k"), Risk::Read},
        {"mg k v", "mg k v", QStringLiteral("k"), Risk::Read},
        {"mg k v N30", "mg k v N30", QStringLiteral("k"), Risk::Write},
        {"mg k T60", "mg k T60", QStringLiteral("k"), Risk::Write},
        {"gat 60 k", "gat 60 k", QStringLiteral("k"), Risk::Write},
        {"gats 60 k", "gats 60 k", QStringLiteral("k"), Risk::Write},
        {"delete k noreply", "delete k", QStringLiteral("k"), Risk::Write},
        {"incr n 1 noreply", "incr n 1", QStringLiteral("n"), Risk::Write},
        {"touch k 10", "touch k 10", QStringLiteral("k"), Risk::Write},
        {"flush_all noreply", "flush_all", std::nullopt, Risk::Destructive},
        {"shutdown", "shutdown", std::nullopt, Risk::Destructive},
        {"verbosity 1", "verbosity 1", QStringLiteral("1"), Risk::Destructive},
        {"  get    spaced  ", "get spaced", QStringLiteral("spaced"), Risk::Read},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.command);
        const MemcachedCommand command = MemcachedCommand::make(QString::fromUtf8(row.command), std::nullopt);
        EXPECT_EQ(command.line, QString::fromUtf8(row.line));
        EXPECT_EQ(command.key, row.key);
        EXPECT_EQ(command.risk, row.risk);
        EXPECT_EQ(command.reason, row.risk == Risk::Read        ? QStringLiteral("Reads only")
                                  : row.risk == Risk::Destructive ? QStringLiteral("Removes every key")
                                                                  : QStringLiteral("Changes a key"));
    }
    // An empty command counts as a write, so it is not passed off as harmless reading.
    EXPECT_EQ(classifyMemcachedCommand(QString()), Risk::Write);
}

TEST(MemcachedCommandLines, RefusesControlCharactersInTheCommand)
{
    // Memcached ends a command at a line break, so "get k\r\nflush_all" would run as two commands
    // and empty the server. Tabs and other control characters are refused as well.
    for (const char* command : {"get k\r\nflush_all", "get k\nflush_all", "get\tk", "get k\x01", "get k\x7f"}) {
        SCOPED_TRACE(command);
        try {
            MemcachedCommand::make(QString::fromUtf8(command), std::nullopt);
            // Reached only when make() did not throw.
            ADD_FAILURE() << "accepted";
        } catch (const ToolError& error) {
            EXPECT_EQ(error.kind(), ToolError::Kind::Invalid);
            EXPECT_EQ(error.description(), MemcachedCommand::controlCharacterText);
        }
    }
    // Line breaks are fine in the value, because the command line states its length and the server
    // reads that many bytes.
    EXPECT_EQ(MemcachedCommand::make("set k", QStringLiteral("line\r\nnext")).value, QStringLiteral("line\r\nnext"));
}

class CachePlugMemcached : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(world.redisUp && world.memcachedUp); }
    CacheWorld world;
};

TEST_F(CachePlugMemcached, RunsCommandsOnTheRealServer)
{
    const MCPToolResult set = world.memcachedCommand("set user:7 3600", QStringLiteral("hello"));
    EXPECT_FALSE(set.isError);
    EXPECT_EQ(CacheWorld::replyText(set), QStringLiteral("STORED"));
    // The server's raw reply ends in a line break; the tool's text below is the same without it.
    EXPECT_EQ(world.memcachedGet("user:7"), QByteArray("VALUE user:7 0 5\r\nhello\r\nEND\r\n"));
    EXPECT_EQ(world.memcachedCommand("get user:7").text, QStringLiteral("VALUE user:7 0 5\r\nhello\r\nEND"));
    // DELETED comes back although noreply was typed, because the word is removed before sending.
    // With it the server would stay silent and there would be no reply to show.
    EXPECT_EQ(CacheWorld::replyText(world.memcachedCommand("delete user:7 noreply")), QStringLiteral("DELETED"));
    EXPECT_EQ(world.memcachedGet("user:7"), QByteArray("END\r\n"));

    const MCPToolResult refused = world.call("memcached_command", QJsonObject{{"target", "cache-mc"}, {"command", "get k\r\nflush_all"}});
    // The ToolError thrown for the command arrives at the client as an error result with the same
    // text.
    EXPECT_TRUE(refused.isError);
    EXPECT_EQ(refused.text, MemcachedCommand::controlCharacterText);
    EXPECT_EQ(world.call("memcached_command", QJsonObject{{"target", "cache-mc"}}).text,
              QStringLiteral("Missing argument \"command\"."));
}

TEST_F(CachePlugMemcached, ErrorLinesAreErrorResultsWithoutUndoPoint)
{
    const qsizetype before = world.undo.records.size();
    const MCPToolResult unknown = world.memcachedCommand("bogus k");
    EXPECT_TRUE(unknown.isError);
    EXPECT_EQ(unknown.text, QStringLiteral("ERROR"));
    ASSERT_EQ(CacheWorld::replyText(world.memcachedCommand("set n", QStringLiteral("1"))), QStringLiteral("STORED"));
    // Counted again after the set, so that the failed incr is measured on its own.
    const qsizetype afterSet = world.undo.records.size();
    const MCPToolResult badDelta = world.memcachedCommand("incr n abc");
    EXPECT_TRUE(badDelta.isError);
    EXPECT_TRUE(badDelta.text.startsWith(QStringLiteral("CLIENT_ERROR"))) << badDelta.text.toStdString();
    EXPECT_FALSE(CacheWorld::hasChangeId(badDelta));
    EXPECT_EQ(world.undo.records.size(), afterSet);
    // One record over the three commands: the unknown command and the failed incr added none.
    EXPECT_EQ(afterSet, before + 1) << "the set kept one";
}

TEST_F(CachePlugMemcached, ServerErrorsAndSilentClosesFromAScriptedServer)
{
    struct Row {
        QByteArray reply;
        QString text;
        bool isError;
    };
    // An error line from the server is an error result. A connection that closes without a byte
    // gives "(no reply)", which is not an error.
    const Row rows[] = {
        {"SERVER_ERROR out of memory storing object\r\n", QStringLiteral("SERVER_ERROR out of memory storing object"), true},
        {"", QStringLiteral("(no reply)"), false},
    };
    for (const Row& row : rows) {
        QTcpServer fake;
        // Port 0 lets the system pick a free port, read back through serverPort() below.
        ASSERT_TRUE(fake.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&fake, &QTcpServer::newConnection, [&] {
            QTcpSocket* socket = fake.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, &row] {
                // readyRead can fire on part of a line, so nothing is answered until a read ends
                // in a line break.
                if (!socket->readAll().endsWith("\r\n"))
                    return;
                socket->write(row.reply);
                // Qt sends the bytes still waiting before it closes, so the reply arrives first.
                // For the empty row only the close is seen.
                socket->disconnectFromHost();
            });
        });
        Connection scripted = world.memcachedConnection;
        // The new id keeps the world's own Memcached connection from being overwritten.
        scripted.id = QUuid::createUuid();
        scripted.name = QStringLiteral("scripted-mc");
        scripted.port = fake.serverPort();
        world.store.upsertConnection(scripted);
        const MCPToolResult result = world.call("memcached_command", QJsonObject{{"target", "scripted-mc"}, {"command", "version"}});
        EXPECT_EQ(result.text, row.text);
        EXPECT_EQ(result.isError, row.isError);
        // The scripted server ends with this pass of the loop, and the next row saves a connection
        // of the same name.
        world.store.deleteConnection(scripted.id);
    }
}

TEST_F(CachePlugMemcached, PreviewsTheKeyOrTheLine)
{
    // The value is passed with commands that take none as well, and prepare accepts it.
    const auto previewOf = [&](const char* command) {
        test::Settled<Prepared> prepared =
            world.prepare("memcached_command", QJsonObject{{"target", "cache-mc"}, {"command", command}, {"value", "v"}});
        EXPECT_TRUE(prepared.value) << prepared.errorText().toStdString();
        return QCoro::waitFor(prepared.value->preview()).value_or(ApprovalPreview{});
    };
    EXPECT_EQ(previewOf("delete user:7").summary, QStringLiteral("Key user:7"));
    const ApprovalPreview flush = previewOf("flush_all");
    // flush_all has no key to name, so the summary is the command line itself, with a note beside
    // it.
    EXPECT_EQ(flush.summary, QStringLiteral("flush_all"));
    EXPECT_EQ(flush.note, CachePlug::flushNote);
    test::Settled<Prepared> storage = world.prepare(
        "memcached_command", QJsonObject{{"target", "cache-mc"}, {"command", "set k 60"}, {"value", QString(2100, 'v')}});
    ASSERT_TRUE(storage.value);
    EXPECT_EQ(storage.value->title, QStringLiteral("SET on cache-mc"));
    // The line states the full length of 2100, while the value shown under it is cut to 2000
    // characters.
    EXPECT_EQ(storage.value->input, QStringLiteral("set k 0 60 2100\n") + QString(2000, 'v'));
}

} // namespace
} // namespace tmk
