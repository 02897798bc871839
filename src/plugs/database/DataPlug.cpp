/*
 * Turns four database tools into prepared calls: arguments are checked and the connection resolved
 * first, and SQL is sent when a prepared closure is awaited. A read carries just a run closure. A
 * change also carries a preview, which counts and samples the matching rows, and a snapshot, which
 * writes undo statements from the rows as they are, so it must finish before run. Inserts differ:
 * their undo is worked out from the result afterwards. Later, undo replays the stored statements
 * in one transaction. Closures hold plain pointers to the store, pool and tunnels, which must
 * outlive them, and reach the plug through a weak handle.
 */
#include "plugs/database/DataPlug.h"

#include "plugs/database/DBError.h"
#include "plugs/database/DBPool.h"
#include "plugs/database/ResultRender.h"
#include "plugs/database/SQLLiterals.h"
#include "platform/Threads.h"
#include "state/Store.h"
#include "tools/ResolveConnection.h"
#include "tools/ToolArgs.h"
#include "tools/ToolError.h"
#include "tools/TunnelOpener.h"

#include <QJsonArray>

#include <algorithm>
#include <exception>

namespace tmk {

using SQLInspector::Inspection;
using SQLInspector::Mutation;

namespace {

QString plural(qint64 count)
{
    return QString::number(count) + (count == 1 ? QStringLiteral(" row") : QStringLiteral(" rows"));
}

// Runs of spaces collapse because empty parts are skipped, so "DROP  TABLE" becomes "Drop Table".
QString capitalized(const QString& label)
{
    QStringList words = label.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (QString& word : words)
        word = word.left(1).toUpper() + word.mid(1).toLower();
    return words.join(QLatin1Char(' '));
}

// An exception_ptr can't be read directly, so it is rethrown to find its type. The handlers are
// tried in order, which gives a ToolError its own description. The pointer must not be null;
// callers test it first.
QString describe(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ToolError& failure) {
        return failure.description();
    } catch (const std::exception& failure) {
        return QString::fromUtf8(failure.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// A name the database gave back (a result column, a key column), always quoted: unlike a table
// name as written, it may hold a dot or a quote of its own.
QString quotedName(QString name, bool mysql)
{
    const QChar quote = mysql ? QLatin1Char('`') : QLatin1Char('"');
    // A quote inside the name is doubled so that it can't end the quoted text early: outside
    // MySQL, a"b becomes "a""b".
    name.replace(quote, QString(2, quote));
    return quote + name + quote;
}

// "schema"."table" parts as written, quotes and empty parts dropped.
QStringList nameParts(const QString& table)
{
    // "shop"."orders" gives shop and orders. A name made only of dots and quotes gives an empty
    // list, and each caller then falls back to the whole text.
    QString bare = table;
    bare.remove(QLatin1Char('`'));
    bare.remove(QLatin1Char('"'));
    return bare.split(QLatin1Char('.'), Qt::SkipEmptyParts);
}

// Reads the first cell of the first row as a decimal number. No row, NULL and other text all give
// 0, which makes the equality checks in insertUndo fail, so an unreadable answer never leads to an
// undo point.
qint64 countOf(const DBResult& result)
{
    if (result.rows.isEmpty() || result.rows.first().isEmpty() || !result.rows.first().first())
        return 0;
    bool ok = false;
    const qint64 count = result.rows.first().first()->toLongLong(&ok, 10);
    return ok ? count : 0;
}

// A condition that calls a function other than the well-known pure ones is not run before the
// user approved the change: pg_terminate_backend(pid) would act in a preview query. The name of
// the first such function, lower-cased.
std::optional<QString> calledFunction(const Mutation& mutation, SQLInspector::Dialect dialect)
{
    // No value here is what lets previewChange and snapshotChange query with the condition before
    // the change is approved.
    const std::optional<Inspection> called =
        SQLInspector::calledFunctionEffect(SQLInspector::tokenize(mutation.whereClause, dialect));
    if (!called)
        return std::nullopt;
    return called->keyword.toLower();
}

bool callsFunction(const Mutation& mutation, SQLInspector::Dialect dialect)
{
    return calledFunction(mutation, dialect).has_value();
}

// Makes a column in a statement comparable with a key name from the database, whatever quoting
// style was used: [ID], "Id" and id all become id. The other side must be lower-cased too.
QString bareName(QString name)
{
    name.remove(QLatin1Char('`'));
    name.remove(QLatin1Char('"'));
    name.remove(QLatin1Char('['));
    name.remove(QLatin1Char(']'));
    return name.toLower();
}

// Whether the added rows are the consecutive ids the engine handed out: the statement names its
// columns, leaves the key to the engine, and neither replaces nor updates rows on a conflict.
bool keyLeftToTheEngine(const QString& statement, const QString& key, SQLInspector::Dialect dialect)
{
    // Walks the tokens once, with depth counting open parentheses. For the key id, INSERT INTO t
    // (name) VALUES ('a') gives true, while the list (id, name) gives false as soon as id is met,
    // because the statement then chooses the key itself.
    const std::vector<SQLInspector::Token> tokens = SQLInspector::tokenize(statement, dialect);
    int depth = 0;
    bool inList = false;
    bool sawList = false;
    bool afterValues = false;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const SQLInspector::Token& token = tokens[i];
        const QString word = token.text.toUpper();
        if (token.kind == SQLInspector::Token::Kind::Symbol && token.text == QLatin1String("(")) {
            ++depth;
            // Only the first top-level parenthesis before VALUES, SELECT, SET or DEFAULT opens the
            // column list. Later ones hold values or function arguments, where a word equal to the
            // key means nothing.
            if (depth == 1 && !sawList && !afterValues) {
                inList = true;
                sawList = true;
            }
            continue;
        }
        if (token.kind == SQLInspector::Token::Kind::Symbol && token.text == QLatin1String(")")) {
            // Held at 0 so that an unmatched closing parenthesis can't push the depth negative and
            // hide the top-level words after it.
            depth = std::max(0, depth - 1);
            if (depth == 0)
                inList = false;
            continue;
        }
        if (token.kind == SQLInspector::Token::Kind::Word && depth == 0) {
            // REPLACE may remove a row that was there before, and deleting the new one would not
            // bring that row back. The word counts only as the first token, so the statement
            // passed in has to start with its verb.
            if (i == 0 && word == QLatin1String("REPLACE"))
                return false;
            if (word == QLatin1String("OR") && i == 1) // INSERT OR REPLACE / IGNORE
                return false;
            if (word == QLatin1String("VALUES") || word == QLatin1String("SELECT") || word == QLatin1String("SET") || word == QLatin1String("DEFAULT"))
                afterValues = true;
            // ON DUPLICATE KEY UPDATE and ON CONFLICT can touch or skip existing rows, so the
            // affected count no longer says how many new ids were handed out.
            if (word == QLatin1String("DUPLICATE") || word == QLatin1String("CONFLICT"))
                return false;
        }
        if (inList && (token.kind == SQLInspector::Token::Kind::Word || token.kind == SQLInspector::Token::Kind::Identifier) &&
            bareName(token.text) == key.toLower())
            return false;
    }
    // Without a column list the values are positional and may include the key, so INSERT INTO t
    // VALUES (1, 'a') gives false. INSERT INTO t SET name = 'a' ends here with false as well.
    return sawList;
}

MCPToolResult tableResult(const DBResult& result, QString text)
{
    return MCPToolResult{std::move(text), renderJSON(result), false, {}};
}

// A free function over plain pointers, so that a run closure can use it without the plug. The
// connection and the SQL are taken by value because the coroutine suspends, and a reference could
// dangle by the time it resumes. The endpoint is resolved anew for each statement.
QCoro::Task<DBResult> runOn(const Store* store, DBPool* pool, TunnelOpener* tunnels, Connection connection, QString sql, bool simple)
{
    const DBEndpoint endpoint = co_await DBEndpoint::resolve(connection, *store, *tunnels);
    co_return co_await pool->run(endpoint, std::move(sql), simple);
}

// Leaves eventID as it is by default; insertUndo fills it in for the record it makes after the
// change. The statements keep their order, which is the order undo sends them in.
UndoRecord sqlRecord(const Connection& connection, QString summary, QStringList statements)
{
    UndoRecord record;
    record.kind = UndoRecord::Kind::sql;
    record.connectionID = connection.id;
    record.connectionName = connection.name;
    record.summary = std::move(summary);
    record.statements = std::move(statements);
    return record;
}

ToolSpec spec(const char* name, const char* title, const char* summary, QJsonObject properties, QStringList required, bool readOnly, bool hot)
{
    ToolSpec tool;
    tool.name = QString::fromUtf8(name);
    tool.title = QString::fromUtf8(title);
    tool.summary = QString::fromUtf8(summary);
    tool.properties = std::move(properties);
    tool.required = std::move(required);
    tool.readOnly = readOnly;
    tool.hot = hot;
    tool.plug = QStringLiteral("data");
    return tool;
}

} // namespace

DataPlug::DataPlug(Store& store) : DataPlug(store, Options{}) {}

// A pool or tunnel opener given in the options is not owned here and has to outlive the plug.
// m_self is a small handle that closures refer to weakly, so that one awaited after the plug's
// destruction can notice it.
DataPlug::DataPlug(Store& store, Options options)
    : m_store(store)
    , m_pool(options.pool ? options.pool : &DBPool::shared())
    , m_tunnels(options.tunnels ? options.tunnels : TunnelOpener::none().get())
    , m_now(std::move(options.now))
    , m_self(std::make_shared<DataPlug*>(this))
{
}

DataPlug::~DataPlug() = default;

// An injected clock decides the age of cached schemas in schemaSummary; without one the system
// clock is read in UTC.
QDateTime DataPlug::now() const
{
    return m_now ? m_now() : QDateTime::currentDateTimeUtc();
}

// prepare resolves targets within this set, which is why the switches on kind below can treat
// their default branch as PostgreSQL. A kind added here needs its own case in each of them. The
// set is built on first use and the reference stays valid until the program ends.
const QSet<ConnectionKind>& DataPlug::supportedKinds()
{
    static const QSet<ConnectionKind> kinds{ConnectionKind::Mysql, ConnectionKind::Postgres, ConnectionKind::Sqlite};
    return kinds;
}

SQLInspector::Dialect DataPlug::dialect(ConnectionKind kind)
{
    switch (kind) {
    case ConnectionKind::Mysql:
        return SQLInspector::Dialect::MySQL;
    case ConnectionKind::Sqlite:
        return SQLInspector::Dialect::SQLite;
    default:
        return SQLInspector::Dialect::Postgres;
    }
}

QString DataPlug::kindWord(ConnectionKind kind)
{
    return connectionKindsText({kind});
}

QString DataPlug::oneStatementText(int count)
{
    return QStringLiteral("Send one SQL statement per call (this had %1). Tandemark checks and previews each statement on its own.").arg(count);
}

// Names the same limit that snapshotChange applies, so the text and the missing undo point agree.
QString DataPlug::tooManyRowsText()
{
    return QStringLiteral("More than %1 rows: this change can't be undone automatically.").arg(undoLimit);
}

// The last two arguments of spec are readOnly and hot. db_query is the one tool not marked
// read-only, since its statement may be a change. The range of 1 to 5000 given for limit has to
// match the clamp in prepareQuery.
QList<ToolSpec> DataPlug::tools() const
{
    const QJsonObject target = ToolSpec::stringProperty("Which database (name, alias, region or tag).");
    return {
        spec("db_query", "Run SQL",
             "Run one SQL statement on a saved database (MySQL or PostgreSQL). Name the database loosely, e.g. \"us\", \"prod eu\" or "
             "its exact name; Tandemark picks the right one. SELECTs without LIMIT are capped (default 100 rows). Changes may need the "
             "user's approval; Tandemark shows them a preview and saves an undo point. One statement per call.",
             QJsonObject{
                 {QStringLiteral("target"), ToolSpec::stringProperty("Which database: its name, alias, region or tag (e.g. \"us\", \"staging\", \"orders-db\").")},
                 {QStringLiteral("sql"), ToolSpec::stringProperty("Exactly one SQL statement.")},
                 {QStringLiteral("limit"), ToolSpec::integerProperty(QStringLiteral("Row cap for a SELECT that has no LIMIT. Default 100, at most 5000."), 1, 5000)},
             },
             {QStringLiteral("target"), QStringLiteral("sql")}, false, true),
        spec("db_tables", "List tables", "List the tables in a saved database.", QJsonObject{{QStringLiteral("target"), target}},
             {QStringLiteral("target")}, true, false),
        spec("db_schema", "Database schema",
             "Every table with its columns and keys in one compact list (cached for 10 minutes). Use it to write correct SQL the first time.",
             QJsonObject{{QStringLiteral("target"), target},
                         {QStringLiteral("refresh"), ToolSpec::booleanProperty("Read it again instead of using the cached copy.")}},
             {QStringLiteral("target")}, true, false),
        spec("db_describe", "Describe a table",
             "Columns, types, keys and defaults of one table. Use before writing a query against an unfamiliar table.",
             QJsonObject{{QStringLiteral("target"), target},
                         {QStringLiteral("table"), ToolSpec::stringProperty("Table name, optionally schema-qualified.")}},
             {QStringLiteral("target"), QStringLiteral("table")}, true, false),
    };
}

QString DataPlug::tablesSQL(ConnectionKind kind)
{
    switch (kind) {
    case ConnectionKind::Mysql:
        return QStringLiteral("SHOW TABLES");
    case ConnectionKind::Sqlite:
        return QStringLiteral("SELECT name, type FROM sqlite_master WHERE type IN ('table','view') AND name NOT LIKE 'sqlite_%' ORDER BY name");
    // The schema is joined to the name, as in public.orders, so a listed name can be given to
    // db_describe, which splits it at the dot again.
    default:
        return QStringLiteral("SELECT table_schema || '.' || table_name AS table_name, table_type FROM information_schema.tables "
                              "WHERE table_schema NOT IN ('pg_catalog','information_schema') ORDER BY 1");
    }
}

QString DataPlug::describeSQL(ConnectionKind kind, const QString& table)
{
    switch (kind) {
    case ConnectionKind::Mysql: {
        // Each part quoted on its own, so the name can't carry SQL of its own.
        QStringList parts = nameParts(table);
        // With no parts left the text is quoted whole, so that FROM is still followed by a name.
        // Normally shop.orders gives two parts that are quoted apart and joined with a dot.
        if (parts.isEmpty())
            parts.append(table);
        for (QString& part : parts)
            part = quotedName(part, true);
        return QStringLiteral("SHOW FULL COLUMNS FROM ") + parts.join(QLatin1Char('.'));
    }
    case ConnectionKind::Sqlite:
        return QStringLiteral("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(") + quoteLiteral(table, false) + QStringLiteral(")");
    default: {
        // Here the name is compared as data, so its parts become string literals: shop.orders
        // looks for the table orders in the schema shop, while orders alone adds no condition on
        // the schema.
        const QStringList parts = table.split(QLatin1Char('.'), Qt::SkipEmptyParts);
        const QString name = parts.isEmpty() ? table : parts.last();
        const QString schema = parts.size() >= 2 ? QStringLiteral(" AND table_schema = ") + quoteLiteral(parts.first(), false) : QString();
        return QStringLiteral("SELECT column_name, data_type, is_nullable, column_default FROM information_schema.columns WHERE table_name = ") +
               quoteLiteral(name, false) + schema + QStringLiteral(" ORDER BY ordinal_position");
    }
    }
}

// Each variant must return the same four columns in the same order: table, column, type and key
// mark. schemaSummary reads them by position and shows tables and columns in the order of the
// rows. Only the mark PRI has a meaning there; MySQL's other marks, such as UNI and MUL, are
// passed over.
QString DataPlug::schemaSQL(ConnectionKind kind)
{
    switch (kind) {
    case ConnectionKind::Mysql:
        return QStringLiteral("SELECT TABLE_NAME, COLUMN_NAME, COLUMN_TYPE, COLUMN_KEY FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() "
                              "ORDER BY TABLE_NAME, ORDINAL_POSITION");
    case ConnectionKind::Sqlite:
        return QStringLiteral("SELECT m.name, p.name, p.type, CASE WHEN p.pk > 0 THEN 'PRI' ELSE '' END FROM sqlite_master m JOIN "
                              "pragma_table_info(m.name) p WHERE m.type = 'table' AND m.name NOT LIKE 'sqlite_%' ORDER BY m.name, p.cid");
    default:
        // The LEFT JOINs keep the columns of tables without a primary key; for those k.column_name
        // is NULL and the mark is empty.
        return QStringLiteral(
            "SELECT c.table_schema || '.' || c.table_name, c.column_name, c.data_type, CASE WHEN k.column_name IS NOT NULL THEN 'PRI' ELSE '' END "
            "FROM information_schema.columns c LEFT JOIN information_schema.table_constraints t ON t.table_schema = c.table_schema AND "
            "t.table_name = c.table_name AND t.constraint_type = 'PRIMARY KEY' LEFT JOIN information_schema.key_column_usage k ON "
            "k.constraint_name = t.constraint_name AND k.table_schema = c.table_schema AND k.column_name = c.column_name WHERE "
            "c.table_schema NOT IN ('pg_catalog','information_schema') ORDER BY 1, c.ordinal_position");
    }
}

// Each variant returns one key column name per row, which primaryKey collects. A table without a
// primary key gives no rows.
QString DataPlug::primaryKeySQL(ConnectionKind kind, const QString& table)
{
    const QStringList parts = nameParts(table);
    const QString name = parts.isEmpty() ? table : parts.last();
    const std::optional<QString> schema = parts.size() >= 2 ? std::optional<QString>(parts.first()) : std::nullopt;
    switch (kind) {
    // MySQL names every primary key constraint PRIMARY. When the statement gave no schema,
    // DATABASE() stands for the one the session is using.
    case ConnectionKind::Mysql:
        return QStringLiteral("SELECT COLUMN_NAME FROM information_schema.KEY_COLUMN_USAGE WHERE TABLE_SCHEMA = ") +
               (schema ? quoteLiteral(*schema, true) : QStringLiteral("DATABASE()")) + QStringLiteral(" AND TABLE_NAME = ") + quoteLiteral(name, true) +
               QStringLiteral(" AND CONSTRAINT_NAME = 'PRIMARY' ORDER BY ORDINAL_POSITION");
    case ConnectionKind::Sqlite:
        // In SQLite pk is 0 for an ordinary column and otherwise the column's place in the key,
        // counted from 1, so it both filters and sorts.
        return QStringLiteral("SELECT name FROM pragma_table_info(") + quoteLiteral(name, false) + QStringLiteral(") WHERE pk > 0 ORDER BY pk");
    default:
        // regclass reads the name as the statement did: quoted parts keep their letter case,
        // bare ones fold to lower case.
        return QStringLiteral("SELECT a.attname FROM pg_index i JOIN pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = ANY(i.indkey) "
                              "WHERE i.indrelid = ") +
               quoteLiteral(table, false) + QStringLiteral("::regclass AND i.indisprimary");
    }
}

QCoro::Task<DBResult> DataPlug::runSQL(Connection connection, QString sql, bool simple)
{
    co_return co_await runOn(&m_store, m_pool, m_tunnels, std::move(connection), std::move(sql), simple);
}

QCoro::Task<Prepared> DataPlug::prepare(QString tool, QJsonObject arguments, MCPClient client)
{
    Q_UNUSED(client);
    // The caller may be on another thread, while the pool used by the prepared calls lives on the
    // main thread.
    co_await resumeOnMainThread();
    const std::optional<QString> target = ToolArgs::string(QStringLiteral("target"), arguments);
    if (!target || target->isEmpty())
        throw ToolError::missing(QStringLiteral("target"));
    const Connection connection = resolveConnection(*target, supportedKinds(), m_store);
    if (tool == QLatin1String("db_query"))
        co_return prepareQuery(connection, arguments);

    // Copied to locals so that the closures capture these pointers and not the plug itself.
    const Store* store = &m_store;
    DBPool* pool = m_pool;
    TunnelOpener* tunnels = m_tunnels;
    // Shared by db_tables and db_describe. This lambda captures by reference because it is called
    // only within prepare; the closure it stores captures by value because it is awaited after
    // prepare has returned.
    auto catalogue = [&](QString title, QString sql) {
        Prepared prepared;
        prepared.title = std::move(title);
        prepared.input = sql;
        prepared.risk = Risk::Read;
        prepared.reason = QStringLiteral("Reads only");
        prepared.connection = connection;
        // A coroutine lambda finds its captures in the closure object, not in its own frame, so
        // prepared.run has to stay alive until the task it returned has ended. The same holds for
        // the other closures made here.
        prepared.run = [store, pool, tunnels, connection, sql](ToolContext) -> QCoro::Task<RunOutput> {
            const DBResult result = co_await runOn(store, pool, tunnels, connection, sql, true);
            co_return RunOutput{tableResult(result, renderText(result)), std::nullopt};
        };
        return prepared;
    };
    if (tool == QLatin1String("db_tables"))
        co_return catalogue(QStringLiteral("List tables in ") + connection.name, tablesSQL(connection.kind));
    if (tool == QLatin1String("db_describe")) {
        const std::optional<QString> table = ToolArgs::string(QStringLiteral("table"), arguments);
        if (!table || table->isEmpty())
            throw ToolError::missing(QStringLiteral("table"));
        co_return catalogue(QStringLiteral("Describe ") + *table + QStringLiteral(" in ") + connection.name, describeSQL(connection.kind, *table));
    }
    if (tool == QLatin1String("db_schema")) {
        const bool refresh = ToolArgs::boolean(QStringLiteral("refresh"), arguments).value_or(false);
        Prepared prepared;
        prepared.title = QStringLiteral("Schema of ") + connection.name;
        prepared.input = QStringLiteral("schema");
        prepared.risk = Risk::Read;
        prepared.reason = QStringLiteral("Reads only");
        prepared.connection = connection;
        // Unlike the two catalogue tools this one needs the plug, whose cache schemaSummary reads
        // and fills. When the plug is gone there is nothing to fall back on, so the call fails.
        std::weak_ptr<DataPlug*> weak = m_self;
        prepared.run = [weak, connection, refresh](ToolContext) -> QCoro::Task<RunOutput> {
            const std::shared_ptr<DataPlug*> self = weak.lock();
            if (!self)
                throw ToolError::failed(QStringLiteral("Unavailable."));
            const QString text = co_await (*self)->schemaSummary(connection, refresh);
            co_return RunOutput{MCPToolResult::ok(text), std::nullopt};
        };
        co_return prepared;
    }
    // Reached only after the target was resolved, so an unknown tool with an unknown target
    // reports the target.
    throw ToolError::notFound(QStringLiteral("Unknown tool ") + tool + QStringLiteral("."));
}

Prepared DataPlug::prepareQuery(const Connection& connection, const QJsonObject& arguments)
{
    const std::optional<QString> sqlArgument = ToolArgs::string(QStringLiteral("sql"), arguments);
    if (!sqlArgument || sqlArgument->isEmpty())
        throw ToolError::missing(QStringLiteral("sql"));
    const QString sql = *sqlArgument;
    const SQLInspector::Dialect engine = dialect(connection.kind);
    const Inspection inspection = SQLInspector::inspect(sql, engine);
    // Zero is turned away as well as two or more, so text without any statement stops here.
    if (inspection.statementCount != 1)
        throw ToolError::invalid(oneStatementText(inspection.statementCount));
    // Checked before the effect is looked at, so it applies to reads and changes alike, and
    // nothing has been sent yet.
    if (const std::optional<QString> refusal = SQLInspector::refusal(sql, engine))
        throw ToolError::refused(*refusal);
    const std::optional<qint64> asked = ToolArgs::integer(QStringLiteral("limit"), arguments);

    const Store* store = &m_store;
    DBPool* pool = m_pool;
    TunnelOpener* tunnels = m_tunnels;
    Prepared prepared;
    prepared.connection = connection;
    prepared.reason = inspection.reason;

    if (inspection.effect == SQLInspector::Effect::Read) {
        // Clamped as a 64-bit number before narrowing to int, so a limit of 10000000000 becomes
        // 5000 and does not wrap; -3 becomes 1. The stored default goes through the same clamp.
        const int limit = int(std::clamp<qint64>(asked.value_or(m_store.defaultRowLimit()), 1, 5000));
        const SQLInspector::LimitedText limited = SQLInspector::limited(sql, limit, engine);
        prepared.title = QStringLiteral("Query ") + connection.name;
        prepared.input = limited.text;
        prepared.risk = Risk::Read;
        prepared.run = [store, pool, tunnels, connection, text = limited.text, added = limited.limited, limit](ToolContext) -> QCoro::Task<RunOutput> {
            const DBResult result = co_await runOn(store, pool, tunnels, connection, text, true);
            QString rendered = renderText(result);
            // The note appears only when the cap was added here and the result filled it. With a
            // cap of 100, 100 rows may mean that more exist, while 99 are surely all. A statement
            // with a LIMIT of its own gets no note.
            if (added && result.rows.size() >= limit)
                rendered += QLatin1Char('\n') + limitNoteText.arg(limit);
            co_return RunOutput{tableResult(result, rendered), std::nullopt};
        };
        return prepared;
    }

    // Has no value when the change can't be taken apart into a verb, a table and a condition. It
    // may still run, but without a row count or an undo point.
    const std::optional<Mutation> mutation = SQLInspector::mutation(sql, engine);
    // "UPDATE t SET a = 1;" is sent and shown without its semicolon. Leading ones go too, because
    // keyLeftToTheEngine judges the first two tokens by their position.
    QString statement = sql.trimmed();
    while (statement.startsWith(QLatin1Char(';')))
        statement.remove(0, 1);
    while (statement.endsWith(QLatin1Char(';')))
        statement.chop(1);
    statement = statement.trimmed();
    prepared.title = capitalized(inspection.keyword) + QStringLiteral(" on ") + connection.name;
    prepared.input = statement;
    prepared.risk = inspection.risk();
    std::weak_ptr<DataPlug*> weak = m_self;
    prepared.preview = [weak, connection, mutation, inspection]() -> QCoro::Task<std::optional<ApprovalPreview>> {
        const std::shared_ptr<DataPlug*> self = weak.lock();
        // A missing plug costs the preview or the undo point, not the call: both closures answer
        // with no value, and run doesn't need the plug for its statement.
        if (!self)
            co_return std::nullopt;
        co_return co_await (*self)->previewChange(connection, mutation, inspection);
    };
    prepared.snapshot = [weak, connection, mutation]() -> QCoro::Task<std::optional<UndoRecord>> {
        const std::shared_ptr<DataPlug*> self = weak.lock();
        if (!self)
            co_return std::nullopt;
        co_return co_await (*self)->snapshotChange(connection, mutation);
    };
    prepared.run = [weak, store, pool, tunnels, connection, statement, mutation](ToolContext context) -> QCoro::Task<RunOutput> {
        const DBResult result = co_await runOn(store, pool, tunnels, connection, statement, false);
        // An update or delete brings its undo record in through the context. For an insert that is
        // dropped and a new one is built from the ids in the result. The statement has already
        // taken effect by then, so insertUndo answers a failed query with no record and does not
        // throw.
        std::optional<UndoRecord> undo = context.undo;
        if (mutation && mutation->verb == Mutation::Verb::Insert) {
            undo.reset();
            if (const std::shared_ptr<DataPlug*> self = weak.lock())
                undo = co_await (*self)->insertUndo(connection, *mutation, statement, result, context.eventID);
        }
        QString text = renderText(result);
        if (undo)
            text += QLatin1Char('\n') + undoNoteText;
        co_return RunOutput{tableResult(result, text), undo};
    };
    return prepared;
}

QCoro::Task<std::optional<ApprovalPreview>> DataPlug::previewChange(Connection connection, std::optional<Mutation> mutation, Inspection inspection)
{
    ApprovalPreview preview;
    // Without a mutation there is no condition to count by, so the preview gives the inspector's
    // reason and says that the effect can't be predicted.
    if (!mutation) {
        preview.summary = inspection.reason;
        preview.note = unpredictableText;
        co_return preview;
    }
    if (mutation->verb == Mutation::Verb::Insert) {
        preview.summary = QStringLiteral("Adds rows to ") + mutation->table;
        co_return preview;
    }
    if (const std::optional<QString> function = calledFunction(*mutation, dialect(connection.kind))) {
        preview.summary = inspection.reason;
        preview.note = functionWhereText(*function);
        co_return preview;
    }
    std::optional<DBResult> counted;
    std::exception_ptr error;
    // A failed count doesn't block the approval; its text becomes the preview's note and the
    // summary falls back to the inspector's reason.
    try {
        counted = co_await runSQL(connection, SQLInspector::countQuery(*mutation).value_or(QString()), true);
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        preview.summary = inspection.reason;
        preview.note = QStringLiteral("Preview failed: ") + describe(error);
        co_return preview;
    }
    const qint64 count = countOf(*counted);
    preview.summary = (mutation->verb == Mutation::Verb::Delete ? QStringLiteral("Deletes ") : QStringLiteral("Changes ")) + plural(count) +
                      QStringLiteral(" in ") + mutation->table;
    // The number of rows matching now. The change runs later, in a statement of its own, and may
    // meet a different number.
    preview.affectedCount = count;
    // A second query fetches at most previewRows rows. If it fails, the summary and count already
    // set are kept and only the note is added. error is still null at this point, since a failed
    // count has returned.
    std::optional<DBResult> sample;
    try {
        sample = co_await runSQL(connection, SQLInspector::snapshotQuery(*mutation, previewRows).value_or(QString()), true);
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        preview.note = QStringLiteral("Preview failed: ") + describe(error);
        co_return preview;
    }
    preview.columns = sample->columns;
    for (const DBResult::Row& row : sample->rows) {
        QStringList cells;
        for (const std::optional<QString>& cell : row)
            cells.append(cell.value_or(QStringLiteral("NULL")));
        preview.rows.append(cells);
    }
    // Tells the user before approval that no undo point will exist. Exactly undoLimit rows get no
    // note, in line with the test in snapshotChange.
    if (count > undoLimit)
        preview.note = tooManyRowsText();
    co_return preview;
}

QCoro::Task<std::optional<UndoRecord>> DataPlug::snapshotChange(Connection connection, std::optional<Mutation> mutation)
{
    // An insert has no earlier rows to save, and a condition that calls a function must not be run
    // ahead of the approved change.
    if (!mutation || mutation->verb == Mutation::Verb::Insert || callsFunction(*mutation, dialect(connection.kind)))
        co_return std::nullopt;
    const bool mysql = connection.kind == ConnectionKind::Mysql;
    // One row more than the limit is asked for, since a result cut at exactly undoLimit would look
    // the same as a complete one. A failed query is not caught here and reaches the caller.
    const DBResult rows = co_await runSQL(connection, SQLInspector::snapshotQuery(*mutation, undoLimit + 1).value_or(QString()), true);
    if (rows.rows.size() > undoLimit || rows.columns.isEmpty())
        co_return std::nullopt;
    QStringList quoted;
    for (const QString& column : rows.columns)
        quoted.append(quotedName(column, mysql));
    const QString& table = mutation->table;
    QStringList statements;
    // A delete is undone by one INSERT per saved row with all its columns. The table is repeated
    // as the statement wrote it, while column names come from the result and are quoted. isHex
    // tells cellLiteral which cells hold bytes written as hex digits, not text.
    if (mutation->verb == Mutation::Verb::Delete) {
        for (int r = 0; r < rows.rows.size(); ++r) {
            QStringList values;
            for (int c = 0; c < rows.columns.size(); ++c)
                values.append(cellLiteral(rows.rows[r][c], rows.isHex(r, c), connection.kind));
            statements.append(QStringLiteral("INSERT INTO ") + table + QStringLiteral(" (") + quoted.join(QStringLiteral(", ")) +
                              QStringLiteral(") VALUES (") + values.join(QStringLiteral(", ")) + QStringLiteral(")"));
        }
        // The condition matched no rows, so there is nothing to put back.
        if (statements.isEmpty())
            co_return std::nullopt;
        co_return sqlRecord(connection, QStringLiteral("Put back ") + plural(rows.rows.size()) + QStringLiteral(" in ") + table, statements);
    }
    // Only updates need the key: their rows still exist, and other columns may have changed, so
    // the key is what finds each row again. Without one no undo point is made.
    const QStringList key = co_await primaryKey(connection, table);
    if (key.isEmpty())
        co_return std::nullopt;
    QList<int> keyColumns;
    for (const QString& column : key) {
        // Every column of the key has to be in the snapshot. With part of a composite key the
        // WHERE below could match more than one row.
        const int index = int(rows.columns.indexOf(column));
        if (index < 0)
            co_return std::nullopt;
        keyColumns.append(index);
    }
    for (int r = 0; r < rows.rows.size(); ++r) {
        QStringList set;
        for (int c = 0; c < rows.columns.size(); ++c) {
            // Key columns go into the WHERE and not into the SET. For a table with the key id and
            // a column name, each row gives UPDATE t SET name = its old value WHERE id = its key.
            // If the change moved id from 5 to 9, the restore for 5 finds no row, and undo reports
            // that and rolls back.
            if (!keyColumns.contains(c))
                set.append(quoted[c] + QStringLiteral(" = ") + cellLiteral(rows.rows[r][c], rows.isHex(r, c), connection.kind));
        }
        // A table made only of key columns leaves nothing to set, and an UPDATE with an empty SET
        // would be invalid SQL.
        if (set.isEmpty())
            continue;
        QStringList where;
        for (int c : keyColumns)
            where.append(quoted[c] + QStringLiteral(" = ") + cellLiteral(rows.rows[r][c], rows.isHex(r, c), connection.kind));
        statements.append(QStringLiteral("UPDATE ") + table + QStringLiteral(" SET ") + set.join(QStringLiteral(", ")) + QStringLiteral(" WHERE ") +
                          where.join(QStringLiteral(" AND ")));
    }
    if (statements.isEmpty())
        co_return std::nullopt;
    co_return sqlRecord(connection, QStringLiteral("Restore ") + plural(rows.rows.size()) + QStringLiteral(" in ") + table, statements);
}

QCoro::Task<std::optional<UndoRecord>> DataPlug::insertUndo(Connection connection, Mutation mutation, QString statement, DBResult result,
                                                            QUuid eventID)
{
    // The steps below rely on how MySQL and SQLite report the last insert id; other kinds get no
    // undo point for an insert.
    if (connection.kind != ConnectionKind::Mysql && connection.kind != ConnectionKind::Sqlite)
        co_return std::nullopt;
    // An id of 0 means the engine generated none, and without a positive row count no range can be
    // formed.
    if (!result.lastInsertId || *result.lastInsertId == 0 || !result.affected || *result.affected <= 0)
        co_return std::nullopt;
    const bool mysql = connection.kind == ConnectionKind::Mysql;
    QStringList key;
    try {
        key = co_await primaryKey(connection, mutation.table);
    } catch (...) {
        co_return std::nullopt;
    }
    // One range of ids can name the rows only when the key is a single column and the engine chose
    // its values.
    if (key.size() != 1 || !keyLeftToTheEngine(statement, key.first(), dialect(connection.kind)))
        co_return std::nullopt;
    const quint64 id = *result.lastInsertId;
    const quint64 count = quint64(*result.affected);
    // Keeps the unsigned subtraction below from wrapping: id 2 with 5 rows would give a huge first
    // id.
    if (!mysql && count > id)
        co_return std::nullopt;
    // MySQL reports the first id of a multi-row insert, SQLite the last. Three rows and a reported
    // id of 10 mean 10 to 12 in MySQL and 8 to 10 in SQLite.
    const quint64 first = mysql ? id : id - count + 1;
    const quint64 last = mysql ? id + count - 1 : id;
    const QString column = quotedName(key.first(), mysql);
    const QString range = column + QStringLiteral(" BETWEEN ") + QString::number(first) + QStringLiteral(" AND ") + QString::number(last);
    // A single row is named by its own id, so only several rows need the range checked.
    if (count > 1) {
        // Asked at once on the same session: the range must hold exactly the rows added, or
        // another writer's ids came between ours and the point would remove the wrong rows.
        bool exact = false;
        // For 10 to 12 the answer has to be 3. A failed query leaves exact false and, like a wrong
        // count, ends without an undo point.
        try {
            const DBResult held = co_await runSQL(connection, QStringLiteral("SELECT COUNT(*) FROM ") + mutation.table + QStringLiteral(" WHERE ") + range, true);
            exact = countOf(held) == qint64(count);
        } catch (...) {
        }
        if (!exact)
            co_return std::nullopt;
    }
    if (!mysql) {
        // The last insert id is the rowid, which is the key only for an INTEGER PRIMARY KEY.
        const QStringList parts = nameParts(mutation.table);
        const QString bare = parts.isEmpty() ? mutation.table : parts.last();
        bool rowid = false;
        try {
            const DBResult type = co_await runSQL(
                connection, QStringLiteral("SELECT upper(type) FROM pragma_table_info(") + quoteLiteral(bare, false) + QStringLiteral(") WHERE pk > 0"), true);
            // SQLite makes the key an alias of the rowid only for the exact type INTEGER, so INT
            // fails this test although it also holds whole numbers. More than one row would mean a
            // composite key. value(0) gives an empty cell, not a crash, if the row has none.
            rowid = type.rows.size() == 1 && type.rows[0].value(0) == QStringLiteral("INTEGER");
        } catch (...) {
        }
        if (!rowid)
            co_return std::nullopt;
    } else {
        // The added rows are consecutive ids only when the server numbers them one by one.
        bool stepOne = false;
        try {
            // The count above can't stand in for this test. With a step of 2 the new ids are 10,
            // 12 and 14, and another writer's 11 would still make 10 to 12 hold three rows.
            const DBResult step = co_await runSQL(connection, QStringLiteral("SELECT @@auto_increment_increment"), true);
            stepOne = countOf(step) == 1;
        } catch (...) {
        }
        if (!stepOne)
            co_return std::nullopt;
    }
    // Gives "id = 10" for one row and "id BETWEEN 10 AND 12" for three, with the column quoted.
    const QString where = count == 1 ? column + QStringLiteral(" = ") + QString::number(id) : range;
    UndoRecord record = sqlRecord(connection, QStringLiteral("Remove the ") + plural(qint64(count)) + QStringLiteral(" added to ") + mutation.table,
                                  {QStringLiteral("DELETE FROM ") + mutation.table + QStringLiteral(" WHERE ") + where});
    // Ties the record to the event that run got in its context.
    record.eventID = eventID;
    co_return record;
}

// Gives an empty list for a table without a key. A failed query throws: insertUndo catches that
// and goes without an undo point, snapshotChange lets it through.
QCoro::Task<QStringList> DataPlug::primaryKey(Connection connection, QString table)
{
    const DBResult result = co_await runSQL(connection, primaryKeySQL(connection.kind, table), true);
    QStringList key;
    for (const DBResult::Row& row : result.rows) {
        if (!row.isEmpty() && row.first())
            key.append(*row.first());
    }
    co_return key;
}

QCoro::Task<QString> DataPlug::undo(UndoRecord record)
{
    co_await resumeOnMainThread();
    // Looked up by id, so the connection's current settings are used even if it was renamed; the
    // name kept in the record serves only the message.
    const std::optional<Connection> connection = m_store.connection(record.connectionID);
    if (!connection)
        throw ToolError::notFound(QStringLiteral("The connection ") + record.connectionName + QStringLiteral(" no longer exists."));
    const DBEndpoint endpoint = co_await DBEndpoint::resolve(*connection, m_store, *m_tunnels);
    // Each restore by key must find its one row: one that finds none would put nothing back and
    // still report success. The last statement's turn rolls the whole put-back back.
    int restores = 0;
    // Only snapshotChange writes statements that start with UPDATE, so this counts the restores by
    // key. Records of INSERT or DELETE statements give 0 and skip the check below.
    for (const QString& statement : record.statements)
        restores += statement.startsWith(QStringLiteral("UPDATE ")) ? 1 : 0;
    int missing = 0;
    // Takes the text after the last " in " of the summary, so "Restore 3 rows in orders" gives
    // orders. The wording in snapshotChange has to keep that form.
    const QString table = record.summary.section(QStringLiteral(" in "), -1);
    const qsizetype last = record.statements.size() - 1;
    // The callback refers to locals of this coroutine, which stay alive because the transaction is
    // awaited right here. index counts the statements as they come back.
    co_await m_pool->transaction(endpoint, record.statements,
        [&, index = qsizetype(0)](const QString& statement, const DBResult& result) mutable {
            if (statement.startsWith(QStringLiteral("UPDATE ")) && (!result.affected || *result.affected != 1))
                ++missing;
            // Waiting for the last statement lets the message give the full number. If the second
            // and third of 3 restores find no row, missing is 2 and the text says 2 of 3; throwing
            // at once would have said 1.
            if (index++ == last && missing > 0)
                throw DBError::server(rowsGoneText(table, missing, restores));
        });
    co_return record.summary;
}

QString DataPlug::functionWhereText(const QString& function)
{
    return QStringLiteral("Tandemark doesn't run this condition before you approve, because it calls %1().").arg(function);
}

QString DataPlug::rowsGoneText(const QString& table, int missing, int restores)
{
    return QStringLiteral("The rows in %1 no longer match this undo point (%2 of %3 not found by their key), so nothing was put back.")
        .arg(table)
        .arg(missing)
        .arg(restores);
}

// Summaries are cached by connection id. refresh skips the lookup but still replaces the entry.
// Calls that overlap while nothing is cached each run the query, and the last to finish leaves its
// text.
QCoro::Task<QString> DataPlug::schemaSummary(Connection connection, bool refresh)
{
    const QDateTime at = now();
    if (!refresh) {
        const auto cached = m_schemaCache.constFind(connection.id);
        if (cached != m_schemaCache.constEnd() && cached->at.msecsTo(at) < schemaSeconds * 1000) {
            const QString text = cached->text; // g++ 12 would move from the cache's own copy
            co_return text;
        }
    }
    const DBResult result = co_await runSQL(connection, schemaSQL(connection.kind), true);
    // QHash has no fixed order, so the tables' order of arrival is kept in a list of its own.
    QStringList order;
    QHash<QString, QStringList> entries;
    for (const DBResult::Row& row : result.rows) {
        // A row without a table or column name can't be shown. The type and the key mark may be
        // missing; the entry is then just shorter.
        if (row.size() < 2 || !row[0] || !row[1])
            continue;
        QString entry = *row[1] + QLatin1Char(' ') + (row.size() > 2 ? row[2].value_or(QString()) : QString());
        if (row.size() > 3 && row[3] == QStringLiteral("PRI"))
            entry += QStringLiteral(" PK");
        if (!entries.contains(*row[0]))
            order.append(*row[0]);
        entries[*row[0]].append(entry);
    }
    QStringList lines{connection.name + QStringLiteral(" (") + kindWord(connection.kind) + QStringLiteral(", ") + QString::number(order.size()) +
                      QStringLiteral(" tables):")};
    // Each table becomes one line such as orders(id int PK, total decimal). At most schemaTables
    // tables are listed, while the heading counts them all and a last line tells how many were
    // left out.
    for (qsizetype i = 0; i < order.size() && i < schemaTables; ++i)
        lines.append(order[i] + QLatin1Char('(') + entries.value(order[i]).join(QStringLiteral(", ")) + QLatin1Char(')'));
    if (order.size() > schemaTables)
        lines.append(QStringLiteral("\u2026and ") + QString::number(order.size() - schemaTables) + QStringLiteral(" more tables. Use db_tables / db_describe."));
    const QString text = lines.join(QLatin1Char('\n'));
    // The clock is read again so that the entry's age starts when the query has finished, not when
    // the call began.
    m_schemaCache.insert(connection.id, CacheEntry{now(), text});
    co_return text;
}

// For callers that can do without the schema: it accepts a cached copy, and any failure becomes an
// empty answer.
QCoro::Task<std::optional<QString>> DataPlug::readSchemaSummary(Connection connection)
{
    try {
        co_return co_await schemaSummary(std::move(connection), false);
    } catch (...) {
        co_return std::nullopt;
    }
}

} // namespace tmk
