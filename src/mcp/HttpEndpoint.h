#pragma once

#include "mcp/HttpListener.h"
#include "mcp/MCPServerHost.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tmk {

// The optional local HTTP endpoint: one JSON-RPC message per POST to "/mcp" on 127.0.0.1, one
// request per connection, a bearer token from the keyring. Accepting, reading and the checks run
// on the endpoint's own thread; each accepted request gets a fresh protocol core, whose host
// calls run on the main thread, and its reply is sent back on the endpoint's thread.
class HttpEndpoint : public HttpListener {
public:
    static constexpr quint16 defaultPort = 7820;
    static inline const QString tokenAccount = QStringLiteral("server.http.token");

    struct Options {
        // A connection that has not delivered a whole request by then is closed unanswered.
        std::chrono::milliseconds readTimeout{10'000};
        // Connections still receiving at once; more are closed as they arrive.
        int maxReceiving = 32;
    };

    // Gives the hub; called on the main thread for each accepted request, so the hub is made on
    // first use.
    using HostProvider = std::function<MCPServerHost&()>;

    explicit HttpEndpoint(HostProvider host);
    HttpEndpoint(HostProvider host, Options options);
    ~HttpEndpoint() override;
    HttpEndpoint(const HttpEndpoint&) = delete;
    HttpEndpoint& operator=(const HttpEndpoint&) = delete;

    // The environment variable a user sets to choose another port.
    static constexpr const char* portVariable = "TANDEMARK_HTTP_PORT";
    // 7820, or the port in TANDEMARK_HTTP_PORT.
    static quint16 configuredPort();

    // Main thread (never the endpoint's own). Port 0 picks a free one.
    Result<void> startListener(quint16 port) override;
    void stopListener() override;
    void replaceToken() override;
    // The port listened on; 0 while stopped.
    quint16 listeningPort() const;

    // The access token, made and stored on first use. None when the keyring cannot be read, the
    // random draw fails or the keyring does not keep a new token: no request is then let in.
    static QCoro::Task<std::optional<QString>> token(); // main thread
    static std::optional<QString> tokenBlocking();      // other threads only
    // Stores a new token in place of the old one (or, failing that, removes the old one), so a
    // token another user may have taken stops working at once. Other threads only.
    static bool replaceTokenBlocking();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace tmk
