#pragma once

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QProcess;
class QSocketNotifier;

namespace tmk {

// A headless Chromium child driven over its DevTools pipe (commands on its fd 3, replies and
// events on its fd 4, one JSON message ending in a NUL byte each), so the browser opens no
// debugging port. One profile folder per browser, removed when it ends. Main thread.
class HeadlessBrowser : public QObject {
    Q_OBJECT
public:
    struct Reply {
        QJsonObject result;
        QString error;        // the DevTools error message, when the command failed
        bool stopped = false; // the browser ended before it answered
    };

    // The browser program: the configured path when it names an executable file, else
    // chromium or chromium-browser on the search path; none when there is no such program.
    static std::optional<QString> find(const QString& configured);

    HeadlessBrowser(QString program, QStringList extraFlags, QObject* parent = nullptr);
    ~HeadlessBrowser() override;

    // Starts the child; false with a reason when it could not.
    bool start(QString* error);
    bool running() const;
    qint64 pid() const;
    QString profileFolder() const { return m_profile; }

    // One command, at the browser or, with a session id, at one attached target.
    QCoro::Task<Reply> call(QString method, QJsonObject params, QString sessionId = {});
    // SIGTERM, then SIGKILL 2 s later; finishes once the child has ended and its profile is gone.
    QCoro::Task<> stop();

Q_SIGNALS:
    void event(const QString& sessionId, const QString& method, const QJsonObject& params);
    void ended();

private:
    struct Pending;
    void readMessages();
    void handle(const QByteArray& message);
    void finish();

    QString m_program;
    QStringList m_flags;
    QString m_profile;
    QProcess* m_process = nullptr;
    QSocketNotifier* m_reader = nullptr;
    int m_commandFd = -1;
    int m_replyFd = -1;
    QByteArray m_buffer;
    qint64 m_nextId = 1;
    QHash<qint64, std::shared_ptr<Pending>> m_pending;
    bool m_ended = false;
};

} // namespace tmk
