#pragma once

#include "support/ChildProcess.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <optional>
#include <sys/types.h>

namespace tmk::test {

// The built application in private folders, as the tests see it from outside: temporary HOME
// and XDG folders (runtime 0700), no display, "httpEnabled" true in defaults.json and a free
// port on 127.0.0.1 in TANDEMARK_HTTP_PORT. It is always ended through the pid in its lock
// file, so an instance that a bridge started is stopped the same way.
class AppProcess {
public:
    struct Options {
        bool httpEnabled = true;
        QStringList extraEnvironment; // KEY=VALUE added to the children's environment
    };

    AppProcess() : AppProcess(Options{}) {}
    explicit AppProcess(Options options);
    ~AppProcess(); // stops the application if it runs

    // Starts `tandemark` and waits until its socket answers and, when HTTP is on, its log says it
    // listens on its port. A port someone took in the meantime: it starts again on another one.
    bool start(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Waits for an instance started by someone else (a bridge) to answer.
    bool waitUntilAnswering(std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
    // SIGTERM to the pid in the lock file, then waits for it to end (SIGKILL after the time-out).
    // The exit code when the process was our own child.
    std::optional<int> stop(std::chrono::milliseconds timeout = std::chrono::seconds(15));

    // The environment of every process run against this instance (KEY=VALUE).
    QStringList environment(const QStringList& extra = {}) const;

    // Runs `tandemark <arguments>` in this environment with the input given; exit code and output.
    struct Run {
        std::optional<int> code; // none on time-out
        QByteArray out;
        QByteArray err;
    };
    Run run(const QStringList& arguments, const QByteArray& input = {}, const QStringList& extraEnvironment = {},
            std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

    static QString executable(); // build/tandemark
    QString root() const { return m_root.path(); }
    QString home() const;
    QString dataFolder() const;   // the application's data folder
    // Before start: a state file that chooses the full tool list, so the hub's own tools come
    // first whatever number of tools the plugs offer.
    bool chooseFullToolList() const;
    QString configFolder() const; // where defaults.json lives
    QString runtimeFolder() const; // XDG_RUNTIME_DIR
    QString socketPath() const;
    QString lockFile() const;
    QString logFile() const; // the application's stdout and stderr
    quint16 httpPort() const { return m_port; }
    pid_t childPid() const; // the instance this object started, or -1
    std::optional<pid_t> lockPid() const;
    bool running() const;

    static quint16 freePort();
    // A long log as its first and last `keep` bytes, with a line saying how much was left out.
    static QByteArray logExcerpt(const QByteArray& log, qsizetype keep = 20000);
    // Whether the process runs the built tandemark (same file).
    static bool isTandemark(pid_t pid);

private:
    Options m_options;
    QTemporaryDir m_root;
    quint16 m_port = 0;
    std::unique_ptr<ChildProcess> m_child;
};

} // namespace tmk::test
