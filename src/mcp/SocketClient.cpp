/*
 * Computes where the local socket lives, builds its address, connects to it and writes whole
 * buffers. connectToApp chains the steps: path, address, connect, then a check that the peer has
 * our effective uid. No state is kept, and a descriptor returned by connectTo belongs to the
 * caller.
 */
#include "mcp/SocketClient.h"

#include "platform/PlatformPaths.h"
#include "state/Store.h"

#include <QFile>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <sys/types.h>
#include <unistd.h>

namespace tmk {

namespace {
constexpr qsizetype kMovedAt = 100; // UTF-8 bytes of the data-folder path that move the socket
}

QString SocketClient::socketPath()
{
    return socketPathFor(QStringLiteral("mcp.sock"), QStringLiteral("tandemark-mcp.sock"));
}

QString SocketClient::socketPathFor(const QString& name, const QString& runtimeName)
{
    const QString inData = Store::supportDirectory() + QLatin1Char('/') + name;
    // The file name counts too: with "/mcp.sock" taking 9 bytes, a folder of 90 bytes gives 99 and
    // stays, while one of 91 gives 100 and moves.
    if (inData.toUtf8().size() < kMovedAt)
        return inData;
    Result<QString> runtime = PlatformPaths::runtimeFolder();
    const QString folder = runtime ? runtime.value() : Store::supportDirectory() + QStringLiteral("/Run");
    return folder + QLatin1Char('/') + runtimeName;
}

bool SocketClient::makeAddress(const QString& path, sockaddr_un& address, socklen_t& length)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const QByteArray bytes = QFile::encodeName(path);
    // The extra byte is the terminating NUL, which the memset above has already put in place. An
    // empty path is refused with the same errno.
    if (bytes.isEmpty() || size_t(bytes.size()) + 1 > sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(address.sun_path, bytes.constData(), size_t(bytes.size()));
    length = socklen_t(offsetof(sockaddr_un, sun_path) + size_t(bytes.size()) + 1);
    return true;
}

long long SocketClient::peerUid(int fd)
{
    ucred credentials {};
    socklen_t size = sizeof credentials;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials)
        return -1;
    return static_cast<long long>(credentials.uid);
}

int SocketClient::connectTo(const QString& path)
{
    sockaddr_un address {};
    socklen_t length = 0;
    if (!makeAddress(path, address, length))
        return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length);
    } while (rc != 0 && errno == EINTR);
    // The owner is checked before the descriptor is handed out, so no byte reaches a server of
    // another user.
    if (rc != 0 || peerUid(fd) != static_cast<long long>(geteuid())) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int SocketClient::connectToApp()
{
    return connectTo(socketPath());
}

bool SocketClient::writeAll(int fd, QByteArrayView bytes)
{
    const char* data = bytes.data();
    qsizetype left = bytes.size();
    bool socket = true;
    while (left > 0) {
        ssize_t n = socket ? ::send(fd, data, size_t(left), MSG_NOSIGNAL) : ::write(fd, data, size_t(left));
        // ENOTSOCK means nothing was written, so the same bytes go again through write(), and the
        // flag keeps later rounds there.
        if (n < 0 && errno == ENOTSOCK && socket) {
            socket = false;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // A full non-blocking descriptor (EAGAIN) also ends here, possibly after part of the bytes
        // went out. Returning on 0 keeps the loop from spinning.
        if (n <= 0)
            return false;
        data += n;
        left -= n;
    }
    return true;
}

} // namespace tmk
