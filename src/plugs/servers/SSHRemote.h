#pragma once

#include "platform/ProcessRunner.h"
#include "plugs/servers/SSHEndpoint.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace tmk {

// The file operations on a saved server, each one ssh or scp child process on the server's
// endpoint, with the remote path shell-quoted. Failures throw SSHError::failed with the remote
// side's message. No state; any number may run at once. Main thread.
class SSHRemote {
public:
    SSHRemote() = delete;

    // Base64 of a file past this would not be kept for undo (about 5.25 MB of file).
    static constexpr qint64 snapshotLimit = 7'000'000;
    static constexpr qint64 outputCap = 2'000'000;

    struct ReadResult {
        QString text;
        bool truncated = false;
    };

    static QCoro::Task<void> writeFile(SSHEndpoint endpoint, QString path, QByteArray content);
    static QCoro::Task<void> removeFile(SSHEndpoint endpoint, QString path);
    // At most maxBytes bytes of the file's start, and whether the file goes on past them.
    static QCoro::Task<ReadResult> readFile(SSHEndpoint endpoint, QString path, qint64 maxBytes);
    // The file's bytes in base64 without line breaks, or none when no file is there.
    static QCoro::Task<std::optional<QString>> snapshot(SSHEndpoint endpoint, QString path);
    // scp from source to target ("<destination>:<path>" for the remote side); never throws.
    static QCoro::Task<ProcessRunner::Result> copy(SSHEndpoint endpoint, QString source, QString target, double timeout);
    static QStringList copyArguments(const SSHEndpoint& endpoint, const QString& source, const QString& target);

    // The remote commands, for a path as given.
    static QString readCommand(const QString& path, qint64 maxBytes);
    static QString snapshotCommand(const QString& path);

    // ssh's own line when two first runs race to become the control master; it carries on.
    static QString withoutControlSocketNotice(const QString& stderr);
};

} // namespace tmk
