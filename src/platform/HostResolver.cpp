/*
 * Resolves host names through Qt's lookup and reads numeric addresses without any lookup. The
 * system resolver turns the callback of QHostInfo into an awaitable future, while numeric()
 * answers at once and needs no resolver object.
 */
#include "platform/HostResolver.h"

#include <QCoreApplication>
#include <QFuture>
#include <QHostInfo>
#include <QPromise>

#include <qcoro/qcorofuture.h>

#include <netdb.h>
#include <sys/socket.h>

namespace tmk {

namespace {

class SystemResolver final : public HostResolver {
public:
    QCoro::Task<Answer> resolve(QString host) override
    {
        // QPromise cannot be copied, so the callback and this coroutine share one through a
        // pointer.
        auto promise = std::make_shared<QPromise<Answer>>();
        QFuture<Answer> future = promise->future();
        promise->start();
        // The application object as context brings the callback to its thread, the main one.
        QHostInfo::lookupHost(host, QCoreApplication::instance(), [promise](const QHostInfo& info) {
            Answer answer;
            // A lookup that reports no error but finds no address counts as failed too.
            if (info.error() == QHostInfo::NoError && !info.addresses().isEmpty())
                answer.addresses = info.addresses();
            else
                answer.error = info.errorString();
            promise->addResult(answer);
            promise->finish();
        });
        co_return co_await future;
    }
};

} // namespace

std::shared_ptr<HostResolver> HostResolver::system()
{
    static const std::shared_ptr<HostResolver> instance = std::make_shared<SystemResolver>();
    return instance;
}

std::optional<QHostAddress> HostResolver::numeric(const QString& host)
{
    QString text = host;
    if (text.startsWith(QLatin1Char('[')) && text.endsWith(QLatin1Char(']')))
        text = text.mid(1, text.size() - 2);
    if (text.isEmpty())
        return std::nullopt;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // With this flag getaddrinfo only parses and never asks the network; a name simply fails.
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* found = nullptr;
    if (getaddrinfo(text.toUtf8().constData(), nullptr, &hints, &found) != 0 || !found)
        return std::nullopt;
    // The address is copied out before the list it points into is freed.
    QHostAddress address(found->ai_addr);
    freeaddrinfo(found);
    if (address.isNull())
        return std::nullopt;
    return address;
}

} // namespace tmk
