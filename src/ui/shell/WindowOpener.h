#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

namespace tmk {

// Opens or raises a top-level window by id: a window matches when its objectName contains the
// id (case-sensitive). The composition root hands in one factory per id; the popover is closed
// before any window is raised. Main thread.
class WindowOpener : public QObject {
    Q_OBJECT
public:
    using Factory = std::function<QWidget*()>;

    static WindowOpener& shared();

    void setFactory(const QString& id, Factory factory);
    bool hasFactory(const QString& id) const { return m_factories.contains(id); }
    // The popover, closed before a window is raised.
    void setPopover(QWidget* popover) { m_popover = popover; }

    // A visible match is raised; else the factory opens one (an existing hidden window is shown
    // again); with no factory a hidden match is raised, else only the application is activated.
    void open(const QString& id);
    // The platform's reopen: with no window visible "main" is opened; else the visible windows
    // are raised and nothing opens.
    void reopen();

    // The first top-level window whose objectName contains `id`, visible ones first.
    static QWidget* find(const QString& id, bool visibleOnly);
    // The visible top-level windows, not counting popups and tooltips.
    static QList<QWidget*> visibleWindows();

    // Drops the factories (tests).
    void reset();

private:
    static void bringForward(QWidget* window);

    QHash<QString, Factory> m_factories;
    QPointer<QWidget> m_popover;
};

} // namespace tmk
