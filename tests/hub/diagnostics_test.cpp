// Diagnostics, the saved file, the support mails and the reveal in the file manager, with an
// injected system description, clock, locale and time zone.
#include "state/StoreFixture.h"
#include "support/FakeFileChooser.h"
#include "support/PrivateBus.h"
#include "support/RecordingRelay.h"

#include "activity/ActivityLog.h"
#include "hub/Support.h"
#include "platform/AppInfo.h"
#include "platform/DesktopServices.h"
#include "tools/PlugInfo.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QTest>
#include <QUrlQuery>

using tmk::ActivityEvent;
using tmk::Connection;
using tmk::ConnectionKind;
namespace Support = tmk::Support;

namespace {

// Checks the text that support features hand out, and above all that it carries no content of the
// user's calls. The fixture installs fakes for the file chooser and the desktop and gives Support
// an environment with a fixed clock, locale and time zone; the tests then change the store or the
// fixture's fields and compare the text, the saved file or the recorded URLs. These hooks are
// shared by the whole process, so they are taken out again after each test. The last test needs no
// fixture: it sends a real reveal over a private bus to a fake file manager.
class RecordingDesktop : public tmk::DesktopServices {
public:
    void openUrl(const QUrl& url) override { urls << url.toString(QUrl::FullyEncoded); }
    void reveal(const QString& path) override { revealed << path; }
    QStringList urls;
    QStringList revealed;
};

// The environment's functions read system, socket and http when they are called, so a test can
// change these fields after SetUp and see the new values in the next text. Store and activity log
// are passed as raw pointers instead, and whoever replaces either object has to set a new
// environment.
class Diagnostics : public tmk::test::StoreFixture {
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        open();
        store->setRelay(&relay);
        activity = std::make_unique<tmk::ActivityLog>(tmk::ActivityLog::Options{root.filePath(QStringLiteral("Activity")), {}, {}});
        chooser = std::make_shared<tmk::test::FakeFileChooser>();
        tmk::FileChooser::install(chooser);
        desktop = std::make_shared<RecordingDesktop>();
        tmk::DesktopServices::setShared(desktop);
        Support::Environment env;
        env.store = store.get();
        env.activity = activity.get();
        env.system = [this] { return system; };
        env.locale = QLocale(QLocale::English, QLocale::UnitedStates);
        env.timeZone = QTimeZone("America/New_York");
        // Five to one at night in UTC is still 7:55 PM on the day before in New York. The two
        // dates differ on purpose of the checks below: the saved file's heading shows 12/26/26,
        // its proposed name 2026-12-27.
        env.clock = [] { return QDateTime(QDate(2026, 12, 27), QTime(0, 55, 4), Qt::UTC); };
        env.socketRunning = [this] { return socket; };
        env.httpRunning = [this] { return http; };
        Support::setEnvironment(env);
    }
    void TearDown() override
    {
        // The environment goes first, because it points at the activity log and the store that are
        // destroyed after it.
        Support::setEnvironment({});
        tmk::DesktopServices::setShared(nullptr);
        tmk::FileChooser::install(nullptr);
        activity.reset();
        StoreFixture::TearDown();
    }
    // Positions count from 0, so the connections are at 4 and the sync folder at 8.
    QStringList lines() const { return Support::diagnosticsText().split(QLatin1Char('\n')); }

    tmk::test::RecordingRelay relay;
    std::unique_ptr<tmk::ActivityLog> activity;
    std::shared_ptr<tmk::test::FakeFileChooser> chooser;
    std::shared_ptr<RecordingDesktop> desktop;
    // The shift is done in 64 bits since 16 GB, 17179869184 bytes, does not fit an int.
    tmk::SystemInfo system{QStringLiteral("ThinkPad X1 Carbon Gen 11"), QStringLiteral("Debian GNU/Linux 12 (bookworm)"),
                           QStringLiteral("6.1.0-18-amd64"), 8, 16LL << 30};
    bool socket = true;
    bool http = false;
};

// Set during static initialisation, so appVersion() has to work before any test has been set up.
const QString version = tmk::appVersion();

// The whole text is compared at once, which fixes the order of the lines, the separators and the
// missing line break at the end.
TEST_F(Diagnostics, TheNineLines)
{
    EXPECT_EQ(Support::diagnosticsText(),
              QStringLiteral("App: Tandemark ") + version + QStringLiteral(" (build ") + tmk::buildNumber() + QStringLiteral(")\n"
              "System: Debian GNU/Linux 12 (bookworm) \u00B7 Kernel: 6.1.0-18-amd64\n"
              "Computer: ThinkPad X1 Carbon Gen 11 \u00B7 8 cores \u00B7 16 GB\n"
              "Language: en_US \u00B7 Time zone: America/New_York\n"
              "Connections: none\n"
              "Plugs on: servers, data, cache, search, storage, web, files, network, devops, jobs, memory, proxy\n"
              "AI apps seen: 0 \u00B7 Paused: no\n"
              "Local socket: running \u00B7 Local URL: off\n"
              "Sync folder: Syncing through the sync folder"));
    EXPECT_EQ(tmk::buildNumber(), QStringLiteral("1")) << "no build number set in this build";
}

// Each case opens a store, makes one change and compares one line by its position. The line count
// is checked as well, so a change may neither add nor drop a line.
TEST_F(Diagnostics, LinesFollowTheState)
{
    struct Case {
        const char* name;
        std::function<void(Diagnostics&)> change;
        int line;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"counts by kind, tombstones left out, sorted as text",
         [this](Diagnostics&) {
             // The two Postgres entries share a name but count separately, and the deleted SSH
             // entry does not count, which leaves 1 SSH.
             for (int i = 0; i < 2; ++i)
                 store->upsertConnection(Connection::make(QStringLiteral("pg"), ConnectionKind::Postgres));
             store->upsertConnection(Connection::make(QStringLiteral("ssh"), ConnectionKind::Ssh));
             const Connection gone = Connection::make(QStringLiteral("gone"), ConnectionKind::Ssh);
             store->upsertConnection(gone);
             store->deleteConnection(gone.id);
         },
         4, "Connections: 1 SSH, 2 Postgres"},
        {"ten sort before two",
         [this](Diagnostics&) {
             // As text "10 SSH" comes before "2 Redis", because "1" sorts before "2"; by rising
             // number it would be the other way round. The case above rules out falling numbers,
             // since there 1 comes before 2.
             for (int i = 0; i < 10; ++i)
                 store->upsertConnection(Connection::make(QStringLiteral("s"), ConnectionKind::Ssh));
             for (int i = 0; i < 2; ++i)
                 store->upsertConnection(Connection::make(QStringLiteral("r"), ConnectionKind::Redis));
         },
         4, "Connections: 10 SSH, 2 Redis"},
        {"a switched-off plug is missing",
         [this](Diagnostics&) { store->setDisabledPlugs({QStringLiteral("web"), QStringLiteral("servers")}); }, 5,
         "Plugs on: data, cache, search, storage, files, network, devops, jobs, memory, proxy"},
        {"every plug off",
         [this](Diagnostics&) {
             // Built from PlugInfo::all() so that a new plug is switched off here too. The label
             // then stands alone, with its trailing space.
             QSet<QString> all;
             for (const tmk::PlugInfo& p : tmk::PlugInfo::all())
                 all << p.id;
             store->setDisabledPlugs(all);
         },
         5, "Plugs on: "},
        {"apps and the pause",
         [this](Diagnostics&) {
             // The client's name goes into the store but only the number of apps may show; the
             // loop below looks for "Claude" in the text.
             store->recordClient(tmk::MCPClient{QStringLiteral("Claude Code"), QStringLiteral("1"), {}});
             store->setPaused(true);
         },
         6, "AI apps seen: 1 \u00B7 Paused: yes"},
        {"no service", [this](Diagnostics&) { socket = false; http = true; }, 7, "Local socket: stopped \u00B7 Local URL: on"},
        {"no model name, odd memory",
         [this](Diagnostics&) {
             // An empty model name leaves its place empty, hence the two spaces after "Computer:"
             // in the expected line.
             system.productName.clear();
             // 3 * 2^29 is 1610612736 bytes, one and a half times 2^30, so the amount has to be
             // shown with a fraction.
             system.memoryBytes = 3LL << 29;
         },
         2, "Computer:  \u00B7 8 cores \u00B7 1.5 GB"},
        {"the relay's status as it stands", [this](Diagnostics&) { relay.setStatus(QStringLiteral("Not connected yet")); }, 8,
         "Sync folder: Not connected yet"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The store is opened again for each case, so the relay and the environment, with its
        // pointer to the store, are set again before the change is made.
        open();
        store->setRelay(&relay);
        Support::Environment env;
        env.store = store.get();
        env.activity = activity.get();
        env.system = [this] { return system; };
        env.locale = QLocale(QLocale::English, QLocale::UnitedStates);
        env.timeZone = QTimeZone("America/New_York");
        env.socketRunning = [this] { return socket; };
        env.httpRunning = [this] { return http; };
        Support::setEnvironment(env);
        c.change(*this);
        const QStringList all = lines();
        // Has to stop the test, since the next line indexes into the list.
        ASSERT_EQ(all.size(), 9);
        EXPECT_EQ(all[c.line], QString::fromUtf8(c.text));
        EXPECT_FALSE(Support::diagnosticsText().contains(QLatin1String("Claude")));
        // Reset for the next case.
        QFile::remove(statePath());
        // These fields belong to the fixture and outlive the store, so they are put back by hand.
        // A new case that changes another field needs its reset here, or the cases after it see
        // the change.
        system.productName = QStringLiteral("ThinkPad X1 Carbon Gen 11");
        system.memoryBytes = 16LL << 30;
        socket = true;
        http = false;
        relay.setStatus(QStringLiteral("Syncing through the sync folder"));
    }
}

// Connection name, title, input and output are filled with text that must never reach a
// diagnostics line, so each event made here also tests the filter. The start time moves on by i
// seconds, which gives events a clear order.
ActivityEvent event(int i, ActivityEvent::Status status, std::optional<tmk::Tier> tier, QString detail)
{
    ActivityEvent e;
    e.startedAt = QDateTime(QDate(2026, 12, 26), QTime(19, 55, 4), Qt::UTC).addSecs(i);
    e.clientName = QStringLiteral("Claude Code");
    e.plug = QStringLiteral("data");
    e.tool = QStringLiteral("db_query");
    e.status = status;
    e.tier = tier;
    e.detail = std::move(detail);
    e.connectionName = QStringLiteral("orders-db");
    e.input = QStringLiteral("SELECT secret FROM users");
    e.output = QStringLiteral("hunter2");
    e.title = QStringLiteral("Query orders-db");
    return e;
}

// Tier and detail appear only when present, without an empty separator. A failed call loses its
// detail, because an error message can quote data, as "hunter2" does here; a denied call keeps its
// detail.
TEST_F(Diagnostics, ActivityLinesCarryNoContent)
{
    // The denied case below expects 200 of these 500 characters, with no mark for the cut.
    const QString longDetail(500, QLatin1Char('x'));
    struct Case {
        ActivityEvent e;
        QString line;
    };
    const std::vector<Case> cases = {
        {event(0, ActivityEvent::Status::Done, std::nullopt, {}),
         QStringLiteral("2026-12-26T19:55:04Z \u00B7 Claude Code \u00B7 data/db_query \u00B7 done")},
        {event(0, ActivityEvent::Status::Failed, tmk::Tier::Prod, QStringLiteral("ERROR: relation \"users\" holds 'hunter2'")),
         QStringLiteral("2026-12-26T19:55:04Z \u00B7 Claude Code \u00B7 data/db_query \u00B7 failed \u00B7 prod")},
        {event(0, ActivityEvent::Status::Denied, tmk::Tier::Staging, longDetail),
         QStringLiteral("2026-12-26T19:55:04Z \u00B7 Claude Code \u00B7 data/db_query \u00B7 denied \u00B7 staging \u00B7 ")
             + QString(200, QLatin1Char('x'))},
        {event(0, ActivityEvent::Status::Denied, std::nullopt, QStringLiteral("Blocked by your rule: no prod writes")),
         QStringLiteral("2026-12-26T19:55:04Z \u00B7 Claude Code \u00B7 data/db_query \u00B7 denied \u00B7 Blocked by your rule: no prod writes")},
        {event(0, ActivityEvent::Status::Undone, tmk::Tier::Dev, {}),
         QStringLiteral("2026-12-26T19:55:04Z \u00B7 Claude Code \u00B7 data/db_query \u00B7 undone \u00B7 dev")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Support::activityLine(c.e), c.line);
}

// With 450 events numbered 0 to 449, the newest 300 are 449 down to 150.
TEST_F(Diagnostics, TheSavedFileHoldsThe300NewestAndIsRevealed)
{
    for (int i = 0; i < 450; ++i)
        activity->append(event(i, ActivityEvent::Status::Done, tmk::Tier::Dev, {}));
    const QString path = root.filePath(QStringLiteral("diag.txt"));
    // The chooser's first answer is a cancelled dialog, the second a path, so the first save must
    // reveal nothing.
    chooser->answers = {std::nullopt, path};
    QCoro::waitFor(Support::saveDiagnostics());
    EXPECT_TRUE(desktop->revealed.isEmpty()) << "cancelled";
    QCoro::waitFor(Support::saveDiagnostics());
    // The cancelled dialog was recorded too, which is why the real save is at index 1.
    ASSERT_EQ(chooser->saves.size(), 2);
    EXPECT_EQ(chooser->saves[1].proposedName, QStringLiteral("Tandemark Diagnostics 2026-12-27.txt"));
    EXPECT_EQ(desktop->revealed, QStringList{path});

    const QString text = QString::fromUtf8(readFile(path));
    const QString head = QStringLiteral("Tandemark diagnostics \u00B7 12/26/26, 7:55 PM\n"
                                        "Nothing secret is included: no passwords, keys, SQL, commands or output.\n\n")
        + Support::diagnosticsText() + QStringLiteral("\n\nRecent calls (newest first, without their content):\n");
    // The calls are cut off by the length of the heading, so a wrong heading has to end the test
    // here.
    ASSERT_TRUE(text.startsWith(head)) << text.left(300).toStdString();
    const QStringList calls = text.mid(head.size()).split(QLatin1Char('\n'));
    // A line break after the last call would give an empty 301st piece, so this also checks that
    // the file ends without one.
    ASSERT_EQ(calls.size(), 300);
    EXPECT_EQ(calls.first(), Support::activityLine(event(449, ActivityEvent::Status::Done, tmk::Tier::Dev, {})));
    EXPECT_EQ(calls.last(), Support::activityLine(event(150, ActivityEvent::Status::Done, tmk::Tier::Dev, {})));
    // Each of the 450 events carried these words in its name, title, input or output.
    for (const char* secret : {"orders-db", "SELECT", "hunter2"})
        EXPECT_FALSE(text.contains(QLatin1String(secret))) << secret;

    // With no event the text ends at the heading's line break.
    activity = std::make_unique<tmk::ActivityLog>(tmk::ActivityLog::Options{root.filePath(QStringLiteral("Empty")), {}, {}});
    // Replacing the log destroyed the one the environment pointed to, so a new environment is
    // needed before the text is built. Locale, time zone and clock can stay unset because only the
    // ending is compared.
    Support::Environment env;
    env.store = store.get();
    env.activity = activity.get();
    env.system = [this] { return system; };
    Support::setEnvironment(env);
    EXPECT_TRUE(Support::diagnosticsFileText().endsWith(QStringLiteral("without their content):\n")));
}

// Both mails are opened as mailto URLs, which the recording desktop keeps in fully encoded form,
// so the escapes can be compared letter by letter.
TEST_F(Diagnostics, TheTwoMails)
{
    Support::sendFeedback();
    Support::reportBug();
    ASSERT_EQ(desktop->urls.size(), 2);
    // The version is escaped the same way as in the URL, so the test holds for versions with
    // characters that need it.
    const QString subjectVersion = QString::fromLatin1(QUrl::toPercentEncoding(version));
    EXPECT_EQ(desktop->urls[0],
              QStringLiteral("mailto:") + Support::supportAddress() + QStringLiteral("?subject=Feedback%20-%20Tandemark%20v") + subjectVersion
                  + QStringLiteral("&body=Hi%20Tandemark%20team%2C%0A%0A%28What%20you%20like%2C%20what%27s%20missing%2C%20"
                                   "what%20would%20make%20Tandemark%20better%20for%20you.%29%0A%0A"));
    const QString bug = desktop->urls[1];
    EXPECT_TRUE(bug.startsWith(QStringLiteral("mailto:") + Support::supportAddress() + QStringLiteral("?subject=Bug%20found%20-%20Tandemark%20v")
                               + subjectVersion + QStringLiteral("&body=What%20happened%3A%0A%0A%0AWhat%20I%20expected")));
    // %E2%80%94 is the UTF-8 form of one em dash; three of them and a line break divide the user's
    // part from the details.
    EXPECT_TRUE(bug.contains(QStringLiteral("%E2%80%94%E2%80%94%E2%80%94%0AThe%20details%20below")));
    // Comparing the whole encoded text at the end shows that the diagnostics were neither
    // shortened nor followed by anything.
    EXPECT_TRUE(bug.endsWith(QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("\n\n") + Support::diagnosticsText()))));
    EXPECT_TRUE(bug.endsWith(QStringLiteral("Sync%20folder%3A%20Syncing%20through%20the%20sync%20folder")));
    // A body with "&" and "=" stays one query value.
    EXPECT_EQ(QUrlQuery(Support::mailURL(QStringLiteral("a&b=c"), QStringLiteral("x+y")).query()).queryItemValue(
                  QStringLiteral("subject"), QUrl::FullyDecoded),
              QStringLiteral("a&b=c"));
    EXPECT_EQ(Support::helpURL().toString(), Support::siteURL().toString() + QStringLiteral("/help"));
    EXPECT_EQ(Support::privacyURL().toString(), Support::siteURL().toString() + QStringLiteral("/privacy"));
    EXPECT_EQ(Support::termsURL().toString(), Support::siteURL().toString() + QStringLiteral("/terms"));
}

// org.freedesktop.FileManager1 as a file manager offers it, recording each ShowItems.
class FakeFileManager : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QList<QStringList> shown;
    QStringList signatures;
public Q_SLOTS:
    void ShowItems(const QStringList& uris, const QString&)
    {
        shown << uris;
        // message() is only meaningful during a call that came over D-Bus, so the signature is
        // taken inside the slot.
        signatures << message().signature();
    }
};

// Sender and receiver are two named connections of this one process, so the call really crosses
// the bus and its signature can be checked.
TEST(DiagnosticsReveal, OneShowItemsCallOnThePrivateBus)
{
    tmk::test::PrivateBus bus;
    ASSERT_TRUE(bus.problem().isEmpty()) << bus.problem().toStdString();
    FakeFileManager manager;
    QDBusConnection service = QDBusConnection::connectToBus(bus.address(), QStringLiteral("tmk-fake-file-manager"));
    // The object is registered before the service name, so a caller who finds the name also finds
    // the object.
    ASSERT_TRUE(service.registerObject(tmk::SystemDesktopServices::fileManagerPath, &manager, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService(tmk::SystemDesktopServices::fileManagerService));
    {
        tmk::SystemDesktopServices desktop(
            [address = bus.address()] { return QDBusConnection::connectToBus(address, QStringLiteral("tmk-reveal-sender")); });
        desktop.reveal(QStringLiteral("/tmp/Tandemark Diagnostics 2026-12-27.txt"));
        // The fake's slot runs from this thread's event loop, so waiting has to keep the loop
        // going; a plain sleep would never see the call.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !manager.shown.isEmpty(); }, 10000));
    }
    // The path arrives as a file URI with its spaces escaped, in a list of one.
    EXPECT_EQ(manager.shown, QList<QStringList>{{QStringLiteral("file:///tmp/Tandemark%20Diagnostics%202026-12-27.txt")}});
    // "ass" means an array of strings followed by one string: the URIs and the second argument,
    // which the fake ignores.
    EXPECT_EQ(manager.signatures, QStringList{QStringLiteral("ass")});
    service.unregisterService(tmk::SystemDesktopServices::fileManagerService);
    // Qt keeps named connections until they are disconnected by name, so both are closed here
    // while the private bus still runs.
    QDBusConnection::disconnectFromBus(QStringLiteral("tmk-fake-file-manager"));
    QDBusConnection::disconnectFromBus(QStringLiteral("tmk-reveal-sender"));
}

} // namespace

#include "diagnostics_test.moc"
