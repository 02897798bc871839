/*
 * Pairs Redis command lines with the keys expected for each, as plain data with no checks of its
 * own. The rows run from simple writes, through commands whose keys stand elsewhere than right
 * after the name, to ones where no key is expected. An empty list covers whole-database commands
 * such as FLUSHDB, scripts such as EVAL, and incomplete commands such as "BITOP NOT".
 */
#pragma once

// Commands with the keys `redisKeysTouched` must name for an undo point, shared by
// safety.redis_risk and the check against a real server (safety.redis_server).
#include <QString>
#include <QStringList>

#include <vector>

namespace tmk::test {

struct RedisKeyRow {
    QString command; // words split at spaces
    // Keys follow their order in the command, and a repeated key is listed once: "BRPOPLPUSH src
    // src 0" expects src alone.
    QStringList keys;
};

// The table is built on the first call and lives until the program ends, so the returned reference
// can be kept.
inline const std::vector<RedisKeyRow>& redisKeyRows()
{
    // Where a command carries a key count, the count decides which words are keys: in "BLMPOP 0 2
    // a b LEFT" 0 is the timeout, 2 the count, and a and b the keys. A count larger than the words
    // left, as in "LMPOP 3 a b", expects an empty list, not a partial one.
    static const std::vector<RedisKeyRow> table{
        {"MSET a 1 b 2", {"a", "b"}},
        {"MSET a 1 b", {"a", "b"}},
        {"msetnx a 1", {"a"}},
        {"DEL a b c", {"a", "b", "c"}},
        {"UNLINK a", {"a"}},
        {"RENAME a b c", {"a", "b"}},
        {"RENAME a b", {"a", "b"}},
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
    return table;
}

} // namespace tmk::test
