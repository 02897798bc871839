// The three settings pages as the launch wires them, driven by QTest over a real Store and state
// file: what they write is read back by a fresh Store and decides calls.
#include "state/StoreFixture.h"

#include "app/SettingsPages.h"
#include "safety/AutoApproveWindows.h"
#include "safety/SafetyDecision.h"
#include "ui/approvals/AutoApproveMenuItems.h"
#include "ui/settings/AutoApproveSettings.h"
#include "ui/settings/RuleEditor.h"
#include "ui/settings/SafetySettings.h"
#include "ui/settings/ScheduleEditor.h"
#include "ui/shell/UpdatesSection.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

namespace tmk {
namespace {

// Three helpers let the test work the pages as a user would. They find widgets by object name and
// combo entries by visible text, so renaming either breaks the lookup here.
class SettingsE2E : public test::StoreFixture {
protected:
    // processEvents() alone does not deliver DeferredDelete events posted outside a running event
    // loop, so they are sent explicitly. The passes repeat because a handler or a destructor may
    // post further events.
    static void settle()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    // QComboBox emits activated() only for a choice made by the user, so setCurrentIndex() alone
    // would not reach a slot on that signal. The ASSERT leaves this helper, not the calling test:
    // an unknown text records a failure and the box keeps its old entry.
    static void choose(QComboBox* box, const QString& text)
    {
        const int index = box->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        box->setCurrentIndex(index);
        Q_EMIT box->activated(index);
    }
    // ASSERT macros need a void function, so a missing child is recorded with EXPECT and null is
    // returned. The search goes through all descendants, not just direct children.
    template <typename T>
    static T* child(QObject* root, const QString& name)
    {
        T* found = root->findChild<T*>(name);
        EXPECT_TRUE(found) << name.toStdString();
        return found;
    }
};

TEST_F(SettingsE2E, WhatThePagesWriteIsReadBackAndDecides)
{
    // The expected values below follow from this moment: 14:20 in Berlin gives the hour 14 for the
    // decision and 15:20 as the end of the one-hour window.
    now = QDateTime(QDate(2025, 3, 5), QTime(14, 20), QTimeZone("Europe/Berlin"));
    Store& first = open();
    Connection box = Connection::make(QStringLiteral("build-box"), ConnectionKind::Ssh);
    // Saved under this name first, because the rule sheet's connection box is later searched for
    // "build-box".
    first.upsertConnection(box);

    std::unique_ptr<QWidget> settings(appWindows::makeSettings(settingsPages(first)));
    settings->show();
    auto* tabs = child<QTabWidget>(settings.get(), QStringLiteral("settingsPages"));
    ASSERT_TRUE(tabs);
    // The steps below reach the pages by index, so the order of the tabs matters as well as their
    // number.
    ASSERT_EQ(tabs->count(), 4);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Approvals"));
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("Auto-Approve"));
    EXPECT_EQ(tabs->tabText(2), QStringLiteral("Safety Rules"));
    EXPECT_EQ(tabs->tabText(3), QStringLiteral("Updates"));
    EXPECT_NE(qobject_cast<UpdatesSection*>(tabs->widget(3)), nullptr);

    // "For 1 Hour" from the banner's menu.
    QWidget* autoPage = tabs->widget(1);
    QMenu* menu = child<QPushButton>(autoPage, QStringLiteral("bannerMenu"))->menu();
    ASSERT_TRUE(menu);
    // The menu is never popped up here, so the signal QMenu sends just before showing is emitted
    // by hand, ahead of looking up the action.
    Q_EMIT menu->aboutToShow();
    child<QAction>(menu, QStringLiteral("autoApproveOneHour"))->trigger();

    // A weekly schedule on Mondays.
    tabs->setCurrentIndex(1);
    child<QPushButton>(autoPage, QStringLiteral("addSchedule"))->click();
    auto* scheduleSheet = static_cast<AutoApproveSettings*>(autoPage)->editor();
    ASSERT_TRUE(scheduleSheet);
    child<QToolButton>(scheduleSheet, QStringLiteral("kind-weekly"))->click();
    // The click adds to the days already chosen: a new schedule starts with 1 and 7, and day 2,
    // Monday, makes it {1, 2, 7}.
    child<QToolButton>(scheduleSheet, QStringLiteral("day-2"))->click();
    QTest::keyClick(scheduleSheet, Qt::Key_Return);
    settle();

    // A Block rule for ssh_exec on the box.
    tabs->setCurrentIndex(2);
    auto* rulesPage = static_cast<SafetySettings*>(tabs->widget(2));
    child<QPushButton>(rulesPage, QStringLiteral("addRule"))->click();
    RuleEditor* ruleSheet = rulesPage->editor();
    ASSERT_TRUE(ruleSheet);
    choose(child<QComboBox>(ruleSheet, QStringLiteral("ruleAction")), QStringLiteral("Block"));
    choose(child<QComboBox>(ruleSheet, QStringLiteral("ruleConnection")), QStringLiteral("build-box"));
    QTest::keyClicks(child<QLineEdit>(ruleSheet, QStringLiteral("ruleTool")), QStringLiteral("ssh_exec"));
    QTest::keyClicks(child<QLineEdit>(ruleSheet, QStringLiteral("ruleNote")), QStringLiteral("Not on this box"));
    QTest::keyClick(ruleSheet, Qt::Key_Return);
    settle();

    // Fifteen minutes to answer.
    tabs->setCurrentIndex(0);
    choose(child<QComboBox>(tabs->widget(0), QStringLiteral("wait")), QStringLiteral("15 minutes"));
    // The pages were built over the first store, so the window is destroyed before open() is
    // called again.
    settings.reset();
    settle();

    Store& second = open();
    const SafetyDefaults defaults = second.safetyDefaults();
    EXPECT_EQ(defaults.autoApprove.manualUntil, now.addSecs(3600));
    ASSERT_EQ(defaults.autoApprove.schedules.size(), 1);
    EXPECT_EQ(defaults.autoApprove.schedules.first().kind, AutoSchedule::Kind::Weekly);
    // A std::set compares by content, so the order in which the days were chosen or saved does not
    // matter.
    EXPECT_EQ(defaults.autoApprove.schedules.first().weekdays, (std::set<int>{1, 2, 7})) << "Monday added to the new schedule's days";
    EXPECT_EQ(second.approvalTimeout(), 900);
    ASSERT_EQ(second.rules().size(), 1);
    const SafetyRule rule = second.rules().first();
    EXPECT_EQ(rule.tool, QStringLiteral("ssh_exec"));
    EXPECT_EQ(rule.connectionID, box.id);

    const SafetyDecision decision = decideToolCall(Risk::Write, Tier::Dev, false, QStringLiteral("cursor"), box.id,
                                                   QStringLiteral("ssh_exec"), second.rules(), defaults, 14, ClientMode::Standard);
    // The expected denial carries the note typed into the rule sheet, so equality shows both that
    // the saved rule matched this call and that its note survived the reload.
    EXPECT_EQ(decision, SafetyDecision::deny(QStringLiteral("Not on this box")));
    // Zone and locale are fixed so that the text does not depend on the machine: 14:20 plus one
    // hour reads "3:20 PM" on the US twelve-hour clock.
    const Calendar berlin{QTimeZone("Europe/Berlin"), QLocale(QLocale::English, QLocale::UnitedStates)};
    EXPECT_EQ(autoApproveSummary(defaults.autoApprove, now, berlin), QStringLiteral("on until 3:20 PM"));
}

} // namespace
} // namespace tmk
