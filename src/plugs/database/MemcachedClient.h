#pragma once

#include "state/Connection.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QLoggingCategory>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

namespace tmk {

class Store;
class TunnelOpener;

Q_DECLARE_LOGGING_CATEGORY(lcMemcached)

// Sends one line of the Memcached text protocol (and, for storage commands, one data block) to a
// saved connection's server and returns the reply: one TCP connection per exchange, read until
// the reply is complete, the server closes, 8,000,000 bytes have come or the time-out strikes.
// No pooling, no authentication, no TLS. Main thread: one socket and one timer per exchange on
// the event loop, and a reply that is answered exactly once.
class MemcachedClient {
public:
    struct Options {
        const Store* store = nullptr;           // null: Store::shared(), for the SSH hop
        std::shared_ptr<TunnelOpener> tunnels;  // null: TunnelOpener::none()
        std::chrono::milliseconds timeout{15000};
    };

    static constexpr qsizetype replyCap = 8'000'000;
    static inline const QString timeoutText = QStringLiteral("Memcached did not answer within 15 seconds.");

    MemcachedClient();
    explicit MemcachedClient(Options options);

    // The line gets CR LF, and a value (taken as it is) its own CR LF. Throws ToolError for a
    // TLS connection, a port above 65535, a failed hop or exchange.
    QCoro::Task<QString> send(Connection connection, QString line, std::optional<QString> value);
    // The same, with the reply's bytes as they came.
    QCoro::Task<QByteArray> sendBytes(Connection connection, QString line, std::optional<QString> value);
    // Where the exchange goes: the saved address, or 127.0.0.1 and the forward of an SSH hop
    // that still exists.
    QCoro::Task<std::pair<QString, quint16>> address(Connection connection);

    QCoro::Task<QString> exchange(QString host, quint16 port, QByteArray payload);
    QCoro::Task<QByteArray> exchangeBytes(QString host, quint16 port, QByteArray payload);

    // "<name> asks for TLS, which Tandemark's Memcached client doesn't speak. …"
    static QString noTlsText(const QString& name);

private:
    Options m_options;
};

// Whether the bytes so far are a whole reply: they end with CR LF, every data block that a
// VALUE (or meta VA) header announced has come with its CR LF, and the last line outside the
// blocks ends a reply (END, STORED, an error, VERSION, a number, a meta status, ...).
bool memcachedReplyComplete(QByteArrayView buffer);

// The first item of a get reply: its flags and exactly its announced bytes. none when the reply
// holds no VALUE line; `whole` false when the block was cut short.
struct MemcachedItem {
    quint32 flags = 0;
    QByteArray data;
    bool whole = false;
};
std::optional<MemcachedItem> firstMemcachedItem(QByteArrayView reply);

} // namespace tmk
