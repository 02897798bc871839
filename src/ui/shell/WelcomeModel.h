#pragma once

#include "platform/NotificationStatus.h"
#include "state/Connection.h"
#include "state/SSHConfigFile.h"
#include "ui/shell/AIAppSetup.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace tmk {

class ApprovalPrefs;
class ConnectionEditorLauncher;
class DesktopSettings;
class Store;

// The welcome window's state, texts and actions, without widgets: the page shown, the AI apps
// added, the launcher, the connection being added, the last import and the notification status.
// Built once per window and kept while the window lives. Main thread.
class WelcomeModel : public QObject {
    Q_OBJECT
public:
    static constexpr int pageCount = 4;

    // Empty members: the real ones.
    struct Options {
        Store* store = nullptr;
        AIAppSetup* setup = nullptr;               // null: the empty setup
        ConnectionEditorLauncher* editor = nullptr; // null: the registered one, if any
        NotificationStatus* notifications = nullptr;
        DesktopSettings* desktopSettings = nullptr;
        ApprovalPrefs* prefs = nullptr;
        std::function<void(const QString&)> playSound;          // empty: SystemSound::play
        std::function<QList<SSHConfigFile::Host>()> loadHosts;  // empty: SSHConfigFile::load()
        std::function<int(Store&)> importHosts;                 // empty: SSHConfigFile::importHosts
        QString commandPath;                                    // empty: the running executable
    };

    // One row of the AI apps card.
    struct TargetRow {
        AIClientTarget target;
        bool present = false; // its detect path exists
        bool added = false;   // "Added" instead of the Add button
        bool operator==(const TargetRow&) const = default;
    };

    explicit WelcomeModel(Options options, QObject* parent = nullptr);

    // Navigation; the index stays in 0..pageCount-1.
    int page() const { return m_page; }
    void setPage(int page);
    void back() { setPage(m_page - 1); }
    void next() { setPage(m_page + 1); }
    bool backShown() const { return m_page > 0; }
    bool onLastPage() const { return m_page == pageCount - 1; }
    QString forwardTitle() const;
    // The window became visible: reads the notification status, and does what the page's
    // appearance does.
    void appeared();

    // Page 2.
    const QHash<QString, bool>& added() const { return m_added; }
    QList<TargetRow> targetRows() const;
    bool launcherShown() const;
    bool tmkInstalled() const { return m_tmkInstalled; }
    void add(const QString& targetID);
    void setLauncher(bool on);
    void refreshAdded();

    // Page 3.
    int hostCount() const { return m_hostCount; }
    int connectionCount() const;
    bool importEnabled() const { return m_hostCount > 0; }
    bool addButtonsShown() const { return editorLauncher() != nullptr; }
    ConnectionEditorLauncher* editorLauncher() const;
    const std::optional<QString>& importNote() const { return m_importNote; }
    const std::optional<Connection>& editing() const { return m_editing; }
    void importHosts();
    void addDatabase();
    void addServer();
    void editorClosed();

    // Page 4.
    NotificationAuthorization notifications() const { return m_notifications; }
    bool notificationsOn() const { return m_notifications == NotificationAuthorization::Authorized; }
    // A read of the status; an answer that comes after a newer read began is dropped.
    QCoro::Task<> readNotifications();
    // Reads again and, still not authorized, opens the desktop's notification settings.
    QCoro::Task<> allow();
    bool sendToPhone() const;
    void setSendToPhone(bool on);
    QString sound() const;
    // Index in soundOptions(), -1 for a stored name outside the list.
    int soundIndex() const;
    // The user's choice: stored, and played unless "None".
    void chooseSound(const QString& name);

    Store& store() const { return *m_store; }

Q_SIGNALS:
    void pageChanged(int page);
    void addedChanged();
    void tmkInstalledChanged();
    void hostsChanged();
    void connectionsChanged();
    void importNoteChanged();
    void editingChanged();
    void notificationsChanged();
    void prefsChanged();

private:
    void pageAppeared();
    void readHosts();
    QString commandPath() const;

    Options m_options;
    Store* m_store;
    AIAppSetup* m_setup;
    ApprovalPrefs* m_prefs;
    int m_page = 0;
    QHash<QString, bool> m_added;
    bool m_tmkInstalled = false;
    int m_hostCount = 0;
    std::optional<Connection> m_editing;
    std::optional<QString> m_importNote;
    NotificationAuthorization m_notifications = NotificationAuthorization::NotDetermined;
    quint64 m_reads = 0;
};

// The texts of the welcome window.
namespace welcome {

inline const QString windowTitle = QStringLiteral("Welcome to Tandemark");
inline const QString tagline = QStringLiteral("Give your AI the keys. Keep the helm.");
inline const QString startTitle = QStringLiteral("Start Using Tandemark");

struct Feature {
    QString symbol;
    QString title;
    QString text;
};

// Step number and title of each page.
QString stepTitle(int page);
QString pageIntro(int page);
QList<Feature> features();

QString notInstalledText();
QString addedText();
QString launcherToggleText();
QString terminalNote();
QString trademarkText();

QString hostsSubtitle(int hosts);
QString importNoteText(int added);
QString connectionsLine(int connections);
Feature importChoice();
Feature databaseChoice();
Feature serverChoice();

QString notificationTitle(bool on);
QString notificationSymbol(bool on);
QString notificationText();
QString sendToPhoneText();
QString soundLabel();
const QStringList& soundOptions();
QString phoneNote();

} // namespace welcome

} // namespace tmk
