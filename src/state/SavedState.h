#pragma once

#include "platform/Result.h"
#include "state/ClientSettings.h"
#include "state/Connection.h"
#include "state/GatewayMode.h"
#include "state/ProxyServer.h"
#include "state/SafetyDefaults.h"
#include "state/SafetyRule.h"
#include "state/SyncPayload.h"
#include "state/VaultItem.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace tmk {

// The content of the state file. The four record lists are required when reading; every other
// key may be absent (or null), and then the Store keeps its fallback. Writing gives all twelve.
struct SavedState {
    QList<Connection> connections;
    QList<VaultItem> vault;
    QList<SafetyRule> rules;
    QList<ClientSettings> clients;
    std::optional<SafetyDefaults> defaults;
    std::optional<QStringList> disabledPlugs;
    std::optional<bool> paused;
    std::optional<GatewayMode> gatewayMode;
    std::optional<double> approvalTimeout;
    std::optional<qint64> defaultRowLimit;
    std::optional<QStringList> allowedFolders;
    std::optional<QList<ProxyServer>> proxyServers;

    // What a read kept, and one line for each part it left out.
    struct Read;

    // Absent optionals are left out; the Store fills every one before saving.
    QJsonObject toJson() const;
    // Reads what decodes and leaves out only what does not: a record that does not decode, an
    // entry of a text list that is not text, a setting of the wrong type or an unknown word
    // (which then keeps its fallback), a list that is missing or is no list (then empty, or its
    // fallback). Unknown keys are ignored.
    static Read fromJson(const QJsonObject& object);
};

// Writes a state as sharedJSON::encode(state.toJson()) does, byte for byte, but keeps each
// record's text between calls: a record equal to the one written last time is not encoded again.
// The state file is rewritten whole after every change, and encoding the records that did not
// change was most of its cost. One per state file; main thread.
class SavedStateEncoder {
public:
    // None when a value cannot be written as JSON.
    std::optional<QByteArray> encode(const SavedState& state);
    // sharedJSON::encode of the list as a JSON array, and of payload.toJson(), from the same
    // record texts: the record keys and the sync payload are pushed right after each save.
    std::optional<QByteArray> encodeList(const QList<Connection>& records);
    std::optional<QByteArray> encodeList(const QList<VaultItem>& records);
    std::optional<QByteArray> encodeList(const QList<SafetyRule>& records);
    std::optional<QByteArray> encodeList(const QList<ClientSettings>& records);
    std::optional<QByteArray> encodeSyncPayload(const SyncPayload& payload);

    template <typename T>
    struct Written {
        T record;
        QByteArray text;
    };

private:
    QHash<QUuid, Written<Connection>> m_connections;
    QHash<QUuid, Written<VaultItem>> m_vault;
    QHash<QUuid, Written<SafetyRule>> m_rules;
    QHash<QString, Written<ClientSettings>> m_clients;
    QHash<QUuid, Written<ProxyServer>> m_proxyServers;
    qsizetype m_lastSize = 0;
};

struct SavedState::Read {
    SavedState state;
    // "connections[2]: The connection could not be read: "port" is not a whole number.": the
    // list and position, or the setting, and the key inside the record; never a value.
    QStringList skipped;
};

} // namespace tmk
