#pragma once

#include "platform/HostResolver.h"
#include "state/Connection.h"

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace tmk {

// Which hosts the web tools may open: public ones, and private ones (this computer, the local
// network, cloud metadata) only when a saved connection names them. Main thread.
class WebAddressPolicy {
public:
    using Connections = std::function<QList<Connection>()>; // the saved, not deleted ones

    // Loopback, unspecified, 10/8, 172.16/12, 192.168/16, link-local, 100.64/10, fc00::/7,
    // multicast, broadcast and 240/4; an IPv4-mapped address by the IPv4 inside.
    static bool isPrivate(const QHostAddress& address);
    // Lower case, no brackets, no trailing dot.
    static QString normalHost(const QString& host);
    // The host part of a connection's host text: no scheme, port or path.
    static QString connectionHost(const QString& hostText);
    static bool namedByConnection(const QString& host, const QList<Connection>& connections);
    static QString refusal(const QString& host);

    enum class Quick { Admitted, Refused, NeedsLookup };
    // Literals and "localhost" names are judged without a lookup.
    static Quick judgeWithoutLookup(const QString& host, const QList<Connection>& connections);

    struct Verdict {
        bool refused = false;
        QList<QHostAddress> addresses; // what to connect to, when admitted and resolved
        QString lookupError;           // the resolver's text when the name did not resolve
    };

    WebAddressPolicy(std::shared_ptr<HostResolver> resolver, Connections connections);

    // Judges a host, resolving a name and judging every answer; a named host is admitted with
    // whatever it resolves to.
    QCoro::Task<Verdict> judge(QString host) const;

    QList<Connection> connections() const { return m_connections ? m_connections() : QList<Connection>{}; }
    HostResolver& resolver() const { return *m_resolver; }

private:
    std::shared_ptr<HostResolver> m_resolver;
    Connections m_connections;
};

} // namespace tmk
