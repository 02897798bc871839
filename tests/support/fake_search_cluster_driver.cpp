// A fake search cluster for the end-to-end test and the storage demo, in a process of its own:
// the recording fake (TestHttpServer) on 127.0.0.1 and a free port, answering like a small
// Elasticsearch-compatible cluster that holds one index, "logs-2026.01", of five documents. It
// is no cluster: searches take "field:value" terms joined by " AND ", or a body's match_all.
// Usage: fake_search_cluster_driver <folder>
//   <folder>/api-key, when present: every request must carry "Authorization: ApiKey <its text>"
//   <folder>/requests.log: one "<METHOD> <target>" line per request, written as it comes
//   <folder>/cluster.json: {"port": n, "url": "http://127.0.0.1:n"} once it listens
// Runs until SIGTERM or SIGINT.
#include "support/TestHttpServer.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <csignal>
#include <cstdio>

namespace {

using tmk::test::TestHttpServer;

// Each request is logged, checked against the key and routed to a canned answer, and searches
// filter a fixed list of documents. Nothing a client sends changes that list, so requests can come
// in any order and the same search gives the same hits. Startup order matters: the log must open
// and the port must listen before cluster.json tells others where to connect. The flag below is
// the one link between the signal handler and the event loop, so its type is one a handler may
// write.
volatile std::sig_atomic_t stopping = 0;
void onSignal(int)
{
    // Qt calls are not async-signal-safe, so the handler only sets the flag and leaves quitting to
    // the timer in main.
    stopping = 1;
}

const QString kIndex = QStringLiteral("logs-2026.01");

// The order is part of the fixture, since search derives each _id from the position. Status stays
// a JSON number, which matches has to turn into text.
QJsonArray documents()
{
    const auto doc = [](const char* time, const char* service, int status, const char* message) {
        return QJsonObject{{"@timestamp", QString::fromLatin1(time)}, {"service", QString::fromLatin1(service)},
                           {"status", status}, {"message", QString::fromLatin1(message)}};
    };
    return {doc("2026-01-15T09:58:02Z", "api", 200, "GET /orders 12 ms"),
            doc("2026-01-15T10:00:41Z", "api", 500, "upstream timed out after 30 s"),
            doc("2026-01-15T10:01:07Z", "web", 500, "template orders.html not found"),
            doc("2026-01-15T10:02:19Z", "api", 500, "database connection refused"),
            doc("2026-01-15T10:03:55Z", "worker", 200, "sent 14 mails")};
}

QByteArray json(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

TestHttpServer::Answer jsonAnswer(int status, const QJsonObject& object)
{
    return TestHttpServer::answer(status, json(object), "application/json");
}

TestHttpServer::Answer error(int status, const QString& type, const QString& reason)
{
    return jsonAnswer(status, {{"error", QJsonObject{{"type", type}, {"reason", reason}}}, {"status", status}});
}

// True when one of the comma-separated names or patterns names the fixture's index.
bool namesIndex(const QString& expression)
{
    // The generated expression is anchored, so a pattern must cover the whole name: "other,logs-*"
    // matches through its second part, while plain "logs" does not.
    for (const QString& part : expression.split(QLatin1Char(','))) {
        if (part == QLatin1String("_all")
            || QRegularExpression(QRegularExpression::wildcardToRegularExpression(part)).match(kIndex).hasMatch())
            return true;
    }
    return false;
}

// "status:500 AND service:api": every term's field holds the value; a bare word is looked for
// in every field.
bool matches(const QJsonObject& document, const QString& q)
{
    // An empty query gives no terms, so the loop never runs and every document matches. A
    // match_all body relies on this.
    for (const QString& term : q.split(QStringLiteral(" AND "), Qt::SkipEmptyParts)) {
        const qsizetype colon = term.indexOf(QLatin1Char(':'));
        // Only the first colon splits the term, so "@timestamp:2026-01-15T10:00:41Z" keeps the
        // colons of its value. A term that starts with a colon has no field name and is handled as
        // a bare word.
        if (colon > 0) {
            const QJsonValue value = document.value(term.left(colon).trimmed());
            // toString() gives an empty string for a JSON number, so status 500 is turned into
            // "500" before the exact, case-sensitive comparison.
            const QString text = value.isDouble() ? QString::number(value.toInteger()) : value.toString();
            if (text != term.mid(colon + 1).trimmed())
                return false;
        } else {
            bool found = false;
            // Going through QVariant lets numbers be searched as text too. The test is a
            // case-insensitive substring: "orders" finds the first and third documents.
            for (const QJsonValue value : document)
                found = found || value.toVariant().toString().contains(term.trimmed(), Qt::CaseInsensitive);
            if (!found)
                return false;
        }
    }
    return true;
}

TestHttpServer::Answer search(const QString& q, qint64 size)
{
    QJsonArray hits;
    const QJsonArray all = documents();
    for (qsizetype i = 0; i < all.size(); ++i) {
        const QJsonObject document = all.at(i).toObject();
        // The _id comes from the position in the full list, not among the hits, so a document
        // keeps it in every search: "status:500 AND service:api" returns ids 2 and 4. A size of 0
        // returns no hits.
        if (matches(document, q) && hits.size() < size)
            hits.append(QJsonObject{{"_index", kIndex}, {"_id", QString::number(i + 1)}, {"_score", 1}, {"_source", document}});
    }
    return jsonAnswer(200, {{"took", 1},
                            {"timed_out", false},
                            {"hits", QJsonObject{{"total", QJsonObject{{"value", hits.size()}, {"relation", "eq"}}},
                                                 {"hits", hits}}}});
}

TestHttpServer::Answer serve(const TestHttpServer::Recorded& r)
{
    // The target holds path and query together; parsing it as a URL keeps the query out of the
    // route comparisons.
    const QUrl url(QString::fromUtf8(r.target));
    const QString path = url.path();
    const QUrlQuery query(url);
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (r.method == "GET" && parts.isEmpty())
        return jsonAnswer(200, {{"name", "fake-node-1"},
                                {"cluster_name", "fake-search-cluster"},
                                {"version", QJsonObject{{"number", "8.13.0"}}},
                                {"tagline", "A fake search cluster for tests"}});
    if (r.method == "GET" && path == QLatin1String("/_cat/indices"))
        return TestHttpServer::answer(200,
                                      "health status index        docs.count store.size\n"
                                      "yellow open   " + kIndex.toUtf8() + " 5          6.2kb\n",
                                      "text/plain; charset=UTF-8");
    if (r.method == "GET" && path == QLatin1String("/_cluster/health"))
        return jsonAnswer(200, {{"cluster_name", "fake-search-cluster"}, {"status", "yellow"}, {"number_of_nodes", 1}});
    // An index expression is required: "/_search" alone has one part and falls through to the 400
    // at the end.
    if (parts.size() == 2 && parts[1] == QLatin1String("_search") && (r.method == "GET" || r.method == "POST")) {
        if (!namesIndex(parts[0]))
            return error(404, QStringLiteral("index_not_found_exception"), QStringLiteral("no such index [%1]").arg(parts[0]));
        // Without a size the limit is 10, enough for all five documents. Text that is not a number
        // becomes 0.
        qint64 size = query.hasQueryItem(QStringLiteral("size")) ? query.queryItemValue(QStringLiteral("size")).toLongLong() : 10;
        // Full decoding turns %20 into spaces, without which matches could not split on " AND ".
        QString q = query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded);
        // A POST body replaces q even when it has no query_string, leaving it empty so that
        // everything matches. The size from the URL survives unless the body names its own.
        if (r.method == "POST") {
            const QJsonObject body = QJsonDocument::fromJson(r.body).object();
            if (body.contains(QStringLiteral("size")))
                size = body.value(QStringLiteral("size")).toInteger();
            const QJsonObject queryString = body.value(QStringLiteral("query")).toObject().value(QStringLiteral("query_string")).toObject();
            q = queryString.value(QStringLiteral("query")).toString();
        }
        return search(q, size);
    }
    // The write is acknowledged but not stored, so later searches still see the five documents.
    if (parts.size() == 3 && parts[1] == QLatin1String("_doc") && (r.method == "PUT" || r.method == "POST"))
        return jsonAnswer(201, {{"_index", parts[0]}, {"_id", parts[2]}, {"result", "created"}});
    if (parts.size() == 1 && r.method == "DELETE")
        return jsonAnswer(200, {{"acknowledged", true}});
    return error(400, QStringLiteral("fake_unsupported"),
                 QStringLiteral("this fake cluster does not serve %1 %2").arg(QString::fromUtf8(r.method), path));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: fake_search_cluster_driver <folder>\n");
        return 2;
    }
    // The handlers are in place before cluster.json appears, so a reader of that file can already
    // stop the process in the normal way.
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    const QString folder = QString::fromLocal8Bit(argv[1]);

    // A missing or blank key file leaves this empty, which turns the check off. Trimming drops a
    // final line feed that would otherwise break the comparison.
    QByteArray apiKey;
    if (QFile key(folder + QStringLiteral("/api-key")); key.open(QIODevice::ReadOnly))
        apiKey = key.readAll().trimmed();
    QFile log(folder + QStringLiteral("/requests.log"));
    if (!log.open(QIODevice::WriteOnly | QIODevice::Append)) {
        std::fprintf(stderr, "fake_search_cluster_driver: cannot write %s\n", qPrintable(log.fileName()));
        return 1;
    }

    // The lambda holds the log and the key by reference, so both must be declared before the
    // server and outlive it. Logging comes before the key check, so refused requests are recorded
    // too.
    TestHttpServer server([&](const TestHttpServer::Recorded& r) {
        log.write(r.method + ' ' + r.target + '\n');
        log.flush();
        if (!apiKey.isEmpty() && r.header("Authorization") != "ApiKey " + apiKey)
            return error(401, QStringLiteral("security_exception"), QStringLiteral("missing authentication credentials"));
        return serve(r);
    });
    // Port 0 lets the system pick a free port, so server.port() is useful only after this call.
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        std::fprintf(stderr, "fake_search_cluster_driver: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    // QSaveFile moves the finished file into place on commit, so a process waiting for it never
    // reads half the JSON.
    QSaveFile state(folder + QStringLiteral("/cluster.json"));
    if (!state.open(QIODevice::WriteOnly))
        return 1;
    state.write(json({{"port", server.port()}, {"url", server.url()}}));
    if (!state.commit())
        return 1;

    // The timer runs inside the event loop, where quit() may be called, and notices a signal
    // within about 100 ms.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &app, [] {
        if (stopping)
            QCoreApplication::quit();
    });
    watch.start(100);
    return app.exec();
}
