/*
 * Fills a menu bar with two menus whose items act through the callbacks and pointers kept in
 * m_options. The constructor does the wiring. In the first menu a missing callback, store or
 * router makes the item do nothing when triggered, while a Help item without a callback is
 * disabled from the start. State is refreshed when the first menu opens, and the pause text also
 * on the store's signal. The object is a child of the bar and is destroyed with it.
 */
#include "ui/shell/TandemarkMenu.h"

#include "platform/Threads.h"
#include "state/Store.h"
#include "ui/shell/PauseSwitch.h"
#include "ui/shell/Router.h"
#include "ui/shell/SettingsCommand.h"

#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>

namespace tmk {

namespace {

QString pauseText(bool paused)
{
    return paused ? QStringLiteral("Resume AI Apps") : QStringLiteral("Pause All AI Apps");
}

// Returns the same action so that a call can wrap addAction directly. The application context lets
// the keys work while another window of the program is active.
QAction* appWide(QAction* action, const QKeySequence& keys)
{
    action->setShortcut(keys);
    action->setShortcutContext(Qt::ApplicationShortcut);
    return action;
}

// Does not block: open() returns at once, so the box lives on the heap and deletes itself on
// closing. A null parent gives a box with no owning window.
void showMessage(QWidget* parent, const QString& text)
{
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Tandemark"), text, QMessageBox::Ok, parent);
    box->setObjectName(QStringLiteral("importMessage"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

} // namespace

TandemarkMenu::TandemarkMenu(Options options, QMenuBar* bar) : QObject(bar), m_options(std::move(options))
{
    m_app = bar->addMenu(QStringLiteral("Tandemark"));
    m_app->setObjectName(QStringLiteral("tandemarkMenu"));
    m_app->addAction(new SettingsCommand(m_app));
    m_updates = m_app->addAction(checkForUpdatesText, this, [this] {
        if (m_options.checkForUpdates)
            m_options.checkForUpdates();
    });
    // Stays disabled until the menu first opens and canCheckForUpdates answers true.
    m_updates->setEnabled(false);
    m_app->addSeparator();
    const bool paused = m_options.store && m_options.store->paused();
    m_pause = appWide(m_app->addAction(pauseText(paused), this, &TandemarkMenu::togglePause), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P));
    m_pause->setObjectName(QStringLiteral("pauseAll"));
    QMenu* autoApprove = m_app->addMenu(QStringLiteral("Auto-Approve"));
    autoApprove->setObjectName(QStringLiteral("autoApproveMenu"));
    connect(autoApprove, &QMenu::aboutToShow, this, [this, autoApprove] {
        // The submenu is refilled at each opening; without the clear, entries from the previous
        // opening would pile up.
        autoApprove->clear();
        if (m_options.autoApproveMenu)
            m_options.autoApproveMenu(autoApprove);
    });
    appWide(m_app->addAction(newConnectionText, this, &TandemarkMenu::newConnection), QKeySequence(Qt::CTRL | Qt::Key_N));
    m_app->addSeparator();
    int position = 1;
    for (AppSection section : allSections) {
        QAction* item = m_app->addAction(sectionTitle(section), this, [this, section] {
            if (m_options.router)
                m_options.router->setSection(section);
        });
        // Position 1 gives Key_0 + 1, so the first section gets Ctrl+1 and the next Ctrl+2; the
        // digit keys end at position 9.
        appWide(item, QKeySequence(Qt::CTRL | (Qt::Key_0 + position)));
        item->setObjectName(QStringLiteral("section-") + rawValue(section));
        ++position;
    }
    m_app->addSeparator();
    QAction* quit = m_app->addAction(QStringLiteral("Quit Tandemark"), this, [this] {
        if (m_options.quit)
            m_options.quit();
    });
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setShortcutContext(Qt::ApplicationShortcut);
    quit->setMenuRole(QAction::QuitRole);
    connect(m_app, &QMenu::aboutToShow, this, [this] {
        m_updates->setEnabled(m_options.canCheckForUpdates && m_options.canCheckForUpdates());
        m_pause->setText(pauseText(m_options.store && m_options.store->paused()));
    });
    if (m_options.store)
        connect(m_options.store, &Store::pausedChanged, this, [this] { m_pause->setText(pauseText(m_options.store->paused())); });

    m_help = bar->addMenu(QStringLiteral("Help"));
    m_help->setObjectName(QStringLiteral("helpMenu"));
    const HelpActions& help = m_options.help;
    addHelpItem(QStringLiteral("Tandemark Help"), help.openHelp);
    addHelpItem(QStringLiteral("Show the Welcome Guide"), help.showWelcome);
    m_help->addSeparator();
    addHelpItem(QStringLiteral("Send Feedback\u2026"), help.sendFeedback);
    addHelpItem(QStringLiteral("Report a Bug\u2026"), help.reportBug);
    // The task goes in as a parameter because a coroutine keeps its parameters in its own frame. A
    // capture would belong to the temporary lambda object, which is gone while the coroutine may
    // still be suspended.
    addHelpItem(QStringLiteral("Export Diagnostics\u2026"), help.saveDiagnostics ? std::function<void()>([run = help.saveDiagnostics] {
        [](std::function<QCoro::Task<>()> task) -> Detached { co_await task(); }(run);
    })
                                                                                    : std::function<void()>());
    m_help->addSeparator();
    addHelpItem(QStringLiteral("Export Backup\u2026"), help.exportBackup ? std::function<void()>([run = help.exportBackup] {
        [](std::function<QCoro::Task<>()> task) -> Detached { co_await task(); }(run);
    })
                                                                          : std::function<void()>());
    addHelpItem(QStringLiteral("Import Backup\u2026"), help.importBackup ? std::function<void()>([this] {
        // Becomes null if the widget is destroyed during the import, and the message then opens
        // without a parent. Nothing is shown when the task returns an empty optional.
        QPointer<QWidget> parent = m_options.dialogParent;
        [](std::function<QCoro::Task<std::optional<QString>>()> task, QPointer<QWidget> to) -> Detached {
            const std::optional<QString> message = co_await task();
            if (message)
                showMessage(to, *message);
        }(m_options.help.importBackup, parent);
    })
                                                                          : std::function<void()>());
}

void TandemarkMenu::addHelpItem(const QString& text, std::function<void()> action)
{
    QAction* item = m_help->addAction(text);
    // Tested before the std::move below; an empty callback leaves the item visible but disabled.
    item->setEnabled(bool(action));
    if (action)
        connect(item, &QAction::triggered, this, std::move(action));
}

// Asks for the opposite of the store's current state and leaves the item's text to the
// pausedChanged handler. Does nothing unless both store and approvals are set.
void TandemarkMenu::togglePause()
{
    if (m_options.store && m_options.approvals)
        setAllPaused(*m_options.store, *m_options.approvals, !m_options.store->paused());
}

void TandemarkMenu::newConnection()
{
    if (!m_options.router)
        return;
    m_options.router->setSection(AppSection::Connections);
    m_options.router->setAddConnection(true);
}

} // namespace tmk
