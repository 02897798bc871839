#pragma once

#include "platform/Threads.h"
#include "safety/Calendar.h"
#include "state/Connection.h"
#include "tools/Plug.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QObject;
class QProcess;

namespace tmk {

class Notifications;
class Store;
class StreamDecoder;

// Background jobs: a long command on a saved SSH server, answered at once with an id, come back
// for its state and the end of its output; a notification when it ends. URL watches: a URL
// fetched again and again until its answer matches, then a notification. Kept in memory only.
// Main thread.
class JobsPlug final : public Plug {
public:
    struct Job {
        QString id;
        QString name;
        QString server;
        QString command;
        QDateTime started;
        QProcess* process = nullptr; // owned; set once launched
        std::unique_ptr<StreamDecoder> decoder;
        QString output;              // the newest output, near the cap
        std::optional<int> exitCode; // none while running
        QUuid eventID;
        ~Job();
    };

    // One fetch or sleep of a watch under way: resumed once, by its own end or by a stop.
    struct Wait {
        std::coroutine_handle<> waiter;
        bool over = false;
        std::function<void()> cancel; // ends what is under way without waking anyone
        void finish();
    };
    // What the polling task awaits; a copy of it still reaches the one Wait.
    struct Resumed {
        std::shared_ptr<Wait> wait;
        bool await_ready() const noexcept { return wait->over; }
        void await_suspend(std::coroutine_handle<> h) const noexcept { wait->waiter = h; }
        void await_resume() const noexcept {}
    };

    struct Watch {
        QString id;
        QString name;
        QUrl url;
        QString contains;          // empty: no text test
        std::optional<qint64> status; // none: no status test
        int everySeconds = 30;
        int forMinutes = 60;
        QString state = QStringLiteral("watching");
        int checks = 0;
        bool cancelled = false;
        std::shared_ptr<Wait> waiting; // the polling task's fetch or sleep
    };

    // Starts a wait of `seconds` that calls `done` once it is over; what it returns cancels it.
    using Sleep = std::function<std::function<void()>(std::chrono::seconds seconds, std::function<void()> done)>;

    struct Options {
        Notifications* notifier = nullptr; // null: Notifications::shared()
        std::function<QDateTime()> now;    // null: the system clock
        qsizetype outputCap = 2'000'000;   // characters of output kept per job
        Calendar calendar;                 // the zone and locale of a watch's "triggered" time
        Sleep sleep;                       // null: a timer on the main thread
        double watchTimeout = 60;          // seconds a watch's request may stay silent
    };

    // Bytes of a watched body that are read and looked at; the rest is never read.
    static constexpr qsizetype watchBodyCap = 2'000'000;

    JobsPlug(Store& store, Options options);
    ~JobsPlug() override;

    QString id() const override { return QStringLiteral("jobs"); }
    QList<ToolSpec> tools() const override;
    QCoro::Task<Prepared> prepare(QString tool, QJsonObject arguments, MCPClient client) override;
    // Cancels every watch, ends every running job's ssh (SIGTERM, SIGKILL 2 s later) and posts
    // nothing more.
    QCoro::Task<> shutdown() override;

    // Keeps the newest `cap` characters, cut at a character boundary.
    static void trimFront(QString& text, qsizetype cap);

private:
    QCoro::Task<RunOutput> start(Connection server, QString command, QString name, QUuid eventID);
    RunOutput status(const QString& id, qint64 tail) const;
    QString list() const;
    QString stop(const QString& id);
    QString newId() const;
    void ended(const std::shared_ptr<Job>& job, int exitCode);
    QString startWatch(std::shared_ptr<Watch> watch);
    std::shared_ptr<Watch> watch(const QString& id) const;
    void cancel(Watch& watch);
    // The polling of one watch, until it matches, its time is up or it is stopped.
    static Detached poll(std::weak_ptr<Watch> weak, std::weak_ptr<bool> alive, JobsPlug* plug);
    // What one fetch of a watch got: a status and the body's first bytes, or nothing.
    struct Fetched {
        std::optional<int> status;
        QByteArray body;
    };
    std::shared_ptr<Wait> fetch(const QUrl& url, std::shared_ptr<Fetched> fetched);
    std::shared_ptr<Wait> sleep(std::chrono::seconds seconds);
    void matched(Watch& watch, int status);
    Notifications& notifier() const;
    QDateTime now() const { return m_options.now ? m_options.now() : QDateTime::currentDateTimeUtc(); }

    Store& m_store;
    Options m_options;
    QHash<QString, std::shared_ptr<Job>> m_jobs;
    QList<std::shared_ptr<Watch>> m_watches; // in the order they started
    std::unique_ptr<QObject> m_context;      // parent of the sleep timers; wakes are queued on it
    std::unique_ptr<QNetworkAccessManager> m_network; // the watches' one manager, made at the first watch
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    bool m_quitting = false;
};

} // namespace tmk
