/*
 * Runs a Node script built on the MCP SDK against the real application over the stdio transport.
 * The fixture first checks that node and the SDK are present, then starts the script in the
 * application's environment and turns its last output line into a JSON object. The test checks
 * that summary while the application runs, stops it, and only then reads state.json to see how the
 * client was recorded.
 */
#include "platform/Json.h"
#include "state/MCPClient.h"
#include "support/AppProcess.h"
#include "support/ChildProcess.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <unistd.h>

namespace tmk {
namespace {

using namespace std::chrono_literals;

// The path comes from the source directory fixed at build time, so the script is found whatever
// the working directory is. kClient is built from this constant and has to stay below it.
const QString kSdkFolder = QStringLiteral(TMK_SOURCE_DIR "/tests/e2e/sdk");
const QString kClient = kSdkFolder + QStringLiteral("/client.mjs");

// The tools the hub offers before anything is saved, by name in order.
QStringList toolNames(const QJsonValue& tools)
{
    // A value that is not an array gives an empty list, and a tool without a name gives an empty
    // string, so malformed output fails the comparison instead of crashing.
    QStringList names;
    for (const QJsonValue& tool : tools.toArray())
        names.append(tool.toObject().value("name").toString());
    return names;
}

// For failure messages: a value that cannot be written shows as "?".
std::string text(const QJsonValue& value) { return json::writeCompact(value).value_or("?").toStdString(); }

class SdkClient : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A machine without node skips the test, while node without the SDK fails it. Either
        // outcome in SetUp() keeps the test body from running.
        if (::access("/usr/bin/node", X_OK) != 0 && ::access("/usr/local/bin/node", X_OK) != 0)
            GTEST_SKIP() << "node is missing";
        ASSERT_TRUE(QFileInfo::exists(kSdkFolder + QStringLiteral("/node_modules/@modelcontextprotocol/sdk")))
            << "the SDK is not installed: run scripts/deps";
    }

    // Runs client.mjs with the arguments; its last stdout line is the JSON summary.
    QJsonObject runClient(test::AppProcess& app, const QStringList& arguments)
    {
        test::ChildProcess node;
        test::ChildProcess::Options options;
        // The client gets the application's own environment, so whatever it launches works with
        // the same instance.
        options.environment = app.environment();
        options.workingDirectory = kSdkFolder;
        const QString program = QFileInfo::exists(QStringLiteral("/usr/bin/node")) ? QStringLiteral("/usr/bin/node") : QStringLiteral("/usr/local/bin/node");
        EXPECT_TRUE(node.start(program, QStringList{kClient} + arguments, options));
        const std::optional<int> code = node.finish(60s);
        // An empty optional never equals 0, so a run without an exit code fails here too.
        EXPECT_EQ(code, 0) << node.err.toStdString();
        // split() gives at least one element even for empty output, so constLast() is valid and
        // the parse below reports the failure.
        const QList<QByteArray> lines = node.out.trimmed().split('\n');
        const Result<QJsonObject> summary = json::parseObject(lines.constLast());
        EXPECT_TRUE(summary) << node.out.toStdString();
        return summary ? *summary : QJsonObject();
    }
};

TEST_F(SdkClient, StdioTransportThroughTheBridge)
{
    test::AppProcess app;
    ASSERT_TRUE(app.chooseFullToolList());
    ASSERT_TRUE(app.start()) << "see " << app.logFile().toStdString();
    const QJsonObject summary = runClient(app, {QStringLiteral("stdio"), test::AppProcess::executable()});
    EXPECT_EQ(summary.value("protocolVersion"), QJsonValue("2025-11-25"));
    EXPECT_EQ(summary.value("ping"), QJsonValue(QJsonObject{}));
    // Only the first three names are compared, so tools listed after them can change freely.
    EXPECT_EQ(toolNames(summary.value("tools")).mid(0, 3), QStringList({"tandemark_overview", "list_connections", "undo_change"}))
        << text(summary.value("tools"));
    EXPECT_EQ(app.stop(), 0);

    QFile state(app.dataFolder() + QStringLiteral("/state.json"));
    ASSERT_TRUE(state.open(QIODevice::ReadOnly));
    const Result<QJsonObject> saved = json::parseObject(state.readAll());
    ASSERT_TRUE(saved);
    // The key is the interpreter's path with symbolic links resolved, a space, and the script's
    // path as it was passed to node.
    const QString key = QFileInfo(QStringLiteral("/usr/bin/node")).canonicalFilePath() + QLatin1Char(' ') + kClient;
    bool found = false;
    for (const QJsonValue& client : saved->value("clients").toArray()) {
        if (client.toObject().value("key").toString() == key) {
            found = true;
            // The name shown follows the app's name and identity, and the identity holds the
            // checkout's path, which may hold any app's pattern.
            MCPClient expected;
            expected.name = QStringLiteral("sdk-e2e-client");
            expected.identity = key;
            EXPECT_EQ(client.toObject().value("name"), QJsonValue(expected.displayName()))
                << text(client.toObject().value("name"));
        }
    }
    EXPECT_TRUE(found) << "no client with the key " << key.toStdString() << " in " << json::writeCompact(*saved)->toStdString();
}

} // namespace
} // namespace tmk
