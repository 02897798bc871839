#include "app/AppPlugs.h"

#include "hub/Hub.h"
#include "plugs/database/RedisPool.h"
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
        QStringList tools;
        for (const ToolSpec& tool : plug->tools())
            tools.append(tool.name);
        if (plug->id() == QLatin1String("cache"))
            EXPECT_EQ(tools, (QStringList{"redis_command", "memcached_command", "redis_scan"}));
        else
            EXPECT_TRUE(tools.isEmpty()) << plug->id().toStdString();
    }
    EXPECT_EQ(ids, Hub::plugIds());
    EXPECT_EQ(QCoro::waitFor(hub.listTools(MCPClient{})).size(), 3 + 3) << "the hub's own tools and the cache plug's";
    QCoreApplication::processEvents();

    EXPECT_EQ(makeAppPlug(QStringLiteral("sandbox"), Store::shared()), nullptr) << "no plug stands behind it";
}

TEST(AppPlugs, TheHubSweepsTheAppsRedisPool)
{
    Hub::Options options;
    addAppServices(options);
    EXPECT_EQ(options.redisPool, &RedisPool::shared());
}
