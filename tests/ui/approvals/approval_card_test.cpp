/*
 * Tests the approval card in two layers. The first tests call the text helpers directly, with
 * times, previews and paths as plain values. The later ones build real cards against the fixture's
 * center, look up their parts by object name and click the buttons. A click travels from the card
 * to the center and comes back as an entry in the fixture's answers, with a stop at an owner
 * prompt when the request demands one.
 */
#include "ApprovalFixture.h"

#include "ui/approvals/ApprovalCard.h"
#include "ui/approvals/ApprovalCardTexts.h"
#include "ui/shell/IconTile.h"
#include "ui/shell/RiskBadge.h"
#include "ui/shell/Tag.h"
#include "ui/shell/Theme.h"
#include "ui/shell/TierPill.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace tmk;
namespace card = tmk::approvalCard;

namespace {

TEST(ApprovalCardTexts, Countdown)
{
    const QDateTime now(QDate(2026, 3, 2), QTime(9, 0), QTimeZone::utc());
    struct Row {
        qint64 leftMs;
        const char* text;
        bool urgent;
    };
    // Seconds are rounded down and never go below zero, and minutes do not turn into hours.
    // Urgency goes by the exact time left, not the text: 20,000 ms is still calm, 19,900 ms is
    // urgent and already reads "0:19".
    const std::vector<Row> rows{
        {125000, "2:05", false}, {20000, "0:20", false}, {19900, "0:19", true},
        {400, "0:00", true},     {-30000, "0:00", true}, {3600000, "60:00", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.leftMs);
        const card::Countdown shown = card::countdown(now.addMSecs(row.leftMs), now);
        EXPECT_EQ(shown.text, row.text);
        EXPECT_EQ(shown.urgent, row.urgent);
    }
}

TEST(ApprovalCardTexts, InputLabel)
{
    // For servers the exact tool name decides, so a longer name with the same beginning falls back
    // to "Request". For data the tool does not matter.
    EXPECT_EQ(card::inputLabel("servers", "ssh_exec"), "Command");
    EXPECT_EQ(card::inputLabel("servers", "ssh_exec_many"), "Request");
    EXPECT_EQ(card::inputLabel("data", "anything"), "SQL");
    EXPECT_EQ(card::inputLabel("web", "web_fetch"), "Request");
}

TEST(ApprovalCardTexts, PreviewBodyAndMoreRows)
{
    ApprovalPreview both;
    // A null string still fills the optional, so this side counts as present. Only a side that was
    // reset is missing, which is what makes oneSide below fall back to the table.
    both.before = QString();
    both.after = QStringLiteral("x");
    both.columns = {"id"};
    both.rows = {{"1"}};
    EXPECT_EQ(card::previewBody(both), card::PreviewBody::Diff);
    ApprovalPreview oneSide = both;
    oneSide.before.reset();
    EXPECT_EQ(card::previewBody(oneSide), card::PreviewBody::Table);
    // A table needs both columns and rows; either one alone shows nothing.
    ApprovalPreview noRows;
    noRows.columns = {"id"};
    EXPECT_EQ(card::previewBody(noRows), card::PreviewBody::None);
    ApprovalPreview noColumns;
    noColumns.rows = {{"1"}};
    EXPECT_EQ(card::previewBody(noColumns), card::PreviewBody::None);

    ApprovalPreview table;
    table.columns = {"id"};
    for (int i = 0; i < 10; ++i)
        table.rows.append({QString::number(i)});
    // The line counts affected rows beyond the ten in the table: 12 leaves 2 and 11 leaves 1, in
    // the singular. With 10 or fewer, or with no count at all, there is no line.
    const std::vector<std::pair<std::optional<qint64>, std::optional<QString>>> counts{
        {12, QStringLiteral("\u2026and 2 more rows")}, {11, QStringLiteral("\u2026and 1 more row")},
        {10, std::nullopt}, {3, std::nullopt}, {std::nullopt, std::nullopt}};
    for (const auto& [count, line] : counts) {
        table.affectedCount = count;
        EXPECT_EQ(card::moreRowsText(table), line);
    }
}

TEST(ApprovalCardTexts, ProgramLine)
{
    const QString home = QStringLiteral("/home/ana");
    EXPECT_EQ(card::programText(home + "/.local/bin/agent", home), "Program: ~/.local/bin/agent");
    // The home path must end at a folder boundary. This path starts with the same letters but
    // names a different folder, so it stays in full. The next row shows that home is shortened
    // only at the very start of the text.
    EXPECT_EQ(card::programText(home + "x/agent", home), "Program: /home/anax/agent");
    EXPECT_EQ(card::programText("/usr/bin/node /home/ana/a.js", home), "Program: /usr/bin/node /home/ana/a.js");
    EXPECT_EQ(card::programText(QString(), home), "Not verified: this name is the app's own claim.");
    // With no connection name the sentence says "this" in its place.
    EXPECT_EQ(card::alwaysAllowTooltip("Agent", ""), "Allow Agent to do this on this without asking again");
    EXPECT_EQ(card::alwaysAllowTooltip("Agent", "prod-db"), "Allow Agent to do this on prod-db without asking again");
}

class ApprovalCardTest : public ::testing::Test {
protected:
    // Sizing, showing and processing events lets the layout settle at the requested width before a
    // test looks at the parts. The card refers to the fixture's center and clock, so it must not
    // outlive the fixture.
    std::unique_ptr<ApprovalCard> make(const ApprovalRequest& request, bool compact = true, int width = 560)
    {
        auto made = std::make_unique<ApprovalCard>(request, compact, world.center,
                                                   ApprovalCard::Options{[this] { return world.now; }, home});
        made->resize(width, made->sizeHint().height());
        made->show();
        QCoreApplication::processEvents();
        return made;
    }
    // Searches the whole tree below the given widget and returns null if the name is not there, so
    // tests use it to check absence as well as presence.
    template <typename T = QWidget>
    static T* part(QWidget* in, const char* name)
    {
        return in->findChild<T*>(QString::fromUtf8(name));
    }

    test::ApprovalWorld world;
    QString home = qEnvironmentVariable("HOME");
};

TEST_F(ApprovalCardTest, PreviewAndInputParts)
{
    struct Row {
        const char* name;
        std::function<void(ApprovalRequest&)> change;
        bool diff, table, more, note, input;
    };
    ApprovalPreview full;
    full.summary = QStringLiteral("2 rows change");
    full.before = QString();
    full.after = QStringLiteral("a");
    full.columns = {"id"};
    full.rows = {{"1"}};
    const std::vector<Row> rows{
        {"diff wins over a table", [&](ApprovalRequest& r) { r.preview = full; }, true, false, false, false, true},
        {"one side falls to the table",
         [&](ApprovalRequest& r) {
             // Removing one side rules out the diff, so the table takes over. One row is shown of
             // 12 affected, so the line for the other 11 appears. The note is an empty string but
             // is set, and that is enough for its label to exist.
             r.preview = full;
             r.preview->after.reset();
             r.preview->affectedCount = 12;
             r.preview->note = QString();
         },
         false, true, true, true, true},
        {"columns without rows",
         [&](ApprovalRequest& r) {
             // The preview is set but has nothing to draw: its frame must exist while diff and
             // table are both missing.
             r.preview = ApprovalPreview{.summary = "s", .affectedCount = {}, .columns = {"id"}, .rows = {}, .before = {},
                                         .after = {}, .note = {}};
         },
         false, false, false, false, true},
        {"no input", [](ApprovalRequest& r) { r.input.clear(); }, false, false, false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ApprovalRequest request = test::ApprovalWorld::makeRequest();
        row.change(request);
        auto shown = make(request);
        EXPECT_EQ(part(shown.get(), "previewDiff") != nullptr, row.diff);
        EXPECT_EQ(part(shown.get(), "previewTable") != nullptr, row.table);
        EXPECT_EQ(part(shown.get(), "moreRows") != nullptr, row.more);
        EXPECT_EQ(part(shown.get(), "previewNote") != nullptr, row.note);
        EXPECT_EQ(part(shown.get(), "input") != nullptr, row.input);
        // The frame depends only on whether the request has a preview, not on what the preview
        // holds.
        EXPECT_EQ(part(shown.get(), "preview") != nullptr, request.preview.has_value());
    }

    ApprovalRequest undoable = test::ApprovalWorld::makeRequest();
    undoable.preview = full;
    undoable.undoable = true;
    // The temporary card lives until the end of this statement, long enough to read one text. The
    // next card is kept in a variable because two checks need it.
    EXPECT_EQ(part<Tag>(make(undoable).get(), "undoTag")->text(), "Can be undone");
    undoable.undoable = false;
    auto notUndoable = make(undoable);
    EXPECT_EQ(part<Tag>(notUndoable.get(), "undoTag")->text(), "Can't be undone");
    EXPECT_EQ(part<Tag>(notUndoable.get(), "undoTag")->color(), Theme::red());
}

// Destructive: the triangle, a red Approve and no Always allow, wide and narrow alike.
TEST_F(ApprovalCardTest, DestructiveAuthAndTier)
{
    // The narrow pass makes sure that no part gets lost when the card has less room.
    for (const int width : {560, 240}) {
        SCOPED_TRACE(width);
        ApprovalRequest request = test::ApprovalWorld::makeRequest(Risk::Destructive);
        request.requireAuth = true;
        // Without a tier there must be no pill at all; the write request at the end keeps its Prod
        // tier and shows exactly one.
        request.tier.reset();
        auto shown = make(request, false, width);
        EXPECT_EQ(part<IconTile>(shown.get(), "riskTile")->symbol(), "exclamationmark.triangle.fill");
        EXPECT_EQ(part<IconTile>(shown.get(), "riskTile")->color(), Theme::red());
        EXPECT_EQ(part(shown.get(), "alwaysAllow"), nullptr);
        QPushButton* approve = part<QPushButton>(shown.get(), "approve");
        ASSERT_NE(approve, nullptr);
        EXPECT_EQ(approve->property("tint").value<QColor>(), Theme::red());
        // The symbol comes from requireAuth, while the red tint comes from the risk. The write
        // request below has the check mark and the accent colour.
        EXPECT_EQ(approve->property("symbol").toString(), "touchid");
        ASSERT_NE(part(shown.get(), "needsPassword"), nullptr);
        EXPECT_TRUE(part(shown.get(), "needsPassword")->findChild<QLabel*>() != nullptr);
        EXPECT_EQ(shown->findChildren<TierPill*>().size(), 0);
        EXPECT_GE(shown->findChildren<RiskBadge*>().size(), 1);
        EXPECT_EQ(part<QPushButton>(shown.get(), "decline")->text(), "Decline");
    }
    auto write = make(test::ApprovalWorld::makeRequest());
    EXPECT_EQ(part<IconTile>(write.get(), "riskTile")->symbol(), "hand.raised.fill");
    EXPECT_EQ(part(write.get(), "needsPassword"), nullptr);
    EXPECT_EQ(part<QPushButton>(write.get(), "approve")->property("symbol").toString(), "checkmark");
    EXPECT_EQ(part<QPushButton>(write.get(), "approve")->property("tint").value<QColor>(), Theme::accent());
    EXPECT_EQ(write->findChildren<TierPill*>().size(), 1);
}

TEST_F(ApprovalCardTest, ProgramLineAndCountdown)
{
    ApprovalRequest request = test::ApprovalWorld::makeRequest();
    request.verifiedIdentity = home + QStringLiteral("/.local/bin/agent");
    // 21 seconds is just above the limit for urgency, so moving the clock by two seconds crosses
    // it.
    request.deadline = world.now.addSecs(21);
    auto shown = make(request);
    EXPECT_EQ(part<QLabel>(shown.get(), "program")->toolTip(), "Program: ~/.local/bin/agent");
    QLabel* countdown = part<QLabel>(shown.get(), "countdown");
    EXPECT_EQ(countdown->text(), "0:21");
    EXPECT_FALSE(countdown->property("urgent").toBool());
    world.now = world.now.addSecs(2);
    // The card reads the clock again on tick, so the label changes here and not when the clock
    // value is set.
    shown->tick();
    EXPECT_EQ(countdown->text(), "0:19");
    EXPECT_TRUE(countdown->property("urgent").toBool());
    world.now = world.now.addSecs(60);
    // Now 41 seconds past the deadline, the text stays at zero. Running out of time is the
    // center's business; the card only displays it.
    shown->tick();
    EXPECT_EQ(countdown->text(), "0:00");
    EXPECT_EQ(world.center.pending().size(), 0) << "nothing was asked for; the center was never told";

    request.verifiedIdentity.clear();
    auto unverified = make(request);
    EXPECT_EQ(part<QLabel>(unverified.get(), "program")->text(), "Not verified: this name is the app's own claim.");
}

TEST_F(ApprovalCardTest, ButtonsSendTheirAnswers)
{
    struct Row {
        const char* button;
        ApprovalAnswer answer;
    };
    const std::vector<Row> rows{
        {"decline", ApprovalAnswer::deny("Declined by the user")},
        {"alwaysAllow", ApprovalAnswer::approveAlways("You on this computer")},
        {"approve", ApprovalAnswer::approve("You on this computer")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.button);
        const ApprovalRequest request = test::ApprovalWorld::makeRequest();
        world.ask(request);
        // The card is built from the center's own copy, which carries the id the center waits on
        // and the deadline that ask filled in.
        auto shown = make(world.center.pending().first());
        QTest::mouseClick(part<QPushButton>(shown.get(), row.button), Qt::LeftButton);
        // Stops the test here if no answer arrived, because at() on the next line would throw for
        // a missing id.
        ASSERT_EQ(world.answers.count(request.id), 1u);
        EXPECT_EQ(world.answers.at(request.id), row.answer);
        EXPECT_FALSE(shown->isWorking());
    }
}

// With the owner check open every answer is greyed out; a cancelled check gives them back, and a
// card gone meanwhile is left alone.
TEST_F(ApprovalCardTest, WorkingWhileTheOwnerCheckIsOpen)
{
    ApprovalRequest request = test::ApprovalWorld::makeRequest();
    request.requireAuth = true;
    world.ask(request);
    auto shown = make(world.center.pending().first());
    QTest::mouseClick(part<QPushButton>(shown.get(), "approve"), Qt::LeftButton);
    // The click got as far as the owner check and is suspended there, so the request is neither
    // answered nor dropped.
    ASSERT_EQ(world.prompts.size(), 1u);
    EXPECT_TRUE(shown->isWorking());
    for (const char* name : {"decline", "alwaysAllow", "approve"})
        EXPECT_FALSE(part<QPushButton>(shown.get(), name)->isEnabled()) << name;
    QTest::mouseClick(part<QPushButton>(shown.get(), "decline"), Qt::LeftButton);
    EXPECT_EQ(world.answers.count(request.id), 0u) << "a disabled button sends nothing";

    // The waiting code resumes inside finish, so the card has its buttons back by the next line.
    // Cancelling is not a refusal: the request stays pending and can be answered again.
    world.prompts.back()->finish(OwnerCheck::cancelled());
    EXPECT_FALSE(shown->isWorking());
    EXPECT_EQ(world.center.pending().size(), 1);
    for (const char* name : {"decline", "alwaysAllow", "approve"})
        EXPECT_TRUE(part<QPushButton>(shown.get(), name)->isEnabled()) << name;

    QTest::mouseClick(part<QPushButton>(shown.get(), "alwaysAllow"), Qt::LeftButton);
    // The cancelled prompt is still in the list, so a second owner check makes two.
    ASSERT_EQ(world.prompts.size(), 2u);
    // The card is destroyed while its owner check is still open. Confirming afterwards must not
    // touch the dead card, yet the answer chosen on it must still reach the center, as the Always
    // allow entry shows.
    shown.reset();
    world.prompts.back()->finish(OwnerCheck::confirmed());
    ASSERT_EQ(world.answers.count(request.id), 1u);
    EXPECT_EQ(world.answers.at(request.id), ApprovalAnswer::approveAlways("You on this computer"));
}

} // namespace
