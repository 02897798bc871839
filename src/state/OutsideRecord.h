#pragma once

#include "state/Connection.h"

#include <QString>

namespace tmk {

// Checks that records arriving from outside (the sync folder, a backup, the SSH configuration)
// must pass before the Store takes them.

// The first of host, username and sshConfigHost that begins with "-", which ssh would read as
// an option; empty when none does.
QString optionLikeField(const Connection& connection);

} // namespace tmk
