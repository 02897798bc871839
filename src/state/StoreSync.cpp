// The Store's sync between computers: pushing the records, the settings keys and the payload,
// and taking in what other computers wrote, with the checks of outside input and the rule that
// synced data never loosens this computer's safety settings without the user.
#include "state/Store.h"

#include "platform/JsonTape.h"
#include "platform/UserDefaults.h"
#include "state/OutsideRecord.h"
#include "state/RecordList.h"
#include "state/SharedJSON.h"
#include "state/StateFile.h"
#include "state/SyncMerge.h"
#include "state/SyncSafety.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QLoggingCategory>

namespace tmk {

namespace {

Q_LOGGING_CATEGORY(lcSync, "tmk.sync")

const QString keyConnections = QStringLiteral("tmk.connections");
const QString keyVault = QStringLiteral("tmk.vault");
const QString keyRules = QStringLiteral("tmk.rules");
const QString keyClients = QStringLiteral("tmk.clients");
// The last three keys hold settings, not record lists: writeSettingsKeys writes them, while
// pushRecords writes the four above. pullFromCloud reads all seven.
const QString keyDefaults = QStringLiteral("tmk.defaults");
const QString keyDisabledPlugs = QStringLiteral("tmk.disabledPlugs");
const QString keyPaused = QStringLiteral("tmk.paused");

// A record dated further ahead would win every later merge, so edits here could never stick.
constexpr qint64 maxAheadSeconds = 24 * 3600;

// The name of the JSON field that tells one record from another: "key" for client settings, "id"
// for the other record types. syncedRecordCheck insists on this field.
template <typename T>
const char* identityKey()
{
    return std::is_same_v<T, ClientSettings> ? "key" : "id";
}

// The checks of a synced record beyond its own decoding.
template <typename T>
typename RecordList<T>::Check syncedRecordCheck(const QDateTime& now)
{
    // The limit is worked out once, when the check is made, so a whole list is judged against the
    // same moment. With a clock at Monday 10:00:00, a record dated Tuesday 10:00:00 still passes
    // and one dated a second later is refused.
    const QDateTime latest = now.addSecs(maxAheadSeconds);
    // Captures the limit by value because the check outlives this function. It returns the reason
    // for a refusal, or an empty text to keep the record; the first failed test gives the reason.
    return [latest](const RecordSource& object, const T& record) -> QString {
        // The lenient defaults would mint a fresh id or "now" at every pull.
        if (!object.has(identityKey<T>()))
            return QStringLiteral("it has no \"%1\"").arg(QLatin1StringView(identityKey<T>()));
        if (!object.has("updatedAt"))
            return QStringLiteral("it has no \"updatedAt\"");
        if (record.updatedAt > latest)
            return QStringLiteral("its \"updatedAt\" is more than a day ahead of this computer's clock");
        if constexpr (std::is_same_v<T, Connection>) {
            // Only connections get this test. The helper names the offending field, and an empty
            // name means there is none.
            if (const QString field = optionLikeField(record); !field.isEmpty())
                return QStringLiteral("its \"%1\" begins with \"-\"").arg(field);
        }
        return {};
    };
}

// Logs each refused record with its position and reason and hands on the others, so one bad record
// does not cost the rest of the list. The list is taken by value so that its records can be moved
// out.
template <typename T>
QList<T> keptRecords(RecordList<T> list, const QString& where)
{
    for (const auto& refusal : list.refused)
        qCWarning(lcSync).noquote() << "Refused record" << refusal.position << "of" << where << "-" << refusal.reason;
    return std::move(list.records);
}

// One synced list, record by record. None when the value is not a list at all.
template <typename T>
std::optional<QList<T>> readRecords(const QJsonValue& value, const QString& where, const QDateTime& now)
{
    // None and an empty list mean different things to applyIncoming: none skips this kind of
    // record altogether, while an empty list is still merged with ours.
    if (!value.isArray()) {
        qCWarning(lcSync).noquote() << where << "is not a list; ignored";
        return std::nullopt;
    }
    return keptRecords(RecordList<T>::read(value.toArray(), syncedRecordCheck<T>(now)), where);
}

// Reads one list from the key-value store. None comes back for a missing key (silently), for bytes
// that do not decode and for a value that is not a list (both logged). Both reading routes use the
// same record check, so a rule added there holds for both.
template <typename T>
std::optional<QList<T>> readRecordsKey(const KeyValueSync& kvs, const QString& key, const QDateTime& now)
{
    const std::optional<QByteArray> data = kvs.data(key);
    if (!data)
        return std::nullopt;
    // Our own encoder's bytes read in place; anything the quick reader does not take goes the
    // long way, with the same outcome.
    if (const std::optional<json::Tape> tape = json::Tape::read(*data)) {
        if (tape->type(json::Tape::root) != json::Tape::Type::Array) {
            qCWarning(lcSync).noquote() << key << "is not a list; ignored";
            return std::nullopt;
        }
        return keptRecords(RecordList<T>::read(*tape, json::Tape::root, syncedRecordCheck<T>(now)), key);
    }
    Result<QJsonValue> decoded = sharedJSON::decode(*data);
    if (!decoded) {
        qCWarning(lcSync).noquote() << key << "does not decode; ignored";
        return std::nullopt;
    }
    return readRecords<T>(decoded.value(), key, now);
}

// Every name here is required by readDefaults. Adding one means that defaults written without it
// are ignored whole, including those from a computer that does not write it yet.
const char* const defaultsKeys[] = {"dev", "staging", "prod", "local", "authForProdDestructive",
                                    "authForProdWrites", "timeoutOutcome", "autoApprove"};

// Our writers always write all eight keys: a truncated object must not reset the others.
std::optional<SafetyDefaults> readDefaults(const QJsonValue& value, const QString& where)
{
    if (!value.isObject()) {
        qCWarning(lcSync).noquote() << where << "is not an object; ignored";
        return std::nullopt;
    }
    const QJsonObject object = value.toObject();
    const RecordSource source(object);
    for (const char* key : defaultsKeys) {
        if (!source.has(key)) {
            qCWarning(lcSync).noquote() << QStringLiteral("%1 lacks \"%2\"; ignored").arg(where, QLatin1StringView(key));
            return std::nullopt;
        }
    }
    Result<SafetyDefaults> defaults = SafetyDefaults::fromJson(object);
    if (!defaults) {
        qCWarning(lcSync).noquote() << where << "-" << defaults.error().message << "Ignored.";
        return std::nullopt;
    }
    return std::move(defaults.value());
}

// All or nothing, unlike the record lists: the set replaces ours whole, so leaving out one
// unreadable entry would look like a plug taken off the list. ["a", 3] gives none, ["a", "a"]
// gives {a}, and [] gives an empty set, which is a real value and not none.
std::optional<QSet<QString>> readPlugs(const QJsonValue& value, const QString& where)
{
    if (!value.isArray()) {
        qCWarning(lcSync).noquote() << where << "is not a list; ignored";
        return std::nullopt;
    }
    QSet<QString> plugs;
    for (const QJsonValue& plug : value.toArray()) {
        if (!plug.isString()) {
            qCWarning(lcSync).noquote() << where << "holds an entry that is not text; ignored";
            return std::nullopt;
        }
        plugs.insert(plug.toString());
    }
    return plugs;
}

// A QSet has no fixed order of iteration, so two equal sets may list their entries differently.
// Sorting gives them the same bytes, which the digest in hold() depends on to recognise a change
// it has seen.
QStringList sorted(const QSet<QString>& set)
{
    QStringList list(set.begin(), set.end());
    list.sort();
    return list;
}

// Keeps what only tightens (or touches no safety part) in the merged list; the rest goes back to
// this computer's record and into `held`.
template <typename T, typename Tightens>
QList<T> keepSafe(const QList<T>& merged, const QList<T>& before, QList<T>& held, Tightens tightens)
{
    // Maps each identity to this computer's record. The pointers lead into `before`, so that list
    // must stay unchanged until this function returns; the callers assign the new list only
    // afterwards.
    QHash<decltype(syncKey(std::declval<const T&>())), const T*> beforeByIdentity;
    beforeByIdentity.reserve(before.size());
    for (const T& record : before) {
        const auto identity = syncKey(record);
        // Should two records share an identity, the first one stands for it.
        if (!beforeByIdentity.contains(identity))
            beforeByIdentity.insert(identity, &record);
    }
    QList<T> result;
    result.reserve(merged.size());
    for (const T& record : merged) {
        const T* mine = beforeByIdentity.value(syncKey(record), nullptr);
        // A record the merge left as it was needs no judgement and can never be held.
        if (mine && *mine == record) {
            result.append(record);
            continue;
        }
        // A record deleted here is passed as null, just like one never seen, so bringing it back
        // is judged as if it were new.
        if (tightens(mine && !mine->deleted ? mine : nullptr, record)) {
            result.append(record);
            continue;
        }
        // The merged version waits in `held` while our own record, if there is one, keeps its
        // place in the list. Say ours is [A, B] and the merge gives [A2, B, C], where A2 and C
        // both loosen something: the result is [A, B] and `held` gets [A2, C].
        held.append(record);
        if (mine)
            result.append(*mine);
    }
    return result;
}

} // namespace

// The order matters: HeldChange::areas picks these names by position, so a name moved or inserted
// here must be matched there.
QStringList Store::safetyAreaNames()
{
    return {QStringLiteral("safety defaults"), QStringLiteral("safety rules"), QStringLiteral("AI app modes"),
            QStringLiteral("the pause switch"), QStringLiteral("plugs"),
            QStringLiteral("connection environments and read-only flags")};
}

// Names the parts this change touches, in the order of safetyAreaNames, whatever order they were
// held in. A change with rules and a pause value gives "safety rules", "the pause switch". The
// vault has no area because its records are never held.
QStringList Store::HeldChange::areas() const
{
    const QStringList names = safetyAreaNames();
    QStringList areas;
    if (defaults)
        areas << names[0];
    if (!rules.isEmpty())
        areas << names[1];
    if (!clients.isEmpty())
        areas << names[2];
    if (paused)
        areas << names[3];
    if (disabledPlugs)
        areas << names[4];
    if (!connections.isEmpty())
        areas << names[5];
    return areas;
}

// The optional parts count by being present, not by their content: a held plug set that is empty,
// or a held pause value of false, is still a change to ask about.
bool Store::HeldChange::isEmpty() const
{
    return connections.isEmpty() && rules.isEmpty() && clients.isEmpty() && !defaults && !disabledPlugs && !paused;
}

// Takes the full lists, tombstones included, rather than the filtered queries; otherwise a
// deletion made here would not reach the other computers.
SyncPayload Store::syncPayload() const
{
    SyncPayload payload;
    payload.connections = m_allConnections;
    payload.vault = m_allVaultItems;
    payload.rules = m_allRules;
    payload.clients = m_allClients;
    payload.defaults = m_safetyDefaults;
    payload.disabledPlugs = sorted(m_disabledPlugs);
    payload.paused = m_paused;
    return payload;
}

void Store::setRelay(SyncRelay* relay)
{
    m_relay = relay ? relay : m_idleRelay.get();
}

SyncRelay& Store::relay() const
{
    // m_relay is a QPointer and turns null when the relay's owner destroys it. The idle relay then
    // takes over, so callers need no null check.
    return m_relay ? *m_relay : *m_idleRelay;
}

// Stores the switch first, for on and off alike, then sends the payload only when sync was turned
// on. pushSync has its own check for loading, so a switch changed during a load is stored but
// sends nothing.
void Store::syncEnabledDidChange()
{
    if (m_syncSwitchWriter)
        m_syncSwitchWriter(m_syncEnabled);
    else
        UserDefaults::shared().set(QStringLiteral("tmk.syncSettings"), m_syncEnabled);
    if (m_syncEnabled)
        pushSync();
}

// Writes the four record lists to the key-value store, tombstones included. Does nothing when sync
// is off or the key-value store is gone.
void Store::pushRecords()
{
    if (!m_syncEnabled || !m_kvs)
        return;
    SavedStateEncoder& encoder = m_file->encoder();
    // A list that cannot be encoded leaves the value already stored under its key untouched.
    const auto put = [&](const QString& key, const std::optional<QByteArray>& bytes) {
        if (bytes)
            m_kvs->setData(key, *bytes);
    };
    put(keyConnections, encoder.encodeList(m_allConnections));
    put(keyVault, encoder.encodeList(m_allVaultItems));
    put(keyRules, encoder.encodeList(m_allRules));
    put(keyClients, encoder.encodeList(m_allClients));
}

// Hands the relay the whole state as one payload. The loading check matters during applyIncoming
// and applyHeld: changes taken from another computer are not sent straight back, which could set
// the computers answering each other.
void Store::pushSync()
{
    if (!m_syncEnabled || m_loading)
        return;
    if (const auto bytes = m_file->encoder().encodeSyncPayload(syncPayload()))
        relay().pushState(*bytes);
}

// The path for settings: the state file first, then the settings keys, then the relay. The record
// keys are not rewritten here, since a changed setting leaves the four lists as they were.
void Store::save()
{
    saveState();
    writeSettingsKeys();
    pushSync();
}

void Store::writeSettingsKeys()
{
    // The three settings keys are written whether sync is on or off.
    if (!m_kvs)
        return;
    if (const auto bytes = sharedJSON::encode(m_safetyDefaults.toJson()))
        m_kvs->setData(keyDefaults, *bytes);
    m_kvs->setStringList(keyDisabledPlugs, sorted(m_disabledPlugs));
    m_kvs->setBoolean(keyPaused, m_paused);
}

// Reads each key on its own, so an unreadable one leaves only its own part unset and the others
// still apply. applySyncPayload is stricter about the outer shape. Both end in applyIncoming,
// where merging and the safety rule are handled.
void Store::pullFromCloud()
{
    if (!m_syncEnabled || !m_kvs)
        return;
    const KeyValueSync& kvs = *m_kvs;
    // One reading of the clock serves all four lists, so they share the same limit for dates too
    // far ahead.
    const QDateTime when = now();
    SyncIncoming incoming;
    incoming.connections = readRecordsKey<Connection>(kvs, keyConnections, when);
    incoming.vault = readRecordsKey<VaultItem>(kvs, keyVault, when);
    incoming.rules = readRecordsKey<SafetyRule>(kvs, keyRules, when);
    incoming.clients = readRecordsKey<ClientSettings>(kvs, keyClients, when);
    if (const auto data = kvs.data(keyDefaults)) {
        if (Result<QJsonValue> decoded = sharedJSON::decode(*data))
            incoming.defaults = readDefaults(decoded.value(), keyDefaults);
        else
            qCWarning(lcSync).noquote() << keyDefaults << "does not decode; ignored";
    }
    // stringList gives none both for a missing key and for a value of another type. hasValue tells
    // the two apart, so that only the second is logged.
    if (const auto plugs = kvs.stringList(keyDisabledPlugs))
        incoming.disabledPlugs = QSet<QString>(plugs->begin(), plugs->end());
    else if (kvs.hasValue(keyDisabledPlugs))
        qCWarning(lcSync).noquote() << keyDisabledPlugs << "is not a list of texts; ignored";
    // Only a stored Boolean counts; anything else is not read as false.
    incoming.paused = kvs.boolean(keyPaused);
    if (!incoming.paused && kvs.hasValue(keyPaused))
        qCWarning(lcSync).noquote() << keyPaused << "is not true or false; ignored";
    applyIncoming(std::move(incoming));
}

// Takes a payload in the shape syncPayload() makes. It is checked in two stages: all seven parts
// must be there with the right JSON type or nothing is applied; after that a bad record, or bad
// defaults or plugs, drops out alone.
void Store::applySyncPayload(const QByteArray& payload)
{
    if (!m_syncEnabled)
        return;
    const QString where = QStringLiteral("The sync payload");
    Result<QJsonValue> decoded = sharedJSON::decode(payload);
    if (!decoded || !decoded->isObject()) {
        qCWarning(lcSync).noquote() << where << "is not a JSON object; ignored";
        return;
    }
    const QJsonObject object = decoded->toObject();
    const std::pair<const char*, QJsonValue::Type> shape[] = {
        {"connections", QJsonValue::Array}, {"vault", QJsonValue::Array},
        {"rules", QJsonValue::Array},       {"clients", QJsonValue::Array},
        {"defaults", QJsonValue::Object},   {"disabledPlugs", QJsonValue::Array},
        {"paused", QJsonValue::Bool},
    };
    for (const auto& [key, type] : shape) {
        // A missing key reads as Undefined and a JSON null as Null, so this one comparison catches
        // both as well as a wrong type.
        if (object.value(QLatin1StringView(key)).type() != type) {
            qCWarning(lcSync).noquote() << where << "lacks" << key << "or holds the wrong type there; ignored whole";
            return;
        }
    }
    const QDateTime when = now();
    const auto part = [&](const char* key) { return object.value(QLatin1StringView(key)); };
    // Names a part for the log messages, for example: The sync payload "rules".
    const auto named = [&](const char* key) { return where + QStringLiteral(" \"") + QLatin1StringView(key) + QLatin1Char('"'); };
    SyncIncoming incoming;
    incoming.connections = readRecords<Connection>(part("connections"), named("connections"), when);
    incoming.vault = readRecords<VaultItem>(part("vault"), named("vault"), when);
    incoming.rules = readRecords<SafetyRule>(part("rules"), named("rules"), when);
    incoming.clients = readRecords<ClientSettings>(part("clients"), named("clients"), when);
    incoming.defaults = readDefaults(part("defaults"), named("defaults"));
    incoming.disabledPlugs = readPlugs(part("disabledPlugs"), named("disabledPlugs"));
    // toBool gives false for anything that is not a Boolean, which would read as "not paused". The
    // shape check above has already ruled that out.
    incoming.paused = part("paused").toBool();
    applyIncoming(std::move(incoming));
}

// The one way in for synced data, from the key-value store and the relay alike. A part that is
// none is left alone; the others are merged or compared with ours, and whatever would loosen a
// safety setting is collected in `held` instead of being applied.
void Store::applyIncoming(SyncIncoming incoming)
{
    HeldChange held;
    // While this is set, the setters publish their signals but do not save, so the whole intake
    // ends in a single write and no push.
    m_loading = true;

    // The merge by updatedAt comes first and the safety check second, so a record that loses to a
    // newer one of ours is never asked about. The list is assigned only if it differs, which
    // spares listeners a signal when nothing changed or everything was held.
    if (incoming.connections) {
        QList<Connection> merged = keepSafe(mergeRecords(m_allConnections, *incoming.connections), m_allConnections,
                                            held.connections,
                                            [](const Connection* mine, const Connection& c) { return syncSafety::tightens(mine, c); });
        if (merged != m_allConnections)
            setAllConnections(std::move(merged));
    }
    // Vault records go in straight from the merge: they are no safety matter, and HeldChange has
    // no place for them.
    if (incoming.vault) {
        QList<VaultItem> merged = mergeRecords(m_allVaultItems, *incoming.vault);
        if (merged != m_allVaultItems)
            setAllVaultItems(std::move(merged));
    }
    if (incoming.rules) {
        QList<SafetyRule> merged = keepSafe(mergeRecords(m_allRules, *incoming.rules), m_allRules, held.rules,
                                            [](const SafetyRule* mine, const SafetyRule& r) { return syncSafety::tightens(mine, r); });
        if (merged != m_allRules)
            setAllRules(std::move(merged));
    }
    if (incoming.clients) {
        QList<ClientSettings> merged = keepSafe(mergeRecords(m_allClients, *incoming.clients), m_allClients, held.clients,
                                                [](const ClientSettings* mine, const ClientSettings& c) {
                                                    return syncSafety::tightens(mine, c);
                                                });
        if (merged != m_allClients)
            setAllClients(std::move(merged));
    }
    // The defaults, the pause and the plug set replace ours whole, with no dates to compare.
    if (incoming.defaults && *incoming.defaults != m_safetyDefaults) {
        // The defaults are applied or held as one value. When they do not pass as tightening, none
        // of the fields change until the user agrees, not even those that are stricter.
        if (syncSafety::tightens(m_safetyDefaults, *incoming.defaults))
            setSafetyDefaults(*incoming.defaults);
        else
            held.defaults = incoming.defaults;
    }
    // Compared as sets, so order does not count: {a, b} here and {b, a} there is no change.
    if (incoming.disabledPlugs && *incoming.disabledPlugs != m_disabledPlugs) {
        if (syncSafety::tightensPlugs(m_disabledPlugs, *incoming.disabledPlugs))
            setDisabledPlugs(*incoming.disabledPlugs);
        else
            held.disabledPlugs = incoming.disabledPlugs;
    }
    if (incoming.paused && *incoming.paused != m_paused) {
        if (syncSafety::tightensPause(m_paused, *incoming.paused))
            setPaused(*incoming.paused);
        else
            held.paused = incoming.paused;
    }

    m_loading = false;
    // saveState rather than save: the file is written, but the settings keys and the relay are
    // left alone.
    saveState();
    if (!held.isEmpty())
        hold(std::move(held));
    // Runs even when nothing was held this time, so changes left waiting from earlier get their
    // question. If a question is already open, the running loop reaches the new entry by itself.
    askHeldChanges();
}

// Queues a change for the user, known by a digest of its content. A held change stays in the other
// computer's data and so turns up again at later pulls; the digest keeps it from being asked each
// time.
void Store::hold(HeldChange change)
{
    QJsonObject parts{{QStringLiteral("connections"), arrayOf(change.connections)},
                      {QStringLiteral("rules"), arrayOf(change.rules)},
                      {QStringLiteral("clients"), arrayOf(change.clients)}};
    // The optional parts enter the digest only when present, so a change with no pause value
    // differs from one that sets it to false.
    if (change.defaults)
        parts.insert(QStringLiteral("defaults"), change.defaults->toJson());
    if (change.disabledPlugs)
        parts.insert(QStringLiteral("disabledPlugs"), QJsonArray::fromStringList(sorted(*change.disabledPlugs)));
    if (change.paused)
        parts.insert(QStringLiteral("paused"), *change.paused);
    change.digest = QCryptographicHash::hash(sharedJSON::encode(parts).value_or(QByteArray()), QCryptographicHash::Sha256);

    const QString areas = change.areas().join(QStringLiteral(", "));
    // m_asked records the answered changes, yes or no, for this run. A change that differs in any
    // encoded part has another digest and is asked anew.
    if (m_asked.contains(change.digest)) {
        qCInfo(lcSync).noquote() << "Kept this computer's" << areas << "(that change was answered already)";
        return;
    }
    // The same change pulled three times before the user answers leaves one entry, not three.
    for (const HeldChange& waiting : std::as_const(m_held))
        if (waiting.digest == change.digest)
            return;
    qCWarning(lcSync).noquote() << "Held back a change from another computer until the user confirms it:" << areas;
    m_held.append(std::move(change));
}

// Applies a change the user agreed to. The records are merged again rather than assigned, because
// ours may have changed while the question was open: a record edited here with a later updatedAt
// still wins. Defaults, plugs and pause carry no dates and replace ours outright.
void Store::applyHeld(const HeldChange& change)
{
    m_loading = true;
    if (!change.connections.isEmpty())
        setAllConnections(mergeRecords(m_allConnections, change.connections));
    if (!change.rules.isEmpty())
        setAllRules(mergeRecords(m_allRules, change.rules));
    if (!change.clients.isEmpty())
        setAllClients(mergeRecords(m_allClients, change.clients));
    if (change.defaults)
        setSafetyDefaults(*change.defaults);
    if (change.disabledPlugs)
        setDisabledPlugs(*change.disabledPlugs);
    if (change.paused)
        setPaused(*change.paused);
    m_loading = false;
    saveState();
}

void Store::setSafetyChangeConfirmation(SafetyChangeConfirmation hook)
{
    // A question already open keeps its own copy of the old hook, so replacing it here does not
    // disturb that wait. The new hook gets the next question.
    m_confirm = std::move(hook);
    askHeldChanges();
}

// A change whose question is open is still listed, since askLoop removes it only once the answer
// is in.
QList<QStringList> Store::heldSafetyChanges() const
{
    QList<QStringList> areas;
    for (const HeldChange& change : m_held)
        areas << change.areas();
    return areas;
}

// Starts the loop unless one is running, there is no hook or nothing waits. m_asking must be set
// before the call: a QCoro task starts running at once, so the hook could lead back here before
// askLoop returns. Dropping the returned task does not stop it.
void Store::askHeldChanges()
{
    if (m_asking || !m_confirm || m_held.isEmpty())
        return;
    m_asking = true;
    askLoop(QPointer<Store>(this));
}

// Static, with the pointer taken by value, so that the coroutine keeps its own QPointer instead of
// a bare `this` that could dangle after a wait.
QCoro::Task<> Store::askLoop(QPointer<Store> self)
{
    // One question at a time; `self` is checked after every wait, since the store may be gone.
    while (self && self->m_confirm && !self->m_held.isEmpty()) {
        // The change and the hook are copied because m_held may grow and m_confirm may be replaced
        // while the question is open; references into them would not survive that.
        const HeldChange change = self->m_held.first();
        const SafetyChangeConfirmation hook = self->m_confirm;
        const bool yes = co_await hook(change.areas());
        if (!self)
            co_return;
        // Noted as answered before applyHeld sends any signals, so a pull set off by one of them
        // does not queue the same change again.
        self->m_asked.insert(change.digest);
        // Matched by digest, so the removal does not rely on the change still being at the front.
        self->m_held.removeIf([&](const HeldChange& c) { return c.digest == change.digest; });
        if (yes)
            self->applyHeld(change);
        else
            qCInfo(lcSync).noquote() << "Kept this computer's" << change.areas().join(QStringLiteral(", "));
    }
    // The loop also ends when the hook is cleared with changes still waiting. Resetting the flag
    // lets a later askHeldChanges start a new loop for them.
    if (self)
        self->m_asking = false;
}

} // namespace tmk
