/*
 * Runs MCPChildClient against a real child process whose switches make it answer in chosen ways,
 * and compares what callers get back with what the child logged. make() builds a client around
 * those switches, and echo() sends one call through it, launching the child if none runs yet.
 * Request ids come from one counter that the handshake starts, so some expectations depend on how
 * many requests came before. The log outlives a single child and grows across launches. A stop
 * takes effect later, so tests whose child still runs end by waiting until its group is gone.
 */
#include "plugs/content/MCPChildClient.h"

#include "ChildFixture.h"
#include "platform/ProcessRunner.h"

#include <QJsonArray>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace tmk;
using tmk::test::await;
using tmk::test::awaitVoid;

namespace {

class ChildClient : public test::ChildFixture {
protected:
    std::unique_ptr<MCPChildClient> make(QStringList arguments, MCPChildClient::Options options = {})
    {
        const ProxyServer s = server(QStringLiteral("Child"), std::move(arguments));
        return std::make_unique<MCPChildClient>(s, s.env, options);
    }
    // Folds both outcomes into one string: the reply's text, or "error: " and the message. It
    // needs no start() before it, because a call launches the child and does the handshake itself.
    QString echo(MCPChildClient& client, const QString& message)
    {
        const auto outcome = await(client.callTool(QStringLiteral("echo"), QJsonObject{{QStringLiteral("message"), message}}));
        if (!outcome.value)
            return QStringLiteral("error: ") + outcome.error;
        // Qt's JSON accessors give empty values for a missing key or index, so a result of another
        // shape becomes an empty string and fails the comparison instead of crashing.
        return outcome.value->value(QStringLiteral("content")).toArray().at(0).toObject().value(QStringLiteral("text")).toString();
    }
    // Asks for the stop, then runs the event loop until the group is gone, for at most 10 s. A
    // failed ASSERT here leaves only this helper, not the test that called it.
    void endAndWait(MCPChildClient& client)
    {
        client.stop();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !client.groupAlive(); }, 10000));
    }
};

TEST_F(ChildClient, HandshakeLinesAreExact)
{
    auto client = make({});
    EXPECT_EQ(awaitVoid(client->start()), QString());
    // A notification gets no reply, so a finished start() does not prove that the child has read
    // the second line yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return logLines().size() >= 2; }, 10000));
    // The whole line is compared as text. QJsonObject writes its keys in sorted order, which is
    // why "id" comes before "jsonrpc" and "capabilities" before "clientInfo".
    EXPECT_EQ(logLines().at(0), QStringLiteral(R"({"id":1,"jsonrpc":"2.0","method":"initialize","params":{"capabilities":{},)"
                                               R"("clientInfo":{"name":"Tandemark","version":"1"},"protocolVersion":"2025-06-18"}})"));
    EXPECT_EQ(logLines().at(1), QStringLiteral(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"));
    endAndWait(*client);
}

TEST_F(ChildClient, FramingOfRepliesAndWhatIsNotAReply)
{
    struct Case {
        const char* what;
        QStringList arguments;
    };
    const std::vector<Case> cases = {
        {"a reply split over two writes 200 ms apart", {"--split"}},
        {"empty lines, text, arrays, notifications and string-id requests around it", {"--noise"}},
        // initialize is 1, this call 2: the child's own request with id 2 is not its reply.
        {"a request of the child's carrying the waiting id", {"--request-id", "2"}},
    };
    for (const Case& row : cases) {
        // A new client for each row starts its ids at 1 again. The last row needs this: its call
        // must have id 2 to collide with the child's request.
        auto client = make(row.arguments);
        EXPECT_EQ(echo(*client, QStringLiteral("hello")), QStringLiteral("hello")) << row.what;
        endAndWait(*client);
    }
}

TEST_F(ChildClient, TwoRepliesInOneWriteAreBothHandledInOrder)
{
    auto client = make({"--pair"});
    ASSERT_EQ(awaitVoid(client->start()), QString());
    // Both calls are issued before either is awaited, so two replies are due at the same time. The
    // different messages show a swapped pair.
    auto first = test::capture(client->callTool(QStringLiteral("echo"), {{QStringLiteral("message"), QStringLiteral("one")}}));
    auto second = test::capture(client->callTool(QStringLiteral("echo"), {{QStringLiteral("message"), QStringLiteral("two")}}));
    const auto a = QCoro::waitFor(std::move(first));
    const auto b = QCoro::waitFor(std::move(second));
    ASSERT_TRUE(a.value && b.value) << a.error.toStdString() << b.error.toStdString();
    EXPECT_EQ(a.value->value("content").toArray().at(0).toObject().value("text").toString(), "one");
    EXPECT_EQ(b.value->value("content").toArray().at(0).toObject().value("text").toString(), "two");
    endAndWait(*client);
}

TEST_F(ChildClient, RepliesErrorsAndTimeOuts)
{
    {
        auto client = make({"--error", "tools/call"});
        EXPECT_EQ(echo(*client, "x"), QStringLiteral("error: Error from Child."));
        endAndWait(*client);
    }
    {
        // A result that is not an object still counts as success and reaches the caller as an
        // empty object, so the outcome must hold a value and not an error.
        auto client = make({"--result-not-object", "tools/call"});
        const auto outcome = await(client->callTool(QStringLiteral("echo"), {}));
        ASSERT_TRUE(outcome.value);
        EXPECT_EQ(*outcome.value, QJsonObject());
        endAndWait(*client);
    }
}

TEST_F(ChildClient, AReplyAfterItsTimeOutIsDroppedAndTheNextCallGetsItsOwn)
{
    auto client = make({});
    ASSERT_EQ(awaitVoid(client->start()), QString());
    // The child answers one request at a time: the echo below is read only after the late
    // "slept" reply has been written, so that reply reaches the client while the echo waits.
    const QJsonObject params{{"name", "sleep"}, {"arguments", QJsonObject{{"ms", 600}}}};
    // The child sleeps 600 ms but the request gives up after 0.2 s, so its reply is still about
    // 400 ms away when the echo is sent.
    const auto late = await(client->request("tools/call", params, 0.2));
    EXPECT_EQ(late.error, QStringLiteral("Child did not answer tools/call in time."));
    EXPECT_EQ(echo(*client, "mine"), QStringLiteral("mine"));
    endAndWait(*client);
}

TEST_F(ChildClient, ListsEveryPageAndStopsWhereItShould)
{
    struct Case {
        const char* what;
        QStringList arguments;
        qsizetype tools;   // -1: the listing fails
        int requests;      // tools/list lines the child received
    };
    // Seven tools in pages of 3 take three requests (3 + 3 + 1). With 601 tools in pages of 600,
    // the listing stops after one request although a cursor offers one more tool. A cursor that is
    // not a string ends the listing as a success, with the 3 tools read so far.
    const std::vector<Case> cases = {
        {"pages of 3 under string cursors", {"--tools", "7", "--page", "3"}, 7, 3},
        {"a first page of 600 with a cursor", {"--tools", "601", "--page", "600"}, 600, 1},
        {"a null cursor ends it", {"--tools", "7", "--page", "3", "--cursor", "null"}, 3, 1},
        {"a numeric cursor ends it", {"--tools", "7", "--page", "3", "--cursor", "number"}, 3, 1},
        {"a failing second page fails the whole listing", {"--tools", "7", "--page", "3", "--fail-later-pages"}, -1, 2},
    };
    for (const Case& row : cases) {
        // The children of all rows append to the same log, so without this the count of tools/list
        // lines would include those of earlier rows.
        QFile::remove(logPath());
        auto client = make(row.arguments);
        const auto outcome = await(client->listTools());
        if (row.tools < 0)
            EXPECT_EQ(outcome.error, QStringLiteral("no more pages today")) << row.what;
        else
            EXPECT_EQ(outcome.value.value_or(QList<QJsonObject>()).size(), row.tools) << row.what << outcome.error.toStdString();
        EXPECT_EQ(logLines().filter(QStringLiteral("\"tools/list\"")).size(), row.requests) << row.what;
        endAndWait(*client);
    }
}

TEST_F(ChildClient, FindsTheCommandInTheSearchPathInOrder)
{
    QDir(dir.path()).mkpath("first");
    QDir(dir.path()).mkpath("second");
    const auto executable = [](const QString& path, bool runnable) {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("#!/bin/sh\n");
        file.close();
        file.setPermissions(runnable ? QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                     : QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    };
    executable(dir.filePath("first/tool"), true);
    executable(dir.filePath("second/tool"), true);
    // This file exists only in the first folder and lacks the execute permission, so the search
    // must pass over it and find nothing.
    executable(dir.filePath("first/plain"), false);
    const QString path = dir.filePath("first") + ":" + dir.filePath("second");
    EXPECT_EQ(MCPChildClient::findExecutable("tool", path), dir.filePath("first/tool"));
    EXPECT_EQ(MCPChildClient::findExecutable("plain", path), std::nullopt);
    // A command given as a full path is taken as it is, even when the search path does not lead to
    // it.
    EXPECT_EQ(MCPChildClient::findExecutable(dir.filePath("second/tool"), "/nowhere"), dir.filePath("second/tool"));

    ProxyServer missing = server("Child", {});
    missing.command = "tmk-no-such-command-anywhere";
    MCPChildClient client(missing, {});
    EXPECT_EQ(awaitVoid(client.start()), QStringLiteral("Child: can't find the command \"tmk-no-such-command-anywhere\"."));
}

TEST_F(ChildClient, TheChildsPathIsTheSearchPathUnlessItsEnvironmentSetsOne)
{
    // Asks the child itself for its PATH, so the check covers what the process received and not
    // what the client meant to pass.
    const auto reported = [](MCPChildClient& client) {
        const auto outcome = await(client.callTool("env", {{"name", "PATH"}}));
        return outcome.value ? outcome.value->value("content").toArray().at(0).toObject().value("text").toString()
                             : outcome.error;
    };
    auto plain = make({});
    EXPECT_EQ(reported(*plain), ProcessRunner::searchPath());
    endAndWait(*plain);

    MCPChildClient own(server("Child", {}), {{"PATH", "/custom/bin:/usr/bin"}});
    EXPECT_EQ(reported(own), "/custom/bin:/usr/bin");
    endAndWait(own);
}

TEST_F(ChildClient, AnExitFailsWhatWaitsWithTheLastWords)
{
    struct Case {
        QStringList arguments;
        QString expected;
    };
    // Only the last 500 characters of the error output are quoted: of these 600, the 100 "a" are
    // dropped and the 500 "b" stay.
    const QString long600 = QString(100, 'a') + QString(500, 'b');
    const std::vector<Case> cases = {
        {{"--stderr", "word", "--exit-after", "tools/call"}, "Child stopped. word"},
        {{"--exit-after", "tools/call"}, "Child stopped. "},
        {{"--stderr", long600, "--exit-after", "tools/call"}, "Child stopped. " + QString(500, 'b')},
        {{"--abort-after", "tools/call"}, "Child stopped. "},
        // The first write ends inside "é": the character is decoded whole from the second.
        {{"--stderr-split", "été", "--exit-after", "tools/call"}, "Child stopped. été"},
    };
    for (const Case& row : cases) {
        auto client = make(row.arguments);
        EXPECT_EQ(echo(*client, "x"), "error: " + row.expected) << row.arguments.join(' ').left(60).toStdString();
        // No stop() is called here: once the leader has exited, the group has to end without one.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !client->groupAlive(); }, 10000));
    }
}

TEST_F(ChildClient, IdsGoOnAfterARelaunch)
{
    auto client = make({"--exit-after", "tools/call"});
    EXPECT_TRUE(echo(*client, "x").startsWith("error: Child stopped."));
    // The old group must be gone first, so that the next call meets no running child and launches
    // a new one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !client->groupAlive(); }, 10000));
    EXPECT_TRUE(echo(*client, "y").startsWith("error: Child stopped."));
    // initialize 1, call 2, then the new child: initialize 3, call 4.
    const QStringList initializes = logLines().filter("\"initialize\"");
    // Checked with ASSERT because at(1) below needs two entries.
    ASSERT_EQ(initializes.size(), 2);
    EXPECT_TRUE(initializes.at(1).startsWith(R"({"id":3,)")) << initializes.at(1).toStdString();
}

TEST_F(ChildClient, TwoCallsAtOnceLaunchOneChild)
{
    auto client = make({});
    // Neither call waits for start(), so the second arrives while the first is still launching the
    // child and must join that launch.
    auto first = test::capture(client->callTool("echo", {{"message", "a"}}));
    auto second = test::capture(client->callTool("echo", {{"message", "b"}}));
    EXPECT_TRUE(QCoro::waitFor(std::move(first)).value);
    EXPECT_TRUE(QCoro::waitFor(std::move(second)).value);
    // The closing quote in the filter matters: it keeps "notifications/initialized" from being
    // counted as a handshake.
    EXPECT_EQ(logLines().filter("\"initialize\"").size(), 1);
    endAndWait(*client);
}

TEST_F(ChildClient, AFloodWithoutALineFeedStopsTheChild)
{
    // 17,000,000 bytes are over 16 MB whether a megabyte is taken as 1,000,000 bytes or as
    // 1,048,576 (16,777,216 in all).
    auto client = make({"--flood", "17000000"});
    EXPECT_EQ(echo(*client, "x"), "error: Child sent a message larger than 16 MB, so Tandemark stopped it.");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !client->groupAlive(); }, 10000));
}

TEST_F(ChildClient, AHandshakeThatTimesOutLeavesTheChildRunning)
{
    MCPChildClient::Options quick;
    quick.handshakeTimeout = 0.3;
    auto client = make({"--silent", "initialize"}, quick);
    EXPECT_EQ(awaitVoid(client->start()), "Child did not answer initialize in time.");
    EXPECT_TRUE(client->group() && client->group()->leaderRunning());
    // The failed start() does not block later calls: this one goes to the same process without
    // repeating the handshake.
    EXPECT_EQ(echo(*client, "still here"), "still here");
    EXPECT_EQ(logLines().filter("\"initialize\"").size(), 1) << "no second handshake";
    endAndWait(*client);
}

} // namespace
