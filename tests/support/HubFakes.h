#pragma once

#include "tools/ActivityFrames.h"
#include "hub/Approvals.h"
#include "hub/Hub.h"
#include "tools/MemoryStateLoader.h"
#include "tools/Plug.h"
#include "tools/ProxyControl.h"
#include "tools/SessionPool.h"
#include "tools/Tunnels.h"

#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QPromise>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

// Recording fakes of the hub's neighbours. Every fake of one test writes to one CallLog, so the
// test sees the order of calls across all of them, and the thread each came on.
namespace tmk::test {

class CallLog {
public:
    struct Entry {
        QString text;
        bool onMainThread = false;
    };

    void add(QString text);
    QList<Entry> entries() const;
    QStringList texts() const;
    // Runs the event loop until an entry with this text is there, or the time is up.
    bool waitFor(const QString& text, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    bool contains(const QString& text) const;
    void clear();

private:
    mutable QMutex m_lock;
    QList<Entry> m_entries;
};

// Futures that finish at once, or when the test releases them.
class HeldFutures {
public:
    ~HeldFutures();
    bool hold = false;
    QFuture<void> next();
    void releaseAll();

private:
    QMutex m_lock;
    std::vector<std::unique_ptr<QPromise<void>>> m_pending;
};

class FakeApprovals : public Approvals {
public:
    explicit FakeApprovals(CallLog& log) : m_log(log) {}
    void denyAll(const QString& reason) override;

private:
    CallLog& m_log;
};

// Logs "<name>.closeIdle <seconds>" and "<name>.closeAll".
class FakeSessionPool : public SessionPool {
public:
    FakeSessionPool(CallLog& log, QString name) : m_log(log), m_name(std::move(name)) {}
    QFuture<void> closeIdle(double seconds) override;
    QFuture<void> closeAll() override;
    HeldFutures futures;

private:
    CallLog& m_log;
    QString m_name;
};

class FakeTunnels : public Tunnels {
public:
    explicit FakeTunnels(CallLog& log) : m_log(log) {}
    QFuture<void> closeIdle(double seconds) override;
    QFuture<void> closeAll() override;
    void removeSSHKeyFolder() override;
    HeldFutures futures;

private:
    CallLog& m_log;
};

class FakePlug : public Plug {
public:
    FakePlug(QString id, QList<ToolSpec> tools) : m_id(std::move(id)), m_tools(std::move(tools)) {}
    QString id() const override { return m_id; }
    QList<ToolSpec> tools() const override { return m_tools; }
    QCoro::Task<Prepared> prepare(QString tool, QJsonObject arguments, MCPClient client) override;

private:
    QString m_id;
    QList<ToolSpec> m_tools;
};

class FakeProxyPlug : public FakePlug, public ProxyControl {
public:
    FakeProxyPlug(CallLog& log, QList<ToolSpec> tools) : FakePlug(QStringLiteral("proxy"), std::move(tools)), m_log(log) {}
    QCoro::Task<> restart() override;
    QCoro::Task<> restartServer(QUuid id) override;
    void stopAll() override;
    // Logs "proxy.shutdown", then finishes once `releaseShutdown` is called when `holdShutdown`.
    QCoro::Task<> shutdown() override;
    bool holdShutdown = false;
    void releaseShutdown() { m_released = true; }

private:
    CallLog& m_log;
    bool m_released = false;
};

// Logs "memory.loadState <bytes>".
class FakeMemoryPlug : public FakePlug, public MemoryStateLoader {
public:
    FakeMemoryPlug(CallLog& log, QList<ToolSpec> tools) : FakePlug(QStringLiteral("memory"), std::move(tools)), m_log(log) {}
    void loadState(const QByteArray& bytes) override;

private:
    CallLog& m_log;
};

// Makes a fake for every id, logging "make <id>"; the tools each offers come from `tools`.
class FakePlugFactory {
public:
    explicit FakePlugFactory(CallLog& log) : m_log(log) {}
    QHash<QString, QList<ToolSpec>> tools;
    Hub::PlugFactory factory();

private:
    CallLog& m_log;
};

// A timer that fires only when the test says so; logs "timer.start <ms>".
class FakeTimer {
public:
    explicit FakeTimer(CallLog& log) : m_log(log) {}
    Hub::TimerStarter starter();
    void fire();
    int starts() const { return m_starts; }
    std::chrono::milliseconds interval() const { return m_interval; }

private:
    CallLog& m_log;
    int m_starts = 0;
    std::chrono::milliseconds m_interval{0};
    std::function<void()> m_fire;
};

// Logs "appendFrame <id> <chunk>".
class FakeActivityFrames : public ActivityFrames {
public:
    explicit FakeActivityFrames(CallLog& log) : m_log(log) {}
    void appendFrame(const QString& chunk, const QUuid& eventID) override;

private:
    CallLog& m_log;
};

// A tool with only the fields the hub reads.
ToolSpec tool(const QString& name, const QString& plug);

} // namespace tmk::test
