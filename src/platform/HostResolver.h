#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace tmk {

// Turns a host name into its addresses. The system one asks the system resolver off the main
// thread; tests hand in their own. Main thread.
class HostResolver {
public:
    struct Answer {
        QList<QHostAddress> addresses; // empty when the name did not resolve
        QString error;                 // the resolver's text when it did not
    };

    virtual ~HostResolver() = default;
    virtual QCoro::Task<Answer> resolve(QString host) = 0;

    static std::shared_ptr<HostResolver> system();

    // The address a host text stands for without any lookup, as the system resolver reads
    // numbers ("127.1", "0x7f000001", "2130706433", "::1"); none for a name.
    static std::optional<QHostAddress> numeric(const QString& host);
};

} // namespace tmk
