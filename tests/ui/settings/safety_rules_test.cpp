// The safety rules page over a real Store: a grid cell writes its one entry, the row texts as a
// table, delete at once, and the sheet it opens. Offscreen.
#include "SettingsFixture.h"

#include "ui/settings/RuleEditor.h"
#include "ui/settings/SafetySettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using tmk::RuleAction;
using tmk::Risk;
using tmk::SafetyDefaults;
using tmk::SafetyRule;
using tmk::SafetySettings;
using tmk::SafetySettingsModel;
using tmk::Tier;

namespace {

class SafetyRules : public tmk::test::SettingsFixture {};

TEST_F(SafetyRules, AMissingEntryReadsAskAndChoosingItAddsTheEntry)
{
    // Takes out the entry under test and turns on a password option, which the comparison at the
    // end must find unchanged.
    store->updateSafetyDefaults([](SafetyDefaults& d) {
        d.staging.remove(Risk::Destructive);
        d.authForProdWrites = true;
    });
    // Forgets the save made by the setup, so the counts below cover the page alone.
    saves->clear();
    // Taken after the removal, so the expected value differs from it by one entry.
    const SafetyDefaults before = store->safetyDefaults();
    auto* page = new SafetySettings(*store);
    page->show();
    QComboBox* cell = child<QComboBox>(page, QStringLiteral("cell-staging-destructive"));
    EXPECT_EQ(cell->currentText(), QStringLiteral("Ask me"));
    EXPECT_EQ(cell->width(), 110);
    // Showing "Ask me" for a missing entry must not write that entry.
    EXPECT_EQ(saveCount(), 0);

    // Down moves from "Ask me" to the next choice and stores it. The emitted signal then passes
    // index 1 to the page without moving the box itself.
    QTest::keyClick(cell, Qt::Key_Down); // activates "Block"
    Q_EMIT cell->activated(1);           // then "Ask me" again, as chosen from the menu
    settle();
    SafetyDefaults expected = before;
    // Choosing what a missing entry already reads as still stores it: the entry is now there with
    // Ask, not removed again.
    expected.staging.insert(Risk::Destructive, RuleAction::Ask);
    EXPECT_EQ(store->safetyDefaults(), expected) << "the other tables and both password options keep their values";
    // One save for "Block" and one for "Ask me".
    EXPECT_EQ(saveCount(), 2);

    // The texts that name the password, the local row and the hint.
    EXPECT_EQ(child<QCheckBox>(page, QStringLiteral("authForProdDestructive"))->text(),
              QStringLiteral("Your password for destructive production actions"));
    EXPECT_EQ(child<QCheckBox>(page, QStringLiteral("authForProdWrites"))->text(), QStringLiteral("Your password for every production change"));
    // The row without a tier stands for calls that have no connection.
    EXPECT_EQ(SafetySettingsModel::rowTitle(std::nullopt), QStringLiteral("No connection (web, computer)"));
    EXPECT_EQ(unreachable(page), QStringList());
}

TEST_F(SafetyRules, RowTexts)
{
    // Stored before the texts are made, so its id can be shown as the name "web-1". The random id
    // in the last case matches no connection and gets the general wording.
    const tmk::Connection web = addConnection(QStringLiteral("web-1"));
    const SafetySettingsModel model(*store);
    struct Case {
        // A std::function, because one of the changes captures the connection above and a plain
        // function pointer could not hold it.
        std::function<void(SafetyRule&)> change;
        QString expected;
    };
    // The text of an untouched new rule, whose Write limit reads as "change". The hour cases add
    // to it or leave it as it is.
    const QString start = QStringLiteral("Any app \u00b7 any tool \u00b7 any connection \u00b7 up to change");
    // Hours show when both ends are set: 9 alone, as start or end, leaves the text unchanged. Hour
    // 0 counts as set and gives 0:00–23:00, and a range over midnight such as 18 to 8 is written
    // in the order given.
    const QList<Case> cases{
        {[](SafetyRule&) {}, start},
        {[](SafetyRule& r) { r.fromHour = 18; r.toHour = 8; }, start + QStringLiteral(" \u00b7 18:00\u20138:00")},
        {[](SafetyRule& r) { r.fromHour = 0; r.toHour = 23; }, start + QStringLiteral(" \u00b7 0:00\u201323:00")},
        {[](SafetyRule& r) { r.fromHour = 9; }, start},
        {[](SafetyRule& r) { r.toHour = 9; }, start},
        {[&](SafetyRule& r) {
             r.clientName = QStringLiteral("Cursor");
             r.tool = QStringLiteral("ssh_exec");
             r.connectionID = web.id;
             r.upTo = Risk::Destructive;
         },
         QStringLiteral("Cursor \u00b7 ssh_exec \u00b7 web-1 \u00b7 up to destructive")},
        {[](SafetyRule& r) { r.connectionID = QUuid::createUuid(); r.upTo = Risk::Read; },
         QStringLiteral("Any app \u00b7 any tool \u00b7 a connection not on this computer \u00b7 up to read")},
    };
    for (const Case& c : cases) {
        // A new rule for each case, so no change carries over to the next.
        SafetyRule rule = model.newRule();
        c.change(rule);
        EXPECT_EQ(model.rowText(rule), c.expected);
    }
}

TEST_F(SafetyRules, AddDeleteAndTheEmptyText)
{
    auto* page = new SafetySettings(*store);
    page->show();
    QLabel* empty = child<QLabel>(page, QStringLiteral("noRules"));
    // isVisibleTo() asks about the label's own state below the page, whether or not the page
    // itself is on screen.
    EXPECT_TRUE(empty->isVisibleTo(page));
    EXPECT_EQ(empty->text(), QStringLiteral("No rules yet. \"Always allow\" on an approval adds one here."));

    // "Add Rule", then Cancel: nothing stored.
    QTest::mouseClick(child<QPushButton>(page, QStringLiteral("addRule")), Qt::LeftButton);
    // Stops the test here if no sheet opened, since the next line sends a key to it.
    ASSERT_TRUE(page->editor());
    QTest::keyClick(page->editor(), Qt::Key_Escape);
    settle();
    // Checked after settle(), which gives the closed sheet time to go away.
    EXPECT_FALSE(page->editor());
    EXPECT_TRUE(store->rules().isEmpty());
    EXPECT_EQ(saveCount(), 0);

    // Saved unchanged: one rule, its row, the text gone.
    QTest::mouseClick(child<QPushButton>(page, QStringLiteral("addRule")), Qt::LeftButton);
    ASSERT_TRUE(page->editor());
    // Return saves the sheet as it opened, so the checks below show what a new rule holds: Allow,
    // up to Write, stamped with the fixture's clock.
    QTest::keyClick(page->editor(), Qt::Key_Return);
    settle();
    ASSERT_EQ(store->rules().size(), 1);
    // A copy, so its id can still be used after the rule has been deleted from the store.
    const SafetyRule rule = store->rules().first();
    EXPECT_EQ(rule.action, RuleAction::Allow);
    EXPECT_EQ(rule.upTo, Risk::Write);
    EXPECT_EQ(rule.updatedAt, now);
    EXPECT_FALSE(empty->isVisibleTo(page));
    EXPECT_EQ(saveCount(), 1);
    // The row's object name carries the rule's id without braces, so the rule has to be read from
    // the store before its row can be found.
    QWidget* row = child<QWidget>(page, QStringLiteral("rule-") + rule.id.toString(QUuid::WithoutBraces));
    EXPECT_EQ(child<QLabel>(row, QStringLiteral("ruleText"))->text(),
              QStringLiteral("Any app \u00b7 any tool \u00b7 any connection \u00b7 up to change"));

    // One click deletes, with no question in between.
    QTest::mouseClick(child<QAbstractButton>(row, QStringLiteral("deleteRule")), Qt::LeftButton);
    settle();
    EXPECT_TRUE(store->rules().isEmpty());
    EXPECT_TRUE(empty->isVisibleTo(page));
    EXPECT_EQ(saveCount(), 2);
    // Goes to a model directly because the row and its button are gone. An id that is not found
    // must not cause a save.
    SafetySettingsModel(*store).deleteRule(rule.id);
    EXPECT_EQ(saveCount(), 2) << "deleting the same id again changes nothing";
}

} // namespace
