// The home screen offscreen: where its buttons lead, the pause button, the banner place, and
// the quick-install rows.
#include "HomeFixture.h"

#include "platform/AppInfo.h"
#include "support/FakeAIAppSetup.h"
#include "ui/shell/EventRow.h"
#include "ui/shell/HomeView.h"
#include "ui/shell/LineLimitedLabel.h"
#include "ui/shell/QuickInstallRow.h"
#include "ui/shell/WindowOpener.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace tmk::test {
namespace {

// Owns the view under test together with a fake app setup. HomeView names the fixture in this
// namespace, so the widget has to be written tmk::HomeView.
class HomeView : public HomeFixture {
protected:
    // The view goes first, because it was built on raw pointers to the fixture's objects. The
    // window opener is shared by the whole process, so it is reset too; a factory left in it could
    // refer to a finished test's locals.
    void TearDown() override
    {
        view.reset();
        WindowOpener::shared().reset();
        HomeFixture::TearDown();
    }

    // Builds the view from the fixture's present objects, so a service or data that should be
    // there from the start must be set up before the call. A second call replaces the view, and
    // the reference returned by the first is then dead.
    tmk::HomeView& show(tmk::HomeView::BannerFactory banner = {})
    {
        tmk::HomeView::Options options;
        options.model.store = store.get();
        options.model.activity = activity.get();
        options.model.approvals = approvals.get();
        options.model.router = router.get();
        options.model.service = service.get();
        options.model.undo = undo.get();
        options.model.setup = &setup;
        options.model.now = [this] { return now; };
        options.model.calendar = calendar();
        options.banner = std::move(banner);
        view = std::make_unique<tmk::HomeView>(std::move(options));
        view->resize(1100, 900);
        view->show();
        settle();
        return *view;
    }

    // Searches the current view by object name and type, and gives null if nothing matches both.
    // show() must have run first.
    template <typename T = QWidget>
    T* find(const QString& name) const
    {
        return view->findChild<T*>(name);
    }

    FakeAIAppSetup setup;
    std::unique_ptr<tmk::HomeView> view;
};

TEST_F(HomeView, RowPressOpensTheEventInActivity)
{
    // The older call is the one pressed, which shows that a row opens its own event and not simply
    // the newest.
    const QUuid first = activity->append(call(now.addSecs(-120)));
    const QUuid second = activity->append(call(now.addSecs(-60)));
    show();
    // Connected after show(), so only signals caused by the press are recorded.
    QStringList order;
    QObject::connect(router.get(), &Router::eventIDChanged, [&] { order.append(QStringLiteral("event")); });
    QObject::connect(router.get(), &Router::sectionChanged, [&] { order.append(QStringLiteral("section")); });
    auto* row = find<EventRow>(QStringLiteral("eventRow-") + first.toString(QUuid::WithoutBraces));
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row, Qt::LeftButton);
    EXPECT_EQ(order, (QStringList{QStringLiteral("event"), QStringLiteral("section")}));
    EXPECT_EQ(router->eventID(), first);
    EXPECT_EQ(router->section(), AppSection::Activity);
    EXPECT_NE(find<EventRow>(QStringLiteral("eventRow-") + second.toString(QUuid::WithoutBraces)), nullptr);
    // Two rows have a single divider between them.
    EXPECT_EQ(view->findChildren<QWidget*>(QStringLiteral("latestDivider")).size(), 1);
}

TEST_F(HomeView, ButtonsLeadToTheirSections)
{
    // Asked before the view is built, so the banner has to be visible from the start and not only
    // after a change.
    ask(QStringLiteral("waiting"));
    show();
    auto* banner = find(QStringLiteral("approvalsBanner"));
    ASSERT_TRUE(banner->isVisible());
    EXPECT_EQ(find<QLabel>(QStringLiteral("approvalsBannerText"))->text(), QStringLiteral("1 action waiting for your approval"));
    QTest::mouseClick(banner, Qt::LeftButton);
    EXPECT_EQ(router->section(), AppSection::Approvals);

    QTest::mouseClick(find<QPushButton>(QStringLiteral("openActivity")), Qt::LeftButton);
    EXPECT_EQ(router->section(), AppSection::Activity);

    // The router stands at Activity by now, so moving to Connections is a real change and gives a
    // section signal.
    QStringList order;
    QObject::connect(router.get(), &Router::sectionChanged, [&] { order.append(QStringLiteral("section")); });
    QObject::connect(router.get(), &Router::addConnectionChanged, [&] { order.append(QStringLiteral("add")); });
    auto* add = find<QPushButton>(QStringLiteral("addConnection"));
    // Visible because no connection has been saved yet.
    ASSERT_TRUE(add->isVisible());
    QTest::mouseClick(add, Qt::LeftButton);
    EXPECT_EQ(order, (QStringList{QStringLiteral("section"), QStringLiteral("add")}));
    EXPECT_EQ(router->section(), AppSection::Connections);
    EXPECT_TRUE(router->addConnection());

    // Removes both reasons for a prompt: nothing waits any longer, and a connection exists. The
    // open view must hide the banner and the first-connection card by itself, without being built
    // again.
    approvals->denyAll(QStringLiteral("gone"));
    saveConnection(QStringLiteral("prod-db"));
    settle();
    EXPECT_FALSE(banner->isVisible());
    EXPECT_FALSE(find(QStringLiteral("firstConnection"))->isVisible());
}

TEST_F(HomeView, AllAppsLinkOpensSettings)
{
    int opened = 0;
    // Stands in for the real settings window and counts how often one is built. It captures the
    // local counter by reference, so it mustn't outlive this test; TearDown clears it.
    WindowOpener::shared().setFactory(QStringLiteral("settings"), [&]() -> QWidget* {
        ++opened;
        auto* window = new QWidget;
        window->setObjectName(QStringLiteral("settings"));
        window->setAttribute(Qt::WA_DeleteOnClose);
        return window;
    });
    show();
    auto* link = find<QAbstractButton>(QStringLiteral("allAIApps"));
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->text(), QStringLiteral("All AI apps and options"));
    QTest::mouseClick(link, Qt::LeftButton);
    EXPECT_EQ(opened, 1);
    // Closing also deletes the window, because of WA_DeleteOnClose, so none is left behind for
    // later tests.
    if (QWidget* settings = WindowOpener::find(QStringLiteral("settings"), false))
        settings->close();
}

TEST_F(HomeView, PauseButtonFollowsTheStore)
{
    // The title "Your AI apps are plugged in" needs a running service, and it must exist before
    // show() copies its pointer.
    makeService();
    // Gives the pause something to decline; the single answer below is this request's.
    ask(QStringLiteral("one"));
    show();
    auto* pause = find<QPushButton>(QStringLiteral("pauseButton"));
    EXPECT_EQ(pause->text(), QStringLiteral("Pause all"));
    EXPECT_EQ(pause->toolTip(), QStringLiteral("Refuse every tool call until you resume"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("homeTitle"))->text(), QStringLiteral("Your AI apps are plugged in"));
    QTest::mouseClick(pause, Qt::LeftButton);
    settle();
    EXPECT_TRUE(store->paused());
    EXPECT_EQ(answers.size(), 1);
    // The same button object is read again, so the view must update it in place.
    EXPECT_EQ(pause->text(), QStringLiteral("Resume"));
    EXPECT_EQ(pause->toolTip(), QStringLiteral("Let AI apps use Tandemark again"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("homeTitle"))->text(), QStringLiteral("Tandemark is paused"));
    // A change made elsewhere shows too.
    store->setPaused(false);
    // The store was changed directly, without the button, so the view has to pick the change up
    // from the store.
    settle();
    EXPECT_EQ(pause->text(), QStringLiteral("Pause all"));
}

TEST_F(HomeView, BannerFactoryPlacesItsWidgetUnderTheHeader)
{
    // The factory gets the parent and gives it to its label, so Qt deletes the label along with
    // that parent.
    show([](QWidget* parent) {
        auto* banner = new QLabel(QStringLiteral("Auto-approve is on"), parent);
        banner->setObjectName(QStringLiteral("autoApproveBanner"));
        return banner;
    });
    auto* banner = find(QStringLiteral("autoApproveBanner"));
    ASSERT_NE(banner, nullptr);
    EXPECT_TRUE(banner->isVisible());
    const QWidget* header = find(QStringLiteral("homeHeader"));
    const QWidget* figures = find(QStringLiteral("homeFigures"));
    // The banner must lie wholly between the two: it starts no higher than the header's bottom
    // edge and ends no lower than the figures' top.
    EXPECT_GE(banner->y(), header->geometry().bottom());
    EXPECT_LE(banner->geometry().bottom(), figures->y());

    view.reset();
    show();
    // With no factory nothing is placed, not even an empty widget. The gap is then measured
    // exactly: QRect::bottom() is y + height - 1, hence the extra 1 taken off before comparing
    // with 22.
    EXPECT_EQ(find(QStringLiteral("autoApproveBanner")), nullptr);
    // Without it the figures follow the header at the column's spacing.
    EXPECT_EQ(find(QStringLiteral("homeFigures"))->y() - find(QStringLiteral("homeHeader"))->geometry().bottom() - 1, 22);
}

TEST_F(HomeView, EmptyLogAndNoAppsStillShowTheCards)
{
    show();
    // An empty log has a widget of its own in place of rows. The install card and its link stay
    // visible even with no app to list.
    EXPECT_NE(find(QStringLiteral("latestEmpty")), nullptr);
    EXPECT_TRUE(view->findChildren<QuickInstallRow*>().isEmpty());
    EXPECT_TRUE(find(QStringLiteral("quickInstallCard"))->isVisible());
    EXPECT_TRUE(find(QStringLiteral("allAIApps"))->isVisible());
}

// Tests the row on its own, without a home view. From here on the plain name means this fixture,
// which is why the tests below write tmk::QuickInstallRow, while the test above still means the
// widget.
class QuickInstallRow : public HomeFixture {
protected:
    // Makes a real folder and points the target at it, so that the app counts as present.
    AIClientTarget present(const QString& id)
    {
        const QString path = folder.filePath(QStringLiteral("apps/") + id);
        QDir().mkpath(path);
        AIClientTarget target = FakeAIAppSetup::target(id, path);
        target.name = QStringLiteral("Codex");
        return target;
    }

    FakeAIAppSetup setup;
};

TEST_F(QuickInstallRow, PresentEntryShowsAddedOnceShown)
{
    const AIClientTarget target = present(QStringLiteral("codex"));
    // The entry exists before the row does, so the row must learn of it by asking the setup.
    setup.installed.insert(target.id);
    tmk::QuickInstallRow row(target, setup);
    row.resize(300, 40);
    row.show();
    EXPECT_TRUE(row.added());
    EXPECT_TRUE(row.findChild<QWidget*>(QStringLiteral("added"))->isVisible());
    EXPECT_FALSE(row.findChild<QPushButton*>(QStringLiteral("add"))->isVisible());
    // Showing a row may only read the state; it must never install anything.
    EXPECT_TRUE(setup.callsOf(QStringLiteral("install")).isEmpty());
}

// Runs a failed attempt and a successful one on the same row, to show that the error from the
// first doesn't stick.
TEST_F(QuickInstallRow, FailureKeepsAddAndLaterSuccessClearsIt)
{
    const AIClientTarget target = present(QStringLiteral("codex"));
    // Long enough to need more than two lines at this row's width, so that the limit has something
    // to cut.
    const QString failure = QStringLiteral("The configuration file ~/.codex/config.toml is not plain TOML, so Tandemark left it "
                                           "alone. Add the entry by hand or fix the file, then try again; nothing was changed.");
    // The fake fails for this target until the entry is cleared.
    setup.failures.insert(target.id, failure);
    tmk::QuickInstallRow row(target, setup);
    row.resize(300, 80);
    row.show();
    auto* add = row.findChild<QPushButton*>(QStringLiteral("add"));
    QTest::mouseClick(add, Qt::LeftButton);
    EXPECT_FALSE(row.added());
    // The button stays so that the user can try again.
    EXPECT_TRUE(add->isVisible());
    auto* error = row.findChild<LineLimitedLabel*>(QStringLiteral("installError"));
    ASSERT_TRUE(error->isVisible());
    // text() keeps the whole message; only the lines that are laid out get shortened.
    EXPECT_EQ(error->text(), failure);
    const QStringList lines = error->lines(error->width());
    EXPECT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.last().endsWith(QChar(0x2026)));
    // Allows two lines of text plus one pixel for rounding.
    EXPECT_LE(error->heightForWidth(error->width()), 2 * QFontMetrics(error->font()).lineSpacing() + 1);

    setup.failures.clear();
    QTest::mouseClick(add, Qt::LeftButton);
    EXPECT_TRUE(row.added());
    EXPECT_FALSE(row.error().has_value());
    EXPECT_FALSE(error->isVisible());
    EXPECT_TRUE(row.findChild<QWidget*>(QStringLiteral("added"))->isVisible());

    const QList<FakeAIAppSetup::Call> installs = setup.callsOf(QStringLiteral("install"));
    // The failed attempt counts as a call too, so there are two, and both must carry the path that
    // commandPath() gives.
    ASSERT_EQ(installs.size(), 2);
    for (const FakeAIAppSetup::Call& call : installs) {
        EXPECT_EQ(call.commandPath, commandPath());
        EXPECT_FALSE(call.commandPath.startsWith(QStringLiteral("/Applications")));
        EXPECT_FALSE(call.commandPath.isEmpty());
    }
}

// The added state isn't fixed when the row is made: each time the row is shown it asks the setup
// again.
TEST_F(QuickInstallRow, ShownAgainReadsTheEntryAgain)
{
    const AIClientTarget target = present(QStringLiteral("codex"));
    setup.installed.insert(target.id);
    tmk::QuickInstallRow row(target, setup);
    row.show();
    EXPECT_TRUE(row.added());
    row.hide();
    setup.installed.clear(); // removed elsewhere
    // Nothing told the row that the entry was gone, so this second show is what makes it look.
    row.show();
    EXPECT_FALSE(row.added());
    EXPECT_TRUE(row.findChild<QPushButton*>(QStringLiteral("add"))->isVisible());
}

} // namespace
} // namespace tmk::test
