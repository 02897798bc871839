#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace tmk::test {

// A dbus-daemon of its own for one test: its configuration and a Unix socket in a temporary
// folder, no TCP, no service files (nothing is started behind the test's back). Ended by its
// id when the object goes, and with the test process if that dies first.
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
