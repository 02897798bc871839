#pragma once

#include "activity/ActivityEvent.h"
#include "activity/ActivitySession.h"
#include "state/MCPClient.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QTimeZone>
#include <QTimer>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace tmk {

class ActivityWriter;

// The record of every tool call: recent events newest first, the AI apps' sessions, the apps
// seen in the last two minutes, and the day files on disk. Lives on the main thread; the disk
// work runs in order on the log's own writer thread, so no call ever waits for the disk.
class ActivityLog : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype maxInMemory = 2000;
    static constexpr qsizetype maxOutput = 60000;
    static constexpr qsizetype maxFrames = 5000;
    static constexpr qint64 sessionGapSeconds = 1200;
    static constexpr qint64 liveSeconds = 120;
    static constexpr int pruneIntervalMs = 30000;

    struct Options {
        QString folder;                       // the data folder's "Activity"
        std::function<QDateTime()> now;       // the current time; the system clock when empty
        QTimeZone zone = QTimeZone::systemTimeZone();
    };

    explicit ActivityLog(Options options, QObject* parent = nullptr);
    ~ActivityLog() override; // writes everything still queued

    const QString& activityDirectory() const { return m_options.folder; }

    const QList<ActivityEvent>& events() const { return m_events; }
    const QList<ActivitySession>& sessions() const { return m_sessions; }
    const QMap<QString, QDateTime>& liveClients() const { return m_liveClients; }

    // Called with each finished event once it is finished in memory and queued for the disk.
    std::function<void(const ActivityEvent&)> onFinish;

    QUuid touchSession(const MCPClient& client);
    QUuid append(ActivityEvent event);
    std::optional<ActivityEvent> event(const QUuid& id) const;
    using QObject::event; // the lookup above keeps Qt's event handler visible
    // In-place edit of an event in the list (approval, undo id, undone); false when not there.
    bool update(const QUuid& id, const std::function<void(ActivityEvent&)>& change);
    void appendFrame(const QUuid& id, const QString& text);
    void finish(const QUuid& id, ActivityEvent::Status status, std::optional<QString> output = std::nullopt,
                std::optional<QString> detail = std::nullopt);

    QList<ActivityEvent> todayEvents() const;
    qint64 tokensToday(const QString& clientKey) const;
    void pruneLiveClients();

    // Completes once the day files read at creation are merged in.
    QCoro::Task<> loaded();
    // Events with from <= startedAt <= to, newest first: memory first, then the day files.
    QCoro::Task<QList<ActivityEvent>> events(QDateTime from, QDateTime to);
    void clearAll();
    void clear(int olderThanDays);
    QCoro::Task<qint64> diskUsage();
    // Completes when everything queued so far is on disk.
    QCoro::Task<> flush();

    // Test hook: while held, the writer takes no job.
    void holdWriterForTesting(bool held);

Q_SIGNALS:
    void eventsChanged();
    // Beside onFinish, for every observer of finished calls.
    void eventFinished(const QUuid& id);
    void sessionsChanged();
    void liveClientsChanged();
    void loadFinished();

private:
    QDateTime now() const;
    qsizetype indexOf(const QUuid& id) const;
    QList<ActivitySession> sessionsToSave() const;
    void startLoad();
    // Removes the oldest finished events past maxInMemory; events in progress always stay.
    void trim();
    void countInProgress();

    Options m_options;
    QList<ActivityEvent> m_events;
    qsizetype m_inProgress = 0; // events of m_events that are waiting or running
    QList<ActivitySession> m_sessions;
    QMap<QString, QDateTime> m_liveClients;
    // Characters of an event's output, kept once it is long enough to need counting.
    QHash<QUuid, qsizetype> m_outputChars;
    bool m_loaded = false;
    bool m_clearedAll = false;
    std::optional<QDateTime> m_clearCutoff;
    QTimer m_pruneTimer;
    std::unique_ptr<ActivityWriter> m_writer;
};

} // namespace tmk
