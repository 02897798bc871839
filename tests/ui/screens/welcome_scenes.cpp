// Scenes of the welcome window: each page, the third after an import, the fourth with
// notifications on and off.
#include "Scenes.h"

#include "platform/UserDefaults.h"
#include "safety/ApprovalPrefs.h"
#include "state/Store.h"
#include "support/FakeAIAppSetup.h"
#include "support/FakeConnectionEditorLauncher.h"
#include "support/FakeDesktopSettings.h"
#include "support/MemoryKeyValueStore.h"
#include "ui/shell/WelcomeView.h"

#include <QTemporaryDir>

#include <memory>

namespace tmk {
namespace {

// A status that answers at once.
class FixedStatus : public NotificationStatus {
public:
    explicit FixedStatus(NotificationAuthorization answer) : m_answer(answer) {}
    // There is no co_await in the body, so the coroutine runs to its end without suspending and
    // the page does not wait for an event loop turn to learn the answer.
    QCoro::Task<NotificationAuthorization> read() override { co_return m_answer; }

private:
    NotificationAuthorization m_answer;
};

// What a scene's window works on; goes with the window.
class Parts : public QObject {
public:
    // The member order matters here: folder is declared first, so its path exists by the time the
    // store and the defaults file are placed in it.
    explicit Parts(NotificationAuthorization notifications) : status(notifications)
    {
        Store::Options options;
        options.dataFolder = folder.path();
        options.keyValueStore = new test::MemoryKeyValueStore();
        // An optional that holds false is a definite "off"; an empty optional would be no answer
        // at all.
        options.syncSwitch = [] { return std::optional<bool>(false); };
        store = std::make_unique<Store>(std::move(options));
        defaults = std::make_unique<UserDefaults>(folder.filePath(QStringLiteral("defaults.json")));
        prefs = std::make_unique<ApprovalPrefs>(*defaults);
        struct App {
            const char* id;
            const char* name;
            const char* symbol;
            bool present;
        };
        const App apps[] = {
            {"claude", "Claude", "sparkles", true},          {"claude-code", "Claude Code", "terminal", true},
            {"codex", "Codex", "brain", true},               {"grok", "Grok Build", "bolt.fill", false},
            {"cursor", "Cursor", "pencil", true},            {"vscode", "Visual Studio Code", "folder", true},
            {"windsurf", "Windsurf", "globe", false},
        };
        for (const App& app : apps) {
            // A present app gets the scene's own folder as its path and an absent one a null
            // string. That gives five apps found and two missing, grok and windsurf.
            AIClientTarget target = test::FakeAIAppSetup::target(QLatin1String(app.id), app.present ? folder.path() : QString());
            target.name = QLatin1String(app.name);
            target.symbol = QLatin1String(app.symbol);
            setup.targetList.append(target);
        }
        // Of the five present apps only claude-code counts as set up, so the list shows installed,
        // installable and missing apps side by side.
        setup.installed = {QStringLiteral("claude-code")};
    }

    // The options carry raw pointers into this object, so a Parts must outlive the view built from
    // them. welcomeOn() sees to that.
    WelcomeModel::Options options()
    {
        WelcomeModel::Options o;
        o.store = store.get();
        o.setup = &setup;
        o.editor = &editor;
        o.notifications = &status;
        o.desktopSettings = &desktopSettings;
        o.prefs = prefs.get();
        o.playSound = [](const QString&) {};
        o.loadHosts = [] {
            return QList<SSHConfigFile::Host>{{QStringLiteral("web-1"), QStringLiteral("web-1.example.com"), {}},
                                              {QStringLiteral("db-1"), QStringLiteral("db-1.example.com"), {}}};
        };
        // Stores the same two names that loadHosts lists and returns how many were added. Change
        // the two lambdas together, or the note after an import will not match the hosts offered.
        o.importHosts = [](Store& s) {
            s.upsertConnection(Connection::make(QStringLiteral("web-1"), ConnectionKind::Ssh));
            s.upsertConnection(Connection::make(QStringLiteral("db-1"), ConnectionKind::Ssh));
            return 2;
        };
        o.commandPath = QStringLiteral("/usr/bin/tandemark");
        return o;
    }

    // Members are destroyed in reverse order: prefs goes before the defaults it was built on, and
    // the folder is removed last, after the store and the defaults that keep files in it.
    QTemporaryDir folder;
    std::unique_ptr<Store> store;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<ApprovalPrefs> prefs;
    test::FakeAIAppSetup setup;
    test::FakeConnectionEditorLauncher editor;
    FixedStatus status;
    test::FakeDesktopSettings desktopSettings;
};

// Pages count from 0 here but from 1 in the scene names, so "welcome-page-3-note" asks for page 2.
WelcomeView* welcomeOn(int page, NotificationAuthorization notifications = NotificationAuthorization::Authorized)
{
    // Parts has no parent. It is deleted from the view's destroyed signal, which Qt emits in
    // ~QObject, after the WelcomeView destructor has run, so that destructor can still use the
    // pointers from options().
    auto* parts = new Parts(notifications);
    auto* view = new WelcomeView(parts->options());
    // The view goes first, then what it worked on.
    QObject::connect(view, &QObject::destroyed, [parts] { delete parts; });
    view->model().setPage(page);
    return view;
}

// These objects are constructed during static initialization, when no QApplication exists yet, so
// the widget is built inside the lambda and not here.
const screens::Register page1(QStringLiteral("welcome-page-1"), [] { return welcomeOn(0); });
const screens::Register page2(QStringLiteral("welcome-page-2"), [] { return welcomeOn(1); });
const screens::Register page3(QStringLiteral("welcome-page-3-note"), [] {
    WelcomeView* view = welcomeOn(2);
    // The import comes after the page is set, so the scene shows page 3 with the result of adding
    // two hosts.
    view->model().importHosts();
    return view;
});
const screens::Register page4on(QStringLiteral("welcome-page-4-on"), [] { return welcomeOn(3); });
const screens::Register page4off(QStringLiteral("welcome-page-4-off"),
                                 [] { return welcomeOn(3, NotificationAuthorization::Denied); });

} // namespace
} // namespace tmk
