// The web fixtures from a process of their own, for the e2e test and the demo:
//   web_fixture_driver                      serves on 127.0.0.1 and a free port, printed as one line
//   web_fixture_driver --prepare <state>    writes the e2e fixture state there with the connection
//                                           "web-fixtures" (127.0.0.1) and a Brave vault item, and
//                                           stores its key in the Secret Service of this session bus
// Pages come from tests/plugs/content/fixtures, /report.pdf is made at start, and the search
// paths of the three services answer three hits for any query. Runs until it is stopped.
#include "TestHttpServer.h"

#include "platform/Json.h"
#include "platform/LibsecretBackend.h"
#include "state/Keychain.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPdfWriter>
#include <QTextStream>
#include <QUrlQuery>
#include <QUuid>

#include <cstdio>

namespace {

// Draws a one-page PDF into memory and returns its bytes. Text drawing needs a QGuiApplication for
// its fonts, so main calls this after the application object exists.
QByteArray report()
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setTitle(QStringLiteral("Quarterly Report"));
    QPainter painter(&writer);
    painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 12));
    painter.drawText(QPointF(100, 300), QStringLiteral("Revenue grew by twelve percent in the third quarter."));
    painter.drawText(QPointF(100, 600), QStringLiteral("Costs stayed level."));
    // Ending the painter writes the rest of the document to the buffer; bytes taken before this
    // would be an incomplete PDF.
    painter.end();
    return buffer.data();
}

// Builds a search reply in one of two forms. With brave set, the hits sit under web.results and
// carry a description holding a tag and an entity; otherwise they sit under a top-level results
// array with plain text in content. The query is echoed into each hit, so a caller can check that
// it arrived intact.
QByteArray hits(const QString& query, int count, bool brave)
{
    QJsonArray results;
    // The count is clamped to 0 to 3: asking for 10 gives three hits, 2 gives two, and 0 or a
    // negative number gives an empty array.
    for (int i = 1; i <= std::max(0, std::min(count, 3)); ++i) {
        // The number is filled in before the query, so a query that itself holds "%1" is not
        // substituted again.
        QJsonObject hit{{"title", QStringLiteral("Result %1 for %2").arg(i).arg(query)},
                        {"url", QStringLiteral("https://example.org/%1").arg(i)}};
        if (brave)
            hit.insert("description", QStringLiteral("About <strong>%1</strong> &amp; more").arg(query));
        else
            hit.insert("content", QStringLiteral("About %1").arg(query));
        results.append(hit);
    }
    const QJsonObject reply = brave ? QJsonObject{{"web", QJsonObject{{"results", results}}}} : QJsonObject{{"results", results}};
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

// Used both as the vault item's id in the state file and to derive the keyring account, so the
// item and its key belong together.
const QString vaultID = QStringLiteral("5E1F0C2A-7B3D-4E8F-9A6B-00000000B0A7");

// Writes the state file first and the keyring entry last, and returns the process's exit code. If
// the keyring refuses, the result is 1 but the state file is already in place.
int prepare(const QString& path)
{
    QFile fixture(QStringLiteral(TMK_SOURCE_DIR "/tests/e2e/fixtures/state.json"));
    if (!fixture.open(QIODevice::ReadOnly))
        return 1;
    tmk::Result<QJsonObject> state = tmk::json::parseObject(fixture.readAll());
    if (!state)
        return 1;
    QJsonObject object = *state;
    // A missing or non-array value reads as an empty array, so the append still works. This is a
    // copy, which is why it has to be inserted back into the object below.
    QJsonArray connections = object.value(QStringLiteral("connections")).toArray();
    connections.append(QJsonObject{{"id", "5E1F0C2A-7B3D-4E8F-9A6B-0000000000F1"}, {"name", "web-fixtures"},
                                   {"kind", "elasticsearch"}, {"tier", "dev"}, {"host", "127.0.0.1"},
                                   {"updatedAt", "2026-01-01T00:00:00Z"}});
    object.insert(QStringLiteral("connections"), connections);
    // Unlike the connections, which are extended, a vault list already in the fixture is replaced
    // as a whole.
    object.insert(QStringLiteral("vault"), QJsonArray{QJsonObject{{"id", vaultID}, {"name", "Brave Search"}, {"kind", "apiKey"},
                                                                  {"purpose", "web.brave"},
                                                                  {"updatedAt", "2026-01-01T00:00:00Z"}}});
    const std::optional<QByteArray> bytes = tmk::json::writePretty(object);
    QFile out(path);
    // The checks run left to right: the target is opened, and so truncated, after the JSON has
    // been produced, and a short write counts as failure.
    if (!bytes || !out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(*bytes) != bytes->size())
        return 1;
    tmk::LibsecretBackend keyring;
    if (!keyring.store(tmk::Keychain::vaultAccount(QUuid(vaultID)), "brave-demo-key", false)) {
        std::fprintf(stderr, "the keyring did not take the key\n");
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform plugin when the application object is constructed, so this has to come
    // first. It lets the program run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 2 && args[0] == QLatin1String("--prepare"))
        return prepare(args[1]);
    const QString fixtures = QStringLiteral(TMK_SOURCE_DIR "/tests/plugs/content/fixtures/");
    // Made once and captured by reference in the handler below. Like the fixtures path, it is
    // declared before the server and so outlives it.
    const QByteArray pdf = report();
    tmk::test::TestHttpServer server([&](const tmk::test::TestHttpServer::Recorded& r) {
        using Server = tmk::test::TestHttpServer;
        // The request target is a path with an optional query, such as "/search?q=a". The made-up
        // scheme and host turn it into a full URL for QUrl to split.
        const QUrl url(QString::fromLatin1("http://x" + r.target));
        const QString path = url.path();
        if (path == QLatin1String("/report.pdf"))
            return Server::answer(200, pdf, "application/pdf");
        if (path == QLatin1String("/res/v1/web/search")) {
            const QUrlQuery query(url);
            // Decoding turns "a%20b" into "a b" before it is echoed. A missing or non-numeric
            // count reads as 0, which gives a reply without hits.
            return Server::answer(200, hits(query.queryItemValue("q", QUrl::FullyDecoded), query.queryItemValue("count").toInt(), true),
                                  "application/json");
        }
        if (path == QLatin1String("/search")) {
            // A body that is not a JSON object becomes an empty one, so the answer is still 200,
            // with no hits.
            const QJsonObject body = QJsonDocument::fromJson(r.body).object();
            // Two request forms share this path and differ in the name of the count field.
            // max_results wins when present; with neither field the count is 0.
            const int count = body.contains("max_results") ? body["max_results"].toInt() : body["numResults"].toInt();
            return Server::answer(200, hits(body["query"].toString(), count, false), "application/json");
        }
        QFile file(fixtures + path.mid(1));
        // The path is tested before the file is opened: "/a.html" is looked up as "a.html" in the
        // fixtures folder, while other endings and paths containing ".." fall through to the 404.
        if (!path.contains(QLatin1String("..")) && path.endsWith(QLatin1String(".html")) && file.open(QIODevice::ReadOnly))
            return Server::answer(200, file.readAll(), "text/html; charset=utf-8");
        return Server::answer(404, "<title>Not found</title>Nothing here.", "text/html");
    });
    if (!server.start())
        return 1;
    std::printf("%d\n", int(server.port()));
    // Output to a pipe is buffered, and exec below does not return while the server runs, so
    // without the flush a parent process would wait for the port in vain.
    std::fflush(stdout);
    return app.exec();
}
