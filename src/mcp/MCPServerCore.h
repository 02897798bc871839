#pragma once

#include "state/MCPClient.h"
#include "mcp/MCPServerHost.h"

#include <QByteArray>
#include <QFuture>
#include <QJsonObject>
#include <QMultiHash>
#include <QMutex>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tmk {

// Turns one JSON-RPC 2.0 message text into its reply text: answers the protocol's own methods and
// hands tools and resources to the host. One per socket connection, one per HTTP request.
// (Public interface fixed here; the endpoints build on it.)
class MCPServerCore : public std::enable_shared_from_this<MCPServerCore> {
public:
    MCPServerCore(MCPServerHost& host, MCPClient client);

    // Callable from any thread. Parsing and writing run off the main thread, every host call on
    // the main thread. The future holds the reply text, or nothing when no reply is due.
    // The core must be owned by a shared_ptr while a call is under way.
    QFuture<std::optional<QByteArray>> handle(QByteArray text);

    // The same, with the reply handed to `done` exactly once, on the thread where the work ends
    // (a pool thread). Endpoints use this form: it needs no future continuation.
    using ReplyCallback = std::function<void(std::optional<QByteArray>)>;
    void handle(QByteArray text, ReplyCallback done);

    // The same work done on the calling thread, host calls included, for a host whose tasks have
    // finished when they return (fuzzing, benchmarks): no event loop and no thread hops.
    std::optional<QByteArray> handleInPlace(const QByteArray& text);

    // Callable from any thread: the endpoint's connection has closed. Every tool call of this
    // core still under way is told its app stopped waiting, and so is any call that starts later.
    void connectionClosed();

    MCPClient client() const;
    QString negotiatedVersion() const;
    bool announced() const;

private:
    struct Step; // one message after the core's own part
    struct Work; // parsing, host calls and writing of one text

    Step begin(const QJsonObject& message);
    void takeClientInfo(const QJsonObject& params); // under m_lock
    void stopCalls(const QString& requestKey);
    void callEnded(const Step& step);

    MCPServerHost& m_host;
    mutable QMutex m_lock;
    MCPClient m_client;
    QString m_negotiatedVersion;
    bool m_announced = false;
    QMultiHash<QString, CallStop> m_calls; // tools/call under way, by request id
    bool m_closed = false;
};

} // namespace tmk
