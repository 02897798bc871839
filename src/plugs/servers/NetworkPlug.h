#pragma once

#include "tools/Plug.h"

#include <QAbstractSocket>
#include <QDateTime>
#include <QUrl>

#include <functional>

namespace tmk {

// Read-only checks run from this computer: DNS, a TCP port, a TLS certificate, a URL with its
// redirects, WHOIS and ping. Keeps nothing between calls.
class NetworkPlug final : public Plug {
public:
    struct Options {
        double portTimeout = 8;             // seconds before a probe reads as filtered
        double httpTimeout = 30;            // net_http's transfer time-out, seconds
        std::function<QDateTime()> now;     // null: the system clock
    };

    // What one call runs: a program and its words, or (net_port, net_http) none.
    struct Plan {
        QString tool;
        QString title;
        QString input;
        QString program;
        QStringList arguments;
        QString host;      // net_dns: the name; net_port, net_ssl, net_ping: the host; net_whois: the domain
        QString type;      // net_dns's record type
        int port = 0;
        QString url;       // net_http, as given
        QString method;    // net_http: HEAD or GET
    };

    NetworkPlug() : NetworkPlug(Options{}) {}
    explicit NetworkPlug(Options options) : m_options(std::move(options)) {}

    QString id() const override { return QStringLiteral("network"); }
    QList<ToolSpec> tools() const override;
    QCoro::Task<Prepared> prepare(QString tool, QJsonObject arguments, MCPClient client) override;

    // Checks the arguments; throws ToolError as prepare does. Starts nothing.
    static Plan plan(const QString& tool, const QJsonObject& arguments);
    // The URL of a text whose scheme, as written, begins with "http"; else ToolError::invalid.
    static QUrl httpUrl(const QString& text);
    // Letters, digits and . _ : - [ ], not starting with "-" (it would read as an option).
    static QString validateHostName(const QString& text);

    // The x509 output, with "Days left: <n>" when its notAfter date reads.
    static QString certificateText(const QString& output, const QDateTime& now);
    static QString whoisText(const QString& stdout, const QString& stderr, int exitCode, const QString& domain);
    static QString portErrorText(const QString& host, int port, QAbstractSocket::SocketError error, const QString& description);

    QCoro::Task<QString> probe(QString host, int port) const;
    QCoro::Task<QString> check(QString url, QString method) const;

private:
    QCoro::Task<QString> runPlan(Plan plan) const;
    QDateTime now() const { return m_options.now ? m_options.now() : QDateTime::currentDateTimeUtc(); }

    Options m_options;
};

} // namespace tmk
