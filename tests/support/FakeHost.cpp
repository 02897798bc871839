/*
 * Each operation that returns an answer first records itself with the calling thread, then waits
 * out the optional delay, and only then reads its table. The log has its own mutex; the tables
 * have none, so they must stay unchanged while calls run.
 */
#include "FakeHost.h"

#include "platform/Threads.h"

#include <QMutexLocker>
#include <QStringList>

#include <qcoro/qcorotimer.h>

namespace tmk::test {

QCoro::Task<QJsonArray> FakeHost::listTools(MCPClient client)
{
    note({QStringLiteral("listTools"), {}, {}, client, isMainThread()});
    co_await wait();
    co_return QJsonArray(tools); // a copy: QCoro 0.8 moves from an lvalue given to co_return
}

QCoro::Task<MCPToolResult> FakeHost::callTool(QString name, QJsonObject arguments, MCPClient client)
{
    note({QStringLiteral("callTool"), name, arguments, client, isMainThread()});
    co_await wait();
    // The lookup comes after the wait, so no iterator is held across the suspension.
    const auto found = toolResults.constFind(name);
    co_return found != toolResults.cend() ? *found : MCPToolResult::error(QStringLiteral("Unknown tool: ") + name);
}

QCoro::Task<QJsonArray> FakeHost::listResources(MCPClient client)
{
    note({QStringLiteral("listResources"), {}, {}, client, isMainThread()});
    co_await wait();
    co_return QJsonArray(resources);
}

QCoro::Task<std::optional<QJsonObject>> FakeHost::readResource(QString uri, MCPClient client)
{
    note({QStringLiteral("readResource"), uri, {}, client, isMainThread()});
    co_await wait();
    const auto found = resourceContents.constFind(uri);
    co_return found != resourceContents.cend() ? std::optional<QJsonObject>(*found) : std::nullopt;
}

void FakeHost::recordClient(const MCPClient& client)
{
    note({QStringLiteral("recordClient"), {}, {}, client, isMainThread()});
}

QList<FakeHost::Call> FakeHost::calls() const
{
    // The lock covers the copy, so callers walk a snapshot while other threads go on appending.
    QMutexLocker locker(&m_lock);
    return m_calls;
}

QList<FakeHost::Call> FakeHost::callsOf(const QString& operation) const
{
    QList<Call> out;
    // Taking m_lock here as well would deadlock, since QMutex is not recursive and calls() locks
    // it.
    for (const Call& call : calls()) {
        if (call.operation == operation)
            out.append(call);
    }
    return out;
}

QStringList FakeHost::operations() const
{
    QStringList out;
    for (const Call& call : calls())
        out.append(call.operation);
    return out;
}

void FakeHost::clear()
{
    QMutexLocker locker(&m_lock);
    m_calls.clear();
}

void FakeHost::note(Call call)
{
    QMutexLocker locker(&m_lock);
    m_calls.append(std::move(call));
}

QCoro::Task<> FakeHost::wait() const
{
    // With the default of 0 this never suspends, so the call finishes without needing an event
    // loop.
    if (delay.count() > 0)
        co_await QCoro::sleepFor(delay);
}

} // namespace tmk::test
