// The Activity section as the user meets it, offscreen over a real log and undo store: the
// strip, the list and its keys, search, empty states, picking, the clear menu and its confirmation.
#include "activity/ActivityFixture.h"
#include "activity/UndoStore.h"
#include "ui/activity/ActivityList.h"
#include "ui/activity/ActivityView.h"
#include "ui/activity/EventDetail.h"
#include "ui/activity/LiveCallCard.h"
#include "ui/shell/Router.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QToolButton>

#include <gtest/gtest.h>

namespace tmk {
namespace {

using Status = ActivityEvent::Status;

class ActivityViewTest : public testing::ActivityFixture {
protected:
    void SetUp() override
    {
        ActivityFixture::SetUp();
        log = makeLog();
        // The undo store lives in the fixture's temporary folder and shares its clock with the
        // log's events, so ages do not depend on the real time.
        undo = std::make_unique<UndoStore>(UndoStore::Options{temp.filePath("Undo"), [this] { return now; }});
    }

    // Builds the section over the fixture's log, undo store and router, which it holds as plain
    // pointers; the view a test gets back must be gone before the fixture is. The undo action is a
    // stand-alone coroutine that finishes at once with nullopt. The view is given a size and
    // shown, because visibility checks and clicks on row positions need a laid-out window.
    std::unique_ptr<ActivityView> makeView()
    {
        auto view = std::make_unique<ActivityView>(ActivityView::Options{
            log.get(), undo.get(), &router, [](QUuid) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; }, [this] { return now; },
            Calendar{zone, QLocale(QLocale::English, QLocale::UnitedStates)}, false});
        view->resize(1200, 900);
        view->show();
        settle(*view);
        return view;
    }

    // Runs the event loop until the model has finished reloading. Call it after a change to the
    // log and before looking at widgets, or the old rows may still be there. It gives up after
    // 10000 rounds of 200 µs, about 2 s of sleeping, without failing by itself; the checks that
    // follow then fail instead of the test hanging.
    void settle(ActivityView& view)
    {
        for (int i = 0; i < 10000; ++i) {
            QCoreApplication::processEvents();
            if (!view.model().reloading())
                break;
            QThread::usleep(200);
        }
        // One more round handles the events that the end of the reload may have queued.
        QCoreApplication::processEvents();
    }

    // Logs a call that started the given seconds ago and returns its id. A finished status gets an
    // end one second after the start; a running or waiting call keeps none, as an end would
    // contradict its status.
    QUuid add(const QString& title, Status status, int secondsAgo)
    {
        ActivityEvent e = event(now.addSecs(-secondsAgo), status);
        e.title = title;
        if (!isEventInProgress(e))
            e.endedAt = e.startedAt.addSecs(1);
        return log->append(e);
    }

    // The texts of the empty state, title first. The result is an empty list when that state is
    // hidden or does not exist, so isEmpty() means that the list has rows to show.
    QStringList emptyTexts(ActivityView& view)
    {
        QStringList texts;
        if (QWidget* empty = view.findChild<QWidget*>("listEmptyState"); empty && empty->isVisible()) {
            for (QLabel* l : empty->findChildren<QLabel*>())
                texts.append(l->text());
        }
        return texts;
    }

    Router router;
    std::unique_ptr<ActivityLog> log;
    std::unique_ptr<UndoStore> undo;
};

TEST_F(ActivityViewTest, StripShowsThreeCardsThenACount)
{
    QList<QUuid> running;
    for (int i = 0; i < 3; ++i)
        running.append(add(QStringLiteral("Running %1").arg(i), Status::Running, 10 + i));
    // Together with the three running calls this makes four in progress, one more than the strip
    // shows as cards. The "more running" count covers waiting calls too.
    add("Waiting", Status::Waiting, 30);
    auto view = makeView();
    EXPECT_EQ(view->findChildren<LiveCallCard*>().size(), 3);
    auto* more = view->findChild<QLabel*>("moreRunning");
    ASSERT_TRUE(more->isVisible());
    EXPECT_EQ(more->text(), "and 1 more running");

    // Three: no count. Picking a card picks its call.
    log->finish(running.first(), Status::Done);
    // Two running calls and the waiting one are left, which fit as three cards. The cards are
    // looked up again after settling, since earlier pointers may belong to replaced widgets.
    settle(*view);
    EXPECT_EQ(view->findChildren<LiveCallCard*>().size(), 3);
    EXPECT_FALSE(more->isVisible());
    LiveCallCard* card = view->findChildren<LiveCallCard*>().first();
    QTest::mouseClick(card, Qt::LeftButton);
    // The click reaches the router at once; the detail pane is checked after another round of
    // events.
    EXPECT_EQ(router.eventID(), card->event().id);
    QCoreApplication::processEvents();
    EXPECT_TRUE(view->detail());

    // The waiting call's card offers the review, which opens the approvals.
    for (LiveCallCard* c : view->findChildren<LiveCallCard*>()) {
        auto* review = c->findChild<QPushButton*>("reviewButton");
        // Every card has a review button, but it shows for a waiting call alone. Reaching the
        // approvals below also proves that the waiting call is among the three cards.
        EXPECT_EQ(review->isVisible(), c->event().status == Status::Waiting);
        if (review->isVisible())
            review->click();
    }
    EXPECT_EQ(router.section(), AppSection::Approvals);
}

TEST_F(ActivityViewTest, ListKeysPickingAndTheDetail)
{
    const QUuid older = add("Older", Status::Done, 600);
    const QUuid newer = add("Newer", Status::Done, 60);
    auto view = makeView();
    ActivityList* list = view->list();
    ASSERT_TRUE(list->indexOf(newer).isValid());
    EXPECT_FALSE(view->detail());
    EXPECT_TRUE(view->findChild<QWidget*>("activityOverview"));

    // The first row is the day header: the arrows move between calls, Enter picks.
    QApplication::setActiveWindow(view.get());
    list->setFocus();
    list->setCurrentIndex(list->indexOf(newer));
    // Newest calls are on top, so Down goes from Newer to Older. Moving the current row alone
    // picks nothing; Return does.
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->eventAt(list->currentIndex())->id, older);
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(router.eventID(), older);
    QCoreApplication::processEvents();
    ASSERT_TRUE(view->detail());
    EXPECT_EQ(view->detail()->event().id, older);

    // Another call: a new pane. The same call again: nothing picked, the overview is back.
    QPointer<EventDetail> first = view->detail();
    QTest::keyClick(list, Qt::Key_Up);
    QTest::keyClick(list, Qt::Key_Return);
    QCoreApplication::processEvents();
    ASSERT_TRUE(view->detail());
    EXPECT_EQ(view->detail()->event().id, newer);
    EXPECT_FALSE(first); // the first pane is gone
    // This row is already picked, so the click takes the pick back. The event goes to the
    // viewport, which is the widget that receives a list's mouse input and whose coordinates
    // visualRect() uses.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->indexOf(newer)).center());
    QCoreApplication::processEvents();
    EXPECT_FALSE(router.eventID());
    EXPECT_FALSE(view->detail());

    // Everything the user works is reachable by keyboard and named.
    for (const char* name : {"tab-all", "tab-changes", "tab-waiting", "tab-problems", "rangeMenu", "appMenu", "plugMenu", "searchField", "activityList",
                             "clearMenu"}) {
        auto* w = view->findChild<QWidget*>(name);
        ASSERT_TRUE(w) << name;
        EXPECT_NE(w->focusPolicy(), Qt::NoFocus) << name;
        // Fails for a button that has neither an accessible name nor a text, as an icon button
        // without a name would. Widgets that are not buttons pass this line.
        EXPECT_FALSE(w->accessibleName().isEmpty() && qobject_cast<QAbstractButton*>(w) && qobject_cast<QAbstractButton*>(w)->text().isEmpty()) << name;
    }
}

TEST_F(ActivityViewTest, SearchAndEmptyStates)
{
    auto view = makeView();
    EXPECT_EQ(emptyTexts(*view), QStringList({"No calls yet", "When an AI app uses Tandemark, each call appears here the moment it starts."}));
    // The expected text comes from the object name: tab + 4 skips "tab-", and the first letter is
    // made upper case, so "tab-all" reads "All". With no calls the tabs carry no numbers.
    for (const char* tab : {"tab-all", "tab-changes", "tab-waiting", "tab-problems"})
        EXPECT_EQ(view->findChild<QPushButton*>(tab)->text(), QString::fromLatin1(tab + 4).replace(0, 1, QString(QChar(tab[4]).toUpper())));

    add("Read orders", Status::Done, 60);
    settle(*view);
    EXPECT_TRUE(emptyTexts(*view).isEmpty());
    auto* search = view->findChild<QLineEdit*>("searchField");
    auto* clear = view->findChild<QToolButton*>("clearSearch");
    EXPECT_EQ(search->placeholderText(), "Search calls, SQL, commands");
    EXPECT_FALSE(clear->isVisible());
    // No text of the logged call is meant to contain a z, so one letter is enough to empty the
    // list. The wording differs from the state without any calls, as here a filter hides them.
    QTest::keyClicks(search, "z");
    QCoreApplication::processEvents();
    EXPECT_TRUE(clear->isVisible());
    EXPECT_EQ(emptyTexts(*view), QStringList({"Nothing matches", "Try another tab, a wider date range or fewer filters."}));
    QTest::keyClick(search, Qt::Key_Backspace);
    QCoreApplication::processEvents();
    EXPECT_FALSE(clear->isVisible());
    QTest::keyClicks(search, "orders");
    QCoreApplication::processEvents();
    // The clear button has to empty the field and bring back the full list, just as deleting by
    // hand does.
    clear->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(search->text().isEmpty());
    EXPECT_TRUE(emptyTexts(*view).isEmpty());
}

TEST_F(ActivityViewTest, ClearMenuAsksFirst)
{
    add("Read orders", Status::Done, 60);
    auto view = makeView();
    auto* clear = view->findChild<QToolButton*>("clearMenu");
    EXPECT_EQ(clear->toolTip(), "Clear activity history");
    QList<QAction*> items;
    // Separators are actions too, so they are skipped before the entries are counted.
    for (QAction* a : clear->menu()->actions()) {
        if (!a->isSeparator())
            items.append(a);
    }
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->text(), "Clear Older Than 7 Days\u2026");
    EXPECT_EQ(items[1]->text(), "Clear Older Than 30 Days\u2026");
    EXPECT_EQ(items[2]->text(), "Clear All Activity\u2026");
    EXPECT_FALSE(items[0]->property("destructive").toBool());
    EXPECT_TRUE(items[2]->property("destructive").toBool());

    // Dismissed: nothing cleared.
    items[2]->trigger();
    auto* box = view->findChild<QMessageBox*>("confirmClear");
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->windowModality(), Qt::WindowModal); // open(), not exec()
    EXPECT_EQ(box->text(), "Clear all activity?");
    EXPECT_EQ(box->informativeText(), "This can't be undone. Undo points for recent changes are kept.");
    box->button(QMessageBox::Cancel)->click();
    QCoreApplication::processEvents();
    // The model holds the pending question. It has to be dropped on every way out, or the view
    // would still count as asking.
    EXPECT_FALSE(view->model().confirmClear());
    EXPECT_EQ(log->events().size(), 1);

    // A call is picked now so that the end of the test can show that clearing everything also
    // drops the pick.
    router.setEventID(log->events().first().id);
    items[1]->trigger();
    // The box is looked up by name again, and findChild() returns a single match; a dismissed box
    // that stayed behind could be found in place of the new one and show the old question.
    box = view->findChild<QMessageBox*>("confirmClear");
    EXPECT_EQ(box->text(), "Clear activity older than 30 days?");
    // Closing the window counts as Cancel: the pending question goes and the log is left alone.
    box->close();
    QCoreApplication::processEvents();
    EXPECT_FALSE(view->model().confirmClear());

    items[2]->trigger();
    box = view->findChild<QMessageBox*>("confirmClear");
    auto* go = box->findChild<QPushButton*>("confirmClearButton");
    // The destructive role sets this button apart from a plain accept, so the platform can style
    // and place it accordingly.
    EXPECT_EQ(box->buttonRole(go), QMessageBox::DestructiveRole);
    go->click();
    // Clearing ends in a reload, so the view settles before the empty state is read.
    settle(*view);
    EXPECT_TRUE(log->events().isEmpty());
    EXPECT_FALSE(router.eventID());
    // value(0) gives an empty string when no empty state is shown, so the check fails cleanly
    // where an index would run past the list.
    EXPECT_EQ(emptyTexts(*view).value(0), "No calls yet");
}

} // namespace
} // namespace tmk
