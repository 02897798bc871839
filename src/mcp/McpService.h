#pragma once

#include "mcp/HttpListener.h"
#include "mcp/MCPServerHost.h"
#include "mcp/SocketEndpoint.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tmk {

class UserDefaults;

// Owns the two MCP endpoints, the Unix socket server and the optional local HTTP endpoint,
// starts and stops them and publishes their state for the windows. Main thread only.
class McpService : public QObject {
    Q_OBJECT

public:
    using HostProvider = std::function<MCPServerHost&()>;
    // Makes a socket server that reports its open connections to the callback (main thread).
    using SocketFactory = std::function<std::unique_ptr<SocketEndpoint>(std::function<void(int)> onConnections)>;

    // The application's service: the real socket server and HTTP endpoint over the hub, the HTTP
    // port from HttpEndpoint::configuredPort.
    explicit McpService(HostProvider host, UserDefaults& defaults);
    // Any endpoints, for tests.
    McpService(SocketFactory makeSocket, std::unique_ptr<HttpListener> http, UserDefaults& defaults, quint16 httpPort);
    ~McpService() override;

    // The one instance while it lives, else null.
    static McpService* shared();

    bool socketRunning() const { return m_socketRunning; }
    bool httpRunning() const { return m_httpRunning; }
    int openConnections() const { return m_openConnections; }
    std::optional<QString> lastError() const { return m_lastError; }
    bool httpEnabled() const { return m_httpEnabled; }

    // Brings the socket server up unless one is held, then applies the HTTP setting. With a
    // server already held it does nothing at all.
    void start();
    // Stops the socket server and the HTTP listener; lastError and openConnections stay.
    void stop();
    // The first step of quitting: neither endpoint takes a new connection, and the socket reads
    // no new request; connections still owed replies stay open until those are written.
    void drain();
    // The last step: stops once no connection is open, or when `limit` has passed.
    QCoro::Task<> stopWhenIdle(std::chrono::milliseconds limit);
    // Stores the user default "httpEnabled", then applies it.
    void setHttpEnabled(bool enabled);
    // Starts or stops the HTTP listener to match httpEnabled. A listener that cannot start is
    // tried again every httpRetryInterval while the endpoint stays on.
    void applyHttp();

    static constexpr std::chrono::milliseconds defaultHttpRetry{30'000};
    void setHttpRetryInterval(std::chrono::milliseconds interval) { m_httpRetry.setInterval(interval); }

    // Posted when another user holds the HTTP port: the token was replaced, since whoever
    // listens there receives what the AI apps send.
    static QString portTakenTitle();
    static QString portTakenText(quint16 port);

Q_SIGNALS:
    void socketRunningChanged(bool running);
    void httpRunningChanged(bool running);
    void openConnectionsChanged(int count);
    void lastErrorChanged(std::optional<QString> error);
    void httpEnabledChanged(bool enabled);

private:
    void setSocketRunning(bool running);
    void setHttpRunning(bool running);
    void setOpenConnections(int count);
    void setLastError(std::optional<QString> error);
    void httpStartFailed(const QString& why);

    SocketFactory m_makeSocket;
    std::unique_ptr<HttpListener> m_http;
    UserDefaults& m_defaults;
    quint16 m_httpPort;
    std::unique_ptr<SocketEndpoint> m_socket;

    bool m_socketRunning = false;
    bool m_httpRunning = false;
    int m_openConnections = 0;
    std::optional<QString> m_lastError;
    bool m_httpEnabled = false;
    bool m_portHeldByOther = false; // since the last failed start; the token is replaced once
    QTimer m_httpRetry;
};

} // namespace tmk
