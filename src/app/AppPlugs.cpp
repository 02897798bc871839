/*
 * Builds the application's plugs and the services they share, and hands both to the hub.
 * configureAppHub() registers a callback that fills the hub's options with the shared store,
 * makeAppPlug as the plug factory, and the pools and tunnels from addAppServices(). The plugs and
 * the connection tester reach the same DBPool, RedisPool and TunnelManager singletons, so a test
 * goes through the same pools as real calls.
 */
#include "app/AppPlugs.h"

#include "hub/Hub.h"
#include "hub/StubPlug.h"
#include "plugs/content/FilesPlug.h"
#include "plugs/content/LocalCondenser.h"
#include "plugs/content/LocalPathGuard.h"
#include "plugs/content/ProxyPlug.h"
#include "plugs/content/SearchPlug.h"
#include "plugs/content/StoragePlug.h"
#include "plugs/content/WebPlug.h"
#include "plugs/database/CachePlug.h"
#include "plugs/database/DBPool.h"
#include "plugs/database/DataPlug.h"
#include "plugs/database/RedisPool.h"
#include "plugs/servers/DevOpsPlug.h"
#include "plugs/servers/JobsPlug.h"
#include "plugs/servers/MemoryPlug.h"
#include "plugs/servers/NetworkPlug.h"
#include "plugs/servers/ServersPlug.h"
#include "plugs/servers/TunnelManager.h"
#include "state/Store.h"
#include "tools/TunnelOpener.h"

namespace tmk {

std::unique_ptr<Plug> makeAppPlug(const QString& id, Store& store)
{
    // An id outside Hub::plugIds() gives null, even if a branch below names it. A new plug
    // therefore needs its id in that list as well as a branch here.
    if (!Hub::plugIds().contains(id))
        return nullptr;
    // The raw pointer from get() outlives the temporary shared_ptr, because that pointer never
    // owned the tunnel manager.
    if (id == QLatin1String("data"))
        return std::make_unique<DataPlug>(store, DataPlug::Options{&DBPool::shared(), appTunnelOpener().get(), {}});
    if (id == QLatin1String("servers")) {
        // Local upload and download paths pass the files plug's guard; long output the same condenser.
        ServersPlug::Options options;
        options.guard = std::make_shared<LocalPathGuard>();
        options.condenser = std::make_shared<LocalCondenser>();
        return std::make_unique<ServersPlug>(store, std::move(options));
    }
    if (id == QLatin1String("cache"))
        return std::make_unique<CachePlug>(store, CachePlug::Options{&RedisPool::shared(), appTunnelOpener()});
    if (id == QLatin1String("proxy")) {
        ProxyPlug::Options options;
        options.store = &store;
        return std::make_unique<ProxyPlug>(std::move(options));
    }
    if (id == QLatin1String("files")) {
        FilesPlug::Options options;
        options.store = &store;
        options.condenser = std::make_shared<LocalCondenser>();
        return std::make_unique<FilesPlug>(std::move(options));
    }
    if (id == QLatin1String("search"))
        return std::make_unique<SearchPlug>(store, SearchPlug::Options{{}, appTunnelOpener(), 60000, false});
    if (id == QLatin1String("storage"))
        return std::make_unique<StoragePlug>(store);
    if (id == QLatin1String("web")) {
        WebPlug::Options options;
        options.store = &store;
        options.condenser = std::make_shared<LocalCondenser>();
        return std::make_unique<WebPlug>(std::move(options));
    }
    if (id == QLatin1String("network"))
        return std::make_unique<NetworkPlug>();
    if (id == QLatin1String("devops"))
        return std::make_unique<DevOpsPlug>(store);
    if (id == QLatin1String("jobs"))
        return std::make_unique<JobsPlug>(store, JobsPlug::Options{});
    if (id == QLatin1String("memory"))
        return std::make_unique<MemoryPlug>(MemoryPlug::Options{store.dataFolder(), {}, Calendar::system()});
    // Reached by an id that is listed in Hub::plugIds() but has no branch above, so the factory
    // still returns a plug for it.
    return std::make_unique<StubPlug>(id);
}

// Uses the aliasing constructor with an empty owner: get() returns the manager, yet use_count() is
// 0 and dropping the last copy deletes nothing. A weak_ptr made from it counts as expired at once,
// so callers must keep the shared_ptr or the raw pointer.
std::shared_ptr<TunnelOpener> appTunnelOpener()
{
    // The app's one tunnel manager, kept until exit; the pointer owns nothing.
    return std::shared_ptr<TunnelOpener>(std::shared_ptr<void>(), &TunnelManager::shared());
}

// Sets these three fields and leaves the others alone, so the caller still supplies the store and
// the plug factory.
void addAppServices(Hub::Options& options)
{
    options.sqlPool = &DBPool::shared();
    options.redisPool = &RedisPool::shared();
    options.tunnels = &TunnelManager::shared();
}

ConnectionTester& appConnectionTester()
{
    // The lambda runs once, on the first call. The tester is never deleted, so no destructor of
    // its own runs at exit, when the singletons it points to may already be gone.
    static ConnectionTester* tester = [] {
        ConnectionTester::Options options;
        options.store = &Store::shared();
        options.sqlPool = &DBPool::shared();
        options.redisPool = &RedisPool::shared();
        options.tunnels = appTunnelOpener();
        return new ConnectionTester(std::move(options));
    }();
    return *tester;
}

void configureAppHub()
{
    // The options are built inside the callback, so the store and pools are reached when it runs,
    // not while this function prepares it.
    Hub::configureShared([] {
        Hub::Options options;
        options.store = &Store::shared();
        options.plugFactory = makeAppPlug;
        addAppServices(options);
        return options;
    });
}

} // namespace tmk
