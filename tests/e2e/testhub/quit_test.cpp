// SIGTERM with tool calls in flight, from outside: tandemark-testhub runs headless with 20 calls
// waiting for approval and 3 approved writes still running, spread over four bridges. Every
// waiting caller must get the quit denial as its reply, the running writes must finish and be
// answered, the day file must hold all 23 events with the undo file of each change, and the hub
// must exit 0 within 12 s.
#include "TesthubFixture.h"

#include "activity/UndoStore.h"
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

// Brings the hub into a known state, sends SIGTERM and follows the shutdown step by step. call()
// builds the requests, and their ids ("w-" for waiting, "r-" for running) let replies() and
// textOf() find each answer again. waiting() and running() poll two log files to tell when all
// calls are in flight, and only then is the signal sent. The writes are held until the test
// creates the release file, which it does after every waiter has its answer. The day file is read
// last, when the hub has exited.
constexpr int kBridges = 4;
constexpr int kWaitingPerBridge = 5;
// Must not exceed kBridges: bridge b gets a write only while b < kRunning, so a value of 5 with
// four bridges would start four writes and the wait for five would run out.
constexpr int kRunning = 3; // one on each of the first three bridges

// Compared with the whole reply text. The reason in the parentheses is also expected alone, as the
// detail of each denied event.
const QString kQuitDenial = QStringLiteral("The user did not approve this (Tandemark quit.). Nothing was changed. "
                                           "Don't retry the same action; ask the user what they want instead.");

// Messages are separated by newlines, so the JSON is written compactly on one line and the newline
// ends it.
QByteArray call(const QString& id, const QString& input)
{
    const QJsonObject message{
        {"jsonrpc", "2.0"},
        {"id", id},
        {"method", "tools/call"},
        {"params", QJsonObject{{"name", "fake_write"}, {"arguments", QJsonObject{{"target", "prod-db"}, {"input", input}}}}}};
    return *json::writeCompact(message) + "\n";
}

// The replies a bridge has printed, by request id.
QHash<QString, QJsonObject> replies(const QByteArray& out)
{
    QHash<QString, QJsonObject> byId;
    for (const QByteArray& line : out.split('\n')) {
        // Pieces that aren't a JSON object, such as the empty one after the last newline, are
        // skipped. A second reply with the same id would replace the first.
        if (const Result<QJsonObject> reply = json::parseObject(line))
            byId.insert(reply->value("id").toString(), *reply);
    }
    return byId;
}

QString textOf(const QJsonObject& reply)
{
    // A missing step yields an empty value rather than a crash, so a reply without a result gives
    // an empty string and fails the comparison at the caller.
    return reply.value("result").toObject().value("content").toArray().first().toObject().value("text").toString();
}

class QuitWithCallsInFlight : public test::TesthubFixture {
protected:
    QStringList extraEnvironment() const override { return {QStringLiteral("TMK_TESTHUB_MEMORY_KEYRING=1")}; }

    int linesOf(const QString& path, const QByteArray& prefix) const
    {
        int count = 0;
        // Matching by prefix lets the numbers behind it differ: "wait 0-3" and "wait 2-1" both
        // count as waiting.
        for (const QByteArray& line : readAll(path).split('\n'))
            count += !line.isEmpty() && line.startsWith(prefix);
        return count;
    }
    // The prefixes here and in running() must match the inputs the test builds, "wait %1-%2" and
    // "approve-me hold %1".
    int waiting() const { return linesOf(runLog() + QStringLiteral(".waiting"), "wait "); }
    int running() const { return linesOf(runLog(), "fake_write prod-db approve-me hold"); }
};

TEST_F(QuitWithCallsInFlight, WaitersGetTheQuitDenialRunningWritesFinishAndNothingIsLost)
{
    // Long enough that no request times out by itself during the test.
    QByteArray state = readAll(dataFolder() + QStringLiteral("/state.json"));
    // Replaces raw text, so it relies on the fixture writing this entry with exactly this spacing
    // and the comma behind it.
    state.replace("\"approvalTimeout\": 1,", "\"approvalTimeout\": 600,");
    {
        // The inner block closes the file, so its content is on disk before the hub starts.
        QFile file(dataFolder() + QStringLiteral("/state.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(state);
    }
    ASSERT_TRUE(startApp()) << readAll(appLog()).toStdString();

    std::vector<std::unique_ptr<test::ChildProcess>> bridges;
    for (int b = 0; b < kBridges; ++b) {
        auto bridge = std::make_unique<test::ChildProcess>();
        // The input is left open on purpose: the bridge has to stay connected until the hub ends
        // the connection.
        ASSERT_TRUE(bridge->start(kTesthub, {QStringLiteral("--mcp")}, childOptions()));
        QByteArray lines;
        for (int k = 0; k < kWaitingPerBridge; ++k)
            lines += call(QStringLiteral("w-%1-%2").arg(b).arg(k), QStringLiteral("wait %1-%2").arg(b).arg(k));
        // Bridge 2, for example, sends w-2-0 to w-2-4 and then r-2, while bridge 3 sends only its
        // five waiting calls.
        if (b < kRunning)
            lines += call(QStringLiteral("r-%1").arg(b), QStringLiteral("approve-me hold %1").arg(b));
        ASSERT_TRUE(bridge->write(lines));
        bridges.push_back(std::move(bridge));
    }
    const auto inFlight = std::chrono::steady_clock::now() + 60s;
    // A signal sent earlier would meet fewer calls. The exact checks after the loop catch both a
    // timeout and a surplus.
    while ((waiting() < kBridges * kWaitingPerBridge || running() < kRunning) && std::chrono::steady_clock::now() < inFlight)
        std::this_thread::sleep_for(20ms);
    ASSERT_EQ(waiting(), kBridges * kWaitingPerBridge) << readAll(appLog()).toStdString();
    ASSERT_EQ(running(), kRunning) << readAll(appLog()).toStdString();

    // Taken before the signal, so the 12 s limit covers the whole shutdown.
    const auto terminated = std::chrono::steady_clock::now();
    app->signal(SIGTERM);

    // Every waiter is answered while the writes still run.
    for (int b = 0; b < kBridges; ++b) {
        SCOPED_TRACE(b);
        test::ChildProcess& bridge = *bridges[size_t(b)];
        // Counts ids in the raw output. No "r-" reply can be required yet, because the writes are
        // still held.
        ASSERT_TRUE(bridge.readUntil([](const QByteArray& out) { return out.count("\"id\":\"w-") == kWaitingPerBridge; }, 10s))
            << bridge.out.toStdString() << readAll(appLog()).toStdString();
        const QHash<QString, QJsonObject> got = replies(bridge.out);
        for (int k = 0; k < kWaitingPerBridge; ++k) {
            // An id without a reply gives an empty object, whose isError reads as false, so a lost
            // answer fails here.
            const QJsonObject reply = got.value(QStringLiteral("w-%1-%2").arg(b).arg(k));
            EXPECT_TRUE(reply.value("result").toObject().value("isError").toBool()) << json::writeCompact(reply)->toStdString();
            EXPECT_EQ(textOf(reply), kQuitDenial);
        }
    }
    {
        // Creating the file is enough, nothing is written to it. It must stay behind the loop
        // above: released earlier, the writes could finish first, and the test would no longer
        // show that waiters are answered without them.
        QFile release(runLog() + QStringLiteral(".release"));
        ASSERT_TRUE(release.open(QIODevice::WriteOnly));
    }
    // The running writes are answered, then each connection closes.
    for (int b = 0; b < kBridges; ++b) {
        SCOPED_TRACE(b);
        test::ChildProcess& bridge = *bridges[size_t(b)];
        ASSERT_TRUE(bridge.readToEnd(15s)) << readAll(appLog()).toStdString();
        if (b < kRunning) {
            const QString text = textOf(replies(bridge.out).value(QStringLiteral("r-%1").arg(b)));
            EXPECT_TRUE(text.startsWith(QStringLiteral("fake_write ran on prod-db: approve-me hold"))) << text.toStdString();
            EXPECT_TRUE(text.contains(QStringLiteral("\n(change id: "))) << text.toStdString();
        }
    }
    // What is left of the 12 s: if the replies took 3 s, the hub has 9 s to exit. Once the time is
    // used up the difference is negative and is raised to 0, which only asks whether the hub has
    // ended.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(12s - (std::chrono::steady_clock::now() - terminated));
    const std::optional<int> code = app->wait(std::max(left, 0ms));
    // An empty result, meaning the hub is still running, also differs from 0 and fails.
    ASSERT_EQ(code, 0) << readAll(appLog()).toStdString();

    // The hub has exited, so nothing more can be added and no polling is needed.
    const QList<QJsonObject> recorded = events();
    ASSERT_EQ(recorded.size(), kBridges * kWaitingPerBridge + kRunning) << readAll(appLog()).toStdString();
    int denied = 0, done = 0;
    for (const QJsonObject& event : recorded) {
        const QString status = event.value("status").toString();
        if (status == QLatin1String("denied")) {
            ++denied;
            EXPECT_EQ(event.value("detail").toString(), QStringLiteral("Tandemark quit."));
        } else if (status == QLatin1String("done")) {
            ++done;
        }
        // Any event that names an undo must have its file; the count at the end makes sure that
        // such events exist at all.
        if (event.contains("undoID")) {
            const QUuid id(event.value("undoID").toString());
            EXPECT_TRUE(QFile::exists(dataFolder() + QStringLiteral("/Undo/") + UndoStore::fileName(id)))
                << "no undo file for " << event.value("undoID").toString().toStdString();
        }
    }
    // 20 denied and 3 done add up to the 23 events, which leaves no room for another status.
    EXPECT_EQ(denied, kBridges * kWaitingPerBridge);
    EXPECT_EQ(done, kRunning);
    int undone = 0;
    for (const QJsonObject& event : recorded)
        undone += event.contains("undoID");
    EXPECT_EQ(undone, kRunning);
}

} // namespace
} // namespace tmk
