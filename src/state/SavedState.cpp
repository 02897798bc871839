/*
 * Turns the state file's JSON into a SavedState and back. Reading goes key by key: a part that
 * does not decode is dropped alone and adds a line to `skipped`, and one such line is enough for
 * StateFile to set the file aside. Writing puts the text together by hand and takes the text of
 * unchanged records from hashes the encoder keeps between calls. Saves, single lists and the sync
 * payload share those hashes, so the list written last decides what the next call can reuse.
 * toJson is the plain form the encoder's output has to equal.
 */
#include "state/SavedState.h"

#include "state/RecordList.h"
#include "state/RecordReader.h"
#include "state/SharedJSON.h"

#include <QJsonArray>
#include <QSet>

#include <cmath>
#include <vector>

namespace tmk {

namespace {

// A list of records: each record that does not decode is left out alone. Absent or null: none.
template <typename T>
std::optional<QList<T>> records(const QJsonObject& object, const char* key, QStringList& skipped)
{
    const QJsonValue v = object.value(QLatin1StringView(key));
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isArray()) {
        skipped.append(QStringLiteral("\"%1\" is not a list.").arg(QLatin1StringView(key)));
        return std::nullopt;
    }
    QList<T> list;
    const QJsonArray array = v.toArray();
    list.reserve(array.size());
    // The number in the message is the place in the file, not in the result: of three connections
    // with a damaged second one, two are kept in order and the line begins "connections[1]:".
    for (qsizetype i = 0; i < array.size(); ++i) {
        Result<T> record = T::fromJsonValue(array[i]);
        if (record)
            list.append(std::move(record.value()));
        else
            skipped.append(QStringLiteral("%1[%2]: %3").arg(QLatin1StringView(key)).arg(i).arg(record.error().message));
    }
    return list;
}

// One of the four lists the file always holds: missing counts as damage, and the list starts empty.
template <typename T>
QList<T> requiredRecords(const QJsonObject& object, const char* key, QStringList& skipped)
{
    std::optional<QList<T>> list = records<T>(object, key, skipped);
    const QJsonValue v = object.value(QLatin1StringView(key));
    // records() gives none both for a missing key and for a value that is no list. The second has
    // its line already, so only the first is reported here, and a fault never counts twice.
    if (!list && (v.isUndefined() || v.isNull()))
        skipped.append(QStringLiteral("\"%1\" is missing.").arg(QLatin1StringView(key)));
    return list.value_or(QList<T>{});
}

// A list of texts: an entry that is not text is left out alone.
std::optional<QStringList> texts(const QJsonObject& object, const char* key, QStringList& skipped)
{
    const QJsonValue v = object.value(QLatin1StringView(key));
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isArray()) {
        skipped.append(QStringLiteral("\"%1\" is not a list.").arg(QLatin1StringView(key)));
        return std::nullopt;
    }
    QStringList list;
    const QJsonArray array = v.toArray();
    list.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        // ["a", 5, "b"] under disabledPlugs gives "a" and "b" and the line "disabledPlugs[1]: is
        // not text."
        if (array[i].isString())
            list.append(array[i].toString());
        else
            skipped.append(QStringLiteral("%1[%2]: is not text.").arg(QLatin1StringView(key)).arg(i));
    }
    return list;
}

// One setting, read by `read` with a reader of its own: a wrong value leaves the setting absent.
template <typename V, typename Read>
void setting(const QJsonObject& object, const char* key, std::optional<V>& out, QStringList& skipped, Read read)
{
    RecordReader reader(object, QStringLiteral("saved state"));
    if (!reader.value(key))
        return;
    // The value is read into a local first, so a read that fails halfway never reaches `out`, and
    // the Store's fallback applies.
    V value{};
    read(reader, value);
    if (reader.ok())
        out = std::move(value);
    else
        skipped.append(reader.failure().message);
}

// The records' texts joined as a JSON array, each taken from `written` when the record is equal
// to the one written then. `written` ends up holding this list's records only.
template <typename T, typename Key, typename KeyOf>
bool writeList(QByteArray& out, const QList<T>& records, QHash<Key, SavedStateEncoder::Written<T>>& written, KeyOf keyOf)
{
    // Nothing changed since this list was last written (the pushes right after a save): the
    // same texts, and `written` stays as it is.
    if (records.size() == written.size()) {
        // Pointers are collected before anything is appended. If a record turns out to be new or
        // changed, `out` is still untouched and the full pass below can start from the bracket.
        // The pointers stay valid because `written` is not modified here.
        std::vector<const QByteArray*> texts;
        texts.reserve(size_t(records.size()));
        for (const T& record : records) {
            const auto known = written.constFind(keyOf(record));
            if (known == written.constEnd() || !(known->record == record))
                break;
            texts.push_back(&known->text);
        }
        // Texts are looked up by key and joined in the order of `records`, so a list that was only
        // reordered is also served from here.
        if (qsizetype(texts.size()) == records.size()) {
            out += '[';
            for (size_t i = 0; i < texts.size(); ++i) {
                if (i > 0)
                    out += ',';
                out += *texts[i];
            }
            out += ']';
            return true;
        }
    }
    // Full pass: with 100 records of which one changed, 99 texts are moved over and one is
    // encoded. Records that are gone from the list stay behind in `written` and are dropped with
    // it.
    QHash<Key, SavedStateEncoder::Written<T>> next;
    next.reserve(records.size());
    out += '[';
    for (qsizetype i = 0; i < records.size(); ++i) {
        const T& record = records[i];
        if (i > 0)
            out += ',';
        const Key key = keyOf(record);
        // Moved, not copied, and taken out: `written` is replaced by `next` below, and a second
        // record of the same key is written afresh.
        const auto known = written.find(key);
        if (known != written.end() && known->record == record) {
            out += known->text;
            // The text has to be appended before this move empties it. Should a later record fail
            // to encode, the entries moved so far are lost with `next`; those left in `written`
            // still match their records, so the next call only encodes more.
            next.insert(key, std::move(*known));
            written.erase(known);
            continue;
        }
        // Chosen at compile time: a type with writeJson, such as SafetyRule, appends straight to
        // `out`, and its text is then copied from `start` on. Other types go through a
        // QJsonObject, and only that way can fail. Both must give the same bytes.
        if constexpr (requires { record.writeJson(out); }) {
            const qsizetype start = out.size();
            record.writeJson(out);
            next.insert(key, SavedStateEncoder::Written<T>{record, out.sliced(start)});
            continue;
        } else {
            std::optional<QByteArray> text = sharedJSON::encode(record.toJson());
            if (!text)
                return false;
            out += *text;
            next.insert(key, SavedStateEncoder::Written<T>{record, std::move(*text)});
        }
    }
    out += ']';
    written = std::move(next);
    return true;
}

// Appends nothing when the value cannot be encoded.
bool writeValue(QByteArray& out, const QJsonValue& value)
{
    std::optional<QByteArray> text = sharedJSON::encode(value);
    if (!text)
        return false;
    out += *text;
    return true;
}

// The hash keys: client settings are told apart by their key text, the other record types by id.
const auto byId = [](const auto& record) { return record.id; };
const auto byKey = [](const ClientSettings& c) { return c.key; };

} // namespace

std::optional<QByteArray> SavedStateEncoder::encode(const SavedState& state)
{
    QByteArray out;
    // Room for the last text plus an eighth and a little more, so a state that grew slightly needs
    // no reallocation: after 8000 bytes, 9256 are reserved.
    out.reserve(m_lastSize + m_lastSize / 8 + 256);
    bool first = true;
    // The keys in the order the shared encoder sorts them.
    const auto key = [&](const char* name) {
        // The first key opens the object, the others follow a comma. Which key comes first depends
        // on the optionals: without allowedFolders and approvalTimeout it is "clients".
        out += first ? "{\"" : ",\"";
        first = false;
        out += name;
        out += "\":";
    };
    // After the first failure the remaining values are skipped, which leaves the hashes of the
    // later lists as they were. The keys still go into `out`, but that text is thrown away at the
    // end.
    bool ok = true;
    if (state.allowedFolders) {
        key("allowedFolders");
        ok = ok && writeValue(out, QJsonArray::fromStringList(*state.allowedFolders));
    }
    if (state.approvalTimeout) {
        key("approvalTimeout");
        ok = ok && writeValue(out, *state.approvalTimeout);
    }
    key("clients");
    ok = ok && writeList(out, state.clients, m_clients, byKey);
    key("connections");
    ok = ok && writeList(out, state.connections, m_connections, byId);
    // The order is by character code, so "defaultRowLimit" stands before "defaults": "R" sorts
    // before "s". A new key must go to its sorted place here and into toJson as well, or the two
    // texts differ.
    if (state.defaultRowLimit) {
        key("defaultRowLimit");
        ok = ok && writeValue(out, *state.defaultRowLimit);
    }
    if (state.defaults) {
        key("defaults");
        ok = ok && writeValue(out, state.defaults->toJson());
    }
    if (state.disabledPlugs) {
        key("disabledPlugs");
        ok = ok && writeValue(out, QJsonArray::fromStringList(*state.disabledPlugs));
    }
    if (state.gatewayMode) {
        key("gatewayMode");
        ok = ok && writeValue(out, rawValue(*state.gatewayMode));
    }
    if (state.paused) {
        key("paused");
        ok = ok && writeValue(out, *state.paused);
    }
    if (state.proxyServers) {
        key("proxyServers");
        ok = ok && writeList(out, *state.proxyServers, m_proxyServers, byId);
    }
    key("rules");
    ok = ok && writeList(out, state.rules, m_rules, byId);
    key("vault");
    ok = ok && writeList(out, state.vault, m_vault, byId);
    out += '}';
    if (!ok)
        return std::nullopt;
    // Set only when the whole text was made; a failed call keeps the earlier estimate.
    m_lastSize = out.size();
    return out;
}

namespace {

// Goes through the same hashes as a save. Right after one, with the same list, no record is
// encoded; a different list replaces the hash, and the next save encodes what that list lacked.
template <typename T, typename Key, typename KeyOf>
std::optional<QByteArray> listText(const QList<T>& records, QHash<Key, SavedStateEncoder::Written<T>>& written, KeyOf keyOf)
{
    QByteArray out;
    if (!writeList(out, records, written, keyOf))
        return std::nullopt;
    return out;
}

} // namespace

std::optional<QByteArray> SavedStateEncoder::encodeList(const QList<Connection>& records)
{
    return listText(records, m_connections, byId);
}

std::optional<QByteArray> SavedStateEncoder::encodeList(const QList<VaultItem>& records)
{
    return listText(records, m_vault, byId);
}

std::optional<QByteArray> SavedStateEncoder::encodeList(const QList<SafetyRule>& records)
{
    return listText(records, m_rules, byId);
}

std::optional<QByteArray> SavedStateEncoder::encodeList(const QList<ClientSettings>& records)
{
    return listText(records, m_clients, byKey);
}

// Equal to encoding payload.toJson(). The record lists go through the hashes that encode fills,
// while m_lastSize serves only as a size estimate and is not changed, as it belongs to the state
// file.
std::optional<QByteArray> SavedStateEncoder::encodeSyncPayload(const SyncPayload& payload)
{
    QByteArray out;
    out.reserve(m_lastSize + 256);
    // The keys in the order the shared encoder sorts them.
    bool ok = true;
    out += "{\"clients\":";
    ok = ok && writeList(out, payload.clients, m_clients, byKey);
    out += ",\"connections\":";
    ok = ok && writeList(out, payload.connections, m_connections, byId);
    out += ",\"defaults\":";
    ok = ok && writeValue(out, payload.defaults.toJson());
    out += ",\"disabledPlugs\":";
    ok = ok && writeValue(out, QJsonArray::fromStringList(payload.disabledPlugs));
    out += ",\"paused\":";
    // A Boolean has just these two texts and cannot fail, so it needs no encoder.
    out += payload.paused ? "true" : "false";
    out += ",\"rules\":";
    ok = ok && writeList(out, payload.rules, m_rules, byId);
    out += ",\"vault\":";
    ok = ok && writeList(out, payload.vault, m_vault, byId);
    out += '}';
    if (!ok)
        return std::nullopt;
    return out;
}

QJsonObject SavedState::toJson() const
{
    // The order of the inserts does not matter, because QJsonObject keeps its keys sorted.
    QJsonObject object;
    object.insert(QStringLiteral("connections"), arrayOf(connections));
    object.insert(QStringLiteral("vault"), arrayOf(vault));
    object.insert(QStringLiteral("rules"), arrayOf(rules));
    object.insert(QStringLiteral("clients"), arrayOf(clients));
    if (defaults)
        object.insert(QStringLiteral("defaults"), defaults->toJson());
    if (disabledPlugs)
        object.insert(QStringLiteral("disabledPlugs"), QJsonArray::fromStringList(*disabledPlugs));
    if (paused)
        object.insert(QStringLiteral("paused"), *paused);
    if (gatewayMode)
        object.insert(QStringLiteral("gatewayMode"), rawValue(*gatewayMode));
    if (approvalTimeout)
        object.insert(QStringLiteral("approvalTimeout"), *approvalTimeout);
    if (defaultRowLimit)
        object.insert(QStringLiteral("defaultRowLimit"), *defaultRowLimit);
    if (allowedFolders)
        object.insert(QStringLiteral("allowedFolders"), QJsonArray::fromStringList(*allowedFolders));
    if (proxyServers)
        object.insert(QStringLiteral("proxyServers"), arrayOf(*proxyServers));
    return object;
}

// Does not fail as a whole: an empty object gives four empty lists, absent settings and four lines
// in `skipped`. The lines come in the order of the reads below, not in that of the file.
SavedState::Read SavedState::fromJson(const QJsonObject& object)
{
    Read read;
    SavedState& state = read.state;
    QStringList& skipped = read.skipped;

    state.connections = requiredRecords<Connection>(object, "connections", skipped);
    state.vault = requiredRecords<VaultItem>(object, "vault", skipped);
    state.rules = requiredRecords<SafetyRule>(object, "rules", skipped);
    state.clients = requiredRecords<ClientSettings>(object, "clients", skipped);
    state.proxyServers = records<ProxyServer>(object, "proxyServers", skipped);
    state.disabledPlugs = texts(object, "disabledPlugs", skipped);
    state.allowedFolders = texts(object, "allowedFolders", skipped);

    // The defaults are an object with a decoder of their own; its error is handed to this reader
    // so that the line names the setting too.
    setting(object, "defaults", state.defaults, skipped, [](RecordReader& reader, SafetyDefaults& out) {
        Result<SafetyDefaults> defaults = SafetyDefaults::fromJsonValue(*reader.value("defaults"));
        if (defaults)
            out = std::move(defaults.value());
        else
            reader.fail("defaults", defaults.error());
    });
    setting(object, "paused", state.paused, skipped, [](RecordReader& reader, bool& out) { reader.boolean("paused", out); });
    setting(object, "gatewayMode", state.gatewayMode, skipped, [](RecordReader& reader, GatewayMode& out) {
        reader.word("gatewayMode", out, gatewayModeFromRawValue);
    });
    setting(object, "approvalTimeout", state.approvalTimeout, skipped, [](RecordReader& reader, double& out) {
        const QJsonValue v = *reader.value("approvalTimeout");
        // A number that is not finite is refused because the encoder could not write it back, and
        // every later save would fail on it.
        if (!v.isDouble() || !std::isfinite(v.toDouble()))
            reader.fail("approvalTimeout", "is not a number");
        else
            out = v.toDouble();
    });
    setting(object, "defaultRowLimit", state.defaultRowLimit, skipped,
            [](RecordReader& reader, qint64& out) { reader.integer("defaultRowLimit", out); });
    return read;
}

} // namespace tmk
