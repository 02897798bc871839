/*
 * Exercises the tray popover over a real store, approval queue and activity log, with the clock
 * fixed at noon. Requests and events enter through the services, the popover redraws its cards and
 * recent calls from them, and clicks travel back as answers, pauses or callbacks. Changes are
 * followed by settle() before the widgets are inspected, and cards are looked up again after each
 * answer.
 */
#include "ShellFixture.h"

#include "platform/Json.h"
#include "ui/shell/MenuBarView.h"
#include "ui/shell/PauseSwitch.h"
#include "ui/shell/TierPill.h"
#include "ui/shell/WindowOpener.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace tmk {
namespace {

// The log and the popover both use this instant as their present, so times relative to now come
// out the same on every run and in every local time zone.
const QDateTime kNoon(QDate(2026, 12, 23), QTime(12, 0), QTimeZone("Europe/Berlin"));

class Popover : public test::ShellFixture {
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        // Built after the base SetUp because it stores its data under the fixture's folder.
        activity = std::make_unique<ActivityLog>(ActivityLog::Options{folder.filePath("Activity"), [] { return kNoon; }, QTimeZone("Europe/Berlin")});
        WindowOpener::shared().reset();
    }
    void TearDown() override
    {
        // The popover holds raw pointers to the store, approvals and log, so it goes before any of
        // them.
        view.reset();
        WindowOpener::shared().reset();
        // Windows made by the "main" factory have no parent, so they are deleted here to keep one
        // test from finding another's. topLevelWidgets() returns a list of its own, so deleting
        // during the loop does not disturb the iteration.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == "main")
                delete widget;
        ShellFixture::TearDown();
    }

    // The popover is created but not shown. Tests that depend on visibility or keyboard focus call
    // show() themselves.
    MenuBarView& make()
    {
        MenuBarView::Options options;
        options.store = store.get();
        options.approvals = approvals.get();
        options.activity = activity.get();
        options.showPanel = [this] { ++panels; };
        options.quit = [this] { ++quits; };
        options.now = [] { return kNoon; };
        options.calendar = Calendar{QTimeZone("Europe/Berlin"), QLocale(QLocale::English, QLocale::UnitedStates)};
        view = std::make_unique<MenuBarView>(std::move(options));
        return *view;
    }

    QList<QWidget*> cards() const
    {
        QList<QWidget*> found;
        // Cards flagged with the "gone" property are skipped even though they are still in the
        // widget tree. A card without the property yields an invalid QVariant, which counts as
        // false.
        for (QWidget* w : view->findChildren<QWidget*>())
            if (w->objectName().startsWith("card-") && !w->property("gone").toBool())
                found << w;
        return found;
    }

    std::unique_ptr<ActivityLog> activity;
    // Declared after the log so that, with members destroyed in reverse order, the popover still
    // goes first if TearDown has not reset it.
    std::unique_ptr<MenuBarView> view;
    int panels = 0;
    int quits = 0;
};

QPushButton* button(QWidget* card, const char* name)
{
    return card->findChild<QPushButton*>(name);
}

TEST_F(Popover, ShowsTheThreeOldestWaitingAndTheFiveLatestCalls)
{
    MenuBarView& popover = make();
    EXPECT_EQ(popover.findChild<QLabel*>("status")->text(), "Not running");
    EXPECT_NE(popover.findChild<QLabel*>("noCalls"), nullptr);
    EXPECT_TRUE(cards().isEmpty());

    const ApprovalRequest first = ask("first", Tier::Prod);
    ask("second");
    ask("third");
    ask("fourth");
    ask("fifth");
    test::ShellFixture::settle();
    QList<QWidget*> shown;
    // Unlike cards(), this does not filter on "gone": once settled, the tree itself must hold just
    // the three cards.
    for (QWidget* w : popover.findChildren<QWidget*>(QString(), Qt::FindChildrenRecursively))
        if (w->objectName().startsWith("card-"))
            shown << w;
    // Replaced cards go later: count those of the requests still asked.
    QStringList titles;
    for (QWidget* card : shown)
        titles << card->findChild<QLabel*>("cardTitle")->text();
    EXPECT_EQ(titles, QStringList({"first", "second", "third"}));
    QWidget* firstCard = popover.findChild<QWidget*>("card-" + first.id.toString(QUuid::WithoutBraces));
    ASSERT_NE(firstCard, nullptr);
    EXPECT_NE(firstCard->findChild<TierPill*>(), nullptr);
    // The second request was asked without naming a tier and gets no pill, while the first, asked
    // with Tier::Prod, does.
    EXPECT_EQ(popover.findChild<QWidget*>("card-" + approvals->pending()[1].id.toString(QUuid::WithoutBraces))->findChild<TierPill*>(), nullptr);
    EXPECT_EQ(firstCard->findChild<QLabel*>("cardDetail")->text(), "first reason");

    for (int i = 0; i < 7; ++i) {
        ActivityEvent event;
        event.title = QString("call %1").arg(i);
        // Call 0 starts seven minutes before noon and call 6 one minute before, so they are
        // appended oldest first. The popover must turn that round and drop the two oldest, calls 0
        // and 1.
        event.startedAt = kNoon.addSecs(-60 * (7 - i));
        activity->append(event);
    }
    test::ShellFixture::settle();
    QStringList recent;
    for (QLabel* label : popover.findChildren<QLabel*>("recentTitle"))
        recent << label->text();
    EXPECT_EQ(recent, QStringList({"call 6", "call 5", "call 4", "call 3", "call 2"}));
}

TEST_F(Popover, DeclineAndApproveAnswerWithTheirTexts)
{
    MenuBarView& popover = make();
    const ApprovalRequest declined = ask("declined");
    const ApprovalRequest approved = ask("approved");
    QWidget* card = popover.findChild<QWidget*>("card-" + declined.id.toString(QUuid::WithoutBraces));
    QTest::mouseClick(button(card, "decline"), Qt::LeftButton);
    test::ShellFixture::settle();
    // Found by id again after settling, because answering the first request changes the list and
    // may replace the remaining card.
    card = popover.findChild<QWidget*>("card-" + approved.id.toString(QUuid::WithoutBraces));
    QTest::mouseClick(button(card, "approve"), Qt::LeftButton);
    test::ShellFixture::settle();
    EXPECT_EQ(answers.value(declined.id), ApprovalAnswer::deny("Declined from the tray"));
    EXPECT_EQ(answers.value(approved.id), ApprovalAnswer::approve("You on this computer"));
    EXPECT_TRUE(approvals->pending().isEmpty());
}

TEST_F(Popover, PausingDeclinesEveryWaitingRequestAndIsSaved)
{
    MenuBarView& popover = make();
    const ApprovalRequest a = ask("a");
    const ApprovalRequest b = ask("b");
    auto* runSwitch = popover.findChild<QCheckBox*>("runSwitch");
    // Checked means running, so the click below pauses.
    EXPECT_TRUE(runSwitch->isChecked());
    EXPECT_EQ(runSwitch->toolTip(), "Pause all AI apps");
    runSwitch->click();
    test::ShellFixture::settle();
    EXPECT_TRUE(store->paused());
    EXPECT_EQ(answers.value(a.id), ApprovalAnswer::deny("Tandemark was paused."));
    EXPECT_EQ(answers.value(b.id), ApprovalAnswer::deny("Tandemark was paused."));
    EXPECT_TRUE(stateFile().contains("\"paused\":true")) << stateFile().toStdString();
    EXPECT_EQ(popover.findChild<QLabel*>("status")->text(), "Paused");
    EXPECT_EQ(runSwitch->toolTip(), "Resume");

    // This request arrives while paused, after the mass decline. Resuming must leave it
    // unanswered, neither declining nor approving it.
    const ApprovalRequest c = ask("c");
    runSwitch->click();
    test::ShellFixture::settle();
    EXPECT_FALSE(store->paused());
    EXPECT_FALSE(answers.contains(c.id));
}

TEST_F(Popover, PowerQuitsAndOpenShowsMain)
{
    MenuBarView& popover = make();
    int mains = 0;
    WindowOpener::shared().setFactory("main", [&mains] {
        ++mains;
        auto* w = new QWidget;
        w->setObjectName("main");
        return w;
    });
    // The opener has to know the popover in order to hide it when the main window opens, which the
    // visibility check below relies on.
    WindowOpener::shared().setPopover(&popover);
    popover.show();
    QTest::mouseClick(popover.findChild<QPushButton*>("openMain"), Qt::LeftButton);
    EXPECT_EQ(mains, 1);
    EXPECT_FALSE(popover.isVisible());
    EXPECT_NE(WindowOpener::find("main", true), nullptr);
    QTest::mouseClick(popover.findChild<QToolButton*>("quit"), Qt::LeftButton);
    EXPECT_EQ(quits, 1);
}

TEST_F(Popover, TabReachesEveryControlAndEachHasAName)
{
    MenuBarView& popover = make();
    ask("one");
    popover.show();
    // Keyboard focus is tracked only in the active window. Without this focusWidget() could be
    // null and the key clicks would have no target.
    QApplication::setActiveWindow(&popover);
    QList<QWidget*> controls;
    for (QWidget* w : popover.findChildren<QWidget*>())
        if ((qobject_cast<QAbstractButton*>(w)) && w->isVisible())
            controls << w;
    // Guards against a search that finds too little, which would let the loops below pass without
    // checking much.
    ASSERT_GE(controls.size(), 8);
    for (QWidget* control : controls) {
        EXPECT_TRUE(control->focusPolicy() & Qt::TabFocus) << control->objectName().toStdString();
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
        ASSERT_NE(accessible, nullptr);
        EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty()) << control->objectName().toStdString();
    }
    // Walking the chain forward reaches them all; backward as well.
    for (bool forward : {true, false}) {
        QSet<QWidget*> reached;
        QWidget* at = controls.first();
        at->setFocus();
        // The focus chain is circular, so 40 steps are meant to go all the way round with room to
        // spare. Focus is recorded before each key press, so the starting control counts as
        // reached too.
        for (int i = 0; i < 40; ++i) {
            reached.insert(QApplication::focusWidget());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, forward ? Qt::NoModifier : Qt::ShiftModifier);
        }
        for (QWidget* control : controls)
            EXPECT_TRUE(reached.contains(control)) << control->objectName().toStdString() << forward;
    }
}

} // namespace
} // namespace tmk
