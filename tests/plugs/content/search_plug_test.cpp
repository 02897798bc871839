#include "SearchFixture.h"
#include "SecretScan.h"
#include "StorageWorld.h"

#include "plugs/content/SearchPlug.h"
#include "support/FreePort.h"
#include "support/LogCapture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>

using tmk::Connection;
using tmk::MCPClient;
using tmk::Prepared;
using tmk::Risk;
using tmk::RunOutput;
using tmk::ToolContext;
using tmk::test::await;
using tmk::test::Outcome;
using tmk::test::TestHttpServer;
using Plug_ = tmk::SearchPlug;

namespace {

QJsonObject args(std::initializer_list<std::pair<const char*, QJsonValue>> pairs)
{
    QJsonObject o;
    for (const auto& [k, v] : pairs)
        o.insert(QString::fromLatin1(k), v);
    return o;
}

} // namespace

// Named after the type it tests, so the cases read SearchPlug.*.
class SearchPlug : public tmk::test::SearchFixture {
protected:
    void SetUp() override
    {
        SearchFixture::SetUp();
        es = cluster();
    }
    Outcome<Prepared> prepare(const QString& tool, const QJsonObject& arguments)
    {
        return await(plug.prepare(tool, arguments, MCPClient{}));
    }
    Outcome<RunOutput> run(const Prepared& prepared) { return await(prepared.run(ToolContext{})); }

    Plug_ plug{store, Plug_::Options{{}, tunnels, 60000, false}};
    Connection es;
};

TEST_F(SearchPlug, ToolTable)
{
    const auto tools = plug.tools();
    ASSERT_EQ(tools.size(), 3);
    const QByteArray expected = R"([
 {"name":"es_search","title":"Search an index","readOnly":true,"hot":true,"required":["target","index"],
  "summary":"Search an Elasticsearch/OpenSearch index with a query string (Lucene syntax) or a full query DSL object. Returns hits with their source.",
  "properties":{"target":{"type":"string","description":"Which cluster: name, alias, region or tag."},
   "index":{"type":"string","description":"Index or pattern, e.g. logs-*."},
   "q":{"type":"string","description":"Query string, e.g. status:500 AND service:api. Leave empty to use body."},
   "body":{"type":"object","description":"Full search body (query DSL, aggs, sort)."},
   "size":{"type":"integer","description":"Hits to return. Default 20.","minimum":0,"maximum":1000}}},
 {"name":"es_indices","title":"List indices","readOnly":true,"hot":false,"required":["target"],
  "summary":"Indices with health, document count and size.",
  "properties":{"target":{"type":"string","description":"Which cluster."}}},
 {"name":"es_request","title":"Call the cluster API","readOnly":false,"hot":false,"required":["target","method","path"],
  "summary":"Any Elasticsearch/OpenSearch REST call. GET and search-style POSTs run at once; writes and deletes may need the user's approval.",
  "properties":{"target":{"type":"string","description":"Which cluster."},
   "method":{"type":"string","description":"GET, POST, PUT, DELETE or HEAD."},
   "path":{"type":"string","description":"e.g. /_cluster/health or /orders/_doc/42."},
   "body":{"description":"JSON body (object) or NDJSON text for _bulk."}}}
])";
    const QJsonArray want = QJsonDocument::fromJson(expected).array();
    ASSERT_EQ(want.size(), 3);
    for (qsizetype i = 0; i < 3; ++i) {
        const QJsonObject w = want[i].toObject();
        SCOPED_TRACE(w.value("name").toString().toStdString());
        EXPECT_EQ(tools[i].name, w.value("name").toString());
        EXPECT_EQ(tools[i].title, w.value("title").toString());
        EXPECT_EQ(tools[i].summary, w.value("summary").toString());
        EXPECT_EQ(tools[i].readOnly, w.value("readOnly").toBool());
        EXPECT_FALSE(tools[i].destructive);
        EXPECT_EQ(tools[i].hot, w.value("hot").toBool());
        EXPECT_EQ(QJsonArray::fromStringList(tools[i].required), w.value("required").toArray());
        EXPECT_EQ(tools[i].properties, w.value("properties").toObject());
        EXPECT_EQ(tools[i].properties.keys(), w.value("properties").toObject().keys());
        EXPECT_EQ(tools[i].plug, QStringLiteral("search"));
    }
}

TEST_F(SearchPlug, CallsBecomeRequests)
{
    const QString longPath = QStringLiteral("/") + QString(199, QLatin1Char('p'));
    const struct {
        const char* name;
        QString tool;
        QJsonObject arguments;
        QString method, path;
        std::optional<QString> body;
        Risk risk;
        QString reason;
    } rows[] = {
        {"query string", "es_search", args({{"target", "logs-cluster"}, {"index", "logs-*"}, {"q", "status:500 AND service:api"}}),
         "GET", "/logs-*/_search?size=20&q=status:500%20AND%20service:api", std::nullopt, Risk::Read, "Reads only"},
        {"query signs", "es_search", args({{"target", "logs-cluster"}, {"index", "logs"}, {"q", "+level:error && host:web-1"}, {"size", "5"}}),
         "GET", "/logs/_search?size=5&q=%2Blevel:error%20%26%26%20host:web-1", std::nullopt, Risk::Read, "Reads only"},
        {"match all", "es_search", args({{"target", "logs-cluster"}, {"index", "logs"}}),
         "POST", "/logs/_search", QStringLiteral(R"({"query":{"match_all":{}},"size":20})"), Risk::Read, "Reads only"},
        {"own size kept", "es_search",
         args({{"target", "logs-cluster"}, {"index", "logs"}, {"size", 50}, {"body", QJsonObject{{"size", 3}, {"sort", QJsonArray{"a/b"}}}}}),
         "POST", "/logs/_search", QStringLiteral(R"({"size":3,"sort":["a/b"]})"), Risk::Read, "Reads only"},
        {"delete", "es_request", args({{"target", "logs-cluster"}, {"method", "delete"}, {"path", "/old-logs"}}),
         "DELETE", "/old-logs", std::nullopt, Risk::Destructive, "Deletes or closes data"},
        {"bulk text", "es_request", args({{"target", "logs-cluster"}, {"method", "POST"}, {"path", "/_bulk"}, {"body", "\n {\"index\":{}}\n{\"a\":1}\n  "}}),
         "POST", "/_bulk", QStringLiteral("{\"index\":{}}\n{\"a\":1}"), Risk::Write, "Changes the cluster"},
        {"object body", "es_request", args({{"target", "logs-cluster"}, {"method", "put"}, {"path", "/orders/_doc/1"}, {"body", QJsonObject{{"b", 1}, {"a", "x/y"}}}}),
         "PUT", "/orders/_doc/1", QStringLiteral(R"({"a":"x/y","b":1})"), Risk::Write, "Changes the cluster"},
        {"long path", "es_request", args({{"target", "logs-cluster"}, {"method", "GET"}, {"path", longPath}}),
         "GET", longPath, std::nullopt, Risk::Read, "Reads only"},
        {"indices", "es_indices", args({{"target", "logs-cluster"}}),
         "GET", "/_cat/indices?v&s=index&h=health,status,index,docs.count,store.size", std::nullopt, Risk::Read, "Reads only"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto prepared = prepare(row.tool, row.arguments);
        ASSERT_TRUE(prepared.value) << prepared.error.toStdString();
        const Prepared& p = *prepared.value;
        EXPECT_EQ(p.risk, row.risk);
        EXPECT_EQ(p.reason, row.reason);
        EXPECT_EQ(p.title, row.method + QLatin1Char(' ') + row.path.left(60) + QStringLiteral(" on logs-cluster"));
        EXPECT_EQ(p.input, row.method + QLatin1Char(' ') + row.path + (row.body ? QLatin1Char('\n') + *row.body : QString()));
        ASSERT_TRUE(p.connection);
        EXPECT_EQ(p.connection->id, es.id);
        EXPECT_FALSE(p.snapshot);
        const auto preview = await(p.preview());
        ASSERT_TRUE(preview.value && *preview.value);
        EXPECT_EQ((*preview.value)->summary, row.method + QLatin1Char(' ') + row.path);
        EXPECT_EQ((*preview.value)->note, Plug_::previewNote);

        const auto ran = run(p);
        ASSERT_TRUE(ran.value) << ran.error.toStdString();
        const auto& r = fake.requests().last();
        EXPECT_EQ(r.method, row.method.toLatin1());
        EXPECT_EQ(QString::fromLatin1(r.target), row.path);
        const QByteArray sent = row.body ? row.body->toUtf8() + (row.path.contains(QLatin1String("_bulk")) ? "\n" : "") : QByteArray();
        EXPECT_EQ(r.body, sent);
    }

    // The title counts characters as the user sees them: a flag is one, of four UTF-16 units.
    const QString flag = QStringLiteral("\U0001F1EB\U0001F1F7");
    const auto flagged = prepare(QStringLiteral("es_request"),
                                 args({{"target", "logs-cluster"}, {"method", "GET"}, {"path", "/" + flag.repeated(70)}}));
    ASSERT_TRUE(flagged.value) << flagged.error.toStdString();
    EXPECT_EQ(flagged.value->title, QStringLiteral("GET /") + flag.repeated(59) + QStringLiteral(" on logs-cluster"));

    // The query text arrives as it was written.
    const auto searched = prepare(QStringLiteral("es_search"), args({{"target", "logs-cluster"}, {"index", "logs"}, {"q", "+level:error && host:web-1"}}));
    ASSERT_TRUE(run(*searched.value).value);
    const QUrlQuery query(QString::fromLatin1(fake.requests().last().target.mid(fake.requests().last().target.indexOf('?') + 1)));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded), QStringLiteral("+level:error && host:web-1"));
}

TEST_F(SearchPlug, RefusalsComeBeforeAnyRequest)
{
    const struct {
        QString tool;
        QJsonObject arguments;
        QString error;
    } rows[] = {
        {"es_search", args({{"index", "logs"}}), "Missing argument \"target\"."},
        {"es_search", args({{"target", "logs-cluster"}}), "Missing argument \"index\"."},
        {"es_request", args({{"target", "logs-cluster"}, {"path", "/"}}), "Missing argument \"method\"."},
        {"es_request", args({{"target", "logs-cluster"}, {"method", "GET"}}), "Missing argument \"path\"."},
        {"es_reindex", args({{"target", "logs-cluster"}}), "Unknown tool es_reindex."},
        {"es_search", args({{"target", "logs-cluster"}, {"index", "orders/_doc/1?"}}), "\"orders/_doc/1?\" is not an index name or pattern. Use es_request for other paths."},
        {"es_search", args({{"target", "logs-cluster"}, {"index", "_all/../x"}}), "\"_all/../x\" is not an index name or pattern. Use es_request for other paths."},
        {"es_search", args({{"target", "logs-cluster"}, {"index", "a b"}}), "\"a b\" is not an index name or pattern. Use es_request for other paths."},
        {"es_search", args({{"target", "logs-cluster"}, {"index", "logs#"}}), "\"logs#\" is not an index name or pattern. Use es_request for other paths."},
        {"es_search", args({{"target", "logs-cluster"}, {"index", ".."}}), "\"..\" is not an index name or pattern. Use es_request for other paths."},
        {"es_search", args({{"target", "logs-cluster"}, {"index", "_internal"}}), "\"_internal\" is not an index name or pattern. Use es_request for other paths."},
    };
    for (const auto& row : rows)
        EXPECT_EQ(prepare(row.tool, row.arguments).error, row.error) << row.error.toStdString();
    EXPECT_TRUE(fake.requests().isEmpty());

    for (const char* index : {"logs-*", "a,b", "remote:logs", "-old", "_all"}) {
        const auto prepared = prepare(QStringLiteral("es_search"), args({{"target", "logs-cluster"}, {"index", index}, {"q", "x"}}));
        EXPECT_TRUE(prepared.value) << index << " " << prepared.error.toStdString();
    }
}

TEST_F(SearchPlug, ResultsCarryTheStatus)
{
    const QString flag = QStringLiteral("\U0001F1EB\U0001F1F7");
    const struct {
        int status;
        qsizetype length;
        bool isError;
        QString text;
    } rows[] = {
        {200, 10, false, QStringLiteral("HTTP 200\n") + QString(10, QLatin1Char('r'))},
        {399, 10, false, QStringLiteral("HTTP 399\n") + QString(10, QLatin1Char('r'))},
        {400, 10, true, QStringLiteral("HTTP 400\n") + QString(10, QLatin1Char('r'))},
        {404, 60000, true, QStringLiteral("HTTP 404\n") + QString(60000, QLatin1Char('r'))},
        {200, 80000, false, QStringLiteral("HTTP 200\n") + QString(60000, QLatin1Char('r')) + Plug_::cutNote},
        // A flag is four UTF-16 units and one character: 60,000 of them are kept whole.
        {200, -60000, false, QStringLiteral("HTTP 200\n") + flag.repeated(60000)},
        {200, -60001, false, QStringLiteral("HTTP 200\n") + flag.repeated(60000) + Plug_::cutNote},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.status);
        // A negative length is that many flags.
        const QByteArray body = row.length < 0 ? flag.repeated(-row.length).toUtf8() : QByteArray(row.length, 'r');
        fake.setScript([&row, &body](const TestHttpServer::Recorded&) {
            return TestHttpServer::answer(row.status, body, "text/plain; charset=utf-8");
        });
        const auto prepared = prepare(QStringLiteral("es_request"), args({{"target", "logs-cluster"}, {"method", "GET"}, {"path", "/x"}}));
        const auto ran = run(*prepared.value);
        ASSERT_TRUE(ran.value) << ran.error.toStdString();
        EXPECT_EQ(ran.value->result.isError, row.isError);
        EXPECT_EQ(ran.value->result.text, row.text);
        EXPECT_EQ(ran.value->result.structured, (QJsonObject{{"status", row.status}}));
        EXPECT_FALSE(ran.value->undo);
    }
}

// Through the hub's whole pipeline, as an AI app calls: no password or API key reaches a log
// line, a result or a file, whether the call works or fails.
TEST(SearchSecrets, NoSecretInLogsResultsOrFiles)
{
    tmk::test::StorageWorld world;
    TestHttpServer cluster([](const TestHttpServer::Recorded& r) {
        if (r.target.startsWith("/missing"))
            return TestHttpServer::answer(401, R"({"error":"unauthorized"})", "application/json");
        if (r.target.startsWith("/huge")) {
            TestHttpServer::Answer a = TestHttpServer::answer(200);
            a.streamedSize = 20'000'000;
            return a;
        }
        return TestHttpServer::answer(200, R"({"took":1,"hits":{"hits":[]}})", "application/json");
    });
    ASSERT_TRUE(cluster.start());
    const QString password = QStringLiteral("es-pa55word-9f3k");
    const QString apiKey = QStringLiteral("es-api-key-Zq81x");
    const auto add = [&](const QString& name, const QString& user, const QString& secret) {
        Connection c = Connection::make(name, tmk::ConnectionKind::Elasticsearch);
        c.host = QStringLiteral("127.0.0.1");
        c.port = cluster.port();
        c.username = user;
        c.tier = tmk::Tier::Dev;
        world.store.upsertConnection(c);
        world.secrets->putItem(tmk::Keychain::connectionAccount(c.id), {secret.toUtf8(), false});
        return c;
    };
    add(QStringLiteral("logs-basic"), QStringLiteral("elastic"), password);
    const Connection keyed = add(QStringLiteral("logs-keyed"), QString(), apiKey);

    tmk::test::SecretScan scan;
    scan.secrets << password.toUtf8() << apiKey.toUtf8() << QByteArray("elastic:" + password.toUtf8()).toBase64()
                 << "Basic " << "ApiKey ";
    QStringList texts;
    const tmk::test::LogCapture log(tmk::test::contentCallCategories);
    for (const char* target : {"logs-basic", "logs-keyed"}) {
        SCOPED_TRACE(target);
        const auto call = [&](const QString& tool, const QJsonObject& arguments) {
            QJsonObject withTarget = arguments;
            withTarget.insert(QStringLiteral("target"), QString::fromLatin1(target));
            const tmk::MCPToolResult result = world.call(tool, withTarget);
            texts << result.text;
            return result;
        };
        EXPECT_FALSE(call(QStringLiteral("es_search"), args({{"index", "logs-*"}, {"q", "status:500"}})).isError);
        EXPECT_FALSE(call(QStringLiteral("es_indices"), {}).isError);
        EXPECT_FALSE(call(QStringLiteral("es_request"), args({{"method", "POST"}, {"path", "/orders/_doc/1"},
                                                             {"body", QJsonObject{{"a", 1}}}}))
                         .isError);
        EXPECT_TRUE(call(QStringLiteral("es_request"), args({{"method", "GET"}, {"path", "/missing"}})).isError);
        EXPECT_TRUE(call(QStringLiteral("es_request"), args({{"method", "GET"}, {"path", "/huge"}})).isError);
    }
    // A cluster that is gone: the network layer's error.
    Connection gone = keyed;
    gone.port = tmk::test::freeLoopbackPort();
    world.store.upsertConnection(gone);
    EXPECT_TRUE(world.call(QStringLiteral("es_indices"), args({{"target", "logs-keyed"}})).isError);

    // Every request carried its secret, so there was something to leak.
    ASSERT_GE(cluster.requests().size(), 8);
    for (const TestHttpServer::Recorded& r : cluster.requests())
        EXPECT_TRUE(r.hasHeader("Authorization")) << r.target.toStdString();
    const QStringList lines = log.lines();
    EXPECT_GE(lines.filter(QStringLiteral("answered 401")).size(), 2) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(scan.hits(QStringLiteral("log line"), lines), QStringList());
    EXPECT_EQ(scan.hits(QStringLiteral("result"), texts), QStringList());
    EXPECT_EQ(scan.fileHits(world.folder.path()), QStringList());
}
