#include "ui/shell/HomeModel.h"

#include "activity/ActivityLog.h"
#include "activity/UndoStore.h"
#include "mcp/McpService.h"
#include "platform/Graphemes.h"
#include "safety/ApprovalCenter.h"
#include "state/Store.h"
#include "ui/shell/CountText.h"
#include "ui/shell/PauseSwitch.h"
#include "ui/shell/Router.h"

namespace tmk {

namespace {

QString counted(qsizetype n, const QString& word)
{
    return QString::number(n) + QLatin1Char(' ') + word + (n == 1 ? QString() : QStringLiteral("s"));
}

} // namespace

HomeModel::HomeModel(Options options, QObject* parent) : QObject(parent), m_options(std::move(options))
{
    if (Store* store = m_options.store) {
        connect(store, &Store::pausedChanged, this, &HomeModel::changed);
        connect(store, &Store::allConnectionsChanged, this, &HomeModel::changed);
    }
    if (ActivityLog* activity = m_options.activity) {
        connect(activity, &ActivityLog::eventsChanged, this, &HomeModel::changed);
        connect(activity, &ActivityLog::liveClientsChanged, this, &HomeModel::changed);
    }
    if (ApprovalCenter* approvals = m_options.approvals)
        connect(approvals, &ApprovalCenter::pendingChanged, this, &HomeModel::changed);
    if (McpService* service = m_options.service)
        connect(service, &McpService::socketRunningChanged, this, &HomeModel::changed);
    if (Router* router = m_options.router) {
        connect(router, &Router::sectionChanged, this, &HomeModel::changed);
        connect(router, &Router::eventIDChanged, this, &HomeModel::changed);
    }
}

HomeModel::Status HomeModel::status(bool paused, bool running)
{
    const QString subtitle = QStringLiteral(
        "Servers, databases and the web for every AI app, with approve, preview and undo on anything that changes.");
    if (paused)
        return {QStringLiteral("Tandemark is paused"), QStringLiteral("Paused"), QStringLiteral("pause.circle.fill"),
                QStringLiteral("AI apps are refused until you resume. Nothing runs in the background.")};
    if (running)
        return {QStringLiteral("Your AI apps are plugged in"), QStringLiteral("Ready"), QStringLiteral("checkmark.circle.fill"), subtitle};
    return {QStringLiteral("Starting Tandemark\u2026"), QStringLiteral("Starting"), QStringLiteral("pause.circle.fill"), subtitle};
}

QString HomeModel::connectionsPill(qsizetype count)
{
    return counted(count, QStringLiteral("connection"));
}

QString HomeModel::activeAppsPill(qsizetype count)
{
    return counted(count, QStringLiteral("AI app")) + QStringLiteral(" active");
}

std::optional<QString> HomeModel::bannerText(qsizetype pending)
{
    if (pending <= 0)
        return std::nullopt;
    return counted(pending, QStringLiteral("action")) + QStringLiteral(" waiting for your approval");
}

QString HomeModel::pauseLabel(bool paused)
{
    return paused ? QStringLiteral("Resume") : QStringLiteral("Pause all");
}

QString HomeModel::pauseSymbol(bool paused)
{
    return paused ? QStringLiteral("play.fill") : QStringLiteral("pause.fill");
}

QString HomeModel::pauseToolTip(bool paused)
{
    return paused ? QStringLiteral("Let AI apps use Tandemark again") : QStringLiteral("Refuse every tool call until you resume");
}

bool HomeModel::paused() const
{
    return m_options.store && m_options.store->paused();
}

bool HomeModel::running() const
{
    return m_options.service && m_options.service->socketRunning();
}

QString HomeModel::connectionsPill() const
{
    return connectionsPill(m_options.store ? m_options.store->connections().size() : 0);
}

QString HomeModel::activeAppsPill() const
{
    return activeAppsPill(m_options.activity ? m_options.activity->liveClients().size() : 0);
}

std::optional<QString> HomeModel::bannerText() const
{
    return bannerText(m_options.approvals ? m_options.approvals->pending().size() : 0);
}

qint64 HomeModel::tokensToday(const QList<ActivityEvent>& today) const
{
    // Same sum as approximateTokens(today), without recounting outputs that can no longer change.
    qint64 total = 0;
    QHash<QUuid, Counted> kept;
    for (const ActivityEvent& event : today) {
        const auto found = m_counted.constFind(event.id);
        if (found != m_counted.constEnd() && found->length == event.output.size()) {
            total += found->graphemes;
            kept.insert(event.id, *found);
            continue;
        }
        const qint64 count = graphemes::count(event.output);
        total += count;
        if (!isEventInProgress(event))
            kept.insert(event.id, {event.output.size(), count});
    }
    m_counted = std::move(kept);
    return total / 4;
}

HomeModel::Figures HomeModel::figures() const
{
    Figures figures;
    if (m_options.activity) {
        const QList<ActivityEvent> today = m_options.activity->todayEvents();
        figures.calls = today.size();
        for (const ActivityEvent& event : today) {
            if (event.risk != Risk::Read && event.status == ActivityEvent::Status::Done)
                ++figures.changes;
            if (event.status == ActivityEvent::Status::Denied)
                ++figures.blocked;
        }
        figures.tokens = tokensToday(today);
    }
    if (m_options.undo)
        for (const UndoRecord& record : m_options.undo->records())
            if (!record.used)
                ++figures.undoPoints;
    return figures;
}

QList<HomeModel::Figure> HomeModel::figureTiles() const
{
    const Figures f = figures();
    return {
        {QString::number(f.calls), QStringLiteral("Calls today"), QStringLiteral("bolt.fill")},
        {QString::number(f.changes), QStringLiteral("Changes made"), QStringLiteral("pencil")},
        {QString::number(f.blocked), QStringLiteral("Blocked or declined"), QStringLiteral("hand.raised.fill")},
        {QString::number(f.undoPoints), QStringLiteral("Undo points"), QStringLiteral("arrow.uturn.backward")},
        {countText(f.tokens), QStringLiteral("\u2248 tokens returned today"), QStringLiteral("text.word.spacing")},
    };
}

QList<ActivityEvent> HomeModel::latest() const
{
    return m_options.activity ? m_options.activity->events().mid(0, latestCount) : QList<ActivityEvent>{};
}

QList<bool> HomeModel::dividersBelow(const QList<ActivityEvent>& shown)
{
    QList<bool> dividers;
    const QUuid last = shown.isEmpty() ? QUuid() : shown.constLast().id;
    for (const ActivityEvent& event : shown)
        dividers.append(event.id != last);
    return dividers;
}

AIAppSetup& HomeModel::setup() const
{
    return m_options.setup ? *m_options.setup : EmptyAIAppSetup::shared();
}

QList<AIClientTarget> HomeModel::quickInstallTargets() const
{
    QList<AIClientTarget> shown;
    for (const AIClientTarget& target : setup().targets()) {
        if (shown.size() == quickInstallCount)
            break;
        if (target.profileName.isEmpty() && isPresent(target))
            shown.append(target);
    }
    return shown;
}

bool HomeModel::showsFirstConnection() const
{
    return !m_options.store || m_options.store->connections().isEmpty();
}

QDateTime HomeModel::now() const
{
    return m_options.now ? m_options.now() : QDateTime::currentDateTime();
}

void HomeModel::togglePause()
{
    if (!m_options.store || !m_options.approvals)
        return;
    setAllPaused(*m_options.store, *m_options.approvals, !m_options.store->paused());
}

void HomeModel::openActivity()
{
    if (m_options.router)
        m_options.router->setSection(AppSection::Activity);
}

void HomeModel::openEvent(const QUuid& id)
{
    if (!m_options.router)
        return;
    m_options.router->setEventID(id);
    m_options.router->setSection(AppSection::Activity);
}

void HomeModel::reviewApprovals()
{
    if (m_options.router)
        m_options.router->setSection(AppSection::Approvals);
}

void HomeModel::addConnection()
{
    if (!m_options.router)
        return;
    m_options.router->setSection(AppSection::Connections);
    m_options.router->setAddConnection(true);
}

} // namespace tmk
