/*
 * Turns a saved connection and a command line into one socket exchange, and decides from the
 * received bytes alone when the answer is over. sendBytes asks address where to connect, adds the
 * line ends and hands the payload to exchangeBytes, whose socket and timer handlers compete to
 * settle a single answer. The text protocol gives no total length, so memcachedReplyComplete reads
 * the whole buffer again after each arrival. The client must outlive its running tasks, because
 * they read m_options after they have been suspended.
 */
#include "plugs/database/MemcachedClient.h"

#include "plugs/database/Completion.h"
#include "plugs/database/RedisEndpoint.h"
#include "state/Store.h"
#include "tools/ToolError.h"
#include "tools/TunnelOpener.h"

#include <QTcpSocket>
#include <QTimer>

namespace tmk {

Q_LOGGING_CATEGORY(lcMemcached, "tmk.memcached")

namespace {

// Counter commands answer with a bare number, so isTerminal accepts one as the end of a reply. A
// lone sign is refused, since no digit follows it.
bool isWholeInteger(QByteArrayView text)
{
    qsizetype i = 0;
    if (!text.isEmpty() && (text.front() == '-' || text.front() == '+'))
        ++i;
    if (i == text.size())
        return false;
    for (; i < text.size(); ++i) {
        if (text.at(i) < '0' || text.at(i) > '9')
            return false;
    }
    return true;
}

bool isTerminal(QByteArrayView line)
{
    static const QByteArrayView exact[] = {"END",       "STORED", "NOT_STORED", "EXISTS", "NOT_FOUND",
                                           "DELETED",   "OK",     "ERROR",      "TOUCHED", "RESET"};
    for (QByteArrayView word : exact) {
        if (line == word)
            return true;
    }
    for (QByteArrayView prefix : {QByteArrayView("CLIENT_ERROR"), QByteArrayView("SERVER_ERROR"), QByteArrayView("VERSION")}) {
        if (line.startsWith(prefix))
            return true;
    }
    // Meta commands answer with a two-letter status, alone or followed by flags.
    for (QByteArrayView status : {QByteArrayView("HD"), QByteArrayView("EN"), QByteArrayView("NF"),
                                  QByteArrayView("NS"), QByteArrayView("EX"), QByteArrayView("MN"), QByteArrayView("ME")}) {
        // The status must stand alone or be followed by a blank: "HD t30" ends a reply, "HDR" does
        // not.
        if (line == status || (line.startsWith(status) && line.size() > 2 && line.at(2) == ' '))
            return true;
    }
    return isWholeInteger(line);
}

QByteArrayView trimmed(QByteArrayView text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && QChar::isSpace(uchar(text.at(from))))
        ++from;
    while (to > from && QChar::isSpace(uchar(text.at(to - 1))))
        --to;
    return text.sliced(from, to - from);
}

std::optional<qsizetype> byteCount(QByteArrayView word)
{
    // Twelve digits at most keep the sum below far within 64 bits, so a huge announced size is
    // refused instead of overflowing.
    if (word.isEmpty() || word.size() > 12)
        return std::nullopt;
    qsizetype n = 0;
    for (const char c : word) {
        if (c < '0' || c > '9')
            return std::nullopt;
        n = n * 10 + (c - '0');
    }
    return n;
}

QList<QByteArrayView> wordsOf(QByteArrayView line)
{
    QList<QByteArrayView> words;
    qsizetype start = 0;
    // The loop runs one step past the last character so that the final word is added too. Repeated
    // blanks give no empty words.
    for (qsizetype i = 0; i <= line.size(); ++i) {
        if (i == line.size() || line.at(i) == ' ') {
            if (i > start)
                words.append(line.sliced(start, i - start));
            start = i + 1;
        }
    }
    return words;
}

// The size of the data block a header line announces: "VALUE <key> <flags> <bytes> [<cas>]"
// or the meta "VA <bytes> <flags>*".
std::optional<qsizetype> announcedBlock(QByteArrayView line)
{
    const QList<QByteArrayView> words = wordsOf(line);
    if (words.size() >= 4 && words.at(0) == "VALUE")
        return byteCount(words.at(3));
    if (words.size() >= 2 && words.at(0) == "VA")
        return byteCount(words.at(1));
    return std::nullopt;
}

} // namespace

// Walks the lines from the start and jumps over announced blocks, so an "END" inside a stored
// value is never taken for the end of the reply. For "VALUE k 0 5", "hello", "END", each with CR
// LF, the header moves pos to 13, the block needs 7 more bytes and moves it to 20, and the END
// line then completes the reply.
bool memcachedReplyComplete(QByteArrayView buffer)
{
    if (!buffer.endsWith("\r\n"))
        return false;
    qsizetype pos = 0;
    QByteArrayView last;
    bool afterMetaValue = false;
    while (pos < buffer.size()) {
        const qsizetype end = QByteArrayView(buffer).indexOf("\r\n", pos);
        if (end < 0)
            return false;
        const QByteArrayView line = buffer.sliced(pos, end - pos);
        pos = end + 2;
        if (const std::optional<qsizetype> block = announcedBlock(line)) {
            if (buffer.size() - pos < *block + 2)
                return false;
            pos += *block + 2;
            // A meta value is the whole reply; a VALUE block is followed by more.
            afterMetaValue = line.startsWith("VA ");
            // Forgets any line before the block, so a reply that stops right after a VALUE block
            // still counts as unfinished until a closing line arrives.
            last = {};
            continue;
        }
        const QByteArrayView word = trimmed(line);
        if (!word.isEmpty()) {
            last = word;
            afterMetaValue = false;
        }
    }
    return afterMetaValue || (!last.isEmpty() && isTerminal(last));
}

std::optional<MemcachedItem> firstMemcachedItem(QByteArrayView reply)
{
    const qsizetype end = reply.indexOf("\r\n");
    const QByteArrayView header = end < 0 ? reply : reply.first(end);
    const QList<QByteArrayView> words = wordsOf(header);
    if (words.size() < 4 || words.at(0) != "VALUE")
        return std::nullopt;
    MemcachedItem item;
    bool ok = false;
    item.flags = words.at(2).toByteArray().toUInt(&ok);
    const std::optional<qsizetype> size = byteCount(words.at(3));
    // An unreadable flags or size field, or a header without its CR LF, still yields an item, but
    // with no data and whole left false. That differs from none, which means the first line is no
    // VALUE header.
    if (!ok || !size || end < 0)
        return item;
    const qsizetype start = end + 2;
    // Takes no more than has arrived: with 5 bytes announced and 3 present, data holds those 3 and
    // whole stays false.
    item.data = reply.sliced(start, std::min(*size, reply.size() - start)).toByteArray();
    // The length test must come first, as it keeps the two-byte slice inside the reply.
    item.whole = reply.size() - start >= *size + 2 && reply.sliced(start + *size, 2) == "\r\n";
    return item;
}

MemcachedClient::MemcachedClient() : MemcachedClient(Options{}) {}

MemcachedClient::MemcachedClient(Options options) : m_options(std::move(options)) {}

QString MemcachedClient::noTlsText(const QString& name)
{
    return QStringLiteral("%1 asks for TLS, which Tandemark's Memcached client doesn't speak. Turn TLS off for this "
                          "connection or reach it through an SSH hop.")
        .arg(name);
}

QCoro::Task<std::pair<QString, quint16>> MemcachedClient::address(Connection connection)
{
    // Refused before a tunnel or socket is opened, so nothing is ever sent in plain text for a
    // connection that asks for TLS.
    if (connection.useTLS)
        throw ToolError::failed(noTlsText(connection.name));
    const ServerAddress address = serverAddress(connection);
    const Store& store = m_options.store ? *m_options.store : Store::shared();
    if (const std::optional<Connection> hop = store.connection(connection.viaSSH)) {
        // The local shared pointer keeps the opener alive while the coroutine waits for the
        // forward.
        const std::shared_ptr<TunnelOpener> tunnels = m_options.tunnels ? m_options.tunnels : TunnelOpener::none();
        quint16 port = 0;
        try {
            port = co_await tunnels->open(connection, *hop, address.host, address.port);
        } catch (const TunnelError& error) {
            throw ToolError::failed(error.text());
        }
        co_return std::pair<QString, quint16>(QStringLiteral("127.0.0.1"), port);
    }
    co_return std::pair<QString, quint16>(address.host, address.port);
}

QCoro::Task<QByteArray> MemcachedClient::sendBytes(Connection connection, QString line, std::optional<QString> value)
{
    const std::pair<QString, quint16> where = co_await address(connection);
    QByteArray payload = line.toUtf8() + "\r\n";
    // The value goes out as UTF-8, so a length given in the line has to count UTF-8 bytes, as
    // MemcachedCommand::make does.
    if (value)
        payload += value->toUtf8() + "\r\n";
    co_return co_await exchangeBytes(where.first, where.second, std::move(payload));
}

QCoro::Task<QString> MemcachedClient::send(Connection connection, QString line, std::optional<QString> value)
{
    const QByteArray reply = co_await sendBytes(connection, line, value);
    // Bytes that are not valid UTF-8 are replaced during decoding; callers that need binary values
    // intact use sendBytes.
    co_return QString::fromUtf8(reply);
}

QCoro::Task<QString> MemcachedClient::exchange(QString host, quint16 port, QByteArray payload)
{
    const QByteArray reply = co_await exchangeBytes(std::move(host), port, std::move(payload));
    co_return QString::fromUtf8(reply);
}

namespace {

// One exchange: its socket, its timer and the answer, settled by whichever handler comes first.
struct Exchange {
    QTcpSocket socket;
    QTimer timer;
    QByteArray buffer;
    Completion<QByteArray> answer;
    QString label;
    bool connected = false;

    void finish()
    {
        // The order matters: disconnect() here drops the socket's signal connections rather than
        // the network link, so that abort() can't call the handlers again while the exchange is
        // being closed.
        timer.stop();
        socket.disconnect();
        socket.abort();
    }
    void end()
    {
        if (answer.resolve(buffer))
            finish();
    }
    void fail(const QString& sentence)
    {
        if (answer.fail(ToolError::failed(sentence)))
            finish();
    }
};

} // namespace

QCoro::Task<QByteArray> MemcachedClient::exchangeBytes(QString host, quint16 port, QByteArray payload)
{
    // Deleted here, after the answer was handed over from the event loop, never inside one of
    // its own handlers.
    auto exchange = std::make_unique<Exchange>();
    Exchange* x = exchange.get();
    x->label = QStringLiteral("Memcached at %1:%2").arg(host).arg(port);
    x->timer.setSingleShot(true);
    QObject::connect(&x->timer, &QTimer::timeout, [x] { x->fail(MemcachedClient::timeoutText); });
    // The payload is written only once the connection stands, and the connected flag lets the
    // error handler tell a refused connection from a server that closed after accepting.
    QObject::connect(&x->socket, &QTcpSocket::connected, [x, payload] {
        x->connected = true;
        x->socket.write(payload);
    });
    QObject::connect(&x->socket, &QTcpSocket::readyRead, [x] {
        x->buffer += x->socket.readAll();
        // Past the cap the bytes read so far are returned as the answer, without an error, so a
        // very large reply may arrive cut off.
        if (x->buffer.size() > replyCap || memcachedReplyComplete(x->buffer))
            x->end();
    });
    QObject::connect(&x->socket, &QTcpSocket::disconnected, [x] {
        // Picks up bytes still waiting in the socket. A close settles the answer with whatever
        // came, which may be partial or empty, so completeness is left to the caller to check.
        x->buffer += x->socket.readAll();
        x->end();
    });
    QObject::connect(&x->socket, &QTcpSocket::errorOccurred, [x](QAbstractSocket::SocketError error) {
        // A close by the server after connecting is an ordinary end of the reply; every other
        // socket error fails the exchange with the label and Qt's error text.
        if (x->connected && error == QAbstractSocket::RemoteHostClosedError) {
            x->buffer += x->socket.readAll();
            x->end();
        } else {
            x->fail(x->label + QStringLiteral(": ") + x->socket.errorString());
        }
    });
    qCDebug(lcMemcached).noquote() << "exchange with" << x->label;
    // Started before connecting and not restarted by incoming data, so one limit covers the
    // connection, the write and the entire reply.
    x->timer.start(m_options.timeout);
    x->socket.connectToHost(host, port);
    const QByteArray reply = co_await x->answer;
    co_return reply;
}

} // namespace tmk
