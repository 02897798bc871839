#include "mcp/MCPBridge.h"

#include "platform/AppInfo.h"
#include "platform/StartFailure.h"
#include "platform/Json.h"
#include "platform/UnixSignals.h"
#include "mcp/SocketClient.h"

#include <QFile>
#include <QJsonObject>
#include <QString>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tmk {

namespace {

constexpr int kTries = 60;
constexpr useconds_t kTryPause = 250000;
constexpr size_t kPumpSize = 65536;

bool isAscii(QByteArrayView bytes)
{
    for (char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

// Invalid UTF-8 becomes U+FFFD.
QByteArray asUtf8(QByteArray bytes)
{
    if (isAscii(bytes))
        return bytes;
    return QString::fromUtf8(bytes).toUtf8();
}

void closeDescriptorsFrom(int first)
{
    if (::syscall(SYS_close_range, unsigned(first), ~0U, 0) == 0)
        return;
    const long highest = ::sysconf(_SC_OPEN_MAX);
    for (long fd = first; fd < (highest > 0 ? highest : 1024); ++fd)
        ::close(int(fd));
}

[[noreturn]] void pump(int fd)
{
    std::unique_ptr<char[]> buffer(new char[kPumpSize]);
    while (true) {
        const ssize_t n = ::read(fd, buffer.get(), kPumpSize);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ::_exit(0);
        if (!SocketClient::writeAll(STDOUT_FILENO, QByteArrayView(buffer.get(), n)))
            ::_exit(0);
    }
}

} // namespace

std::optional<QByteArray> MCPBridge::LineReader::next()
{
    while (true) {
        const qsizetype newline = m_buffer.indexOf('\n', m_scanned);
        if (newline >= 0) {
            QByteArray line = m_buffer.left(newline);
            m_buffer.remove(0, newline + 1);
            m_scanned = 0;
            if (line.endsWith('\r'))
                line.chop(1);
            return line;
        }
        m_scanned = m_buffer.size();
        if (m_ended) {
            if (m_buffer.isEmpty())
                return std::nullopt;
            QByteArray line = std::move(m_buffer);
            m_buffer.clear();
            m_scanned = 0;
            if (line.endsWith('\r'))
                line.chop(1);
            return line;
        }
        char chunk[65536];
        const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            m_ended = true;
        else
            m_buffer.append(chunk, n);
    }
}

const char* MCPBridge::notRunningMessage()
{
    return "Tandemark is not running. Open Tandemark on this computer and try again.";
}

namespace {

// Whether the launched application has ended. Where the kernel gives pidfds, waiting on one
// also wakes at the moment the process ends.
class Launched {
public:
    explicit Launched(pid_t pid) : m_pid(pid)
    {
        if (pid > 0)
            m_pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
        m_gone = pid > 0 && m_pidfd < 0 && errno == ESRCH;
    }
    ~Launched()
    {
        if (m_pidfd >= 0)
            ::close(m_pidfd);
    }
    Launched(const Launched&) = delete;
    Launched& operator=(const Launched&) = delete;

    // Waits up to `pause`, less when the application ends meanwhile.
    void pause(useconds_t pause)
    {
        if (m_gone || m_pidfd < 0) {
            if (!m_gone)
                ::usleep(pause);
            return;
        }
        pollfd p{m_pidfd, POLLIN, 0};
        if (::poll(&p, 1, int(pause / 1000)) > 0)
            m_gone = true;
    }
    bool gone()
    {
        if (!m_gone && m_pidfd < 0 && m_pid > 0)
            m_gone = ::kill(m_pid, 0) != 0 && errno == ESRCH;
        return m_gone;
    }

private:
    pid_t m_pid;
    int m_pidfd = -1;
    bool m_gone = false;
};

} // namespace

pid_t MCPBridge::launchApplication()
{
    // /proc/self/exe names this very file even after it was replaced on disk.
    const QByteArray program = "/proc/self/exe";
    QByteArray name = QFile::encodeName(executablePath());
    if (name.isEmpty())
        name = "tandemark";
    QByteArray background("--background");
    char* arguments[] = {name.data(), background.data(), nullptr};

    // The launching child tells us the application's process id through this pipe.
    int told[2];
    if (::pipe2(told, O_CLOEXEC) != 0)
        told[0] = told[1] = -1;
    const pid_t child = ::fork();
    if (child < 0) {
        if (told[0] >= 0) {
            ::close(told[0]);
            ::close(told[1]);
        }
        return -1;
    }
    if (child == 0) {
        // The launching child starts the application in a session of its own and leaves at
        // once, so the application never becomes our child and keeps none of our descriptors:
        // an AI app's pipe must close when the bridge ends.
        const pid_t app = ::fork();
        if (app == 0) {
            ::setsid();
            const int null = ::open("/dev/null", O_RDWR);
            if (null >= 0) {
                ::dup2(null, STDIN_FILENO);
                ::dup2(null, STDOUT_FILENO);
                ::dup2(null, STDERR_FILENO);
            }
            closeDescriptorsFrom(3);
            ::execv(program.constData(), arguments);
            ::_exit(127);
        }
        if (app > 0 && told[1] >= 0) {
            [[maybe_unused]] ssize_t n = ::write(told[1], &app, sizeof app);
        }
        ::_exit(app < 0 ? 1 : 0);
    }
    if (told[1] >= 0)
        ::close(told[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    pid_t app = -1;
    if (told[0] >= 0) {
        pid_t got = -1;
        ssize_t n;
        while ((n = ::read(told[0], &got, sizeof got)) < 0 && errno == EINTR) {
        }
        if (n == ssize_t(sizeof got))
            app = got;
        ::close(told[0]);
    }
    return app;
}

int MCPBridge::connect()
{
    const int first = SocketClient::connectToApp();
    if (first >= 0)
        return first;
    Launched launched(launchApplication());
    for (int attempt = 0; attempt < kTries; ++attempt) {
        launched.pause(kTryPause);
        const int fd = SocketClient::connectToApp();
        if (fd >= 0)
            return fd;
        // An application that has ended will not open the socket: no need to wait any longer.
        if (launched.gone())
            break;
    }
    // Why the application did not start, for the AI app's log or the terminal; the answers on
    // standard output stay as they are.
    if (const std::optional<QString> why = StartFailure::read())
        std::fprintf(stderr, "Tandemark could not start: %s\n", why->toLocal8Bit().constData());
    return -1;
}

std::optional<QByteArray> MCPBridge::notRunningReply(QByteArrayView line)
{
    const Result<QJsonValue> value = json::parse(asUtf8(line.toByteArray()));
    if (!value || !value->isObject())
        return std::nullopt;
    const QJsonObject request = value->toObject();
    const QJsonValue id = request.value(QLatin1String("id"));
    if (id.isUndefined() || id.isNull())
        return std::nullopt;
    const QJsonObject reply{
        {QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
        {QStringLiteral("id"), id},
        {QStringLiteral("error"),
         QJsonObject{{QStringLiteral("code"), -32000}, {QStringLiteral("message"), QString::fromUtf8(notRunningMessage())}}},
    };
    std::optional<QByteArray> text = json::writeCompact(reply);
    if (text)
        text->append('\n');
    return text;
}

void MCPBridge::notRunningLoop()
{
    LineReader input(STDIN_FILENO);
    while (std::optional<QByteArray> line = input.next()) {
        if (line->isEmpty())
            continue;
        if (std::optional<QByteArray> reply = notRunningReply(*line)) {
            if (!SocketClient::writeAll(STDOUT_FILENO, *reply))
                ::_exit(0);
        }
    }
    ::_exit(0);
}

void MCPBridge::run()
{
    ignoreSigpipe();
    const int fd = connect();
    if (fd < 0)
        notRunningLoop();
    std::thread([fd] { pump(fd); }).detach();

    LineReader input(STDIN_FILENO);
    while (std::optional<QByteArray> line = input.next()) {
        if (line->isEmpty())
            continue;
        QByteArray bytes = asUtf8(std::move(*line));
        bytes.append('\n');
        if (!SocketClient::writeAll(fd, bytes))
            ::_exit(0);
    }
    // The application sees the end of input and can still send the replies on their way.
    ::shutdown(fd, SHUT_WR);
    ::sleep(900);
    ::_exit(0);
}

} // namespace tmk
