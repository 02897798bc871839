/*
 * Sorts a Redis command, already split into words, by how much it can change, and names the keys
 * it may write. Both jobs fold the command name to upper case first and then look it up: the
 * verdict goes through the destructive names, the read names and the subcommand table, while the
 * key search goes through the argument layouts of particular commands. A name found in no list
 * counts as a write, so a new command starts on the cautious side. The shared state is constant
 * tables built on first use.
 */
#include "safety/RedisCommandRisk.h"

#include <QHash>
#include <QSet>

#include <optional>

namespace tmk {

namespace {

// The comparison is exact, so the left side must already be folded by redisUpper: "get" against
// "GET" is false.
bool is(const QString& upper, const char* name) { return upper == QLatin1StringView(name); }

// Picks the set by the address of the list, not by its contents. Callers must pass the reference
// that one of the two accessors returns; a copy of the read names would get the destructive set.
const QSet<QString>& hashed(const QStringList& names)
{
    // One set per list; both lists are statics, so their addresses are stable.
    static const QSet<QString> read(redisReadCommands().cbegin(), redisReadCommands().cend());
    static const QSet<QString> destructive(redisDestructiveCommands().cbegin(), redisDestructiveCommands().cend());
    return &names == &redisReadCommands() ? read : destructive;
}

// Keeps the first of repeated keys and the order of the rest: DEL a b a gives a, b.
QStringList unique(QStringList keys)
{
    keys.removeDuplicates();
    return keys;
}

// A positive whole number; zero, a negative, text or a value too large for 64 bits gives nothing.
std::optional<qsizetype> count(const QString& word)
{
    bool ok = false;
    const qlonglong value = word.toLongLong(&ok);
    if (!ok || value <= 0)
        return std::nullopt;
    return qsizetype(value);
}

// numkeys k1 … kn starting at `at`; none when the keys are not all there.
QStringList countedKeys(const QStringList& words, qsizetype at)
{
    if (at >= words.size())
        return {};
    const std::optional<qsizetype> n = count(words[at]);
    // Comparing against the words left, instead of adding to the count, keeps a huge count from
    // overflowing. LMPOP 2 a b LEFT has five words and at = 1, so 2 fits in the 3 left and a, b
    // are returned; LMPOP 9 a gives nothing.
    if (!n || *n > words.size() - at - 1)
        return {};
    return unique(words.mid(at + 1, *n));
}

QStringList sortKeys(const QStringList& words)
{
    // SORT key [BY p] [LIMIT o c] [GET p …] [ASC|DESC] [ALPHA] [STORE dest]
    std::optional<QString> store;
    for (qsizetype k = 2; k < words.size(); ++k) {
        const QString option = redisUpper(words[k]);
        // Operands are skipped together with their option, so a BY or GET pattern spelled STORE
        // isn't taken for the option.
        if (is(option, "BY") || is(option, "GET")) {
            ++k;
        } else if (is(option, "LIMIT")) {
            k += 2;
        } else if (is(option, "STORE")) {
            if (k + 1 >= words.size())
                return {};
            // A later STORE replaces an earlier one: SORT a STORE b STORE c gives c.
            store = words[++k];
        } else if (!is(option, "ASC") && !is(option, "DESC") && !is(option, "ALPHA")) {
            // With an unknown option the meaning of the words after it is uncertain, so no key is
            // named.
            return {};
        }
    }
    if (store)
        return {*store};
    return {words[1]};
}

// Unlike sortKeys, this passes over words it doesn't know, such as COUNT or ASC. A destination
// given by STORE or STOREDIST takes the place of the source key.
QStringList geoRadiusKeys(const QStringList& words, qsizetype optionsFrom)
{
    std::optional<QString> store;
    for (qsizetype k = optionsFrom; k < words.size(); ++k) {
        const QString option = redisUpper(words[k]);
        if (is(option, "STORE") || is(option, "STOREDIST")) {
            if (k + 1 >= words.size())
                return {};
            store = words[++k];
        }
    }
    if (store)
        return {*store};
    return {words[1]};
}

// Read commands that hold subcommands: only the subcommands listed here read; every other one
// (SLOWLOG RESET, MEMORY PURGE, CLIENT NO-EVICT, one a newer server adds) changes server state.
const QHash<QString, QSet<QString>>& readSubcommands()
{
    static const QHash<QString, QSet<QString>> table{
        {"SLOWLOG", {"GET", "LEN", "HELP"}},
        {"LATENCY", {"DOCTOR", "GRAPH", "HISTOGRAM", "HISTORY", "LATEST", "HELP"}},
        {"MEMORY", {"DOCTOR", "MALLOC-STATS", "STATS", "USAGE", "HELP"}},
        {"CLIENT", {"GETNAME", "ID", "INFO", "LIST", "GETREDIR", "TRACKINGINFO", "HELP"}},
        {"OBJECT", {"ENCODING", "FREQ", "IDLETIME", "REFCOUNT", "HELP"}},
        {"XINFO", {"CONSUMERS", "GROUPS", "STREAM", "HELP"}},
        {"COMMAND", {"COUNT", "DOCS", "GETKEYS", "GETKEYSANDFLAGS", "INFO", "LIST", "HELP"}},
    };
    return table;
}

} // namespace

const QStringList& redisReadCommands()
{
    static const QStringList names{
        "GET",     "MGET",     "EXISTS",      "TTL",        "PTTL",      "TYPE",     "STRLEN",    "HGET",
        "HGETALL", "HMGET",    "HKEYS",       "HVALS",      "HLEN",      "HEXISTS",  "LRANGE",    "LLEN",
        "LINDEX",  "SMEMBERS", "SISMEMBER",   "SCARD",      "SRANDMEMBER", "ZRANGE", "ZREVRANGE", "ZRANGEBYSCORE",
        "ZSCORE",  "ZCARD",    "ZRANK",       "SCAN",       "HSCAN",     "SSCAN",    "ZSCAN",     "INFO",
        "DBSIZE",  "PING",     "MEMORY",      "OBJECT",     "XRANGE",    "XREVRANGE", "XLEN",     "XINFO",
        "GETRANGE", "BITCOUNT", "PFCOUNT",    "GEOPOS",     "GEODIST",   "TIME",     "LASTSAVE",  "CLIENT",
        "SLOWLOG", "DUMP",     "KEYS",        "RANDOMKEY",  "ECHO",      "COMMAND",  "LATENCY",   "JSON.GET",
    };
    return names;
}

const QStringList& redisDestructiveCommands()
{
    static const QStringList names{
        "FLUSHALL", "FLUSHDB", "DEL",    "UNLINK",   "SHUTDOWN", "CONFIG",  "DEBUG",        "SWAPDB",
        "MIGRATE",  "REPLICAOF", "SLAVEOF", "FAILOVER", "SCRIPT", "FUNCTION", "MODULE",     "ACL",
        "CLUSTER",  "RENAME",  "BGREWRITEAOF", "SAVE", "BGSAVE", "EVAL",    "EVALSHA",      "FCALL",
    };
    return names;
}

RedisCommandRisk classifyRedisCommand(const QStringList& words)
{
    if (words.isEmpty())
        return {Risk::Read, QStringLiteral("Empty command")};
    const QString name = redisUpper(words.front());
    if (hashed(redisDestructiveCommands()).contains(name))
        return {Risk::Destructive, name + QStringLiteral(" removes data or changes the server")};
    if (!hashed(redisReadCommands()).contains(name))
        return {Risk::Write, name + QStringLiteral(" changes data")};
    const auto container = readSubcommands().constFind(name);
    // A bare container name such as COMMAND has no subcommand to look up and falls through to
    // Read.
    if (container != readSubcommands().cend() && words.size() > 1) {
        const QString sub = redisUpper(words[1]);
        // Must come before the table lookup, which would rate these two as mere writes.
        if (is(name, "CLIENT") && (is(sub, "KILL") || is(sub, "PAUSE")))
            return {Risk::Destructive, QStringLiteral("Disconnects clients")};
        if (!container->contains(sub))
            return {Risk::Write, name + u' ' + sub + QStringLiteral(" changes the server's state")};
    }
    return {Risk::Read, QStringLiteral("Reads only")};
}

// Commands with a layout of their own return early; what is left is taken to have its key right
// after the name. A command whose key stands elsewhere needs a branch above that last return.
QStringList redisKeysTouched(const QStringList& words)
{
    if (words.size() < 2)
        return {};
    const QString name = redisUpper(words.front());
    const qsizetype n = words.size();

    if (is(name, "MSET") || is(name, "MSETNX")) {
        QStringList keys;
        // Keys and values alternate: MSET a 1 b 2 visits words 1 and 3, giving a, b.
        for (qsizetype k = 1; k < n; k += 2)
            keys.append(words[k]);
        return unique(keys);
    }
    if (is(name, "DEL") || is(name, "UNLINK"))
        return unique(words.mid(1));
    if (is(name, "RENAME") || is(name, "RENAMENX"))
        return unique(words.mid(1, 2));
    // For these the word after the name isn't reported as a key: in EVAL it is the script, in
    // SELECT a database number.
    for (const char* none : {"FLUSHALL", "FLUSHDB", "SHUTDOWN", "CONFIG", "SCRIPT", "FUNCTION", "ACL", "CLUSTER",
                             "DEBUG", "EVAL", "EVALSHA", "EVAL_RO", "EVALSHA_RO", "FCALL", "FCALL_RO", "MIGRATE",
                             "SWAPDB", "MOVE", "SELECT", "MULTI"}) {
        if (is(name, none))
            return {};
    }

    // Commands whose written keys are not simply the word after the name.
    if (is(name, "BITOP"))
        return n > 2 ? QStringList{words[2]} : QStringList();
    if (is(name, "LMOVE") || is(name, "BLMOVE") || is(name, "RPOPLPUSH") || is(name, "BRPOPLPUSH")
        || is(name, "SMOVE"))
        return n > 2 ? unique({words[1], words[2]}) : QStringList();
    if (is(name, "COPY")) {
        if (n < 3)
            return {};
        for (qsizetype k = 3; k < n; ++k) {
            if (is(redisUpper(words[k]), "DB"))
                return {}; // the copy lands in another database
        }
        return {words[2]};
    }
    if (is(name, "SORT"))
        return sortKeys(words);
    // The longer prefix must be tested first, since GEORADIUSBYMEMBER also starts with GEORADIUS.
    // Its options start one word earlier because a single member replaces longitude and latitude.
    // Matching by prefix takes in the _RO forms too.
    if (name.startsWith(QLatin1StringView("GEORADIUSBYMEMBER")))
        return geoRadiusKeys(words, 5);
    if (name.startsWith(QLatin1StringView("GEORADIUS")))
        return geoRadiusKeys(words, 6);
    if (is(name, "LMPOP") || is(name, "ZMPOP"))
        return countedKeys(words, 1);
    // The blocking forms put a timeout before the key count: in BLMPOP 0 2 a b LEFT the count is
    // word 2.
    if (is(name, "BLMPOP") || is(name, "BZMPOP"))
        return countedKeys(words, 2);
    // The last word is the timeout: BLPOP a b 0 has n = 4, so two words from index 1 are taken, a
    // and b.
    if (is(name, "BLPOP") || is(name, "BRPOP") || is(name, "BZPOPMIN") || is(name, "BZPOPMAX"))
        return n > 2 ? unique(words.mid(1, n - 2)) : QStringList();
    if (is(name, "XGROUP"))
        return n > 2 ? QStringList{words[2]} : QStringList();

    return {words[1]};
}

QString redisUpper(const QString& word)
{
    QString out = word;
    for (qsizetype k = 0; k < out.size(); ++k) {
        const QChar c = out[k];
        if (c >= u'a' && c <= u'z')
            out[k] = QChar(c.unicode() - 32);
    }
    return out;
}

} // namespace tmk
