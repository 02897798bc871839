/*
 * Builds the AWS Signature Version 4 for one request, keeping no state between calls. sign turns
 * the request into canonical text, hashes that into the string to sign, and signs it with a key
 * that signingKey narrows down step by step. The day in the scope, the day in the key and the full
 * timestamp all derive from request.time, so they can't disagree around midnight. sign does not
 * call encode: path and query have to arrive encoded.
 */
#include "plugs/content/SigV4.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QTimeZone>

#include <algorithm>

namespace tmk {

namespace {

QByteArray hmac(const QByteArray& key, const QString& message)
{
    return QMessageAuthenticationCode::hash(message.toUtf8(), key, QCryptographicHash::Sha256);
}

// Fixed digits whatever the locale: the date goes into the signature.
QString digits(int value, int width)
{
    // Pads but never shortens: 7 at width 2 gives "07".
    return QString::number(value).rightJustified(width, QLatin1Char('0'));
}

} // namespace

QString SigV4::amzDate(const QDateTime& time)
{
    const QDateTime utc = time.toUTC();
    const QTime t = utc.time();
    return dateStamp(time) + QLatin1Char('T') + digits(t.hour(), 2) + digits(t.minute(), 2) + digits(t.second(), 2)
        + QLatin1Char('Z');
}

QString SigV4::dateStamp(const QDateTime& time)
{
    const QDate d = time.toUTC().date();
    return digits(d.year(), 4) + digits(d.month(), 2) + digits(d.day(), 2);
}

QString SigV4::sha256Hex(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QString SigV4::encode(const QString& text)
{
    static const char hex[] = "0123456789ABCDEF";
    QString out;
    const QByteArray bytes = text.toUtf8();
    // Worst case, where each byte becomes three characters.
    out.reserve(bytes.size() * 3);
    // Works on bytes, not characters, so "é" (C3 A9) becomes "%C3%A9"; "/" is escaped too, as
    // "%2F".
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '.'
            || b == '_' || b == '~') {
            out += QLatin1Char(c);
        } else {
            out += QLatin1Char('%');
            out += QLatin1Char(hex[b >> 4]);
            out += QLatin1Char(hex[b & 0xF]);
        }
    }
    return out;
}

QByteArray SigV4::signingKey(const QString& secretKey, const QString& dateStamp, const QString& region,
                             const QString& service)
{
    // Each HMAC result is the raw key of the next one, so the order day, region, service,
    // terminator is fixed; hex text in between would give another key.
    QByteArray key = hmac((QStringLiteral("AWS4") + secretKey).toUtf8(), dateStamp);
    key = hmac(key, region);
    key = hmac(key, service);
    return hmac(key, QStringLiteral("aws4_request"));
}

SigV4::Signature SigV4::sign(const Request& request, const QString& accessKey, const QString& secretKey)
{
    auto headers = request.headers;
    // The header block and the list of names must have the same order, so both are built from this
    // one sorted copy.
    std::sort(headers.begin(), headers.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QString canonicalHeaders;
    QStringList names;
    for (const auto& [name, value] : headers) {
        canonicalHeaders += name + QLatin1Char(':') + value + QLatin1Char('\n');
        names << name;
    }

    Signature s;
    s.signedHeaders = names.join(QLatin1Char(';'));
    // canonicalHeaders already ends in a newline, so the join leaves an empty line before the
    // signed names, which the format requires.
    s.canonicalRequest = QStringList{request.method, request.canonicalPath, request.canonicalQuery, canonicalHeaders,
                                     s.signedHeaders, request.payloadHash}
                             .join(QLatin1Char('\n'));
    const QString day = dateStamp(request.time);
    s.scope = day + QLatin1Char('/') + request.region + QLatin1Char('/') + request.service
        + QStringLiteral("/aws4_request");
    s.stringToSign = QStringList{QStringLiteral("AWS4-HMAC-SHA256"), amzDate(request.time), s.scope,
                                 sha256Hex(s.canonicalRequest.toUtf8())}
                         .join(QLatin1Char('\n'));
    const QByteArray key = signingKey(secretKey, day, request.region, request.service);
    s.signature = QString::fromLatin1(hmac(key, s.stringToSign).toHex());
    s.authorization = QStringLiteral("AWS4-HMAC-SHA256 Credential=") + accessKey + QLatin1Char('/') + s.scope
        + QStringLiteral(", SignedHeaders=") + s.signedHeaders + QStringLiteral(", Signature=") + s.signature;
    return s;
}

} // namespace tmk
