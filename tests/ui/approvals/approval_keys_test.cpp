#include "ApprovalFixture.h"

#include "ui/approvals/ApprovalCard.h"
#include "ui/approvals/ApprovalKeys.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace tmk;
using Cause = ApprovalKeys::Cause;

namespace {

// One sequence of events on a card shown at 0 s, in a window shown at 0 s unless a row says so.
struct Step {
    enum Kind { Focus, Press, FocusOut, Key } kind;
    double at = 0;
    Cause cause = Cause::Program;
    double windowShownAt = 0;
    bool acts = false; // for Key: whether the key acts
};

TEST(ApprovalKeys, ArmingTable)
{
    struct Row {
        const char* name;
        std::vector<Step> steps;
    };
    const std::vector<Row> rows{
        {"focus set by the program never arms",
         {{Step::Focus, 0.1, Cause::Program}, {Step::Key, 5, {}, 0, false}}},
        {"a click at 0.3 s: nothing at 0.5 s, approve at 1.2 s",
         {{Step::Focus, 0.3, Cause::Mouse}, {Step::Key, 0.5, {}, 0, false}, {Step::Key, 1.2, {}, 0, true}}},
        {"a press in a card already focused by the program arms it",
         {{Step::Focus, 0.1, Cause::Program}, {Step::Press, 0.2}, {Step::Key, 1.5, {}, 0, true}}},
        {"an activation 0.05 s after the window showed: nothing until a click",
         {{Step::Focus, 0.05, Cause::Activation, 0}, {Step::Key, 4, {}, 0, false}, {Step::Press, 4.1},
          {Step::Key, 4.2, {}, 0, true}}},
        {"an activation 3 s after the window showed arms",
         {{Step::Focus, 3, Cause::Activation, 0}, {Step::Key, 3.1, {}, 0, true}}},
        {"Tab arms after the delay",
         {{Step::Focus, 0.2, Cause::Tab}, {Step::Key, 0.9, {}, 0, false}, {Step::Key, 1.0, {}, 0, true}}},
        {"focus leaving disarms, and program focus does not bring it back",
         {{Step::Focus, 0.2, Cause::Mouse}, {Step::FocusOut, 2}, {Step::Key, 2.1, {}, 0, false},
          {Step::Focus, 2.2, Cause::Program}, {Step::Key, 2.3, {}, 0, false}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ApprovalKeys keys(0);
        for (const Step& step : row.steps) {
            switch (step.kind) {
            case Step::Focus:
                keys.focusIn(step.cause, step.at, step.windowShownAt);
                break;
            case Step::Press:
                keys.pressed();
                break;
            case Step::FocusOut:
                keys.focusOut();
                break;
            case Step::Key:
                EXPECT_EQ(keys.accepts(step.at), step.acts) << "key at " << step.at;
                break;
            }
        }
    }
}

// Three cards in one window: Return and Escape reach only the card that holds the focus, and
// only once the user put it there and a second has passed; no key sends Always allow.
TEST(ApprovalKeysWidget, KeysGoToTheFocusedArmedCardOnly)
{
    test::ApprovalWorld world;
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    std::vector<ApprovalCard*> cards;
    std::vector<QUuid> ids;
    for (int i = 0; i < 3; ++i) {
        ids.push_back(world.ask(test::ApprovalWorld::makeRequest(Risk::Write, QStringLiteral("Call %1").arg(i))));
        auto* card = new ApprovalCard(world.center.pending().at(i), false, world.center,
                                      ApprovalCard::Options{[&world] { return world.now; }, {}});
        column->addWidget(card);
        cards.push_back(card);
    }
    window.resize(600, 900);
    window.show();
    QCoreApplication::processEvents();

    // Focus set by the program, even after the delay: nothing.
    cards[1]->setFocus(Qt::OtherFocusReason);
    world.now = world.now.addSecs(5);
    QTest::keyClick(cards[1], Qt::Key_Return);
    QTest::keyClick(cards[1], Qt::Key_Escape);
    EXPECT_TRUE(world.answers.empty());
    EXPECT_FALSE(cards[1]->keys().armed());

    // A click on the second card's title arms it; Return approves that one request.
    QTest::mouseClick(cards[1]->findChild<QLabel*>(QStringLiteral("title")), Qt::LeftButton);
    EXPECT_TRUE(cards[1]->keys().armed());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_EQ(world.answers.size(), 1u);
    EXPECT_EQ(world.answers.at(ids[1]), ApprovalAnswer::approve("You on this computer"));

    // Tab into the third card's Always allow: Escape declines, Return never means Always allow.
    cards[2]->findChild<QPushButton*>(QStringLiteral("decline"))->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(cards[2]->keys().armed());
    EXPECT_FALSE(cards[0]->keys().armed());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_EQ(world.answers.size(), 2u);
    EXPECT_EQ(world.answers.at(ids[2]), ApprovalAnswer::deny("Declined by the user"));
    EXPECT_EQ(world.answers.count(ids[0]), 0u);
}

} // namespace
