// A call that its AI app stopped waiting for never runs: tandemark-testhub runs headless, the
// MCP SDK client (cancel.mjs) gives up on one waiting prod write and kills the bridge under
// another, and the day file, the hub's approval log and the fake plug's run log tell what
// happened to each.
#include "TesthubFixture.h"
#include "platform/Json.h"

#include <QDir>

#include <gtest/gtest.h>

#include <thread>

namespace tmk {
namespace {

using namespace std::chrono_literals;
using test::readAll;

const QString kScript = QStringLiteral(TMK_SOURCE_DIR "/tests/e2e/cancel.mjs");
const QString kStopped = QStringLiteral("The AI app stopped waiting.");

class Cancel : public test::TesthubFixture {
protected:
    QStringList extraEnvironment() const override
    {
        return {QStringLiteral("TMK_TESTHUB_MEMORY_KEYRING=1"), QStringLiteral("TMK_TESTHUB_APPROVAL_LOG=") + approvalLog()};
    }
    QString approvalLog() const { return root.filePath(QStringLiteral("approvals.log")); }
};

TEST_F(Cancel, AWaitingCallEndsDeniedWhenItsAppStopsWaiting)
{
    ASSERT_TRUE(startApp()) << readAll(appLog()).toStdString();

    test::ChildProcess client;
    ASSERT_TRUE(startNode(client, kScript));
    const std::optional<int> code = client.finish(120s);
    ASSERT_EQ(code, 0) << client.err.toStdString() << "\napp log:\n" << readAll(appLog()).toStdString();
    const Result<QJsonObject> summary = json::parseObject(client.out.trimmed().split('\n').constLast());
    ASSERT_TRUE(summary) << client.out.toStdString();

    // Each card left the center with nothing else waiting, and the late approval found nothing.
    EXPECT_EQ(summary->value("cancelledDismissed").toString(), QStringLiteral("dismissed answer-late cancelled 0"));
    EXPECT_EQ(summary->value("cancelled").toString(), QStringLiteral("answered-late answer-late cancelled 0"));
    EXPECT_EQ(summary->value("killedDismissed").toString(), QStringLiteral("dismissed answer-late killed 0"));
    EXPECT_EQ(summary->value("killed").toString(), QStringLiteral("answered-late answer-late killed 0"));
    EXPECT_EQ(summary->value("killedCall").toString(), QStringLiteral("failed"));

    // The log writes off the main thread: wait for both finished events.
    auto finished = [&] {
        QList<QJsonObject> out;
        for (const QJsonObject& event : events()) {
            if (event.value("status").toString() != QLatin1String("waiting"))
                out.append(event);
        }
        return out;
    };
    QList<QJsonObject> recorded;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while ((recorded = finished()).size() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(stopApp(), 0) << readAll(appLog()).toStdString();

    ASSERT_EQ(recorded.size(), 2);
    const char* inputs[] = {"answer-late cancelled", "answer-late killed"};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(json::writeCompact(recorded[i])->toStdString());
        EXPECT_EQ(recorded[i].value("tool").toString(), QStringLiteral("fake_write"));
        EXPECT_TRUE(recorded[i].value("input").toString().contains(QLatin1String(inputs[i])));
        EXPECT_EQ(recorded[i].value("status").toString(), QStringLiteral("denied"));
        EXPECT_EQ(recorded[i].value("detail").toString(), kStopped);
        EXPECT_EQ(recorded[i].value("approvedBy").toString(), QString());
    }
    // Neither write ran.
    EXPECT_FALSE(readAll(runLog()).contains("answer-late")) << readAll(runLog()).toStdString();
}

} // namespace
} // namespace tmk
