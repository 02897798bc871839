#pragma once

#include "platform/Result.h"
#include "mcp/MCPServerHost.h"

#include <QString>

#include <functional>
#include <memory>

namespace tmk {

// The main MCP endpoint: a Unix stream socket in the data folder carrying one JSON-RPC text
// per line. Only peers of this user running this same executable are admitted. A fixed set of
// threads serves every connection: one epoll loop accepts, reads and finishes writes that a slow
// peer left; replies are written without blocking on the thread that finished them (the
// protocol core's worker pool). Each connection has its own protocol core, lines run as tasks
// of their own, replies go out in finishing order, and the main thread never waits on a socket.
class SocketServer {
public:
    // Gives the hub; called on the main thread when a connection's first line arrives, so the
    // hub is made on first use.
    using HostProvider = std::function<MCPServerHost&()>;

    // Connections open at once; the next one gets the busy line and is closed.
    static constexpr int maxConnections = 512;
    static inline const QString busyText =
        QStringLiteral("Tandemark is serving too many connections. Try again shortly.");

    explicit SocketServer(HostProvider host);
    ~SocketServer(); // stops, then closes what is still open

    SocketServer(const SocketServer&) = delete;
    SocketServer& operator=(const SocketServer&) = delete;

    // Told the number of open connections after each accept and each close; main thread only.
    void setOnConnections(std::function<void(int)> callback);

    // Fails with "Could not create the local socket.", "Could not open the local socket (<error>)."
    // or "Could not listen on the local socket.". A second start while listening does nothing.
    Result<void> start();
    // The first step of quitting: stops accepting, removes the socket file and reads no more
    // requests. Each connection stays open until the replies of its pending lines are written,
    // then closes.
    void drain();
    // Stops accepting, removes the socket file and shuts the open connections down; their pending
    // lines still finish.
    void stop();
    bool isListening() const;

    static QString socketPath();

    struct Shared;
    struct Conn;

private:
    std::shared_ptr<Shared> m_shared;
};

} // namespace tmk
