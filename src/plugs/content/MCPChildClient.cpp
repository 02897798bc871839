/*
 * Runs a child process and speaks line-delimited JSON-RPC with it, turning replies into coroutine
 * results. start() brings the child up through launch(); request() parks a waiter in m_waiting
 * under a fresh id and suspends. The child's bytes pass through onOutput() and handleLine() to
 * settle(), which takes the waiter out and resumes it. Time-outs take the same way out, while
 * stop(), an oversized line and the leader's exit go through failAll(). A resumed caller runs at
 * once and may delete the client, which is why several methods hold a QPointer to it.
 */
#include "plugs/content/MCPChildClient.h"

#include "platform/Graphemes.h"
#include "platform/Json.h"
#include "platform/ProcessRunner.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QPointer>
#include <QProcessEnvironment>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <coroutine>
#include <utility>
#include <variant>

namespace tmk {

using Outcome = std::variant<QJsonObject, ToolError>;

// The one-shot promise of a waiting caller; an outcome set before the caller suspended is picked
// up without suspending.
struct MCPChildClient::Waiter {
    // Empty means still waiting. It is filled before the caller is resumed, so await_resume() can
    // read it without a test.
    std::optional<Outcome> outcome;
    // Null until the caller suspends, and null again once resume() has taken it.
    std::coroutine_handle<> caller;
};

// Holds a plain pointer: the caller's frame keeps the waiter alive (g++ 12 can destroy a co_await
// operand twice, which a shared_ptr would not survive).
struct MCPChildClient::WaiterAwaitable {
    Waiter* waiter;

    bool await_ready() const noexcept { return waiter->outcome.has_value(); }
    void await_suspend(std::coroutine_handle<> handle) const noexcept { waiter->caller = handle; }
    Outcome await_resume() const { return *waiter->outcome; }
};

namespace {

QString stoppedText()
{
    return QStringLiteral("Stopped.");
}

} // namespace

MCPChildClient::MCPChildClient(ProxyServer server, QMap<QString, QString> environment, Options options, QObject* parent)
    : QObject(parent)
    , m_server(std::move(server))
    , m_environment(std::move(environment))
    , m_options(options)
{
}

MCPChildClient::~MCPChildClient()
{
    // Set before failAll(), so a caller that wakes there and calls start() again can't launch a
    // new child.
    m_stopped = true;
    if (m_group)
        m_group->stop();
    failAll(stoppedText());
}

std::optional<QString> MCPChildClient::findExecutable(const QString& command, const QString& searchPath)
{
    const auto executable = [](const QString& path) {
        const QFileInfo info(path);
        return info.isFile() && info.isExecutable();
    };
    if (command.startsWith(QLatin1Char('/')))
        return executable(command) ? std::optional<QString>(command) : std::nullopt;
    if (command.isEmpty())
        return std::nullopt;
    // The first match wins: "node" with "/a::/b" tries /a/node, then /b/node. The empty entry is
    // skipped, so it doesn't stand for the current folder.
    for (const QString& folder : searchPath.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        const QString candidate = folder + QLatin1Char('/') + command;
        if (executable(candidate))
            return candidate;
    }
    return std::nullopt;
}

void MCPChildClient::settle(qint64 id, Outcome outcome)
{
    // Taking the waiter first makes every later reply, time-out or failure for this id a no-op.
    const std::shared_ptr<Waiter> waiter = m_waiting.take(id);
    // take() gives a null pointer for an id that is unknown or already settled.
    if (waiter)
        resume(waiter, std::move(outcome));
}

QJsonObject MCPChildClient::initializeParams()
{
    // The empty capabilities object announces no optional client feature, in keeping with
    // handleLine(), which drops the child's own requests.
    return QJsonObject{{QStringLiteral("protocolVersion"), QStringLiteral("2025-06-18")},
                       {QStringLiteral("capabilities"), QJsonObject()},
                       {QStringLiteral("clientInfo"),
                        QJsonObject{{QStringLiteral("name"), QStringLiteral("Tandemark")},
                                    {QStringLiteral("version"), QStringLiteral("1")}}}};
}

void MCPChildClient::resume(const std::shared_ptr<Waiter>& waiter, std::variant<QJsonObject, ToolError> outcome)
{
    // Stored before the handle is looked at: a caller that has not suspended yet has no handle,
    // and await_ready() then finds the outcome.
    waiter->outcome = std::move(outcome);
    // The handle is cleared before it is used, so a waiter can't resume its caller twice. The
    // caller runs inside this call, and may send new requests or delete the client before it
    // returns.
    if (std::coroutine_handle<> caller = std::exchange(waiter->caller, {}))
        caller.resume();
}

void MCPChildClient::failAll(const QString& text)
{
    // A hash gives its keys in no fixed order; sorting the ids ends the requests in the order they
    // were made. All waiters leave the table before the first is resumed, so a request made by a
    // resumed caller is not failed along with them.
    QList<qint64> ids = m_waiting.keys();
    std::sort(ids.begin(), ids.end());
    QList<std::shared_ptr<Waiter>> waiters;
    for (qint64 id : ids)
        waiters.append(m_waiting.take(id));
    for (const std::shared_ptr<Waiter>& waiter : waiters)
        resume(waiter, ToolError::failed(text));
}

void MCPChildClient::send(const QJsonObject& message)
{
    if (!m_group || !m_group->process())
        return;
    const std::optional<QByteArray> line = json::writeCompact(message);
    if (!line)
        return; // not representable: the request ends by its time-out
    // A child that has gone makes the write fail; SIGPIPE is ignored, and the exit handler or the
    // time-out ends what waits.
    m_group->process()->write(*line + '\n');
}

QCoro::Task<QJsonObject> MCPChildClient::request(QString method, QJsonObject params, double timeout)
{
    // The counter is not reset when a new child starts, so a late reply to a timed-out request
    // can't match a newer one.
    const qint64 id = m_nextID++;
    auto waiter = std::make_shared<Waiter>();
    m_waiting.insert(id, waiter); // stored before the write, so a reply always finds it
    send(QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                     {QStringLiteral("id"), id},
                     {QStringLiteral("method"), method},
                     {QStringLiteral("params"), params}});
    // Seconds become milliseconds: 2.5 gives 2500, -1 gives 0. NaN and infinity give 0 too, so
    // infinity does not mean "no limit". The cap of 1e9 seconds keeps the cast to qint64 in range.
    const double seconds = std::isfinite(timeout) ? std::max(0.0, timeout) : 0.0;
    const auto delay = std::chrono::milliseconds(static_cast<qint64>(std::min(seconds, 1e9) * 1000));
    // Never cancelled: a late firing finds no waiter. The client as context gives the weak hold.
    QTimer::singleShot(delay, Qt::PreciseTimer, this, [this, id, method] {
        settle(id, ToolError::failed(QStringLiteral("%1 did not answer %2 in time.").arg(m_server.name, method)));
    });
    Outcome outcome = co_await WaiterAwaitable{waiter.get()};
    // From here on only the frame's own copy of the outcome is read, as the client may be gone by
    // now.
    if (auto* error = std::get_if<ToolError>(&outcome))
        throw *error;
    co_return std::get<QJsonObject>(std::move(outcome));
}

QCoro::Task<> MCPChildClient::start()
{
    if (m_group && m_group->leaderRunning())
        co_return;
    if (m_stopped)
        throw ToolError::failed(stoppedText());
    if (m_launching) {
        auto waiter = std::make_shared<Waiter>();
        m_startWaiters.append(waiter);
        // Success arrives as an empty object; only a ToolError carries meaning here.
        Outcome outcome = co_await WaiterAwaitable{waiter.get()};
        if (auto* error = std::get_if<ToolError>(&outcome))
            throw *error;
        co_return;
    }

    QPointer<MCPChildClient> self(this);
    m_launching = true;
    // The failure is kept and thrown at the end, so that the launch is first marked as over and
    // the waiting callers are woken.
    std::optional<ToolError> failure;
    try {
        co_await launch();
    } catch (const ToolError& error) {
        failure = error;
    }
    if (self) {
        // The flag and the list are cleared before the first resume, so a waiter that calls
        // start() again sees no launch in progress.
        m_launching = false;
        const QList<std::shared_ptr<Waiter>> waiters = std::exchange(m_startWaiters, {});
        for (const std::shared_ptr<Waiter>& waiter : waiters)
            resume(waiter, failure ? Outcome(*failure) : Outcome(QJsonObject()));
    }
    if (failure)
        throw *failure;
}

QCoro::Task<> MCPChildClient::launch()
{
    QPointer<MCPChildClient> self(this);
    // The same path finds the program and becomes the child's PATH, so the child's own lookups go
    // through the same folders.
    const QString searchPath = ProcessRunner::searchPath();
    const std::optional<QString> program = findExecutable(m_server.command, searchPath);
    if (!program) {
        throw ToolError::failed(
            QStringLiteral("%1: can't find the command \"%2\".").arg(m_server.name, m_server.command));
    }

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PATH"), searchPath);
    // Inserted last, so the client's own entries win over the system environment and over the PATH
    // set above.
    for (auto it = m_environment.begin(); it != m_environment.end(); ++it)
        environment.insert(it.key(), it.value());

    if (m_group && !m_group->hasEnded())
        m_group->stop(); // what is left of the last child's group
    auto* group = new ChildProcessGroup(this);
    m_group = group;
    // Half a line or half a character left by the last child must not be joined to the new child's
    // output.
    m_buffer.clear();
    m_errorDecoder = StreamDecoder();
    connect(group, &ChildProcessGroup::standardOutput, this, &MCPChildClient::onOutput);
    connect(group, &ChildProcessGroup::standardError, this, &MCPChildClient::onError);
    // A replaced group can still report its leader's exit late; that must not fail requests made
    // to the new child.
    connect(group, &ChildProcessGroup::leaderFinished, this, [this, group] {
        if (group == m_group)
            onLeaderFinished();
    });
    // The end of a replaced group is reported too, and the group is then deleted. The current one
    // is kept, because m_group still points to it.
    connect(group, &ChildProcessGroup::ended, this, [this, group] {
        if (const std::optional<ChildProcessGroup::Record> record = group->record())
            Q_EMIT groupEnded(*record);
        if (group != m_group)
            group->deleteLater();
    });

    QPointer<ChildProcessGroup> started = group;
    const std::optional<QString> launchError = co_await group->start(*program, m_server.args, environment);
    // Both the client and the group may have been deleted during the suspension, so neither is
    // touched before this test.
    if (!self || !started)
        throw ToolError::failed(stoppedText());
    if (launchError)
        throw ToolError::failed(*launchError);
    // Announced before the test for a stop, so a child that is stopped during its launch still
    // gets its groupStarted.
    if (const std::optional<ChildProcessGroup::Record> record = group->record())
        Q_EMIT groupStarted(*record);
    if (m_stopped) {
        group->stop();
        throw ToolError::failed(stoppedText());
    }

    // The reply's versions and capabilities are not examined; a failed handshake leaves the
    // child running, and the next start finds it running.
    // Built apart: g++ 12 cannot keep string literals inside a co_await expression.
    const QJsonObject params = initializeParams();
    co_await request(QStringLiteral("initialize"), params, m_options.handshakeTimeout);
    if (!self)
        co_return;
    // A notification has no id and gets no reply, so it goes through send() and leaves no waiter
    // behind.
    send(QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                     {QStringLiteral("method"), QStringLiteral("notifications/initialized")}});
}

QCoro::Task<QList<QJsonObject>> MCPChildClient::listTools()
{
    QPointer<MCPChildClient> self(this);
    co_await start();
    QList<QJsonObject> tools;
    QJsonObject params;
    for (;;) {
        // Tested in each round because request() reads members; what follows the await below uses
        // locals only.
        if (!self)
            throw ToolError::failed(stoppedText());
        const QString method = QStringLiteral("tools/list");
        const QJsonObject result = co_await request(method, params, m_options.pageTimeout);
        const QJsonValue page = result.value(QStringLiteral("tools"));
        // A page that is not an array, or holds one item that is not an object, is dropped whole,
        // yet its cursor is still followed.
        if (page.isArray()) {
            const QJsonArray items = page.toArray();
            const bool allObjects = std::all_of(items.begin(), items.end(), [](const QJsonValue& v) { return v.isObject(); });
            if (allObjects) {
                for (const QJsonValue& item : items)
                    tools.append(item.toObject());
            }
        }
        const QJsonValue cursor = result.value(QStringLiteral("nextCursor"));
        // The limit is tested between pages and the last page is kept whole: 480 tools and a page
        // of 50 return 530.
        if (!cursor.isString() || tools.size() >= maxTools)
            co_return tools;
        params = QJsonObject{{QStringLiteral("cursor"), cursor.toString()}};
    }
}

QCoro::Task<QJsonObject> MCPChildClient::callTool(QString name, QJsonObject arguments)
{
    // A child that has exited since the last call is launched anew here, unless the client was
    // stopped.
    co_await start();
    const QJsonObject params{{QStringLiteral("name"), name}, {QStringLiteral("arguments"), arguments}};
    const QString method = QStringLiteral("tools/call");
    co_return co_await request(method, params, m_options.callTimeout);
}

void MCPChildClient::stop()
{
    // Nothing sets this back to false, so a stopped client launches no further child.
    m_stopped = true;
    if (m_group)
        m_group->stop();
    QPointer<MCPChildClient> self(this);
    // Emptied first, so the start() that runs the launch finds no waiter left to resume a second
    // time.
    const QList<std::shared_ptr<Waiter>> starters = std::exchange(m_startWaiters, {});
    for (const std::shared_ptr<Waiter>& waiter : starters)
        resume(waiter, ToolError::failed(stoppedText()));
    if (self)
        failAll(stoppedText());
}

void MCPChildClient::onOutput(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return;
    m_buffer.append(bytes);
    // Whole lines are copied out and the buffer is trimmed before any is handled, because a
    // resumed caller may launch a new child, which clears the buffer. A chunk "A\nB" yields the
    // line "A" and leaves "B" for the next chunk.
    QList<QByteArray> lines;
    qsizetype from = 0;
    for (;;) {
        const qsizetype end = m_buffer.indexOf('\n', from);
        if (end < 0)
            break;
        lines.append(m_buffer.mid(from, end - from));
        from = end + 1;
    }
    m_buffer.remove(0, from);
    // Only the unfinished rest is measured, after the whole lines have been taken out.
    if (m_buffer.size() > maxLineBytes) {
        m_buffer.clear();
        const QString text = QStringLiteral("%1 sent a message larger than 16 MB, so Tandemark stopped it.").arg(m_server.name);
        if (m_group)
            m_group->stop();
        failAll(text);
        return;
    }
    QPointer<MCPChildClient> self(this);
    for (const QByteArray& line : lines) {
        if (!self)
            return;
        handleLine(line);
    }
}

void MCPChildClient::handleLine(const QByteArray& line)
{
    const Result<QJsonValue> parsed = json::parse(line);
    if (!parsed.ok() || !parsed.value().isObject())
        return; // log output on standard output is harmless
    const QJsonObject message = parsed.value().toObject();
    // A request of the child's own is never a reply, whatever its id; nothing is answered.
    if (message.contains(QStringLiteral("method")))
        return;
    const QJsonValue idValue = message.value(QStringLiteral("id"));
    // Ids are sent as numbers, so a reply with the string "7" matches nothing.
    if (!idValue.isDouble())
        return;
    const double number = idValue.toDouble();
    // The bound lies just under 2^53, so an accepted number is an exact integer that qint64 can
    // hold; 3.5 is dropped.
    if (!std::isfinite(number) || number != std::floor(number) || std::abs(number) > 9.0e15)
        return;
    const qint64 id = static_cast<qint64>(number);

    const QJsonValue error = message.value(QStringLiteral("error"));
    // An error object wins over a result; "error": null is no object and falls through to the
    // result.
    if (error.isObject()) {
        const QJsonValue text = error.toObject().value(QStringLiteral("message"));
        settle(id, ToolError::failed(text.isString() ? text.toString()
                                                     : QStringLiteral("Error from %1.").arg(m_server.name)));
        return;
    }
    const QJsonValue result = message.value(QStringLiteral("result"));
    // A missing result, or one that is no object, ends the request normally with an empty object.
    settle(id, result.isObject() ? result.toObject() : QJsonObject());
}

void MCPChildClient::onError(const QByteArray& bytes)
{
    const QString text = m_errorDecoder.decodePiece(bytes).trimmed();
    // Each piece with text replaces the one before it, and a blank piece leaves the last words in
    // place.
    if (!text.isEmpty())
        m_lastError = graphemes::suffix(text, stderrTailCharacters);
}

void MCPChildClient::onLeaderFinished()
{
    // The group stays in m_group, but its leader no longer runs, so the next start() launches
    // again.
    failAll(QStringLiteral("%1 stopped. %2").arg(m_server.name, m_lastError.value_or(QString())));
}

} // namespace tmk
