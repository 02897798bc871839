/*
 * Starts a Chromium child process and talks to it over two pipes, handing each command's answer
 * back to the coroutine that sent it. start() makes the profile folder, the pipes and the process;
 * call() writes a numbered message and waits on a promise kept under that number. When the reply
 * pipe becomes readable, readMessages() cuts the bytes into messages, and handle() settles the
 * matching promise or emits an event. A browser that exits or fails to start leads to finish(),
 * which settles whatever still waits as stopped. start() has to succeed before call() can send
 * anything.
 */
#include "platform/HeadlessBrowser.h"

#include "platform/PlatformPaths.h"
#include "platform/ProcessRunner.h"

#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QPointer>
#include <QProcess>
#include <QPromise>
#include <QSocketNotifier>
#include <QTimer>
#include <QUuid>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcWeb, "tmk.web")

namespace tmk {

// One command in flight. Both m_pending and the coroutine in call() hold it, so it outlives its
// removal from the table.
struct HeadlessBrowser::Pending {
    QPromise<Reply> promise;
};

namespace {

void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    // The -1 makes a second call harmless: finish() and the destructor both close the command end,
    // and by then the old number may belong to another open file.
    fd = -1;
}

} // namespace

std::optional<QString> HeadlessBrowser::find(const QString& configured)
{
    // A configured path is final: when it is no executable file the result is none, and the search
    // path is not tried.
    if (!configured.isEmpty()) {
        const QFileInfo file(configured);
        if (file.isFile() && file.isExecutable())
            return file.absoluteFilePath();
        return std::nullopt;
    }
    const QStringList folders = ProcessRunner::searchPath().split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // The name is the outer loop, so a "chromium" in the last folder still wins over a
    // "chromium-browser" in the first.
    for (const char* name : {"chromium", "chromium-browser"}) {
        for (const QString& folder : folders) {
            const QFileInfo file(QDir(folder).filePath(QString::fromLatin1(name)));
            if (file.isFile() && file.isExecutable())
                return file.absoluteFilePath();
        }
    }
    return std::nullopt;
}

HeadlessBrowser::HeadlessBrowser(QString program, QStringList extraFlags, QObject* parent)
    : QObject(parent), m_program(std::move(program)), m_flags(std::move(extraFlags))
{
}

HeadlessBrowser::~HeadlessBrowser()
{
    // Owners stop the browser first; a child still running here is killed, never left behind.
    if (m_process && m_process->state() != QProcess::NotRunning)
        m_process->kill();
    closeFd(m_commandFd);
    closeFd(m_replyFd);
    if (!m_profile.isEmpty())
        QDir(m_profile).removeRecursively();
}

bool HeadlessBrowser::start(QString* error)
{
    const Result<QString> runtime = PlatformPaths::runtimeFolder();
    if (!runtime) {
        *error = runtime.error().message;
        return false;
    }
    m_profile = QDir(*runtime).filePath(QStringLiteral("chromium-") + QUuid::createUuid().toString(QUuid::Id128));
    if (!QDir().mkpath(m_profile)) {
        *error = QStringLiteral("Could not make the browser's profile folder.");
        return false;
    }
    // Starting at -1 lets the cleanup below close just the ends that were opened, for instance
    // when the first pipe2 works and the second fails.
    int commands[2] = {-1, -1};
    int replies[2] = {-1, -1};
    if (::pipe2(commands, O_CLOEXEC) != 0 || ::pipe2(replies, O_CLOEXEC) != 0) {
        *error = QString::fromLocal8Bit(strerror(errno));
        for (int fd : {commands[0], commands[1], replies[0], replies[1]})
            if (fd >= 0)
                ::close(fd);
        return false;
    }
    const int childRead = commands[0];
    const int childWrite = replies[1];
    // These two ends stay with this process. They are close-on-exec, so the browser does not
    // inherit them.
    m_commandFd = commands[1];
    m_replyFd = replies[0];

    QStringList arguments{QStringLiteral("--headless"),
                          QStringLiteral("--remote-debugging-pipe"),
                          QStringLiteral("--disable-gpu"),
                          QStringLiteral("--disable-quic"),
                          QStringLiteral("--no-first-run"),
                          QStringLiteral("--no-default-browser-check"),
                          QStringLiteral("--disable-background-networking"),
                          QStringLiteral("--disable-component-update"),
                          QStringLiteral("--disable-sync"),
                          QStringLiteral("--disable-extensions"),
                          QStringLiteral("--user-data-dir=") + m_profile};
    // Chromium refuses to start as root with its sandbox on.
    if (::geteuid() == 0)
        arguments << QStringLiteral("--no-sandbox");
    arguments << m_flags << QStringLiteral("about:blank");

    m_process = new QProcess(this);
    m_process->setProgram(m_program);
    m_process->setArguments(arguments);
    // Standard input and output go to the null device, as commands and replies travel on fds 3 and
    // 4. Standard error stays a pipe and is drained into the log below.
    m_process->setStandardInputFile(QProcess::nullDevice());
    m_process->setStandardOutputFile(QProcess::nullDevice());
    m_process->setChildProcessModifier([childRead, childWrite] {
        // Copies above 4 first, so a pipe end that already is fd 3 or 4 is not overwritten;
        // dup2 leaves close-on-exec off on 3 and 4.
        const int in = ::fcntl(childRead, F_DUPFD, 10);
        const int out = ::fcntl(childWrite, F_DUPFD, 10);
        ::dup2(in, 3);
        ::dup2(out, 4);
        ::close(in);
        ::close(out);
    });
    connect(m_process, &QProcess::readyReadStandardError, this, [this] {
        const QByteArray text = m_process->readAllStandardError();
        for (const QByteArray& line : text.split('\n'))
            if (!line.trimmed().isEmpty())
                qCDebug(lcWeb) << "chromium:" << line.constData();
    });
    connect(m_process, &QProcess::finished, this, [this] { finish(); });
    // QProcess emits no finished() for a program that never started, so that case needs its own
    // way into finish(). Other errors are left to finished().
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            finish();
    });
    // Once start() returns, the child has its own copies of its pipe ends and ours are closed. If
    // childWrite stayed open here, the reply pipe would never report its end after the browser
    // exits.
    m_process->start();
    ::close(childRead);
    ::close(childWrite);
    // The error handler may already have run finish() inside start(); the call here then does
    // nothing. Either way ended() has been emitted by the time false is returned.
    if (m_process->state() == QProcess::NotRunning && m_process->error() == QProcess::FailedToStart) {
        *error = m_process->errorString();
        finish();
        return false;
    }

    ::fcntl(m_replyFd, F_SETFL, ::fcntl(m_replyFd, F_GETFL) | O_NONBLOCK);
    // Watched only after the fd became non-blocking: readMessages() reads until nothing is left,
    // and a blocking read would stall the thread there.
    m_reader = new QSocketNotifier(m_replyFd, QSocketNotifier::Read, this);
    connect(m_reader, &QSocketNotifier::activated, this, [this] { readMessages(); });
    return true;
}

bool HeadlessBrowser::running() const
{
    return m_process && !m_ended && m_process->state() != QProcess::NotRunning;
}

qint64 HeadlessBrowser::pid() const
{
    return running() ? m_process->processId() : 0;
}

QCoro::Task<HeadlessBrowser::Reply> HeadlessBrowser::call(QString method, QJsonObject params, QString sessionId)
{
    // True before start() as well as after the end, as m_commandFd is -1 in both cases.
    if (m_ended || m_commandFd < 0) {
        Reply gone;
        gone.stopped = true;
        co_return gone;
    }
    const qint64 id = m_nextId++;
    QJsonObject message{{QStringLiteral("id"), id}, {QStringLiteral("method"), method}, {QStringLiteral("params"), params}};
    if (!sessionId.isEmpty())
        message.insert(QStringLiteral("sessionId"), sessionId);
    // JSON escapes control characters, so the text itself holds no NUL byte and the one appended
    // can only mean the end of the message.
    QByteArray bytes = QJsonDocument(message).toJson(QJsonDocument::Compact);
    bytes.append('\0');

    auto pending = std::make_shared<Pending>();
    pending->promise.start();
    QFuture<Reply> answered = pending->promise.future();
    // Entered before the bytes go out, so the id is known whenever its answer is read.
    m_pending.insert(id, pending);
    qsizetype written = 0;
    // A write to a pipe may take only part of the bytes or be interrupted by a signal, so it goes
    // on from where it stopped.
    while (written < bytes.size()) {
        const ssize_t n = ::write(m_commandFd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += n;
    }
    // A message that was not sent whole gets no answer, so its entry is taken out again and the
    // caller hears "stopped" at once.
    if (written < bytes.size()) {
        m_pending.remove(id);
        Reply gone;
        gone.stopped = true;
        co_return gone;
    }
    // Suspends here until handle() delivers the answer or finish() gives up on it.
    co_return co_await answered;
}

void HeadlessBrowser::readMessages()
{
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(m_replyFd, chunk, sizeof chunk);
        if (n > 0) {
            m_buffer.append(chunk, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // A pipe at its end counts as readable for good, so an enabled notifier would fire without
        // pause.
        if (n == 0 && m_reader)
            m_reader->setEnabled(false); // the browser closed its end
        break;
    }
    qsizetype end;
    // One read may bring several messages or part of one. With "A", NUL, "B" in the buffer, A is
    // handled and B waits for the next read.
    while ((end = m_buffer.indexOf('\0')) >= 0) {
        const QByteArray message = m_buffer.left(end);
        m_buffer.remove(0, end + 1);
        handle(message);
    }
}

void HeadlessBrowser::handle(const QByteArray& message)
{
    const QJsonObject object = QJsonDocument::fromJson(message).object();
    if (object.contains(QLatin1String("id"))) {
        // take() removes the entry, so a repeated answer finds nothing and is dropped. An id that
        // is no integer reads as 0, which matches nothing because ids start at 1.
        const std::shared_ptr<Pending> pending = m_pending.take(object.value(QLatin1String("id")).toInteger());
        if (!pending)
            return;
        Reply reply;
        reply.result = object.value(QLatin1String("result")).toObject();
        if (object.contains(QLatin1String("error")))
            reply.error = object.value(QLatin1String("error")).toObject().value(QLatin1String("message")).toString();
        pending->promise.addResult(reply);
        pending->promise.finish();
        return;
    }
    Q_EMIT event(object.value(QLatin1String("sessionId")).toString(), object.value(QLatin1String("method")).toString(),
                 object.value(QLatin1String("params")).toObject());
}

// Runs its body once, however many of the process signals, start() and stop() reach it. The reply
// fd stays open until the destructor.
void HeadlessBrowser::finish()
{
    if (m_ended)
        return;
    m_ended = true;
    if (m_reader)
        m_reader->setEnabled(false);
    // The table is emptied first, so the loop walks a copy that nothing else can change while
    // promises are being settled.
    const auto pending = std::exchange(m_pending, {});
    for (const std::shared_ptr<Pending>& p : pending) {
        Reply gone;
        gone.stopped = true;
        p->promise.addResult(gone);
        p->promise.finish();
    }
    closeFd(m_commandFd);
    // A browser that is still running could go on writing to its profile, so the folder is then
    // left for stop() or the destructor.
    if (!m_profile.isEmpty() && (!m_process || m_process->state() == QProcess::NotRunning))
        QDir(m_profile).removeRecursively();
    Q_EMIT ended();
}

QCoro::Task<> HeadlessBrowser::stop()
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        QPointer<QProcess> process = m_process;
        m_process->terminate();
        // The process is the timer's context, so the timer is dropped with it. A browser that
        // obeyed terminate() within the 2 seconds is not running any more and gets no kill.
        QTimer::singleShot(2000, m_process, [process] {
            if (process && process->state() != QProcess::NotRunning)
                process->kill();
        });
        co_await qCoro(m_process, &QProcess::finished);
    }
    // Usually the finished() handler has done this already. The call matters for a browser that
    // was never started, and the removal below for a folder finish() had to leave.
    finish();
    if (!m_profile.isEmpty())
        QDir(m_profile).removeRecursively();
}

} // namespace tmk
