// Scenes of the auto-approve banner, the auto-approve and safety rules pages and their sheets,
// over a real Store in a private folder with a fixed clock and calendar.
#include "Scenes.h"

#include "platform/UserDefaults.h"
#include "safety/ApprovalPrefs.h"
#include "state/Store.h"
#include "support/MemoryKeyValueStore.h"
#include "ui/approvals/AutoApproveBanner.h"
#include "ui/settings/ApprovalSettings.h"
#include "ui/settings/AutoApproveSettings.h"
#include "ui/settings/RuleEditor.h"
#include "ui/settings/SafetySettings.h"
#include "ui/settings/ScheduleEditor.h"

#include <QTemporaryDir>
#include <QVBoxLayout>

namespace tmk {
namespace {

// Registers pictures of the auto-approve banner, the settings pages and the editors, each built
// from a fresh World whose store lives in a temporary folder. A scene first writes clients, rules
// or defaults into the store, then builds the widget on it, and last passes the widget through
// keep(), which ties the World's life to the picture. This fixed time, Wednesday 14:20 in Berlin,
// is the store's clock and the base for the dates in the scenes, so whether a schedule covers the
// present does not depend on the day of the run.
const QDateTime kNow(QDate(2025, 3, 5), QTime(14, 20), QTimeZone("Europe/Berlin"));

// Zone and locale are spelled out, so dates and times in the pictures do not follow the machine's
// settings.
Calendar berlin()
{
    return {QTimeZone("Europe/Berlin"), QLocale(QLocale::English, QLocale::UnitedStates)};
}

// The store one scene shows, owned by its picture's widget (deleted after the widgets in it).
struct World : QObject {
    QTemporaryDir folder;
    Store* store;

    World()
    {
        Store::Options options;
        options.dataFolder = folder.path();
        // The store's time stands still, so a grant that ends at kNow plus an hour stays exactly
        // an hour away however long rendering takes.
        options.clock = [] { return kNow; };
        options.keyValueStore = new test::MemoryKeyValueStore();
        options.syncSwitch = [] { return std::optional<bool>(false); };
        store = new Store(std::move(options), this);
    }

    // Call this once the picture holds its widgets. Qt deletes children in the order they were
    // added, so the World, added last, outlives the widgets that refer to its store. Returning the
    // same pointer lets a scene end with this call.
    QWidget* keep(QWidget* picture)
    {
        setParent(picture);
        return picture;
    }

    void apps()
    {
        int minutes = 1;
        // Qt reads a single "&" in the text of buttons and some labels as a shortcut mark, so the
        // third name shows whether a widget escapes it.
        for (const auto& [key, name] : {std::pair{QStringLiteral("cursor"), QStringLiteral("Cursor")},
                                        std::pair{QStringLiteral("claude"), QStringLiteral("Claude Desktop")},
                                        std::pair{QStringLiteral("zed"), QStringLiteral("Zed & Co")}}) {
            ClientSettings client;
            client.key = key;
            client.name = name;
            // Each client was seen a minute earlier than the one before: 14:19, 14:18 and 14:17.
            client.lastSeen = kNow.addSecs(-60 * minutes++);
            store->upsertClient(client);
        }
    }

    AutoApproveBanner::Options bannerOptions() const
    {
        AutoApproveBanner::Options options;
        options.calendar = berlin();
        // Never calls the function it is given, so no periodic refresh can change the banner while
        // its picture is taken.
        options.everyHalfMinute = [](QObject*, std::function<void()>) {};
        return options;
    }

    QWidget* banner(bool showWhenOff)
    {
        auto* picture = new QWidget;
        picture->setAutoFillBackground(true);
        picture->setFixedWidth(720);
        auto* layout = new QVBoxLayout(picture);
        layout->setContentsMargins(28, 28, 28, 28);
        // The fixed width of 720 less two margins of 28 leaves the banner 664 pixels.
        layout->addWidget(new AutoApproveBanner(*store, showWhenOff, bannerOptions(), picture));
        return keep(picture);
    }

    QWidget* autoApprovePage()
    {
        AutoApproveSettings::Options options;
        options.calendar = berlin();
        options.banner = bannerOptions();
        auto* page = new AutoApproveSettings(*store, std::move(options));
        page->resize(720, 900);
        // The renderer calls adjustSize() after showing the page, which would bring it down to its
        // size hint; the minimum keeps it at least 720 by 900.
        page->setMinimumSize(720, 900);
        return keep(page);
    }
};

// Fills the fields of every kind at once, whichever kind is asked for. Times are minutes after
// midnight, so 13 * 60 is 13:00, and 1320 to 420 runs from 22:00 over midnight to 07:00. The
// scenes count days from Sunday as 1, with {1, 7} for weekends and {2, 3, 4, 5, 6} for office
// hours, unlike QDate, where 1 is Monday.
AutoSchedule named(const QString& name, AutoSchedule::Kind kind, int from, int to, std::set<int> days)
{
    AutoSchedule s;
    s.name = name;
    s.kind = kind;
    s.fromMinute = from;
    s.toMinute = to;
    s.weekdays = std::move(days);
    s.start = kNow;
    // The dated span runs from 14:20 to 17:20 on the same day.
    s.end = kNow.addSecs(3 * 3600);
    return s;
}

// Nothing is switched on in this fresh store, hence true for showWhenOff; the other two banner
// scenes pass false.
const screens::Register bannerOff(QStringLiteral("banner-off"), [] { return (new World)->banner(true); });

const screens::Register bannerManual(QStringLiteral("banner-manual"), [] {
    auto* world = new World;
    world->store->updateSafetyDefaults([](SafetyDefaults& d) {
        // One hour ahead of the store's clock, so the manual grant is still running, until 15:20.
        d.autoApprove.manualUntil = kNow.addSecs(3600);
        // These are client keys. apps() is not called here, so the store has no client records
        // with names for them.
        d.autoApprove.apps = {QStringLiteral("cursor"), QStringLiteral("zed")};
    });
    return world->banner(false);
});

const screens::Register bannerSchedule(QStringLiteral("banner-schedule"), [] {
    auto* world = new World;
    world->store->updateSafetyDefaults([](SafetyDefaults& d) {
        // 13:00 to 18:00 covers the fixed 14:20, so the schedule is in force in the picture. Its
        // set of weekdays is empty.
        d.autoApprove.schedules = {named(QStringLiteral("afternoons"), AutoSchedule::Kind::Daily, 13 * 60, 18 * 60, {})};
        d.autoApprove.tiers = {Tier::Dev};
    });
    return world->banner(false);
});

const screens::Register autoApproveDefaults(QStringLiteral("auto-approve-settings-defaults"),
                                            [] { return (new World)->autoApprovePage(); });

const screens::Register autoApproveApps(QStringLiteral("auto-approve-settings-apps"), [] {
    auto* world = new World;
    // Adds the clients first, so that the keys chosen below belong to apps the store knows.
    world->apps();
    world->store->updateSafetyDefaults([](SafetyDefaults& d) {
        d.autoApprove.manualForever = true;
        d.autoApprove.apps = {QStringLiteral("cursor"), QStringLiteral("zed")};
        d.autoApprove.tiers = {Tier::Dev, Tier::Staging, Tier::Prod};
        d.autoApprove.schedules = {named(QStringLiteral("Quiet hours"), AutoSchedule::Kind::Daily, 1320, 420, {1, 7}),
                                   named(QStringLiteral("Weekends"), AutoSchedule::Kind::Weekly, 9 * 60, 17 * 60, {1, 7})};
        // Switches off "Weekends", the second of the two just assigned, so the page shows one
        // enabled and one disabled schedule. last() needs a list that is not empty, so this must
        // follow the assignment.
        d.autoApprove.schedules.last().enabled = false;
    });
    return world->autoApprovePage();
});

// The schedule goes straight to the editor and is not saved in the store, which has none of its
// own here.
QWidget* scheduleEditor(const AutoSchedule& schedule)
{
    auto* world = new World;
    return world->keep(new ScheduleEditor(*world->store, schedule, berlin()));
}

const screens::Register scheduleDaily(QStringLiteral("schedule-editor-daily"), [] {
    // The start, 22:00, is later than the end, 07:00, so this shows the editor with a span over
    // midnight.
    return scheduleEditor(named(QStringLiteral("Quiet hours"), AutoSchedule::Kind::Daily, 1320, 420, {1, 7}));
});
const screens::Register scheduleWeekly(QStringLiteral("schedule-editor-weekly"), [] {
    return scheduleEditor(named(QStringLiteral("Office hours"), AutoSchedule::Kind::Weekly, 9 * 60, 17 * 60, {2, 3, 4, 5, 6}));
});
const screens::Register scheduleOnce(QStringLiteral("schedule-editor-once"), [] {
    // Minutes and weekdays are passed for this kind too, while named() adds the dated start and
    // end, 14:20 and 17:20.
    return scheduleEditor(named(QStringLiteral("Release day"), AutoSchedule::Kind::Once, 1320, 420, {1, 7}));
});

const screens::Register safetyRules(QStringLiteral("safety-rules"), [] {
    auto* world = new World;
    world->apps();
    Connection prod = Connection::make(QStringLiteral("orders-prod"), ConnectionKind::Postgres);
    prod.tier = Tier::Prod;
    // The rule that blocks a tool names this connection by its id, so the connection is saved
    // before the page looks it up.
    world->store->upsertConnection(prod);
    SafetyRule allow;
    allow.clientKey = QStringLiteral("cursor");
    allow.clientName = QStringLiteral("Cursor");
    allow.tool = QStringLiteral("db_query");
    // No action is set on this rule, so it keeps the default that SafetyRule gives it.
    allow.upTo = Risk::Read;
    world->store->upsertRule(allow);
    SafetyRule block;
    block.tool = QStringLiteral("ssh_exec");
    block.connectionID = prod.id;
    block.action = RuleAction::Deny;
    // Hours, not minutes as in the schedules: 18 to 8 runs over midnight.
    block.fromHour = 18;
    block.toHour = 8;
    block.note = QStringLiteral("Not on this box");
    world->store->upsertRule(block);
    SafetyRule stale;
    // A fresh id matches no saved connection, so the page has to show a rule whose connection
    // cannot be found.
    stale.connectionID = QUuid::createUuid();
    stale.action = RuleAction::Ask;
    world->store->upsertRule(stale);
    auto* page = new SafetySettings(*world->store);
    page->setMinimumSize(720, 640);
    return world->keep(page);
});

const screens::Register ruleEditorTimed(QStringLiteral("rule-editor-timed"), [] {
    auto* world = new World;
    world->apps();
    SafetyRule rule;
    // The same key that apps() stores for Claude Desktop, so the editor can match the rule to a
    // known client. The rule itself is not saved.
    rule.clientKey = QStringLiteral("claude");
    rule.clientName = QStringLiteral("Claude Desktop");
    rule.tool = QStringLiteral("ssh_exec");
    rule.action = RuleAction::Deny;
    rule.fromHour = 18;
    rule.toHour = 8;
    rule.note = QStringLiteral("Not after hours");
    return world->keep(new RuleEditor(*world->store, rule));
});

// One announced phone and one trusted one.
class SceneDevices : public ApprovalDevices {
public:
    using ApprovalDevices::ApprovalDevices;
    QList<TrustedDevice> announced() const override
    {
        // The announced phone carries key bytes, while the trusted one below has an empty array
        // and a date 30 days back, 3 February.
        return {{QStringLiteral("b"), QStringLiteral("Anna's iPad"), QByteArrayLiteral("abc"), kNow}};
    }
    QList<TrustedDevice> trusted() const override
    {
        return {{QStringLiteral("a"), QStringLiteral("Anna's iPhone"), QByteArray(), kNow.addDays(-30)}};
    }
    // Both changes do nothing: the two lists are constants, so the page has the same devices
    // however often it asks.
    void trust(const TrustedDevice&) override {}
    void remove(const QString&) override {}
};

const screens::Register approvalSettings(QStringLiteral("approval-settings"), [] {
    auto* world = new World;
    world->apps();
    world->store->setApprovalTimeout(300);
    // Lives in the World's folder, apart from the user's own settings. It is given no parent here,
    // which is why a connection to the page's destroyed signal deletes it.
    auto* defaults = new UserDefaults(world->folder.filePath(QStringLiteral("defaults.json")));
    auto* prefs = new ApprovalPrefs(*defaults, world);
    auto* devices = new SceneDevices(world);
    ApprovalSettings::Options options;
    options.calendar = berlin();
    // Keeps the page silent: a request to play a sound ends here.
    options.play = [](const QString&) {};
    auto* page = new ApprovalSettings(*world->store, *prefs, *devices, std::move(options));
    page->setMinimumSize(720, 1180);
    // The defaults file goes with the picture.
    QObject::connect(page, &QObject::destroyed, [defaults] { delete defaults; });
    return world->keep(page);
});

} // namespace
} // namespace tmk
