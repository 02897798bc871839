// A small program over the real Store and state file, with the in-memory keyring and key-value
// store, for trying the saved state from a shell:
//   state_driver add-connection <name> <kind>
//   state_driver list
#include "MemoryKeyValueStore.h"
#include "platform/MemorySecretBackend.h"
#include "state/Keychain.h"
#include "state/Store.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QTextStream out(stdout);
    QTextStream err(stderr);
    // A state file that could not be read is reported on tmk.state.
    const auto usage = [&] {
        err << "usage: state_driver add-connection <name> <kind> | list\n";
        return 2;
    };
    if (args.isEmpty())
        return usage();

    tmk::Keychain::setBackend(std::make_shared<tmk::MemorySecretBackend>());
    tmk::Store::Options options;
    options.keyValueStore = new tmk::test::MemoryKeyValueStore();
    tmk::Store store(std::move(options));

    if (args[0] == QLatin1String("add-connection") && args.size() == 3) {
        const std::optional<tmk::ConnectionKind> kind = tmk::connectionKindFromRawValue(args[2]);
        if (!kind) {
            err << "unknown kind: " << args[2] << "\n";
            return 2;
        }
        store.upsertConnection(tmk::Connection::make(args[1], *kind));
        return 0;
    }
    if (args[0] == QLatin1String("list") && args.size() == 1) {
        for (const tmk::Connection& c : store.connections())
            out << c.name << "  " << tmk::rawValue(c.kind) << "  " << tmk::rawValue(c.tier) << "\n";
        return 0;
    }
    return usage();
}
