// The auto-approve banner: its texts as a table, what shows on, off and by schedule, "Off"
// clearing both manual fields with one save, and an end that passes shown at the next tick.
#include "state/StoreFixture.h"

#include "ui/approvals/AutoApproveBanner.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using tmk::AutoApprove;
using tmk::AutoApproveBanner;
using tmk::Calendar;
using tmk::SafetyDefaults;
using tmk::Tier;

namespace {

// All times fall on one fixed day, in the same zone as the banner's calendar.
QDateTime berlinTime(int hour, int minute)
{
    return QDateTime(QDate(2025, 6, 10), QTime(hour, minute), QTimeZone("Europe/Berlin"));
}

TEST(AutoApproveBannerTexts, DetailAndCoverage)
{
    struct Case {
        QString label;
        std::function<void(AutoApprove&)> change;
        QString expected;
    };
    // The label's first letter is raised ("nightly" becomes "Nightly"), one app reads "app" and
    // two "apps", and an empty app list adds no such words. An empty tier list reads "no
    // environments".
    const QList<Case> cases{
        {QStringLiteral("on until you turn it off"),
         [](AutoApprove& a) { a.apps = {QStringLiteral("a"), QStringLiteral("b")}; },
         QStringLiteral("On until you turn it off \u00b7 changes on DEV, STAGING for 2 apps")},
        {QStringLiteral("on until 15:20"), [](AutoApprove& a) { a.tiers.clear(); },
         QStringLiteral("On until 15:20 \u00b7 changes on no environments")},
        {QStringLiteral("nightly"), [](AutoApprove& a) { a.apps = {QStringLiteral("a")}; },
         QStringLiteral("Nightly \u00b7 changes on DEV, STAGING for 1 app")},
        {QStringLiteral("x"),
         [](AutoApprove& a) {
             a.upTo = tmk::Risk::Read;
             // Given with Prod first and still expected as "DEV, PROD": the text has its own
             // order, whatever order the settings were written in.
             a.tiers = {Tier::Prod, Tier::Dev};
             a.includeLocal = false;
         },
         QStringLiteral("X \u00b7 reads on DEV, PROD")},
        {QStringLiteral("x"),
         [](AutoApprove& a) {
             a.upTo = tmk::Risk::Destructive;
             a.tiers = {Tier::Prod, Tier::Staging, Tier::Dev};
         },
         QStringLiteral("X \u00b7 changes and deletions on DEV, STAGING, PROD")},
    };
    for (const Case& c : cases) {
        // Each case starts from the defaults, so the expected text shows those too: the first case
        // sets only apps and still reads "changes on DEV, STAGING".
        AutoApprove settings;
        c.change(settings);
        EXPECT_EQ(AutoApproveBanner::detailText(c.label, settings), c.expected);
    }
}

// Puts banners over a real store in a shown host widget. The clock is the fixture's now, and the
// half-minute timer is replaced by a list of callbacks, so time passes for a banner only when a
// test moves now and calls tick.
class AutoApproveBannerTest : public tmk::test::StoreFixture {
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        now = berlinTime(14, 20);
        open();
    }

    // The host becomes the parent and deletes the banner, so callers must not. One test can make
    // several, and all of them follow the same store.
    AutoApproveBanner* make(bool showWhenOff)
    {
        AutoApproveBanner::Options options;
        options.calendar = {QTimeZone("Europe/Berlin"), QLocale(QLocale::English, QLocale::UnitedStates)};
        // Keeps the callback instead of starting a timer. The context object is ignored, so a
        // callback is not dropped when its banner goes; here the banners live as long as the host.
        options.everyHalfMinute = [this](QObject*, std::function<void()> tick) { ticks.append(std::move(tick)); };
        auto* banner = new AutoApproveBanner(*store, showWhenOff, std::move(options), &host);
        hostLayout->addWidget(banner);
        // A child counts as visible only while its parents are shown, so without this every
        // isVisible check would be false.
        host.show();
        return banner;
    }
    void tick()
    {
        for (const auto& t : ticks)
            t();
    }
    static QString text(AutoApproveBanner* banner, const char* name)
    {
        if (auto* label = banner->findChild<QLabel*>(QString::fromLatin1(name)))
            return label->text();
        if (auto* button = banner->findChild<QAbstractButton*>(QString::fromLatin1(name)))
            return button->text();
        return QStringLiteral("<none>");
    }
    // Asks about the button within its banner, so a hidden banner does not change the result. The
    // button must exist even when it is not shown.
    static bool offShown(AutoApproveBanner* banner)
    {
        return banner->findChild<QPushButton*>(QStringLiteral("bannerOff"))->isVisibleTo(banner);
    }

    QWidget host;
    QVBoxLayout* hostLayout = new QVBoxLayout(&host);
    QList<std::function<void()>> ticks;
};

TEST_F(AutoApproveBannerTest, OffHiddenOrGreyByPlace)
{
    AutoApproveBanner* home = make(false);
    AutoApproveBanner* screen = make(true);
    EXPECT_FALSE(home->isVisible());
    EXPECT_TRUE(screen->isVisible());
    EXPECT_EQ(text(screen, "bannerTitle"), QStringLiteral("Auto-approve is off"));
    EXPECT_EQ(text(screen, "bannerDetail"), QStringLiteral("Everything that needs your OK waits for you."));
    EXPECT_EQ(text(screen, "bannerMenu"), QStringLiteral("Turn On"));
    EXPECT_FALSE(offShown(screen));

    // Both banners already exist, and the change must reach them without a tick.
    store->updateSafetyDefaults([](SafetyDefaults& d) { d.autoApprove.manualForever = true; });
    EXPECT_TRUE(home->isVisible()) << "the home banner shows once it is on";
    EXPECT_EQ(text(home, "bannerTitle"), QStringLiteral("Auto-approve is on"));
}

TEST_F(AutoApproveBannerTest, OnByScheduleHasNoOff)
{
    store->updateSafetyDefaults([](SafetyDefaults& d) {
        tmk::AutoSchedule nightly;
        nightly.name = QStringLiteral("nightly");
        // Minutes since midnight: the schedule runs from 840 to 900, and the clock at 14:20 is
        // minute 860, so it is on.
        nightly.fromMinute = 14 * 60;
        nightly.toMinute = 15 * 60;
        d.autoApprove.schedules.append(nightly);
    });
    AutoApproveBanner* banner = make(true);
    EXPECT_EQ(text(banner, "bannerTitle"), QStringLiteral("Auto-approve is on"));
    EXPECT_EQ(text(banner, "bannerDetail"), QStringLiteral("Nightly \u00b7 changes on DEV, STAGING"));
    EXPECT_EQ(text(banner, "bannerMenu"), QStringLiteral("Change"));
    // A schedule sets neither manual field, so "Off" would have nothing to clear.
    EXPECT_FALSE(offShown(banner));
}

TEST_F(AutoApproveBannerTest, OffClearsBothManualFieldsWithOneSave)
{
    store->updateSafetyDefaults([this](SafetyDefaults& d) { d.autoApprove.manualUntil = now.addSecs(3600); });
    AutoApproveBanner* banner = make(true);
    EXPECT_TRUE(text(banner, "bannerDetail").startsWith(QStringLiteral("On until ")));
    ASSERT_TRUE(offShown(banner));
    // Created after the setup's own write, so it counts only what the click saves.
    QSignalSpy saves(store.get(), &tmk::Store::stateFileWritten);
    QTest::mouseClick(banner->findChild<QPushButton*>(QStringLiteral("bannerOff")), Qt::LeftButton);
    EXPECT_FALSE(store->safetyDefaults().autoApprove.manualUntil);
    EXPECT_FALSE(store->safetyDefaults().autoApprove.manualForever);
    EXPECT_EQ(saves.count(), 1);
    EXPECT_EQ(text(banner, "bannerTitle"), QStringLiteral("Auto-approve is off"));
    EXPECT_FALSE(offShown(banner));
}

TEST_F(AutoApproveBannerTest, AnEndThatPassesShowsAtTheNextTick)
{
    store->updateSafetyDefaults([this](SafetyDefaults& d) { d.autoApprove.manualUntil = now.addSecs(60); });
    AutoApproveBanner* home = make(false);
    ASSERT_TRUE(home->isVisible());
    // One second past the end at 60, so the banner is due to hide, but it looks at the clock again
    // only at the tick.
    now = now.addSecs(61);
    EXPECT_TRUE(home->isVisible()) << "not before the tick";
    tick();
    EXPECT_FALSE(home->isVisible());
}

} // namespace
