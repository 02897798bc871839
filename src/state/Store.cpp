/*
 * Holds the application's records and settings in memory, publishes each change by signal and
 * keeps the state file and the synced copies in step. A change goes through a setter or an upsert
 * or delete, which updates the member, emits, and then saves and pushes, or only marks the change
 * while changeTogether is running. Deleted records stay in the lists as tombstones, and the
 * queries filter them out. While loading, the same setters publish without saving. The
 * constructor's order matters: clock and folder first, then the file, then the first pull.
 */
#include "state/Store.h"

#include "platform/FolderKeyValueStore.h"
#include "platform/PlatformPaths.h"
#include "platform/UserDefaults.h"
#include "state/Keychain.h"

#include <QDir>
#include <QLoggingCategory>
#include <QStandardPaths>

#include <algorithm>
#include <utility>

namespace tmk {

namespace {


// Finds the first match or gives -1. Used on the full lists, so tombstones are found too.
template <typename T, typename Same>
qsizetype indexOf(const QList<T>& list, Same same)
{
    for (qsizetype i = 0; i < list.size(); ++i)
        if (same(list[i]))
            return i;
    return -1;
}

} // namespace

Store::Store(Options options, QObject* parent) : QObject(parent)
{
    // 1. The initial values, syncEnabled aside.
    m_clock = options.clock ? std::move(options.clock) : [] { return QDateTime::currentDateTimeUtc(); };
    // A folder given by the caller is made here; supportDirectory() makes the usual one itself.
    m_dataFolder = options.dataFolder.isEmpty() ? supportDirectory() : options.dataFolder;
    if (!options.dataFolder.isEmpty())
        PlatformPaths::makeFolder(m_dataFolder);
    // Set without a signal. It stays in force when loadState finds no state to take over, for
    // example at the first start.
    m_allowedFolders = defaultAllowedFolders();
    m_file = std::make_unique<StateFile>(m_dataFolder, m_clock);

    // 2. syncEnabled: the user default when it is a Boolean, else on.
    const std::optional<bool> stored = options.syncSwitch
        ? options.syncSwitch()
        : UserDefaults::shared().boolValue(QStringLiteral("tmk.syncSettings"));
    // A reader that gives no value counts as on; only a stored false turns sync off.
    m_syncEnabled = stored.value_or(true);

    m_syncSwitchWriter = std::move(options.syncSwitchWriter);
    m_idleRelay = std::make_unique<IdleSyncRelay>();
    // Without a relay from the caller the idle one stands in, so m_relay is set in either case.
    m_relay = options.relay ? options.relay : m_idleRelay.get();

    // 3. The key-value store.
    KeyValueSync* kvs = options.keyValueStore;
    if (!kvs)
        kvs = new FolderKeyValueStore(m_dataFolder + QStringLiteral("/Sync"));
    // The Store becomes the parent of the key-value store, also of one the caller passed in, and
    // Qt deletes it with the Store.
    kvs->setParent(this);
    m_kvs = kvs;

    // 4.
    loadState();

    // 5-7. Another computer's changes arrive as a queued main-thread call, so a pull never runs
    // in the middle of another operation.
    connect(kvs, &KeyValueSync::changedExternally, this, &Store::pullFromCloud, Qt::QueuedConnection);
    kvs->synchronize();
    // Must come after loadState, so that what is pulled meets the records from the file and not
    // empty lists.
    pullFromCloud();
}

Store::~Store() = default;

Store& Store::shared()
{
    // Made at the first call with default options and never deleted, so it lasts until the process
    // ends.
    static Store* instance = new Store(Options{});
    return *instance;
}

QString Store::supportDirectory()
{
    if (Result<QString> folder = PlatformPaths::dataFolder())
        return folder.value();
    // Making it failed: the location all the same.
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    // An unset or relative XDG_DATA_HOME is ignored, as the XDG rules ask. cleanPath drops a
    // trailing slash: "/srv/data/" counts as "/srv/data".
    if (!base.startsWith(QLatin1Char('/')))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(base) + QStringLiteral("/Tandemark");
}

QStringList Store::defaultAllowedFolders()
{
    return {QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
            QStandardPaths::writableLocation(QStandardPaths::DesktopLocation),
            QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)};
}

QDateTime Store::now() const
{
    return m_clock();
}

// Record lists: publish only.
void Store::setAllConnections(QList<Connection> value)
{
    // Takes tombstones along with live records, leaves every updatedAt as it is and does not save.
    // loadState relies on that: reading the file must not make its records look newly changed.
    m_allConnections = std::move(value);
    Q_EMIT allConnectionsChanged();
}

void Store::setAllVaultItems(QList<VaultItem> value)
{
    m_allVaultItems = std::move(value);
    Q_EMIT allVaultItemsChanged();
}

void Store::setAllRules(QList<SafetyRule> value)
{
    m_allRules = std::move(value);
    Q_EMIT allRulesChanged();
}

void Store::setAllClients(QList<ClientSettings> value)
{
    m_allClients = std::move(value);
    Q_EMIT allClientsChanged();
}

// Saved settings.
void Store::settingChanged()
{
    // loadState calls the setters one after another. A save after the first would write the later
    // settings with their initial values over the ones just read.
    if (m_loading)
        return;
    if (m_together > 0) {
        m_settingsChanged = true;
        return;
    }
    save();
}

void Store::changeTogether(const std::function<void()>& changes)
{
    // A counter and not a flag, because calls may nest: an inner call brings it from 2 back to 1
    // and returns, and the outermost one does the work. Pausing and adding a rule inside one call
    // gives one file write and one sync push instead of two.
    ++m_together;
    changes();
    if (--m_together > 0 || (!m_recordsChanged && !m_settingsChanged))
        return;
    // Both marks are cleared before saving. A listener to the signals of saveState may call
    // changeTogether itself, and marks left standing would make that call save again with nothing
    // changed.
    const bool records = std::exchange(m_recordsChanged, false);
    const bool settings = std::exchange(m_settingsChanged, false);
    saveState();
    if (records)
        pushRecords();
    if (settings)
        writeSettingsKeys();
    pushSync();
}

void Store::setSafetyDefaults(SafetyDefaults value)
{
    // The setters do not compare with the old value: setting the same one again still emits and
    // saves. The signal comes first, so listeners see the new value before it is in the file.
    m_safetyDefaults = std::move(value);
    Q_EMIT safetyDefaultsChanged();
    settingChanged();
}

void Store::updateSafetyDefaults(const std::function<void(SafetyDefaults&)>& change)
{
    // The change works on a copy, so listeners get one signal with the finished value however many
    // fields it touches.
    SafetyDefaults next = m_safetyDefaults;
    change(next);
    setSafetyDefaults(std::move(next));
}

void Store::setDisabledPlugs(QSet<QString> value)
{
    m_disabledPlugs = std::move(value);
    Q_EMIT disabledPlugsChanged();
    settingChanged();
}

void Store::setPaused(bool value)
{
    m_paused = value;
    Q_EMIT pausedChanged();
    settingChanged();
}

void Store::setGatewayMode(GatewayMode value)
{
    m_gatewayMode = value;
    Q_EMIT gatewayModeChanged();
    settingChanged();
}

void Store::setApprovalTimeout(double value)
{
    m_approvalTimeout = value;
    Q_EMIT approvalTimeoutChanged();
    settingChanged();
}

void Store::setDefaultRowLimit(qint64 value)
{
    m_defaultRowLimit = value;
    Q_EMIT defaultRowLimitChanged();
    settingChanged();
}

void Store::setAllowedFolders(QStringList value)
{
    m_allowedFolders = std::move(value);
    Q_EMIT allowedFoldersChanged();
    settingChanged();
}

void Store::setProxyServers(QList<ProxyServer> value)
{
    m_proxyServers = std::move(value);
    Q_EMIT proxyServersChanged();
    settingChanged();
}

void Store::updateProxyServers(const std::function<void(QList<ProxyServer>&)>& change)
{
    QList<ProxyServer> next = m_proxyServers;
    change(next);
    setProxyServers(std::move(next));
}

void Store::setSyncEnabled(bool value)
{
    // The switch is not part of SavedState, so it does not go through settingChanged, and loading
    // the file does not alter it.
    m_syncEnabled = value;
    Q_EMIT syncEnabledChanged();
    syncEnabledDidChange();
}

void Store::setLoadProblem(QString problem)
{
    m_loadProblem = std::move(problem);
    Q_EMIT loadProblemChanged();
}

// Queries.
QList<Connection> Store::connections() const
{
    QList<Connection> live;
    for (const Connection& c : m_allConnections)
        if (!c.deleted)
            live.append(c);
    // Favorites first, then by name without regard to case: a favorite "zeta" comes before
    // "Alpha", and "Alpha" before "beta". The sort is stable, so equal names keep their stored
    // order and a list on screen does not jump.
    std::stable_sort(live.begin(), live.end(), [](const Connection& a, const Connection& b) {
        if (a.favorite != b.favorite)
            return a.favorite;
        return a.name.toLower() < b.name.toLower();
    });
    return live;
}

QList<VaultItem> Store::vaultItems() const
{
    QList<VaultItem> live;
    for (const VaultItem& item : m_allVaultItems)
        if (!item.deleted)
            live.append(item);
    std::stable_sort(live.begin(), live.end(),
                     [](const VaultItem& a, const VaultItem& b) { return a.name.toLower() < b.name.toLower(); });
    return live;
}

QList<ClientSettings> Store::clients() const
{
    QList<ClientSettings> live;
    for (const ClientSettings& c : m_allClients)
        if (!c.deleted)
            live.append(c);
    // The app seen last comes first.
    std::stable_sort(live.begin(), live.end(),
                     [](const ClientSettings& a, const ClientSettings& b) { return a.lastSeen > b.lastSeen; });
    return live;
}

QList<SafetyRule> Store::rules() const
{
    // Not sorted, unlike the other lists: the stored order is the one in which rules are examined.
    QList<SafetyRule> live;
    for (const SafetyRule& r : m_allRules)
        if (!r.deleted)
            live.append(r);
    return live;
}

std::optional<Connection> Store::connection(const std::optional<QUuid>& id) const
{
    // An absent id, an unknown one and that of a deleted record all give none, so a caller cannot
    // tell them apart.
    if (!id)
        return std::nullopt;
    for (const Connection& c : m_allConnections)
        if (c.id == *id && !c.deleted)
            return c;
    return std::nullopt;
}

std::optional<VaultItem> Store::vaultItem(const std::optional<QUuid>& id) const
{
    if (!id)
        return std::nullopt;
    for (const VaultItem& item : m_allVaultItems)
        if (item.id == *id && !item.deleted)
            return item;
    return std::nullopt;
}

std::optional<VaultItem> Store::vaultItem(const QString& purpose) const
{
    // Goes through the sorted live list, so of several items with the same purpose the first by
    // name wins: "archive" before "Backup".
    for (const VaultItem& item : vaultItems())
        if (item.purpose == purpose)
            return item;
    return std::nullopt;
}

std::optional<ClientSettings> Store::client(const QString& key) const
{
    for (const ClientSettings& c : m_allClients)
        if (c.key == key && !c.deleted)
            return c;
    return std::nullopt;
}

// Record changes.
void Store::afterRecordChange()
{
    // Inside changeTogether the change is already in memory and published; only saving and pushing
    // wait.
    if (m_together > 0) {
        m_recordsChanged = true;
        return;
    }
    // The file is written first. That leaves the record texts in the file's encoder, where the
    // pushes can take them without encoding again.
    saveState();
    pushRecords();
    pushSync();
}

void Store::upsertConnection(Connection connection)
{
    // Replaces whatever time the caller put in, so the edit counts as newer than the copies held
    // elsewhere.
    connection.updatedAt = now();
    // A tombstone with this id is found as well and replaced in place, so an id does not get a
    // second record.
    const qsizetype at = indexOf(m_allConnections, [&](const Connection& c) { return c.id == connection.id; });
    if (at >= 0)
        m_allConnections[at] = std::move(connection);
    else
        m_allConnections.append(std::move(connection));
    Q_EMIT allConnectionsChanged();
    afterRecordChange();
}

void Store::upsertRule(SafetyRule rule)
{
    rule.updatedAt = now();
    const qsizetype at = indexOf(m_allRules, [&](const SafetyRule& r) { return r.id == rule.id; });
    // An edited rule keeps its place and with it its rank in the safety decision; a new one goes
    // to the end and is examined last.
    if (at >= 0)
        m_allRules[at] = std::move(rule);
    else
        m_allRules.append(std::move(rule));
    Q_EMIT allRulesChanged();
    afterRecordChange();
}

void Store::upsertVaultItem(VaultItem item, std::optional<QString> secret)
{
    item.updatedAt = now();
    // The secret goes to the Keychain under the item's id, which must be read before the item is
    // moved into the list. Without a secret the Keychain is not touched, so renaming an item keeps
    // the one it has.
    if (secret)
        Keychain::writeTextLater(*secret, Keychain::vaultAccount(item.id));
    const qsizetype at = indexOf(m_allVaultItems, [&](const VaultItem& v) { return v.id == item.id; });
    if (at >= 0)
        m_allVaultItems[at] = std::move(item);
    else
        m_allVaultItems.append(std::move(item));
    Q_EMIT allVaultItemsChanged();
    afterRecordChange();
}

void Store::upsertClient(ClientSettings settings)
{
    settings.updatedAt = now();
    const qsizetype at = indexOf(m_allClients, [&](const ClientSettings& c) { return c.key == settings.key; });
    if (at >= 0)
        m_allClients[at] = std::move(settings);
    else
        m_allClients.append(std::move(settings));
    Q_EMIT allClientsChanged();
    afterRecordChange();
}

void Store::deleteConnection(const QUuid& id)
{
    const qsizetype at = indexOf(m_allConnections, [&](const Connection& c) { return c.id == id; });
    // An unknown id changes nothing: no signal, no save.
    if (at < 0)
        return;
    // The record stays as a tombstone with a new time. If it were removed from the list, a merge
    // could not tell a deletion from a record it has not seen yet, and the connection would come
    // back from another computer.
    m_allConnections[at].deleted = true;
    m_allConnections[at].updatedAt = now();
    Q_EMIT allConnectionsChanged();
    // The tombstone stays, but the secret kept for the connection is removed.
    Keychain::removeLater(Keychain::connectionAccount(id));
    afterRecordChange();
}

void Store::deleteVaultItem(const QUuid& id)
{
    const qsizetype at = indexOf(m_allVaultItems, [&](const VaultItem& v) { return v.id == id; });
    if (at < 0)
        return;
    m_allVaultItems[at].deleted = true;
    m_allVaultItems[at].updatedAt = now();
    Q_EMIT allVaultItemsChanged();
    Keychain::removeLater(Keychain::vaultAccount(id));
    afterRecordChange();
}

void Store::deleteRule(const QUuid& id)
{
    const qsizetype at = indexOf(m_allRules, [&](const SafetyRule& r) { return r.id == id; });
    if (at < 0)
        return;
    // The tombstone keeps its place among the rules, but rules() leaves it out, so it no longer
    // takes part in a decision.
    m_allRules[at].deleted = true;
    m_allRules[at].updatedAt = now();
    Q_EMIT allRulesChanged();
    afterRecordChange();
}

void Store::deleteClient(const QString& key)
{
    // Client settings are found by key. The tombstone lasts until recordClient sees the app again
    // or upsertClient replaces it.
    const qsizetype at = indexOf(m_allClients, [&](const ClientSettings& c) { return c.key == key; });
    if (at < 0)
        return;
    m_allClients[at].deleted = true;
    m_allClients[at].updatedAt = now();
    Q_EMIT allClientsChanged();
    afterRecordChange();
}

void Store::recordClient(const MCPClient& client)
{
    const QString displayName = client.displayName();
    const QString key = client.key();
    const QDateTime when = now();
    const qsizetype at = indexOf(m_allClients, [&](const ClientSettings& c) { return c.key == key; });
    if (at < 0) {
        ClientSettings settings;
        settings.key = key;
        settings.name = displayName;
        settings.lastSeen = when;
        settings.updatedAt = when;
        m_allClients.append(std::move(settings));
    } else {
        ClientSettings& settings = m_allClients[at];
        // Read before the flag is cleared below, because the last step depends on it.
        const bool wasForgotten = settings.deleted;
        // Being seen moves only lastSeen. updatedAt decides merges, so if it moved too, an app
        // that merely connects here would override settings edited on another computer.
        settings.lastSeen = when;
        settings.deleted = false;
        if (settings.name != displayName) {
            settings.name = displayName;
            settings.updatedAt = when;
        }
        // A revived record must be newer than the tombstone other computers hold, or the merge
        // (ties keep the held record) would never bring the app back there.
        if (wasForgotten)
            settings.updatedAt = when;
    }
    Q_EMIT allClientsChanged();
    afterRecordChange();
}

// Saving and loading.
SavedState Store::savedState() const
{
    // Fills every optional, so the file gets all twelve keys, and includes the tombstones. A new
    // setting needs its line here and in loadState as well as in SavedState's reading and writing,
    // or it is lost at the next start.
    SavedState state;
    state.connections = m_allConnections;
    state.vault = m_allVaultItems;
    state.rules = m_allRules;
    state.clients = m_allClients;
    state.defaults = m_safetyDefaults;
    state.disabledPlugs = QStringList(m_disabledPlugs.begin(), m_disabledPlugs.end());
    state.paused = m_paused;
    state.gatewayMode = m_gatewayMode;
    state.approvalTimeout = m_approvalTimeout;
    state.defaultRowLimit = m_defaultRowLimit;
    state.allowedFolders = m_allowedFolders;
    state.proxyServers = m_proxyServers;
    return state;
}

void Store::saveState()
{
    // The notice is asked for after the save, because the save may change it. If the user has
    // moved the unreadable file away, it becomes empty and this clears the problem shown.
    const bool saved = m_file->save(savedState());
    // A file held back at start may have been set aside by now: say where it went.
    if (m_file->notice() != m_loadProblem)
        setLoadProblem(m_file->notice());
    if (saved)
        Q_EMIT stateFileWritten();
}


void Store::loadState()
{
    m_loading = true;
    StateFile::Loaded loaded = m_file->load();
    if (!loaded.problem.isEmpty())
        setLoadProblem(loaded.problem);
    // There is no state when the file does not exist or could not be read at all, and the initial
    // values stay. A partly read file gives both a state and a problem.
    if (loaded.state) {
        SavedState& state = *loaded.state;
        setAllConnections(std::move(state.connections));
        setAllVaultItems(std::move(state.vault));
        setAllRules(std::move(state.rules));
        setAllClients(std::move(state.clients));
        // Fallbacks for settings that were absent or did not decode are chosen here, one by one: a
        // file with a damaged approvalTimeout loads with 120 and keeps its other settings.
        setSafetyDefaults(state.defaults.value_or(SafetyDefaults{}));
        // Kept in a variable because both iterators must come from the same list.
        const QStringList plugs = state.disabledPlugs.value_or(QStringList{});
        setDisabledPlugs(QSet<QString>(plugs.begin(), plugs.end()));
        setPaused(state.paused.value_or(false));
        setGatewayMode(state.gatewayMode.value_or(GatewayMode::Automatic));
        setApprovalTimeout(state.approvalTimeout.value_or(120));
        setDefaultRowLimit(state.defaultRowLimit.value_or(100));
        setAllowedFolders(state.allowedFolders.value_or(defaultAllowedFolders()));
        setProxyServers(state.proxyServers.value_or(QList<ProxyServer>{}));
    }
    // From here on a changed setting is saved again.
    m_loading = false;
}


} // namespace tmk
