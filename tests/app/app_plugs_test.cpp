#include "app/AppPlugs.h"

#include "hub/Hub.h"
#include "state/Store.h"

#include <QCoreApplication>
#include <QJsonArray>

#include <gtest/gtest.h>

using namespace tmk;

TEST(AppPlugs, TheSharedHubIsMadeFromTheAppsTwelvePlugs)
{
    configureAppHub();
    EXPECT_EQ(Hub::sharedIfMade(), nullptr) << "registering builds nothing";

    Hub& hub = Hub::shared();
    EXPECT_EQ(&hub.store(), &Store::shared());
    QStringList ids;
    for (Plug* plug : hub.plugs()) {
        ids.append(plug->id());
        QStringList names;
        for (const ToolSpec& tool : plug->tools())
            names.append(tool.name);
        if (plug->id() == QLatin1String("data"))
            EXPECT_EQ(names, (QStringList{"db_query", "db_tables", "db_schema", "db_describe"}));
        else
            EXPECT_TRUE(names.isEmpty()) << plug->id().toStdString();
    }
    EXPECT_EQ(ids, Hub::plugIds());
    EXPECT_EQ(QCoro::waitFor(hub.listTools(MCPClient{})).size(), 7) << "the hub's own three and the data plug's four";
    QCoreApplication::processEvents();

    EXPECT_EQ(makeAppPlug(QStringLiteral("sandbox"), Store::shared()), nullptr) << "no plug stands behind it";
}
