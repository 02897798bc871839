// A second launch of the test hub hands its links and the wish to be shown to the first, over
// the control socket, and ends; fake_ui_state tells what the first shows then.
#include "TesthubFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace tmk {
namespace {

using namespace std::chrono_literals;
using test::kTesthub;

// Keeps one hub running, launches the same program again with various arguments and compares the
// first hub's uiState() before and after. launch() returns only when the second process has ended
// or its time is up, so the state is read after the hand-over. The tests cover the order of links,
// the effect of --background, and hand-overs that must change nothing.
const QString kA = QStringLiteral("0B5F3C2A-6F0E-4E55-9E32-6A1D2B3C4D5E");
const QString kB = QStringLiteral("1C6E4D3B-7A1F-4F66-AF43-7B2E3C4D5E6F");

class SingleInstance : public test::TesthubFixture {
protected:
    QStringList extraEnvironment() const override { return {QStringLiteral("TMK_TESTHUB_MEMORY_KEYRING=1")}; }

    struct Ended {
        // Stays -1 when the launch doesn't end in time, so it can't be taken for a successful
        // exit.
        int code = -1;
        QString err;
    };
    Ended launch(const QStringList& arguments)
    {
        test::ChildProcess second;
        EXPECT_TRUE(second.start(kTesthub, arguments, childOptions()));
        second.closeInput();
        Ended ended;
        ended.code = second.finish(30s).value_or(-1);
        ended.err = QString::fromUtf8(second.err);
        return ended;
    }


    static bool shows(const QJsonObject& state, const QString& window)
    {
        // A state without "windows" reads as an empty array and gives false.
        return state.value("windows").toArray().contains(window);
    }
};

TEST_F(SingleInstance, HandsItsLinksToTheFirstInOrder)
{
    ASSERT_TRUE(startApp()) << "see " << appLog().toStdString();
    // The links carry different ids so that their order shows: kB and the replay flag must be what
    // remains, since the replay link comes second.
    const Ended second = launch({"tandemark://activity/" + kA, "tandemark://replay/" + kB});
    EXPECT_EQ(second.code, 0);
    EXPECT_EQ(second.err, "Tandemark is already running.\n");
    const QJsonObject state = uiState();
    EXPECT_EQ(state.value("section").toString(), "activity");
    EXPECT_EQ(state.value("eventID").toString(), kB);
    EXPECT_TRUE(state.value("replay").toBool());
    EXPECT_TRUE(shows(state, "main")) << QJsonDocument(state).toJson().toStdString();
    EXPECT_EQ(stopApp(), 0);
}

TEST_F(SingleInstance, ABackgroundFirstLaunchShowsMainOnlyForAPlainSecondOne)
{
    ASSERT_TRUE(startApp({"--background", "tandemark://vault"})) << "see " << appLog().toStdString();
    QJsonObject state = uiState();
    EXPECT_FALSE(shows(state, "main")) << QJsonDocument(state).toJson().toStdString();
    // The link given to the first launch was applied after its launch.
    EXPECT_EQ(state.value("section").toString(), "vault");

    // A second launch with --background must not bring up the window; the plain one below must.
    EXPECT_EQ(launch({"--background"}).code, 0);
    state = uiState();
    EXPECT_FALSE(shows(state, "main"));

    EXPECT_EQ(launch({}).code, 0);
    state = uiState();
    EXPECT_TRUE(shows(state, "main")) << QJsonDocument(state).toJson().toStdString();
    EXPECT_EQ(stopApp(), 0);
}

TEST_F(SingleInstance, OversizedOrForeignHandOversAreRefused)
{
    ASSERT_TRUE(startApp({"--background"})) << "see " << appLog().toStdString();
    // The repeated part alone is 71,680 characters. The short link handed over with it shows
    // whether anything of the launch got through: the section must still be "home".
    const QString huge = "tandemark://section/" + QString("x").repeated(70 * 1024);
    const Ended second = launch({huge, "tandemark://plugs"});
    EXPECT_EQ(second.code, 0);
    QJsonObject state = uiState();
    EXPECT_EQ(state.value("section").toString(), "home");
    EXPECT_FALSE(shows(state, "main"));

    test::ChildProcess peer;
    // Short and well-formed, so neither size nor syntax can be the reason for the refusal; what
    // differs is the program that sends it.
    const QString line = QStringLiteral(R"({"activate": true, "urls": ["tandemark://plugs"]})");
    ASSERT_TRUE(peer.start(TMK_BINARY_DIR "/tests/peer_driver", {"send", dataFolder() + "/control.sock", line}, childOptions()));
    peer.closeInput();
    peer.finish(30s);
    EXPECT_FALSE(peer.out.contains("ok")) << peer.out.toStdString();
    // The missing "ok" covers only the reply, so the state is checked as well.
    state = uiState();
    EXPECT_EQ(state.value("section").toString(), "home");
    EXPECT_FALSE(shows(state, "main"));
    EXPECT_EQ(stopApp(), 0);
}

} // namespace
} // namespace tmk
