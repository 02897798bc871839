/*
 * Provides tests with a real S3 gateway by running a one-machine Ceph cluster from the installed
 * programs. The start goes strictly in sequence, as each step needs the one before: configuration
 * and keys, monitor, OSD, gateway, and then a user whose keys complete the endpoint. Daemons are
 * kept in the order they were started and signalled in reverse. Tests get the endpoint through
 * shared(), which settles once per process whether to use a gateway described in a state file, a
 * cluster of its own or none.
 */
#include "support/CephS3Server.h"

#include "support/TestCertificate.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUuid>

#include <csignal>

namespace tmk::test {

namespace {

quint16 freePort()
{
    // Port 0 lets the system choose. The port is released again on return, so it is only likely,
    // not certain, to be free when a daemon binds it.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// Runs a helper to its end; false with its words in `error`.
bool runTool(const QString& program, const QStringList& arguments, QString* error, QByteArray* output = nullptr,
             int timeoutMs = 60000)
{
    QProcess p;
    p.start(program, arguments);
    const bool ok = p.waitForFinished(timeoutMs) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    // Reading empties the buffer, so the text is taken once and then serves both the caller and
    // the error message.
    const QByteArray out = p.readAllStandardOutput();
    if (output)
        *output = out;
    if (!ok && error)
        *error = program + QStringLiteral(" failed: ") + QString::fromUtf8(p.readAllStandardError() + out).left(2000);
    return ok;
}

bool answersHttp(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(1000))
        return false;
    socket.write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QByteArray got;
    while (socket.waitForReadyRead(2000)) {
        got += socket.readAll();
        if (got.contains("\r\n"))
            break;
    }
    // The status must be 200: a gateway that accepts connections but still answers with an error
    // is not ready yet.
    return got.startsWith("HTTP/1.1 200");
}

} // namespace

QJsonObject CephS3Endpoint::toJson() const
{
    return {{"endpoint", endpoint}, {"tlsEndpoint", tlsEndpoint}, {"caFile", caFile}, {"accessKey", accessKey},
            {"secretKey", secretKey}};
}

CephS3Endpoint CephS3Endpoint::fromJson(const QJsonObject& o)
{
    // The values go in by position, so this order must follow the order of the struct's fields. A
    // missing key becomes an empty string, which callers catch with isValid().
    return {o.value("endpoint").toString(), o.value("tlsEndpoint").toString(), o.value("caFile").toString(),
            o.value("accessKey").toString(), o.value("secretKey").toString()};
}

CephS3Cluster::CephS3Cluster() = default;

CephS3Cluster::~CephS3Cluster()
{
    stop();
}

void CephS3Cluster::stop()
{
    // The last started goes first: gateway, OSD, monitor.
    for (auto it = m_daemons.rbegin(); it != m_daemons.rend(); ++it)
        (*it)->signal(SIGTERM);
    // A second pass, so that all daemons shut down at the same time while the first is waited for.
    // One that needs more than 2 s is killed.
    for (auto it = m_daemons.rbegin(); it != m_daemons.rend(); ++it) {
        if (!(*it)->wait(std::chrono::seconds(2))) {
            (*it)->signal(SIGKILL);
            (*it)->wait(std::chrono::seconds(5));
        }
    }
    m_daemons.clear();
}

bool CephS3Cluster::daemon(const QString& program, const QStringList& arguments, QString* error)
{
    auto child = std::make_unique<ChildProcess>();
    ChildProcess::Options options;
    options.outputFile = m_folder + QStringLiteral("/log/") + QFileInfo(program).fileName() + QStringLiteral(".out");
    options.endWithParent = true;
    if (!child->start(program, arguments, options)) {
        *error = QStringLiteral("could not start ") + program;
        return false;
    }
    // stop() relies on this order, so daemons must be added as they are started.
    m_daemons.push_back(std::move(child));
    return true;
}

bool CephS3Cluster::start(const QString& folder, QString* error)
{
    // From here on `error` must not be null, as several steps write to it directly. After a
    // failure the daemons already started stay in the list until stop() or the destructor ends
    // them.
    m_folder = folder;
    const QString d = folder;
    // "ceph-a" and "ceph-0" are what $cluster-$id in the configuration gives for monitor a and OSD
    // 0; the programs look for their data there.
    for (const char* sub : {"run", "log", "mon/ceph-a", "osd/ceph-0", "rgw", "tls"})
        QDir().mkpath(d + QLatin1Char('/') + QLatin1String(sub));
    const TestCertificate certificate = TestCertificate::make(d + QStringLiteral("/tls"));
    if (!certificate.isValid()) {
        *error = QStringLiteral("no test certificate");
        return false;
    }
    const quint16 monPort = freePort(), httpPort = freePort(), httpsPort = freePort();
    const QString fsid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString conf = d + QStringLiteral("/ceph.conf");
    QFile file(conf);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("cannot write ") + conf;
        return false;
    }
    // Ceph fills in $name itself: for client.rgw the keyring is client.rgw.keyring in this folder,
    // so the key files made below must keep that pattern. Objects live in memory, at most 1 GiB
    // (1073741824 bytes). Ceph normally wants several copies on different hosts; pool size 1, min
    // size 1 and chooseleaf type 0 let a single OSD satisfy every pool.
    const QString text = QStringLiteral(R"([global]
fsid = %1
mon host = v2:127.0.0.1:%2
mon initial members = a
auth cluster required = cephx
auth service required = cephx
auth client required = cephx
keyring = %3/$name.keyring
run dir = %3/run
admin socket = %3/run/$name.asok
log file = %3/log/$name.log
pid file = %3/run/$name.pid
mon data = %3/mon/$cluster-$id
osd data = %3/osd/$cluster-$id
osd objectstore = memstore
memstore device bytes = 1073741824
osd pool default size = 1
osd pool default min size = 1
osd pool default pg num = 8
osd pool default pgp num = 8
mon max pg per osd = 1000
osd crush chooseleaf type = 0
mon allow pool size one = true
mon warn on pool no redundancy = false
mon data avail crit = 0
mon data avail warn = 0
ms bind ipv6 = false
public addr = 127.0.0.1
[client.rgw]
rgw frontends = beast endpoint=127.0.0.1:%4 ssl_endpoint=127.0.0.1:%5 ssl_certificate=%6 ssl_private_key=%7
rgw data = %3/rgw
)")
                             .arg(fsid)
                             .arg(monPort)
                             .arg(d)
                             .arg(httpPort)
                             .arg(httpsPort)
                             .arg(certificate.certificate, certificate.key);
    file.write(text.toUtf8());
    // Closing writes out what is buffered; the tools below read the file from their own processes.
    file.close();

    const QString authtool = QStringLiteral("/usr/bin/ceph-authtool");
    const QString monKeyring = d + QStringLiteral("/mon.a.keyring");
    if (!runTool(authtool, {"--create-keyring", monKeyring, "--gen-key", "-n", "mon.", "--cap", "mon", "allow *"}, error))
        return false;
    const struct {
        const char* name;
        QStringList caps;
    } keys[] = {
        {"client.admin", {"--cap", "mon", "allow *", "--cap", "osd", "allow *", "--cap", "mgr", "allow *"}},
        {"osd.0", {"--cap", "mon", "allow profile osd", "--cap", "osd", "allow *", "--cap", "mgr", "allow profile osd"}},
        {"client.rgw", {"--cap", "mon", "allow rw", "--cap", "osd", "allow rwx"}},
    };
    // Each key goes into a file for its owner and into the monitor's keyring. The monitor takes
    // its first set of keys from that keyring at --mkfs, so the imports must be done by then.
    for (const auto& key : keys) {
        const QString keyring = d + QLatin1Char('/') + QLatin1String(key.name) + QStringLiteral(".keyring");
        if (!runTool(authtool, QStringList{"--create-keyring", keyring, "--gen-key", "-n", key.name} + key.caps, error)
            || !runTool(authtool, {monKeyring, "--import-keyring", keyring}, error))
            return false;
    }
    const QString monmap = d + QStringLiteral("/monmap");
    // The monitor map carries the same fsid as the configuration. The store has to be made before
    // the daemon opens it, and -f keeps the daemon in the foreground, so the child's pid is the
    // one to signal.
    if (!runTool(QStringLiteral("/usr/bin/monmaptool"),
                 {"--create", "--fsid", fsid, "--addv", "a", QStringLiteral("[v2:127.0.0.1:%1]").arg(monPort), monmap},
                 error)
        || !runTool(QStringLiteral("/usr/bin/ceph-mon"),
                    {"-c", conf, "--mkfs", "-i", "a", "--monmap", monmap, "--keyring", monKeyring}, error)
        || !daemon(QStringLiteral("/usr/bin/ceph-mon"), {"-c", conf, "-f", "-i", "a"}, error))
        return false;
    const QString osdUuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // This needs the running monitor, and the tool's own time limit bounds the wait for it. The
    // first OSD of a new cluster gets number 0, which the -i 0 below and the osd.0 key count on.
    if (!runTool(QStringLiteral("/usr/bin/ceph"), {"-c", conf, "osd", "create", osdUuid}, error)
        || !runTool(QStringLiteral("/usr/bin/ceph-osd"), {"-c", conf, "-i", "0", "--mkfs", "--osd-uuid", osdUuid}, error)
        || !daemon(QStringLiteral("/usr/bin/ceph-osd"), {"-c", conf, "-f", "-i", "0"}, error)
        || !daemon(QStringLiteral("/usr/bin/radosgw"), {"-c", conf, "-f", "-n", "client.rgw"}, error))
        return false;

    const QDeadlineTimer deadline(std::chrono::seconds(60));
    while (!answersHttp(httpPort)) {
        if (deadline.hasExpired()) {
            *error = QStringLiteral("the gateway did not answer within 60 s; see ") + d + QStringLiteral("/log");
            return false;
        }
        QThread::msleep(250);
    }
    QByteArray user;
    const QString uid = QStringLiteral("tmk-") + QString::number(QRandomGenerator::global()->generate(), 16);
    if (!runTool(QStringLiteral("/usr/bin/radosgw-admin"),
                 {"-c", conf, "-n", "client.admin", "user", "create", "--uid", uid, "--display-name", uid}, error, &user))
        return false;
    // Output that is not the expected JSON gives empty objects all the way down, so both keys end
    // up empty and the check below reports it.
    const QJsonObject key = QJsonDocument::fromJson(user).object().value("keys").toArray().first().toObject();
    m_endpoint.endpoint = QStringLiteral("http://127.0.0.1:%1").arg(httpPort);
    m_endpoint.tlsEndpoint = QStringLiteral("https://localhost:%1").arg(httpsPort);
    m_endpoint.caFile = certificate.certificate;
    m_endpoint.accessKey = key.value("access_key").toString();
    m_endpoint.secretKey = key.value("secret_key").toString();
    if (!m_endpoint.isValid()) {
        *error = QStringLiteral("radosgw-admin gave no keys");
        return false;
    }
    return true;
}

QString CephS3Server::stateFile()
{
    return QStringLiteral(TMK_BINARY_DIR "/test-servers/ceph/s3.json");
}

const CephS3Endpoint* CephS3Server::shared(QString* problem)
{
    static CephS3Endpoint endpoint;
    static QString why;
    static bool tried = false;
    static std::unique_ptr<QTemporaryDir> folder;
    static std::unique_ptr<CephS3Cluster> own;
    if (!tried) {
        // Set before the attempt, so a failure is kept with its reason and not tried again by each
        // test.
        tried = true;
        QFile state(stateFile());
        // A state file that can be opened decides the matter: if its content is unusable, no
        // cluster is started in its place.
        if (state.open(QIODevice::ReadOnly)) {
            endpoint = CephS3Endpoint::fromJson(QJsonDocument::fromJson(state.readAll()).object());
            if (!endpoint.isValid())
                why = stateFile() + QStringLiteral(" does not describe a gateway");
        } else if (!QFile::exists(QStringLiteral("/usr/bin/radosgw"))) {
            why = QStringLiteral("radosgw is not installed (scripts/deps installs it)");
        } else {
            folder = std::make_unique<QTemporaryDir>();
            own = std::make_unique<CephS3Cluster>();
            if (own->start(folder->path(), &why))
                endpoint = own->endpoint();
            // Stopped at exit, by pid, with the folder.
            std::atexit([] {
                // The daemons go first, as they still write logs and sockets into the folder that
                // is removed next.
                own.reset();
                folder.reset();
            });
        }
    }
    // Written on success too, where the reason is empty, so an old text in the caller's string
    // does not remain.
    if (problem)
        *problem = why;
    return endpoint.isValid() ? &endpoint : nullptr;
}

} // namespace tmk::test
