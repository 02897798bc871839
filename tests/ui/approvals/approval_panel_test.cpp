/*
 * Puts requests into an ApprovalWorld's center and checks that an ApprovalPanelView follows: which
 * request its card shows, what the waiting tag says, where the scroll bar stands and how large the
 * view is. Requests enter through world.ask and leave through resolve, denyAll or a click on the
 * card's own button. In each test the world is declared before the view, so the view is destroyed
 * first, while the center it was built on still exists.
 */
#include "ApprovalFixture.h"

#include "safety/ApprovalAnswer.h"
#include "ui/approvals/ApprovalPanelView.h"
#include "ui/shell/Tag.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace tmk;

namespace {

TEST(ApprovalPanel, FollowsThePendingList)
{
    test::ApprovalWorld world;
    ApprovalPanelView view(world.center, ApprovalCard::Options{[&world] { return world.now; }, {}});
    view.show();
    EXPECT_EQ(view.card(), nullptr);
    EXPECT_TRUE(view.findChild<QLabel*>(QStringLiteral("allDone"))->isVisible());
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("allDone"))->text(), "All done.");

    const QUuid first = world.ask(test::ApprovalWorld::makeRequest(Risk::Write, QStringLiteral("First")));
    EXPECT_EQ(view.waitingTag(), nullptr) << "one request: no tag";
    const QUuid second = world.ask(test::ApprovalWorld::makeRequest(Risk::Read, QStringLiteral("Second")));
    ASSERT_NE(view.card(), nullptr);
    EXPECT_EQ(view.card()->request().id, first);
    // The tag counts the request on the card too, so one shown and one behind it read "2 waiting".
    ASSERT_NE(view.waitingTag(), nullptr);
    EXPECT_EQ(view.waitingTag()->text(), "2 waiting");
    // Kept to compare object identity later: a card rebuilt for the third request would carry the
    // same id and still fail.
    ApprovalCard* shown = view.card();
    world.ask(test::ApprovalWorld::makeRequest(Risk::Read, QStringLiteral("Third")));
    EXPECT_EQ(view.waitingTag()->text(), "3 waiting");
    EXPECT_EQ(view.card(), shown) << "the same card object";

    // Moved to the end first, so that with content taller than the viewport the zero below shows a
    // jump back to the top.
    view.scrollArea()->verticalScrollBar()->setValue(view.scrollArea()->verticalScrollBar()->maximum());
    world.center.resolve(first, ApprovalAnswer::approve("x"));
    ASSERT_NE(view.card(), nullptr);
    EXPECT_EQ(view.card()->request().id, second);
    EXPECT_EQ(view.scrollArea()->verticalScrollBar()->value(), 0);
    EXPECT_EQ(view.waitingTag()->text(), "2 waiting");
    world.center.resolve(second, ApprovalAnswer::approve("x"));
    EXPECT_EQ(view.waitingTag(), nullptr);
    // The third request is still pending here; denying it empties the list.
    world.center.denyAll(QStringLiteral("done"));
    EXPECT_EQ(view.card(), nullptr);
    QCoreApplication::processEvents();
    EXPECT_TRUE(view.findChild<QLabel*>(QStringLiteral("allDone"))->isVisible());
}

// Answering through the card's own button replaces the card under it without harm.
TEST(ApprovalPanel, AnsweringFromTheCardItself)
{
    test::ApprovalWorld world;
    ApprovalPanelView view(world.center);
    view.show();
    const QUuid first = world.ask(test::ApprovalWorld::makeRequest());
    const QUuid second = world.ask(test::ApprovalWorld::makeRequest());
    QTest::mouseClick(view.card()->findChild<QWidget*>(QStringLiteral("approve")), Qt::LeftButton);
    EXPECT_EQ(world.answers.at(first), ApprovalAnswer::approve("You on this computer"));
    ASSERT_NE(view.card(), nullptr);
    EXPECT_EQ(view.card()->request().id, second);
    QCoreApplication::processEvents(); // the old card goes now
}

TEST(ApprovalPanel, SizeStaysWithinItsBounds)
{
    test::ApprovalWorld world;
    ApprovalPanelView view(world.center);
    for (const int lines : {0, 1, 400}) {
        SCOPED_TRACE(lines);
        // Removes the previous round's request, which would otherwise stay on the card ahead of
        // the new one.
        world.center.denyAll(QStringLiteral("next"));
        ApprovalRequest request = test::ApprovalWorld::makeRequest();
        // Joining n copies gives an empty text for 0, one line for 1, and 399 line breaks for 400,
        // which presses against the upper height.
        request.input = QStringList(lines, QStringLiteral("SELECT 1; -- a rather long line of SQL text")).join('\n');
        world.ask(request);
        view.adjustSize();
        EXPECT_EQ(view.width(), 560);
        EXPECT_GE(view.height(), 260);
        EXPECT_LE(view.height(), 640);
        EXPECT_EQ(view.sizeHint().width(), 560);
    }
}

} // namespace
