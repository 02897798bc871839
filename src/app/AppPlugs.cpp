#include "app/AppPlugs.h"

#include "hub/Hub.h"
#include "hub/StubPlug.h"
#include "plugs/database/DBPool.h"
#include "plugs/database/DataPlug.h"
#include "state/Store.h"

namespace tmk {

std::unique_ptr<Plug> makeAppPlug(const QString& id, Store& store)
{
    if (!Hub::plugIds().contains(id))
        return nullptr;
    if (id == QLatin1String("data"))
        return std::make_unique<DataPlug>(store, DataPlug::Options{&DBPool::shared(), nullptr, {}});
    return std::make_unique<StubPlug>(id);
}

void addAppServices(Hub::Options& options)
{
    options.sqlPool = &DBPool::shared();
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
