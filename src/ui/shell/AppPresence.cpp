/*
 * Keeps the tray and taskbar switches, stores each change, and applies the result through the
 * supplied callbacks or directly to the windows. Each setter turns the other switch on before it
 * turns its own off, then applyDockPresence() compares the wanted taskbar state with the last
 * applied one and acts on a difference.
 */
#include "ui/shell/AppPresence.h"

#include "platform/UserDefaults.h"
#include "ui/shell/WindowOpener.h"

#include <QWidget>

namespace tmk {

AppPresence::AppPresence(Options options, QObject* parent) : QObject(parent), m_options(std::move(options))
{
    if (!m_options.defaults)
        m_options.defaults = &UserDefaults::shared();
    m_menuBar = m_options.defaults->boolValue(QStringLiteral("presence.menuBar")).value_or(true);
    m_dock = m_options.defaults->boolValue(QStringLiteral("presence.dock")).value_or(true);
    // Both stored off would leave Tandemark out of reach: the tray comes back, and is stored.
    if (!m_menuBar && !m_dock) {
        m_menuBar = true;
        // Written directly and not through the setter, so no tray or taskbar callback runs during
        // construction.
        store("presence.menuBar", true);
    }
}

bool AppPresence::trayAvailable() const
{
    return !m_options.trayAvailable || m_options.trayAvailable();
}

void AppPresence::store(const char* key, bool value)
{
    (void)m_options.defaults->set(QString::fromLatin1(key), value);
}

bool AppPresence::taskbarShown() const
{
    // With the switch off and no tray this is still true, while m_dock stays false.
    return m_dock || !trayAvailable();
}

void AppPresence::setShowInMenuBar(bool value)
{
    if (value == m_menuBar)
        return;
    // Done while m_menuBar is still true, so both are never off together. With the tray on and the
    // dock off, the dock is stored as true first, then the tray as false. The nested call passes
    // true and so cannot call back here.
    if (!value && !m_dock)
        setShowInDock(true);
    m_menuBar = value;
    store("presence.menuBar", value);
    if (m_options.setTrayVisible)
        m_options.setTrayVisible(value);
    // Without a tray the taskbar may have to come back.
    applyDockPresence();
}

void AppPresence::setShowInDock(bool value)
{
    if (value == m_dock)
        return;
    if (!value && !m_menuBar)
        setShowInMenuBar(true);
    m_dock = value;
    store("presence.dock", value);
    applyDockPresence();
}

void AppPresence::applyDockPresence()
{
    const bool wanted = taskbarShown();
    // m_applied is empty until the first call, which therefore gets through whichever state is
    // wanted.
    if (m_applied == wanted)
        return;
    m_applied = wanted;
    if (m_options.applyTaskbar)
        m_options.applyTaskbar(wanted);
    else
        applyToWindows(wanted);
}

void AppPresence::applyToWindows(bool taskbar)
{
    const QList<QWidget*> visible = WindowOpener::visibleWindows();
    for (QWidget* window : visible)
        window->setWindowFlag(Qt::Tool, !taskbar);
    // Reuses the list taken before the flag change hid the windows.
    for (QWidget* window : visible) {
        window->show();
        window->raise();
    }
}

} // namespace tmk
