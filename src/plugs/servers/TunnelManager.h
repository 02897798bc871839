#pragma once

#include "plugs/servers/SSHEndpoint.h"
#include "tools/TunnelOpener.h"
#include "tools/Tunnels.h"

#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QProcess;

namespace tmk {

class Store;
class TunnelAttempt;

// Shared local port forwards ("ssh -N -L") for databases, caches and search clusters behind an
// SSH hop: one ssh process per hop and target, checked for readiness, closed when idle and at
// quit. Lives on the main thread; closeIdle and closeAll may be called from any thread and
// post their work there.
class TunnelManager : public QObject, public Tunnels, public TunnelOpener {
    Q_OBJECT
public:
    struct Options {
        double deadlineSeconds = 15;        // a forward not answering by then has failed
        std::function<QDateTime()> clock;   // empty: the system clock
        Store* store = nullptr;             // where hops are looked up; null: Store::shared()
        std::function<quint16()> localPort; // the port each forward listens on; empty: freeLocalPort()
    };

    TunnelManager();
    explicit TunnelManager(Options options, QObject* parent = nullptr);
    ~TunnelManager() override;

    // The app's one instance, made on first use on the main thread and kept until exit.
    static TunnelManager& shared();

    // The local port that reaches host:port through the endpoint's server. Throws SSHError.
    QCoro::Task<quint16> open(SSHEndpoint endpoint, Connection sshConnection, QString host, quint16 port);
    // For the plugs behind a hop: the hop's endpoint, then the forward. Throws TunnelError.
    QCoro::Task<quint16> open(Connection target, Connection hop, QString host, quint16 port) override;

    QFuture<void> closeIdle(double seconds) override;
    QFuture<void> closeAll() override;
    void removeSSHKeyFolder() override;

    // A port on 127.0.0.1 free right now; throws SSHError "No free local port.".
    static quint16 freeLocalPort();
    // The arguments of the forward's ssh.
    static QStringList forwardArguments(const SSHEndpoint& endpoint, quint16 local, const QString& host, quint16 port);

    // The pids of the ssh processes the table holds, running or not.
    QList<qint64> processIds() const;
    int count() const { return int(m_tunnels.size()); }

private:
    struct Tunnel;

    QCoro::Task<quint16> launch(SSHEndpoint endpoint, QString key, QString host, quint16 port);
    // One ssh on one local port; none when another program took the port first and retry is set.
    QCoro::Task<std::optional<quint16>> launchOn(quint16 local, SSHEndpoint endpoint, QString key, QString host,
                                                 quint16 port, bool retry);
    QDateTime now() const;
    // Ends the processes (SIGTERM, SIGKILL 2 s later) and finishes the promise when all have.
    void endProcesses(QList<QProcess*> processes, std::shared_ptr<class QPromise<void>> done);

    Options m_options;
    QHash<QString, std::shared_ptr<Tunnel>> m_tunnels;
    QHash<QString, std::shared_ptr<TunnelAttempt>> m_attempts;
    QSet<QProcess*> m_ending; // told to end, not yet ended
};

} // namespace tmk
