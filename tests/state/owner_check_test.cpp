// Keychain::confirmOwner over a scripted prompt and a fake PAM.
#include "state/Keychain.h"
#include "support/FakeOwnerParts.h"

#include <QCoroTask>

#include <gtest/gtest.h>

using tmk::test::FakePamCheck;
using tmk::test::FakePasswordPrompt;

namespace {

class OwnerCheck : public ::testing::Test {
protected:
    // The prompt and the PAM check are static settings of Keychain, so they are removed here to
    // keep one test's fakes out of the next.
    void TearDown() override
    {
        tmk::Keychain::setPasswordPrompt(nullptr);
        tmk::Keychain::setPamCheck(nullptr);
    }
};

TEST_F(OwnerCheck, PromptAndPamGiveTheThreeOutcomes)
{
    using Kind = tmk::OwnerCheck::Kind;
    const QByteArray right("correct horse");
    struct Case {
        const char* name;
        // The replies the prompt gives in turn; nullopt stands for a cancelled prompt.
        QList<std::optional<QByteArray>> answers;
        bool pamUnavailable;
        bool showable;
        Kind kind;
        QString message;
        int prompts;
    };
    const QString again = QStringLiteral("That password was not accepted. Try again.");
    // The "three wrong" row holds the right password as a fourth answer. Expecting Failed after 3
    // prompts shows that this answer is never asked for.
    const std::vector<Case> cases = {
        {"cancel", {std::nullopt}, false, true, Kind::Cancelled, {}, 1},
        {"right password", {right}, false, true, Kind::Confirmed, {}, 1},
        {"wrong, then right", {QByteArray("nope"), right}, false, true, Kind::Confirmed, {}, 2},
        {"wrong, then cancel", {QByteArray("nope"), std::nullopt}, false, true, Kind::Cancelled, {}, 2},
        {"three wrong", {QByteArray("a"), QByteArray("b"), QByteArray("c"), right}, false, true, Kind::Failed,
         QStringLiteral("Your password was not accepted."), 3},
        {"PAM cannot check", {right}, true, true, Kind::Failed, QStringLiteral("This device can't confirm it's you."), 1},
        // The tests run on the offscreen platform, where no prompt can be shown.
        {"no prompt possible", {right}, false, tmk::PasswordPrompt::platformCanShow(), Kind::Failed,
         QStringLiteral("This device can't confirm it's you."), 0},
    };
    // The last row takes its showable value from platformCanShow(). If that were true here, the
    // row would test an ordinary confirmation, so the precondition is checked first.
    ASSERT_FALSE(tmk::PasswordPrompt::platformCanShow());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // New fakes for each row keep the recorded prompts, calls and passwords from adding up
        // across rows.
        auto prompt = std::make_shared<FakePasswordPrompt>();
        prompt->answers = c.answers;
        prompt->showable = c.showable;
        auto pam = std::make_shared<FakePamCheck>();
        pam->rightPassword = right;
        pam->unavailable = c.pamUnavailable;
        tmk::Keychain::setPasswordPrompt(prompt);
        tmk::Keychain::setPamCheck(pam);

        const tmk::OwnerCheck result = QCoro::waitFor(tmk::Keychain::confirmOwner(QStringLiteral("approve drop table orders")));
        EXPECT_EQ(result.kind, c.kind);
        EXPECT_EQ(result.message, c.message);
        // The count is asserted before the loop, which then checks that the first prompt carries
        // no problem text and later ones carry the retry text.
        ASSERT_EQ(prompt->asked.size(), c.prompts);
        for (int i = 0; i < prompt->asked.size(); ++i) {
            EXPECT_EQ(prompt->asked[i].message, QStringLiteral("Tandemark is trying to approve drop table orders."));
            EXPECT_EQ(prompt->asked[i].problem, i == 0 ? QString() : again);
        }
        EXPECT_FALSE(pam->ranOnMainThread.load());
        // PAM has to run exactly once for each password handed out, so a skipped or repeated check
        // fails here.
        EXPECT_EQ(pam->calls.load(), int(prompt->handedOut.size()));
        // The fake keeps a handle to each password it gave out, which lets the test look at the
        // buffers after confirmOwner() has finished.
        for (const auto& typed : prompt->handedOut)
            EXPECT_TRUE(typed->isWiped()) << "the typed password was not wiped";
    }
}

} // namespace
