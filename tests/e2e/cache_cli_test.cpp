// The cache plug from outside: the built tandemark runs headless over a real redis-server and a
// real memcached saved as dev connections, and the command-line tool drives it. Each command is
// printed with its output and exit code (ctest -R CacheCli -V shows the demo).
#include "state/Connection.h"
#include "support/AppProcess.h"
#include "support/KeyringFixture.h"
#include "support/MemcachedServerFixture.h"
#include "support/RedisServerFixture.h"

#include "platform/Json.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <cstdio>

namespace tmk {
namespace {

class CacheCli : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Before the app starts, so that it finds the keyring (of its undo points) on the bus.
        keyring = std::make_unique<test::KeyringFixture>();
        ASSERT_TRUE(keyring->problem().isEmpty()) << keyring->problem().toStdString();
        QString error;
        ASSERT_TRUE(redis.start(&error)) << error.toStdString();
        ASSERT_TRUE(memcached.start(&error)) << error.toStdString();
    }
    void TearDown() override
    {
        app.stop();
        keyring.reset();
    }

    void writeConnections()
    {
        Connection r = Connection::make(QStringLiteral("demo-redis"), ConnectionKind::Redis);
        r.host = QStringLiteral("127.0.0.1");
        r.port = redis.port();
        r.auth = AuthMethod::None;
        Connection m = Connection::make(QStringLiteral("demo-mc"), ConnectionKind::Memcached);
        m.host = QStringLiteral("127.0.0.1");
        m.port = memcached.port();
        m.auth = AuthMethod::None;
        ASSERT_TRUE(QDir().mkpath(app.dataFolder()));
        QFile state(app.dataFolder() + QStringLiteral("/state.json"));
        ASSERT_TRUE(state.open(QIODevice::WriteOnly));
        state.write(*json::writePretty(QJsonObject{{"connections", QJsonArray{r.toJson(), m.toJson()}},
                                                   {"vault", QJsonArray{}},
                                                   {"rules", QJsonArray{}},
                                                   {"clients", QJsonArray{}}}));
    }

    // Runs `tandemark --cli <arguments>`, prints it for the demo, and returns it.
    test::AppProcess::Run cli(const QStringList& arguments)
    {
        const test::AppProcess::Run run = app.run(QStringList{QStringLiteral("--cli")} + arguments);
        std::printf("$ tandemark --cli %s\n%s%s(exit %d)\n\n", qPrintable(arguments.join(QLatin1Char(' '))),
                    run.out.constData(), run.err.constData(), run.code.value_or(-1));
        std::fflush(stdout);
        return run;
    }

    std::unique_ptr<test::KeyringFixture> keyring;
    test::RedisServer redis;
    test::MemcachedServer memcached;
    test::AppProcess app;
};

TEST_F(CacheCli, RedisAndMemcachedFromTheCommandLine)
{
    writeConnections();
    ASSERT_TRUE(app.start()) << "see " << app.logFile().toStdString();

    test::AppProcess::Run run = cli({"redis", "demo-redis", R"(SET greeting "hello world")"});
    EXPECT_EQ(run.code, 0);
    EXPECT_TRUE(run.out.startsWith("OK")) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("(change id: ")) << run.out.toStdString();
    EXPECT_EQ(redis.command({"GET", "greeting"})->text, "hello world");

    run = cli({"redis", "demo-redis", "GET", "greeting"});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out.trimmed(), "hello world");

    run = cli({"call", "redis_scan", R"({"target":"demo-redis","pattern":"g*"})"});
    EXPECT_EQ(run.code, 0);
    EXPECT_TRUE(run.out.contains("greeting  (string)")) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("(1 key)")) << run.out.toStdString();

    run = cli({"redis", "demo-redis", "SELECT", "2"});
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE((run.out + run.err).contains("SELECT would switch the database for every AI app on this connection."))
        << run.out.toStdString() << run.err.toStdString();

    run = cli({"call", "memcached_command", R"({"target":"demo-mc","command":"set k 60","value":"v1"})"});
    EXPECT_EQ(run.code, 0);
    EXPECT_TRUE(run.out.startsWith("STORED")) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("(change id: ")) << run.out.toStdString();

    run = cli({"call", "memcached_command", R"({"target":"demo-mc","command":"get k"})"});
    EXPECT_EQ(run.code, 0);
    EXPECT_TRUE(run.out.contains("VALUE k 0 2\r\nv1\r\nEND")) << run.out.toStdString();

    run = cli({"call", "memcached_command", R"({"target":"demo-mc","command":"get k\r\nflush_all"})"});
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE((run.out + run.err).contains("Send one Memcached command on one line, without control characters"))
        << run.out.toStdString() << run.err.toStdString();
    EXPECT_EQ(memcached.exchange("get k\r\n"), QByteArray("VALUE k 0 2\r\nv1\r\nEND\r\n")) << "nothing was flushed";

    // How the application ends is the socket server's tests' business; TearDown stops it.
}

} // namespace
} // namespace tmk
