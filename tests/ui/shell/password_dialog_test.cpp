/*
 * Drives the password dialog as a user would, with key presses and clicks, and checks what the
 * awaiting coroutine gets back. The free function ask starts a request without waiting and leaves
 * the outcome in an Asked, so a test calls settle before it reads one. The second half installs
 * the dialog as the Keychain prompt and approves a request through the menu bar view, following
 * the refusal from the owner check to the denied answer.
 */
#include "ShellFixture.h"

#include "state/Keychain.h"
#include "support/FakeOwnerParts.h"
#include "ui/shell/MenuBarView.h"
#include "ui/shell/PasswordDialog.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace tmk {
namespace {

// done tells a finished request from a waiting one, since typed is null both before the answer and
// after a cancel.
struct Asked {
    bool done = false;
    std::shared_ptr<TypedPassword> typed;
};

void ask(PasswordDialog* dialog, QString message, QString problem, Asked* into)
{
    // The lambda takes everything as parameters because those are copied into the coroutine frame,
    // while captures would die with the temporary lambda. The dialog and the Asked are passed as
    // pointers and must outlive the request.
    [](PasswordDialog* d, QString m, QString p, Asked* out) -> Detached {
        out->typed = co_await d->ask(std::move(m), std::move(p));
        out->done = true;
    }(dialog, std::move(message), std::move(problem), into);
}

TEST(PasswordDialog, AsksOneAtATimeAndGivesTheTypedBytes)
{
    PasswordDialog dialog;
    Asked first, second;
    ask(&dialog, "Tandemark is trying to approve a change.", "That password was not accepted. Try again.", &first);
    // Asked while the first request is still open, so it has to queue and must not replace the
    // first message.
    ask(&dialog, "Tandemark is trying to show a secret.", "", &second);
    test::ShellFixture::settle();
    ASSERT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.windowTitle(), "Tandemark");
    EXPECT_EQ(dialog.windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(dialog.findChild<QLabel*>("message")->text(), "Tandemark is trying to approve a change.");
    EXPECT_TRUE(dialog.findChild<QLabel*>("problem")->isVisibleTo(&dialog));
    auto* field = dialog.findChild<QLineEdit*>("password");
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(dialog.findChild<QPushButton*>("ok")->isDefault());
    // Six characters but seven bytes, as the accented letter takes two in UTF-8; a Latin-1
    // conversion would fail the byte comparison below.
    field->insert(QString::fromUtf8("s\u00e9cret")); // as typed; QTest types ASCII only
    QTest::keyClick(field, Qt::Key_Return);
    test::ShellFixture::settle();
    ASSERT_TRUE(first.done);
    ASSERT_TRUE(first.typed);
    EXPECT_EQ(first.typed->bytes(), QString::fromUtf8("s\u00e9cret").toUtf8());
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_FALSE(field->accessibleName().contains("cret"));

    // The second waited for the first; it has no problem line. Escape gives nothing.
    EXPECT_FALSE(second.done);
    ASSERT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.findChild<QLabel*>("message")->text(), "Tandemark is trying to show a secret.");
    EXPECT_FALSE(dialog.findChild<QLabel*>("problem")->isVisibleTo(&dialog));
    // Text goes in before Escape, so the null result shows that typed input is dropped and not
    // merely that the field was empty.
    QTest::keyClicks(field, "typed");
    QTest::keyClick(field, Qt::Key_Escape);
    test::ShellFixture::settle();
    EXPECT_TRUE(second.done);
    EXPECT_FALSE(second.typed);
    EXPECT_TRUE(field->text().isEmpty());

    Asked third;
    ask(&dialog, "again", "", &third);
    test::ShellFixture::settle();
    QTest::mouseClick(dialog.findChild<QPushButton*>("cancel"), Qt::LeftButton);
    test::ShellFixture::settle();
    EXPECT_TRUE(third.done);
    EXPECT_FALSE(third.typed);
}

// With the dialog registered as the launch does, on the offscreen platform: the owner check
// cannot be shown, so the approval is declined, and no window opens.
class OwnerCheckOffscreen : public test::ShellFixture {
protected:
    ApprovalCenter::Options centerOptions() override
    {
        ApprovalCenter::Options options = ShellFixture::centerOptions();
        options.confirmOwner = [this](QString reason) -> QCoro::Task<OwnerCheck> {
            // Sampled when the check begins, since the view's state at the end of the test says
            // nothing about that moment.
            popoverHiddenAtCheck = view && !view->isVisible();
            co_return co_await Keychain::confirmOwner(std::move(reason));
        };
        return options;
    }
    std::unique_ptr<MenuBarView> view;
    bool popoverHiddenAtCheck = false;
};

TEST_F(OwnerCheckOffscreen, ApprovingARequireAuthRequestDeclinesIt)
{
    auto dialog = std::make_shared<PasswordDialog>();
    Keychain::setPasswordPrompt(dialog);
    EXPECT_FALSE(dialog->canShow());
    MenuBarView::Options options;
    options.store = store.get();
    options.approvals = approvals.get();
    view = std::make_unique<MenuBarView>(std::move(options));
    const ApprovalRequest request = ask("drop table", Tier::Prod, true);
    view->show();
    QWidget* card = view->findChild<QWidget*>("card-" + request.id.toString(QUuid::WithoutBraces));
    ASSERT_NE(card, nullptr);
    QTest::mouseClick(card->findChild<QPushButton*>("approve"), Qt::LeftButton);
    settle();
    EXPECT_TRUE(popoverHiddenAtCheck);
    EXPECT_EQ(answers.value(request.id), ApprovalAnswer::deny("Could not confirm it was you: This device can't confirm it's you."));
    EXPECT_FALSE(dialog->isVisible());
    // The view holds raw pointers to the store and approvals, so it goes while both still exist.
    // The prompt is process-wide and would otherwise stay set for later tests.
    view.reset();
    Keychain::setPasswordPrompt(nullptr);
}

} // namespace
} // namespace tmk
