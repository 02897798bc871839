// Any message text through the protocol core over a host that answers in place: no crash, and
// every reply is JSON.
#include "platform/Json.h"
#include "mcp/MCPServerCore.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

class InPlaceHost : public tmk::MCPServerHost {
public:
    QCoro::Task<QJsonArray> listTools(tmk::MCPClient client) override
    {
        co_return QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("run_sql")}, {QStringLiteral("client"), client.name}}};
    }
    QCoro::Task<tmk::MCPToolResult> callTool(QString name, QJsonObject arguments, tmk::MCPClient client) override
    {
        // Echoes what came in, so outside text reaches the writer at every depth.
        tmk::MCPToolResult result{name, arguments, name.size() % 2 == 1, {}};
        if (arguments.contains(QStringLiteral("image")))
            result.images.append({client.version, arguments.value(QStringLiteral("image")).toString()});
        co_return result;
    }
    QCoro::Task<QJsonArray> listResources(tmk::MCPClient) override
    {
        co_return QJsonArray{QJsonObject{{QStringLiteral("uri"), QStringLiteral("tandemark://connection/prod")}}};
    }
    QCoro::Task<std::optional<QJsonObject>> readResource(QString uri, tmk::MCPClient) override
    {
        if (uri.startsWith(QStringLiteral("tandemark://")))
            co_return QJsonObject{{QStringLiteral("uri"), uri}, {QStringLiteral("text"), QStringLiteral("{}")}};
        co_return std::nullopt;
    }
    void recordClient(const tmk::MCPClient&) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static InPlaceHost host;
    // A fresh core per input, so every run starts from the same state.
    auto core = std::make_shared<tmk::MCPServerCore>(host, tmk::MCPClient{});
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<QByteArray> reply = core->handleInPlace(text);
    if (reply && !tmk::json::parse(*reply)) {
        std::fprintf(stderr, "reply is not JSON: %s\n", reply->constData());
        std::abort();
    }
    // A second message on the same core sees what the first one left behind.
    const std::optional<QByteArray> again = core->handleInPlace(text);
    if (again && !tmk::json::parse(*again))
        std::abort();
    return 0;
}
