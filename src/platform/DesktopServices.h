#pragma once

#include <QDBusConnection>
#include <QString>
#include <QThreadPool>
#include <QUrl>

#include <functional>
#include <memory>

namespace tmk {

// Hands things to the desktop: a URL to its default handler (web pages, mail links), a file to
// the file manager to be shown selected. Nothing comes back; failures go unnoticed.
class DesktopServices {
public:
    virtual ~DesktopServices() = default;

    virtual void openUrl(const QUrl& url) = 0;
    virtual void reveal(const QString& filePath) = 0;

    // The application's services: the desktop's own unless one was set. Main thread.
    static DesktopServices& shared();
    // Tests hand in a fake; null goes back to the desktop's.
    static void setShared(std::shared_ptr<DesktopServices> services);
};

// The desktop's default handlers (QDesktopServices) and org.freedesktop.FileManager1.ShowItems,
// sent from a worker thread without waiting for the reply.
class SystemDesktopServices : public DesktopServices {
public:
    using BusSource = std::function<QDBusConnection()>;

    static inline const QString fileManagerService = QStringLiteral("org.freedesktop.FileManager1");
    static inline const QString fileManagerPath = QStringLiteral("/org/freedesktop/FileManager1");

    // Empty: the session bus. Called on the worker thread.
    explicit SystemDesktopServices(BusSource bus = {});
    ~SystemDesktopServices() override; // sends what is queued

    void openUrl(const QUrl& url) override;
    void reveal(const QString& filePath) override;

private:
    BusSource m_bus;
    QThreadPool m_worker;
};

} // namespace tmk
