#pragma once

#include "state/Connection.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <stdexcept>

namespace tmk {

// A forward could not be had. what() is the sentence for the AI app, in UTF-8, passed on
// unchanged by whoever asked for the tunnel.
class TunnelError : public std::runtime_error {
public:
    explicit TunnelError(const QString& sentence) : std::runtime_error(sentence.toStdString()) {}
    QString text() const { return QString::fromUtf8(what()); }
};

// Opens, or reuses, a local port forward to host:port through a saved SSH connection, for the
// plugs that reach a server behind an SSH hop (databases, caches, search clusters). The SSH
// layer implements it; src/app/ hands it to the plugs. Main thread.
class TunnelOpener {
public:
    virtual ~TunnelOpener() = default;

    // The local port on 127.0.0.1 that reaches host:port through `hop`, on behalf of `target`
    // (the connection that goes through it, named in failures). Throws TunnelError.
    virtual QCoro::Task<quint16> open(Connection target, Connection hop, QString host, quint16 port) = 0;

    // Reaches nothing: every open fails with noHopText.
    static std::shared_ptr<TunnelOpener> none();

    // "<name> goes through the SSH connection <hop name>, which this build can't reach yet."
    static QString noHopText(const QString& targetName, const QString& hopName);
};

inline QString TunnelOpener::noHopText(const QString& targetName, const QString& hopName)
{
    return QStringLiteral("%1 goes through the SSH connection %2, which this build can't reach yet.")
        .arg(targetName, hopName);
}

inline std::shared_ptr<TunnelOpener> TunnelOpener::none()
{
    struct None final : TunnelOpener {
        QCoro::Task<quint16> open(Connection target, Connection hop, QString, quint16) override
        {
            throw TunnelError(noHopText(target.name, hop.name));
            co_return quint16{0};
        }
    };
    static const std::shared_ptr<TunnelOpener> instance = std::make_shared<None>();
    return instance;
}

} // namespace tmk
