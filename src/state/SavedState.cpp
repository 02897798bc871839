#include "state/SavedState.h"

#include "state/RecordReader.h"

#include <QJsonArray>
#include <QSet>

#include <cmath>

namespace tmk {

namespace {

template <typename T>
QJsonArray arrayOf(const QList<T>& records)
{
    QJsonArray array;
    for (const T& record : records)
        array.append(record.toJson());
    return array;
}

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
    V value{};
    read(reader, value);
    if (reader.ok())
        out = std::move(value);
    else
        skipped.append(reader.failure().message);
}

} // namespace

QJsonObject SavedState::toJson() const
{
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
