/*
 * Builds, signs and sends requests to an S3-compatible store, and reads its XML listings and
 * errors. The make overloads turn a saved connection into a ready client, checking the endpoint
 * first and the keys second. Each request then goes through build, which derives the URL, the
 * signed header values and the authorization from one set of strings, and through send, which
 * copies them onto the wire; a value that differed between the two would break the signature. list
 * sits on top of send and picks its fields out of the answer with xmlElementTexts.
 */
#include "plugs/content/S3Client.h"

#include "plugs/content/HtmlText.h"
#include "plugs/content/SigV4.h"
#include "tools/ConnectionSecret.h"
#include "tools/ToolError.h"

#include <QLoggingCategory>
#include <QRegularExpression>

namespace tmk {

namespace {

// What went out and what came back; never a header, a key or a body.
Q_LOGGING_CATEGORY(lcS3, "tmk.s3", QtInfoMsg)

} // namespace

QString S3Client::invalidEndpointText(const QString& name)
{
    return name + QStringLiteral(" has no valid endpoint URL.");
}

QString S3Client::missingKeysText(const QString& name)
{
    return name + QStringLiteral(" needs an access key ID and secret. Add them in Tandemark.");
}

QCoro::Task<S3Client> S3Client::make(Connection connection, Options options)
{
    std::optional<QString> secret;
    try {
        // Only this read suspends. A keyring that can't be read is told apart from a connection
        // without a secret: the first throws here, the second passes as none and is refused by the
        // other overload.
        secret = co_await connectionSecret(connection);
    } catch (const SecretUnavailable&) {
        throw ToolError::failed(keyringSecretUnavailableText(connection.name));
    }
    co_return make(connection, secret, std::move(options));
}

S3Client S3Client::make(const Connection& connection, std::optional<QString> secret, Options options)
{
    // Spaces and tabs only: a line break in the field is the user's to see in the error.
    QString host = connection.host;
    while (!host.isEmpty() && (host.front() == QLatin1Char(' ') || host.front() == QLatin1Char('\t')))
        host.remove(0, 1);
    while (!host.isEmpty() && (host.back() == QLatin1Char(' ') || host.back() == QLatin1Char('\t')))
        host.chop(1);
    // A bare host gets https, so plain http is used only when the field spells it out.
    if (!host.startsWith(QLatin1String("http")))
        host.prepend(QStringLiteral("https://"));
    const QUrl url(host, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        throw ToolError::invalid(invalidEndpointText(connection.name));
    if (!secret || connection.username.isEmpty())
        throw ToolError::invalid(missingKeysText(connection.name));

    S3Client client;
    client.endpoint = url;
    // username2 carries the region for this kind of connection. The region enters the signature,
    // so it is filled in here rather than left empty.
    client.region = connection.username2.isEmpty() ? QStringLiteral("auto") : connection.username2;
    client.accessKey = connection.username;
    client.m_secretKey = *secret;
    client.m_options = std::move(options);
    return client;
}

QString S3Client::canonicalKeyPath(const QString& key)
{
    // Slashes separate the pieces and must not be encoded, so each piece is encoded alone. Empty
    // pieces are kept because they belong to the key: "a//b" splits into "a", "" and "b" and joins
    // back with both slashes, and a trailing slash survives too.
    QStringList pieces = key.split(QLatin1Char('/'), Qt::KeepEmptyParts);
    for (QString& piece : pieces)
        piece = SigV4::encode(piece);
    return pieces.join(QLatin1Char('/'));
}

S3Client::Built S3Client::build(const QString& method, const QString& bucket, const QString& key,
                                const QMap<QString, QString>& query, const QByteArray& body) const
{
    Built b;
    // The bucket goes into the path, not the host name. With an empty key the path ends at the
    // bucket, without a slash, which is the form list asks for.
    b.canonicalPath = QLatin1Char('/') + SigV4::encode(bucket);
    if (!key.isEmpty())
        b.canonicalPath += QLatin1Char('/') + canonicalKeyPath(key);
    QStringList pairs;
    // The signature needs the parameters in a fixed order. For list that is delimiter, list-type,
    // max-keys, then prefix when there is one.
    for (auto it = query.cbegin(); it != query.cend(); ++it) // QMap: sorted by name
        pairs << SigV4::encode(it.key()) + QLatin1Char('=') + SigV4::encode(it.value());
    b.canonicalQuery = pairs.join(QLatin1Char('&'));

    QUrl url;
    url.setScheme(endpoint.scheme());
    url.setHost(endpoint.host());
    if (endpoint.port() != -1)
        url.setPort(endpoint.port());
    // The path is already percent-encoded. TolerantMode keeps its escapes, where setPath's default
    // mode would encode each "%" again and the store would see another path than the signed one.
    url.setPath(b.canonicalPath, QUrl::TolerantMode);
    if (!b.canonicalQuery.isEmpty())
        url.setQuery(b.canonicalQuery, QUrl::TolerantMode);
    b.url = url;

    QString hostText = endpoint.host();
    // QUrl::host gives an IPv6 address without its brackets, but the Host header needs them: host
    // ::1 with port 9000 becomes [::1]:9000. A port is added only when the endpoint names one.
    if (hostText.contains(QLatin1Char(':')))
        hostText = QLatin1Char('[') + hostText + QLatin1Char(']');
    if (endpoint.port() != -1)
        hostText += QLatin1Char(':') + QString::number(endpoint.port());
    b.host = hostText;

    // One clock reading serves both the date header and the signature. Two readings could fall in
    // different seconds and disagree.
    const QDateTime now = m_options.now ? m_options.now() : QDateTime::currentDateTimeUtc();
    b.payloadHash = SigV4::sha256Hex(body);
    b.amzDate = SigV4::amzDate(now);
    // These three headers are the signed ones. send must transmit exactly these values; a header
    // it adds later, such as Content-Type, is outside the signature.
    SigV4::Request request{method,
                           b.canonicalPath,
                           b.canonicalQuery,
                           {{QStringLiteral("host"), b.host},
                            {QStringLiteral("x-amz-content-sha256"), b.payloadHash},
                            {QStringLiteral("x-amz-date"), b.amzDate}},
                           b.payloadHash,
                           now,
                           region,
                           QStringLiteral("s3")};
    const SigV4::Signature signature = SigV4::sign(request, accessKey, m_secretKey);
    b.scope = signature.scope;
    b.authorization = signature.authorization;
    return b;
}

QCoro::Task<HttpTransport::Answer> S3Client::send(QString method, QString bucket, QString key,
                                                  QMap<QString, QString> query, QByteArray body,
                                                  std::optional<QString> contentType, qint64 maxBody,
                                                  bool skipOverCap) const
{
    // The parameters are taken by value so that they live in the coroutine while it waits. The
    // client itself is not copied and must outlive the task, since endpoint is read again after
    // the answer.
    const Built b = build(method, bucket, key, query, body);
    if (!b.url.isValid())
        throw ToolError::invalid(QStringLiteral("Bad S3 path."));
    HttpTransport::Request request;
    request.method = method;
    request.url = b.url;
    request.headers = {{"Host", b.host.toUtf8()},
                       {"x-amz-content-sha256", b.payloadHash.toLatin1()},
                       {"x-amz-date", b.amzDate.toLatin1()},
                       {"Authorization", b.authorization.toUtf8()}};
    if (contentType)
        request.headers.append({"Content-Type", contentType->toUtf8()});
    request.body = body;
    // Only PUT transmits the body, though the payload hash covers it for every method. list
    // therefore passes an empty one.
    request.sendBody = method == QLatin1String("PUT");
    request.idleTimeoutMs = m_options.idleTimeoutMs;
    request.maxBody = maxBody;
    request.skipOverCap = skipOverCap;
    const QString where = bucket + QLatin1Char('/') + key;
    try {
        HttpTransport::Answer answer = co_await m_options.transport->send(std::move(request));
        qCDebug(lcS3).noquote() << method << where << "on" << endpoint.host() << "answered" << answer.status
                                << (answer.cut ? "(body cut)" : "");
        co_return answer;
    } catch (const ToolError& error) {
        qCInfo(lcS3).noquote() << method << where << "on" << endpoint.host() << "failed:" << error.text();
        // The failure is logged and passed on unchanged, so the caller still gets the transport's
        // own text.
        throw;
    }
}

QString S3Client::errorText(int status, const QByteArray& body)
{
    const QString text = QString::fromUtf8(body);
    QString message;
    // Only the first Message element is looked at. If it is missing or empty, the start of the raw
    // body stands in, so an answer that is not XML still shows something: status 403 with the body
    // "denied" gives "S3 answered 403: denied".
    const QStringList messages = xmlElementTexts(QStringLiteral("Message"), text);
    if (!messages.isEmpty())
        message = decodeEntities(messages.first());
    if (message.isEmpty())
        message = text.left(300);
    return QStringLiteral("S3 answered ") + QString::number(status) + QStringLiteral(": ") + message;
}

QCoro::Task<S3Client::Listing> S3Client::list(QString bucket, QString prefix, qint64 maxKeys) const
{
    QMap<QString, QString> query{{QStringLiteral("list-type"), QStringLiteral("2")},
                                 {QStringLiteral("max-keys"), QString::number(maxKeys)},
                                 {QStringLiteral("delimiter"), QStringLiteral("/")}};
    if (!prefix.isEmpty())
        query.insert(QStringLiteral("prefix"), prefix);
    const QString get = QStringLiteral("GET");
    const QString noKey;
    const QByteArray noBody;
    const std::optional<QString> noType;
    const HttpTransport::Answer answer = co_await send(get, bucket, noKey, query, noBody, noType);
    if (answer.status != 200)
        throw ToolError::failed(errorText(answer.status, answer.body));

    const QString text = QString::fromUtf8(answer.body);
    // The first element of that name inside the given text, decoded, or an empty string when there
    // is none.
    auto first = [](const char* name, const QString& in) {
        const QStringList found = xmlElementTexts(QString::fromLatin1(name), in);
        return found.isEmpty() ? QString() : decodeEntities(found.first());
    };
    Listing listing;
    for (const QString& contents : xmlElementTexts(QStringLiteral("Contents"), text)) {
        Object object;
        object.key = first("Key", contents);
        const QStringList sizes = xmlElementTexts(QStringLiteral("Size"), contents);
        bool ok = false;
        const qint64 size = sizes.isEmpty() ? 0 : sizes.first().toLongLong(&ok, 10);
        // ok stays false both when Size is missing and when it is not a number, so either case
        // lists the object with size 0.
        object.size = ok ? size : 0;
        object.modified = first("LastModified", contents);
        listing.objects << object;
    }
    // Prefix is looked up inside each CommonPrefixes element, because the listing also carries a
    // Prefix of its own at the top that repeats the request's.
    for (const QString& common : xmlElementTexts(QStringLiteral("CommonPrefixes"), text))
        listing.prefixes << first("Prefix", common);
    co_return listing;
}

QStringList xmlElementTexts(const QString& name, const QString& text)
{
    // The lazy match ends at the nearest closing tag; a greedy one would run from the first
    // Contents to the end of the last. Line breaks are matched as well. The name goes into the
    // pattern unescaped, so it must be a plain element name, and an opening tag with attributes is
    // not found.
    const QRegularExpression pattern(QLatin1Char('<') + name + QStringLiteral(">(.*?)</") + name
                                         + QLatin1Char('>'),
                                     QRegularExpression::DotMatchesEverythingOption);
    QStringList found;
    if (!pattern.isValid())
        return found;
    for (auto it = pattern.globalMatch(text); it.hasNext();)
        found << it.next().captured(1);
    return found;
}

} // namespace tmk
