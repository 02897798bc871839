#pragma once

#include <QJsonObject>
#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <optional>

namespace tmk {

// One long-lived child program started as the leader of its own session and process group, so
// that a stop reaches everything it started (npx -> sh -> node). The leader gets SIGTERM when
// the app dies. A group is signalled only while it is provably ours: its leader still holds the
// start time taken at launch, or the leader is gone while members of its group remain (Linux
// reuses no id while its group lives). Main thread; the parent-death signal follows the thread
// that forked.
class ChildProcessGroup : public QObject {
    Q_OBJECT
public:
    // What identifies a group across a crash of the app.
    struct Record {
        qint64 groupID = 0;
        qint64 startTime = 0; // field 22 of /proc/<leader>/stat
        QString bootID;       // /proc/sys/kernel/random/boot_id

        QJsonObject toJson() const;
        static std::optional<Record> fromJson(const QJsonObject& object);
        bool operator==(const Record&) const = default;
    };

    static constexpr int killDelayMs = 2000;

    explicit ChildProcessGroup(QObject* parent = nullptr);
    ~ChildProcessGroup() override;

    // Starts `program` (a path, never looked up) with exactly these arguments and environment,
    // no shell and no working folder of its own. None once it runs; else the system's words.
    QCoro::Task<std::optional<QString>> start(QString program, QStringList arguments, QProcessEnvironment environment);

    // The pipes of the running leader; null before start and after the leader has ended.
    QProcess* process() const { return m_process; }
    bool leaderRunning() const;
    std::optional<Record> record() const { return m_record; }

    // Closes the leader's input, sends SIGTERM to the group and SIGKILL 2 s later when a member
    // remains. Returns at once; ended() follows. Also done when the leader exits by itself.
    void stop();
    // True once no member of the group is left (or nothing was started).
    bool hasEnded() const { return m_ended; }

    // A group of this boot recorded earlier that is still provably ours gets SIGKILL.
    static void killLeftover(const Record& record);
    static QString bootID();
    // The group's members now: processes whose group id is `groupID`, zombies left out.
    static QList<qint64> members(qint64 groupID);

Q_SIGNALS:
    void standardOutput(const QByteArray& bytes);
    void standardError(const QByteArray& bytes);
    // The leader has exited, by itself or after stop(); the group may still have members.
    void leaderFinished();
    // No member of the group is left.
    void ended();

private:
    bool ours() const;
    void signalGroup(int signal);
    void leaderDone();
    void checkEnded();

    QProcess* m_process = nullptr;
    std::optional<Record> m_record;
    bool m_stopping = false;
    bool m_ended = true;
    QTimer m_poll;
};

} // namespace tmk
