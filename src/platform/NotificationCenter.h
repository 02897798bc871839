#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <utility>

namespace tmk {

// Notifications that answer: org.freedesktop.Notifications with actions, kept by a key of the
// caller's (a request id) so they can be closed again and their buttons reach the caller. The
// bus is connected once, off the main thread; every call after that is asynchronous. A missing
// bus or service is skipped silently. Only ids this object posted are reported. Main thread.
class NotificationCenter : public QObject {
    Q_OBJECT
public:
    using BusSource = std::function<QDBusConnection()>;

    struct Notice {
        QString summary;
        QString body;                              // plain text; escaped when the server reads markup
        QList<std::pair<QString, QString>> actions; // (id, label); dropped without "actions"
        bool critical = false;                     // urgency 2, else 1
        bool silent = false;                       // suppress-sound, else the default sound
    };

    // Empty: the session bus. Called on a worker thread.
    explicit NotificationCenter(BusSource bus = {}, QObject* parent = nullptr);
    ~NotificationCenter() override;

    // Posts under `key`; the server's id, or none when nothing was shown.
    virtual QCoro::Task<std::optional<uint>> post(QString key, Notice notice);
    // Closes the notice of `key`, also one whose post has not been answered yet.
    virtual void close(const QString& key);
    // The server's capabilities once asked; empty before or without a server.
    QStringList capabilities() const { return m_capabilities.value_or(QStringList()); }

Q_SIGNALS:
    void actionInvoked(const QString& key, const QString& action);
    void closed(const QString& key);

private Q_SLOTS:
    void onActionInvoked(uint id, const QString& action);
    void onClosed(uint id, uint reason);

private:
    QCoro::Task<bool> connected();
    void forget(uint id);

    BusSource m_source;
    std::optional<QDBusConnection> m_bus;
    bool m_connecting = false;
    std::optional<QStringList> m_capabilities;
    QHash<uint, QString> m_keys;  // server id -> key
    QHash<QString, uint> m_ids;   // key -> server id
    QSet<QString> m_closeWhenPosted;
};

} // namespace tmk
