/*
 * Sets the pause before denying what waits, so the denials happen with the store already paused.
 */
#include "ui/shell/PauseSwitch.h"

#include "safety/ApprovalCenter.h"
#include "state/Store.h"

namespace tmk {

void setAllPaused(Store& store, ApprovalCenter& approvals, bool paused)
{
    store.setPaused(paused);
    if (paused)
        approvals.denyAll(pausedDenialText);
}

} // namespace tmk
