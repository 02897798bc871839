#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>

#include <optional>

namespace tmk {

// One HTTP/1.1 request as the local endpoint reads it: a request line, headers and a body of
// exactly Content-Length bytes (no chunked coding).
struct HttpRequest {
    static constexpr qint64 maxRequestBytes = 16'000'000; // headers and body together
    static constexpr qsizetype maxHeaderBytes = 65'536;   // the head must end within these

    QString method;                 // the first word of the request line, case kept
    QString path;                   // the second word, query string included
    QHash<QString, QString> headers; // names lower-cased, values trimmed; a later one wins
    QByteArray body;
    bool malformed = false; // the Content-Length cannot be used; method, path and body are empty

    // What the head (the bytes before "\r\n\r\n") says.
    struct Head {
        QString method;
        QString path;
        QHash<QString, QString> headers;
        bool hasRequestLine = false; // fewer than two words never complete
        bool malformed = false;
        qint64 contentLength = 0;
    };
    static Head parseHead(QByteArrayView head);

    // None while the request is not complete yet.
    static std::optional<HttpRequest> parse(QByteArrayView bytes);

    // An Origin header a page on this computer sends. "null" (sandboxed frames, file pages) is
    // not one of them.
    static bool isAllowedOrigin(const QString& origin);
    // A Host header naming this computer's loopback address, any port: the guard against DNS
    // rebinding, where a remote page reaches 127.0.0.1 under its own name.
    static bool isAllowedHost(const QString& host);
};

} // namespace tmk
