#pragma once

#include <QString>

namespace tmk {

class ApprovalCenter;
class Store;

inline const QString pausedDenialText = QStringLiteral("Tandemark was paused.");

// Pausing and resuming, the one function behind the popover, the menu and the home screen:
// the Store's switch (saved unless it is loading), then, when now paused, every waiting request
// declined. Resuming brings nothing back.
void setAllPaused(Store& store, ApprovalCenter& approvals, bool paused);

} // namespace tmk
