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

// A required list of records: absent, null, not a list or one bad record fails the state.
template <typename T>
void records(RecordReader& reader, const char* key, bool required, std::optional<QList<T>>& out)
{
    if (!reader.ok())
        return;
    const auto v = reader.value(key);
    if (!v) {
        if (required)
            reader.fail(key, "is missing");
        return;
    }
    if (!v->isArray())
        return reader.fail(key, "is not a list");
    QList<T> list;
    const QJsonArray array = v->toArray();
    list.reserve(array.size());
    for (const QJsonValue& element : array) {
        Result<T> record = T::fromJsonValue(element);
        if (!record)
            return reader.fail(key, record.error());
        list.append(std::move(record.value()));
    }
    out = std::move(list);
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

Result<SavedState> SavedState::fromJson(const QJsonObject& object)
{
    RecordReader reader(object, QStringLiteral("saved state"));
    SavedState state;

    std::optional<QList<Connection>> connections;
    std::optional<QList<VaultItem>> vault;
    std::optional<QList<SafetyRule>> rules;
    std::optional<QList<ClientSettings>> clients;
    records(reader, "connections", true, connections);
    records(reader, "vault", true, vault);
    records(reader, "rules", true, rules);
    records(reader, "clients", true, clients);
    records(reader, "proxyServers", false, state.proxyServers);
    if (!reader.ok())
        return reader.failure();
    state.connections = std::move(*connections);
    state.vault = std::move(*vault);
    state.rules = std::move(*rules);
    state.clients = std::move(*clients);

    if (const auto v = reader.value("defaults")) {
        Result<SafetyDefaults> defaults = SafetyDefaults::fromJsonValue(*v);
        if (!defaults)
            reader.fail("defaults", defaults.error());
        else
            state.defaults = std::move(defaults.value());
    }
    if (reader.value("disabledPlugs")) {
        QStringList list;
        reader.textList("disabledPlugs", list);
        state.disabledPlugs = list;
    }
    if (reader.value("paused")) {
        bool paused = false;
        reader.boolean("paused", paused);
        state.paused = paused;
    }
    if (reader.value("gatewayMode")) {
        GatewayMode mode = GatewayMode::Automatic;
        reader.word("gatewayMode", mode, gatewayModeFromRawValue);
        state.gatewayMode = mode;
    }
    if (const auto v = reader.value("approvalTimeout")) {
        if (!v->isDouble() || !std::isfinite(v->toDouble()))
            reader.fail("approvalTimeout", "is not a number");
        else
            state.approvalTimeout = v->toDouble();
    }
    if (reader.value("defaultRowLimit")) {
        qint64 limit = 0;
        reader.integer("defaultRowLimit", limit);
        state.defaultRowLimit = limit;
    }
    if (reader.value("allowedFolders")) {
        QStringList list;
        reader.textList("allowedFolders", list);
        state.allowedFolders = list;
    }
    return reader.finish(std::move(state));
}

} // namespace tmk
