/*
 * Keeps the one replaceable services object and implements it for the desktop. Links go to Qt on
 * the calling thread, while reveals are queued to a worker that talks to the bus. A reference from
 * shared() shouldn't be kept across setShared(), which gives up the previous object.
 */
#include "platform/DesktopServices.h"

#include <QDBusMessage>
#include <QDesktopServices>
#include <QLoggingCategory>

namespace tmk {

namespace {

Q_LOGGING_CATEGORY(lcDesktop, "tmk.desktop")

std::shared_ptr<DesktopServices>& installed()
{
    static std::shared_ptr<DesktopServices> services;
    return services;
}

} // namespace

DesktopServices& DesktopServices::shared()
{
    if (!installed())
        installed() = std::make_shared<SystemDesktopServices>();
    return *installed();
}

void DesktopServices::setShared(std::shared_ptr<DesktopServices> services)
{
    installed() = std::move(services);
}

SystemDesktopServices::SystemDesktopServices(BusSource bus)
    : m_bus(bus ? std::move(bus) : BusSource([] { return QDBusConnection::sessionBus(); }))
{
    // One thread, so reveals go out in the order they were asked for.
    m_worker.setMaxThreadCount(1);
}

SystemDesktopServices::~SystemDesktopServices()
{
    m_worker.waitForDone();
}

void SystemDesktopServices::openUrl(const QUrl& url)
{
    // Just the scheme is logged, which keeps addresses and queries out of the log.
    if (!url.isValid() || !QDesktopServices::openUrl(url))
        qCInfo(lcDesktop) << "The desktop opened no handler for a" << url.scheme() << "link";
}

void SystemDesktopServices::reveal(const QString& filePath)
{
    const QString uri = QUrl::fromLocalFile(filePath).toString(QUrl::FullyEncoded);
    // The job holds its own copies of the bus source and the URI and uses no member.
    m_worker.start([bus = m_bus, uri] {
        QDBusConnection connection = bus();
        if (!connection.isConnected())
            return;
        QDBusMessage call = QDBusMessage::createMethodCall(fileManagerService, fileManagerPath, fileManagerService,
                                                           QStringLiteral("ShowItems"));
        call << QStringList{uri} << QString();
        connection.call(call, QDBus::NoBlock);
    });
}

} // namespace tmk
