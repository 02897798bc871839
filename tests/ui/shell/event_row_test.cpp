// One call's row: the status words and colours, the tile colour, the texts it shows and the press.
#include "ui/shell/EventRow.h"
#include "ui/shell/Theme.h"
#include "ui/shell/TierPill.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace tmk {
namespace {

// A fixed zone and instant keep ages such as "5m ago" the same on whatever machine or day the
// tests run.
const QTimeZone berlin("Europe/Berlin");
const QDateTime noon(QDate(2026, 12, 23), QTime(12, 0), berlin);

// Builds a call that started five minutes before noon. Only a Done call gets an end, 1500 ms after
// the start, which the row words as "1.5 s"; the other statuses leave endedAt empty. The tier is
// left for the caller to set.
ActivityEvent call(ActivityEvent::Status status, Risk risk = Risk::Read)
{
    ActivityEvent event;
    event.clientName = QStringLiteral("Claude Code");
    event.plug = QStringLiteral("data");
    event.title = QStringLiteral("Run SQL on prod-db");
    // The line break is there so that a test can check that the row joins the input's lines with a
    // space.
    event.input = QStringLiteral("UPDATE users\nSET name = 'x'");
    event.status = status;
    event.risk = risk;
    event.startedAt = noon.addSecs(-300);
    if (status == ActivityEvent::Status::Done)
        event.endedAt = event.startedAt.addMSecs(1500);
    return event;
}

// Zone and locale are both given, so the row's time texts don't depend on the machine's settings.
Calendar pinned()
{
    return {berlin, QLocale(QLocale::English, QLocale::UnitedStates)};
}

// Done is the odd one out: its word is the duration instead of a status name, and its word and dot
// differ in colour, secondary beside green. For the other statuses both colours are the same.
TEST(EventRow, StatusWordsAndColours)
{
    // Only the secondary colour depends on the theme object. The same object goes into the
    // expected values and the calls, so both sides compare under one theme.
    const Theme theme = Theme::current();
    using S = ActivityEvent::Status;
    struct Row {
        S status;
        QString word;
        QColor wordColour;
        QColor dotColour;
    };
    const Row rows[] = {
        {S::Waiting, QStringLiteral("Waiting for you"), Theme::amber(), Theme::amber()},
        {S::Running, QStringLiteral("Running"), Theme::indigo(), Theme::indigo()},
        {S::Done, QStringLiteral("1.5 s"), theme.secondary, Theme::green()},
        {S::Failed, QStringLiteral("Failed"), Theme::red(), Theme::red()},
        {S::Denied, QStringLiteral("Blocked"), theme.secondary, theme.secondary},
        {S::Undone, QStringLiteral("Undone"), Theme::purple(), Theme::purple()},
    };
    for (const Row& row : rows) {
        const ActivityEvent event = call(row.status);
        EXPECT_EQ(EventRow::statusWord(event), row.word) << int(row.status);
        EXPECT_EQ(EventRow::statusWordColour(row.status, theme), row.wordColour) << int(row.status);
        EXPECT_EQ(EventRow::statusDotColour(row.status, theme), row.dotColour) << int(row.status);
    }
    ActivityEvent unfinished = call(S::Done);
    // Without an end there is no duration to show, so the word is empty and doesn't fall back to a
    // status name.
    unfinished.endedAt.reset();
    EXPECT_EQ(EventRow::statusWord(unfinished), QString());
}

// Risk decides the colour only when the call is neither Done nor a read. A Done destructive call
// is sky, a Denied destructive one is red, a Waiting write is amber, and a Denied read is sky
// again.
TEST(EventRow, TileIsSkyForDoneOrReadElseByRisk)
{
    using S = ActivityEvent::Status;
    struct Row {
        S status;
        Risk risk;
        QColor colour;
    };
    const Row rows[] = {
        {S::Done, Risk::Write, Theme::sky()},       {S::Done, Risk::Destructive, Theme::sky()},
        {S::Running, Risk::Read, Theme::sky()},     {S::Denied, Risk::Read, Theme::sky()},
        {S::Waiting, Risk::Write, Theme::amber()},  {S::Failed, Risk::Write, Theme::amber()},
        {S::Denied, Risk::Destructive, Theme::red()}, {S::Undone, Risk::Destructive, Theme::red()},
    };
    for (const Row& row : rows) {
        QColor expected = row.colour;
        // QColor's equality includes alpha, so the expected colour needs the tile's 90 percent
        // opacity as well.
        expected.setAlphaF(0.9f);
        EXPECT_EQ(EventRow::tileColour(call(row.status, row.risk)), expected) << int(row.status) << " " << int(row.risk);
    }
}

TEST(EventRow, ShowsTitleTierInputAndWhoWhen)
{
    ActivityEvent event = call(ActivityEvent::Status::Denied, Risk::Destructive);
    event.tier = Tier::Prod;
    // The clock is passed in as a function. It needs no capture because noon is a namespace-level
    // constant.
    EventRow row(event, {.compact = false, .now = [] { return noon; }, .calendar = pinned()});
    row.resize(600, row.sizeHint().height());
    row.show();
    EXPECT_EQ(row.findChild<QLabel*>(QStringLiteral("eventStatus"))->text(), QStringLiteral("Blocked"));
    EXPECT_EQ(row.findChild<QLabel*>(QStringLiteral("eventClient"))->text(), QStringLiteral("Claude Code \u00B7 5m ago"));
    EXPECT_EQ(row.findChild<QLabel*>(QStringLiteral("eventInput"))->text(), QStringLiteral("UPDATE users SET name = 'x'"));
    // An assert, not an expect, because the next line dereferences the pointer.
    ASSERT_NE(row.findChild<TierPill*>(), nullptr);
    EXPECT_EQ(row.findChild<TierPill*>()->tier(), Tier::Prod);
    EXPECT_EQ(row.accessibleName(), event.title);

    // With no tier the pill isn't created at all. findChild also finds hidden children, so a pill
    // that was merely hidden would fail here.
    event.tier.reset();
    EventRow plain(event, {.now = [] { return noon; }, .calendar = pinned()});
    EXPECT_EQ(plain.findChild<TierPill*>(), nullptr);
}

TEST(EventRow, ShortTitleStaysWholeAndLongTitleElidesOnOneLine)
{
    ActivityEvent fitting = call(ActivityEvent::Status::Waiting, Risk::Write);
    fitting.tier = Tier::Prod;
    EventRow whole(fitting, {.now = [] { return noon; }, .calendar = pinned()});
    whole.resize(624, whole.sizeHint().height());
    whole.show();
    // Lets pending events run, so that layout has given the title its width before the text is
    // read.
    QTest::qWait(0);
    EXPECT_EQ(whole.findChild<QLabel*>(QStringLiteral("eventTitle"))->text(), fitting.title);

    ActivityEvent event = call(ActivityEvent::Status::Running);
    // 300 wide letters can't fit into a 500 pixel row, so the title has to be elided.
    event.title = QString(300, QLatin1Char('w'));
    EventRow row(event, {.now = [] { return noon; }, .calendar = pinned()});
    row.resize(500, row.sizeHint().height());
    row.show();
    QTest::qWait(0);
    auto* title = row.findChild<QLabel*>(QStringLiteral("eventTitle"));
    EXPECT_TRUE(title->text().endsWith(QChar(0x2026)));
    // The ellipsis alone doesn't prove the cut was right. The shortened text must also fit its
    // label, and the label must end inside the row; a cut measured against the wrong width would
    // fail one of these.
    EXPECT_LE(title->fontMetrics().horizontalAdvance(title->text()), title->width());
    EXPECT_LE(title->geometry().right(), row.width());
}

TEST(EventRow, CompactIsShorterAndEveryFormPresses)
{
    const ActivityEvent event = call(ActivityEvent::Status::Waiting, Risk::Write);
    EventRow regular(event, {.compact = false, .now = [] { return noon; }});
    EventRow compact(event, {.compact = true, .now = [] { return noon; }});
    EXPECT_FALSE(regular.compact());
    EXPECT_TRUE(compact.compact());
    // Both rows show the same event, so the 6 pixels come from the compact option alone.
    EXPECT_EQ(regular.sizeHint().height() - compact.sizeHint().height(), 6);

    regular.resize(500, regular.sizeHint().height());
    regular.show();
    QSignalSpy pressed(&regular, &EventRow::pressed);
    // The click lands 4 pixels from the right edge, to show that the row itself takes the press
    // and not just its texts.
    QTest::mouseClick(&regular, Qt::LeftButton, {}, QPoint(regular.width() - 4, regular.height() / 2));
    EXPECT_EQ(pressed.count(), 1);
    // Space and Return each press once, which takes the count from 1 to 3.
    regular.setFocus();
    QTest::keyClick(&regular, Qt::Key_Space);
    QTest::keyClick(&regular, Qt::Key_Return);
    EXPECT_EQ(pressed.count(), 3);
    // Only the left button presses, so the count has to stay at 3.
    QTest::mouseClick(&regular, Qt::RightButton);
    EXPECT_EQ(pressed.count(), 3);
}

} // namespace
} // namespace tmk
