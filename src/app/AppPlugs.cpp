#include "app/AppPlugs.h"

#include "hub/Hub.h"
#include "hub/StubPlug.h"
#include "plugs/servers/ServersPlug.h"
#include "plugs/servers/TunnelManager.h"
#include "state/Store.h"

namespace tmk {

std::unique_ptr<Plug> makeAppPlug(const QString& id, Store& store)
{
    if (!Hub::plugIds().contains(id))
        return nullptr;
    if (id == QLatin1String("servers"))
        return std::make_unique<ServersPlug>(store);
    return std::make_unique<StubPlug>(id);
}

std::shared_ptr<TunnelOpener> appTunnelOpener()
{
    // The app's one tunnel manager, kept until exit; the pointer owns nothing.
    return std::shared_ptr<TunnelOpener>(std::shared_ptr<void>(), &TunnelManager::shared());
}

void addAppServices(Hub::Options& options)
{
    options.tunnels = &TunnelManager::shared();
}

void configureAppHub()
{
    Hub::configureShared([] {
        Hub::Options options;
        options.store = &Store::shared();
        options.plugFactory = makeAppPlug;
        addAppServices(options);
        return options;
    });
}

} // namespace tmk
