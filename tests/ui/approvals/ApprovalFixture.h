/*
 * Lets a test play both the asking program and the owner. A request goes in through ask, which
 * leaves a coroutine waiting on the center and files the answer under the request's id. When the
 * center wants the owner confirmed, confirmOwner suspends on a new prompt until the test calls
 * finish on it. Time moves only when a test changes the clock value.
 */
#pragma once

// A real ApprovalCenter for the approval screens' tests: an injected clock, time-outs that never
// fire on their own, and an owner prompt the test answers by hand (or leaves open).
#include "platform/Threads.h"
#include "safety/ApprovalCenter.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <coroutine>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace tmk::test {

struct OwnerPrompt {
    std::optional<OwnerCheck> result;
    std::coroutine_handle<> caller;

    struct Wait {
        OwnerPrompt* prompt;
        bool await_ready() const noexcept { return prompt->result.has_value(); }
        void await_suspend(std::coroutine_handle<> handle) const noexcept { prompt->caller = handle; }
        OwnerCheck await_resume() const { return *prompt->result; }
    };

    // The result is stored before the resume because the waiting coroutine reads it at once. The
    // handle is cleared first, so a second call cannot resume a coroutine that has moved on. The
    // caller runs inside this call, so its effects can be checked right after it.
    void finish(OwnerCheck check)
    {
        result = std::move(check);
        if (auto handle = std::exchange(caller, {}))
            handle.resume();
    }
};

class ApprovalWorld {
public:
    ApprovalWorld()
        : center(ApprovalCenter::Options{
              .now = [this] { return now; },
              .startTimer = [](std::chrono::milliseconds, std::function<void()>) {},
              .timeoutOutcome = {},
              .approvalTimeout = {},
              .confirmOwner = [this](QString) { return confirmOwner(); },
          })
    {
    }

    ~ApprovalWorld()
    {
        // The hooks go first, so that the denials below cannot call into windows or objects the
        // test has already destroyed. Prompts still open are then cancelled, which lets their
        // coroutines finish while the members they use still exist.
        center.presenter = nullptr;
        center.dismisser = nullptr;
        center.denyAll(QStringLiteral("test over"));
        for (const auto& prompt : prompts)
            if (!prompt->result)
                prompt->finish(OwnerCheck::cancelled());
    }

    QCoro::Task<OwnerCheck> confirmOwner()
    {
        auto prompt = std::make_shared<OwnerPrompt>();
        prompts.push_back(prompt);
        const OwnerCheck check = co_await OwnerPrompt::Wait{prompt.get()};
        co_return check;
    }

    // Leaves createdAt and deadline alone; ask fills them in when they are null.
    static ApprovalRequest makeRequest(Risk risk = Risk::Write, QString title = QStringLiteral("Update 1 row in orders"))
    {
        ApprovalRequest request;
        request.id = QUuid::createUuid();
        request.clientName = QStringLiteral("Agent");
        request.clientKey = QStringLiteral("/usr/bin/agent");
        request.verifiedIdentity = QStringLiteral("/usr/bin/agent");
        request.tool = QStringLiteral("db_exec");
        request.plug = QStringLiteral("data");
        request.title = std::move(title);
        request.input = QStringLiteral("UPDATE orders SET paid = true WHERE id = 7");
        request.connectionName = QStringLiteral("prod-db");
        request.tier = Tier::Prod;
        request.risk = risk;
        request.reason = QStringLiteral("Changes rows");
        return request;
    }

    // Puts a request in the center's list; its answer lands in `answers`.
    QUuid ask(ApprovalRequest request)
    {
        if (request.createdAt.isNull())
            request.createdAt = now;
        if (request.deadline.isNull())
            request.deadline = now.addSecs(120);
        const QUuid id = request.id;
        // The center and the map are passed as parameters, not captured: parameters live on in the
        // coroutine's frame, while captures would die with this temporary lambda at the end of the
        // statement.
        [](ApprovalCenter& c, ApprovalRequest r, std::map<QUuid, ApprovalAnswer>& out) -> Detached {
            const QUuid key = r.id;
            auto waiting = c.request(std::move(r));
            // The right side is evaluated first, so the map gets its entry only once the answer is
            // there. Tests rely on this when they count 0 entries for an open request.
            out[key] = co_await waiting;
        }(center, std::move(request), answers);
        return id;
    }

    QDateTime now = QDateTime(QDate(2026, 3, 2), QTime(9, 0), QTimeZone::utc());
    // Prompts are never removed, so the size counts every owner check so far.
    std::vector<std::shared_ptr<OwnerPrompt>> prompts;
    std::map<QUuid, ApprovalAnswer> answers;
    // Declared last, so it is built after the members its callbacks use and destroyed before them.
    ApprovalCenter center;
};

} // namespace tmk::test
