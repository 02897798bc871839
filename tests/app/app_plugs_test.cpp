/*
 * Checks what the app hands to the hub: its plugs in order, the tools they offer, the shorter list
 * a client is shown, and the shared Redis pool and tunnel manager. The hub, store, pool and
 * tunnels are the process-wide ones, not fakes. The first test therefore depends on order: it
 * needs a process in which nothing has asked for the shared hub yet.
 */
#include "app/AppPlugs.h"

#include "hub/Hub.h"
#include "plugs/database/RedisPool.h"
#include "plugs/servers/TunnelManager.h"
#include "state/Store.h"

#include <QCoreApplication>
#include <QJsonArray>

#include <gtest/gtest.h>

using namespace tmk;

TEST(AppPlugs, TheSharedHubIsMadeFromTheAppsTwelvePlugs)
{
    configureAppHub();
    // Has to come before Hub::shared(), which makes the hub on first use.
    EXPECT_EQ(Hub::sharedIfMade(), nullptr) << "registering builds nothing";

    Hub& hub = Hub::shared();
    EXPECT_EQ(&hub.store(), &Store::shared());
    QStringList ids;
    for (Plug* plug : hub.plugs()) {
        ids.append(plug->id());
        if (plug->id() == QLatin1String("servers"))
            continue; // its own test below
        QStringList tools;
        for (const ToolSpec& tool : plug->tools())
            tools.append(tool.name);
        // The lists are compared position by position, so a reordered tool fails as well as a
        // missing one, while files is checked by count alone. A plug without a branch here lands
        // in the last one and must offer no tools.
        if (plug->id() == QLatin1String("data"))
            EXPECT_EQ(tools, (QStringList{"db_query", "db_tables", "db_schema", "db_describe"}));
        else if (plug->id() == QLatin1String("files"))
            EXPECT_EQ(tools.size(), 6);
        else if (plug->id() == QLatin1String("cache"))
            EXPECT_EQ(tools, (QStringList{"redis_command", "memcached_command", "redis_scan"}));
        else if (plug->id() == QLatin1String("search"))
            EXPECT_EQ(tools, (QStringList{"es_search", "es_indices", "es_request"}));
        else if (plug->id() == QLatin1String("storage"))
            EXPECT_EQ(tools, (QStringList{"s3_list", "s3_get", "s3_put", "s3_delete"}));
        else if (plug->id() == QLatin1String("network"))
            EXPECT_EQ(tools, (QStringList{"net_dns", "net_port", "net_ssl", "net_http", "net_whois", "net_ping"}));
        else if (plug->id() == QLatin1String("devops"))
            EXPECT_EQ(tools, (QStringList{"docker", "kubectl", "cloudflare_api", "github_api", "gitlab_api"}));
        else if (plug->id() == QLatin1String("jobs"))
            EXPECT_EQ(tools, (QStringList{"job_start", "job_status", "job_list", "job_stop", "watch_url"}));
        else if (plug->id() == QLatin1String("web"))
            EXPECT_EQ(tools, (QStringList{"web_search", "web_fetch", "web_render"}));
        else if (plug->id() == QLatin1String("memory"))
            EXPECT_EQ(tools, (QStringList{"memory_set", "memory_get", "memory_list", "memory_delete", "lock_acquire",
                                          "lock_release", "lock_list"}));
        else
            EXPECT_TRUE(tools.isEmpty()) << plug->id().toStdString();
    }
    // Order counts here too: the plugs must come in the order of Hub::plugIds().
    EXPECT_EQ(ids, Hub::plugIds());
    qsizetype offered = 3; // the hub's own
    for (Plug* plug : hub.plugs())
        offered += plug->tools().size();
    // The terms add up to 55. This sum includes the servers plug, which the loop above skipped, so
    // a tool added to any plug changes it.
    EXPECT_EQ(offered, 3 + 4 + 6 + 3 + 3 + 4 + 3 + 6 + 6 + 5 + 5 + 7)
        << "the hub's own tools, and the data, servers, cache, search, storage, web, files, network, devops, jobs and "
           "memory plugs'";
    QStringList listed;
    // waitFor runs an event loop until the task is done, which lets a plain test body use a
    // coroutine's result.
    for (const QJsonValue& tool : QCoro::waitFor(hub.listTools(MCPClient{})))
        listed.append(tool.toObject().value("name").toString());
    EXPECT_TRUE(listed.contains("find_tools")) << "past the cut-off an app gets the short list";
    // These four are offered by their plugs, as checked above, but are left out of the list the
    // client gets.
    EXPECT_FALSE(listed.contains("memory_set") || listed.contains("net_dns") || listed.contains("job_start") || listed.contains("docker"));
    QCoreApplication::processEvents();

    EXPECT_EQ(makeAppPlug(QStringLiteral("sandbox"), Store::shared()), nullptr) << "no plug stands behind it";
}

TEST(AppPlugs, TheHubGetsTheAppsPoolAndTunnels)
{
    Hub::Options options;
    addAppServices(options);
    // Addresses are compared, since an equal but separate pool would mean connections that are not
    // shared with the rest of the app.
    EXPECT_EQ(options.redisPool, &RedisPool::shared());
    EXPECT_EQ(options.tunnels, &TunnelManager::shared());
}

TEST(AppPlugs, ServersOffersItsSixToolsAndTheHubGetsTheAppsTunnels)
{
    std::unique_ptr<Plug> servers = makeAppPlug(QStringLiteral("servers"), Store::shared());
    ASSERT_NE(servers, nullptr);
    QStringList names;
    for (const ToolSpec& spec : servers->tools())
        names.append(spec.name);
    EXPECT_EQ(names, QStringList({"ssh_exec", "ssh_exec_many", "ssh_upload", "ssh_download", "ssh_read_file", "ssh_write_file"}));
    // The opener must be the shared manager itself, not an object wrapped around it.
    EXPECT_EQ(appTunnelOpener().get(), &TunnelManager::shared());
}
