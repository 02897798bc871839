#pragma once

#include <QIcon>
#include <QObject>
#include <QRect>

class QMenu;
class QSystemTrayIcon;

namespace tmk {

// The tray item as the status bar controller drives it: really a QSystemTrayIcon
// (StatusNotifierItem with a host, else XEmbed), a recording fake in tests. Main thread.
class TrayBackend : public QObject {
    Q_OBJECT
public:
    // Whether the desktop has a tray at all.
    virtual bool available() const = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    // The icon, and the symbol it shows (the item's icon name where the theme has one).
    virtual void setIcon(const QString& symbol, const QIcon& icon) = 0;
    virtual void setToolTip(const QString& text) = 0;
    virtual void setContextMenu(QMenu* menu) = 0;
    // Where the item is on screen, when the platform says.
    virtual QRect geometry() const = 0;

Q_SIGNALS:
    // The item was clicked (not the context menu).
    void activated();
};

// The real one.
class SystemTrayBackend : public TrayBackend {
    Q_OBJECT
public:
    SystemTrayBackend();
    ~SystemTrayBackend() override;
    bool available() const override;
    void show() override;
    void hide() override;
    void setIcon(const QString& symbol, const QIcon& icon) override;
    void setToolTip(const QString& text) override;
    void setContextMenu(QMenu* menu) override;
    QRect geometry() const override;

private:
    QSystemTrayIcon* m_icon;
};

} // namespace tmk
