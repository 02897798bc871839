/*
 * Runs the two ways apps reach the program, a socket server and an HTTP listener, and reports
 * their state through signals. start() opens the socket and then calls applyHttp(), which brings
 * the HTTP listener in line with the saved setting; a failed HTTP start arms a timer that calls
 * applyHttp() again. drain() stops the HTTP listener but keeps the socket object, so
 * stopWhenIdle() can wait for its connections to end before calling stop().
 */
#include "mcp/McpService.h"

#include "platform/UserDefaults.h"
#include "mcp/HttpEndpoint.h"
#include "mcp/SocketServer.h"
#include "platform/TcpSocketOwner.h"
#include "platform/Notifications.h"

#include <unistd.h>

#include <QLoggingCategory>
#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <coroutine>
#include <memory>

Q_LOGGING_CATEGORY(lcService, "tmk.service")

namespace tmk {

namespace {

// The name under which the choice is saved. Changing it would lose the user's setting and fall
// back to off.
const QString httpEnabledKey = QStringLiteral("httpEnabled");

McpService* g_shared = nullptr;

class RealSocket : public SocketEndpoint {
public:
    RealSocket(McpService::HostProvider host, std::function<void(int)> onConnections) : m_server(std::move(host))
    {
        // Set before start() can be called, so no change of the count is missed.
        m_server.setOnConnections(std::move(onConnections));
    }
    Result<void> start() override { return m_server.start(); }
    void drain() override { m_server.drain(); }
    void stop() override { m_server.stop(); }

private:
    SocketServer m_server;
};

} // namespace

McpService::McpService(HostProvider host, UserDefaults& defaults)
    : McpService(
          [host](std::function<void(int)> onConnections) -> std::unique_ptr<SocketEndpoint> {
              // Called at each start(), so every run gets a new socket server, while the one
              // HttpEndpoint is started and stopped repeatedly.
              return std::make_unique<RealSocket>(host, std::move(onConnections));
          },
          std::make_unique<HttpEndpoint>(host), defaults, HttpEndpoint::configuredPort())
{
}

McpService::McpService(SocketFactory makeSocket, std::unique_ptr<HttpListener> http, UserDefaults& defaults,
                       quint16 httpPort)
    : m_makeSocket(std::move(makeSocket))
    , m_http(std::move(http))
    , m_defaults(defaults)
    , m_httpPort(httpPort)
    , m_httpEnabled(defaults.boolValue(httpEnabledKey).value_or(false))
{
    g_shared = this;
    // Single shot: each failed attempt arms the next one, and a success leaves the timer stopped.
    m_httpRetry.setSingleShot(true);
    m_httpRetry.setInterval(defaultHttpRetry);
    connect(&m_httpRetry, &QTimer::timeout, this, [this] { applyHttp(); });
}

McpService::~McpService()
{
    // A newer service may have taken the pointer over; only the current one clears it.
    if (g_shared == this)
        g_shared = nullptr;
}

McpService* McpService::shared()
{
    return g_shared;
}

void McpService::start()
{
    // After a failed start m_socket is still null, so calling start() again makes a new attempt.
    if (m_socket)
        return;
    // The callback may outlive this service, so it checks a QPointer instead of capturing `this`.
    QPointer<McpService> self(this);
    std::unique_ptr<SocketEndpoint> socket = m_makeSocket([self](int count) {
        if (self)
            self->setOpenConnections(count);
    });
    if (const Result<void> started = socket->start(); !started) {
        qCWarning(lcService) << "socket server did not start:" << started.error().message;
        setLastError(started.error().message);
    } else {
        m_socket = std::move(socket);
        setSocketRunning(true);
        setLastError(std::nullopt);
    }
    // Runs even when the socket failed, and after setLastError() above, so a message from a failed
    // HTTP start is not cleared again.
    applyHttp();
}

void McpService::stop()
{
    if (m_socket) {
        m_socket->stop();
        m_socket.reset();
    }
    setSocketRunning(false);
    m_http->stopListener();
    // Without this a pending retry would open the HTTP listener again after the stop.
    m_httpRetry.stop();
    setHttpRunning(false);
}

void McpService::drain()
{
    if (m_socket)
        m_socket->drain();
    // Requests already accepted over HTTP run to their end.
    m_http->stopListener();
    setHttpRunning(false);
}

QCoro::Task<> McpService::stopWhenIdle(std::chrono::milliseconds limit)
{
    // Woken once: by the count reaching 0 or by the limit, whichever comes first.
    struct Idle {
        McpService* service;
        std::chrono::milliseconds limit;
        bool await_ready() const { return !service->m_socket || service->m_openConnections == 0; }
        void await_suspend(std::coroutine_handle<> h)
        {
            // Both the signal and the time limit can try to wake the coroutine, and resuming it
            // twice is undefined behavior. The shared flag lets only the first through.
            auto woken = std::make_shared<bool>(false);
            auto wake = [h, woken] {
                if (!std::exchange(*woken, true))
                    h.resume();
            };
            // Held by a shared_ptr so that both lambdas can end the connection, including the one
            // it belongs to.
            auto connection = std::make_shared<QMetaObject::Connection>();
            *connection = connect(service, &McpService::openConnectionsChanged, service, [wake, connection](int count) {
                if (count != 0)
                    return;
                QObject::disconnect(*connection);
                // From the event loop, not from inside the signal.
                QMetaObject::invokeMethod(QCoreApplication::instance(), wake, Qt::QueuedConnection);
            });
            QTimer::singleShot(limit, service, [wake, connection] {
                QObject::disconnect(*connection);
                wake();
            });
        }
        void await_resume() const {}
    };
    // The queued wake-up is tied to the application object, not to this service, so the service
    // may be gone by the time the coroutine resumes.
    QPointer<McpService> self(this);
    Idle idle{this, limit};
    co_await idle;
    if (self)
        self->stop();
}

void McpService::setHttpEnabled(bool enabled)
{
    // A failed save is only logged: the new setting still applies until the program ends.
    if (const Result<void> saved = m_defaults.set(httpEnabledKey, enabled); !saved)
        qCWarning(lcService) << "could not save the HTTP setting:" << saved.error().message;
    if (m_httpEnabled != enabled) {
        m_httpEnabled = enabled;
        Q_EMIT httpEnabledChanged(enabled);
    }
    // Called even when the value is unchanged, so switching on again retries a failed start at
    // once.
    applyHttp();
}

// Can be called at any time: it does nothing when the listener already matches the setting.
void McpService::applyHttp()
{
    if (!m_httpEnabled) {
        m_http->stopListener();
        m_httpRetry.stop();
        setHttpRunning(false);
        return;
    }
    if (m_httpRunning)
        return;
    if (const Result<void> started = m_http->startListener(m_httpPort); !started) {
        httpStartFailed(started.error().message);
        return;
    }
    m_httpRetry.stop();
    m_portHeldByOther = false;
    setHttpRunning(true);
}

QString McpService::portTakenTitle()
{
    return QStringLiteral("Tandemark's local address is off");
}

QString McpService::portTakenText(quint16 port)
{
    return QStringLiteral("Another user on this computer is using port %1. Tandemark's local address is off, and its "
                          "token was replaced. Set up the AI apps that use it again once the port is free.")
        .arg(port);
}

void McpService::httpStartFailed(const QString& why)
{
    qCWarning(lcService) << "HTTP endpoint did not start:" << why;
    setHttpRunning(false);
    setLastError(QStringLiteral("Local URL: ") + why);
    m_httpRetry.start();

    const std::optional<uid_t> holder = tcpOwner::listenerOwner(tcpOwner::readTables(), m_httpPort);
    // An unknown holder, or a process of this same user, is an ordinary conflict. Clearing the
    // flag means a later takeover by another user is acted on again.
    if (!holder || *holder == ::geteuid()) {
        m_portHeldByOther = false;
        return;
    }
    if (m_portHeldByOther)
        return; // replaced and told already while this user holds it
    // If user 1001 holds the port through three retries, the first replaces the token and
    // notifies, and the other two return above.
    m_portHeldByOther = true;
    qCWarning(lcService) << "user id" << *holder << "holds the HTTP port" << m_httpPort << "; the token is replaced";
    m_http->replaceToken();
    postNotification(portTakenTitle(), portTakenText(m_httpPort));
}

void McpService::setSocketRunning(bool running)
{
    // The value is stored before the signal goes out, so a slot that reads it sees the new state.
    // The setters below work alike.
    if (std::exchange(m_socketRunning, running) != running)
        Q_EMIT socketRunningChanged(running);
}

void McpService::setHttpRunning(bool running)
{
    if (std::exchange(m_httpRunning, running) != running)
        Q_EMIT httpRunningChanged(running);
}

void McpService::setOpenConnections(int count)
{
    if (std::exchange(m_openConnections, count) != count)
        Q_EMIT openConnectionsChanged(count);
}

void McpService::setLastError(std::optional<QString> error)
{
    // A retry failing with the same message emits nothing.
    if (m_lastError != error) {
        m_lastError = error;
        Q_EMIT lastErrorChanged(m_lastError);
    }
}

} // namespace tmk
