#include "mcp/SocketServer.h"

#include "mcp/MCPServerCore.h"
#include "mcp/PeerIdentity.h"
#include "mcp/SocketClient.h"

#include <QCoreApplication>
#include <QFile>
#include <QFuture>
#include <QThread>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QStringDecoder>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace tmk {

namespace {

Q_LOGGING_CATEGORY(lcSocket, "tmk.socket")

constexpr qsizetype kReadSize = 65536;
constexpr qsizetype kMaxPending = 16000000;
constexpr int kBacklog = 16;

// Tab and the spaces of category Zs; a carriage return is no blank.
bool isBlankLine(const QByteArray& line, const QString* decoded)
{
    if (!decoded) {
        for (char c : line) {
            if (c != ' ' && c != '\t')
                return false;
        }
        return true;
    }
    for (QChar c : *decoded) {
        if (c != QLatin1Char('\t') && c.category() != QChar::Separator_Space)
            return false;
    }
    return true;
}

// Whether the line is dropped: invalid UTF-8, empty, or blanks only.
bool isDropped(const QByteArray& line)
{
    bool ascii = true;
    for (char c : line) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii)
        return isBlankLine(line, nullptr);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(line);
    if (decoder.hasError())
        return true;
    return isBlankLine(line, &text);
}

} // namespace

struct SocketServer::Conn {
    int fd = -1;
    QString identity;
    std::weak_ptr<Shared> server;

    // Guards everything below; never held together with the server's lock.
    std::mutex lock;
    int pending = 0;
    bool eof = false;
    bool closed = false;
    bool fdClosed = false;
    bool shutByUs = false; // the server is stopping: its own shutdown, not the peer's going
    std::shared_ptr<MCPServerCore> core;

    std::thread reader;
    std::atomic<bool> readerDone{false};
    // The writer: an event loop of its own that watches the lines' futures and writes each
    // reply as it finishes. A peer that stops reading blocks only this thread.
    QThread writer;
    std::unique_ptr<QObject> context;

    // Shut down, not closed: the threads see the end and finish what is pending.
    void shutDown()
    {
        std::lock_guard guard(lock);
        shutByUs = true;
        if (!fdClosed)
            ::shutdown(fd, SHUT_RDWR);
    }
    ~Conn()
    {
        writer.quit();
        if (QThread::currentThread() != &writer)
            writer.wait();
    }
};

struct SocketServer::Shared : std::enable_shared_from_this<Shared> {
    HostProvider host;
    std::function<void(int)> onConnections; // main thread only

    // Guards listenFD, conns and all.
    std::mutex lock;
    int listenFD = -1;
    std::unordered_map<int, std::shared_ptr<Conn>> conns;
    std::vector<std::shared_ptr<Conn>> all; // until their threads are joined

    int wakeFD = -1;
    QString path;
    std::thread acceptThread;

    void reportCount(int count)
    {
        std::weak_ptr<Shared> weak = weak_from_this();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak, count] {
                if (std::shared_ptr<Shared> self = weak.lock(); self && self->onConnections)
                    self->onConnections(count);
            },
            Qt::QueuedConnection);
    }

    void acceptLoop();
    void acceptOne();
    void reap();
};

namespace {

using Conn = SocketServer::Conn;
using Reply = std::optional<QByteArray>;

void closeConnection(const std::shared_ptr<Conn>& conn)
{
    std::shared_ptr<SocketServer::Shared> server = conn->server.lock();
    int count = -1;
    if (server) {
        std::lock_guard guard(server->lock);
        if (auto it = server->conns.find(conn->fd); it != server->conns.end() && it->second == conn)
            server->conns.erase(it);
        count = int(server->conns.size());
    }
    std::shared_ptr<MCPServerCore> core;
    {
        std::lock_guard guard(conn->lock);
        conn->fdClosed = true;
        ::close(conn->fd);
        core = conn->core;
    }
    if (core)
        core->connectionClosed();
    if (server)
        server->reportCount(count);
}

// On the writer thread: closes once input has ended and no line is pending.
void closeIfDone(const std::shared_ptr<Conn>& conn)
{
    {
        std::lock_guard guard(conn->lock);
        if (!conn->eof || conn->pending != 0 || conn->closed)
            return;
        conn->closed = true;
    }
    closeConnection(conn);
    conn->writer.quit();
}

// On the writer thread: sends the reply unless the connection is closed, then finishes the line.
void deliver(const std::shared_ptr<Conn>& conn, Reply reply)
{
    bool closed;
    {
        std::lock_guard guard(conn->lock);
        closed = conn->closed;
    }
    if (reply && !closed) {
        reply->append('\n');
        // A failed write loses the rest of this reply; the reader decides when to close.
        SocketClient::writeAll(conn->fd, *reply);
    }
    {
        std::lock_guard guard(conn->lock);
        --conn->pending;
    }
    closeIfDone(conn);
}

// One line in flight. Finishes the line exactly once, also when its reply never comes.
struct LineTicket {
    std::shared_ptr<Conn> conn;
    bool done = false;

    ~LineTicket()
    {
        if (done)
            return;
        std::shared_ptr<Conn> c = conn;
        if (c->context && !c->writer.isFinished())
            QMetaObject::invokeMethod(c->context.get(), [c] { deliver(c, std::nullopt); }, Qt::QueuedConnection);
    }
};

// The reply comes back on a pool thread and is handed to the connection's writer thread, which
// writes replies in finishing order; no future continuation is involved.
void submit(const std::shared_ptr<MCPServerCore>& core, QByteArray line, std::shared_ptr<LineTicket> ticket)
{
    core->handle(std::move(line), [ticket](Reply reply) mutable {
        const std::shared_ptr<Conn> c = ticket->conn;
        std::lock_guard guard(c->lock);
        if (!c->context)
            return; // the server has gone; the ticket finishes nothing
        QMetaObject::invokeMethod(
            c->context.get(),
            [ticket, reply = std::move(reply)]() mutable {
                ticket->done = true;
                deliver(ticket->conn, std::move(reply));
            },
            Qt::QueuedConnection);
    });
}

void handleLine(const std::shared_ptr<Conn>& conn, QByteArray line)
{
    if (isDropped(line))
        return;
    std::shared_ptr<MCPServerCore> core;
    {
        std::lock_guard guard(conn->lock);
        ++conn->pending;
        core = conn->core;
    }
    auto ticket = std::make_shared<LineTicket>();
    ticket->conn = conn;
    if (core) {
        submit(core, std::move(line), std::move(ticket));
        return;
    }
    // The first lines make the core on the main thread, where the hub lives.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [conn, line = std::move(line), ticket]() mutable {
            std::shared_ptr<SocketServer::Shared> server = conn->server.lock();
            if (!server)
                return;
            std::shared_ptr<MCPServerCore> made;
            {
                std::lock_guard guard(conn->lock);
                made = conn->core;
            }
            if (!made) {
                MCPClient client;
                client.identity = conn->identity;
                client.transport = MCPClient::Transport::Stdio;
                made = std::make_shared<MCPServerCore>(server->host(), client);
                std::lock_guard guard(conn->lock);
                conn->core = made;
            }
            submit(made, std::move(line), std::move(ticket));
        },
        Qt::QueuedConnection);
}

void readLoop(std::shared_ptr<Conn> conn)
{
    std::unique_ptr<char[]> area(new char[kReadSize]);
    QByteArray buffer;
    qsizetype scanned = 0;
    while (true) {
        const ssize_t n = ::read(conn->fd, area.get(), size_t(kReadSize));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        buffer.append(area.get(), n);
        if (buffer.size() > kMaxPending) {
            // Discarded unsplit: not even a line this read completed is handled.
            buffer = QByteArray();
            break;
        }
        qsizetype start = 0;
        while (true) {
            const qsizetype newline = buffer.indexOf('\n', scanned);
            if (newline < 0) {
                scanned = buffer.size();
                break;
            }
            handleLine(conn, buffer.mid(start, newline - start));
            start = newline + 1;
            scanned = start;
        }
        if (start > 0) {
            buffer.remove(0, start);
            scanned -= start;
        }
    }
    // A peer that only shut its sending side still waits for replies; one that is gone (both
    // sides shut: the bridge ended) waits for nothing, so calls waiting for the user end now.
    std::shared_ptr<MCPServerCore> core;
    {
        std::lock_guard guard(conn->lock);
        conn->eof = true;
        if (!conn->shutByUs)
            core = conn->core;
    }
    pollfd gone{conn->fd, 0, 0};
    if (core && ::poll(&gone, 1, 0) == 1 && (gone.revents & POLLHUP))
        core->connectionClosed();
    QMetaObject::invokeMethod(conn->context.get(), [conn] { closeIfDone(conn); }, Qt::QueuedConnection);
    conn->readerDone = true;
}

} // namespace

void SocketServer::Shared::reap()
{
    std::vector<std::shared_ptr<Conn>> ended;
    {
        std::lock_guard guard(lock);
        for (auto it = all.begin(); it != all.end();) {
            if ((*it)->readerDone.load() && (*it)->writer.isFinished()) {
                ended.push_back(*it);
                it = all.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const std::shared_ptr<Conn>& conn : ended) {
        if (conn->reader.joinable())
            conn->reader.join();
        conn->writer.wait();
    }
}

void SocketServer::Shared::acceptOne()
{
    int listening;
    {
        std::lock_guard guard(lock);
        listening = listenFD;
    }
    if (listening < 0)
        return;
    const int fd = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    // A refused peer gets nothing: no byte, no log line.
    if (SocketClient::peerUid(fd) != static_cast<long long>(geteuid())) {
        ::close(fd);
        return;
    }
    const PeerIdentity::Admission admission = PeerIdentity::checkPeer(fd);
    if (!admission.admitted) {
        ::close(fd);
        return;
    }
    auto conn = std::make_shared<Conn>();
    conn->fd = fd;
    conn->identity = admission.identity;
    conn->server = weak_from_this();
    conn->context = std::make_unique<QObject>();
    conn->context->moveToThread(&conn->writer);
    conn->writer.start();
    int count;
    {
        std::lock_guard guard(lock);
        conns[fd] = conn;
        all.push_back(conn);
        count = int(conns.size());
    }
    reportCount(count);
    conn->reader = std::thread(readLoop, conn);
    reap();
}

void SocketServer::Shared::acceptLoop()
{
    int listening;
    {
        std::lock_guard guard(lock);
        listening = listenFD;
    }
    pollfd fds[2] = {{listening, POLLIN, 0}, {wakeFD, POLLIN, 0}};
    while (true) {
        const int n = ::poll(fds, 2, -1);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            qCWarning(lcSocket) << "poll failed:" << std::strerror(errno);
            return;
        }
        if (fds[1].revents)
            return;
        if (fds[0].revents & POLLIN)
            acceptOne();
        else if (fds[0].revents)
            return;
    }
}

SocketServer::SocketServer(HostProvider host)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->host = std::move(host);
}

SocketServer::~SocketServer()
{
    stop();
    std::vector<std::shared_ptr<Conn>> all;
    {
        std::lock_guard guard(m_shared->lock);
        all.swap(m_shared->all);
    }
    // Lines still pending are abandoned: their replies have nowhere to go.
    for (const std::shared_ptr<Conn>& conn : all) {
        conn->shutDown();
        conn->writer.quit();
    }
    for (const std::shared_ptr<Conn>& conn : all) {
        if (conn->reader.joinable())
            conn->reader.join();
        conn->writer.wait();
        {
            std::lock_guard guard(conn->lock);
            if (!conn->fdClosed) {
                conn->fdClosed = true;
                conn->closed = true;
                ::close(conn->fd);
            }
        }
        // Replies still posted to the writer hold their connection; deleting them breaks the cycle.
        std::unique_ptr<QObject> context;
        {
            std::lock_guard guard(conn->lock);
            context = std::move(conn->context);
        }
        context.reset();
    }
}

void SocketServer::setOnConnections(std::function<void(int)> callback)
{
    m_shared->onConnections = std::move(callback);
}

QString SocketServer::socketPath()
{
    return SocketClient::socketPath();
}

bool SocketServer::isListening() const
{
    std::lock_guard guard(m_shared->lock);
    return m_shared->listenFD >= 0;
}

Result<void> SocketServer::start()
{
    if (isListening())
        return {};
    const QString path = socketPath();
    const QByteArray native = QFile::encodeName(path);
    // Safe only because the single-instance lock is held: this may be a file left by a crash.
    ::unlink(native.constData());

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return fail(QStringLiteral("Could not create the local socket."));
    sockaddr_un address {};
    socklen_t length = 0;
    if (!SocketClient::makeAddress(path, address, length)
        || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        const int error = errno;
        ::close(fd);
        return fail(QStringLiteral("Could not open the local socket (%1).").arg(QString::fromLocal8Bit(std::strerror(error))));
    }
    ::chmod(native.constData(), 0600);
    if (::listen(fd, kBacklog) != 0) {
        ::close(fd);
        ::unlink(native.constData());
        return fail(QStringLiteral("Could not listen on the local socket."));
    }
    const int wake = ::eventfd(0, EFD_CLOEXEC);
    if (wake < 0) {
        ::close(fd);
        ::unlink(native.constData());
        return fail(QStringLiteral("Could not listen on the local socket."));
    }
    {
        std::lock_guard guard(m_shared->lock);
        m_shared->listenFD = fd;
    }
    m_shared->wakeFD = wake;
    m_shared->path = path;
    m_shared->acceptThread = std::thread([shared = m_shared] { shared->acceptLoop(); });
    return {};
}

void SocketServer::stop()
{
    Shared& s = *m_shared;
    if (s.acceptThread.joinable()) {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(s.wakeFD, &one, sizeof one);
        s.acceptThread.join();
    }
    int fd;
    std::vector<std::shared_ptr<Conn>> taken;
    {
        std::lock_guard guard(s.lock);
        fd = s.listenFD;
        s.listenFD = -1;
        for (auto& [number, conn] : s.conns)
            taken.push_back(conn);
        s.conns.clear();
    }
    if (s.wakeFD >= 0) {
        ::close(s.wakeFD);
        s.wakeFD = -1;
    }
    if (fd >= 0) {
        ::close(fd);
        ::unlink(QFile::encodeName(s.path).constData());
    }
    for (const std::shared_ptr<Conn>& conn : taken)
        conn->shutDown();
}

} // namespace tmk
