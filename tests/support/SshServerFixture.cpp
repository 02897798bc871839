/*
 * Runs real sshd daemons on loopback and prepares the keys, users and client configs that reach
 * them. SshTestbed::start makes the keys first, then authorized_keys and any password users, then
 * the daemons that read them, and last the ssh configs, which need the daemons' ports. Each
 * SshServer writes its own config and takes its log file as the sign that it is ready. Stopping
 * goes the other way: control masters, daemons, users.
 */
#include "support/SshServerFixture.h"

#include "platform/PlatformPaths.h"
#include "support/FreePort.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <QUuid>

#include <chrono>
#include <csignal>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tmk::test {

namespace {

using namespace std::chrono_literals;

constexpr int kStartMs = 10000;

bool runTool(const QString& program, const QStringList& arguments, QString* error = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // A tool that asks a question reads end of input instead of waiting for an answer.
    process.closeWriteChannel();
    // A tool still running after 30 seconds is killed; its exit status is then CrashExit, so the
    // result is false.
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(2000);
    }
    const bool ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (!ok && error)
        *error = program + QStringLiteral(": ") + QString::fromUtf8(process.readAll()).trimmed();
    return ok;
}

bool writeText(const QString& path, const QByteArray& text, QFile::Permissions mode)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        return false;
    file.close();
    return file.setPermissions(mode);
}

// A file that cannot be opened reads as empty, so polling a log that does not exist yet simply
// finds nothing.
QByteArray readText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Alive and not a zombie waiting for a parent that is not this process.
bool processAlive(pid_t pid)
{
    if (pid <= 0)
        return false;
    const QByteArray stat = readText(QStringLiteral("/proc/%1/stat").arg(pid));
    // The state letter follows the program name in parentheses, and that name may itself hold
    // spaces or parentheses, so the last ")" is the one to look for. In "412 (ssh) S 1" it is at
    // index 8 and the state at 10. A process that is gone gives empty text, an index of -1 and so
    // false.
    const qsizetype close = stat.lastIndexOf(')');
    return close > 0 && close + 2 < stat.size() && stat.at(close + 2) != 'Z';
}

} // namespace

SshServer::~SshServer() { stop(); }

bool SshServer::start(const QString& folder, const QString& name, const QStringList& allowUsers, bool passwords, QString* error)
{
    // Another test may take the probed port before the daemon binds it: try again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Each attempt probes for a new port. After five failures, error holds the reason of the
        // last one.
        if (startOnce(folder, name, allowUsers, passwords, error))
            return true;
    }
    return false;
}

bool SshServer::startOnce(const QString& folder, const QString& name, const QStringList& allowUsers, bool passwords, QString* error)
{
    stop();
    const QString own = folder + QLatin1Char('/') + name;
    QDir().mkpath(own);
    m_port = freeLoopbackPort();
    if (m_port == 0) {
        *error = QStringLiteral("no free port");
        return false;
    }
    m_logPath = own + QStringLiteral("/sshd.log");
    // An old log could show an earlier run's messages and would add its logins to acceptedLogins.
    QFile::remove(m_logPath);
    const QString config = own + QStringLiteral("/sshd_config");
    // %2 is the folder the daemons share, with the host key and authorized_keys; %3 is this
    // daemon's own. StrictModes is off because sshd would otherwise check owner and modes along
    // the path to the key file, which here lies in a temporary folder.
    const QByteArray text = QStringLiteral(
        "ListenAddress 127.0.0.1\n"
        "Port %1\n"
        "HostKey %2/host_key\n"
        "PidFile %3/sshd.pid\n"
        "AuthorizedKeysFile %2/authorized_keys\n"
        "Subsystem sftp internal-sftp\n"
        "AllowTcpForwarding yes\n"
        "UsePAM no\n"
        "StrictModes no\n"
        "PasswordAuthentication %5\n"
        "KbdInteractiveAuthentication no\n"
        "MaxSessions 100\n"
        "MaxStartups 100:30:200\n"
        "AllowUsers %4\n")
                                .arg(m_port)
                                .arg(folder, own, allowUsers.join(QLatin1Char(' ')), passwords ? QStringLiteral("yes") : QStringLiteral("no"))
                                .toUtf8()
        // bash reads ~/.bashrc for a command over ssh only at nesting level one: the remote
        // commands see this machine's sshd, not whatever the test user's dotfiles print. sshd
        // keeps only the first SetEnv line, so both variables share it.
        + "SetEnv SHLVL=1" + (m_remotePath.isEmpty() ? QByteArray() : " PATH=" + m_remotePath.toUtf8()) + '\n';
    if (!writeText(config, text, QFile::ReadOwner | QFile::WriteOwner)) {
        *error = QStringLiteral("could not write ") + config;
        return false;
    }
    // As root sshd needs its privilege separation folder; Debian makes it only when the
    // system service starts.
    if (::geteuid() == 0 && !QFileInfo::exists(QStringLiteral("/run/sshd")))
        ::mkdir("/run/sshd", 0755);

    // -D keeps sshd in the foreground, so the child's pid is the daemon's own and stop can signal
    // it. -e sends its log to standard error, which ends up in the output file that the loop below
    // reads.
    m_child = std::make_unique<ChildProcess>();
    ChildProcess::Options options;
    options.outputFile = m_logPath;
    options.workingDirectory = own;
    options.endWithParent = true;
    // sshd re-executes itself for every connection, so it is started by its full path.
    if (!m_child->start(QStringLiteral("/usr/sbin/sshd"), {QStringLiteral("-D"), QStringLiteral("-e"), QStringLiteral("-f"), config}, options)) {
        *error = QStringLiteral("could not start /usr/sbin/sshd (scripts/deps installs it)");
        m_child.reset();
        return false;
    }
    // The full stop after the port is part of the match: without it, port 4022 would also match a
    // line for port 40221.
    const QByteArray ready = QStringLiteral("Server listening on 127.0.0.1 port %1.").arg(m_port).toUtf8();
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < kStartMs) {
        if (readText(m_logPath).contains(ready))
            return true;
        // A daemon that has already exited, for example because its port was taken, ends the
        // attempt at once instead of using up the whole time limit. The end of its log goes into
        // the reason.
        if (const std::optional<int> code = m_child->wait(0ms)) {
            *error = QStringLiteral("sshd exited with %1: %2").arg(*code).arg(QString::fromUtf8(readText(m_logPath).right(600)));
            m_child.reset();
            return false;
        }
        QThread::msleep(10);
    }
    *error = QStringLiteral("sshd did not listen in time: ") + QString::fromUtf8(readText(m_logPath).right(600));
    stop();
    return false;
}

void SshServer::stop()
{
    // Stopping twice, or before any start, does nothing. The port and log path are kept, so log()
    // and acceptedLogins() still work afterwards.
    if (!m_child)
        return;
    m_child->signal(SIGTERM);
    if (!m_child->wait(5s)) {
        m_child->signal(SIGKILL);
        m_child->wait(5s);
    }
    m_child.reset();
}

QString SshServer::log() const { return QString::fromUtf8(readText(m_logPath)); }

int SshServer::acceptedLogins() const
{
    // The multiline option lets ^ match at the start of every line, not just at the start of the
    // log.
    static const QRegularExpression accepted(QStringLiteral("^Accepted "), QRegularExpression::MultilineOption);
    int count = 0;
    auto it = accepted.globalMatch(log());
    while (it.hasNext()) {
        it.next();
        ++count;
    }
    return count;
}

SshTestbed::SshTestbed()
{
    const passwd* entry = ::getpwuid(::getuid());
    m_user = entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

SshTestbed::~SshTestbed() { stop(); }

bool SshTestbed::isRoot() { return ::geteuid() == 0; }

// After a failure, whatever was already made stays until stop or the destructor.
bool SshTestbed::start(int daemons, int passwordUsers, QString* error)
{
    if (!m_dir.isValid()) {
        *error = QStringLiteral("no temporary folder");
        return false;
    }
    const QString dir = m_dir.path();
    // Throwaway users must reach their homes in here.
    ::chmod(QFile::encodeName(dir).constData(), 0711);
    // Only client_key's public half goes into authorized_keys; refused_key is refused because it
    // is never listed there.
    for (const char* key : {"host_key", "client_key", "refused_key"}) {
        if (!runTool(QStringLiteral("/usr/bin/ssh-keygen"),
                {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"), QStringLiteral("-N"), QString(),
                 QStringLiteral("-C"), QString::fromLatin1(key), QStringLiteral("-f"), dir + QLatin1Char('/') + QLatin1String(key)},
                error))
            return false;
    }
    // sshd reads this file as the user who is logging in, so throwaway users need read permission
    // for others.
    if (!writeText(dir + QStringLiteral("/authorized_keys"), readText(dir + QStringLiteral("/client_key.pub")),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther)) {
        *error = QStringLiteral("could not write authorized_keys");
        return false;
    }
    QStringList allow{m_user};
    // Without root the loop never runs: passwordUsers() stays empty and the daemons start with
    // password logins off.
    for (int i = 0; i < passwordUsers && isRoot(); ++i) {
        ThrowawayUser::Options options;
        options.shell = QStringLiteral("/bin/sh");
        options.home = dir + QStringLiteral("/home-%1").arg(i);
        auto user = std::make_unique<ThrowawayUser>(options);
        // Id128 writes the UUID as 32 hex digits without braces or dashes.
        const QByteArray password = QUuid::createUuid().toByteArray(QUuid::Id128);
        if (!user->made() || !user->setPassword(password)) {
            *error = QStringLiteral("could not make a throwaway user");
            return false;
        }
        // AllowUsers is written when a daemon starts, so every name has to be in the list before
        // the loop below.
        allow << user->name();
        m_passwordUsers.append({user->name(), password});
        m_users.push_back(std::move(user));
    }
    for (int i = 0; i < daemons; ++i) {
        auto daemon = std::make_unique<SshServer>();
        daemon->setRemotePath(m_remotePath);
        if (!daemon->start(dir, QStringLiteral("sshd%1").arg(i), allow, !m_passwordUsers.isEmpty(), error))
            return false;
        m_daemons.push_back(std::move(daemon));
    }
    writeConfigs();
    return true;
}

void SshTestbed::stop()
{
    // The masters hold connections to the daemons, so they go first. The users go last, once no
    // daemon is left to serve their sessions.
    stopControlMasters();
    for (auto& daemon : m_daemons)
        daemon->stop();
    m_daemons.clear();
    m_users.clear();
}

QString SshTestbed::clientKeyPath() const { return m_dir.filePath(QStringLiteral("client_key")); }
QByteArray SshTestbed::clientKeyText() const { return readText(clientKeyPath()); }
QByteArray SshTestbed::refusedKeyText() const { return readText(m_dir.filePath(QStringLiteral("refused_key"))); }
QString SshTestbed::configPath() const { return m_dir.filePath(QStringLiteral("ssh_config")); }
QString SshTestbed::configWithoutKeyPath() const { return m_dir.filePath(QStringLiteral("ssh_config_nokey")); }

void SshTestbed::addAlias(const QString& alias, int daemon)
{
    m_aliases.append({alias, daemon});
    writeConfigs();
}

void SshTestbed::writeConfigs()
{
    QByteArray hosts;
    // ssh keeps the first value it finds for an option, so the alias blocks come before "Host *".
    // An alias "jump" for a daemon on port 40022 becomes "Host jump" with that port. at() throws
    // for an index without a daemon, so aliases can be added only after start.
    for (const auto& [alias, index] : std::as_const(m_aliases)) {
        hosts += QStringLiteral("Host %1\n  HostName 127.0.0.1\n  Port %2\n  User %3\n")
                     .arg(alias)
                     .arg(m_daemons.at(size_t(index))->port())
                     .arg(m_user)
                     .toUtf8();
    }
    const QString dir = m_dir.path();
    const QByteArray common = QStringLiteral("Host *\n  UserKnownHostsFile %1/known_hosts\n  IdentityAgent none\n").arg(dir).toUtf8();
    const QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner;
    writeText(configPath(), hosts + common + QStringLiteral("  IdentityFile %1/client_key\n").arg(dir).toUtf8(), mode);
    // Naming a key here also keeps ssh from trying its default key files in the user's home.
    writeText(configWithoutKeyPath(), hosts + common + QStringLiteral("  IdentityFile %1/refused_key\n").arg(dir).toUtf8(), mode);
}

void SshTestbed::stopControlMasters()
{
    const Result<QString> runtime = PlatformPaths::runtimeFolder();
    if (runtime)
        stopControlMasters(*runtime + QStringLiteral("/ssh"));
}

void SshTestbed::stopControlMasters(const QString& path)
{
    const QDir folder(path);
    static const QRegularExpression pidText(QStringLiteral("pid=(\\d+)"));
    // Qt lists sockets as system files, so without QDir::System the control sockets would not show
    // up.
    for (const QString& name : folder.entryList(QDir::System | QDir::Files | QDir::Hidden)) {
        const QString socket = folder.filePath(name);
        // The control path alone picks the master, and -F /dev/null keeps the user's own config
        // out. "master" fills the host argument that ssh demands; nothing connects to it.
        const QStringList control{QStringLiteral("-o"), QStringLiteral("ControlPath=") + socket, QStringLiteral("-F"), QStringLiteral("/dev/null")};
        QProcess check;
        check.setProcessChannelMode(QProcess::MergedChannels);
        check.start(QStringLiteral("/usr/bin/ssh"), control + QStringList{QStringLiteral("-O"), QStringLiteral("check"), QStringLiteral("master")});
        check.waitForFinished(10000);
        // A live master answers with text such as "Master running (pid=4711)", which gives 4711.
        // The pid has to be read before the exit request, since afterwards the socket may no
        // longer answer. Without a match it is -1, which processAlive reports as not alive, so
        // both the wait and the kill are skipped.
        const QRegularExpressionMatch match = pidText.match(QString::fromUtf8(check.readAll()));
        const pid_t pid = match.hasMatch() ? pid_t(match.captured(1).toInt()) : -1;
        runTool(QStringLiteral("/usr/bin/ssh"), control + QStringList{QStringLiteral("-O"), QStringLiteral("exit"), QStringLiteral("master")});
        QElapsedTimer timer;
        timer.start();
        // The exit request can return before the process is gone, so this waits up to five seconds
        // and then kills it.
        while (processAlive(pid) && timer.elapsed() < 5000)
            QThread::msleep(10);
        if (processAlive(pid))
            ::kill(pid, SIGKILL);
        // Clears a socket file that a dead or killed master left behind.
        QFile::remove(socket);
    }
}

} // namespace tmk::test
