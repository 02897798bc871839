#include "app/AppPlugs.h"

#include "hub/Hub.h"
#include "hub/StubPlug.h"
#include "state/Store.h"

namespace tmk {

std::unique_ptr<Plug> makeAppPlug(const QString& id, Store& store)
{
    Q_UNUSED(store);
    if (!Hub::plugIds().contains(id))
        return nullptr;
    return std::make_unique<StubPlug>(id);
}

void addAppServices(Hub::Options& options)
{
    Q_UNUSED(options);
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
