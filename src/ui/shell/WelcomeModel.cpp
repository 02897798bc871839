/*
 * Holds the state behind the welcome pages and, in `tmk::welcome`, the words they show. Views call
 * the methods and listen to the signals; the answers come from the store, the AI app setup, the
 * approval preferences and the notification status, each replaceable through the options. Opening
 * a page reads again what it needs: page 1 the added apps, page 2 the SSH hosts. After an install
 * the model asks for the resulting state instead of assuming success. Page numbers in the code
 * start at 0, while the "Page 2" to "Page 4" headings count from 1.
 */
#include "ui/shell/WelcomeModel.h"

#include "platform/AppInfo.h"
#include "platform/DesktopSettings.h"
#include "platform/SystemSound.h"
#include "platform/Threads.h"
#include "safety/ApprovalPrefs.h"
#include "state/Store.h"
#include "ui/shell/ConnectionEditorLauncher.h"

#include <QPointer>

namespace tmk {

WelcomeModel::WelcomeModel(Options options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_store(m_options.store ? m_options.store : &Store::shared())
    , m_setup(m_options.setup ? m_options.setup : &EmptyAIAppSetup::shared())
    , m_prefs(m_options.prefs ? m_options.prefs : &ApprovalPrefs::shared())
{
    // Empty functions are filled in here, so later calls need no test; calling an empty
    // `std::function` would throw.
    if (!m_options.loadHosts)
        m_options.loadHosts = [] { return SSHConfigFile::load(); };
    if (!m_options.importHosts)
        m_options.importHosts = [](Store& store) { return SSHConfigFile::importHosts(store); };
    // Read once here; after that only the toggle changes it.
    m_tmkInstalled = m_setup->launcherInstalled();
    connect(m_store, &Store::allConnectionsChanged, this, [this] {
        Q_EMIT connectionsChanged();
        // The hosts are read again only while their page is open; on any other page that is left
        // to `pageAppeared()` on arrival.
        if (m_page == 2)
            readHosts();
    });
    if (!m_options.playSound)
        m_options.playSound = [](const QString& name) { SystemSound::play(name); };
    connect(m_prefs, &ApprovalPrefs::changed, this, &WelcomeModel::prefsChanged);
}

QString WelcomeModel::commandPath() const
{
    return m_options.commandPath.isEmpty() ? tmk::commandPath() : m_options.commandPath;
}

void WelcomeModel::setPage(int page)
{
    // Out-of-range pages go to the nearest end, so -1 gives 0. Since asking for the current page
    // does nothing, stepping past the end neither signals nor reads again.
    page = std::clamp(page, 0, pageCount - 1);
    if (page == m_page)
        return;
    m_page = page;
    Q_EMIT pageChanged(m_page);
    pageAppeared();
}

QString WelcomeModel::forwardTitle() const
{
    return onLastPage() ? welcome::startTitle : QStringLiteral("Next");
}

void WelcomeModel::appeared()
{
    // The pointer is a parameter, not a capture: parameters are copied into the coroutine's frame,
    // while captures would die with the temporary lambda at the end of this statement, possibly
    // before the answer arrives.
    [](QPointer<WelcomeModel> self) -> Detached {
        co_await self->readNotifications();
    }(this);
    // `setPage()` does nothing for the page that is already current, so the first page's reads
    // start here.
    pageAppeared();
}

void WelcomeModel::pageAppeared()
{
    if (m_page == 1)
        refreshAdded();
    else if (m_page == 2)
        readHosts();
}

// Page 2.

QList<WelcomeModel::TargetRow> WelcomeModel::targetRows() const
{
    QList<TargetRow> rows;
    for (const AIClientTarget& target : m_setup->targets()) {
        // Targets with a profile name get no row, though `refreshAdded()` and `add()` still handle
        // them.
        if (!target.profileName.isEmpty())
            continue;
        const bool present = isPresent(target);
        // An app that is not here gets no "Added", whatever its file says.
        rows.append({target, present, present && m_added.value(target.id, false)});
    }
    return rows;
}

bool WelcomeModel::launcherShown() const
{
    // The empty setup writes nothing: a toggle there could never turn on.
    return dynamic_cast<EmptyAIAppSetup*>(m_setup) == nullptr;
}

void WelcomeModel::refreshAdded()
{
    for (const AIClientTarget& target : m_setup->targets())
        m_added.insert(target.id, m_setup->isInstalled(target));
    Q_EMIT addedChanged();
}

void WelcomeModel::add(const QString& targetID)
{
    for (const AIClientTarget& target : m_setup->targets()) {
        if (target.id != targetID)
            continue;
        // A refusal shows nothing here: the row shows what is in the file afterwards.
        (void)m_setup->install(target, commandPath());
        m_added.insert(target.id, m_setup->isInstalled(target));
        Q_EMIT addedChanged();
        return;
    }
}

void WelcomeModel::setLauncher(bool on)
{
    if (on)
        (void)m_setup->installLauncher(commandPath());
    else
        m_setup->removeLauncher();
    // Asked again rather than taken from `on`: if an install is refused, the toggle can go back,
    // because the signal is sent whether or not the state changed.
    m_tmkInstalled = m_setup->launcherInstalled();
    Q_EMIT tmkInstalledChanged();
}

// Page 3.

void WelcomeModel::readHosts()
{
    m_hostCount = int(m_options.loadHosts().size());
    Q_EMIT hostsChanged();
}

int WelcomeModel::connectionCount() const
{
    return int(m_store->connections().size());
}

ConnectionEditorLauncher* WelcomeModel::editorLauncher() const
{
    return m_options.editor ? m_options.editor : ConnectionEditorLauncher::shared();
}

void WelcomeModel::importHosts()
{
    const int added = m_options.importHosts(*m_store);
    m_importNote = welcome::importNoteText(added);
    Q_EMIT importNoteChanged();
    // Read last, so the count on the page is the one found after the import.
    readHosts();
}

void WelcomeModel::addDatabase()
{
    // Starts a draft with an empty name, held in `m_editing` and not put in the store here; it
    // replaces a draft already open.
    m_editing = Connection::make(QString(), ConnectionKind::Mysql);
    Q_EMIT editingChanged();
}

void WelcomeModel::addServer()
{
    m_editing = Connection::make(QString(), ConnectionKind::Ssh);
    Q_EMIT editingChanged();
}

void WelcomeModel::editorClosed()
{
    if (!m_editing)
        return;
    m_editing.reset();
    Q_EMIT editingChanged();
}

// Page 4.

QCoro::Task<> WelcomeModel::readNotifications()
{
    // The model can be destroyed while the read waits, so after `co_await` it is reached only
    // through this pointer.
    QPointer<WelcomeModel> self(this);
    // Each read takes a number, and only the latest may store its answer. If read 1 is still
    // waiting when read 2 starts, `m_reads` is 2, so read 1 is dropped even if it answers last.
    const quint64 read = ++m_reads;
    NotificationStatus& status = m_options.notifications ? *m_options.notifications : NotificationStatus::shared();
    const NotificationAuthorization answer = co_await status.read();
    if (!self || read != self->m_reads)
        co_return; // gone, or a newer read decides
    self->m_notifications = answer;
    Q_EMIT self->notificationsChanged();
}

// Reads the current status first and opens the desktop's notification settings only if
// notifications are still off; it changes no permission itself.
QCoro::Task<> WelcomeModel::allow()
{
    QPointer<WelcomeModel> self(this);
    // Expects exactly one new read, its own: with 3 before, 4 afterwards means no other began,
    // while 5 means a newer read has taken over and this call opens nothing.
    const quint64 before = m_reads;
    co_await readNotifications();
    if (!self || self->m_reads != before + 1 || self->notificationsOn())
        co_return;
    DesktopSettings& settings = self->m_options.desktopSettings ? *self->m_options.desktopSettings : DesktopSettings::shared();
    settings.openNotifications();
}

bool WelcomeModel::sendToPhone() const
{
    return m_prefs->sendToPhone();
}

void WelcomeModel::setSendToPhone(bool on)
{
    m_prefs->setSendToPhone(on);
}

QString WelcomeModel::sound() const
{
    return m_prefs->sound();
}

int WelcomeModel::soundIndex() const
{
    // Gives -1 when the stored name isn't in the list.
    return int(welcome::soundOptions().indexOf(m_prefs->sound()));
}

void WelcomeModel::chooseSound(const QString& name)
{
    // Stored first, then played as a sample; the `noSound` entry is stored but has nothing to
    // play.
    m_prefs->setSound(name);
    if (name != ApprovalPrefs::noSound)
        m_options.playSound(name);
}

} // namespace tmk

namespace tmk::welcome {

namespace {

// Adds a plain "s" for every number but 1: "0 hosts", "1 host", "2 hosts". Words with another
// plural don't fit.
QString counted(int n, const QString& word)
{
    return QString::number(n) + u' ' + word + (n == 1 ? QString() : QStringLiteral("s"));
}

} // namespace

QString stepTitle(int page)
{
    static const QString titles[] = {
        QStringLiteral("One plug for every AI app"),
        QStringLiteral("Connect your AI apps"),
        QStringLiteral("Add your first connection"),
        QStringLiteral("Approve from anywhere"),
    };
    // The bound is `pageCount`, so the table needs a title for each page; a new page means a new
    // title here and a new case in `pageIntro()`.
    return page >= 0 && page < WelcomeModel::pageCount ? titles[page] : QString();
}

QString pageIntro(int page)
{
    switch (page) {
    case 0:
        return QStringLiteral("AI apps such as Claude Code, Codex and Grok Build connect to Tandemark once. Then they can work "
                              "on your servers, databases, files and the web, with you in charge.");
    case 1:
        return QStringLiteral("Click Add next to each app you use, then restart it. Tandemark changes one entry in its "
                              "settings and keeps a backup.");
    case 2:
        return QStringLiteral("A server, a database or a cache. Give it a region and nicknames so you can say "
                              "\"query the US database\".");
    case 3:
        return QStringLiteral("When an AI app wants to change something, Tandemark asks you with a panel on screen, a "
                              "notification, and on your iPhone and iPad with the free companion app.");
    }
    return {};
}

QList<Feature> features()
{
    return {
        {QStringLiteral("server.rack"), QStringLiteral("Real work, not just code"),
         QStringLiteral("Run commands on servers, query MySQL and PostgreSQL, read Redis, search the web, find files. "
                        "More than 50 tools.")},
        {QStringLiteral("hand.raised.fill"), QStringLiteral("Approve, preview, undo"),
         QStringLiteral("Changes wait for your OK on your computer. You see what will change first, and most changes can "
                        "be undone.")},
        {QStringLiteral("lock.shield.fill"), QStringLiteral("Secrets stay secret"),
         QStringLiteral("Passwords and keys live in your keyring. AI apps use them through Tandemark and never see them.")},
    };
}

QString notInstalledText() { return QStringLiteral("not installed"); }
QString addedText() { return QStringLiteral("Added"); }
QString launcherToggleText() { return QStringLiteral("Install the tmk command for terminal AI apps"); }

QString terminalNote()
{
    return QStringLiteral("Command-line agents such as Grok Build in Terminal can also add Tandemark themselves; copy their "
                          "setup line any time from Settings \u203A AI Apps.");
}

QString trademarkText()
{
    return QStringLiteral("Claude, Claude Code, Codex, Grok Build, Cursor, Visual Studio Code, Windsurf, LM Studio and other "
                          "product names are trademarks of their respective owners. Tandemark is an independent app; it "
                          "isn't affiliated with, endorsed or sponsored by them, and uses their names only to show which "
                          "apps it works with.");
}

QString hostsSubtitle(int hosts)
{
    if (hosts <= 0)
        return QStringLiteral("No hosts found in ~/.ssh/config");
    return counted(hosts, QStringLiteral("host")) + QStringLiteral(" in ~/.ssh/config, using your own keys and agent");
}

// Takes the number of servers an import added: 1 gives "Added 1 server.", while 0 or less gives
// the message that nothing was new.
QString importNoteText(int added)
{
    if (added <= 0)
        return QStringLiteral("Everything in ~/.ssh/config is already here.");
    return QStringLiteral("Added ") + counted(added, QStringLiteral("server")) + u'.';
}

// Zero gets no wording of its own: it reads "You have 0 connections."
QString connectionsLine(int connections)
{
    return QStringLiteral("You have ") + counted(connections, QStringLiteral("connection"))
        + QStringLiteral(". Mark production ones as Production so changes always ask you.");
}

Feature importChoice()
{
    return {QStringLiteral("square.and.arrow.down"), QStringLiteral("Import my SSH servers"), QString()};
}

Feature databaseChoice()
{
    return {QStringLiteral("cylinder.split.1x2"), QStringLiteral("Add a database"),
            QStringLiteral("MySQL, PostgreSQL or SQLite, directly or through an SSH tunnel")};
}

Feature serverChoice()
{
    return {QStringLiteral("server.rack"), QStringLiteral("Add a server"),
            QStringLiteral("Sign in with your SSH setup, a key from the Vault or a password")};
}

QString notificationTitle(bool on)
{
    return on ? QStringLiteral("Notifications are on") : QStringLiteral("Allow notifications");
}

QString notificationSymbol(bool on)
{
    return on ? QStringLiteral("bell.badge.fill") : QStringLiteral("bell.slash.fill");
}

QString notificationText()
{
    return QStringLiteral("So approvals reach you even when Tandemark is in the background.");
}

QString sendToPhoneText() { return QStringLiteral("Ask on my iPhone and iPad too"); }
QString soundLabel() { return QStringLiteral("Approval sound"); }

const QStringList& soundOptions()
{
    // Built once, on first use, and kept, so the returned reference stays valid. `soundIndex()`
    // gives positions in this order, with `noSound` appended last.
    static const QStringList options = SystemSound::names() + QStringList{ApprovalPrefs::noSound};
    return options;
}

QString phoneNote()
{
    return QStringLiteral("Get the companion app Tandemark: AI Approvals and give it the same sync folder: approvals and "
                          "recent activity arrive through the sync folder, and production changes still ask for your "
                          "password on this computer. This computer asks you to trust it the first time.");
}

} // namespace tmk::welcome
