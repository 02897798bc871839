#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

namespace tmk {

// What the Store needs of the relay that carries the whole sync payload to the phone and the
// user's other computers: take the latest bytes and return at once, and say how sync stands.
// The relay itself lives higher up and is handed in; main thread only.
class SyncRelay : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~SyncRelay() override = default;

    // Keeps only the latest bytes and uploads them later on its own; reports nothing back.
    virtual void pushState(const QByteArray& payload) = 0;
    virtual QString status() const = 0;

Q_SIGNALS:
    void statusChanged();
};

// The relay until a real one is set: takes nothing anywhere.
class IdleSyncRelay : public SyncRelay {
    Q_OBJECT
public:
    using SyncRelay::SyncRelay;
    static QString idleStatus() { return QStringLiteral("Not connected yet"); }

    void pushState(const QByteArray&) override {}
    QString status() const override { return idleStatus(); }
};

} // namespace tmk
