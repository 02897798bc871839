// The welcome window's model without widgets: navigation, the AI apps, the first connection and
// the approval settings.
#include "WelcomeFixture.h"

#include "platform/Threads.h"

namespace tmk {
namespace {

using test::WelcomeFixture;

// Starts the coroutine and returns without waiting for it, so the test can then answer the read
// that it is waiting for. The model goes in as a parameter, not as a capture: a coroutine copies
// its parameters into its frame, while captures stay in the lambda object, a temporary that is
// gone once this statement ends. The model itself must outlive the run.
void allow(WelcomeModel& model)
{
    [](WelcomeModel* m) -> Detached { co_await m->allow(); }(&model);
}

class WelcomeModelNavigation : public WelcomeFixture {};

TEST_F(WelcomeModelNavigation, StaysWithinItsFourPages)
{
    WelcomeModel model(options());
    struct Step {
        void (WelcomeModel::*action)();
        int page;
        bool back;
        QString forward;
    };
    // The steps run in order on one model, each starting where the last ended. Back on page 0
    // stays at 0, and the fourth next() stays at 3. Only the last page has its own forward title.
    const Step steps[] = {
        {&WelcomeModel::back, 0, false, "Next"},
        {&WelcomeModel::next, 1, true, "Next"},
        {&WelcomeModel::next, 2, true, "Next"},
        {&WelcomeModel::next, 3, true, "Start Using Tandemark"},
        {&WelcomeModel::next, 3, true, "Start Using Tandemark"},
        {&WelcomeModel::back, 2, true, "Next"},
    };
    for (const Step& step : steps) {
        (model.*step.action)();
        EXPECT_EQ(model.page(), step.page);
        EXPECT_EQ(model.backShown(), step.back);
        EXPECT_EQ(model.forwardTitle(), step.forward);
    }
    // A page out of range is clamped to the nearest end and not ignored: from 3, -4 gives 0, and
    // then 9 gives 3.
    model.setPage(-4);
    EXPECT_EQ(model.page(), 0);
    model.setPage(9);
    EXPECT_EQ(model.page(), 3);
}

TEST_F(WelcomeModelNavigation, PageOneTexts)
{
    EXPECT_EQ(welcome::stepTitle(0), "One plug for every AI app");
    // Pages count from zero in the code, so 0 is the page the user sees as the first. The texts
    // are compared whole, so a change of wording has to be made here too.
    EXPECT_EQ(welcome::pageIntro(0), "AI apps such as Claude Code, Codex and Grok Build connect to Tandemark once. Then they can "
                                     "work on your servers, databases, files and the web, with you in charge.");
    const QList<welcome::Feature> features = welcome::features();
    // Fatal, because the lines below index the list.
    ASSERT_EQ(features.size(), 3);
    EXPECT_EQ(features[0].symbol, "server.rack");
    EXPECT_EQ(features[0].title, "Real work, not just code");
    EXPECT_EQ(features[0].text, "Run commands on servers, query MySQL and PostgreSQL, read Redis, search the web, find files. "
                                "More than 50 tools.");
    EXPECT_EQ(features[1].symbol, "hand.raised.fill");
    EXPECT_EQ(features[1].title, "Approve, preview, undo");
    EXPECT_EQ(features[1].text, "Changes wait for your OK on your computer. You see what will change first, and most changes "
                                "can be undone.");
    EXPECT_EQ(features[2].symbol, "lock.shield.fill");
    EXPECT_EQ(features[2].title, "Secrets stay secret");
    EXPECT_EQ(features[2].text, "Passwords and keys live in your keyring. AI apps use them through Tandemark and never see them.");
}

class WelcomeModelApps : public WelcomeFixture {};

TEST_F(WelcomeModelApps, RowsAreTheBuiltInAppsAndTheRefreshCoversAll)
{
    // "claude.work" is a profile, not a row, so it can show up only in added().
    setup.installed = {"codex", "claude.work"};
    WelcomeModel model(options());
    // Building the model reads nothing about the apps; the first refresh comes when the second
    // page appears.
    EXPECT_TRUE(model.added().isEmpty());
    model.next();
    const QList<WelcomeModel::TargetRow> rows = model.targetRows();
    QStringList ids;
    for (const WelcomeModel::TargetRow& row : rows)
        ids << row.target.id;
    // The order is part of the check, and the indexes below rely on it: 0 is claude, 2 is codex
    // and 6 is windsurf.
    EXPECT_EQ(ids, QStringList({"claude", "claude-code", "codex", "grok", "cursor", "vscode", "windsurf"}));
    EXPECT_TRUE(rows[2].added);
    EXPECT_FALSE(rows[0].added);
    EXPECT_TRUE(rows[0].present);
    EXPECT_FALSE(rows[6].present);
    // The profiles are refreshed too, though not shown.
    EXPECT_EQ(model.added().value("claude.work"), true);
    // value() also gives false for a key that is missing, so this line alone does not prove that
    // the profile was read. The size below does: seven rows and two profiles make nine entries.
    EXPECT_EQ(model.added().value("claude-code.work"), false);
    EXPECT_EQ(model.added().size(), 9);
}

TEST_F(WelcomeModelApps, AnAppNotHereNeverShowsAdded)
{
    setup.installed = {"windsurf"};
    WelcomeModel model(options());
    model.next();
    // The setup still reports an entry for an app that is not present. The map keeps that answer,
    // while the row shows the app as not added.
    EXPECT_EQ(model.added().value("windsurf"), true);
    EXPECT_FALSE(model.targetRows().last().present);
    EXPECT_FALSE(model.targetRows().last().added);
}

TEST_F(WelcomeModelApps, RefreshRunsEachTimePageTwoAppears)
{
    WelcomeModel model(options());
    // A refresh asks isInstalled once for each target, so calls divided by targets gives the
    // number of refreshes: with nine targets, 18 calls are two. The division rounds down, so a
    // partial refresh would not be counted.
    const auto refreshes = [&] { return setup.callsOf("isInstalled").size() / setup.targetList.size(); };
    model.appeared(); // page 1: no refresh
    EXPECT_EQ(refreshes(), 0);
    model.next();
    EXPECT_EQ(refreshes(), 1);
    // Moving on to the third page refreshes nothing; coming back to the second one does.
    model.next();
    model.back();
    EXPECT_EQ(refreshes(), 2);
    model.appeared(); // the window shown again on page 2
    EXPECT_EQ(refreshes(), 3);
}

TEST_F(WelcomeModelApps, AddReadsTheFileBack)
{
    // Makes install fail for this one target; codex is left to succeed.
    setup.failures.insert("claude", "Claude's configuration file holds comments; Tandemark leaves it as it is.");
    WelcomeModel model(options());
    model.next();
    model.add("codex");
    model.add("claude");
    const QList<test::FakeAIAppSetup::Call> installs = setup.callsOf("install");
    // The failed attempt is recorded as well, so both calls are here, in the order they were made.
    ASSERT_EQ(installs.size(), 2);
    EXPECT_EQ(installs[0].targetID, "codex");
    EXPECT_EQ(installs[0].commandPath, "/opt/tandemark/bin/tandemark");
    EXPECT_EQ(model.added().value("codex"), true);
    // The row follows what the setup reports after the attempt, not the fact that add() was
    // called.
    EXPECT_EQ(model.added().value("claude"), false);
    EXPECT_TRUE(model.targetRows()[2].added);
    EXPECT_FALSE(model.targetRows()[0].added);
}

TEST_F(WelcomeModelApps, TheLauncherToggleShowsWhatIsOnDisk)
{
    setup.launcher = true;
    WelcomeModel model(options());
    // Already true without opening a page, so the launcher's state is read when the model is
    // built.
    EXPECT_TRUE(model.tmkInstalled());
    EXPECT_TRUE(model.launcherShown());
    model.setLauncher(false);
    EXPECT_EQ(setup.callsOf("removeLauncher").size(), 1);
    EXPECT_FALSE(model.tmkInstalled());
    // From here an attempt to install is still recorded but changes nothing, so the toggle has to
    // stay off.
    setup.launcherFailure = QString("~/.local/bin is not writable.");
    model.setLauncher(true);
    // value(0) gives an empty call when there was none, so a missing call fails the comparison
    // instead of indexing past the end.
    EXPECT_EQ(setup.callsOf("installLauncher").value(0).commandPath, "/opt/tandemark/bin/tandemark");
    EXPECT_FALSE(model.tmkInstalled());
    setup.launcherFailure.reset();
    model.setLauncher(true);
    EXPECT_TRUE(model.tmkInstalled());
}

TEST_F(WelcomeModelApps, TheEmptySetupShowsNoRowsAndNoToggle)
{
    WelcomeModel::Options o = options();
    // A null setup is allowed: the page then has no rows and no launcher toggle, and moving to it
    // must still work.
    o.setup = nullptr;
    WelcomeModel model(o);
    model.next();
    EXPECT_TRUE(model.targetRows().isEmpty());
    EXPECT_FALSE(model.launcherShown());
    EXPECT_FALSE(model.tmkInstalled());
}

class WelcomeModelConnections : public WelcomeFixture {};

TEST_F(WelcomeModelConnections, Texts)
{
    struct Case {
        int n;
        QString hosts;
        QString imported;
        QString connections;
    };
    // Zero has wordings of its own, one uses the singular and two the plural.
    const Case cases[] = {
        {0, "No hosts found in ~/.ssh/config", "Everything in ~/.ssh/config is already here.", ""},
        {1, "1 host in ~/.ssh/config, using your own keys and agent", "Added 1 server.",
         "You have 1 connection. Mark production ones as Production so changes always ask you."},
        {2, "2 hosts in ~/.ssh/config, using your own keys and agent", "Added 2 servers.",
         "You have 2 connections. Mark production ones as Production so changes always ask you."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(welcome::hostsSubtitle(c.n), c.hosts);
        EXPECT_EQ(welcome::importNoteText(c.n), c.imported);
        // The line about connections is checked from one upward; its column is blank in the row
        // for zero.
        if (c.n > 0) {
            EXPECT_EQ(welcome::connectionsLine(c.n), c.connections);
        }
    }
    EXPECT_EQ(welcome::pageIntro(2), "A server, a database or a cache. Give it a region and nicknames so you can say \"query the "
                                     "US database\".");
}

TEST_F(WelcomeModelConnections, TheConfigIsReadOnlyOnPageThree)
{
    writeSSHConfig("Host alpha\n  HostName alpha.example.com\n");
    WelcomeModel model(options());
    model.appeared();
    model.next();
    // A change of the store must not cause a read either while another page is showing.
    store->upsertConnection(Connection::make("elsewhere", ConnectionKind::Mysql)); // not on page 3
    EXPECT_EQ(hostReads, 0);
    model.next();
    EXPECT_EQ(hostReads, 1);
    EXPECT_EQ(model.hostCount(), 1);
    EXPECT_TRUE(model.importEnabled());
    // While the third page shows, a change of the store reads the config again, so the count of
    // reads goes from 1 to 2.
    store->upsertConnection(Connection::make("db", ConnectionKind::Mysql)); // a store change while it shows
    EXPECT_EQ(hostReads, 2);
    // On the last page neither appearing nor a change of the store reads the config, so the count
    // stays at 2.
    model.next();
    model.appeared();
    store->upsertConnection(Connection::make("db2", ConnectionKind::Mysql));
    EXPECT_EQ(hostReads, 2);
}

TEST_F(WelcomeModelConnections, MissingOrEmptyConfigDisablesImport)
{
    // Three ways to have no host: no file, a file with only a comment, and a file whose only entry
    // is the pattern *, which does not count as a host.
    for (const QByteArray& text : {QByteArray(), QByteArray("# nothing\n"), QByteArray("Host *\n  User me\n")}) {
        // Removes the file of the round before, so that the empty text stands for a missing file
        // and not for an old one.
        QFile::remove(home() + "/.ssh/config");
        if (!text.isEmpty())
            writeSSHConfig(text);
        WelcomeModel model(options());
        model.setPage(2);
        EXPECT_EQ(model.hostCount(), 0) << text.toStdString();
        EXPECT_FALSE(model.importEnabled());
    }
}

TEST_F(WelcomeModelConnections, ImportSetsTheNoteAndTheCountFollowsTheStore)
{
    writeSSHConfig("Host alpha\n  HostName alpha.example.com\n");
    WelcomeModel model(options());
    model.setPage(2);
    EXPECT_EQ(model.connectionCount(), 0);
    model.importHosts();
    EXPECT_EQ(model.importNote(), "Added 1 server.");
    EXPECT_EQ(model.connectionCount(), 1);
    // The second import finds alpha already in the store, so it adds nothing and the note changes
    // to say so.
    model.importHosts();
    EXPECT_EQ(model.importNote(), "Everything in ~/.ssh/config is already here.");
    // alpha is known by now, so of the three hosts only beta and gamma are added: the note says 2,
    // while both counts say 3.
    writeSSHConfig("Host alpha\nHost beta\nHost gamma\n");
    model.importHosts();
    EXPECT_EQ(model.importNote(), "Added 2 servers.");
    EXPECT_EQ(model.hostCount(), 3);
    EXPECT_EQ(model.connectionCount(), 3);
    int changes = 0;
    // Connected after the imports, so the counter sees only the change that follows: one upsert,
    // one signal.
    QObject::connect(&model, &WelcomeModel::connectionsChanged, [&] { ++changes; });
    store->upsertConnection(Connection::make("db", ConnectionKind::Mysql));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(model.connectionCount(), 4);
}

TEST_F(WelcomeModelConnections, AddOpensANewConnectionOfTheKind)
{
    WelcomeModel model(options());
    model.addDatabase();
    // Fatal, since reading an empty optional below would be undefined.
    ASSERT_TRUE(model.editing().has_value());
    EXPECT_EQ(model.editing()->name, "");
    EXPECT_EQ(model.editing()->kind, ConnectionKind::Mysql);
    EXPECT_EQ(model.editing()->port, 3306);
    EXPECT_EQ(model.editing()->auth, AuthMethod::Password);
    model.editorClosed();
    EXPECT_FALSE(model.editing().has_value());
    // A server starts from other values than a database: port 22 instead of 3306, and the user's
    // SSH config instead of a password.
    model.addServer();
    EXPECT_EQ(model.editing()->kind, ConnectionKind::Ssh);
    EXPECT_EQ(model.editing()->port, 22);
    EXPECT_EQ(model.editing()->auth, AuthMethod::SshConfig);
    model.editorClosed();
    // Both connections were only drafts in editing(); neither opening nor closing the editor puts
    // one in the store.
    EXPECT_TRUE(store->connections().isEmpty());
}

class WelcomeModelApprovals : public WelcomeFixture {};

TEST_F(WelcomeModelApprovals, TheLastAnswerOfTheNewestReadWins)
{
    WelcomeModel model(options());
    EXPECT_EQ(model.notifications(), NotificationAuthorization::NotDetermined);
    // Until the first answer arrives the status is undetermined, which counts as off.
    EXPECT_FALSE(model.notificationsOn());
    model.appeared();
    // Starts a second read while the first is still open, so that the answers can come back in the
    // wrong order.
    model.appeared();
    ASSERT_EQ(status.reads(), 2);
    // Reads are numbered from zero, so this answers the newer of the two first. The older answer
    // then arrives late and must not replace it.
    status.answer(1, NotificationAuthorization::Denied);
    settle();
    EXPECT_EQ(model.notifications(), NotificationAuthorization::Denied);
    status.answer(0, NotificationAuthorization::Authorized); // older: dropped
    settle();
    EXPECT_EQ(model.notifications(), NotificationAuthorization::Denied);
}

TEST_F(WelcomeModelApprovals, AllowReadsAgainAndOpensTheSettingsOnlyWhenStillOff)
{
    WelcomeModel model(options());
    model.appeared();
    answerAll(NotificationAuthorization::Denied);
    allow(model);
    // The read started by allow() finds notifications still denied, and only then are the
    // desktop's settings opened.
    answerAll(NotificationAuthorization::Denied);
    EXPECT_EQ(desktopSettings.notificationsOpened, 1);
    allow(model);
    // This time the new read says authorized, so the settings stay closed and their count remains
    // 1.
    answerAll(NotificationAuthorization::Authorized);
    EXPECT_TRUE(model.notificationsOn());
    EXPECT_EQ(desktopSettings.notificationsOpened, 1);
    // One read from appeared() and one from each allow().
    EXPECT_EQ(status.reads(), 3);
}

TEST_F(WelcomeModelApprovals, SoundsPlayOnlyOnTheUsersChoice)
{
    // The order fixes the values of soundIndex() below: Glass is 0 and None is 9.
    EXPECT_EQ(welcome::soundOptions(),
              QStringList({"Glass", "Ping", "Pop", "Purr", "Submarine", "Tink", "Hero", "Funk", "Sosumi", "None"}));
    WelcomeModel model(options());
    EXPECT_EQ(model.sound(), "Glass");
    EXPECT_EQ(model.soundIndex(), 0);
    model.chooseSound("Hero");
    EXPECT_EQ(played, QStringList({"Hero"}));
    EXPECT_EQ(defaults->text("ap.sound"), "Hero");
    // None is a choice like the others and moves the index, but it plays nothing, so the list of
    // played sounds still holds only Hero.
    model.chooseSound("None");
    EXPECT_EQ(played, QStringList({"Hero"}));
    EXPECT_EQ(model.soundIndex(), 9);
    // A stored sound that is not among the options gives the index -1, meaning no selection.
    prefs->setSound("Basso");
    EXPECT_EQ(model.soundIndex(), -1);
}

TEST_F(WelcomeModelApprovals, SendToPhoneFollowsThePrefs)
{
    WelcomeModel model(options());
    EXPECT_TRUE(model.sendToPhone());
    model.setSendToPhone(false);
    EXPECT_EQ(defaults->boolValue("ap.sendToPhone"), false);
    int changes = 0;
    // Connected after the model's own change, so only the write made directly to the prefs is
    // counted.
    QObject::connect(&model, &WelcomeModel::prefsChanged, [&] { ++changes; });
    prefs->setSendToPhone(true);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(model.sendToPhone());
}

} // namespace
} // namespace tmk
