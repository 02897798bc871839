#pragma once

// The welcome window's collaborators, each a real one in a private folder where one can run
// here: the shell's Store, the defaults file under ApprovalPrefs, ~/.ssh/config in a home of its own. The
// AI-app setup, the editor, the desktop's settings and the sound are fakes that keep what they
// were asked; the notification status answers when the test says so.
#include "platform/UserDefaults.h"
#include "safety/ApprovalPrefs.h"
#include "state/SSHConfigFile.h"
#include "state/Store.h"
#include "support/FakeAIAppSetup.h"
#include "support/FakeConnectionEditorLauncher.h"
#include "support/FakeDesktopSettings.h"
#include "support/FakeNotificationStatus.h"
#include "ui/shell/WelcomeModel.h"

#include "ShellFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace tmk::test {

class WelcomeFixture : public ShellFixture {
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        defaults = std::make_unique<UserDefaults>(folder.filePath(QStringLiteral("defaults.json")));
        prefs = std::make_unique<ApprovalPrefs>(*defaults);
        QDir(folder.path()).mkpath(QStringLiteral("home/.ssh"));
        QDir(folder.path()).mkpath(QStringLiteral("apps"));
        // Seven built-in apps, the last not on this computer, and two profiles.
        for (const char* id : {"claude", "claude-code", "codex", "grok", "cursor", "vscode"}) {
            const QString path = folder.filePath(QStringLiteral("apps/") + QLatin1String(id));
            QDir().mkpath(path);
            setup.targetList.append(FakeAIAppSetup::target(QLatin1String(id), path));
        }
        setup.targetList.append(FakeAIAppSetup::target(QStringLiteral("windsurf")));
        setup.targetList.append(FakeAIAppSetup::target(QStringLiteral("claude-code.work"), folder.filePath(QStringLiteral("apps/claude-code")), QStringLiteral("work")));
        setup.targetList.append(FakeAIAppSetup::target(QStringLiteral("claude.work"), folder.filePath(QStringLiteral("apps/claude")), QStringLiteral("work")));
    }

    void TearDown() override
    {
        answerAll(NotificationAuthorization::Denied);
        ShellFixture::TearDown();
    }

    QString home() const { return folder.filePath(QStringLiteral("home")); }

    void writeSSHConfig(const QByteArray& text)
    {
        QFile file(home() + QStringLiteral("/.ssh/config"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

    WelcomeModel::Options options()
    {
        WelcomeModel::Options o;
        o.store = store.get();
        o.setup = &setup;
        o.editor = withEditor ? &editor : nullptr;
        o.notifications = &status;
        o.desktopSettings = &desktopSettings;
        o.prefs = prefs.get();
        o.playSound = [this](const QString& name) { played.append(name); };
        o.loadHosts = [this] {
            ++hostReads;
            return SSHConfigFile::load(home());
        };
        o.importHosts = [this](Store& s) { return SSHConfigFile::importHosts(s, home()); };
        o.commandPath = QStringLiteral("/opt/tandemark/bin/tandemark");
        return o;
    }

    // Answers every read still waiting.
    void answerAll(NotificationAuthorization value)
    {
        for (int i = 0; i < status.reads(); ++i)
            if (!status.pending[i]->future().isFinished())
                status.answer(i, value);
        settle();
    }

    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<ApprovalPrefs> prefs;
    FakeAIAppSetup setup;
    FakeConnectionEditorLauncher editor;
    bool withEditor = true;
    FakeNotificationStatus status;
    FakeDesktopSettings desktopSettings;
    QStringList played;
    int hostReads = 0;
};

} // namespace tmk::test
