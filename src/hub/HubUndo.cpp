/*
 * Puts a recorded change back through the plug that handles its kind of record. The app's route
 * finds one of that app's own changes, asks the user, and then joins the direct route, which runs
 * the plug's undo and records it as an activity event of its own. The undo store tells whether a
 * record is still unused, and a set of record ids under way keeps two undos of one record apart. A
 * record is marked used only after the plug succeeds.
 */
#include "hub/HubUndo.h"

#include "activity/ActivityLog.h"
#include "activity/UndoStore.h"
#include "safety/ApprovalCenter.h"
#include "tools/Plug.h"
#include "hub/ToolPipeline.h"

#include <QPointer>

namespace tmk {

namespace {

QString joinedStatements(const QStringList& statements)
{
    return statements.join(QStringLiteral(";\n"));
}

QString undoTitle(const UndoRecord& record)
{
    return QStringLiteral("Undo: ") + record.summary;
}

// Kinds without a connection (local files) carry the null id: that is no connection.
std::optional<QUuid> connectionOf(const UndoRecord& record)
{
    // Tested here so that a null id is not passed on as if it named a connection.
    return record.connectionID.isNull() ? std::nullopt : std::optional<QUuid>(record.connectionID);
}

} // namespace

HubUndo::HubUndo(Options options) : m_options(std::move(options)) {}

// The returned ids must be among the hub's plug ids. The switch has no default, so compilers can
// warn about a kind that was added without a case; a value outside the enum gives an empty id.
QString HubUndo::plugFor(UndoRecord::Kind kind)
{
    switch (kind) {
    case UndoRecord::Kind::sql:
        return QStringLiteral("data");
    case UndoRecord::Kind::redis:
    case UndoRecord::Kind::memcached:
        return QStringLiteral("cache");
    case UndoRecord::Kind::file:
        return QStringLiteral("servers");
    case UndoRecord::Kind::s3:
        return QStringLiteral("storage");
    case UndoRecord::Kind::localFile:
        return QStringLiteral("files");
    }
    return QString();
}

QString HubUndo::notApprovedText(const QString& reason)
{
    return QStringLiteral("The user did not approve the undo (") + reason + QStringLiteral(").");
}

// Looked up at each use, so the shared store is not touched before an undo needs it.
UndoStore& HubUndo::store() const
{
    return m_options.undoStore ? *m_options.undoStore : UndoStore::shared();
}

QDateTime HubUndo::now() const
{
    return m_options.now ? m_options.now() : QDateTime::currentDateTimeUtc();
}

// The request shows at most requestStatements statements, while the activity event of the undo
// carries them all. The tier comes from the change's event, the rest of the change's details from
// the record.
ApprovalRequest HubUndo::makeRequest(const UndoRecord& record, const ActivityEvent& change, const MCPClient& client) const
{
    ApprovalRequest request;
    request.id = QUuid::createUuid();
    request.clientName = client.displayName();
    request.clientKey = client.key();
    request.verifiedIdentity = client.verifiedIdentity();
    request.tool = QStringLiteral("undo_change");
    request.plug = QStringLiteral("tandemark");
    request.title = undoTitle(record);
    request.input = joinedStatements(record.statements.mid(0, requestStatements));
    request.connectionID = connectionOf(record);
    request.connectionName = record.connectionName;
    request.tier = change.tier;
    request.risk = Risk::Write;
    request.reason = requestReason;
    request.requireAuth = false;
    request.undoable = false;
    ApprovalPreview preview;
    preview.summary = record.summary;
    request.preview = preview;
    request.createdAt = now();
    request.deadline = m_options.approvals->deadlineFromNow();
    return request;
}

QCoro::Task<MCPToolResult> HubUndo::undoChange(QString changeID, MCPClient client, CallStop stop)
{
    // Right after a start the day files may still be loading, and the change is among them.
    co_await m_options.activity->loaded();
    const QString key = client.key();
    // Both sides are lower-cased and the id has no braces, so any case and a leading part are
    // enough: "3F2A" finds an id starting "3f2a". If several match, the newest is taken.
    const QString wanted = changeID.toLower();
    const bool last = wanted == QLatin1String("last");

    // Only the app's own changes that are still recorded as done, newest first.
    std::optional<ActivityEvent> change;
    for (const ActivityEvent& event : m_options.activity->events()) {
        if (event.clientKey != key || !event.undoID || event.status != ActivityEvent::Status::Done)
            continue;
        if (last || event.id.toString(QUuid::WithoutBraces).toLower().startsWith(wanted)) {
            change = event;
            break;
        }
    }
    // No matching event and a matching event without an unused record end in the same reply.
    const std::optional<UndoRecord> record = change ? store().unusedRecord(change->id) : std::nullopt;
    if (!record)
        co_return MCPToolResult::error(pipeline::noUndoMatchText(changeID));

    // Never the safety policy or auto-approve: putting a change back always asks.
    const ApprovalRequest request = makeRequest(*record, *change, client);
    // The request is handed over before the stop handler is set, so the handler denies an id that
    // has already been asked about. It captures the id by value, and its QPointer turns null if
    // the center is destroyed first.
    auto asking = m_options.approvals->request(request);
    stop.onStop([center = QPointer<ApprovalCenter>(m_options.approvals), id = request.id] {
        if (center)
            center->resolve(id, ApprovalAnswer::deny(pipeline::stoppedWaitingText));
    });
    const ApprovalAnswer answer = co_await asking;
    // Cleared once answered, so a later stop no longer reaches the approval and an approved undo
    // runs to its end.
    stop.clear();
    if (!answer.isApproving())
        co_return MCPToolResult::error(notApprovedText(answer.reason()));

    // undoEvent looks the record up again, because it may have been used while the user was
    // deciding, for instance by an undo from the detail screen. That case comes back as a refusal.
    auto undoing = undoEvent(change->id);
    const std::optional<QString> refusal = co_await undoing;
    if (refusal)
        co_return MCPToolResult::error(*refusal);
    co_return MCPToolResult::ok(QStringLiteral("Undone: ") + record->summary + QStringLiteral("."));
}

QCoro::Task<std::optional<QString>> HubUndo::undoEvent(QUuid eventID)
{
    const std::optional<UndoRecord> found = store().unusedRecord(eventID);
    // A record stays unused until its plug's undo returns; one already being put back is refused.
    if (!found || m_running.contains(found->id))
        co_return nothingToUndoText;
    // A copy of its own, so the record stays valid while the plug's undo is awaited.
    const UndoRecord record = *found;
    const QString plugId = plugFor(record.kind);
    Plug* plug = m_options.plug ? m_options.plug(plugId) : nullptr;
    if (!plug)
        co_return nothingToUndoText;

    // The change may be gone from the log while its record remains. The undo then gets a new
    // session, the key "you" and no tier.
    const std::optional<ActivityEvent> change = m_options.activity->event(eventID);
    ActivityEvent event;
    event.id = QUuid::createUuid();
    event.sessionID = change ? change->sessionID : QUuid::createUuid();
    // The key stays that of the app whose change is put back, although the name shown is "You".
    event.clientKey = change ? change->clientKey : QStringLiteral("you");
    event.clientName = QStringLiteral("You");
    event.tool = QStringLiteral("undo");
    event.plug = plugId;
    event.connectionID = connectionOf(record);
    event.connectionName = record.connectionName;
    event.tier = change ? change->tier : std::nullopt;
    event.risk = Risk::Write;
    event.title = undoTitle(record);
    event.input = joinedStatements(record.statements);
    event.status = ActivityEvent::Status::Running;
    event.startedAt = now();
    const QUuid undoEventID = m_options.activity->append(std::move(event));

    // Nothing is awaited between the contains test above and this insert, so on the one thread no
    // second undo of the record can slip in between.
    m_running.insert(record.id);
    // Leaves the set however the coroutine ends, also when it is destroyed while suspended.
    struct Running {
        // Refers to the member set, so this object must outlive each undo still under way.
        QSet<QUuid>& set;
        QUuid id;
        ~Running() { set.remove(id); }
    } running{m_running, record.id};

    QString restored;
    std::exception_ptr failure;
    try {
        auto undoing = plug->undo(record);
        restored = co_await undoing;
    } catch (...) {
        failure = std::current_exception();
    }

    // The record is left unused and the change keeps its status, so the same undo can be tried
    // again once the guard has released the id.
    if (failure) {
        const QString description = pipeline::describe(failure);
        m_options.activity->finish(undoEventID, ActivityEvent::Status::Failed, std::nullopt, description);
        co_return description;
    }

    // Marked before the guard removes the id at the end of the coroutine, so there is no moment
    // when the record looks both unused and idle.
    store().markUsed(record.id);
    // In memory only: the change's day-file line keeps saying done.
    m_options.activity->update(eventID, [](ActivityEvent& e) { e.status = ActivityEvent::Status::Undone; });
    m_options.activity->finish(undoEventID, ActivityEvent::Status::Done, QStringLiteral("Done: ") + restored,
                               std::nullopt);
    co_return std::nullopt;
}

} // namespace tmk
