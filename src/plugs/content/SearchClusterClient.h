#pragma once

#include "plugs/content/HttpTransport.h"
#include "state/Connection.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace tmk {

class Store;
class TunnelOpener;

// One HTTP request to an Elasticsearch-compatible cluster that a saved connection describes:
// its address (or an SSH tunnel to it), the authorization its user and secret call for, the
// body's type, and the answer as text, JSON re-printed. Main thread.
class SearchClusterClient {
public:
    struct Options {
        Store* store = nullptr;                 // for the SSH hop; required
        HttpTransport* transport = nullptr;     // required
        std::shared_ptr<TunnelOpener> tunnels;  // empty: TunnelOpener::none()
        int idleTimeoutMs = 60000;
        // Certificates the system does not trust are accepted (self-signed clusters). Off unless
        // the user chose it.
        bool acceptUntrustedCertificates = false;
        // A longer answer is refused rather than read: it is re-printed whole, and the plug
        // keeps only its start.
        qint64 maxAnswerBytes = defaultMaxAnswerBytes;
    };
    static constexpr qint64 defaultMaxAnswerBytes = 16'000'000;

    struct Answer {
        int status = 0;
        QString text;
    };

    // Where a connection's cluster is, before any SSH hop: a scheme written in the host wins over
    // the TLS switch; port 0 is the kind's default; no host is 127.0.0.1.
    struct Address {
        QString scheme;
        QString host;
        qint64 port = 0;
        bool operator==(const Address&) const = default;
    };
    static Address address(const Connection& connection);

    explicit SearchClusterClient(Options options);

    // Any HTTP status is an answer. Throws ToolError: "Bad path <path>.", the network layer's
    // text, the tunnel's text, the keyring's sentence, or answerTooLargeText.
    QCoro::Task<Answer> request(Connection connection, QString method, QString path,
                                std::optional<QString> body) const;

    static QString badPathText(const QString& path);
    static QString answerTooLargeText(const QString& connectionName, qint64 maxBytes);

private:
    Options m_options;
};

} // namespace tmk
