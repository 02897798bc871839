#pragma once

#include "safety/ApprovalPreview.h"
#include "state/Risk.h"
#include "state/Tier.h"

#include <QDateTime>
#include <QHashFunctions>
#include <QString>
#include <QUuid>

#include <optional>

namespace tmk {

// A tool call that waits for the user's answer, as the approval surfaces show it.
struct ApprovalRequest {
    QUuid id;               // fresh per request
    QString clientName;     // display name of the AI app
    QString clientKey;      // key of its settings and of the rules an always-allow makes
    // The program the peer check found (socket clients only); empty when the name is the app's
    // own claim.
    QString verifiedIdentity;
    QString tool;
    QString plug;
    QString title;          // what will happen, one line
    QString input;          // the call's input as shown to the user
    std::optional<QUuid> connectionID;
    QString connectionName; // empty without a connection
    std::optional<Tier> tier;
    Risk risk = Risk::Write;
    QString reason;
    bool requireAuth = false; // an approval counts only after the owner confirmed it
    bool undoable = false;
    std::optional<ApprovalPreview> preview;
    QDateTime createdAt;
    QDateTime deadline;

    bool operator==(const ApprovalRequest&) const = default;
};

// Equal requests share their id, so the id is enough.
inline size_t qHash(const ApprovalRequest& request, size_t seed = 0) { return qHash(request.id, seed); }

} // namespace tmk
