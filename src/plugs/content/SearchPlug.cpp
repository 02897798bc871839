/*
 * Offers three tools for search clusters and turns each call into a prepared request that can be
 * shown before it runs. prepare resolves the connection, reduces the tool's arguments to a method,
 * a path and an optional body, and derives the risk, the title and the preview from them. Nothing
 * is sent to the cluster until the run closure is called; it passes the same three values to a
 * SearchClusterClient. The runs of one plug share its transport and its tunnel opener.
 */
#include "plugs/content/SearchPlug.h"

#include "platform/Graphemes.h"
#include "platform/Json.h"
#include "plugs/content/SearchClusterClient.h"
#include "plugs/content/SearchRequestRisk.h"
#include "tools/ResolveConnection.h"
#include "tools/ToolArgs.h"
#include "tools/ToolError.h"
#include "tools/TunnelOpener.h"

#include <QUrl>

namespace tmk {

namespace {

QJsonObject property(const char* type, const char* description)
{
    return QJsonObject{{QStringLiteral("type"), QString::fromLatin1(type)},
                       {QStringLiteral("description"), QString::fromUtf8(description)}};
}

ToolSpec toolSpec(const char* name, const char* title, const char* summary, QJsonObject properties, QStringList required,
              bool readOnly, bool hot)
{
    ToolSpec s = ToolSpec::make(QStringLiteral("search"), QString::fromLatin1(name), QString::fromUtf8(title), QString::fromUtf8(summary),
                                std::move(properties), std::move(required), readOnly);
    s.hot = hot;
    return s;
}

QString reasonFor(Risk risk)
{
    switch (risk) {
    case Risk::Read: return QStringLiteral("Reads only");
    case Risk::Write: return QStringLiteral("Changes the cluster");
    case Risk::Destructive: return QStringLiteral("Deletes or closes data");
    }
    // Reached only by a value outside the enumerators; it is then described as a change, not as a
    // read.
    return QStringLiteral("Changes the cluster");
}

std::optional<QString> compact(const QJsonObject& object)
{
    const std::optional<QByteArray> written = json::writeCompact(object);
    if (!written)
        return std::nullopt;
    return QString::fromUtf8(*written);
}

} // namespace

QString SearchPlug::badIndexText(const QString& index)
{
    return QLatin1Char('"') + index + QStringLiteral("\" is not an index name or pattern. Use es_request for other paths.");
}

// prepare puts the index into the path unescaped, so this check is what keeps the text a single
// path segment. Each comma-separated name must pass: "logs-*,-logs-old" does, "logs/_doc" does
// not, and an empty string fails as one empty name.
bool SearchPlug::isIndexExpression(const QString& index)
{
    for (const QString& name : index.split(QLatin1Char(','))) {
        if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
            return false;
        // "_all" is the one name of that form that names indices; "_search", "_internal" and the
        // like are endpoints.
        QString local = name.mid(name.lastIndexOf(QLatin1Char(':')) + 1);
        // A leading "-" excludes an index. It is taken off before the underscore test, so
        // "-_search" is refused just like "_search".
        if (local.startsWith(QLatin1Char('-')))
            local.remove(0, 1);
        if (local.startsWith(QLatin1Char('_')) && local != QLatin1String("_all"))
            return false;
        // The whole name is scanned, cluster part included. Characters such as "/", "?", "#" and
        // "%" would end the segment or change how the path is read.
        for (const QChar c : name) {
            if (c.isSpace() || c.category() == QChar::Other_Control || QStringView(u"/\\?#\"<>|%").contains(c))
                return false;
        }
    }
    return true;
}

SearchPlug::SearchPlug(Store& store) : SearchPlug(store, Options{}) {}

// m_transport is built from m_options, not from the moved-from parameter, so m_options must be
// declared before m_transport in the class.
SearchPlug::SearchPlug(Store& store, Options options)
    : m_store(store), m_options(std::move(options)), m_transport(std::make_unique<HttpTransport>(m_options.transport))
{
    // Filled once here, so that every run hands its client the same opener.
    if (!m_options.tunnels)
        m_options.tunnels = TunnelOpener::none();
}

SearchPlug::~SearchPlug() = default;

// The tool names and argument keys here must match the strings prepare compares and reads.
// es_request is not marked read-only because its effect depends on the method and path of each
// call.
QList<ToolSpec> SearchPlug::tools() const
{
    const QString t = QStringLiteral("target");
    return {
        toolSpec("es_search", "Search an index",
             "Search an Elasticsearch/OpenSearch index with a query string (Lucene syntax) or a full query DSL object. "
             "Returns hits with their source.",
             QJsonObject{
                 {t, property("string", "Which cluster: name, alias, region or tag.")},
                 {QStringLiteral("index"), property("string", "Index or pattern, e.g. logs-*.")},
                 {QStringLiteral("q"),
                  property("string", "Query string, e.g. status:500 AND service:api. Leave empty to use body.")},
                 {QStringLiteral("body"), property("object", "Full search body (query DSL, aggs, sort).")},
                 {QStringLiteral("size"),
                  ToolSpec::integerProperty(QStringLiteral("Hits to return. Default 20."), 0, 1000)},
             },
             {t, QStringLiteral("index")}, true, true),
        toolSpec("es_indices", "List indices", "Indices with health, document count and size.",
             QJsonObject{{t, property("string", "Which cluster.")}}, {t}, true, false),
        toolSpec("es_request", "Call the cluster API",
             "Any Elasticsearch/OpenSearch REST call. GET and search-style POSTs run at once; writes and deletes may "
             "need the user's approval.",
             QJsonObject{
                 {t, property("string", "Which cluster.")},
                 {QStringLiteral("method"), property("string", "GET, POST, PUT, DELETE or HEAD.")},
                 {QStringLiteral("path"), property("string", "e.g. /_cluster/health or /orders/_doc/42.")},
                 {QStringLiteral("body"),
                  QJsonObject{{QStringLiteral("description"),
                               QStringLiteral("JSON body (object) or NDJSON text for _bulk.")}}},
             },
             {t, QStringLiteral("method"), QStringLiteral("path")}, false, false),
    };
}

QCoro::Task<Prepared> SearchPlug::prepare(QString tool, QJsonObject arguments, MCPClient)
{
    const QString target = ToolArgs::string(QStringLiteral("target"), arguments).value_or(QString());
    if (target.isEmpty())
        throw ToolError::missing(QStringLiteral("target"));
    // The target is resolved before the tool name is looked at, so an unknown tool with a bad
    // target reports the target.
    const Connection connection = resolveConnection(target, {ConnectionKind::Elasticsearch}, m_store);

    QString method, path;
    std::optional<QString> body;
    if (tool == QLatin1String("es_search")) {
        const QString index = ToolArgs::string(QStringLiteral("index"), arguments).value_or(QString());
        if (index.isEmpty())
            throw ToolError::missing(QStringLiteral("index"));
        if (!isIndexExpression(index))
            throw ToolError::invalid(badIndexText(index));
        const qint64 size = ToolArgs::integer(QStringLiteral("size"), arguments).value_or(20);
        const QString q = ToolArgs::string(QStringLiteral("q"), arguments).value_or(QString());
        // A query string wins: when q is given, the body argument is not looked at.
        if (!q.isEmpty()) {
            method = QStringLiteral("GET");
            // One query value: "&", "=" and "+" are escaped with everything a query can't hold.
            const QByteArray value = QUrl::toPercentEncoding(q, "!$'()*,;:@/?");
            path = QLatin1Char('/') + index + QStringLiteral("/_search?size=") + QString::number(size)
                + QStringLiteral("&q=") + QString::fromLatin1(value);
        } else {
            method = QStringLiteral("POST");
            path = QLatin1Char('/') + index + QStringLiteral("/_search");
            const QJsonValue given = arguments.value(QStringLiteral("body"));
            // Without an object in body, the search matches every document.
            QJsonObject search = given.isObject()
                ? given.toObject()
                : QJsonObject{{QStringLiteral("query"), QJsonObject{{QStringLiteral("match_all"), QJsonObject()}}}};
            // A size written in the body wins over the argument: a body with size 5 and an
            // argument of 50 asks for 5 hits.
            if (!search.contains(QStringLiteral("size")))
                search.insert(QStringLiteral("size"), size);
            body = compact(search);
        }
    } else if (tool == QLatin1String("es_indices")) {
        method = QStringLiteral("GET");
        path = indicesPath;
    } else if (tool == QLatin1String("es_request")) {
        // Upper case here lets the risk, the title and the request all see the same spelling.
        method = ToolArgs::string(QStringLiteral("method"), arguments).value_or(QString()).toUpper();
        if (method.isEmpty())
            throw ToolError::missing(QStringLiteral("method"));
        path = ToolArgs::string(QStringLiteral("path"), arguments).value_or(QString());
        if (path.isEmpty())
            throw ToolError::missing(QStringLiteral("path"));
        const QJsonValue given = arguments.value(QStringLiteral("body"));
        // An object is written as compact JSON. Any other value is read through ToolArgs as text,
        // which is how NDJSON for _bulk comes in with its line breaks.
        if (given.isObject())
            body = compact(given.toObject());
        else if (arguments.contains(QStringLiteral("body")))
            body = ToolArgs::string(QStringLiteral("body"), arguments);
    } else {
        throw ToolError::notFound(QStringLiteral("Unknown tool ") + tool + QLatin1Char('.'));
    }
    // Empty text counts as no body, so the input shown below gets no blank second line.
    if (body && body->isEmpty())
        body.reset();

    // The risk is judged from the method and path that run will send, so neither may be changed
    // after this point.
    const Risk risk = searchRequestRisk(method, path);
    Prepared p;
    // The title shortens a long path, while input keeps it whole and shows at most 4000 UTF-16
    // units of the body. The request itself carries the full body.
    p.title = method + QLatin1Char(' ') + graphemes::prefix(path, 60) + QStringLiteral(" on ") + connection.name;
    p.input = method + QLatin1Char(' ') + path;
    if (body)
        p.input += QLatin1Char('\n') + body->left(4000);
    p.risk = risk;
    p.reason = reasonFor(risk);
    p.connection = connection;
    const QString summary = method + QLatin1Char(' ') + path;
    // The closure owns its copy of summary, but the coroutine reads it from there, so p.preview
    // must stay alive until its task has finished.
    p.preview = [summary]() -> QCoro::Task<std::optional<ApprovalPreview>> {
        ApprovalPreview preview;
        preview.summary = summary;
        preview.note = previewNote;
        co_return preview;
    };
    // The same holds for run, and as it also captures this, the plug must outlive any run in
    // progress.
    p.run = [this, connection, method, path, body](ToolContext) -> QCoro::Task<RunOutput> {
        // The options are filled by position, so this order must follow the fields of
        // SearchClusterClient::Options. maxAnswerBytes is left at its default.
        const SearchClusterClient client(SearchClusterClient::Options{&m_store, m_transport.get(), m_options.tunnels,
                                                                      m_options.idleTimeoutMs,
                                                                      m_options.acceptUntrustedCertificates});
        const SearchClusterClient::Answer answer = co_await client.request(connection, method, path, body);
        QString text = answer.text;
        // Counted in characters as the user sees them, so no emoji is cut in half.
        if (text.size() > textCap) {
            // size counts UTF-16 units, and a visible character takes at least one, so a text
            // within the cap by size needs no cut. A longer one may still fit: with a cap of 3,
            // three emoji of two units each have size 6 but are kept whole and get no note.
            const QString kept = graphemes::prefix(text, textCap);
            if (kept.size() < text.size())
                text = kept + cutNote;
        }
        MCPToolResult result = MCPToolResult::ok(QStringLiteral("HTTP ") + QString::number(answer.status)
                                                 + QLatin1Char('\n') + text);
        result.structured = QJsonObject{{QStringLiteral("status"), answer.status}};
        // An error status is still a result: the model gets the status line and the cluster's
        // explanation, only marked as an error. 399 and below count as success.
        result.isError = answer.status > 399;
        co_return RunOutput{result, std::nullopt};
    };
    co_return p;
}

} // namespace tmk
