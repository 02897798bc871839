#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tmk {

// The one place that starts a one-shot child program and collects what it prints. No instances:
// everything is static.
class ProcessRunner {
public:
    ProcessRunner() = delete;

    struct Result {
        // The exit code, or the signal's number when a signal ended the child; -1 when it could
        // not be started.
        int exitCode = 0;
        QString stdout;
        // When the child could not be started: the system's description of the failure.
        QString stderr;
        // The time-out fired while the child was still running, whatever happened after.
        bool timedOut = false;
        // Opt-in (`rawStdout`): standard output's bytes as they came, kept below the cap as bytes.
        QByteArray stdoutBytes;
        // Output past the cap was dropped from the kept text (or, with `rawStdout`, the bytes).
        bool stdoutDropped = false;
        bool stderrDropped = false;

        // Both outputs as one text, a line feed between them when standard output lacks one.
        QString combined() const;
    };

    using OutputCallback = std::function<void(const QString& piece)>;

    // The PATH given to children, computed anew on each call.
    static QString searchPath();

    // Runs `program` (a file path, never looked up in PATH) and finishes when the child has
    // ended or could not be started. Standard input is the null device unless `stdin` is given.
    // After `timeout` seconds the child gets SIGTERM, and SIGKILL 2 s later if it is still
    // running. Each output keeps whole pieces while its kept text is below `maxOutput` UTF-8
    // bytes; `onOutput` sees every piece of either stream, kept or dropped. The work runs on the
    // main thread, so the caller continues there. Never throws.
    static QCoro::Task<Result> run(QString program, QStringList arguments, QMap<QString, QString> environment = {},
        std::optional<QByteArray> stdin = std::nullopt, double timeout = 60.0, qint64 maxOutput = 2'000'000,
        OutputCallback onOutput = {}, bool rawStdout = false);
};

} // namespace tmk
