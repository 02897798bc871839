#include "platform/Notifications.h"

#include "platform/DBusNotifications.h"

#include <QMutex>

namespace tmk {

namespace {

struct Shared {
    QMutex lock;
    std::shared_ptr<Notifications> installed;
};

Shared& sharedState()
{
    static Shared instance;
    return instance;
}

std::shared_ptr<Notifications> desktop()
{
    // Kept for the life of the process: a notification may still be on its way at exit.
    static DBusNotifications* instance = new DBusNotifications();
    return std::shared_ptr<Notifications>(instance, [](Notifications*) {});
}

std::shared_ptr<Notifications> current()
{
    Shared& s = sharedState();
    QMutexLocker lock(&s.lock);
    return s.installed ? s.installed : desktop();
}

} // namespace

Notifications& Notifications::shared()
{
    return *current();
}

void Notifications::setShared(std::shared_ptr<Notifications> notifications)
{
    Shared& s = sharedState();
    QMutexLocker lock(&s.lock);
    s.installed = std::move(notifications);
}

void postNotification(const QString& title, const QString& body)
{
    // A copy, so a fake taken out meanwhile stays alive for this call.
    current()->post(title, body);
}

QString notificationMarkupEscape(const QString& body)
{
    QString escaped;
    escaped.reserve(body.size());
    for (const QChar c : body) {
        if (c == u'&')
            escaped += QStringLiteral("&amp;");
        else if (c == u'<')
            escaped += QStringLiteral("&lt;");
        else if (c == u'>')
            escaped += QStringLiteral("&gt;");
        else
            escaped += c;
    }
    return escaped;
}

} // namespace tmk
