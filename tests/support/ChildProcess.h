#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>
#include <sys/types.h>

namespace tmk::test {

// One real child process with pipes on its standard streams (or a file for its output), read
// with time-outs, so tests can see exactly which bytes came out and when a stream ended.
// The destructor kills a child still running and reaps it.
class ChildProcess {
public:
    struct Options {
        QStringList environment;   // KEY=VALUE, the whole environment; empty: this process's
        QString workingDirectory;  // empty: this process's
        QString outputFile;        // when set, stdout and stderr go there instead of pipes
        bool newSession = false;   // setsid() in the child
        bool endWithParent = false; // SIGKILL to the child when the thread that started it ends
    };

    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool start(const QString& program, const QStringList& arguments, const Options& options);
    bool start(const QString& program, const QStringList& arguments) { return start(program, arguments, Options{}); }

    pid_t pid() const { return m_pid; }
    bool write(QByteArrayView bytes);
    void closeInput();

    // Reads both streams until `done` holds for what stdout has so far, stdout ends, or time
    // runs out; returns whether `done` held (or, without `done`, whether stdout ended).
    bool readUntil(const std::function<bool(const QByteArray&)>& done, std::chrono::milliseconds timeout);
    bool readToEnd(std::chrono::milliseconds timeout) { return readUntil({}, timeout); }
    bool stdoutEnded() const { return m_outFd < 0; }

    // The exit code (128 + signal when killed by one), or none when it is still running then.
    std::optional<int> wait(std::chrono::milliseconds timeout);
    // Runs to the end of output and exit; none on time-out.
    std::optional<int> finish(std::chrono::milliseconds timeout);
    void signal(int number);

    QByteArray out;
    QByteArray err;

private:
    void pollOnce(int timeoutMs);

    pid_t m_pid = -1;
    bool m_reaped = false;
    int m_status = 0;
    int m_inFd = -1;
    int m_outFd = -1;
    int m_errFd = -1;
};

// This process's environment as KEY=VALUE, with some variables replaced or removed.
QStringList environmentWith(const QStringList& set, const QStringList& unset = {});

} // namespace tmk::test
