/*
 * Checks the free functions that turn plain state into the menu bar's texts, symbols, colours and
 * short lists. They take values and return values, so no window, service or event loop is needed
 * and the cases do not depend on each other. Most cases are tables whose rows also fix which state
 * wins when several hold at once.
 */
#include "ui/shell/MenuBarModel.h"
#include "ui/shell/Theme.h"

#include <gtest/gtest.h>

namespace tmk {
namespace {

TEST(MenuBarModel, StatusText)
{
    struct Row {
        bool paused;
        bool running;
        int live;
        QString text;
    };
    // Paused is decided before running, so {true, false, 2} reads "Paused" and not "Not running".
    // The count appears only when running and not paused, and zero takes the plural form.
    for (const Row& row : {Row{false, true, 0, "0 AI apps active"}, Row{false, true, 1, "1 AI app active"},
                           Row{false, true, 3, "3 AI apps active"}, Row{true, false, 2, "Paused"}, Row{true, true, 2, "Paused"},
                           Row{false, false, 2, "Not running"}})
        EXPECT_EQ(menuBar::statusText(row.paused, row.running, row.live), row.text) << row.paused << row.running << row.live;
}

TEST(MenuBarModel, HeaderAndAutoApprove)
{
    const Theme theme = Theme::current();
    EXPECT_EQ(menuBar::headerSymbol(false), "powerplug.portrait.fill");
    EXPECT_EQ(menuBar::headerColour(false, theme), Theme::accent());
    EXPECT_EQ(menuBar::headerSymbol(true), "pause.fill");
    EXPECT_EQ(menuBar::headerColour(true, theme), QColor(142, 142, 147));
    EXPECT_EQ(menuBar::runSwitchToolTip(true), "Resume");
    EXPECT_EQ(menuBar::runSwitchToolTip(false), "Pause all AI apps");
    EXPECT_EQ(menuBar::autoApproveText(std::nullopt), "Auto-approve is off");
    EXPECT_EQ(menuBar::autoApproveText(QString("until 3:00 PM")), "Auto-approve: until 3:00 PM");
    EXPECT_EQ(menuBar::autoApproveMenuTitle(true), "Change");
    EXPECT_EQ(menuBar::autoApproveMenuTitle(false), "Turn On");
    EXPECT_EQ(menuBar::autoApproveSymbol(true), "bolt.shield.fill");
    EXPECT_EQ(menuBar::autoApproveSymbol(false), "bolt.shield");
}

TEST(MenuBarModel, TrayIconPrecedence)
{
    struct Row {
        bool pending;
        bool paused;
        bool autoApprove;
        QString symbol;
    };
    // The order is pending, then paused, then auto-approve: {false, true, true} gives the paused
    // plug and not the bolt, and a waiting request hides both other states.
    for (const Row& row : {Row{true, true, true, "exclamationmark.shield.fill"}, Row{true, false, false, "exclamationmark.shield.fill"},
                           Row{false, true, true, "powerplug"}, Row{false, false, true, "bolt.shield.fill"},
                           Row{false, false, false, "powerplug.portrait.fill"}})
        EXPECT_EQ(menuBar::trayIconSymbol(row.pending, row.paused, row.autoApprove), row.symbol);
}

TEST(MenuBarModel, CardsRecentAndColours)
{
    QList<ApprovalRequest> pending;
    // Five requests go in and the first three come out in the same order, titles 0 to 2.
    for (int i = 0; i < 5; ++i) {
        ApprovalRequest r;
        r.title = QString::number(i);
        pending << r;
    }
    const QList<ApprovalRequest> cards = menuBar::cards(pending);
    ASSERT_EQ(cards.size(), 3);
    EXPECT_EQ(cards[0].title, "0");
    EXPECT_EQ(cards[2].title, "2");
    EXPECT_TRUE(menuBar::cards({}).isEmpty());

    QList<ActivityEvent> events;
    // Seven events are cut to the first five, 0 to 4, without sorting, so the caller must pass the
    // newest first.
    for (int i = 0; i < 7; ++i) {
        ActivityEvent e;
        e.title = QString::number(i);
        events << e;
    }
    const QList<ActivityEvent> recent = menuBar::recent(events);
    ASSERT_EQ(recent.size(), 5);
    EXPECT_EQ(recent[0].title, "0");
    EXPECT_EQ(recent[4].title, "4");

    ApprovalRequest withPreview;
    withPreview.reason = "the reason";
    EXPECT_EQ(menuBar::cardDetail(withPreview), "the reason");
    // Once a preview with a summary is present, its summary replaces the reason, which stays set.
    withPreview.preview = ApprovalPreview{};
    withPreview.preview->summary = "the summary";
    EXPECT_EQ(menuBar::cardDetail(withPreview), "the summary");

    const Theme theme = Theme::current();
    using S = ActivityEvent::Status;
    // Denied takes its colour from the theme instance and the others from static functions, so
    // statusColour needs the theme passed in.
    const QList<std::pair<S, QColor>> colours{{S::Waiting, Theme::amber()}, {S::Running, Theme::accent()}, {S::Done, Theme::green()},
                                              {S::Failed, Theme::red()},    {S::Denied, theme.secondary},   {S::Undone, Theme::violet()}};
    for (const auto& [status, colour] : colours)
        EXPECT_EQ(menuBar::statusColour(status, theme), colour);
}

} // namespace
} // namespace tmk
