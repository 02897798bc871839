#pragma once

#include "safety/TrustedDevice.h"

#include <QList>
#include <QObject>
#include <QString>

namespace tmk {

// The two device lists of the approvals page: phones that announced themselves and are not
// trusted yet, and the trusted ones, each in its service's order. The page's seam: the app
// hands in the one over the trusted-device list and the relay, tests a fake. Main thread.
class ApprovalDevices : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QList<TrustedDevice> announced() const = 0;
    virtual QList<TrustedDevice> trusted() const = 0;
    // An announced device becomes trusted (at the end of the trusted list).
    virtual void trust(const TrustedDevice& device) = 0;
    virtual void remove(const QString& id) = 0;

Q_SIGNALS:
    // Either list changed.
    void changed();
};

} // namespace tmk
