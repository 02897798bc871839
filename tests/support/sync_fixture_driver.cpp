// Writes the demo's sync folder files in the folder store's form:
//   sync_fixture_driver tests/state/fixtures/sync
#include "SyncFixtureFiles.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() != 1) {
        QTextStream(stderr) << "usage: sync_fixture_driver <folder>\n";
        return 2;
    }
    tmk::test::writeSyncFixtures(args.first());
    return 0;
}
