// The whole road of a tool call, from outside: tandemark-testhub runs headless in fresh folders
// with the fixture state, the MCP SDK client drives it through its own bridge (tool_pipeline.mjs
// checks every reply), and then the day file and the fake plug's run log tell what was recorded
// and what really ran.
#include "TesthubFixture.h"
#include "platform/Json.h"

#include <QDir>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <thread>

namespace tmk {
namespace {

using namespace std::chrono_literals;
using test::kTesthub;
using test::readAll;

const QString kScript = QStringLiteral(TMK_SOURCE_DIR "/tests/e2e/tool_pipeline.mjs");

class ToolPipeline : public test::TesthubFixture {
protected:
    QStringList extraEnvironment() const override { return {QStringLiteral("TMK_TESTHUB_MEMORY_KEYRING=1")}; }

    // Every event of the day files, oldest file first.
    QList<QJsonObject> events() const
    {
        QDir folder(dataFolder() + QStringLiteral("/Activity"));
        QList<QJsonObject> all;
        for (const QString& name : folder.entryList({QStringLiteral("*.jsonl")}, QDir::Files, QDir::Name)) {
            for (const QByteArray& line : readAll(folder.filePath(name)).split('\n')) {
                if (line.trimmed().isEmpty())
                    continue;
                const Result<QJsonObject> event = json::parseObject(line);
                EXPECT_TRUE(event) << line.toStdString();
                if (event)
                    all.append(*event);
            }
        }
        return all;
    }
};

TEST_F(ToolPipeline, AllowApproveTimeOutDenyAndMetaToolsThroughTheSdk)
{
    ASSERT_TRUE(startApp()) << readAll(appLog()).toStdString();

    test::ChildProcess client;
    ASSERT_TRUE(startNode(client, kScript));
    const std::optional<int> code = client.finish(120s);
    ASSERT_EQ(code, 0) << client.err.toStdString() << "\napp log:\n" << readAll(appLog()).toStdString();
    const Result<QJsonObject> summary = json::parseObject(client.out.trimmed().split('\n').constLast());
    ASSERT_TRUE(summary) << client.out.toStdString();
    const QString changeID = summary->value("changeID").toString();
    ASSERT_EQ(changeID.size(), 8);

    // The command-line tool reaches the same hub; its meta-tool call is not recorded either.
    test::ChildProcess cli;
    ASSERT_TRUE(cli.start(kTesthub, {QStringLiteral("--cli"), QStringLiteral("call"), QStringLiteral("find_tools"),
                                     QStringLiteral("{\"query\":\"undo\"}")},
                          childOptions()));
    cli.closeInput();
    EXPECT_EQ(cli.finish(30s), 0) << cli.err.toStdString();
    EXPECT_TRUE(cli.out.startsWith("undo_change: ")) << cli.out.toStdString();

    // The log writes off the main thread: wait for the five finished events.
    QList<QJsonObject> recorded;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while ((recorded = events()).size() < 5 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);

    EXPECT_EQ(stopApp(), 0) << readAll(appLog()).toStdString();

    struct Expected {
        const char* tool;
        const char* connection;
        const char* status;
        const char* approvedBy;
        std::optional<bool> asked;
        const char* detail;
        bool undo;
    };
    const std::vector<Expected> expected{
        {"fake_read", "dev-box", "done", "", std::nullopt, "", false},
        {"fake_write", "prod-db", "done", "Test approver", true, "", true},
        {"fake_write", "prod-db", "denied", "", true, "No answer in time, so it was not run.", false},
        {"fake_write", "ro-db", "denied", "", std::nullopt,
         "This connection is read-only in Tandemark. Ask the user to change it if a write is really needed.", false},
        {"fake_read", "dev-box", "done", "", std::nullopt, "", false},
    };
    recorded = events();
    QJsonArray shown;
    for (const QJsonObject& event : recorded)
        shown.append(event);
    ASSERT_EQ(recorded.size(), qsizetype(expected.size())) << json::writeCompact(shown)->toStdString();
    for (size_t i = 0; i < expected.size(); ++i) {
        const Expected& want = expected[i];
        const QJsonObject& event = recorded[qsizetype(i)];
        SCOPED_TRACE(json::writeCompact(event)->toStdString());
        EXPECT_EQ(event.value("tool").toString(), QString::fromLatin1(want.tool));
        EXPECT_EQ(event.value("plug").toString(), QStringLiteral("fake"));
        EXPECT_EQ(event.value("connectionName").toString(), QString::fromLatin1(want.connection));
        EXPECT_EQ(event.value("status").toString(), QString::fromLatin1(want.status));
        EXPECT_EQ(event.value("approvedBy").toString(), QString::fromUtf8(want.approvedBy));
        EXPECT_EQ(event.contains("asked") ? std::optional<bool>(event.value("asked").toBool()) : std::nullopt, want.asked);
        EXPECT_EQ(event.value("detail").toString(), QString::fromLatin1(want.detail));
        EXPECT_EQ(event.contains("undoID"), want.undo);
    }
    // The change id is the approved write's event id.
    EXPECT_TRUE(recorded[1].value("id").toString().toLower().startsWith(changeID));
    EXPECT_TRUE(recorded[1].value("output").toString().endsWith(QStringLiteral("(change id: ") + changeID + ")"));

    // Three runs; the declined and the denied write never ran.
    const QList<QByteArray> runs = readAll(runLog()).trimmed().split('\n');
    EXPECT_EQ(runs, (QList<QByteArray>{"fake_read dev-box hello", "fake_write prod-db approve-me please",
                                       "fake_read dev-box hello"}));
}

} // namespace
} // namespace tmk
