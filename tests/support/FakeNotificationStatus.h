#pragma once

#include "platform/NotificationStatus.h"

#include <QFuture>
#include <QList>
#include <QPromise>

#include <qcoro/qcorofuture.h>

#include <memory>

namespace tmk::test {

// A status whose reads wait until the test answers them, one by one and in any order.
class FakeNotificationStatus : public NotificationStatus {
public:
    QCoro::Task<NotificationAuthorization> read() override
    {
        auto promise = std::make_shared<QPromise<NotificationAuthorization>>();
        promise->start();
        pending.append(promise);
        QFuture<NotificationAuthorization> answer = promise->future();
        const NotificationAuthorization result = co_await answer;
        co_return result;
    }

    // Answers the read made `index`-th (from 0).
    void answer(int index, NotificationAuthorization value)
    {
        pending[index]->addResult(value);
        pending[index]->finish();
    }
    int reads() const { return int(pending.size()); }

    QList<std::shared_ptr<QPromise<NotificationAuthorization>>> pending;
};

} // namespace tmk::test
