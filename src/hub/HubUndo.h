#pragma once

#include "mcp/CallStop.h"

#include "activity/ActivityEvent.h"
#include "activity/UndoRecord.h"
#include "safety/ApprovalRequest.h"
#include "tools/MCPToolResult.h"
#include "state/MCPClient.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tmk {

class ActivityLog;
class ApprovalCenter;
class Plug;
class UndoStore;

// Puts back a change that left an undo point: the undo_change tool, which always asks the user,
// and the activity detail's undo button, which does not. Both end in undoEvent. Main thread.
class HubUndo {
public:
    struct Options {
        ActivityLog* activity = nullptr;
        ApprovalCenter* approvals = nullptr;
        UndoStore* undoStore = nullptr;                      // null: UndoStore::shared(), taken at first use
        std::function<Plug*(const QString& id)> plug;        // the hub's plug of this id, or null
        std::function<QDateTime()> now;                      // empty: the system clock
    };

    static inline const QString nothingToUndoText = QStringLiteral("Nothing to undo for this change.");
    static inline const QString requestReason = QStringLiteral("Puts back an earlier change");
    // How many statements the approval request shows; the undo event records them all.
    static constexpr qsizetype requestStatements = 20;

    explicit HubUndo(Options options);

    // The id of the plug that puts back a record of this kind.
    static QString plugFor(UndoRecord::Kind kind);
    static QString notApprovedText(const QString& reason);

    // undo_change after the gate: the calling app's own done change whose event id begins with
    // changeID ("last": the newest), put back once the user approves.
    // While it waits for the user, `stop` denies the request: "The AI app stopped waiting.".
    QCoro::Task<MCPToolResult> undoChange(QString changeID, MCPClient client, CallStop stop = {});
    // Puts back the change of this event through its plug; none when done, else why not.
    QCoro::Task<std::optional<QString>> undoEvent(QUuid eventID);

private:
    UndoStore& store() const;
    QDateTime now() const;
    ApprovalRequest makeRequest(const UndoRecord& record, const ActivityEvent& change, const MCPClient& client) const;

    Options m_options;
    // Records whose plug undo is running: a second undo of one of them is refused, so a change
    // is never put back twice.
    QSet<QUuid> m_running;
};

} // namespace tmk
