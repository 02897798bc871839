#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace tmk::test {

// For a child process: it gets SIGTERM when the test process ends, so a test that dies leaves
// no daemon behind.
void endWithParent();

// Ends a child by its id: SIGTERM, then SIGKILL if it does not go.
void endProcess(QProcess& process);

// A dbus-daemon started by startBusDaemon. `process` is set once it started (also when it gave
// no address), and the caller ends it; `problem` is empty when the bus is up.
struct BusDaemon {
    std::unique_ptr<QProcess> process;
    QString address;
    QString problem;
};

// Writes a bus configuration into `folder` and starts dbus-daemon listening on a Unix socket
// there: no TCP, no service files (nothing is started behind the test's back).
BusDaemon startBusDaemon(const QString& folder);

// A dbus-daemon of its own for one test, in a temporary folder. Ended by its id when the object
// goes, and with the test process if that dies first.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Empty when the bus is up; else why not.
    QString problem() const { return m_problem; }
    QString address() const { return m_address; }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_daemon;
    QString m_address;
    QString m_problem;
};

} // namespace tmk::test
