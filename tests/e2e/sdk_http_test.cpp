// The MCP SDK's Streamable HTTP client against the real application's local HTTP endpoint, with
// the token in a real keyring on a private session bus.
#include "platform/Json.h"
#include "state/Keychain.h"
#include "support/AppProcess.h"
#include "support/ChildProcess.h"
#include "support/KeyringFixture.h"

#include <QCoroTask>
#include <QFileInfo>
#include <QJsonArray>

#include <gtest/gtest.h>

namespace tmk {
namespace {

using namespace std::chrono_literals;

const QString kSdkFolder = QStringLiteral(TMK_SOURCE_DIR "/tests/e2e/sdk");
const QString kClient = kSdkFolder + QStringLiteral("/http_client.mjs");

QString nodeProgram()
{
    for (const char* path : {"/usr/bin/node", "/usr/local/bin/node"}) {
        if (QFileInfo(QString::fromLatin1(path)).isExecutable())
            return QString::fromLatin1(path);
    }
    return {};
}

class SdkClient : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (nodeProgram().isEmpty())
            GTEST_SKIP() << "node is missing";
        ASSERT_TRUE(QFileInfo::exists(kSdkFolder + QStringLiteral("/node_modules/@modelcontextprotocol/sdk")))
            << "the SDK is not installed: run scripts/deps";
        // Before the app starts, so that it finds the keyring on the bus it inherits.
        keyring = std::make_unique<test::KeyringFixture>();
        ASSERT_TRUE(keyring->problem().isEmpty()) << keyring->problem().toStdString();
        Keychain::setBackend(nullptr);
    }
    void TearDown() override
    {
        Keychain::clearTable();
        keyring.reset();
    }

    struct Outcome {
        std::optional<int> code;
        QJsonObject summary;
    };

    // Runs http_client.mjs against the app; the token goes in the environment, never argv.
    Outcome runClient(test::AppProcess& app, const QByteArray& token)
    {
        test::ChildProcess node;
        test::ChildProcess::Options options;
        QStringList extra;
        if (!token.isEmpty())
            extra.append(QStringLiteral("TANDEMARK_HTTP_TOKEN=") + QString::fromUtf8(token));
        options.environment = app.environment(extra);
        options.workingDirectory = kSdkFolder;
        const QString url = QStringLiteral("http://127.0.0.1:%1/mcp").arg(app.httpPort());
        EXPECT_TRUE(node.start(nodeProgram(), {kClient, url}, options));
        Outcome outcome;
        outcome.code = node.finish(60s);
        const QList<QByteArray> lines = node.out.trimmed().split('\n');
        const Result<QJsonObject> summary = json::parseObject(lines.constLast());
        EXPECT_TRUE(summary) << "client output: " << node.out.toStdString() << node.err.toStdString();
        if (summary)
            outcome.summary = *summary;
        return outcome;
    }

    std::unique_ptr<test::KeyringFixture> keyring;
};

TEST_F(SdkClient, HttpTransportWithTheBearerTokenAnd401WithoutIt)
{
    test::AppProcess app;
    ASSERT_TRUE(app.chooseFullToolList());
    ASSERT_TRUE(app.start()) << "see " << app.logFile().toStdString();

    // Without a token: refused. The app makes and stores its token on this first use.
    const Outcome refused = runClient(app, {});
    EXPECT_EQ(refused.code, 1);
    EXPECT_EQ(refused.summary.value("code"), QJsonValue(401)) << json::writeCompact(refused.summary)->toStdString();

    Keychain::clearTable();
    const std::optional<QByteArray> token = QCoro::waitFor(Keychain::read(QStringLiteral("server.http.token")));
    ASSERT_TRUE(token.has_value()) << "the app stored no token";
    ASSERT_TRUE(token->startsWith("tmk_"));

    const Outcome accepted = runClient(app, *token);
    EXPECT_EQ(accepted.code, 0);
    EXPECT_EQ(accepted.summary.value("protocolVersion"), QJsonValue("2025-11-25"));
    EXPECT_EQ(accepted.summary.value("ping"), QJsonValue(true));
    // The hub's own tools, with nothing saved yet, by name in order.
    const QJsonValue tools = accepted.summary.value("tools");
    ASSERT_TRUE(tools.isArray()) << json::writeCompact(accepted.summary)->toStdString();
    QStringList names;
    for (const QJsonValue& tool : tools.toArray()) {
        EXPECT_TRUE(tool.toObject().value("name").isString()) << json::writeCompact(tool)->toStdString();
        names.append(tool.toObject().value("name").toString());
    }
    EXPECT_EQ(names.mid(0, 3), QStringList({"tandemark_overview", "list_connections", "undo_change"}))
        << json::writeCompact(tools)->toStdString();
    EXPECT_EQ(app.stop(), 0);
}

} // namespace
} // namespace tmk
