#include "safety/RedisCommandRisk.h"

#include <gtest/gtest.h>

#include <vector>

using tmk::Risk;

namespace {

constexpr Risk R = Risk::Read;
constexpr Risk W = Risk::Write;
constexpr Risk D = Risk::Destructive;

QStringList words(const char* command)
{
    return QString::fromUtf8(command).split(u' ', Qt::SkipEmptyParts);
}

} // namespace

TEST(RedisRisk, Classify)
{
    struct Row {
        const char* command;
        Risk risk;
        const char* reason;
    };
    const std::vector<Row> rows{
        {"get a", R, "Reads only"},
        {"GeT a", R, "Reads only"},
        {"set a 1", W, "SET changes data"},
        {"FOO", W, "FOO changes data"},
        {"flushall", D, "FLUSHALL removes data or changes the server"},
        {"config get maxmemory", D, "CONFIG removes data or changes the server"},
        {"SCRIPT EXISTS abc", D, "SCRIPT removes data or changes the server"},
        {"KEYS *", R, "Reads only"},
        {"CLIENT LIST", R, "Reads only"},
        {"CLIENT", R, "Reads only"},
        {"client kill id 7", D, "Disconnects clients"},
        {"CLIENT PAUSE 1000", D, "Disconnects clients"},
        {"", R, "Empty command"},
        // Servers fold ASCII letters only.
        {"ſet k v", W, "ſET changes data"},
        {"ſcan 0", W, "ſCAN changes data"},
        // Ways around read-only guards: each at least write.
        {"CONFIG SET dir /tmp", D, "CONFIG removes data or changes the server"},
        {"SHUTDOWN NOSAVE", D, "SHUTDOWN removes data or changes the server"},
        {"DEBUG SLEEP 0", D, "DEBUG removes data or changes the server"},
        {"MODULE LOAD /tmp/x.so", D, "MODULE removes data or changes the server"},
        {"REPLICAOF h 6379", D, "REPLICAOF removes data or changes the server"},
        {"MIGRATE h 6379 k 0 5000", D, "MIGRATE removes data or changes the server"},
        {"ACL SETUSER u on", D, "ACL removes data or changes the server"},
        {"EVAL \"return redis.call('flushall')\" 0", D, "EVAL removes data or changes the server"},
        {"FCALL f 0", D, "FCALL removes data or changes the server"},
        {"FUNCTION LOAD x", D, "FUNCTION removes data or changes the server"},
        {"SWAPDB 0 1", D, "SWAPDB removes data or changes the server"},
        {"EVAL_RO x 0", W, "EVAL_RO changes data"},
        {"MOVE k 1", W, "MOVE changes data"},
        {"SELECT 1", W, "SELECT changes data"},
        {"MULTI", W, "MULTI changes data"},
        {"SUBSCRIBE c", W, "SUBSCRIBE changes data"},
        {"MONITOR", W, "MONITOR changes data"},
        {"JSON.DEL k", W, "JSON.DEL changes data"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.command);
        const tmk::RedisCommandRisk v = tmk::classifyRedisCommand(words(row.command));
        EXPECT_EQ(v.risk, row.risk);
        EXPECT_EQ(v.reason.toStdString(), row.reason);
    }
}

TEST(RedisRisk, KeysTouched)
{
    struct Row {
        const char* command;
        QStringList keys;
    };
    const std::vector<Row> rows{
        {"MSET a 1 b 2", {"a", "b"}},
        {"MSET a 1 b", {"a", "b"}},
        {"msetnx a 1", {"a"}},
        {"DEL a b c", {"a", "b", "c"}},
        {"UNLINK a", {"a"}},
        {"RENAME a b c", {"a", "b"}},
        {"RENAMENX a", {"a"}},
        {"SET k v", {"k"}},
        {"HSET h f v", {"h"}},
        {"GET k", {"k"}},
        {"FLUSHDB", {}},
        {"FLUSHALL ASYNC", {}},
        {"CONFIG SET dir /tmp", {}},
        {"PING", {}},
        {"", {}},
        // Where the word after the name is not what is written.
        {"BITOP AND dest k1 k2", {"dest"}},
        {"BITOP NOT", {}},
        {"LMOVE src dst LEFT RIGHT", {"src", "dst"}},
        {"BLMOVE src dst LEFT RIGHT 0", {"src", "dst"}},
        {"RPOPLPUSH src dst", {"src", "dst"}},
        {"BRPOPLPUSH src src 0", {"src"}},
        {"SMOVE src dst m", {"src", "dst"}},
        {"LMOVE src", {}},
        {"COPY src dst", {"dst"}},
        {"COPY src dst REPLACE", {"dst"}},
        {"COPY src dst DB 1", {}},
        {"copy src dst db 1 replace", {}},
        {"SORT k STORE d", {"d"}},
        {"SORT k BY w_* LIMIT 0 10 GET # GET STORE ALPHA DESC STORE d", {"d"}},
        {"SORT k STORE", {}},
        {"SORT k", {"k"}},
        {"GEORADIUS k 15 37 200 km WITHDIST STORE d", {"d"}},
        {"GEORADIUSBYMEMBER k m 200 km STOREDIST d", {"d"}},
        {"GEORADIUS k 15 37 200 km STORE", {}},
        {"LMPOP 2 a b LEFT", {"a", "b"}},
        {"ZMPOP 1 z MIN", {"z"}},
        {"BLMPOP 0 2 a b LEFT", {"a", "b"}},
        {"BZMPOP 0 1 z MAX", {"z"}},
        {"LMPOP 3 a b", {}},
        {"LMPOP x a", {}},
        {"BLPOP a b 0", {"a", "b"}},
        {"BRPOP a 0", {"a"}},
        {"BZPOPMIN z 0", {"z"}},
        {"BZPOPMAX z", {}},
        {"XGROUP CREATE s g $", {"s"}},
        {"XGROUP HELP", {}},
        {"EVAL \"return 1\" 1 k", {}},
        {"EVALSHA abc 1 k", {}},
        {"EVAL_RO x 1 k", {}},
        {"EVALSHA_RO x 1 k", {}},
        {"FCALL f 1 k", {}},
        {"FCALL_RO f 1 k", {}},
        {"MIGRATE h 6379 k 0 5000", {}},
        {"SWAPDB 0 1", {}},
        {"MOVE k 1", {}},
        {"SELECT 1", {}},
        {"MULTI", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.command);
        EXPECT_EQ(tmk::redisKeysTouched(words(row.command)), row.keys);
    }
}

TEST(RedisRisk, KeysAreUsedExactlyAsWritten)
{
    const QStringList command{QStringLiteral("del"), QStringLiteral("Key One"), QStringLiteral("ſ"),
                              QStringLiteral("")};
    EXPECT_EQ(tmk::redisKeysTouched(command), (QStringList{QStringLiteral("Key One"), QStringLiteral("ſ"), QString()}));
}
