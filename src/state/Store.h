#pragma once

#include "platform/KeyValueSync.h"
#include "state/ClientSettings.h"
#include "state/Connection.h"
#include "state/GatewayMode.h"
#include "state/MCPClient.h"
#include "state/ProxyServer.h"
#include "state/SafetyDefaults.h"
#include "state/SafetyRule.h"
#include "state/SavedState.h"
#include "state/StateFile.h"
#include "state/SyncPayload.h"
#include "state/SyncRelay.h"
#include "state/VaultItem.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace tmk {

// The application's central state: saved records, safety defaults and switches. Lives on the
// main thread and is touched only there; every published field has its own change signal. The
// four record lists change only through the upserts and deletes, which write the state file at
// once; the saved settings save on every assignment unless the store is loading.
class Store : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString dataFolder;                              // empty: supportDirectory()
        std::function<QDateTime()> clock;                // empty: the system clock
        KeyValueSync* keyValueStore = nullptr;           // taken over; null: the folder store in <data folder>/Sync
        std::function<std::optional<bool>()> syncSwitch; // "tmk.syncSettings" when a Boolean; empty: the user defaults
        std::function<void(bool)> syncSwitchWriter;      // stores "tmk.syncSettings"; empty: the user defaults
        SyncRelay* relay = nullptr;                      // not taken over; null: a relay that sends nothing
    };

    // Asked before a synced change that would allow more than this computer does now is
    // applied; takes the areas concerned, in a fixed order, and answers yes (apply) or no.
    using SafetyChangeConfirmation = std::function<QCoro::Task<bool>(QStringList areas)>;

    explicit Store(Options options, QObject* parent = nullptr);
    ~Store() override;

    // The one instance of the application, made on first use with the default options.
    static Store& shared();

    // The data folder, made with mode 0700 when missing (a failure is ignored).
    static QString supportDirectory();
    // The user's Documents, Desktop and Download folders.
    static QStringList defaultAllowedFolders();

    QString dataFolder() const { return m_dataFolder; }
    KeyValueSync* keyValueStore() const { return m_kvs; }
    bool isLoading() const { return m_loading; }

    // Published fields.
    const QList<Connection>& allConnections() const { return m_allConnections; }
    const QList<VaultItem>& allVaultItems() const { return m_allVaultItems; }
    const QList<SafetyRule>& allRules() const { return m_allRules; }
    const QList<ClientSettings>& allClients() const { return m_allClients; }
    const SafetyDefaults& safetyDefaults() const { return m_safetyDefaults; }
    const QSet<QString>& disabledPlugs() const { return m_disabledPlugs; }
    bool paused() const { return m_paused; }
    GatewayMode gatewayMode() const { return m_gatewayMode; }
    double approvalTimeout() const { return m_approvalTimeout; }
    qint64 defaultRowLimit() const { return m_defaultRowLimit; }
    const QStringList& allowedFolders() const { return m_allowedFolders; }
    const QList<ProxyServer>& proxyServers() const { return m_proxyServers; }
    bool syncEnabled() const { return m_syncEnabled; }
    // Why the state file was not loaded, and where it was kept; empty when it was.
    const QString& loadProblem() const { return m_loadProblem; }

    // Direct assignment of a record list only publishes; saved changes go through the operations.
    void setAllConnections(QList<Connection> value);
    void setAllVaultItems(QList<VaultItem> value);
    void setAllRules(QList<SafetyRule> value);
    void setAllClients(QList<ClientSettings> value);

    // Saved settings: each assignment publishes and saves unless loading.
    void setSafetyDefaults(SafetyDefaults value);
    // Changing one field in place counts as an assignment of the whole setting.
    void updateSafetyDefaults(const std::function<void(SafetyDefaults&)>& change);
    void setDisabledPlugs(QSet<QString> value);
    void setPaused(bool value);
    void setGatewayMode(GatewayMode value);
    void setApprovalTimeout(double value);
    void setDefaultRowLimit(qint64 value);
    void setAllowedFolders(QStringList value);
    void setProxyServers(QList<ProxyServer> value);
    void updateProxyServers(const std::function<void(QList<ProxyServer>&)>& change);
    // Runs syncEnabledDidChange, whatever loading says.
    void setSyncEnabled(bool value);

    // Queries: tombstones left out.
    QList<Connection> connections() const;   // favourites first, then by lower-cased name, stable
    QList<VaultItem> vaultItems() const;     // by lower-cased name, stable
    QList<ClientSettings> clients() const;   // most recently seen first, stable
    QList<SafetyRule> rules() const;         // stored order
    std::optional<Connection> connection(const std::optional<QUuid>& id) const;
    std::optional<VaultItem> vaultItem(const std::optional<QUuid>& id) const;
    std::optional<VaultItem> vaultItem(const QString& purpose) const;
    std::optional<ClientSettings> client(const QString& key) const;

    // Record changes: each writes the state file, then pushes.
    void upsertConnection(Connection connection);
    void upsertRule(SafetyRule rule);
    // A secret given is stored first under "vault.<ID>.secret" ("" removes it); none leaves the
    // keychain alone.
    void upsertVaultItem(VaultItem item, std::optional<QString> secret = std::nullopt);
    void upsertClient(ClientSettings settings);
    void deleteConnection(const QUuid& id); // removes "connection.<ID>.password" too
    void deleteVaultItem(const QUuid& id);  // removes "vault.<ID>.secret" too
    void deleteRule(const QUuid& id);
    void deleteClient(const QString& key);
    // Called on an app's first tools/list or tools/call.
    void recordClient(const MCPClient& client);

    // Runs the changes, then writes the state file once and pushes once, however many records
    // and settings they changed (an import of many records).
    void changeTogether(const std::function<void()>& changes);

    // The store's clock.
    QDateTime now() const;

    // Settings saved: the state file, then the sync hooks.
    void save();
    void saveState();
    SavedState savedState() const;

    // Sync between computers. Record changes push the four lists to the key-value store and the
    // payload to the relay; a pull merges what the other computers wrote, by updatedAt. What
    // comes in is outside input: a record that fails its checks is refused alone, and a change
    // that would loosen the safety settings is held until the user says yes.
    void pushRecords();
    void pushSync();
    void pullFromCloud();
    void syncEnabledDidChange();
    // Another computer's whole payload, as the relay fetched it.
    void applySyncPayload(const QByteArray& payload);
    SyncPayload syncPayload() const;

    // Null goes back to the relay that sends nothing. The relay is not taken over.
    void setRelay(SyncRelay* relay);
    SyncRelay& relay() const;

    // A change held before the hook was set is asked once it is. Empty: held changes wait.
    void setSafetyChangeConfirmation(SafetyChangeConfirmation hook);
    // The areas of each change waiting for the user, oldest first.
    QList<QStringList> heldSafetyChanges() const;
    static QStringList safetyAreaNames();

Q_SIGNALS:
    void allConnectionsChanged();
    void allVaultItemsChanged();
    void allRulesChanged();
    void allClientsChanged();
    void safetyDefaultsChanged();
    void disabledPlugsChanged();
    void pausedChanged();
    void gatewayModeChanged();
    void approvalTimeoutChanged();
    void defaultRowLimitChanged();
    void allowedFoldersChanged();
    void proxyServersChanged();
    void syncEnabledChanged();
    void loadProblemChanged();
    // After each write of the state file.
    void stateFileWritten();

private:
    void writeSettingsKeys();
    void loadState();
    void afterRecordChange();
    void settingChanged();
    void setLoadProblem(QString problem);

    struct HeldChange {
        QList<Connection> connections;
        QList<SafetyRule> rules;
        QList<ClientSettings> clients;
        std::optional<SafetyDefaults> defaults;
        std::optional<QSet<QString>> disabledPlugs;
        std::optional<bool> paused;
        QByteArray digest;
        QStringList areas() const;
        bool isEmpty() const;
    };
    // Merges what passed the checks: what only tightens (or is no safety matter) at once, the
    // rest as one held change. Writes the state file once; pushes nothing.
    void applyIncoming(SyncIncoming incoming);
    void applyHeld(const HeldChange& change);
    void hold(HeldChange change);
    void askHeldChanges();
    static QCoro::Task<> askLoop(QPointer<Store> self);

    QString m_dataFolder;
    std::function<QDateTime()> m_clock;
    std::unique_ptr<StateFile> m_file;
    QPointer<KeyValueSync> m_kvs;

    QList<Connection> m_allConnections;
    QList<VaultItem> m_allVaultItems;
    QList<SafetyRule> m_allRules;
    QList<ClientSettings> m_allClients;
    SafetyDefaults m_safetyDefaults;
    QSet<QString> m_disabledPlugs;
    bool m_paused = false;
    GatewayMode m_gatewayMode = GatewayMode::Automatic;
    double m_approvalTimeout = 120;
    qint64 m_defaultRowLimit = 100;
    QStringList m_allowedFolders;
    QList<ProxyServer> m_proxyServers;
    bool m_syncEnabled = true;
    bool m_loading = false;
    QString m_loadProblem;

    std::function<void(bool)> m_syncSwitchWriter;
    std::unique_ptr<SyncRelay> m_idleRelay;
    QPointer<SyncRelay> m_relay;
    SafetyChangeConfirmation m_confirm;
    QList<HeldChange> m_held;
    QSet<QByteArray> m_asked; // digests of held changes already put to the user in this run
    bool m_asking = false;
    int m_together = 0;
    bool m_recordsChanged = false;
    bool m_settingsChanged = false;
};

} // namespace tmk
