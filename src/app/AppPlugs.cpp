#include "app/AppPlugs.h"

#include "hub/Hub.h"
#include "hub/StubPlug.h"
#include "plugs/content/FilesPlug.h"
#include "plugs/content/LocalCondenser.h"
#include "plugs/content/ProxyPlug.h"
#include "state/Store.h"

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
    if (id == QLatin1String("files")) {
        FilesPlug::Options options;
        options.store = &store;
        options.condenser = std::make_shared<LocalCondenser>();
        return std::make_unique<FilesPlug>(std::move(options));
    }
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
