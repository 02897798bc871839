/*
 * Takes a plug tool call from the first check to its recorded result. runPlugToolNow gates the
 * call, lets the plug prepare it and asks for a safety decision, which leads to a run, a refusal,
 * an automatic approval or a wait for the user. Calls that may go ahead pass to runPrepared, which
 * starts runPreparedNow on its own and waits for it or for quitting. One id ties the parts
 * together: the activity event, the approval request, the entry of the running call and the undo
 * record all carry it. The hub's state is used on the main thread, to which the coroutines return
 * before they touch it.
 */
#include "hub/ToolPipeline.h"

#include "activity/ActivityLog.h"
#include "platform/Graphemes.h"
#include "platform/Json.h"
#include "platform/Notifications.h"
#include "platform/Threads.h"
#include "safety/ApprovalCenter.h"
#include "safety/AutoApproveWindows.h"
#include "safety/SafetyDecision.h"
#include "hub/Hub.h"
#include "hub/HubUndo.h"
#include "tools/ToolArgs.h"
#include "tools/ToolError.h"
#include "hub/UndoRecords.h"
#include "state/Store.h"

#include <QLoggingCategory>
#include <QPointer>

#include <cmath>

#include <stdexcept>

namespace tmk {

namespace {

Q_LOGGING_CATEGORY(lcPipeline, "tmk.pipeline")

} // namespace

namespace pipeline {

QString blockedText(const QString& displayName)
{
    return QStringLiteral("The user has blocked %1 in Tandemark.").arg(displayName);
}

QString plugOffText(const QString& plugId)
{
    return QStringLiteral("The %1 plug is switched off for this app in Tandemark.").arg(plugId);
}

QString unknownToolText(const QString& name)
{
    return QStringLiteral("Tandemark has no tool named \"") + name
        + QStringLiteral("\". Call find_tools or tandemark_overview.");
}

QString notApprovedText(const QString& reason)
{
    return QStringLiteral("The user did not approve this (") + reason
        + QStringLiteral("). Nothing was changed. Don't retry the same action; ask the user what they want instead.");
}

QString noUndoMatchText(const QString& changeID)
{
    return QStringLiteral("No change with an undo point matches \"") + changeID + QStringLiteral("\".");
}

QString changeID(const QUuid& eventID)
{
    // The first group of a UUID has eight digits, so an id that starts "3f2b8c1e-" gives
    // "3f2b8c1e". undo_change looks events up by such a beginning.
    return eventID.toString(QUuid::WithoutBraces).left(8).toLower();
}

QString changeIDLine(const QUuid& eventID)
{
    return QStringLiteral("\n(change id: ") + changeID(eventID) + QStringLiteral(")");
}

QString undoUntilQuitLine(const QString& problem)
{
    return QStringLiteral("\nThe undo point is kept only until Tandemark quits: ") + problem;
}

QString argumentsText(const QJsonObject& arguments)
{
    const std::optional<QByteArray> bytes = json::write(arguments, {json::Style::Compact, json::Slash::Plain});
    return bytes ? QString::fromUtf8(*bytes) : QString();
}

QString describe(std::exception_ptr error)
{
    try {
        // The pointer must hold an exception, since rethrowing a null one is undefined. ToolError
        // is caught first, so its own description is used even if a more general handler would fit
        // as well.
        std::rethrow_exception(error);
    } catch (const ToolError& e) {
        return e.description();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("The tool failed with an unknown error.");
    }
}

} // namespace pipeline

std::optional<QString> Hub::gate(const MCPClient& client, const std::optional<QString>& plugId) const
{
    // The order sets which reason the app hears: blocked, then paused, then plug off. Without a
    // plug id only the first two apply, and an app without stored settings counts as not blocked.
    const std::optional<ClientSettings> settings = m_store->client(client.key());
    if (settings && settings->blocked)
        return pipeline::blockedText(client.displayName());
    if (m_store->paused())
        return pipeline::pausedText;
    if (!plugId)
        return std::nullopt;
    if (m_store->disabledPlugs().contains(*plugId) || (settings && settings->disabledPlugs.contains(*plugId)))
        return pipeline::plugOffText(*plugId);
    return std::nullopt;
}

ActivityEvent Hub::baseEvent(const QUuid& sessionID, const MCPClient& client, const QString& tool,
                             const QString& plug) const
{
    ActivityEvent event;
    // The id is made here, before the log knows the event, so a caller can note it and then move
    // the event into the log. Callers that don't run the call at once replace the Running status.
    event.id = QUuid::createUuid();
    event.sessionID = sessionID;
    event.clientKey = client.key();
    event.clientName = client.displayName();
    event.tool = tool;
    event.plug = plug;
    event.status = ActivityEvent::Status::Running;
    event.startedAt = now();
    return event;
}

QCoro::Task<MCPToolResult> Hub::undoChange(QString changeID, MCPClient client, CallStop stop)
{
    auto undoing = m_undoer->undoChange(std::move(changeID), std::move(client), std::move(stop));
    MCPToolResult result = co_await undoing;
    co_return result;
}

QCoro::Task<std::optional<QString>> Hub::undoEvent(QUuid eventID)
{
    co_await resumeOnMainThread();
    auto undoing = m_undoer->undoEvent(eventID);
    std::optional<QString> refusal = co_await undoing;
    co_return refusal;
}

namespace {

// Counts a call for as long as its coroutine lives.
struct UnderWay {
    // The destructor takes the step back on every way out, exceptions included. Copying is deleted
    // because a copy would subtract a second time.
    explicit UnderWay(std::function<void(int)> change) : m_change(std::move(change)) { m_change(+1); }
    ~UnderWay() { m_change(-1); }
    UnderWay(const UnderWay&) = delete;
    UnderWay& operator=(const UnderWay&) = delete;

private:
    std::function<void(int)> m_change;
};

} // namespace

void Hub::setUnderWay(int count)
{
    // The callback is emptied as it is queued, so it runs once for each time it is set. It runs
    // later, from the event loop, when a new call may already have begun.
    m_underWay = count;
    // Woken from the event loop, never from inside the frame of the call that just ended.
    if (count == 0 && m_onNoneUnderWay)
        QMetaObject::invokeMethod(this, std::exchange(m_onNoneUnderWay, {}), Qt::QueuedConnection);
}

QCoro::Task<MCPToolResult> Hub::runPlugTool(QString name, QJsonObject arguments, MCPClient client, CallStop stop)
{
    co_await resumeOnMainThread();
    // Counting starts only on the main thread, as the counter has no lock. It covers the wait for
    // the user too, but ends when quitting gives up on a run, even if that run is still going.
    const UnderWay counted([this](int step) { setUnderWay(m_underWay + step); });
    auto call = runPlugToolNow(std::move(name), std::move(arguments), std::move(client), std::move(stop));
    MCPToolResult result = co_await call;
    co_return result;
}

QCoro::Task<MCPToolResult> Hub::runPlugToolNow(QString name, QJsonObject arguments, MCPClient client, CallStop stop)
{
    co_await resumeOnMainThread();

    // Handled before the plug lookup, because the tool belongs to the hub; it passes the gate
    // without a plug id. A call without change_id means "last".
    if (name == QLatin1String("undo_change")) {
        if (const std::optional<QString> refusal = gate(client, std::nullopt))
            co_return MCPToolResult::error(*refusal);
        const QString changeID = ToolArgs::string(QStringLiteral("change_id"), arguments).value_or(QStringLiteral("last"));
        auto undo = undoChange(changeID, client, stop);
        MCPToolResult undone = co_await undo;
        co_return undone;
    }

    Plug* plug = lookupTool(name);
    if (!plug)
        co_return MCPToolResult::error(pipeline::unknownToolText(name));
    // A refusal here or above leaves no activity event and touches no session, since both come
    // after the gate.
    const QString plugId = plug->id();
    if (const std::optional<QString> refusal = gate(client, plugId))
        co_return MCPToolResult::error(*refusal);

    const QString key = client.key();
    const std::optional<ClientSettings> settings = m_store->client(key);
    const QUuid sessionID = m_activity->touchSession(client);

    Prepared prepared;
    std::exception_ptr prepareError;
    try {
        auto preparing = plug->prepare(name, arguments, client);
        prepared = co_await preparing;
    } catch (...) {
        prepareError = std::current_exception();
    }

    // Nothing was prepared, so the event has to describe itself: the tool's name is its title, the
    // raw arguments are its input and the risk is entered as Read. The app gets the same
    // description that the log keeps.
    if (prepareError) {
        const QString description = pipeline::describe(prepareError);
        ActivityEvent event = baseEvent(sessionID, client, name, plugId);
        event.risk = Risk::Read;
        event.title = name;
        event.input = pipeline::argumentsText(arguments);
        event.status = ActivityEvent::Status::Failed;
        const QUuid id = m_activity->append(std::move(event));
        m_activity->finish(id, ActivityEvent::Status::Failed, std::nullopt, description);
        co_return MCPToolResult::error(description);
    }

    // A reference into prepared, so it may be used only until prepared is moved into runPrepared.
    const std::optional<Connection>& connection = prepared.connection;
    ActivityEvent event = baseEvent(sessionID, client, name, plugId);
    event.connectionID = connection ? std::optional<QUuid>(connection->id) : std::nullopt;
    // A saved connection's own name and tier win; the plug's target name and tier count only for a
    // call without one.
    event.connectionName = connection ? connection->name : prepared.targetName;
    event.tier = connection ? std::optional<Tier>(connection->tier) : prepared.tier;
    event.risk = prepared.risk;
    event.title = prepared.title;
    event.input = prepared.input;
    // Copied now because the event itself is moved into the log on every path below.
    const QUuid eventID = event.id;

    const SafetyDefaults& defaults = m_store->safetyDefaults();
    const QDateTime at = now();
    // The hour is that of the user's calendar zone, not of UTC: 22:30 UTC in a zone two hours
    // ahead gives 0.
    const int hour = at.toTimeZone(m_calendar.zone).time().hour();
    // A call without a connection counts as not read-only, and an app without settings as
    // Standard.
    const SafetyDecision decision =
        decideToolCall(prepared.risk, event.tier, connection ? connection->readOnly : false, key, event.connectionID,
                       name, m_store->rules(), defaults, hour, settings ? settings->mode : ClientMode::Standard);

    if (decision.kind == SafetyDecision::Kind::Allow) {
        m_activity->append(std::move(event));
        auto running = runPrepared(std::move(prepared), eventID, client);
        MCPToolResult result = co_await running;
        co_return result;
    }

    if (decision.kind == SafetyDecision::Kind::Deny) {
        event.status = ActivityEvent::Status::Denied;
        m_activity->append(std::move(event));
        m_activity->finish(eventID, ActivityEvent::Status::Denied, std::nullopt, decision.reason);
        co_return MCPToolResult::error(decision.reason);
    }

    // Asked: an open auto-approve window may answer for the user.
    const AutoApprove autoApprove = defaults.autoApprove;
    // Uses the same moment as the decision above, so the rules and the window can't see two
    // different times.
    const std::optional<QString> label = autoApproveSummary(autoApprove, at, m_calendar);
    if (label
        && autoApproveAppliesTo(autoApprove, at, m_calendar, prepared.risk, event.tier, key, decision.requireAuth)) {
        // The window is entered as the approver and the event as asked, which tells it apart in
        // the log from a call that was allowed without a question.
        event.approvedBy = QStringLiteral("Auto-approve (") + *label + QStringLiteral(")");
        event.asked = true;
        m_activity->append(std::move(event));
        // Read again: the append may have let a settings change in.
        if (!m_store->safetyDefaults().autoApprove.silent) {
            const QString title = QStringLiteral("Auto-approved: ") + prepared.title;
            // Cut by graphemes, so the shortened input never ends in half a visible character.
            const QString body =
                client.displayName() + QStringLiteral(" \u00B7 ") + graphemes::prefix(prepared.input, 120);
            if (m_notifier)
                m_notifier->post(title, body);
            else
                postNotification(title, body);
        }
        auto running = runPrepared(std::move(prepared), eventID, client);
        MCPToolResult result = co_await running;
        co_return result;
    }

    // Waits for the user. The event shows as waiting before the preview is worked out.
    event.status = ActivityEvent::Status::Waiting;
    event.asked = true;
    ApprovalRequest request;
    // The request takes the event's id, so the stop handler below can settle it and the answer
    // leads straight back to the event.
    request.id = eventID;
    request.clientName = event.clientName;
    request.clientKey = key;
    request.verifiedIdentity = client.verifiedIdentity();
    request.tool = name;
    request.plug = plugId;
    request.title = prepared.title;
    request.input = prepared.input;
    request.connectionID = event.connectionID;
    request.connectionName = event.connectionName;
    request.tier = event.tier;
    request.risk = prepared.risk;
    request.reason = prepared.reason;
    request.requireAuth = decision.requireAuth;
    // Only a forecast for the user: the tool can take a snapshot. Whether an undo point exists is
    // settled after the run, by what the tool returns.
    request.undoable = bool(prepared.snapshot);
    // The event is moved away here, so everything the request needs from it must be copied above
    // this line.
    m_activity->append(std::move(event));

    if (prepared.preview) {
        try {
            auto previewing = prepared.preview();
            request.preview = co_await previewing;
        } catch (...) {
            // A preview is only shown; without one the user still decides.
            qCWarning(lcPipeline) << "preview failed:" << pipeline::describe(std::current_exception());
        }
    }
    // Taken after the preview, so a slow preview does not use up the user's time to answer. The
    // limit is turned into whole milliseconds: 1.5 seconds become 1500.
    request.createdAt = now();
    request.deadline = request.createdAt.addMSecs(
        qint64(std::llround(ApprovalCenter::deadlineSeconds(m_store->approvalTimeout()) * 1000)));

    // Once quitting has denied what waited, nothing starts to wait. An app that stops waiting
    // gets no answer it could act on: the request is denied, and the card leaves every surface
    // as any settled request does.
    ApprovalAnswer answer = ApprovalAnswer::deny(quitDeniedText);
    // The answer starts out as a denial, so a skipped wait falls into the same branch as a refusal
    // by the user.
    if (!m_quitting) {
        // The request is filed before the stop handler is set, so a stop finds something to deny.
        // The handler holds the center weakly, as it may be called after the center is gone.
        auto waiting = m_center->request(request);
        stop.onStop([center = QPointer<ApprovalCenter>(m_center), eventID] {
            if (center)
                center->resolve(eventID, ApprovalAnswer::deny(pipeline::stoppedWaitingText));
        });
        answer = co_await waiting;
        // The request is settled; a stop that comes during the run must not try to answer it
        // again.
        stop.clear();
    }

    // A refusal by the user, a stopped app and quitting all end here and differ only in the
    // reason. The plug's run function has not been called at this point.
    if (answer.kind == ApprovalAnswer::Kind::Deny) {
        m_activity->finish(eventID, ActivityEvent::Status::Denied, std::nullopt, answer.reason());
        co_return MCPToolResult::error(pipeline::notApprovedText(answer.reason()));
    }

    const bool always = answer.kind == ApprovalAnswer::Kind::ApproveAlways;
    const QString approvedBy = always ? answer.by() + QStringLiteral(" \u00B7 always") : answer.by();
    m_activity->update(eventID, [&](ActivityEvent& e) {
        e.approvedBy = approvedBy;
        e.status = ActivityEvent::Status::Running;
    });
    // The rule is stored before the run, so it stays even if this run fails.
    if (always) {
        SafetyRule rule;
        rule.id = QUuid::createUuid();
        rule.clientKey = key;
        rule.clientName = request.clientName;
        rule.connectionID = request.connectionID;
        rule.tool = name;
        // The rule never reaches beyond Write, whatever the risk just approved: approving a Read
        // covers Read only, and any other risk gives Write.
        rule.upTo = prepared.risk == Risk::Read ? Risk::Read : Risk::Write;
        rule.action = RuleAction::Allow;
        rule.note = pipeline::approvalNote;
        rule.updatedAt = now();
        rule.deleted = false;
        m_store->upsertRule(std::move(rule));
    }
    auto running = runPrepared(std::move(prepared), eventID, client);
    MCPToolResult result = co_await running;
    co_return result;
}

QCoro::Task<MCPToolResult> Hub::runPrepared(Prepared prepared, QUuid eventID, MCPClient client)
{
    auto running = std::make_shared<Running>();
    // The state is shared by this frame, the map through which quitting can find it and the
    // detached run, so it outlives whichever of them ends first.
    m_running.insert(eventID, running);
    // The run goes on by itself; this call waits for it, or for quitting to give up on it.
    [](Hub* hub, Prepared p, QUuid id, MCPClient c, std::shared_ptr<Running> r) -> Detached {
        // All values come in as parameters, which the coroutine's frame keeps. Captures would
        // belong to the lambda object, which is gone at the end of the statement while the
        // coroutine may still be waiting.
        auto run = hub->runPreparedNow(std::move(p), id, std::move(c), r);
        MCPToolResult result = co_await run;
        r->settle(std::move(result));
    }(this, std::move(prepared), eventID, client, running);
    // A named awaiter: g++ 12 mishandles temporaries with destructors in a co_await.
    Running::Settled settled{running};
    MCPToolResult result = co_await settled;
    // Reached both after a finished run and after quitting gave up on one, so the map holds only
    // calls that are still being waited for.
    m_running.remove(eventID);
    co_return result;
}

QCoro::Task<MCPToolResult> Hub::runPreparedNow(Prepared prepared, QUuid eventID, MCPClient client,
                                               std::shared_ptr<Running> running)
{
    std::optional<UndoRecord> snapshot;
    // Taken right before the run, so that it shows the state the run is about to change. A Read
    // call changes nothing and skips it.
    if (prepared.risk != Risk::Read && prepared.snapshot) {
        std::exception_ptr snapshotError;
        try {
            auto taking = prepared.snapshot();
            snapshot = co_await taking;
        } catch (...) {
            snapshotError = std::current_exception();
        }
        // A failed snapshot does not stop the call, which the user or a rule has already allowed.
        // The run goes on without it, and the event's detail says why.
        if (snapshotError) {
            snapshot.reset();
            const QString note = QStringLiteral("Undo point not saved: ") + pipeline::describe(snapshotError);
            m_activity->update(eventID, [&](ActivityEvent& e) { e.detail = note; });
        }
        if (snapshot)
            snapshot->eventID = eventID;
    }

    if (running->abandoned)
        co_return MCPToolResult::error(quitWhileRunningText); // quitting gave up before the run began

    RunOutput output;
    std::exception_ptr runError;
    try {
        // Calling an empty function would throw an error with an unhelpful text; this one lands in
        // the same handler with a readable sentence.
        if (!prepared.run)
            throw ToolError::failed(QStringLiteral("This tool has nothing to run."));
        // Inside this block the name hides the shared run state; the check after it reads the
        // outer one again. The snapshot is only lent to the tool through its context: nothing is
        // kept for undo unless the tool returns a record.
        auto running = prepared.run(ToolContext{client, eventID, snapshot});
        output = co_await running;
    } catch (...) {
        runError = std::current_exception();
    }
    // Checked before the outcome is recorded, so a late result can neither finish the event a
    // second time nor add an undo point.
    if (running->abandoned)
        co_return MCPToolResult::error(quitWhileRunningText); // recorded as failed already
    if (runError) {
        const QString description = pipeline::describe(runError);
        m_activity->finish(eventID, ActivityEvent::Status::Failed, std::nullopt, description);
        co_return MCPToolResult::error(description);
    }

    MCPToolResult result = output.result;
    if (output.undo) {
        UndoRecord record = *output.undo;
        // The hub sets the event id itself, so the record belongs to this call whatever the tool
        // entered.
        record.eventID = eventID;
        m_undo->insertAtFront(record);
        m_undo->save(record);
        m_activity->update(eventID, [&](ActivityEvent& e) { e.undoID = record.id; });
        // Added before the text is recorded, so the change id stands in the logged reply as well
        // as in the one the app gets.
        result.text += pipeline::changeIDLine(eventID);
        // Without the keyring the point lives in memory only: no app may count on it after a quit.
        if (const QString problem = m_undo->problem(); !problem.isEmpty())
            result.text += pipeline::undoUntilQuitLine(problem);
    }

    // Streamed output at least as long as the reply is the better record of the run; kept as it
    // is, with its truncation flag.
    std::optional<QString> recorded = result.text;
    if (const std::optional<ActivityEvent> live = m_activity->event(eventID)) {
        // Lengths are compared in graphemes, with the added change id counted in. Against a reply
        // of 40, streamed output of 500 or of exactly 40 stays, while output of 10 gives way to
        // the reply.
        if (!live->output.isEmpty() && graphemes::count(live->output) >= graphemes::count(result.text))
            recorded.reset();
    }
    // A tool can report an error without throwing; the event then counts as failed, but an undo
    // point it returned has been kept.
    m_activity->finish(eventID, result.isError ? ActivityEvent::Status::Failed : ActivityEvent::Status::Done,
                       recorded, std::nullopt);
    co_return result;
}

} // namespace tmk
