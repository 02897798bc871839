/*
 * Carries a later launch's links to the instance already running, over a local socket with one
 * JSON line each way. The later launch calls forward(), which connects, writes message() and waits
 * for the reply. In the running instance accept() checks the peer, gathers bytes until a newline,
 * parses the line, answers and then calls the hand-over function. listen() must come first, and it
 * deletes whatever lies at the socket path, so the caller must already hold the instance lock.
 */
#include "app/SingleInstance.h"

#include "mcp/PeerIdentity.h"
#include "mcp/SocketClient.h"
#include "platform/Json.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tmk {

namespace {

Q_LOGGING_CATEGORY(lcInstance, "tmk.instance")

pid_t peerPid(int fd)
{
    ucred credentials{};
    socklen_t length = sizeof credentials;
    // The kernel supplies these credentials, not the peer's message. On failure the -1 makes
    // accept() refuse the connection.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return -1;
    return credentials.pid;
}

} // namespace

SingleInstance::SingleInstance(HandOver handOver, QObject* parent)
    : QObject(parent), m_handOver(std::move(handOver)), m_server(new QLocalServer(this))
{
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::accept);
}

SingleInstance::~SingleInstance()
{
    close();
}

QString SingleInstance::socketPath()
{
    return SocketClient::socketPathFor(QStringLiteral("control.sock"), QStringLiteral("tandemark-control.sock"));
}

bool SingleInstance::listen(QString* error)
{
    m_path = socketPath();
    // We hold the instance lock: a file left here is from an instance that is gone.
    QFile::remove(m_path);
    // Set before listen(), because Qt applies the access options while it creates the socket.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_path)) {
        if (error)
            *error = m_server->errorString();
        return false;
    }
    ::chmod(QFile::encodeName(m_path).constData(), 0600);
    return true;
}

void SingleInstance::close()
{
    // An instance that is not listening leaves the path alone, since a socket file there is not
    // its own. This also makes a second close(), such as the destructor's, harmless.
    if (m_server->isListening()) {
        m_server->close();
        QFile::remove(m_path);
    }
}

void SingleInstance::accept()
{
    // One newConnection signal can stand for several waiting connections, so the queue is emptied
    // each time.
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        const int fd = int(socket->socketDescriptor());
        const pid_t pid = peerPid(fd);
        // The order matters: verifySameSigner is reached only with our own uid and a positive pid.
        if (SocketClient::peerUid(fd) != (long long)::geteuid() || pid <= 0 || !PeerIdentity::verifySameSigner(fd, pid)) {
            qCWarning(lcInstance) << "a hand-over from another program was refused";
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // A line may arrive in pieces, so the part read so far is kept on the socket as a
            // property and joined with the new bytes.
            QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
            const qsizetype newline = buffer.indexOf('\n');
            // Without a newline the whole buffer counts, otherwise only the line before it. A line
            // of 65536 bytes passes and one of 65537 is refused; bytes after the newline do not
            // count.
            if (newline < 0 ? buffer.size() > maxMessage : newline > maxMessage) {
                qCWarning(lcInstance) << "a hand-over message over 64 KiB was refused";
                socket->disconnect(this);
                socket->abort();
                return;
            }
            if (newline < 0) {
                socket->setProperty("buffer", buffer);
                return;
            }
            // Only the first line is used: later bytes no longer reach this handler. The
            // deleteLater connection has the socket itself as receiver, so it stays.
            socket->disconnect(this);
            const QJsonDocument document = QJsonDocument::fromJson(buffer.left(newline));
            const QJsonObject object = document.object();
            const QJsonValue urls = object.value(QStringLiteral("urls"));
            // A missing "urls" is accepted and gives no links, while a string or null there is
            // refused. Entries of the array that are not strings are skipped.
            if (!document.isObject() || !(urls.isArray() || urls.isUndefined())) {
                socket->abort();
                return;
            }
            QStringList links;
            for (const QJsonValue& url : urls.toArray())
                if (url.isString())
                    links.append(url.toString());
            // The answer goes out before the hand-over runs, so the other launch need not wait for
            // what that function does.
            socket->write("{\"ok\": true}\n");
            socket->flush();
            socket->disconnectFromServer();
            if (m_handOver)
                m_handOver(links, object.value(QStringLiteral("activate")).toBool());
        });
    }
}

QByteArray SingleInstance::message(const QStringList& urls)
{
    QJsonObject object{{QStringLiteral("activate"), true}, {QStringLiteral("urls"), QJsonArray::fromStringList(urls)}};
    // The launcher's token, so the first instance may raise its window.
    for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
        const QString token = qEnvironmentVariable(name);
        if (!token.isEmpty()) {
            object.insert(QStringLiteral("activationToken"), token);
            break;
        }
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

bool SingleInstance::forward(const QStringList& urls, bool background)
{
    if (background)
        return false;
    const int fd = SocketClient::connectTo(socketPath());
    if (fd < 0)
        return false;
    bool answered = false;
    if (SocketClient::writeAll(fd, message(urls))) {
        pollfd waiting{fd, POLLIN, 0};
        QByteArray reply;
        while (::poll(&waiting, 1, 2000) > 0) {
            char chunk[256];
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n <= 0)
                break;
            reply.append(chunk, n);
            if (reply.contains('\n'))
                break;
        }
        // Must match the text accept() writes byte for byte, including the space after the colon.
        answered = reply.startsWith("{\"ok\": true}");
    }
    ::close(fd);
    return answered;
}

} // namespace tmk
