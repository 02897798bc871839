/*
 * Finds top-level windows by their object names and brings them to the front, making one through
 * its registered factory only if none matches. open() hides the popover, then tries a visible
 * match, a hidden match and the factory, in that order. Everything ends in bringForward(), so
 * found and new windows are treated alike.
 */
#include "ui/shell/WindowOpener.h"

#include <QApplication>

namespace tmk {

WindowOpener& WindowOpener::shared()
{
    // Allocated once and not deleted, so no destructor runs during static teardown, after the
    // application is gone.
    static WindowOpener* opener = new WindowOpener;
    return *opener;
}

void WindowOpener::setFactory(const QString& id, Factory factory)
{
    m_factories.insert(id, std::move(factory));
}

void WindowOpener::reset()
{
    m_factories.clear();
    m_popover = nullptr;
}

QList<QWidget*> WindowOpener::visibleWindows()
{
    QList<QWidget*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = widget->windowType();
        // Windows without an object name don't count, so one of those alone won't stop reopen()
        // from opening "main".
        if (widget->isVisible() && type != Qt::Popup && type != Qt::ToolTip && type != Qt::Desktop && !widget->objectName().isEmpty())
            windows.append(widget);
    }
    return windows;
}

QWidget* WindowOpener::find(const QString& id, bool visibleOnly)
{
    // Two passes, so a visible match wins even if a hidden one stands earlier in the list.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName().contains(id) && widget->isVisible() && widget->windowType() != Qt::Popup)
            return widget;
    if (visibleOnly)
        return nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName().contains(id) && widget->windowType() != Qt::Popup)
            return widget;
    return nullptr;
}

void WindowOpener::bringForward(QWidget* window)
{
    // show() would leave a minimised window minimised.
    if (window->isMinimized())
        window->showNormal();
    else
        window->show();
    window->raise();
    window->activateWindow();
}

void WindowOpener::open(const QString& id)
{
    if (m_popover && m_popover->isVisible())
        m_popover->hide();
    if (QWidget* visible = find(id, true)) {
        bringForward(visible);
        return;
    }
    if (QWidget* hidden = find(id, false)) {
        bringForward(hidden);
        return;
    }
    const auto factory = m_factories.constFind(id);
    // An entry can hold an empty function, and calling that would throw.
    if (factory != m_factories.constEnd() && *factory) {
        if (QWidget* made = (*factory)())
            bringForward(made);
    }
}

void WindowOpener::reopen()
{
    const QList<QWidget*> windows = visibleWindows();
    if (windows.isEmpty()) {
        open(QStringLiteral("main"));
        return;
    }
    for (QWidget* window : windows)
        bringForward(window);
}

} // namespace tmk
