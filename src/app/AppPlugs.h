#pragma once

#include "hub/Hub.h"
#include "tools/Plug.h"
#include "tools/TunnelOpener.h"
#include "ui/connections/ConnectionTester.h"

#include <QString>

#include <memory>

namespace tmk {

class Store;

// The one place that knows every plug. Makes the plug of one id of Hub::plugIds(); each plug's
// own work replaces its stub here.
std::unique_ptr<Plug> makeAppPlug(const QString& id, Store& store);

// The SSH tunnels, for the plugs that reach servers behind an SSH hop.
std::shared_ptr<TunnelOpener> appTunnelOpener();

// The services the app's plugs share with the hub (pools, tunnels), set on the hub's options.
// The app's hub and the test hub both take them from here.
void addAppServices(Hub::Options& options);

// The connection test over the same store, pools and tunnels as the app's plugs, made on first
// use on the main thread and kept until exit.
ConnectionTester& appConnectionTester();

// Registers the shared hub with the application's plugs and the shared Store. Called once at
// start-up; the hub itself is made on first use.
void configureAppHub();

} // namespace tmk
