#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace tmk::test {

// gnome-keyring-daemon (secrets only, its own keyring folder, unlocked with a throwaway password)
// on a private session bus on a Unix socket in a temporary folder. The bus has no service files,
// so nothing is started behind the test's back: no prompter, no second keyring. The bus is made
// once per test process, because GLib never replaces a session connection once its bus went
// away, and DBUS_SESSION_BUS_ADDRESS points at it from then on; it is ended by its id when the
// application object goes. Each fixture starts its own keyring daemon and ends it by its id.
class KeyringFixture {
public:
    KeyringFixture();
    ~KeyringFixture();
    KeyringFixture(const KeyringFixture&) = delete;
    KeyringFixture& operator=(const KeyringFixture&) = delete;

    // Empty when all is up; else why not.
    QString problem() const { return m_problem; }
    QString busAddress() const { return m_address; }
    QByteArray password() const { return m_password; }

    // Starts or restarts the keyring daemon, unlocking with the fixture's password.
    bool startKeyring();
    void stopKeyring();
    bool keyringRunning() const;

private:
    bool waitForOwner(const QString& name, int timeoutMs);
    void stop(std::unique_ptr<QProcess>& process);

    QTemporaryDir m_dir;
    QString m_address;
    QByteArray m_password;
    std::unique_ptr<QProcess> m_keyring;
    QString m_problem;
};

// An item as the keyring holds it, read straight from the service (test side, not the code
// under test).
struct KeyringItem {
    QString schema;
    QString account;
    QString synchronizable;
    QByteArray secret;
};

// Every item of the account in the keyring on the session bus, with its secret.
std::vector<KeyringItem> keyringItems(const QString& account);

// Locks the keyring's default collection; false when it could not.
bool lockDefaultCollection();

} // namespace tmk::test
