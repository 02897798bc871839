#pragma once

#include "platform/Notifications.h"

#include <QList>
#include <QMutex>
#include <QString>

namespace tmk::test {

// Keeps every notification instead of showing it. Any thread.
class FakeNotifications : public Notifications {
public:
    struct Posted {
        QString title;
        QString body;
        bool operator==(const Posted&) const = default;
    };

    void post(const QString& title, const QString& body) override;
    QList<Posted> posted() const;
    void clear();

private:
    mutable QMutex m_lock;
    QList<Posted> m_posted;
};

} // namespace tmk::test
