/*
 * Runs the status bar controller against a fake tray, a clock that the test moves by hand and a
 * timer that fires only when the test calls it. FakeTray writes what the controller does into the
 * fixture's log and can send the activation signal back. The fixture keeps the log and counters
 * outside the tray, so they can still be read after the controller has dropped one tray and made
 * another. Store and approval changes then go in through the base fixture, and the resulting icon,
 * menu and popover are checked.
 */
#include "ShellFixture.h"

#include "state/AutoApprove.h"
#include "ui/shell/StatusBarController.h"
#include "ui/shell/TrayBackend.h"

#include <QAction>
#include <QRegularExpression>
#include <QMenu>
#include <QWidget>

namespace tmk {
namespace {

// A tray that records what the controller did to it.
class FakeTray : public TrayBackend {
public:
    // Counts constructions through a pointer, because the total has to outlast any single tray.
    FakeTray(bool tray, int* made, QStringList* log) : m_tray(tray), m_log(log) { ++*made; }
    bool available() const override { return m_tray; }
    void show() override { m_log->append("show"); }
    void hide() override { m_log->append("hide"); }
    void setIcon(const QString& symbol, const QIcon& icon) override
    {
        // A missing icon is marked in the log, so that a symbol which resolves to no image can be
        // found at the end of the icon test.
        m_log->append("icon " + symbol + (icon.isNull() ? " (none)" : ""));
    }
    void setToolTip(const QString& text) override { m_log->append("tooltip " + text); }
    void setContextMenu(QMenu* menu) override { m_log->append(menu ? "menu" : "no menu"); }
    QRect geometry() const override { return {}; }
    // Stands in for the user's click on the tray item.
    void click() { Q_EMIT activated(); }

private:
    bool m_tray;
    QStringList* m_log;
};

class Tray : public test::ShellFixture {
protected:
    // Pass false to imitate a desktop that has no tray.
    std::unique_ptr<StatusBarController> make(bool trayThere = true)
    {
        StatusBarController::Options options;
        options.store = store.get();
        options.approvals = approvals.get();
        options.makeBackend = [this, trayThere] {
            auto tray = std::make_unique<FakeTray>(trayThere, &made, &log);
            // A plain pointer to the newest tray, which the controller owns. Use it only while
            // that tray is still shown, as hiding the item leads to a new one the next time.
            last = tray.get();
            return tray;
        };
        // Read again at each call, so assigning to the member moves the controller's clock.
        options.now = [this] { return now; };
        options.calendar = Calendar{QTimeZone("Europe/Berlin"), QLocale(QLocale::English, QLocale::UnitedStates)};
        // The callback is kept and not scheduled, so time-driven updates happen exactly when a
        // test calls tick.
        options.every30Seconds = [this](QObject*, std::function<void()> t) { tick = std::move(t); };
        options.quit = [this] { ++quits; };
        return std::make_unique<StatusBarController>(std::move(options));
    }

    QStringList icons() const { return log.filter(QRegularExpression("^icon ")); }

    QDateTime now = QDateTime(QDate(2026, 12, 23), QTime(12, 0), QTimeZone("Europe/Berlin"));
    int made = 0;
    int quits = 0;
    QStringList log;
    FakeTray* last = nullptr;
    std::function<void()> tick;
};

TEST_F(Tray, IconFollowsPendingPausedAndAutoApprove)
{
    auto controller = make();
    controller->start(true);
    EXPECT_EQ(controller->iconSymbol(), "powerplug.portrait.fill");
    // Auto-approve for ten minutes from now.
    SafetyDefaults defaults = store->safetyDefaults();
    // Runs until 12:10:00 on the fixture's clock, which starts at 12:00.
    defaults.autoApprove.manualUntil = now.addSecs(600);
    store->setSafetyDefaults(defaults);
    EXPECT_EQ(controller->iconSymbol(), "bolt.shield.fill");
    store->setPaused(true);
    EXPECT_EQ(controller->iconSymbol(), "powerplug");
    // The steps up to here and below show the ranking: a waiting request beats paused, paused
    // beats auto-approve, and auto-approve beats the plain plug.
    const ApprovalRequest waiting = ask("waiting");
    EXPECT_EQ(controller->iconSymbol(), "exclamationmark.shield.fill");
    approvals->resolve(waiting.id, ApprovalAnswer::deny("no"));
    settle();
    EXPECT_EQ(controller->iconSymbol(), "powerplug");
    store->setPaused(false);
    EXPECT_EQ(controller->iconSymbol(), "bolt.shield.fill");
    // The window ends with nothing else changing: the next tick shows the plain plug.
    now = now.addSecs(601);
    // The clock now reads 12:10:01, one second past the window, but nothing has told the
    // controller, so the old icon stays until the tick.
    EXPECT_EQ(controller->iconSymbol(), "bolt.shield.fill");
    // Calling an empty std::function throws, so the test stops here if no timer was registered.
    ASSERT_TRUE(tick);
    tick();
    EXPECT_EQ(controller->iconSymbol(), "powerplug.portrait.fill");
    for (const QString& line : icons())
        EXPECT_FALSE(line.endsWith("(none)")) << line.toStdString();
}

TEST_F(Tray, OneItemAtATimeAndNoneWithoutATray)
{
    auto controller = make();
    QWidget popover(nullptr, Qt::Popup);
    controller->setPopover(&popover);
    controller->start(true);
    controller->setVisible(true);
    // start(true) already made the item, so asking for it again must not make a second.
    EXPECT_EQ(made, 1);
    EXPECT_TRUE(log.contains("tooltip Tandemark"));
    last->click();
    EXPECT_TRUE(popover.isVisible());
    controller->setVisible(false);
    EXPECT_FALSE(popover.isVisible());
    EXPECT_FALSE(controller->hasItem());
    controller->setVisible(true);
    // Showing the item again builds a new tray, and its icon has to be set afresh, which the next
    // check covers.
    EXPECT_EQ(made, 2);
    EXPECT_EQ(controller->iconSymbol(), "powerplug.portrait.fill");

    auto bare = make(false);
    bare->start(true);
    EXPECT_FALSE(bare->hasItem());
    EXPECT_EQ(bare->iconSymbol(), "");
}

TEST_F(Tray, ContextMenu)
{
    auto controller = make();
    controller->start(true);
    QStringList texts;
    for (QAction* action : controller->contextMenu()->actions())
        if (!action->isSeparator())
            texts << action->text();
    EXPECT_EQ(texts, QStringList({"Open Tandemark", "Pause All AI Apps", "Quit Tandemark"}));
    const ApprovalRequest waiting = ask("waiting");
    // Position 1 is the pause item. The index counts separators too, which the list of texts above
    // leaves out, so a separator added before it would shift this.
    controller->contextMenu()->actions()[1]->trigger();
    settle();
    EXPECT_TRUE(store->paused());
    EXPECT_EQ(answers.value(waiting.id), ApprovalAnswer::deny("Tandemark was paused."));
    EXPECT_EQ(controller->contextMenu()->actions()[1]->text(), "Resume AI Apps");
    controller->contextMenu()->actions().last()->trigger();
    EXPECT_EQ(quits, 1);
}

TEST_F(Tray, NothingFiresAfterTheControllerIsGone)
{
    auto controller = make();
    controller->start(true);
    // The store and approvals live on and still announce changes; a connection left behind by the
    // controller would run on a deleted object in the lines below.
    controller.reset();
    store->setPaused(true);
    ask("after");
    SUCCEED();
}

} // namespace
} // namespace tmk
