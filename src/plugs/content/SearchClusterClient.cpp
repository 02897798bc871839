/*
 * Sends one HTTP request to a search cluster and returns its status and text. request works out
 * the address, swaps in the local end of an SSH tunnel when the connection has a hop, builds and
 * checks the URL, then adds the body and the authorization before handing everything to the
 * transport. Failures of the tunnel, the keyring and the size limit are all turned into ToolError,
 * while an HTTP error status is returned like any other answer. The client holds nothing but its
 * options.
 */
#include "plugs/content/SearchClusterClient.h"

#include "platform/DisplayText.h"
#include "platform/Json.h"
#include "state/Store.h"
#include "tools/ConnectionSecret.h"
#include "tools/ToolError.h"
#include "tools/TunnelOpener.h"

#include <QLoggingCategory>
#include <QUrl>

namespace tmk {

namespace {

// Method, path without its query, connection and status; never a header, a query or a body.
Q_LOGGING_CATEGORY(lcSearch, "tmk.search", QtInfoMsg)

} // namespace

QString SearchClusterClient::badPathText(const QString& path)
{
    return QStringLiteral("Bad path ") + path + QLatin1Char('.');
}

QString SearchClusterClient::answerTooLargeText(const QString& connectionName, qint64 maxBytes)
{
    return QStringLiteral("%1 answered with more than %2, which Tandemark doesn't read. Ask for less: fewer hits, "
                          "fewer fields or a narrower query.")
        .arg(connectionName, byteCountText(maxBytes));
}

SearchClusterClient::SearchClusterClient(Options options) : m_options(std::move(options))
{
    // request calls through tunnels without a null check, so an empty option is filled here.
    if (!m_options.tunnels)
        m_options.tunnels = TunnelOpener::none();
}

SearchClusterClient::Address SearchClusterClient::address(const Connection& connection)
{
    QString host = connection.host.isEmpty() ? QStringLiteral("127.0.0.1") : connection.host;
    // Any port below 1 counts as unset, negative ones included.
    const qint64 port = connection.port < 1 ? defaultPort(connection.kind) : connection.port;
    QString scheme = connection.useTLS ? QStringLiteral("https") : QStringLiteral("http");
    // The scheme is cut off because request puts it back in front of the host. A host field
    // written with http gives http even when useTLS is on.
    if (host.startsWith(QLatin1String("https://"))) {
        host.remove(0, 8);
        scheme = QStringLiteral("https");
    } else if (host.startsWith(QLatin1String("http://"))) {
        host.remove(0, 7);
        scheme = QStringLiteral("http");
    }
    while (host.startsWith(QLatin1Char('/')))
        host.remove(0, 1);
    // A slash left at the end would come before the port that request appends, and the port would
    // be read as part of the path.
    while (host.endsWith(QLatin1Char('/')))
        host.chop(1);
    return {scheme, host, port};
}

QCoro::Task<SearchClusterClient::Answer> SearchClusterClient::request(Connection connection, QString method,
                                                                      QString path, std::optional<QString> body) const
{
    const Address direct = address(connection);
    QString host = direct.host;
    qint64 port = direct.port;
    const QString scheme = direct.scheme;
    QString verifyName;
    if (connection.viaSSH) {
        if (const std::optional<Connection> hop = m_options.store->connection(connection.viaSSH)) {
            // The cluster's own address is kept here because host and port are about to be
            // replaced by the tunnel's local end.
            const QString remoteHost = host;
            const quint16 remotePort = quint16(port);
            try {
                port = co_await m_options.tunnels->open(connection, *hop, remoteHost, remotePort);
            } catch (const TunnelError& error) {
                throw ToolError::failed(error.text());
            }
            // The certificate names the cluster, not the tunnel's end.
            verifyName = remoteHost;
            host = QStringLiteral("127.0.0.1");
        }
    }

    // The path may be given with or without its leading slash: "_cat/indices" is sent as
    // "/_cat/indices". Errors still quote it as given.
    const QString routed = path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path;
    // The colons of a bare IPv6 address would run into the port, so ::1 becomes [::1]; one already
    // in brackets is left alone.
    const QString hostPart = host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('['))
        ? QLatin1Char('[') + host + QLatin1Char(']')
        : host;
    const QUrl url(scheme + QStringLiteral("://") + hostPart + QLatin1Char(':') + QString::number(port) + routed,
                   QUrl::StrictMode);
    // StrictMode repairs nothing: a raw space or a lone "%" in the path ends here, before the
    // secret is read or the request is sent.
    if (!url.isValid() || url.host().isEmpty())
        throw ToolError::invalid(badPathText(path));

    HttpTransport::Request request;
    // Upper case comes first because the HEAD test below compares exactly.
    request.method = method.toUpper();
    request.url = url;
    request.idleTimeoutMs = m_options.idleTimeoutMs;
    request.acceptAnyCertificate = m_options.acceptUntrustedCertificates;
    request.peerVerifyName = verifyName;
    // Stops at once on a longer Content-Length, else as soon as the body passes the cap. A
    // HEAD's Content-Length is of a body that never comes.
    if (request.method != QLatin1String("HEAD")) {
        request.maxBody = m_options.maxAnswerBytes;
        request.skipOverCap = true;
    }
    if (body && !body->isEmpty()) {
        request.body = body->toUtf8();
        const bool bulk = routed.contains(QLatin1String("_bulk"));
        // A bulk body must end with a line feed; the text argument arrives trimmed.
        if (bulk && !request.body.endsWith('\n'))
            request.body += '\n';
        // Bulk bodies are lines of JSON rather than one document, hence their own type. The header
        // is added only together with a body.
        request.headers.append({QByteArray("Content-Type"), QByteArray(bulk ? "application/x-ndjson" : "application/json")});
    }

    std::optional<QString> secret;
    try {
        secret = co_await connectionSecret(connection);
    } catch (const SecretUnavailable&) {
        throw ToolError::failed(keyringSecretUnavailableText(connection.name));
    }
    // A user with a secret gives Basic, even if that secret is an empty string. A secret without a
    // user is taken as an API key. A user without a secret, or neither of them, sends no
    // Authorization header.
    if (!connection.username.isEmpty() && secret) {
        const QByteArray pair = (connection.username + QLatin1Char(':') + *secret).toUtf8();
        request.headers.append({"Authorization", "Basic " + pair.toBase64()});
    } else if (connection.username.isEmpty() && secret && !secret->isEmpty()) {
        request.headers.append({"Authorization", "ApiKey " + secret->toUtf8()});
    }

    // Both are taken now because request is moved away by the send. url.path leaves the query out,
    // which keeps search terms out of the log.
    const QString verb = request.method;
    const QString where = url.path();
    HttpTransport::Answer answer;
    try {
        answer = co_await m_options.transport->send(std::move(request));
    } catch (const ToolError& error) {
        qCInfo(lcSearch).noquote() << verb << where << "on" << connection.name << "failed:" << error.text();
        throw;
    }
    qCDebug(lcSearch).noquote() << verb << where << "on" << connection.name << "answered" << answer.status;
    // Past the cap there is no whole body to show, so the call fails whatever the status was.
    if (answer.cut) {
        qCInfo(lcSearch).noquote() << verb << where << "on" << connection.name << "answered past"
                                   << m_options.maxAnswerBytes << "bytes; not read";
        throw ToolError::failed(answerTooLargeText(connection.name, m_options.maxAnswerBytes));
    }
    Answer out;
    out.status = answer.status;
    out.text = QString::fromUtf8(answer.body);
    const Result<QJsonValue> parsed = json::parse(answer.body);
    // Only objects and arrays are re-printed. Plain text, a bare JSON value or a body that doesn't
    // parse goes back as it came, and none of these is an error.
    if (parsed.ok() && (parsed->isObject() || parsed->isArray())) {
        if (const std::optional<QByteArray> pretty = json::writePretty(*parsed))
            out.text = QString::fromUtf8(*pretty);
    }
    co_return out;
}

} // namespace tmk
