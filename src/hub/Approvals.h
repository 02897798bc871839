#pragma once

#include <QString>

namespace tmk {

// What the hub needs of the approval center. Main thread.
class Approvals {
public:
    virtual ~Approvals() = default;

    // Answers every waiting request with deny and this reason, as if the user had declined it.
    virtual void denyAll(const QString& reason) = 0;

    // Does nothing: there is no approval center yet.
    static Approvals& none();
};

inline Approvals& Approvals::none()
{
    struct None final : Approvals {
        void denyAll(const QString&) override {}
    };
    static None instance;
    return instance;
}

} // namespace tmk
