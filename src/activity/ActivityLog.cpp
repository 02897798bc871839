/*
 * Keeps recent tool calls and client sessions in memory, newest first, and hands the file work to
 * a writer whose results come back to the main thread. A call enters through append, may grow
 * through appendFrame or update, and goes to its day file when finish is called. m_inProgress must
 * match the list at every change, because trim computes from it how many finished events may go.
 * History loads in the background, so clears made before it arrives are remembered and applied to
 * it. A query by time joins memory with the day files.
 */
#include "activity/ActivityLog.h"

#include "activity/ActivityDayFiles.h"
#include "activity/ActivityWriter.h"
#include "platform/Graphemes.h"

#include <QDir>
#include <QFuture>
#include <QPointer>
#include <QPromise>
#include <QSet>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <memory>

namespace tmk {

namespace {

// A job for the writer whose result the main thread awaits.
template <typename T>
QFuture<T> postForResult(ActivityWriter& writer, std::function<T()> work)
{
    // QPromise can only be moved; sharing it through a pointer keeps the job copyable and the
    // promise alive until the job has run. The work runs on the writer thread and must hold its
    // own copies of what it uses.
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    writer.post([promise, work = std::move(work)] {
        promise->addResult(work());
        promise->finish();
    });
    return future;
}

// Must give the same answer as isEventInProgress, since finish subtracts one from the other to
// keep m_inProgress right.
bool isStatusInProgress(ActivityEvent::Status status)
{
    return status == ActivityEvent::Status::Waiting || status == ActivityEvent::Status::Running;
}

} // namespace

ActivityLog::ActivityLog(Options options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_writer(std::make_unique<ActivityWriter>(m_options.folder))
{
    m_pruneTimer.setInterval(pruneIntervalMs);
    connect(&m_pruneTimer, &QTimer::timeout, this, &ActivityLog::pruneLiveClients);
    m_pruneTimer.start();
    startLoad();
}

ActivityLog::~ActivityLog() = default;

QDateTime ActivityLog::now() const
{
    return m_options.now ? m_options.now() : QDateTime::currentDateTimeUtc();
}

void ActivityLog::startLoad()
{
    const QString folder = m_options.folder;
    // The day 30 days ago in the log's zone; its own file is kept and older ones are deleted.
    const QString cutoff = ActivityDayFiles::dayName(now().addSecs(-ActivityDayFiles::keepSeconds), m_options.zone);
    QPointer<ActivityLog> self(this);
    m_writer->post([self, folder, cutoff] {
        auto loaded = std::make_shared<ActivityDayFiles::Loaded>(ActivityDayFiles::load(folder, cutoff));
        // Delivered on the main thread; dropped by Qt when the log is gone by then.
        QMetaObject::invokeMethod(
            self.data(),
            [self, loaded] {
                if (!self)
                    return;
                ActivityLog& log = *self;
                // The files may have been read before clearAll removed the folder, so the result
                // is dropped.
                if (!log.m_clearedAll) {
                    QList<ActivityEvent> events = loaded->events;
                    QList<ActivitySession> sessions = loaded->sessions;
                    if (log.m_clearCutoff) {
                        const QDateTime cutoff = *log.m_clearCutoff;
                        events.removeIf([&](const ActivityEvent& e) { return e.startedAt < cutoff && !isEventInProgress(e); });
                        sessions.removeIf([&](const ActivitySession& s) { return s.lastActivity < cutoff; });
                    }
                    // What happened before the load finished stays in front.
                    log.m_events.append(events);
                    // Loaded events may be in progress too, and trim needs the new count.
                    log.countInProgress();
                    log.trim();
                    log.m_sessions.append(sessions);
                }
                // Set before loadFinished, and also after a clear, so that loaded() returns at
                // once from now on. The signal comes just this once, and a later waiter would
                // hang.
                log.m_loaded = true;
                Q_EMIT log.eventsChanged();
                Q_EMIT log.sessionsChanged();
                Q_EMIT log.loadFinished();
            },
            Qt::QueuedConnection);
    });
}

QCoro::Task<> ActivityLog::loaded()
{
    if (m_loaded)
        co_return;
    co_await qCoro(this, &ActivityLog::loadFinished);
}

qsizetype ActivityLog::indexOf(const QUuid& id) const
{
    for (qsizetype i = 0; i < m_events.size(); ++i) {
        if (m_events[i].id == id)
            return i;
    }
    return -1;
}

QUuid ActivityLog::touchSession(const MCPClient& client)
{
    const QString key = client.key();
    const QDateTime at = now();
    m_liveClients.insert(key, at);
    Q_EMIT liveClientsChanged();

    const QString name = client.displayName();
    for (ActivitySession& session : m_sessions) {
        // Measured from the last activity, so calls that keep coming extend a session without
        // limit; a pause of exactly sessionGapSeconds starts a new one.
        if (session.clientKey != key || session.lastActivity.secsTo(at) >= sessionGapSeconds)
            continue;
        session.lastActivity = at;
        session.eventCount += 1;
        if (session.clientName != name)
            session.clientName = name;
        Q_EMIT sessionsChanged();
        return session.id;
    }
    ActivitySession session;
    session.clientKey = key;
    session.clientName = name;
    session.transport = MCPClient::transportText(client.transport);
    session.startedAt = at;
    session.lastActivity = at;
    session.eventCount = 1;
    m_sessions.prepend(session);
    Q_EMIT sessionsChanged();
    return session.id;
}

// Puts the event in memory only; finish is what writes it to disk. The id and the progress test
// are taken before the event is moved away.
QUuid ActivityLog::append(ActivityEvent event)
{
    const QUuid id = event.id;
    if (isEventInProgress(event))
        ++m_inProgress;
    m_events.prepend(std::move(event));
    trim();
    Q_EMIT eventsChanged();
    return id;
}

void ActivityLog::trim()
{
    // Only finished events go: a running or waiting one must still be found by finish, or its
    // call would never be written. So the list may grow past the cap by the calls in flight.
    qsizetype finished = m_events.size() - m_inProgress;
    // Goes from the oldest end. With a cap of 3, five events of which one is in progress make
    // finished 4, so the oldest finished one goes.
    for (qsizetype i = m_events.size() - 1; i >= 0 && finished > maxInMemory; --i) {
        if (isEventInProgress(m_events[i]))
            continue;
        m_outputChars.remove(m_events[i].id);
        m_events.remove(i);
        --finished;
    }
}

void ActivityLog::countInProgress()
{
    m_inProgress = std::count_if(m_events.cbegin(), m_events.cend(), isEventInProgress);
}

std::optional<ActivityEvent> ActivityLog::event(const QUuid& id) const
{
    const qsizetype i = indexOf(id);
    if (i < 0)
        return std::nullopt;
    return m_events[i];
}

bool ActivityLog::update(const QUuid& id, const std::function<void(ActivityEvent&)>& change)
{
    const qsizetype i = indexOf(id);
    if (i < 0)
        return false;
    // The change may alter the status either way: Running to Done gives 0 - 1, and the count falls
    // by one. It gets the list element itself, so it must not add or remove events.
    const bool wasInProgress = isEventInProgress(m_events[i]);
    change(m_events[i]);
    m_inProgress += qsizetype(isEventInProgress(m_events[i])) - qsizetype(wasInProgress);
    // The change may have replaced the output, so the cached character count no longer holds.
    m_outputChars.remove(id);
    Q_EMIT eventsChanged();
    return true;
}

void ActivityLog::appendFrame(const QUuid& id, const QString& text)
{
    const qsizetype i = indexOf(id);
    if (i < 0)
        return;
    ActivityEvent& event = m_events[i];
    const double t = static_cast<double>(event.startedAt.msecsTo(now())) / 1000.0;

    // A text of fewer UTF-16 units than the limit cannot hold that many characters; past it the
    // count is kept and only the join with each new chunk is recounted.
    auto known = m_outputChars.find(id);
    if (event.output.size() >= maxOutput) {
        if (known == m_outputChars.end())
            known = m_outputChars.insert(id, graphemes::count(event.output));
        // The check comes before the append, so the chunk that crosses the limit is kept whole and
        // the next one is refused.
        if (*known >= maxOutput) {
            if (!event.outputTruncated) {
                event.outputTruncated = true;
                Q_EMIT eventsChanged();
            }
            return;
        }
    }
    if (known != m_outputChars.end()) {
        // A chunk can extend the last character: after "e", a combining accent leaves a tail of
        // one character, minus the one already counted, so 0 is added. The start must be taken
        // before the append.
        const qsizetype tailStart = graphemes::lastCharacterStart(event.output);
        const qsizetype before = event.output.isEmpty() ? 0 : 1;
        event.output += text;
        *known += graphemes::count(QStringView(event.output).sliced(tailStart)) - before;
    } else {
        event.output += text;
        if (event.output.size() >= maxOutput)
            m_outputChars.insert(id, graphemes::count(event.output));
    }
    if (event.frames.size() < maxFrames)
        event.frames.append(ActivityEvent::Frame{t, text});
    Q_EMIT eventsChanged();
}

QList<ActivitySession> ActivityLog::sessionsToSave() const
{
    return m_sessions.size() > ActivityDayFiles::maxSavedSessions ? m_sessions.first(ActivityDayFiles::maxSavedSessions)
                                                                   : m_sessions;
}

void ActivityLog::finish(const QUuid& id, ActivityEvent::Status status, std::optional<QString> output,
                         std::optional<QString> detail)
{
    const qsizetype i = indexOf(id);
    if (i < 0)
        return;
    ActivityEvent& event = m_events[i];
    m_inProgress += qsizetype(isStatusInProgress(status)) - qsizetype(isEventInProgress(event));
    event.status = status;
    event.endedAt = now();
    if (output) {
        // Cut by characters, not UTF-16 units, so no character is split. Without a new output, the
        // text appendFrame gathered and its truncated flag stay.
        QString kept = graphemes::prefix(*output, maxOutput);
        event.outputTruncated = kept.size() < output->size();
        event.output = std::move(kept);
    }
    if (detail)
        event.detail = std::move(*detail);
    m_outputChars.remove(id);

    // A copy, because trim may remove the event and the reference would then dangle.
    const ActivityEvent finished = event;
    // The day is that of the start: a call from 23:59 to 00:01 goes to the earlier day's file,
    // where a query by startedAt looks for it.
    m_writer->appendEvent(ActivityDayFiles::dayName(finished.startedAt, m_options.zone), finished, sessionsToSave());
    // One more finished event: the oldest finished one may go now, this one too when it is it.
    trim();
    Q_EMIT eventsChanged();
    if (onFinish)
        onFinish(finished);
    Q_EMIT eventFinished(finished.id);
}

QList<ActivityEvent> ActivityLog::todayEvents() const
{
    const QDate today = now().toTimeZone(m_options.zone).date();
    QList<ActivityEvent> list;
    for (const ActivityEvent& event : m_events) {
        if (event.startedAt.toTimeZone(m_options.zone).date() == today)
            list.append(event);
    }
    return list;
}

qint64 ActivityLog::tokensToday(const QString& clientKey) const
{
    QList<ActivityEvent> mine = todayEvents();
    mine.removeIf([&](const ActivityEvent& e) { return e.clientKey != clientKey; });
    return approximateTokens(mine);
}

void ActivityLog::pruneLiveClients()
{
    const QDateTime cutoff = now().addSecs(-liveSeconds);
    const qsizetype removed = m_liveClients.removeIf([&](const auto& entry) { return !(entry.value() > cutoff); });
    if (removed > 0)
        Q_EMIT liveClientsChanged();
}

// The times are taken by value, as references might not outlive the suspension at co_await.
QCoro::Task<QList<ActivityEvent>> ActivityLog::events(QDateTime from, QDateTime to)
{
    QHash<QUuid, ActivityEvent> found;
    for (const ActivityEvent& event : m_events) {
        if (from <= event.startedAt && event.startedAt <= to && !found.contains(event.id))
            found.insert(event.id, event);
    }
    // Memory holds every call since the oldest finished event it kept; an older call still in
    // progress at the end of the list says nothing about the finished ones trimmed before it.
    QDateTime oldest = now();
    // With nothing finished in memory, oldest stays at now and the files are asked for the whole
    // range.
    for (qsizetype i = m_events.size() - 1; i >= 0; --i) {
        if (!isEventInProgress(m_events[i])) {
            oldest = m_events[i].startedAt;
            break;
        }
    }
    if (from < oldest && from <= to) {
        const QString firstDay = ActivityDayFiles::dayName(from, m_options.zone);
        // The day of oldest is read as well, since its file can hold earlier calls already
        // trimmed; known keeps the others from coming twice. If oldest is on Wednesday, a range of
        // Monday to Friday reads Monday to Wednesday.
        const QString lastDay = ActivityDayFiles::dayName(std::min(oldest, to), m_options.zone);
        QSet<QUuid> known;
        for (auto it = found.cbegin(); it != found.cend(); ++it)
            known.insert(it.key());
        const QString folder = m_options.folder;
        // Made apart from the co_await: g++ 12 destroys temporaries of an awaited expression twice.
        std::function<QList<ActivityEvent>()> work = [=] {
            return ActivityDayFiles::query(folder, firstDay, lastDay, from, to, known);
        };
        QFuture<QList<ActivityEvent>> pending = postForResult<QList<ActivityEvent>>(*m_writer, std::move(work));
        const QList<ActivityEvent> fromFiles = co_await pending;
        for (const ActivityEvent& event : fromFiles)
            found.insert(event.id, event);
    }
    QList<ActivityEvent> list = found.values();
    std::sort(list.begin(), list.end(), [](const ActivityEvent& a, const ActivityEvent& b) { return a.startedAt > b.startedAt; });
    co_return list;
}

void ActivityLog::clearAll()
{
    m_events.clear();
    m_inProgress = 0;
    m_sessions.clear();
    m_outputChars.clear();
    // A load still under way would otherwise bring the old events back.
    if (!m_loaded)
        m_clearedAll = true;
    const QString folder = m_options.folder;
    // Posted to the writer like the load and the appends, so that the removal takes its turn after
    // those already waiting.
    m_writer->post([folder] { QDir(folder).removeRecursively(); });
    Q_EMIT eventsChanged();
    Q_EMIT sessionsChanged();
}

void ActivityLog::clear(int olderThanDays)
{
    // Whole days in the zone: 0 gives today's midnight, so today's events stay. The cast comes
    // before the multiplication, which would overflow a 32-bit int above 24855 days.
    const QDate day = now().addSecs(-qint64(olderThanDays) * 86400).toTimeZone(m_options.zone).date();
    const QDateTime cutoff = QDateTime(day, QTime(0, 0), m_options.zone);
    // In-progress events stay, so m_inProgress needs no recount.
    m_events.removeIf([&](const ActivityEvent& e) { return e.startedAt < cutoff && !isEventInProgress(e); });
    m_sessions.removeIf([&](const ActivitySession& s) { return s.lastActivity < cutoff; });
    // Of several clears before the load, the latest cutoff counts, as it covers the others.
    if (!m_loaded)
        m_clearCutoff = m_clearCutoff ? std::max(*m_clearCutoff, cutoff) : cutoff;
    const QString folder = m_options.folder;
    const QString cutoffDay = ActivityDayFiles::dayName(cutoff, m_options.zone);
    m_writer->post([folder, cutoffDay] { ActivityDayFiles::deleteDayFilesBefore(folder, cutoffDay); });
    m_writer->saveSessions(sessionsToSave());
    Q_EMIT eventsChanged();
    Q_EMIT sessionsChanged();
}

QCoro::Task<qint64> ActivityLog::diskUsage()
{
    const QString folder = m_options.folder;
    std::function<qint64()> work = [folder] { return ActivityDayFiles::diskUsage(folder); };
    QFuture<qint64> pending = postForResult<qint64>(*m_writer, std::move(work));
    co_return co_await pending;
}

QCoro::Task<> ActivityLog::flush()
{
    // An empty job whose end shows that the jobs posted before it had their turn; it returns a
    // bool because postForResult needs a result to add.
    std::function<bool()> work = [] { return true; };
    QFuture<bool> pending = postForResult<bool>(*m_writer, std::move(work));
    co_await pending;
}

void ActivityLog::holdWriterForTesting(bool held)
{
    m_writer->setHeld(held);
}

} // namespace tmk
