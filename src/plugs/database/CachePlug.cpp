/*
 * Offers Redis and Memcached commands as tools, each in two phases. prepare() checks the
 * arguments, finds the saved connection and fills a Prepared with title, risk and callbacks; the
 * server is contacted only when the preview, snapshot or run callback is called. The callbacks
 * hold copies of the parsed command, so what was classified is also what runs, but they also hold
 * the plug itself, which must outlive them. Redis traffic goes through a pool whose connections
 * are shared, which is why some commands are refused and blocking ones run apart.
 */
#include "plugs/database/CachePlug.h"

#include "platform/Graphemes.h"
#include "safety/RedisCommandRisk.h"
#include "state/Store.h"
#include "tools/ResolveConnection.h"
#include "tools/ToolArgs.h"
#include "tools/ToolError.h"
#include "tools/TunnelOpener.h"

#include <QJsonArray>

namespace tmk {

namespace {

// An error reply counts as a failed command, as a thrown failure does.
QString typeText(const std::optional<RedisValue>& reply)
{
    // No reply and an error reply both become "?", which lets the callers leave their catch blocks
    // empty.
    return reply && !reply->isError() ? redisValueText(*reply) : QStringLiteral("?");
}

} // namespace

CachePlug::CachePlug(Store& store) : CachePlug(store, Options{}) {}

// The initializers build on each other: m_tunnels reads m_options, and m_memcached takes
// m_tunnels. Members are set in the order the class declares them, so that order must hold. The
// store is kept by reference and by pointer and has to outlive the plug.
CachePlug::CachePlug(Store& store, Options options)
    : m_store(store)
    , m_options(std::move(options))
    , m_tunnels(m_options.tunnels ? m_options.tunnels : TunnelOpener::none())
    , m_memcached(std::make_shared<MemcachedClient>(
          MemcachedClient::Options{&store, m_tunnels, m_options.memcachedTimeout}))
{
}

// A pool given in the options replaces the shared one for every Redis call made here.
RedisPool& CachePlug::pool() const
{
    return m_options.redisPool ? *m_options.redisPool : RedisPool::shared();
}

QString CachePlug::redisGoneText(const QString& name)
{
    return QStringLiteral("The Redis connection %1 no longer exists.").arg(name);
}

QString CachePlug::memcachedGoneText(const QString& name)
{
    return QStringLiteral("The Memcached connection %1 no longer exists.").arg(name);
}

QString CachePlug::putBackFailedText(const QString& key, const QString& reply)
{
    // The two-string form of arg() fills both places in one pass, so a key that contains "%2" is
    // shown as it is.
    return QStringLiteral("Could not put back %1: %2").arg(key, reply);
}

QString CachePlug::unkeepableValueText(const QString& key)
{
    return QStringLiteral("The old value of %1 can't be kept for undo (client flags, binary or cut data), so no undo "
                          "point is saved.")
        .arg(key);
}

// The property names here are the keys that prepareRedis() and prepareMemcached() read, and the
// tool names are those that prepare() and prepareRedis() compare, so a rename has to be made in
// both places.
QList<ToolSpec> CachePlug::tools() const
{
    ToolSpec command;
    command.name = QStringLiteral("redis_command");
    command.title = QStringLiteral("Run a Redis command");
    command.summary = QStringLiteral(
        "Run one Redis command on a saved Redis connection, e.g. \"GET session:42\" or [\"HGETALL\", \"user:7\"]. Reads "
        "run straight away; changes may need the user's approval and save the old values for undo.");
    command.properties = QJsonObject{
        {"target", ToolSpec::stringProperty(QStringLiteral("Which Redis: name, alias, region or tag."))},
        {"command",
         QJsonObject{{"description", QStringLiteral("The command as one string (quotes allowed) or as an array of words.")},
                     {"oneOf", QJsonArray{QJsonObject{{"type", "string"}},
                                          QJsonObject{{"type", "array"}, {"items", QJsonObject{{"type", "string"}}}}}}}},
    };
    command.required = {QStringLiteral("target"), QStringLiteral("command")};
    command.hot = true;

    ToolSpec memcached;
    memcached.name = QStringLiteral("memcached_command");
    memcached.title = QStringLiteral("Run a Memcached command");
    memcached.summary = QStringLiteral(
        "Run one Memcached command on a saved Memcached connection: get, gets, stats, delete, incr, decr, touch, "
        "flush_all, or set/add/replace with a value (\"set mykey 3600\" + value). Changes keep the old value for undo.");
    memcached.properties = QJsonObject{
        {"target", ToolSpec::stringProperty(QStringLiteral("Which Memcached: name, alias, region or tag."))},
        {"command", ToolSpec::stringProperty(QStringLiteral("e.g. \"get user:7\", \"stats\", \"set user:7 3600\"."))},
        {"value", ToolSpec::stringProperty(QStringLiteral("The value for set/add/replace/append/prepend."))},
    };
    memcached.required = {QStringLiteral("target"), QStringLiteral("command")};

    ToolSpec scan;
    scan.name = QStringLiteral("redis_scan");
    scan.title = QStringLiteral("Find Redis keys");
    scan.summary = QStringLiteral("List keys matching a pattern using SCAN (never KEYS), with each key's type.");
    scan.properties = QJsonObject{
        {"target", ToolSpec::stringProperty(QStringLiteral("Which Redis."))},
        {"pattern", ToolSpec::stringProperty(QStringLiteral("Glob pattern, e.g. \"session:*\". Default *."))},
        {"count", ToolSpec::integerProperty(QStringLiteral("How many keys at most. Default 100."), 1, 5000)},
    };
    scan.required = {QStringLiteral("target")};
    scan.readOnly = true;

    QList<ToolSpec> all{command, memcached, scan};
    // Stamped in one loop, so a spec added to the list gets the plug id as well.
    for (ToolSpec& spec : all)
        spec.plug = id();
    return all;
}

// Gives the text to show when a command must not run, or nothing when it may. The first word is
// compared in upper case, so "select" and "SELECT" are treated alike. An empty list passes, as
// prepareRedis() has already turned it away.
std::optional<QString> CachePlug::redisRefusal(const QStringList& words)
{
    if (words.isEmpty())
        return std::nullopt;
    const QString name = redisUpper(words.first());
    if (name == QLatin1String("SELECT"))
        return QStringLiteral("SELECT would switch the database for every AI app on this connection. Ask the user to add "
                              "a connection with that database number in Tandemark.");
    static const QStringList transaction{"MULTI", "EXEC", "DISCARD", "WATCH", "UNWATCH"};
    if (transaction.contains(name))
        return QStringLiteral("Tandemark runs each Redis command on its own, so transactions can't stay open between "
                              "calls. Send the change as one command; Tandemark saves an undo point for it.");
    static const QStringList connection{"SUBSCRIBE", "PSUBSCRIBE", "SSUBSCRIBE", "UNSUBSCRIBE", "PUNSUBSCRIBE",
                                        "SUNSUBSCRIBE", "MONITOR", "SYNC", "PSYNC", "HELLO", "AUTH", "RESET", "QUIT"};
    QString shown;
    if (connection.contains(name))
        shown = name;
    else if (name == QLatin1String("CLIENT") && words.size() > 1 && redisUpper(words.at(1)) == QLatin1String("REPLY"))
        shown = QStringLiteral("CLIENT REPLY");
    if (shown.isEmpty())
        return std::nullopt;
    return shown + QStringLiteral(" would change the connection that every AI app shares, so Tandemark doesn't run it.");
}

// Tells whether a command may wait on the server, in which case runRedis() uses runAlone() instead
// of the shared run(). The listed commands count as blocking whatever timeout they carry; XREAD
// and XREADGROUP count only with the BLOCK option.
bool CachePlug::redisBlocks(const QStringList& words)
{
    if (words.isEmpty())
        return false;
    static const QStringList blocking{"BLPOP", "BRPOP", "BRPOPLPUSH", "BLMOVE", "BLMPOP", "BZPOPMIN",
                                      "BZPOPMAX", "BZMPOP", "WAIT", "WAITAOF"};
    const QString name = redisUpper(words.first());
    if (blocking.contains(name))
        return true;
    if (name == QLatin1String("XREAD") || name == QLatin1String("XREADGROUP")) {
        // XREAD BLOCK 0 STREAMS s $ gives true at the second word; XREAD COUNT 5 STREAMS block 0
        // stops at STREAMS and gives false.
        for (qsizetype i = 1; i < words.size(); ++i) {
            const QString word = redisUpper(words.at(i));
            if (word == QLatin1String("BLOCK"))
                return true;
            if (word == QLatin1String("STREAMS"))
                break; // keys and ids follow: a key named "block" is not the option
        }
    }
    return false;
}

// Resolved anew for each preview, run and scan, not at prepare time. A failure here is thrown to
// the caller; only previewRedis() swallows it.
QCoro::Task<RedisEndpoint> CachePlug::endpoint(Connection connection)
{
    co_return co_await RedisEndpoint::resolve(std::move(connection), m_store, *m_tunnels);
}

// Any name other than memcached_command goes to prepareRedis(), which throws for one it doesn't
// know.
QCoro::Task<Prepared> CachePlug::prepare(QString tool, QJsonObject arguments, MCPClient client)
{
    Q_UNUSED(client);
    if (tool == QLatin1String("memcached_command"))
        co_return co_await prepareMemcached(std::move(arguments));
    co_return co_await prepareRedis(std::move(tool), std::move(arguments));
}

QCoro::Task<Prepared> CachePlug::prepareRedis(QString tool, QJsonObject arguments)
{
    const std::optional<QString> target = ToolArgs::string(QStringLiteral("target"), arguments);
    if (!target || target->isEmpty())
        throw ToolError::missing(QStringLiteral("target"));
    // Only Redis connections are candidates, so a target naming another kind of connection is not
    // used.
    const Connection connection = resolveConnection(*target, {ConnectionKind::Redis}, m_store);

    Prepared prepared;
    prepared.connection = connection;
    if (tool == QLatin1String("redis_command")) {
        QStringList words;
        const QJsonValue given = arguments.value(QStringLiteral("command"));
        if (given.isArray()) {
            const QJsonArray array = given.toArray();
            // One word that is not a string voids the whole array: ["GET", 42] ends as a missing
            // command rather than running with a blank in place of the number.
            bool allText = true;
            for (const QJsonValue& word : array) {
                allText = allText && word.isString();
                words.append(word.toString());
            }
            if (!allText)
                words.clear();
        } else if (const std::optional<QString> line = ToolArgs::string(QStringLiteral("command"), arguments)) {
            words = splitCommand(*line);
        }
        if (words.isEmpty())
            throw ToolError::missing(QStringLiteral("command"));
        // Comes before classification, so a refused command ends here and no approval is ever
        // prepared for it.
        if (const std::optional<QString> refusal = redisRefusal(words))
            throw ToolError::refused(*refusal);

        const RedisCommandRisk verdict = classifyRedisCommand(words);
        const QStringList keys = redisKeysTouched(words);
        const bool alone = redisBlocks(words);
        prepared.title = redisUpper(words.first()) + QStringLiteral(" on ") + connection.name;
        // For display only. The words SET, k and "a b" show as SET k a b, but run() gets the list
        // itself, so a word with blanks stays one argument.
        prepared.input = words.join(QLatin1Char(' '));
        prepared.risk = verdict.risk;
        prepared.reason = verdict.reason;
        // This callback, the snapshot and the run are plain lambdas that hand copies to the
        // function they call. previewRedis() and runRedis() take them by value, so each coroutine
        // owns its data and doesn't depend on the lambda while it waits.
        prepared.preview = [this, reason = verdict.reason, keys, connection, risk = verdict.risk] {
            return previewRedis(reason, keys, connection, risk);
        };
        prepared.snapshot = [this, risk = verdict.risk, keys, connection] { return snapshotRedis(risk, keys, connection); };
        prepared.run = [this, connection, words, alone](ToolContext context) {
            return runRedis(connection, words, alone, std::move(context));
        };
        co_return prepared;
    }
    if (tool == QLatin1String("redis_scan")) {
        QString pattern = ToolArgs::string(QStringLiteral("pattern"), arguments).value_or(QString());
        if (pattern.isEmpty())
            pattern = QStringLiteral("*");
        const std::optional<qint64> count = ToolArgs::integer(QStringLiteral("count"), arguments);
        // Without a count the limit is 100; 0 becomes 1 and 9000 becomes 5000.
        const qint64 limit = count ? std::clamp<qint64>(*count, 1, 5000) : 100;
        prepared.title = QStringLiteral("Scan ") + pattern + QStringLiteral(" on ") + connection.name;
        prepared.input = QStringLiteral("SCAN MATCH ") + pattern;
        prepared.risk = Risk::Read;
        prepared.reason = QStringLiteral("Reads only");
        prepared.run = [this, connection, pattern, limit](ToolContext) { return scanRedis(connection, pattern, limit); };
        co_return prepared;
    }
    throw ToolError::notFound(QStringLiteral("Unknown tool %1.").arg(tool));
}

// Builds the table for the approval: one row per key with its type, and the value for plain
// strings. It sends TYPE and GET to the server, so it shows the state at the time of asking, not
// at the time of the run.
QCoro::Task<std::optional<ApprovalPreview>> CachePlug::previewRedis(QString reason, QStringList keys,
                                                                    Connection connection, Risk risk)
{
    ApprovalPreview preview;
    preview.summary = reason;
    // With no keys there is nothing to look up, so the server isn't contacted; anything beyond a
    // read gets the whole-server note instead of a table.
    if (keys.isEmpty()) {
        if (risk != Risk::Read)
            preview.note = wholeServerNote;
        co_return preview;
    }
    std::optional<RedisEndpoint> where;
    try {
        where = co_await endpoint(connection);
    } catch (...) {
        co_return preview; // a preview never fails: an empty table
    }
    preview.columns = {QStringLiteral("Key"), QStringLiteral("Type"), QStringLiteral("Current value")};
    // first() needs a count within the list, hence the min. Keys past previewKeys get no row.
    for (const QString& key : keys.first(std::min(keys.size(), previewKeys))) {
        std::optional<RedisValue> type;
        // Each lookup has its own try, so a failure costs one cell and not the table: without a
        // type the row reads "?" and a dash.
        try {
            const QStringList words{QStringLiteral("TYPE"), key};
            type = co_await pool().run(*where, words);
        } catch (...) {
        }
        const QString typeName = typeText(type);
        QString value = QStringLiteral("\u2013");
        // GET works only on strings, so a hash or list keeps the dash. If GET itself fails, the
        // cell is left empty.
        if (typeName == QLatin1String("string")) {
            value.clear();
            try {
                const QStringList words{QStringLiteral("GET"), key};
                const RedisValue got = co_await pool().run(*where, words);
                if (!got.isError())
                    value = graphemes::prefix(redisValueText(got), previewCharacters);
            } catch (...) {
            }
        }
        preview.rows.append({key, typeName, value});
    }
    co_return preview;
}

// Runs the words as prepared. An error reply from Redis becomes an error result and carries no
// undo; otherwise the undo from the context is passed on with the reply, given both as text and as
// JSON.
QCoro::Task<RunOutput> CachePlug::runRedis(Connection connection, QStringList words, bool alone, ToolContext context)
{
    const RedisEndpoint where = co_await endpoint(connection);
    // g++ 12 miscompiles co_await inside a conditional expression.
    RedisValue reply;
    if (alone)
        reply = co_await pool().runAlone(where, words);
    else
        reply = co_await pool().run(where, words);
    RunOutput out;
    if (reply.isError()) {
        out.result = MCPToolResult::error(reply.errorText());
        co_return out;
    }
    out.result.text = redisValueText(reply);
    out.result.structured = QJsonObject{{"reply", redisJSONValue(reply)}};
    out.undo = context.undo;
    co_return out;
}

// Walks the key space page by page with SCAN until the cursor returns to 0 or enough keys are
// there. The text result lists keys with types, the structured one the bare names.
QCoro::Task<RunOutput> CachePlug::scanRedis(Connection connection, QString pattern, qint64 limit)
{
    const RedisEndpoint where = co_await endpoint(connection);
    QStringList collected;
    QString cursor = QStringLiteral("0");
    // The cursor "0" both starts and ends a scan, so the test has to come after the first call. A
    // page may be empty while the cursor is not 0, which means go on, not stop.
    do {
        const QStringList words{QStringLiteral("SCAN"), cursor, QStringLiteral("MATCH"), pattern,
                                QStringLiteral("COUNT"), QStringLiteral("500")};
        const RedisValue reply = co_await pool().run(where, words);
        if (reply.type != RedisValue::Type::Array || reply.items.size() != 2)
            break;
        cursor = redisValueText(reply.items.at(0));
        const RedisValue& found = reply.items.at(1);
        if (found.type == RedisValue::Type::Array) {
            for (const RedisValue& item : found.items) {
                if (item.type == RedisValue::Type::Bulk || item.type == RedisValue::Type::Simple)
                    collected.append(QString::fromUtf8(item.bytes));
                else
                    collected.append(redisValueText(item));
            }
        }
    } while (cursor != QLatin1String("0") && collected.size() < limit);

    // A page can overshoot: with a limit of 100 and 480 keys in the first page, the loop ends at
    // once and 380 are dropped here.
    const QStringList keys = collected.first(std::min<qsizetype>(collected.size(), limit));
    QStringList lines;
    // Each type costs a call of its own, so only the first scanTypedKeys keys are typed and listed
    // as lines. The count below and the structured list still cover all keys kept.
    for (const QString& key : keys.first(std::min(keys.size(), scanTypedKeys))) {
        std::optional<RedisValue> type;
        try {
            const QStringList words{QStringLiteral("TYPE"), key};
            type = co_await pool().run(where, words);
        } catch (...) {
        }
        lines.append(key + QStringLiteral("  (") + typeText(type) + QLatin1Char(')'));
    }
    RunOutput out;
    // arg() applies only to the last literal, so percent signs in key names are left alone. One
    // key reads "(1 key)", none reads "(0 keys)".
    out.result.text = lines.join(QLatin1Char('\n')) + QStringLiteral("\n(%1 key%2)").arg(keys.size()).arg(keys.size() == 1 ? "" : "s");
    out.result.structured = QJsonObject{{"keys", QJsonArray::fromStringList(keys)}};
    co_return out;
}

// Parses the command once through MemcachedCommand::make(); risk, reason, title and all callbacks
// come from that one result.
QCoro::Task<Prepared> CachePlug::prepareMemcached(QJsonObject arguments)
{
    const std::optional<QString> target = ToolArgs::string(QStringLiteral("target"), arguments);
    if (!target || target->isEmpty())
        throw ToolError::missing(QStringLiteral("target"));
    const Connection connection = resolveConnection(*target, {ConnectionKind::Memcached}, m_store);
    const std::optional<QString> text = ToolArgs::string(QStringLiteral("command"), arguments);
    if (!text || text->isEmpty())
        throw ToolError::missing(QStringLiteral("command"));
    const QJsonValue given = arguments.value(QStringLiteral("value"));
    const MemcachedCommand command =
        MemcachedCommand::make(*text, given.isString() ? std::optional<QString>(given.toString()) : std::nullopt);

    Prepared prepared;
    prepared.connection = connection;
    prepared.title = command.verb.toUpper() + QStringLiteral(" on ") + connection.name;
    prepared.input = command.line;
    if (command.storage)
        prepared.input += QLatin1Char('\n') + graphemes::prefix(*command.value, 2000);
    prepared.risk = command.risk;
    prepared.reason = command.reason;
    // This lambda is itself a coroutine and reads its capture from the lambda object. That holds
    // because it never suspends; with a co_await added, the object would have to live until the
    // end.
    prepared.preview = [command]() -> QCoro::Task<std::optional<ApprovalPreview>> {
        ApprovalPreview preview;
        preview.summary = command.key ? QStringLiteral("Key ") + *command.key : command.line;
        if (command.verb == QLatin1String("flush_all"))
            preview.note = flushNote;
        co_return preview;
    };
    prepared.snapshot = [this, command, connection] { return snapshotMemcached(command.risk, command.key, connection); };
    prepared.run = [this, connection, command](ToolContext context) {
        return runMemcached(connection, command, std::move(context));
    };
    co_return prepared;
}

// Sends the line, with the value only for storage commands, and judges the outcome by the reply
// text, as the protocol reports errors as words.
QCoro::Task<RunOutput> CachePlug::runMemcached(Connection connection, MemcachedCommand command, ToolContext context)
{
    // Arguments are named first: g++ 12 mishandles temporaries built inside a co_await.
    const std::optional<QString> value = command.storage ? command.value : std::nullopt;
    const QString reply = co_await m_memcached->send(connection, command.line, value);
    const QString text = reply.trimmed();
    RunOutput out;
    // Only the start is tested, so the word ERROR further on, as in stored text, doesn't mark a
    // failure.
    out.result.isError = text.startsWith(QLatin1String("ERROR")) || text.startsWith(QLatin1String("CLIENT_ERROR")) ||
                         text.startsWith(QLatin1String("SERVER_ERROR"));
    // An empty reply is not an error: it shows as "(no reply)" and keeps its undo.
    out.result.text = text.isEmpty() ? QStringLiteral("(no reply)") : text;
    if (!out.result.isError)
        out.undo = context.undo;
    co_return out;
}

} // namespace tmk
