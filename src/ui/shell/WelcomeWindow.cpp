#include "ui/shell/WelcomeWindow.h"

#include "platform/UserDefaults.h"
#include "ui/shell/WelcomeView.h"

#include <QApplication>
#include <QScreen>

namespace tmk {

WelcomeWindow::WelcomeWindow(Options options) : m_options(std::move(options)) {}

WelcomeWindow::~WelcomeWindow()
{
    // The shared one outlives the application, whose quit has deleted the window already.
    if (m_window && QCoreApplication::instance())
        delete m_window.data();
}

WelcomeWindow& WelcomeWindow::shared()
{
    static WelcomeWindow controller{Options{}};
    return controller;
}

void WelcomeWindow::setOptions(Options options)
{
    m_options = std::move(options);
}

void WelcomeWindow::show()
{
    // Seen once it has been opened, however it is left; before anything shows.
    UserDefaults& defaults = m_options.defaults ? *m_options.defaults : UserDefaults::shared();
    (void)defaults.set(onboardedKey, true);
    if (!m_window) {
        m_window = new WelcomeView(m_options.model);
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            m_window->move(screen->availableGeometry().center() - m_window->rect().center());
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

} // namespace tmk
