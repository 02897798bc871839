#include "plugs/servers/TunnelManager.h"

#include "platform/Json.h"
#include "platform/ProcessRunner.h"
#include "platform/TcpSocketOwner.h"
#include "state/Store.h"

#include <QHostAddress>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPromise>
#include <QTcpSocket>
#include <QTimer>

#include <qcoro/qcoroprocess.h>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>
#include <qcoro/qcoroabstractsocket.h>

#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tmk {

namespace {

Q_LOGGING_CATEGORY(lcTunnel, "tmk.tunnel")

constexpr int killDelayMs = 2000;
constexpr qsizetype stderrTail = 8192;
constexpr int portAttempts = 3;

bool ownListener(quint16 port, qint64 pid)
{
    const std::vector<tcpOwner::Entry> tables = tcpOwner::readTables();
    // Without the kernel's tables nothing can be told; the probe's answer stands.
    return tables.empty() || tcpOwner::listenerHeldBy(tables, port, pid);
}

} // namespace

struct TunnelManager::Tunnel {
    QProcess* process = nullptr;
    quint16 localPort = 0;
    QDateTime lastUsed;
    std::shared_ptr<QByteArray> errors = std::make_shared<QByteArray>();

    bool running() const { return process && process->state() != QProcess::NotRunning; }
};

// One open in progress for a key; later opens for the key wait for it.
class TunnelAttempt : public QObject {
    Q_OBJECT
public:
    quint16 port = 0;
    std::optional<SSHError> error;
    bool done = false;
    void settle()
    {
        done = true;
        Q_EMIT settled();
    }
Q_SIGNALS:
    void settled();
};

TunnelManager::TunnelManager() : TunnelManager(Options{}) {}

TunnelManager::TunnelManager(Options options, QObject* parent) : QObject(parent), m_options(std::move(options)) {}

TunnelManager::~TunnelManager()
{
    for (const auto& tunnel : std::as_const(m_tunnels)) {
        if (tunnel->process)
            tunnel->process->disconnect(this);
    }
}

TunnelManager& TunnelManager::shared()
{
    // Kept until exit: its processes must not be torn down after the application object.
    static TunnelManager* instance = new TunnelManager();
    return *instance;
}

QDateTime TunnelManager::now() const { return m_options.clock ? m_options.clock() : QDateTime::currentDateTimeUtc(); }

quint16 TunnelManager::freeLocalPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw SSHError::failed(QStringLiteral("No free local port."));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    ::close(fd);
    if (!ok)
        throw SSHError::failed(QStringLiteral("No free local port."));
    return ntohs(address.sin_port);
}

QStringList TunnelManager::forwardArguments(const SSHEndpoint& endpoint, quint16 local, const QString& host, quint16 port)
{
    QStringList arguments = endpoint.options;
    // A forward never uses or becomes a shared control connection.
    const qsizetype master = arguments.indexOf(QStringLiteral("ControlMaster=auto"));
    if (master >= 0)
        arguments[master] = QStringLiteral("ControlMaster=no");
    for (QString& word : arguments) {
        if (word.startsWith(QLatin1String("ControlPath="))) {
            word = QStringLiteral("ControlPath=none");
            break;
        }
    }
    arguments << QStringLiteral("-N") << QStringLiteral("-o") << QStringLiteral("ExitOnForwardFailure=yes") << QStringLiteral("-L")
              << QStringLiteral("127.0.0.1:%1:%2:%3").arg(local).arg(host).arg(port) << endpoint.destination;
    return arguments;
}

QCoro::Task<quint16> TunnelManager::open(Connection target, Connection hop, QString host, quint16 port)
{
    Store& store = m_options.store ? *m_options.store : Store::shared();
    Q_UNUSED(target);
    try {
        const SSHEndpoint endpoint = co_await SSHEndpoint::make(hop, store);
        co_return co_await open(endpoint, hop, host, port);
    } catch (const SSHError& e) {
        throw TunnelError(e.description());
    }
}

QCoro::Task<quint16> TunnelManager::open(SSHEndpoint endpoint, Connection sshConnection, QString host, quint16 port)
{
    const QString key = json::uuidText(sshConnection.id) + QLatin1Char('|') + host + QLatin1Char(':') + QString::number(port);
    if (const auto it = m_tunnels.constFind(key); it != m_tunnels.cend() && (*it)->running()) {
        (*it)->lastUsed = now();
        co_return (*it)->localPort;
    }
    // Two processes under one key would leave the first running for good: join the attempt.
    if (const auto it = m_attempts.constFind(key); it != m_attempts.cend()) {
        const std::shared_ptr<TunnelAttempt> attempt = *it;
        if (!attempt->done)
            co_await qCoro(attempt.get(), &TunnelAttempt::settled);
        if (attempt->error)
            throw *attempt->error;
        co_return attempt->port;
    }
    auto attempt = std::make_shared<TunnelAttempt>();
    m_attempts.insert(key, attempt);
    try {
        attempt->port = co_await launch(std::move(endpoint), key, host, port);
    } catch (const SSHError& e) {
        attempt->error = e;
    }
    m_attempts.remove(key);
    attempt->settle();
    if (attempt->error)
        throw *attempt->error;
    co_return attempt->port;
}

QCoro::Task<quint16> TunnelManager::launch(SSHEndpoint endpoint, QString key, QString host, quint16 port)
{
    // A port is free only when asked: another program can take it before ssh binds it, and ssh
    // then ends at once. The forward moves to another port; the last try's failure is the answer.
    for (int attempt = 1;; ++attempt) {
        const quint16 local = m_options.localPort ? m_options.localPort() : freeLocalPort();
        const std::optional<quint16> opened = co_await launchOn(local, endpoint, key, host, port, attempt < portAttempts);
        if (opened)
            co_return *opened;
    }
}

QCoro::Task<std::optional<quint16>> TunnelManager::launchOn(quint16 local, SSHEndpoint endpoint, QString key,
                                                            QString host, quint16 port, bool retry)
{
    auto tunnel = std::make_shared<Tunnel>();
    QProcess* process = new QProcess(this);
    tunnel->process = process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PATH"), ProcessRunner::searchPath());
    for (auto it = endpoint.environment.cbegin(); it != endpoint.environment.cend(); ++it)
        environment.insert(it.key(), it.value());
    process->setProcessEnvironment(environment);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    // ssh prints a line per refused channel for as long as the forward runs: keep a tail.
    const std::shared_ptr<QByteArray> errors = tunnel->errors;
    connect(process, &QProcess::readyReadStandardError, process, [process, errors] {
        *errors += process->readAllStandardError();
        if (errors->size() > stderrTail)
            errors->remove(0, errors->size() - stderrTail);
    });
    process->start(SSHEndpoint::sshProgram(), forwardArguments(endpoint, local, host, port));
    const bool started = co_await qCoro(process).waitForStarted(30000);
    if (!started) {
        const QString why = process->errorString();
        process->deleteLater();
        throw SSHError::failed(why);
    }
    qCDebug(lcTunnel) << "forward" << local << "through" << endpoint.label << "pid" << process->processId();

    const QDateTime deadline = now().addMSecs(qint64(m_options.deadlineSeconds * 1000));
    while (true) {
        if (now() >= deadline) {
            endProcesses({process}, nullptr);
            throw SSHError::failed(QStringLiteral("The SSH tunnel through %1 did not open within %2 seconds.")
                                       .arg(endpoint.label)
                                       .arg(m_options.deadlineSeconds));
        }
        if (process->state() == QProcess::NotRunning) {
            *errors += process->readAllStandardError();
            QString text = QString::fromUtf8(*errors).trimmed();
            process->deleteLater();
            // ssh's own words, in every locale (the reason after them is the system's).
            if (retry && text.contains(QLatin1String("cannot listen to port"))) {
                qCDebug(lcTunnel) << "port" << local << "was taken before ssh could listen on it";
                co_return std::nullopt;
            }
            if (text.isEmpty())
                text = QStringLiteral("no reason given");
            throw SSHError::failed(QStringLiteral("The SSH tunnel through %1 closed: %2").arg(endpoint.label, text));
        }
        QTcpSocket probe;
        probe.connectToHost(QHostAddress(QHostAddress::LocalHost), local);
        const bool connected = co_await qCoro(probe).waitForConnected(1000);
        probe.abort();
        // The probe may have reached another program on the port before ssh listens there.
        if (connected && process->state() != QProcess::NotRunning && ownListener(local, process->processId())) {
            tunnel->localPort = local;
            tunnel->lastUsed = now();
            if (const auto old = m_tunnels.value(key))
                endProcesses({old->process}, nullptr);
            m_tunnels.insert(key, tunnel);
            co_return local;
        }
        co_await QCoro::sleepFor(std::chrono::milliseconds(150));
    }
}

void TunnelManager::endProcesses(QList<QProcess*> processes, std::shared_ptr<QPromise<void>> done)
{
    processes.removeAll(nullptr);
    auto left = std::make_shared<int>(int(processes.size()));
    const auto finishOne = [left, done] {
        if (--*left == 0 && done)
            done->finish();
    };
    if (processes.isEmpty() && done)
        done->finish();
    for (QProcess* process : std::as_const(processes)) {
        if (process->state() == QProcess::NotRunning) {
            process->deleteLater();
            finishOne();
            continue;
        }
        // Deleted only once it has ended: QProcess's destructor would block to kill it.
        m_ending.insert(process);
        connect(process, &QProcess::finished, this, [this, process, finishOne] {
            m_ending.remove(process);
            process->deleteLater();
            finishOne();
        });
        QTimer::singleShot(killDelayMs, process, [process] {
            if (process->state() != QProcess::NotRunning)
                process->kill();
        });
        process->terminate();
    }
}

QFuture<void> TunnelManager::closeIdle(double seconds)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    QMetaObject::invokeMethod(this, [this, seconds, promise] {
        const QDateTime cutoff = now().addMSecs(-qint64(seconds * 1000));
        QList<QProcess*> ending;
        for (auto it = m_tunnels.begin(); it != m_tunnels.end();) {
            if ((*it)->lastUsed < cutoff || !(*it)->running()) {
                ending << (*it)->process;
                it = m_tunnels.erase(it);
            } else {
                ++it;
            }
        }
        endProcesses(ending, promise);
    }, Qt::QueuedConnection);
    return future;
}

QFuture<void> TunnelManager::closeAll()
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    QMetaObject::invokeMethod(this, [this, promise] {
        QList<QProcess*> ending;
        for (const auto& tunnel : std::as_const(m_tunnels))
            ending << tunnel->process;
        m_tunnels.clear();
        // Those already ending are waited for too, so nothing outlives the call.
        for (QProcess* process : std::as_const(m_ending)) {
            if (!ending.contains(process))
                ending << process;
        }
        endProcesses(ending, promise);
    }, Qt::QueuedConnection);
    return future;
}

void TunnelManager::removeSSHKeyFolder() { tmk::removeSSHKeyFolder(); }

QList<qint64> TunnelManager::processIds() const
{
    QList<qint64> pids;
    for (const auto& tunnel : std::as_const(m_tunnels)) {
        if (tunnel->process)
            pids << tunnel->process->processId();
    }
    return pids;
}

} // namespace tmk

#include "TunnelManager.moc"
