#pragma once

#include "state/ClientSettings.h"
#include "state/Connection.h"
#include "state/SafetyDefaults.h"
#include "state/SafetyRule.h"
#include "state/VaultItem.h"

#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace tmk {

// The whole synced state as one JSON object, handed to the relay: the four record lists
// (tombstones included), the safety defaults, the plugs switched off and the pause switch.
struct SyncPayload {
    QList<Connection> connections;
    QList<VaultItem> vault;
    QList<SafetyRule> rules;
    QList<ClientSettings> clients;
    SafetyDefaults defaults;
    QStringList disabledPlugs; // sorted, so the same set gives the same bytes
    bool paused = false;

    QJsonObject toJson() const;
};

// What arrived from another computer, part by part, after the checks of outside input: a part
// that is absent or failed its checks is none and leaves the held value alone.
struct SyncIncoming {
    std::optional<QList<Connection>> connections;
    std::optional<QList<VaultItem>> vault;
    std::optional<QList<SafetyRule>> rules;
    std::optional<QList<ClientSettings>> clients;
    std::optional<SafetyDefaults> defaults;
    std::optional<QSet<QString>> disabledPlugs;
    std::optional<bool> paused;
};

} // namespace tmk
