/*
 * Gives each test its own store and approval center, and lets it hold requests open for as long as
 * it needs. ask() starts a coroutine that is suspended in the center until the test answers, and
 * the answer is then filed under the request's id. settle() moves this along by running the
 * events. TearDown() denies whatever still waits, so that no coroutine is left suspended when the
 * members are destroyed.
 */
#pragma once

// A real Store in a private folder and a real ApprovalCenter whose time-outs never fire, with
// requests made waiting and their answers kept, for the tray, popover and menu tests.
#include "activity/ActivityLog.h"
#include "platform/Threads.h"
#include "safety/ApprovalCenter.h"
#include "state/Store.h"
#include "support/MemoryKeyValueStore.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace tmk::test {

class ShellFixture : public ::testing::Test {
public:
    static void settle()
    {
        // Several rounds, because handling one event can post another. Deferred deletes are sent
        // by hand, as processEvents() does not deliver them when no event loop is running.
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

protected:
    void SetUp() override
    {
        Store::Options options;
        options.dataFolder = folder.path();
        options.keyValueStore = new MemoryKeyValueStore();
        options.syncSwitch = [] { return std::optional<bool>(false); };
        store = std::make_unique<Store>(std::move(options));
        // centerOptions() is virtual and is called here, not in a constructor, so a derived
        // fixture's version is used.
        approvals = std::make_unique<ApprovalCenter>(centerOptions());
    }

    void TearDown() override
    {
        // Has to come while `answers` still exists, because each denied request resumes and writes
        // its answer there.
        approvals->denyAll(QStringLiteral("test over"));
        settle();
    }

    virtual ApprovalCenter::Options centerOptions()
    {
        ApprovalCenter::Options options;
        options.startTimer = [](std::chrono::milliseconds, std::function<void()>) {};
        options.now = [] { return QDateTime(QDate(2026, 12, 23), QTime(12, 0), QTimeZone("Europe/Berlin")); };
        return options;
    }

    // Starts a request that waits; its answer lands in `answers`.
    ApprovalRequest ask(const QString& title, std::optional<Tier> tier = std::nullopt, bool requireAuth = false)
    {
        ApprovalRequest request;
        request.id = QUuid::createUuid();
        request.title = title;
        request.reason = title + QStringLiteral(" reason");
        request.tier = tier;
        request.requireAuth = requireAuth;
        // The lambda captures nothing on purpose. It is a temporary that ends with this statement,
        // while the coroutine goes on; parameters are kept in the coroutine's own frame, captures
        // would not be.
        [](ApprovalCenter* center, ApprovalRequest r, QHash<QUuid, ApprovalAnswer>* into) -> Detached {
            // Read before the request is moved away on the next line.
            const QUuid id = r.id;
            const ApprovalAnswer answer = co_await center->request(std::move(r));
            into->insert(id, answer);
        }(approvals.get(), request, &answers);
        // Lets the events of the new request run, so the caller finds it waiting.
        settle();
        return request;
    }

    QByteArray stateFile() const
    {
        QFile file(folder.filePath(QStringLiteral("state.json")));
        // A file that is missing or cannot be opened gives the same empty result as an empty one.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Declared first and so destroyed last, after the store that works in it.
    QTemporaryDir folder;
    std::unique_ptr<Store> store;
    std::unique_ptr<ApprovalCenter> approvals;
    QHash<QUuid, ApprovalAnswer> answers;
};

} // namespace tmk::test
