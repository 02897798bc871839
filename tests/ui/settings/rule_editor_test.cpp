// The rule editor: the hours toggle and steppers, pickers for an app or connection the lists no
// longer hold, the tool name checks, and Cancel. Offscreen.
#include "SettingsFixture.h"

#include "ui/settings/RuleEditor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

using tmk::RuleEditor;
using tmk::RuleEditorModel;
using tmk::SafetyRule;

namespace {

// Opens editors on rules and reads the outcome from the store. Editors have no parent and are not
// kept by the fixture, so any still open at the end are deleted by the base TearDown.
class RuleEditorTest : public tmk::test::SettingsFixture {
protected:
    RuleEditor* openEditor(const SafetyRule& rule)
    {
        auto* editor = new RuleEditor(*store, rule);
        editor->show();
        return editor;
    }
    // Finds the stored copy by id, the one value that stays the same through edits. If there is
    // none it records a failure and returns a default rule, so the test goes on and later checks
    // may fail as a result.
    SafetyRule saved(const SafetyRule& rule)
    {
        for (const SafetyRule& r : store->rules())
            if (r.id == rule.id)
                return r;
        ADD_FAILURE() << "not stored";
        return {};
    }
};

TEST_F(RuleEditorTest, HoursToggleAndSteppers)
{
    // This local rule is never updated; it serves as the id for saved(), while the edited values
    // live in the store.
    SafetyRule rule;
    // On without touching the steppers: 18 and 8.
    RuleEditor* editor = openEditor(rule);
    EXPECT_EQ(editor->size(), QSize(480, 470));
    QCheckBox* timed = child<QCheckBox>(editor, QStringLiteral("ruleTimed"));
    // The steppers exist but stay hidden until the toggle is on, so they can be looked up by name
    // at any time.
    EXPECT_FALSE(child<QSpinBox>(editor, QStringLiteral("ruleFrom"))->isVisibleTo(editor));
    timed->click();
    EXPECT_EQ(child<QSpinBox>(editor, QStringLiteral("ruleFrom"))->text(), QStringLiteral("From 18:00"));
    EXPECT_EQ(child<QSpinBox>(editor, QStringLiteral("ruleTo"))->text(), QStringLiteral("To 8:00"));
    EXPECT_EQ(unreachable(editor), QStringList());
    child<QPushButton>(editor, QStringLiteral("ruleSave"))->click();
    // Read straight after the click with no settle(), so the save has to happen within the click
    // itself.
    EXPECT_EQ(saved(rule).fromHour, 18);
    EXPECT_EQ(saved(rule).toHour, 8);

    // Reopened: on, with its hours; a stepper moved, then the toggle off: no hours.
    editor = openEditor(saved(rule));
    EXPECT_TRUE(child<QCheckBox>(editor, QStringLiteral("ruleTimed"))->isChecked());
    QSpinBox* from = child<QSpinBox>(editor, QStringLiteral("ruleFrom"));
    EXPECT_EQ(from->value(), 18);
    QTest::keyClick(from, Qt::Key_Up);
    // The model follows each step of the spin box at once; it does not wait for Save.
    EXPECT_EQ(editor->model().rule().fromHour, 19);
    // QSpinBox limits a value to its range, so 40 becomes 23 and -3 becomes 0, the first and last
    // hours of a day.
    from->setValue(40);
    EXPECT_EQ(from->value(), 23);
    from->setValue(-3);
    EXPECT_EQ(from->value(), 0);
    // The stepper stands at 0 at this point. Switching the toggle off must drop the hours, not
    // store the number the hidden stepper still shows.
    child<QCheckBox>(editor, QStringLiteral("ruleTimed"))->click();
    QTest::keyClick(editor, Qt::Key_Return);
    settle();
    EXPECT_FALSE(saved(rule).fromHour);
    EXPECT_FALSE(saved(rule).toHour);
    // One save from the button and one from Return.
    EXPECT_EQ(saveCount(), 2);

    // Cancel after changes writes nothing.
    const SafetyRule stored = saved(rule);
    editor = openEditor(stored);
    child<QCheckBox>(editor, QStringLiteral("ruleTimed"))->click();
    // Changes a second field as well, so that Escape has both a toggle and a text to discard.
    QTest::keyClicks(child<QLineEdit>(editor, QStringLiteral("ruleNote")), QStringLiteral("no"));
    QTest::keyClick(editor, Qt::Key_Escape);
    settle();
    EXPECT_EQ(saved(rule), stored);
    EXPECT_EQ(saveCount(), 2);
}

TEST_F(RuleEditorTest, AnAppOrConnectionNoLongerListedIsKept)
{
    // Gives each picker one real entry, neither of which matches the rule, so a picker that fell
    // back to its first entry would change the rule on saving.
    addApps({QStringLiteral("cursor")});
    addConnection(QStringLiteral("db-1"));
    SafetyRule rule;
    rule.clientKey = QStringLiteral("gone-app");
    rule.clientName = QStringLiteral("Gone App");
    rule.connectionID = QUuid::createUuid();
    rule.action = tmk::RuleAction::Deny;
    RuleEditor* editor = openEditor(rule);
    EXPECT_EQ(child<QComboBox>(editor, QStringLiteral("ruleApp"))->currentIndex(), -1);
    EXPECT_EQ(child<QComboBox>(editor, QStringLiteral("ruleConnection"))->currentIndex(), -1);
    // Saves without touching the pickers. Index -1 has to mean "leave it as it is", not "any app"
    // or "any connection".
    QTest::keyClick(editor, Qt::Key_Return);
    settle();
    SafetyRule expected = rule;
    // Saving stamps the time from the fixture's clock, the one difference allowed from the rule
    // that went in.
    expected.updatedAt = now;
    EXPECT_EQ(saved(rule), expected) << "key, name and connection as they were";

    // A known app chosen: its name goes with it; "Any app": no name.
    RuleEditorModel model(saved(rule), *store);
    // "Any app" at index 0 and cursor at index 1. The missing app gets no entry of its own.
    ASSERT_EQ(model.appChoices().size(), 2);
    model.chooseApp(1);
    EXPECT_EQ(model.result().clientKey, QStringLiteral("cursor"));
    // addApps() makes the name by upper-casing the key, so "CURSOR" shows that the name came from
    // the known app and replaced "Gone App".
    EXPECT_EQ(model.result().clientName, QStringLiteral("CURSOR"));
    model.chooseApp(0);
    EXPECT_EQ(model.result().clientKey, QString());
    EXPECT_EQ(model.result().clientName, QString());
    // Index 0 is the entry for any connection, and choosing it clears the stored id.
    model.chooseConnection(0);
    EXPECT_FALSE(model.result().connectionID);
}

TEST_F(RuleEditorTest, ToolNames)
{
    struct Case {
        QString typed;
        bool allowed;
        QString stored;
    };
    // Space or a tab around the name is trimmed away, while a comma or a space inside it blocks
    // saving. An empty name is allowed and stays empty.
    const QList<Case> cases{
        {QStringLiteral("ssh_exec "), true, QStringLiteral("ssh_exec")},
        {QStringLiteral("\tdb_query"), true, QStringLiteral("db_query")},
        {QString(), true, QString()},
        {QStringLiteral("db_query, ssh_exec"), false, {}},
        {QStringLiteral("db_query,ssh_exec"), false, {}},
        {QStringLiteral("db query"), false, {}},
    };
    for (const Case& c : cases) {
        SafetyRule rule;
        rule.tool = c.typed;
        // The spaces around the note must survive: trimming applies to the tool name and not to
        // free text.
        rule.note = QStringLiteral("  kept as typed ");
        const RuleEditorModel model(rule, *store);
        EXPECT_EQ(model.canSave(), c.allowed) << c.typed.toStdString();
        // For a name that cannot be saved the result is not looked at, so those rows leave the
        // stored value empty.
        if (c.allowed) {
            EXPECT_EQ(model.result().tool, c.stored);
            EXPECT_EQ(model.result().note, rule.note);
        }
    }
    RuleEditor* editor = openEditor(SafetyRule{});
    QLabel* caption = child<QLabel>(editor, QStringLiteral("ruleToolProblem"));
    EXPECT_FALSE(caption->isVisibleTo(editor));
    QTest::keyClicks(child<QLineEdit>(editor, QStringLiteral("ruleTool")), QStringLiteral("db_query, ssh_exec"));
    EXPECT_TRUE(caption->isVisibleTo(editor));
    EXPECT_EQ(caption->text(), QStringLiteral("Name one tool, like db_query; add a rule for each tool."));
    EXPECT_FALSE(child<QPushButton>(editor, QStringLiteral("ruleSave"))->isEnabled());
    // Return is a second way to save, so it has to respect the same check as the disabled button
    // and leave the store without a rule.
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_TRUE(store->rules().isEmpty());
}

} // namespace
