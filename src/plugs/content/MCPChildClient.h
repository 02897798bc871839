#pragma once

#include "platform/StreamDecoder.h"
#include "plugs/content/ChildProcessGroup.h"
#include "state/ProxyServer.h"
#include "tools/ToolError.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <variant>

namespace tmk {

// The client side of MCP for one other MCP server run as a child: newline-delimited JSON-RPC on
// its standard input and output, the handshake, paged tools/list, tools/call, replies matched by
// id, time-outs, the child's exit and the last words it wrote on standard error. It never answers
// the child. Failures are ToolError::failed with a sentence naming the server.
//
// A QObject on the main thread: replies, time-outs and exits come as signals, so it needs no
// lock. Whoever takes a waiter out of the table resumes it, exactly once.
class MCPChildClient : public QObject {
    Q_OBJECT
public:
    struct Options {
        double handshakeTimeout = 30; // seconds, for initialize
        double pageTimeout = 30;      // for each page of tools/list
        double callTimeout = 600;     // for tools/call
    };

    // Lines longer than this without a line feed stop the child (the socket server's cap too).
    static constexpr qsizetype maxLineBytes = 16'000'000;
    static constexpr qsizetype maxTools = 500;
    static constexpr qsizetype stderrTailCharacters = 500;

    MCPChildClient(ProxyServer server, QMap<QString, QString> environment, Options options, QObject* parent = nullptr);
    MCPChildClient(ProxyServer server, QMap<QString, QString> environment, QObject* parent = nullptr)
        : MCPChildClient(std::move(server), std::move(environment), Options{}, parent) {}
    ~MCPChildClient() override;

    const ProxyServer& server() const { return m_server; }
    const QMap<QString, QString>& environment() const { return m_environment; }

    // Makes sure a child runs: launches it and does the handshake unless one is running.
    // Concurrent callers share one launch. Throws ToolError.
    QCoro::Task<> start();
    // The "result" object of the reply to one request. Throws ToolError.
    QCoro::Task<QJsonObject> request(QString method, QJsonObject params, double timeout);
    // One message as one line; nothing when there is no child. Never throws.
    void send(const QJsonObject& message);
    // Every tool object over all pages (stops asking once 500 are in hand). Throws ToolError.
    QCoro::Task<QList<QJsonObject>> listTools();
    // The result object of tools/call, unchanged. Throws ToolError.
    QCoro::Task<QJsonObject> callTool(QString name, QJsonObject arguments);
    // Ends every waiting request with ToolError::failed(text).
    void failAll(const QString& text);
    // Ends the child's whole group and fails what waits with "Stopped.". Does not wait.
    void stop();
    bool isStopped() const { return m_stopped; }

    std::optional<QString> lastError() const { return m_lastError; }
    // The running (or ending) group, null when none was started.
    ChildProcessGroup* group() const { return m_group; }
    // True while some group of this client has members left.
    bool groupAlive() const { return m_group && !m_group->hasEnded(); }

    // Where the executable of `command` is: an absolute path as it is, else the first
    // executable file in the children's search path; none when there is no such file.
    static std::optional<QString> findExecutable(const QString& command, const QString& searchPath);

Q_SIGNALS:
    // A new group was launched (for the record of groups that must not outlive a crash).
    void groupStarted(ChildProcessGroup::Record record);
    // A group of this client has no member left.
    void groupEnded(ChildProcessGroup::Record record);

private:
    struct Waiter;
    struct WaiterAwaitable;

    static QJsonObject initializeParams();
    static void resume(const std::shared_ptr<Waiter>& waiter, std::variant<QJsonObject, ToolError> outcome);
    QCoro::Task<> launch();
    void settle(qint64 id, std::variant<QJsonObject, ToolError> outcome);
    void onOutput(const QByteArray& bytes);
    void onError(const QByteArray& bytes);
    void onLeaderFinished();
    void handleLine(const QByteArray& line);

    const ProxyServer m_server;
    const QMap<QString, QString> m_environment;
    const Options m_options;
    ChildProcessGroup* m_group = nullptr;
    QByteArray m_buffer;
    qint64 m_nextID = 1;
    QHash<qint64, std::shared_ptr<Waiter>> m_waiting;
    std::optional<QString> m_lastError;
    StreamDecoder m_errorDecoder;
    QList<std::shared_ptr<Waiter>> m_startWaiters; // callers of start() while a launch runs
    bool m_launching = false;
    bool m_stopped = false;
};

} // namespace tmk
