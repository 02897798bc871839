#include "app/AppPlugs.h"

#include "hub/Hub.h"
#include "hub/StubPlug.h"
#include "plugs/content/ProxyPlug.h"
#include "plugs/content/SearchPlug.h"
#include "plugs/content/StoragePlug.h"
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
    if (id == QLatin1String("search"))
        return std::make_unique<SearchPlug>(store, SearchPlug::Options{{}, TunnelOpener::none(), 60000, false});
    if (id == QLatin1String("storage"))
        return std::make_unique<StoragePlug>(store);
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
