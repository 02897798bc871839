#pragma once

#include <QByteArrayView>
#include <QString>

#include <sys/socket.h>
#include <sys/un.h>

namespace tmk {

// The parts of the local socket that the server, the bridge and tmk share: where the socket
// lives, its address, one connect attempt and the whole-buffer write.
class SocketClient {
public:
    // "mcp.sock" in the data folder; when that path takes 100 UTF-8 bytes or more,
    // "tandemark-mcp.sock" in the runtime folder. Both sides compute it the same way.
    static QString socketPath();
    // The rule for any of our sockets: `name` in the data folder, else `runtimeName` in the
    // runtime folder when the first path takes 100 UTF-8 bytes or more.
    static QString socketPathFor(const QString& name, const QString& runtimeName);

    // The address of a path; false (errno ENAMETOOLONG) when the path does not fit sun_path.
    // The path is never cut short.
    static bool makeAddress(const QString& path, sockaddr_un& address, socklen_t& length);

    // One connect attempt to socketPath(): the descriptor, or -1 when nothing answers there or
    // the server runs as another user.
    static int connectToApp();
    static int connectTo(const QString& path);

    // Writes every byte, again after a short write; false at the first write that fails.
    // Sockets are written with MSG_NOSIGNAL; other descriptors with write().
    static bool writeAll(int fd, QByteArrayView bytes);

    // The effective uid of the peer of a connected Unix socket; -1 when it cannot be read.
    static long long peerUid(int fd);
};

} // namespace tmk
