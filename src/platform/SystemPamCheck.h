#pragma once

#include "platform/PamCheck.h"

#include <QString>

namespace tmk {

// PAM with the service "tandemark" for the user of the current uid (Debian then takes
// /etc/pam.d/other: common-auth and common-account).
class SystemPamCheck : public PamCheck {
public:
    Outcome check(const QByteArray& password) override;

    // The login name of the current uid, empty when it has none.
    static QString currentUser();
};

} // namespace tmk
