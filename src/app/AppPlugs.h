#pragma once

#include "tools/Plug.h"

#include <QString>

#include <memory>

namespace tmk {

class Store;

// The one place that knows every plug. Makes the plug of one id of Hub::plugIds(); each plug's
// own work replaces its stub here.
std::unique_ptr<Plug> makeAppPlug(const QString& id, Store& store);

// Registers the shared hub with the application's plugs and the shared Store. Called once at
// start-up; the hub itself is made on first use.
void configureAppHub();

} // namespace tmk
