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
        if (plug->id() == QLatin1String("files"))
            EXPECT_EQ(plug->tools().size(), 6);
        else
            EXPECT_TRUE(plug->tools().isEmpty()) << plug->id().toStdString();
    }
    EXPECT_EQ(ids, Hub::plugIds());
    EXPECT_EQ(QCoro::waitFor(hub.listTools(MCPClient{})).size(), 3 + 6) << "the hub's own tools and the files plug's";
    QCoreApplication::processEvents();

    EXPECT_EQ(makeAppPlug(QStringLiteral("sandbox"), Store::shared()), nullptr) << "no plug stands behind it";
}
