#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>

namespace tmk {

// AWS Signature Version 4 ("AWS4-HMAC-SHA256"), a pure function of its inputs: no clock, no
// network. The S3 client hands it the canonical path and query it sends. Any thread.
struct SigV4 {
    struct Request {
        QString method;
        QString canonicalPath;  // already percent-encoded
        QString canonicalQuery; // already encoded and sorted
        // Lower-case names and their values, in any order; all of them are signed.
        QList<QPair<QString, QString>> headers;
        QString payloadHash;    // 64 lower-case hex digits
        QDateTime time;         // read in UTC
        QString region;
        QString service;
    };

    struct Signature {
        QString canonicalRequest;
        QString stringToSign;
        QString signedHeaders;  // "host;x-amz-content-sha256;x-amz-date"
        QString scope;          // "<yyyyMMdd>/<region>/<service>/aws4_request"
        QString signature;      // 64 lower-case hex digits
        QString authorization;  // the whole Authorization header value
    };

    static Signature sign(const Request& request, const QString& accessKey, const QString& secretKey);

    // The key of one day, region and service.
    static QByteArray signingKey(const QString& secretKey, const QString& dateStamp, const QString& region,
                                 const QString& service);

    static QString amzDate(const QDateTime& time);   // yyyyMMdd'T'HHmmss'Z' in UTC
    static QString dateStamp(const QDateTime& time); // yyyyMMdd in UTC
    static QString sha256Hex(const QByteArray& bytes);
    // Each UTF-8 byte but ASCII letters, digits, "-", ".", "_" and "~" as %XX (upper case).
    static QString encode(const QString& text);
};

} // namespace tmk
