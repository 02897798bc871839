/*
 * Lets a test drive the hub against neighbours that do no real work: they write text entries to a
 * shared log, and closing, timer and shutdown finish or fire when the test decides. The factory
 * and the timer hand out callbacks that point back at themselves, so they and the log must outlive
 * the use of those callbacks.
 */
#include "HubFakes.h"

#include "platform/Threads.h"

#include <QMutexLocker>
#include <QTest>

#include <qcoro/qcorotimer.h>

#include <stdexcept>

namespace tmk::test {

void CallLog::add(QString text)
{
    QMutexLocker locker(&m_lock);
    m_entries.append(Entry{std::move(text), isMainThread()});
}

QList<CallLog::Entry> CallLog::entries() const
{
    QMutexLocker locker(&m_lock);
    return m_entries;
}

QStringList CallLog::texts() const
{
    QStringList texts;
    for (const Entry& entry : entries())
        texts.append(entry.text);
    return texts;
}

bool CallLog::contains(const QString& text) const
{
    return texts().contains(text);
}

void CallLog::clear()
{
    QMutexLocker locker(&m_lock);
    m_entries.clear();
}

bool CallLog::waitFor(const QString& text, std::chrono::milliseconds timeout) const
{
    return QTest::qWaitFor([&] { return contains(text); }, int(timeout.count()));
}

HeldFutures::~HeldFutures()
{
    // A QPromise destroyed unfinished cancels its future, so the pending ones are finished first.
    releaseAll();
}

QFuture<void> HeldFutures::next()
{
    QMutexLocker locker(&m_lock);
    if (!hold)
        return QtFuture::makeReadyFuture();
    auto promise = std::make_unique<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    m_pending.push_back(std::move(promise));
    return future;
}

void HeldFutures::releaseAll()
{
    QMutexLocker locker(&m_lock);
    // Later next() calls return ready futures too, until the test sets hold again.
    hold = false;
    for (auto& promise : m_pending)
        promise->finish();
    m_pending.clear();
}

void FakeApprovals::denyAll(const QString& reason)
{
    m_log.add(QStringLiteral("approvals.denyAll ") + reason);
}

QFuture<void> FakeSessionPool::closeIdle(double seconds)
{
    m_log.add(QStringLiteral("%1.closeIdle %2").arg(m_name).arg(seconds));
    return futures.next();
}

QFuture<void> FakeSessionPool::closeAll()
{
    m_log.add(m_name + QStringLiteral(".closeAll"));
    return futures.next();
}

QFuture<void> FakeTunnels::closeIdle(double seconds)
{
    m_log.add(QStringLiteral("tunnels.closeIdle %1").arg(seconds));
    return futures.next();
}

QFuture<void> FakeTunnels::closeAll()
{
    m_log.add(QStringLiteral("tunnels.closeAll"));
    return futures.next();
}

void FakeTunnels::removeSSHKeyFolder()
{
    m_log.add(QStringLiteral("tunnels.removeSSHKeyFolder"));
}

QCoro::Task<Prepared> FakePlug::prepare(QString tool, QJsonObject arguments, MCPClient client)
{
    Q_UNUSED(arguments);
    Q_UNUSED(client);
    // Inside a coroutine the exception reaches whoever awaits the task. The co_return below is not
    // reached, but it makes this function a coroutine; without it the throw would leave the call
    // itself.
    throw std::logic_error("the hub has no pipeline yet: " + tool.toStdString());
    co_return Prepared{};
}

QCoro::Task<> FakeProxyPlug::restart()
{
    m_log.add(QStringLiteral("proxy.restart"));
    co_return;
}

void FakeProxyPlug::stopAll()
{
    m_log.add(QStringLiteral("proxy.stopAll"));
}

QCoro::Task<> FakeProxyPlug::restartServer(QUuid id)
{
    m_log.add(QStringLiteral("proxy.restartServer ") + id.toString(QUuid::WithoutBraces));
    co_return;
}

QCoro::Task<> FakeProxyPlug::shutdown()
{
    m_log.add(QStringLiteral("proxy.shutdown"));
    // Polls every 5 ms, so the task ends about one step after releaseShutdown(), and the event
    // loop keeps turning meanwhile. Without holdShutdown it ends at once.
    while (holdShutdown && !m_released)
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
}

void FakeMemoryPlug::loadState(const QByteArray& bytes)
{
    m_log.add(QStringLiteral("memory.loadState ") + QString::fromUtf8(bytes));
}

Hub::PlugFactory FakePlugFactory::factory()
{
    return [this](const QString& id, Store&) -> std::unique_ptr<Plug> {
        m_log.add(QStringLiteral("make ") + id);
        // An id the test did not set gives an empty list, so that plug offers no tools. The table
        // is read when the plug is made; later changes do not reach it.
        const QList<ToolSpec> offered = tools.value(id);
        if (id == QLatin1String("proxy"))
            return std::make_unique<FakeProxyPlug>(m_log, offered);
        if (id == QLatin1String("memory"))
            return std::make_unique<FakeMemoryPlug>(m_log, offered);
        return std::make_unique<FakePlug>(id, offered);
    };
}

Hub::TimerStarter FakeTimer::starter()
{
    return [this](std::chrono::milliseconds interval, std::function<void()> fire) {
        m_log.add(QStringLiteral("timer.start %1").arg(interval.count()));
        // A new start replaces the earlier interval and callback, so fire() runs only the latest,
        // while this counts them all.
        ++m_starts;
        m_interval = interval;
        m_fire = std::move(fire);
    };
}

void FakeTimer::fire()
{
    // Does nothing before the first start. The callback is kept, so a test may fire it repeatedly.
    if (m_fire)
        m_fire();
}

void FakeActivityFrames::appendFrame(const QString& chunk, const QUuid& eventID)
{
    m_log.add(QStringLiteral("appendFrame %1 %2").arg(eventID.toString(QUuid::WithoutBraces), chunk));
}

ToolSpec tool(const QString& name, const QString& plug)
{
    ToolSpec spec;
    spec.name = name;
    spec.title = name;
    spec.summary = QStringLiteral("Does ") + name + QStringLiteral(".");
    spec.readOnly = true;
    spec.plug = plug;
    return spec;
}

} // namespace tmk::test
