// Other MCP servers end to end: tandemark-testhub runs headless with two children in its state,
// the SDK client calls their tools through the bridge (tests/e2e/proxy.mjs), and afterwards the
// day file, the child's own log and the process table tell what ran and what is left.
#include "TesthubFixture.h"
#include "platform/Json.h"

#include <QDir>
#include <QJsonArray>
#include <QUuid>

#include <gtest/gtest.h>

#include <thread>

namespace tmk {
namespace {

using namespace std::chrono_literals;
using test::readAll;

// Writes two child servers into the hub's saved state, lets a node client call their tools through
// the hub, then reads the child's log, the day files and the process table. A random tag ties the
// steps together: writeState() puts it into the environment of both children, and tagged() counts
// the processes that carry it. The state has to be written before startApp(). The tag is counted
// twice, once while the hub runs and once after stopApp().
const QString kScript = QStringLiteral(TMK_SOURCE_DIR "/tests/e2e/proxy.mjs");
const QString kDriver = QStringLiteral(TMK_BINARY_DIR "/tests/mcp_child_server_driver");
const QString kEverything =
    QStringLiteral(TMK_SOURCE_DIR "/tests/e2e/sdk/node_modules/@modelcontextprotocol/server-everything/dist/index.js");

class Proxy : public test::TesthubFixture {
protected:
    QStringList extraEnvironment() const override { return {QStringLiteral("TMK_TESTHUB_MEMORY_KEYRING=1")}; }

    void writeState()
    {
        const QJsonObject env{{"TMK_TEST_TAG", tag}};
        const QJsonArray servers{
            QJsonObject{{"id", QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()},
                        {"name", "Test child"},
                        {"command", kDriver},
                        {"args", QJsonArray{"--log", childLog()}},
                        {"env", env},
                        {"tier", "prod"},
                        {"enabled", true},
                        {"trustReadOnlyHints", false}},
            QJsonObject{{"id", QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()},
                        {"name", "Everything"},
                        {"command", node},
                        {"args", QJsonArray{kEverything, "stdio"}},
                        {"env", env},
                        {"tier", "dev"},
                        {"enabled", true},
                        {"trustReadOnlyHints", true}}};
        // The fixture state, with the two children.
        Result<QJsonObject> state = json::parseObject(readAll(dataFolder() + "/state.json"));
        // A fatal assertion returns from the function it stands in, so this helper has to return
        // void.
        ASSERT_TRUE(state);
        // A short timeout, so that a call nobody approves is turned down soon instead of holding
        // up the client.
        state->insert("approvalTimeout", 1);
        state->insert("proxyServers", servers);
        // The local QFile is closed, and so flushed, when writeState() returns, which is before
        // the hub starts.
        QFile file(dataFolder() + "/state.json");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(*json::writePretty(*state));
    }
    QString childLog() const { return root.filePath("child.log"); }

    // Processes whose environment holds this test's tag.
    int tagged() const
    {
        int found = 0;
        const QByteArray needle = "TMK_TEST_TAG=" + tag.toUtf8();
        for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile environ("/proc/" + entry + "/environ");
            QFile stat("/proc/" + entry + "/stat");
            // Entries such as /proc/sys have no environ, other users' processes may not be
            // readable, and a process can end between the listing and the open. All of these are
            // skipped.
            if (!environ.open(QIODevice::ReadOnly) || !stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray statText = stat.readAll();
            // The state letter follows the command name, which stands in parentheses and may
            // itself hold spaces or ')', hence the search from the end. In "42 (a) b) Z 1" the
            // last ')' is at 8, so the letter is read at 10. Z is a process that has ended and
            // only waits to be reaped, so it doesn't count as left over.
            if (statText.mid(statText.lastIndexOf(')') + 2, 1) == "Z")
                continue;
            // Entries in environ are separated by NUL bytes. Comparing whole entries keeps a
            // longer value that merely contains the tag from counting.
            if (environ.readAll().split('\0').contains(needle))
                ++found;
        }
        return found;
    }

    // Fresh for each test object, so processes of another run are not counted.
    QString tag = QUuid::createUuid().toString(QUuid::WithoutBraces);
};

TEST_F(Proxy, ChildToolsRunThroughTheWholePipeline)
{
    ASSERT_TRUE(QFile::exists(kEverything)) << "scripts/deps installs the reference server";
    writeState();
    ASSERT_TRUE(startApp()) << readAll(appLog()).toStdString();

    test::ChildProcess client;
    ASSERT_TRUE(startNode(client, kScript));
    ASSERT_EQ(client.finish(120s), 0) << client.err.toStdString() << "\napp log:\n" << readAll(appLog()).toStdString();
    // At least two, not exactly two, because any process a child starts inherits the tag.
    EXPECT_GE(tagged(), 2) << "both children run";

    // The declined write never reached the child.
    const QString log = QString::fromUtf8(readAll(childLog()));
    EXPECT_TRUE(log.contains("approve-me now"));
    EXPECT_FALSE(log.contains("never"));

    // The day file records the proxied calls under the plug "proxy".
    int proxied = 0;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        // Each pass reads all files again, so the count starts over.
        proxied = 0;
        QDir folder(dataFolder() + "/Activity");
        for (const QString& name : folder.entryList({"*.jsonl"}, QDir::Files)) {
            for (const QByteArray& line : readAll(folder.filePath(name)).split('\n')) {
                const Result<QJsonObject> event = json::parseObject(line);
                // An empty or half-written line doesn't parse and is passed over; the next pass
                // sees it complete.
                if (event && event->value("plug").toString() == "proxy")
                    ++proxied;
            }
        }
        if (proxied >= 4)
            break;
        std::this_thread::sleep_for(50ms);
    }
    // The loop stops at four or more, so the exact comparison also fails on a surplus event.
    EXPECT_EQ(proxied, 4);

    EXPECT_EQ(stopApp(), 0) << readAll(appLog()).toStdString();
    EXPECT_EQ(tagged(), 0) << "a child outlived the app";
}

} // namespace
} // namespace tmk
