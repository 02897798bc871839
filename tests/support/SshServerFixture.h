#pragma once

#include "support/ChildProcess.h"
#include "support/ThrowawayUser.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace tmk::test {

// One real OpenSSH daemon on a free 127.0.0.1 port. Reads nothing in /etc/ssh: its config, host
// key, authorized_keys, pid file and log live in the folder it is given. Stopped by its pid.
class SshServer {
public:
    SshServer() = default;
    ~SshServer();
    SshServer(const SshServer&) = delete;
    SshServer& operator=(const SshServer&) = delete;

    // `folder` holds host_key and authorized_keys; the daemon's own files go in folder/<name>.
    // `passwords`: password logins are offered too.
    bool start(const QString& folder, const QString& name, const QStringList& allowUsers, bool passwords, QString* error);
    void stop();
    // Before start: the PATH of every session (SetEnv), so fake programs come first.
    void setRemotePath(const QString& path) { m_remotePath = path; }

    quint16 port() const { return m_port; }
    pid_t pid() const { return m_child ? m_child->pid() : -1; }
    QString log() const;
    // "Accepted ..." lines of the log: logins the daemon let in.
    int acceptedLogins() const;

private:
    bool startOnce(const QString& folder, const QString& name, const QStringList& allowUsers, bool passwords, QString* error);

    std::unique_ptr<ChildProcess> m_child;
    QString m_logPath;
    QString m_remotePath;
    quint16 m_port = 0;
};

// The daemons of one test and the client side that reaches them: a client key in
// authorized_keys, a known_hosts file and an ssh config for -F. Daemon 0 is the target; the
// others serve as jump hosts. As root, password cases get throwaway users with a home.
class SshTestbed {
public:
    SshTestbed();
    ~SshTestbed();

    // Starts `daemons` daemons; with `passwordUsers` (root only) that many throwaway users with
    // fresh passwords are made first and admitted too.
    bool start(int daemons, int passwordUsers, QString* error);
    // Before start: the PATH of the daemons' sessions; empty: sshd's own.
    void setRemotePath(const QString& path) { m_remotePath = path; }
    // Ends every control master of this process's control folder (checked by pid), then the
    // daemons by pid.
    void stop();

    SshServer& daemon(int index) { return *m_daemons.at(size_t(index)); }
    QString folder() const { return m_dir.path(); }
    QString user() const { return m_user; }
    // The private key that every daemon accepts, and its text for the vault.
    QString clientKeyPath() const;
    QByteArray clientKeyText() const;
    // A key no daemon accepts.
    QByteArray refusedKeyText() const;
    // The client config: known_hosts here, IdentityFile the client key, no agent.
    QString configPath() const;
    // The same without an accepted IdentityFile, so only the keys ssh is given are tried.
    QString configWithoutKeyPath() const;
    // Adds "Host <alias>" for a daemon to both configs.
    void addAlias(const QString& alias, int daemon);

    struct PasswordUser {
        QString name;
        QByteArray password;
    };
    const QList<PasswordUser>& passwordUsers() const { return m_passwordUsers; }

    static bool isRoot();

    // The control masters of this process: "ssh -O exit" on each socket, then wait for their pid.
    static void stopControlMasters();
    // The same for another process's control folder.
    static void stopControlMasters(const QString& folder);

private:
    void writeConfigs();

    QTemporaryDir m_dir;
    QString m_user;
    std::vector<std::unique_ptr<SshServer>> m_daemons;
    std::vector<std::unique_ptr<ThrowawayUser>> m_users;
    QList<PasswordUser> m_passwordUsers;
    QList<QPair<QString, int>> m_aliases;
    QString m_remotePath;
};

} // namespace tmk::test
