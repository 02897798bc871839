#include "app/AppPlugs.h"

#include "hub/Hub.h"
#include "hub/StubPlug.h"
#include "plugs/content/ProxyPlug.h"
#include "plugs/database/CachePlug.h"
#include "plugs/database/RedisPool.h"
#include "state/Store.h"
#include "tools/TunnelOpener.h"

namespace tmk {

std::unique_ptr<Plug> makeAppPlug(const QString& id, Store& store)
{
    if (!Hub::plugIds().contains(id))
        return nullptr;
    if (id == QLatin1String("proxy")) {
        ProxyPlug::Options options;
        options.store = &store;
        return std::make_unique<ProxyPlug>(std::move(options));
    }
    if (id == QLatin1String("cache"))
        return std::make_unique<CachePlug>(store, CachePlug::Options{&RedisPool::shared(), TunnelOpener::none()});
    return std::make_unique<StubPlug>(id);
}

void addAppServices(Hub::Options& options)
{
    options.redisPool = &RedisPool::shared();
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
