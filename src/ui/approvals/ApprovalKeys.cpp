#include "ui/approvals/ApprovalKeys.h"

namespace tmk {

void ApprovalKeys::focusIn(Cause cause, double at, double windowShownAt)
{
    m_focused = true;
    switch (cause) {
    case Cause::Program:
        break; // keeps what the user did before, never adds to it
    case Cause::Mouse:
    case Cause::Tab:
        m_byUser = true;
        break;
    case Cause::Activation:
        if (at - windowShownAt >= kApprovalKeyDelay)
            m_byUser = true;
        break;
    }
}

void ApprovalKeys::pressed()
{
    if (m_focused)
        m_byUser = true;
}

void ApprovalKeys::focusOut()
{
    m_focused = false;
    m_byUser = false;
}

} // namespace tmk
