#include "FakeNotificationService.h"

#include <QDBusMessage>

namespace tmk::test {

uint FakeNotificationService::Notify(const QString& appName, uint replacesId, const QString& icon, const QString& summary,
                                     const QString& body, const QStringList& actions, const QVariantMap& hints, int expire)
{
    calls.append({appName, replacesId, icon, summary, body, actions, hints, expire, message().signature()});
    return uint(calls.size());
}

QStringList FakeNotificationService::GetCapabilities()
{
    ++capabilityAsks;
    return capabilities;
}

QString FakeNotificationService::GetServerInformation(QString& vendor, QString& version, QString& specVersion)
{
    vendor = QStringLiteral("Tandemark tests");
    version = QStringLiteral("1.0");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("fake-notifications");
}

} // namespace tmk::test
