#include "mcp/SocketServer.h"

#include "mcp/MCPServerCore.h"
#include "mcp/PeerIdentity.h"
#include "mcp/SocketClient.h"
#include "platform/Json.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QStringDecoder>
#include <QThreadPool>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <system_error>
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
// Reads of one connection per wake-up, so one busy peer cannot starve the others.
constexpr int kReadsPerTurn = 4;
constexpr int kAcceptsPerTurn = 32;
constexpr auto kAcceptPause = std::chrono::milliseconds(100);
// Descriptors left for everything else of the process (files, the hub, peer checks), and two for
// each worker thread the pool may still start: a Qt thread takes one for its event loop's wake-up
// and aborts when it cannot.
int descriptorHeadroom()
{
    return 16 + 2 * QThreadPool::globalInstance()->maxThreadCount();
}

int descriptorLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > 1 << 30)
        return 0;
    return int(limit.rlim_cur);
}

// epoll keys: the listening socket, the wake-up descriptor, then one serial per connection.
constexpr quint64 kListenKey = 0;
constexpr quint64 kWakeKey = 1;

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

QByteArray busyLine()
{
    const QJsonObject error{{QStringLiteral("code"), -32000}, {QStringLiteral("message"), SocketServer::busyText}};
    const QJsonObject reply{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")}, {QStringLiteral("id"), QJsonValue::Null},
                            {QStringLiteral("error"), error}};
    return json::writeCompact(reply).value_or(QByteArray()) + '\n';
}

enum class Sent { All, Some, Failed };

// Writes what the socket takes now, never waiting; `done` counts the bytes written.
Sent sendNow(int fd, const QByteArray& bytes, qsizetype& done)
{
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return Sent::Some;
        return Sent::Failed;
    }
    return Sent::All;
}

} // namespace

struct SocketServer::Conn {
    int fd = -1;
    quint64 serial = 0;
    QString identity;
    std::weak_ptr<Shared> server;
    int epollFD = -1; // the server's; valid while `server` can be locked

    // Guards everything below but the reader's state; never held together with the server's lock.
    std::mutex lock;
    int pending = 0;
    bool eof = false;
    bool closed = false;
    std::shared_ptr<MCPServerCore> core;
    // Reply bytes a slow peer has not taken yet, in finishing order; the loop writes them when
    // the socket can take more.
    QByteArray out;
    qsizetype outDone = 0;
    uint32_t watched = 0; // the epoll events asked for; 0: not in the epoll set

    // The reader's state, on the loop thread only.
    QByteArray buffer;
    qsizetype scanned = 0;

    // Asks epoll for what the connection needs now; under `lock`.
    void watchLocked()
    {
        const uint32_t wanted = (eof ? 0u : uint32_t(EPOLLIN)) | (out.isEmpty() ? 0u : uint32_t(EPOLLOUT));
        if (wanted == watched || closed)
            return;
        std::shared_ptr<Shared> alive = server.lock();
        if (!alive)
            return;
        epoll_event event{};
        event.events = wanted;
        event.data.u64 = serial;
        // Out of the set when nothing is wanted: a hung-up peer would otherwise wake the loop for ever.
        const int op = wanted == 0 ? EPOLL_CTL_DEL : watched == 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD;
        if (::epoll_ctl(epollFD, op, fd, &event) == 0 || op == EPOLL_CTL_DEL) {
            watched = wanted;
        } else {
            qCWarning(lcSocket) << "could not watch a connection:" << std::strerror(errno);
            // Nothing more can be read or written through the loop.
            eof = true;
            out.clear();
            outDone = 0;
        }
    }
};

struct SocketServer::Shared : std::enable_shared_from_this<Shared> {
    HostProvider host;
    std::function<void(int)> onConnections; // main thread only

    // Guards listenFD and conns.
    mutable std::mutex lock;
    int listenFD = -1;
    std::unordered_map<quint64, std::shared_ptr<Conn>> conns;
    // Connections taken out of the table by stop that may still have lines pending; closed for
    // good when the server goes.
    std::vector<std::weak_ptr<Conn>> leftOpen;

    int epollFD = -1;
    int wakeFD = -1;
    QString path;
    std::thread loop;
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> drainRequested{false};

    // The loop's own state.
    quint64 nextSerial = 2;
    int fdLimit = 0;
    int fdHeadroom = 0;
    bool acceptPaused = false;
    bool exhaustionLogged = false;
    std::chrono::steady_clock::time_point acceptResumes;

    ~Shared()
    {
        if (epollFD >= 0)
            ::close(epollFD);
        if (wakeFD >= 0)
            ::close(wakeFD);
    }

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

    void wake()
    {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wakeFD, &one, sizeof one);
    }

    void runLoop();
    void acceptSome();
    void admit(int fd);
    void pauseAccepting(int error);
    void resumeAccepting();
    void closeListener();
    // Takes every connection out of the table; each closes once its pending lines are done.
    std::vector<std::shared_ptr<Conn>> takeConnections();
};

namespace {

using Conn = SocketServer::Conn;
using Reply = std::optional<QByteArray>;

// The one place where a connection is finally closed: out of the epoll set and the table, then
// the descriptor, then the new count. `closed` is already set, so nothing writes to it any more.
void closeConnection(const std::shared_ptr<Conn>& conn)
{
    std::shared_ptr<SocketServer::Shared> server = conn->server.lock();
    int count = -1;
    if (server) {
        ::epoll_ctl(server->epollFD, EPOLL_CTL_DEL, conn->fd, nullptr);
        std::lock_guard guard(server->lock);
        if (auto it = server->conns.find(conn->serial); it != server->conns.end() && it->second == conn)
            server->conns.erase(it);
        count = int(server->conns.size());
    }
    std::shared_ptr<MCPServerCore> core;
    {
        std::lock_guard guard(conn->lock);
        core = conn->core;
    }
    ::close(conn->fd);
    // Calls of this connection still waiting for the user end now: nobody reads their answer.
    if (core)
        core->connectionClosed();
    if (server)
        server->reportCount(count);
}

// Closes once input has ended, no line is pending and every reply byte is out.
void closeIfDone(const std::shared_ptr<Conn>& conn)
{
    {
        std::lock_guard guard(conn->lock);
        if (!conn->eof || conn->pending != 0 || conn->closed || !conn->out.isEmpty())
            return;
        conn->closed = true;
    }
    closeConnection(conn);
}

// On the thread that finished the line: writes what the socket takes at once and leaves the
// rest to the loop. Replies keep their finishing order, and never interleave.
void sendReply(const std::shared_ptr<Conn>& conn, QByteArray bytes)
{
    std::lock_guard guard(conn->lock);
    if (conn->closed)
        return;
    if (!conn->out.isEmpty()) {
        conn->out.append(bytes);
        return;
    }
    qsizetype done = 0;
    switch (sendNow(conn->fd, bytes, done)) {
    case Sent::All:
        return;
    case Sent::Failed:
        return; // the rest of this reply is lost; the reader decides when to close
    case Sent::Some:
        conn->out = std::move(bytes);
        conn->outDone = done;
        conn->watchLocked();
        return;
    }
}

// The line's reply, once: written unless the connection is closed, then the line is finished.
void finishLine(const std::shared_ptr<Conn>& conn, Reply reply)
{
    if (reply) {
        reply->append('\n');
        sendReply(conn, std::move(*reply));
    }
    {
        std::lock_guard guard(conn->lock);
        --conn->pending;
    }
    closeIfDone(conn);
}

// On the loop thread, when the socket can take more of what a slow peer left.
void flush(const std::shared_ptr<Conn>& conn)
{
    {
        std::lock_guard guard(conn->lock);
        if (conn->closed || conn->out.isEmpty())
            return;
        const Sent sent = sendNow(conn->fd, conn->out, conn->outDone);
        if (sent == Sent::Some)
            return;
        // All written, or the peer is gone and the rest is lost.
        conn->out.clear();
        conn->outDone = 0;
        conn->watchLocked();
    }
    closeIfDone(conn);
}

void submit(const std::shared_ptr<MCPServerCore>& core, QByteArray line, const std::shared_ptr<Conn>& conn)
{
    core->handle(std::move(line), [conn](Reply reply) { finishLine(conn, std::move(reply)); });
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
    if (core) {
        submit(core, std::move(line), conn);
        return;
    }
    // The first lines make the core on the main thread, where the hub lives.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [conn, line = std::move(line)]() mutable {
            std::shared_ptr<SocketServer::Shared> server = conn->server.lock();
            if (!server) {
                finishLine(conn, std::nullopt);
                return;
            }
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
            submit(made, std::move(line), conn);
        },
        Qt::QueuedConnection);
}

// Input has ended (end, read error, overflow, or the server draining): no more reading.
void endInput(const std::shared_ptr<Conn>& conn)
{
    {
        std::lock_guard guard(conn->lock);
        if (conn->eof)
            return;
        conn->eof = true;
        conn->buffer = QByteArray();
        conn->watchLocked();
    }
    closeIfDone(conn);
}

// On the loop thread: what the peer sent since the last turn.
void readSome(const std::shared_ptr<Conn>& conn, char* area)
{
    {
        std::lock_guard guard(conn->lock);
        if (conn->eof || conn->closed)
            return;
    }
    bool ended = false;
    bool peerEnded = false;
    for (int turn = 0; turn < kReadsPerTurn && !ended; ++turn) {
        const ssize_t n = ::read(conn->fd, area, size_t(kReadSize));
        if (n < 0 && errno == EINTR) {
            --turn;
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (n <= 0) {
            ended = true;
            peerEnded = true;
            break;
        }
        QByteArray& buffer = conn->buffer;
        buffer.append(area, n);
        if (buffer.size() > kMaxPending) {
            // Discarded unsplit: not even a line this read completed is handled.
            buffer = QByteArray();
            ended = true;
            break;
        }
        qsizetype start = 0;
        while (true) {
            const qsizetype newline = buffer.indexOf('\n', conn->scanned);
            if (newline < 0) {
                conn->scanned = buffer.size();
                break;
            }
            handleLine(conn, buffer.mid(start, newline - start));
            start = newline + 1;
            conn->scanned = start;
        }
        if (start > 0) {
            buffer.remove(0, start);
            conn->scanned -= start;
        }
        if (n < kReadSize)
            break; // the socket is most likely empty; epoll says when more comes
    }
    if (!ended)
        return;
    // A peer that only shut its sending side still waits for replies; one that is gone (both
    // sides shut: the bridge ended) waits for nothing, so its calls waiting for the user end now.
    if (peerEnded) {
        std::shared_ptr<MCPServerCore> core;
        {
            std::lock_guard guard(conn->lock);
            core = conn->core;
        }
        pollfd gone{conn->fd, 0, 0};
        if (core && ::poll(&gone, 1, 0) == 1 && (gone.revents & POLLHUP))
            core->connectionClosed();
    }
    endInput(conn);
}

} // namespace

std::vector<std::shared_ptr<Conn>> SocketServer::Shared::takeConnections()
{
    std::vector<std::shared_ptr<Conn>> taken;
    std::lock_guard guard(lock);
    for (auto& [serial, conn] : conns) {
        taken.push_back(conn);
        leftOpen.push_back(conn);
    }
    conns.clear();
    return taken;
}

void SocketServer::Shared::closeListener()
{
    int fd;
    {
        std::lock_guard guard(lock);
        fd = listenFD;
        listenFD = -1;
    }
    if (fd >= 0) {
        ::epoll_ctl(epollFD, EPOLL_CTL_DEL, fd, nullptr);
        ::close(fd);
        ::unlink(QFile::encodeName(path).constData());
    }
}

void SocketServer::Shared::pauseAccepting(int error)
{
    if (!exhaustionLogged) {
        // Once per episode: the episode ends with the next accepted connection.
        qCWarning(lcSocket) << "out of descriptors, accepting paused:" << std::strerror(error);
        exhaustionLogged = true;
    }
    int fd;
    {
        std::lock_guard guard(lock);
        fd = listenFD;
    }
    if (fd >= 0) {
        epoll_event event{};
        event.data.u64 = kListenKey;
        ::epoll_ctl(epollFD, EPOLL_CTL_MOD, fd, &event);
    }
    acceptPaused = true;
    acceptResumes = std::chrono::steady_clock::now() + kAcceptPause;
}

void SocketServer::Shared::resumeAccepting()
{
    acceptPaused = false;
    int fd;
    {
        std::lock_guard guard(lock);
        fd = listenFD;
    }
    if (fd >= 0) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u64 = kListenKey;
        ::epoll_ctl(epollFD, EPOLL_CTL_MOD, fd, &event);
    }
}

void SocketServer::Shared::admit(int fd)
{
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
    bool full;
    {
        std::lock_guard guard(lock);
        full = conns.size() >= size_t(maxConnections);
    }
    // Near the descriptor limit the peer checks and the hub would run out next; refuse while
    // a connection can still be told so.
    if (fdLimit > 0 && fd >= fdLimit - fdHeadroom)
        full = true;
    if (full) {
        static const QByteArray line = busyLine();
        qsizetype done = 0;
        sendNow(fd, line, done);
        ::close(fd);
        return;
    }
    auto conn = std::make_shared<Conn>();
    conn->fd = fd;
    conn->serial = nextSerial++;
    conn->identity = admission.identity;
    conn->server = weak_from_this();
    conn->epollFD = epollFD;
    {
        std::lock_guard guard(conn->lock);
        conn->watchLocked();
        if (conn->eof) {
            conn->closed = true;
        }
    }
    if (conn->closed) {
        // Could not be watched: an error on this connection only.
        ::close(fd);
        return;
    }
    int count;
    {
        std::lock_guard guard(lock);
        conns[conn->serial] = conn;
        count = int(conns.size());
    }
    reportCount(count);
}

void SocketServer::Shared::acceptSome()
{
    int listening;
    {
        std::lock_guard guard(lock);
        listening = listenFD;
    }
    for (int i = 0; i < kAcceptsPerTurn && listening >= 0; ++i) {
        const int fd = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                pauseAccepting(errno);
            return;
        }
        exhaustionLogged = false;
        admit(fd);
    }
}

void SocketServer::Shared::runLoop()
{
    std::unique_ptr<char[]> area(new char[kReadSize]);
    epoll_event events[64];
    while (!stopRequested.load()) {
        int timeout = -1;
        if (acceptPaused) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(acceptResumes - std::chrono::steady_clock::now());
            timeout = int(std::max<qint64>(0, left.count()));
        }
        const int n = ::epoll_wait(epollFD, events, 64, timeout);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            qCWarning(lcSocket) << "epoll failed:" << std::strerror(errno);
            return;
        }
        if (acceptPaused && std::chrono::steady_clock::now() >= acceptResumes)
            resumeAccepting();
        for (int i = 0; i < n; ++i) {
            const quint64 key = events[i].data.u64;
            if (key == kWakeKey) {
                uint64_t count = 0;
                [[maybe_unused]] ssize_t r = ::read(wakeFD, &count, sizeof count);
                if (drainRequested.exchange(false)) {
                    closeListener();
                    acceptPaused = false;
                    // They stay in the table, and so in the count, until their replies are out.
                    std::vector<std::shared_ptr<Conn>> open;
                    {
                        std::lock_guard guard(lock);
                        for (auto& [serial, conn] : conns)
                            open.push_back(conn);
                    }
                    for (const std::shared_ptr<Conn>& conn : open)
                        endInput(conn);
                }
                continue;
            }
            if (key == kListenKey) {
                acceptSome();
                continue;
            }
            std::shared_ptr<Conn> conn;
            {
                std::lock_guard guard(lock);
                if (auto it = conns.find(key); it != conns.end())
                    conn = it->second;
            }
            if (!conn)
                continue;
            if (events[i].events & EPOLLOUT)
                flush(conn);
            if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR))
                readSome(conn, area.get());
        }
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
    // Lines still pending are abandoned: their replies have nowhere to go.
    std::vector<std::weak_ptr<Conn>> left;
    {
        std::lock_guard guard(m_shared->lock);
        left.swap(m_shared->leftOpen);
    }
    for (const std::weak_ptr<Conn>& weak : left) {
        std::shared_ptr<Conn> conn = weak.lock();
        if (!conn)
            continue;
        {
            std::lock_guard guard(conn->lock);
            if (conn->closed)
                continue;
            conn->closed = true;
            conn->out.clear();
        }
        closeConnection(conn);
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
    Shared& s = *m_shared;
    if (s.loop.joinable())
        stop();
    const QString path = socketPath();
    const QByteArray native = QFile::encodeName(path);
    // Safe only because the single-instance lock is held: this may be a file left by a crash.
    ::unlink(native.constData());

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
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
    auto failListen = [&] {
        ::close(fd);
        ::unlink(native.constData());
        return fail(QStringLiteral("Could not listen on the local socket."));
    };
    if (::listen(fd, kBacklog) != 0)
        return failListen();
    if (s.epollFD < 0)
        s.epollFD = ::epoll_create1(EPOLL_CLOEXEC);
    if (s.wakeFD < 0) {
        s.wakeFD = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (s.wakeFD >= 0 && s.epollFD >= 0) {
            epoll_event event{};
            event.events = EPOLLIN;
            event.data.u64 = kWakeKey;
            if (::epoll_ctl(s.epollFD, EPOLL_CTL_ADD, s.wakeFD, &event) != 0) {
                ::close(s.wakeFD);
                s.wakeFD = -1;
            }
        }
    }
    if (s.epollFD < 0 || s.wakeFD < 0)
        return failListen();
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = kListenKey;
    if (::epoll_ctl(s.epollFD, EPOLL_CTL_ADD, fd, &event) != 0)
        return failListen();
    {
        std::lock_guard guard(s.lock);
        s.listenFD = fd;
    }
    s.path = path;
    s.stopRequested = false;
    s.drainRequested = false;
    s.acceptPaused = false;
    s.fdLimit = descriptorLimit();
    s.fdHeadroom = descriptorHeadroom();
    try {
        // The loop holds the shared state only while it runs; stop joins it.
        s.loop = std::thread([shared = m_shared] { shared->runLoop(); });
    } catch (const std::system_error& error) {
        qCWarning(lcSocket) << "could not start the socket thread:" << error.what();
        {
            std::lock_guard guard(s.lock);
            s.listenFD = -1;
        }
        ::epoll_ctl(s.epollFD, EPOLL_CTL_DEL, fd, nullptr);
        return failListen();
    }
    return {};
}

void SocketServer::drain()
{
    Shared& s = *m_shared;
    if (!s.loop.joinable())
        return;
    s.drainRequested = true;
    s.wake();
}

void SocketServer::stop()
{
    Shared& s = *m_shared;
    if (s.loop.joinable()) {
        s.stopRequested = true;
        s.wake();
        s.loop.join();
    }
    s.closeListener();
    // Shut down, not closed: pending lines still finish and then close their connection; what
    // they write after this is lost.
    std::vector<std::shared_ptr<Conn>> taken = s.takeConnections();
    {
        std::lock_guard guard(s.lock);
        for (const std::weak_ptr<Conn>& weak : s.leftOpen) {
            if (std::shared_ptr<Conn> conn = weak.lock())
                taken.push_back(conn);
        }
    }
    for (const std::shared_ptr<Conn>& conn : taken) {
        {
            std::lock_guard guard(conn->lock);
            if (!conn->closed)
                ::shutdown(conn->fd, SHUT_RDWR);
            // No loop flushes any more: what is queued is lost.
            conn->out.clear();
            conn->outDone = 0;
        }
        endInput(conn);
        closeIfDone(conn);
    }
    std::lock_guard guard(s.lock);
    std::erase_if(s.leftOpen, [](const std::weak_ptr<Conn>& weak) { return weak.expired(); });
}

} // namespace tmk
