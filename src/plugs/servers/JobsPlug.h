#pragma once

#include "state/Connection.h"
#include "tools/Plug.h"

#include <QDateTime>
#include <QHash>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class QProcess;

namespace tmk {

class Notifications;
class Store;
class StreamDecoder;

// Background jobs: a long command on a saved SSH server, answered at once with an id, come back
// for its state and the end of its output; a notification when it ends. Kept in memory only.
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

    struct Options {
        Notifications* notifier = nullptr; // null: Notifications::shared()
        std::function<QDateTime()> now;    // null: the system clock
        qsizetype outputCap = 2'000'000;   // characters of output kept per job
    };

    JobsPlug(Store& store, Options options);
    ~JobsPlug() override;

    QString id() const override { return QStringLiteral("jobs"); }
    QList<ToolSpec> tools() const override;
    QCoro::Task<Prepared> prepare(QString tool, QJsonObject arguments, MCPClient client) override;
    // Ends every running job's ssh (SIGTERM, SIGKILL 2 s later) and posts nothing more.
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
    Notifications& notifier() const;
    QDateTime now() const { return m_options.now ? m_options.now() : QDateTime::currentDateTimeUtc(); }

    Store& m_store;
    Options m_options;
    QHash<QString, std::shared_ptr<Job>> m_jobs;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    bool m_quitting = false;
};

} // namespace tmk
