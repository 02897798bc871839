#pragma once

#include "plugs/servers/SSHError.h"
#include "state/Connection.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace tmk {

class Store;

// How one saved SSH server is reached with the system's OpenSSH client: the destination word,
// the option words and the environment of every ssh and scp run for it. A plain value made
// afresh for each use. Also owns the small files the options point to: the control-socket
// folder, the askpass scripts and the key files. Main thread.
struct SSHEndpoint {
    QString destination;
    QStringList options;
    QMap<QString, QString> environment; // empty unless a password is used
    QString label;                      // the connection's name, for messages

    // Test hooks; empty in production. Set once at start-up, before any endpoint is made.
    struct Settings {
        QString sshProgram;  // empty: /usr/bin/ssh
        QString scpProgram;  // empty: /usr/bin/scp
        QString configFile;  // when set, "-F" and this file open every option list
    };
    static void configure(Settings settings);
    static QString sshProgram();
    static QString scpProgram();

    // Builds the endpoint of an ssh connection; `depth` counts jump hosts (callers pass 0).
    // Reads secrets from the keyring; throws SSHError.
    static QCoro::Task<SSHEndpoint> make(Connection connection, const Store& store, int depth = 0);

    // The control-socket folder when it is safe to use, else none.
    static std::optional<QString> controlDirectory();
    // The askpass script that prints the secret of `depth` ("askpass", then "askpass1" to
    // "askpass3") in the "bin" folder of the data folder; written when it differs.
    static QString askpassScript(const QString& dataFolder, int depth = 0);
    static QByteArray askpassText(int depth = 0);
    // The environment variable that holds the password of `depth`.
    static QString secretVariable(int depth = 0);
    // The folder of private key files taken from the vault (made when missing).
    static QString keyFolder();
    // Removes every key file left behind, keeping the folder.
    static void emptyKeyFolder();

    // The arguments of the standard invocation: options, destination, "--", the command.
    QStringList commandArguments(const QString& command) const;
};

// Deletes the key folder and everything in it; errors are ignored.
void removeSSHKeyFolder();

// The word as it may stand in a POSIX shell command line.
QString shellQuoted(const QString& word);

} // namespace tmk
