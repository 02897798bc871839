#pragma once

#include "safety/TrustedDevice.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

namespace tmk {

// The phones the user trusted to approve requests, kept in the keyring item
// "tmk.trustedApprovalDevices" on this computer only. The in-memory list is the truth once the
// item was read; while the keyring cannot be read, changes stay in memory and nothing is written,
// so a locked keyring never costs the list. Main thread only.
class TrustedDevices : public QObject {
    Q_OBJECT
public:
    static inline const QString account = QStringLiteral("tmk.trustedApprovalDevices");

    explicit TrustedDevices(QObject* parent = nullptr);

    // The one list of the application, loading itself when first made.
    static TrustedDevices& shared();

    // Reads the item. Absent or undecodable gives the empty list; an error keeps the list
    // unread, and the next change reads again before it writes.
    QCoro::Task<> load();
    bool isLoaded() const { return m_readable; }

    // Insertion order; a device trusted again moves to the end.
    const QList<TrustedDevice>& devices() const { return m_devices; }
    // Device id to key; the later of two entries with one id wins.
    QHash<QString, QByteArray> keysByID() const;

    // Each finishes once the change is written, or kept in memory when the keyring is unreadable.
    QCoro::Task<> trust(TrustedDevice device);
    QCoro::Task<> remove(QString id);

Q_SIGNALS:
    void devicesChanged();

private:
    using Change = std::function<void(QList<TrustedDevice>&)>;
    QCoro::Task<> apply(Change change);
    QCoro::Task<> save();
    void setDevices(QList<TrustedDevice> devices);

    QList<TrustedDevice> m_devices;
    QList<Change> m_unsaved; // changes made while the item could not be read, in order
    bool m_readable = false;
    bool m_reading = false;
};

} // namespace tmk
