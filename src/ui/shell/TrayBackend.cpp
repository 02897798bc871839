#include "ui/shell/TrayBackend.h"

#include "ui/shell/Symbols.h"

#include <QGuiApplication>
#include <QSystemTrayIcon>

namespace tmk {

SystemTrayBackend::SystemTrayBackend() : m_icon(new QSystemTrayIcon(this))
{
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            Q_EMIT activated();
    });
}

SystemTrayBackend::~SystemTrayBackend() = default;

bool SystemTrayBackend::available() const
{
    // Nobody sees a tray on the offscreen platform, whatever the session bus says.
    return QGuiApplication::platformName() != QLatin1String("offscreen") && QSystemTrayIcon::isSystemTrayAvailable();
}

void SystemTrayBackend::show()
{
    m_icon->show();
}

void SystemTrayBackend::hide()
{
    m_icon->hide();
}

void SystemTrayBackend::setIcon(const QString& symbol, const QIcon& icon)
{
    // A themed icon travels by name over StatusNotifierItem; the drawn one as pixels.
    const QIcon themed = QIcon::fromTheme(symbols::themeName(symbol));
    m_icon->setIcon(themed.isNull() ? icon : themed);
}

void SystemTrayBackend::setToolTip(const QString& text)
{
    m_icon->setToolTip(text);
}

void SystemTrayBackend::setContextMenu(QMenu* menu)
{
    m_icon->setContextMenu(menu);
}

QRect SystemTrayBackend::geometry() const
{
    return m_icon->geometry();
}

} // namespace tmk
