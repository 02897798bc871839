#pragma once

#include "platform/Result.h"
#include "state/ClientSettings.h"
#include "state/Connection.h"
#include "state/GatewayMode.h"
#include "state/ProxyServer.h"
#include "state/SafetyDefaults.h"
#include "state/SafetyRule.h"
#include "state/VaultItem.h"

#include <QJsonObject>
#include <QList>
#include <QStringList>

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

    // Absent optionals are left out; the Store fills every one before saving.
    QJsonObject toJson() const;
    // One bad record or value fails the whole state. Unknown keys are ignored.
    static Result<SavedState> fromJson(const QJsonObject& object);
};

} // namespace tmk
