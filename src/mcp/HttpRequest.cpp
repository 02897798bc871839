/*
 * Turns the raw bytes of a request into its parts and decides whether an Origin or Host value
 * names this computer. Parsing looks for the blank line that ends the head, has the head read for
 * its Content-Length, then waits until that many body bytes have arrived. Nothing is kept between
 * calls, so a caller passes everything received so far each time.
 */
#include "mcp/HttpRequest.h"

#include <QStringList>
#include <QUrl>

namespace tmk {

namespace {

constexpr QByteArrayView headEnd("\r\n\r\n");

// A base-10 integer with an optional sign; none for anything else. Values past the request
// limit are clamped, since they are refused either way.
std::optional<qint64> lengthValue(const QString& text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c < u'0' || c > u'9')
            return std::nullopt;
        // Digits stop being added once the value passes the limit, so it cannot overflow, yet the
        // rest of the text is still checked: "99999999999" stays at 99999999 and is refused as too
        // large, while "99999999999x" gives none.
        if (value <= HttpRequest::maxRequestBytes)
            value = value * 10 + (c.unicode() - u'0');
    }
    return negative ? -value : value;
}

} // namespace

HttpRequest::Head HttpRequest::parseHead(QByteArrayView head)
{
    Head result;
    const QStringList lines = QString::fromUtf8(head).split(QStringLiteral("\r\n"));
    const QStringList words = lines.value(0).split(u' ', Qt::SkipEmptyParts);
    if (words.size() < 2)
        return result;
    result.hasRequestLine = true;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString& line = lines[i];
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0)
            continue;
        // Only the first colon splits, so "Host: localhost:7820" keeps its port in the value.
        result.headers.insert(line.left(colon).toLower(), line.mid(colon + 1).trimmed());
    }
    // A missing header counts as 0, but one that is present and empty gives none and makes the
    // head malformed.
    const std::optional<qint64> length = lengthValue(result.headers.value(QStringLiteral("content-length"), QStringLiteral("0")));
    if (!length || *length < 0 || *length > maxRequestBytes) {
        result.malformed = true;
        return result;
    }
    result.method = words[0];
    result.path = words[1];
    result.contentLength = *length;
    return result;
}

std::optional<HttpRequest> HttpRequest::parse(QByteArrayView bytes)
{
    const qsizetype end = bytes.indexOf(headEnd);
    if (end < 0)
        return std::nullopt;
    Head head = parseHead(bytes.first(end));
    if (!head.hasRequestLine)
        return std::nullopt;
    HttpRequest request;
    request.headers = std::move(head.headers);
    // Answered without waiting for a body, since its length is unknown.
    if (head.malformed) {
        request.malformed = true;
        return request;
    }
    const qsizetype bodyStart = end + headEnd.size();
    if (bytes.size() - bodyStart < head.contentLength)
        return std::nullopt;
    request.method = std::move(head.method);
    request.path = std::move(head.path);
    // Copies the body, so the request does not depend on the caller's buffer; bytes after the body
    // are left out.
    request.body = bytes.sliced(bodyStart, head.contentLength).toByteArray();
    return request;
}

bool HttpRequest::isAllowedOrigin(const QString& origin)
{
    // The scheme is compared as written: QUrl folds its case.
    if (!origin.startsWith(QLatin1String("http://")) && !origin.startsWith(QLatin1String("https://")))
        return false;
    const QUrl url(origin, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const QString host = url.host().toLower();
    return host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost") || host == QLatin1String("::1")
        || host == QLatin1String("[::1]");
}

bool HttpRequest::isAllowedHost(const QString& host)
{
    const QString text = host.toLower();
    QString name;
    QString rest;
    // An IPv6 address has colons of its own, so its brackets mark where the name ends:
    // "[::1]:7820" splits into "[::1]" and ":7820".
    if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(u']');
        if (close < 0)
            return false;
        name = text.left(close + 1);
        rest = text.mid(close + 1);
    } else {
        const qsizetype colon = text.indexOf(u':');
        name = colon < 0 ? text : text.left(colon);
        rest = colon < 0 ? QString() : text.mid(colon);
    }
    // What follows the name must be a colon and digits; a bare colon passes, and the port's range
    // is not checked.
    if (!rest.isEmpty()) {
        if (!rest.startsWith(u':'))
            return false;
        for (qsizetype i = 1; i < rest.size(); ++i) {
            if (rest[i] < u'0' || rest[i] > u'9')
                return false;
        }
    }
    return name == QLatin1String("127.0.0.1") || name == QLatin1String("localhost") || name == QLatin1String("[::1]");
}

} // namespace tmk
