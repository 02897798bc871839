/*
 * Speaks SOCKS5 with the browser, then relays bytes in both directions. Each accepted socket gets
 * a Tunnel whose stage only moves forward, from greeting and request through verdict and
 * connecting to open and done. Names and literal addresses alike go to the judge callback before a
 * target socket exists. Work arrives through socket signals, so readClient() and pump() check the
 * stage before acting, and a tunnel ends through finish(), which may run more than once.
 */
#include "plugs/content/WebProxy.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>

#include <cstring>

namespace tmk {

namespace {

// SOCKS5 (RFC 1928) answer codes.
constexpr char succeeded = 0x00;
constexpr char generalFailure = 0x01;
constexpr char notAllowed = 0x02;
constexpr char hostUnreachable = 0x04;
constexpr char connectionRefused = 0x05;
constexpr char commandNotSupported = 0x07;
constexpr char addressNotSupported = 0x08;

// Each side reads at most this much ahead of what the other side has taken.
constexpr qint64 window = 256 * 1024;

} // namespace

// One browser connection: the SOCKS greeting and request, the verdict on the host, then bytes
// both ways until either side closes.
class WebProxy::Tunnel : public QObject {
public:
    Tunnel(WebProxy* proxy, QTcpSocket* client) : QObject(proxy), m_proxy(proxy), m_client(client)
    {
        // The socket arrives as a child of the server; as a child of the tunnel it is deleted with
        // it.
        m_client->setParent(this);
        m_client->setReadBufferSize(window);
        connect(m_client, &QTcpSocket::readyRead, this, [this] { readClient(); });
        // When the client has taken bytes there is room again, so the target is read further;
        // without this a full window would stall.
        connect(m_client, &QTcpSocket::bytesWritten, this, [this] { pump(m_target, m_client); });
        connect(m_client, &QTcpSocket::disconnected, this, [this] { closed(m_client, m_target); });
        // Bytes that came before readyRead was connected raise no new signal, so the first read is
        // made by hand.
        readClient();
    }

    void judged(quint16 port, const WebAddressPolicy::Verdict& verdict)
    {
        if (verdict.refused)
            return fail(notAllowed);
        if (verdict.addresses.isEmpty())
            return fail(hostUnreachable);
        // Set before connectToHost(), because errorOccurred answers the browser only in this
        // stage; once open, an answer would land in the page's data.
        m_stage = Stage::Connecting;
        m_target = new QTcpSocket(this);
        m_target->setReadBufferSize(window);
        connect(m_target, &QTcpSocket::connected, this, [this] { opened(); });
        connect(m_target, &QTcpSocket::readyRead, this, [this] { pump(m_target, m_client); });
        connect(m_target, &QTcpSocket::bytesWritten, this, [this] { pump(m_client, m_target); });
        connect(m_target, &QTcpSocket::disconnected, this, [this] { closed(m_target, m_client); });
        connect(m_target, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
            if (m_stage == Stage::Connecting)
                fail(error == QAbstractSocket::ConnectionRefusedError ? connectionRefused : generalFailure);
        });
        // The first checked address, as the page fetch uses it.
        m_target->connectToHost(verdict.addresses.first(), port);
    }

private:
    enum class Stage { Greeting, Request, Judging, Connecting, Open, Done };

    void readClient()
    {
        if (m_stage == Stage::Open)
            return pump(m_client, m_target);
        if (m_stage != Stage::Greeting && m_stage != Stage::Request)
            return; // anything sent early waits in the socket until the tunnel is open
        m_buffer += m_client->readAll();
        if (m_stage == Stage::Greeting)
            greeting();
        // A second if, not an else: greeting and request may arrive in one piece, and no further
        // readyRead would come for bytes already in m_buffer.
        if (m_stage == Stage::Request)
            request();
    }

    // Waits for the full method list. In 05 02 00 02 the count is 2, so four bytes are needed, and
    // the 00 among the methods offers no authentication, the one method accepted.
    void greeting()
    {
        if (m_buffer.size() < 2)
            return;
        if (m_buffer[0] != 0x05)
            return finish();
        const int methods = quint8(m_buffer[1]);
        if (m_buffer.size() < 2 + methods)
            return;
        const bool noAuth = m_buffer.mid(2, methods).contains('\0');
        m_buffer.remove(0, 2 + methods);
        if (!noAuth) {
            m_client->write(QByteArray("\x05\xff", 2));
            return finish();
        }
        m_client->write(QByteArray("\x05\x00", 2));
        m_stage = Stage::Request;
    }

    void request()
    {
        // Five bytes settle the total length, as a host name carries its own length in the fifth.
        if (m_buffer.size() < 5)
            return;
        if (m_buffer[0] != 0x05)
            return finish();
        const char command = m_buffer[1];
        const char type = m_buffer[3];
        qsizetype length = 0;
        if (type == 0x01)
            length = 4 + 4;
        else if (type == 0x04)
            length = 4 + 16;
        else if (type == 0x03)
            length = 4 + 1 + quint8(m_buffer[4]);
        else
            return fail(addressNotSupported);
        // The length runs up to the port. The name a.io gives 4 + 1 + 4 = 9, so the request is
        // complete at 11 bytes and the port starts at offset 9.
        if (m_buffer.size() < length + 2)
            return;
        QString host;
        if (type == 0x01) {
            host = QHostAddress(qFromBigEndian<quint32>(m_buffer.constData() + 4)).toString();
        } else if (type == 0x04) {
            Q_IPV6ADDR bytes;
            memcpy(bytes.c, m_buffer.constData() + 4, 16);
            host = QHostAddress(bytes).toString();
        } else {
            host = QString::fromLatin1(m_buffer.mid(5, length - 5));
        }
        const quint16 port = qFromBigEndian<quint16>(m_buffer.constData() + length);
        m_buffer.remove(0, length + 2);
        if (command != 0x01)
            return fail(commandNotSupported);
        if (host.isEmpty())
            return fail(generalFailure);
        m_stage = Stage::Judging;
        judge(this, m_proxy->m_judge, host, port);
    }

    // The verdict may take a lookup; a tunnel that closed meanwhile is simply gone.
    static QCoro::Task<> judge(QPointer<Tunnel> tunnel, Judge judge, QString host, quint16 port)
    {
        // The callable is a by-value parameter, so it lives through the wait even if the tunnel is
        // deleted. The stage check covers a tunnel that is Done but not yet deleted.
        const WebAddressPolicy::Verdict verdict = co_await judge(host);
        if (tunnel && tunnel->m_stage == Stage::Judging)
            tunnel->judged(port, verdict);
    }

    void opened()
    {
        m_stage = Stage::Open;
        // The bound address is of no use to the browser.
        m_client->write(QByteArray("\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10));
        // Bytes read along with the request go out before those still in the socket, which keeps
        // their order.
        if (!m_buffer.isEmpty())
            m_target->write(std::exchange(m_buffer, {}));
        pump(m_client, m_target);
        pump(m_target, m_client);
    }

    // Moves only what fits the receiver's window: with 200000 bytes queued, 262144 - 200000 =
    // 62144 more are read. The rest waits in the source socket, so a slow side holds back a fast
    // one.
    void pump(QTcpSocket* from, QTcpSocket* to)
    {
        if (m_stage != Stage::Open || !from || !to)
            return;
        const qint64 room = window - to->bytesToWrite();
        if (room > 0 && from->bytesAvailable() > 0)
            to->write(from->read(room));
    }

    void closed(QTcpSocket* from, QTcpSocket* to)
    {
        // The last bytes are passed on whole, whatever the window, since pump() does nothing after
        // finish().
        if (m_stage == Stage::Open && to && to->state() == QAbstractSocket::ConnectedState)
            to->write(from->readAll());
        finish();
    }

    void fail(char code)
    {
        if (m_client->state() == QAbstractSocket::ConnectedState) {
            const char answer[10] = {0x05, code, 0x00, 0x01, 0, 0, 0, 0, 0, 0};
            m_client->write(answer, sizeof answer);
        }
        finish();
    }

    // Both sides close once what they still have to send is sent; the tunnel goes when both did.
    void finish()
    {
        // Set first, because disconnecting can raise disconnected at once and lead back here
        // through closed().
        m_stage = Stage::Done;
        for (QTcpSocket* socket : {m_client, m_target}) {
            if (!socket)
                continue;
            // disconnectFromHost() still sends what is queued, such as the answer from fail(); a
            // target that is still connecting is simply aborted.
            if (socket->state() == QAbstractSocket::ConnectedState)
                socket->disconnectFromHost();
            else if (socket->state() != QAbstractSocket::UnconnectedState
                     && socket->state() != QAbstractSocket::ClosingState)
                socket->abort();
        }
        const bool clientClosed = m_client->state() == QAbstractSocket::UnconnectedState;
        const bool targetClosed = !m_target || m_target->state() == QAbstractSocket::UnconnectedState;
        // The flag keeps the deletion to one across repeated calls. It is deferred because the
        // caller is often a signal of a socket the tunnel owns.
        if (clientClosed && targetClosed && !m_leaving) {
            m_leaving = true;
            deleteLater();
        }
    }

    WebProxy* m_proxy; // the parent, which outlives its tunnels
    QTcpSocket* m_client;
    QTcpSocket* m_target = nullptr;
    QByteArray m_buffer;
    Stage m_stage = Stage::Greeting;
    bool m_leaving = false;
};

WebProxy::WebProxy(Judge judge, QObject* parent) : QObject(parent), m_judge(std::move(judge)), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* client = m_server->nextPendingConnection())
            new Tunnel(this, client);
    });
}

WebProxy::~WebProxy() = default;

bool WebProxy::listen()
{
    return m_server->isListening() || m_server->listen(QHostAddress::LocalHost, 0);
}

quint16 WebProxy::port() const
{
    return m_server->serverPort();
}

QString WebProxy::url() const
{
    return QStringLiteral("socks5://127.0.0.1:%1").arg(port());
}

} // namespace tmk
