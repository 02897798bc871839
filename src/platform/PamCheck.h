#pragma once

#include <QByteArray>

namespace tmk {

// Checks the current user's own password, standing in for the device-owner check.
class PamCheck {
public:
    enum class Outcome {
        Accepted,
        Rejected,    // a wrong password
        Unavailable, // the system cannot check one here
    };

    virtual ~PamCheck() = default;
    // Blocks (pam_unix waits about 2 s after a wrong password): call it off the main thread.
    virtual Outcome check(const QByteArray& password) = 0;
};

} // namespace tmk
