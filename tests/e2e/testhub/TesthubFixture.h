// The harness the testhub e2e tests share: fresh XDG folders holding the fixture state, the hub
// started headless in them, and node runs of the SDK client scripts against it.
#pragma once

#include "mcp/SocketClient.h"
#include "platform/Json.h"
#include "support/ChildProcess.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFileInfo>
#include <QJsonObject>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tmk::test {

inline const QString kTesthub = QStringLiteral(TMK_BINARY_DIR "/tests/tandemark-testhub");
inline const QString kSdk = QStringLiteral(TMK_SOURCE_DIR "/tests/e2e/sdk/node_modules/@modelcontextprotocol/sdk");
inline const QString kFixture = QStringLiteral(TMK_SOURCE_DIR "/tests/e2e/fixtures/state.json");

inline QString nodeProgram()
{
    for (const char* path : {"/usr/bin/node", "/usr/local/bin/node"}) {
        if (::access(path, X_OK) == 0)
            return QString::fromLatin1(path);
    }
    return {};
}

inline QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class TesthubFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        using namespace std::chrono_literals;
        node = nodeProgram();
        if (node.isEmpty())
            GTEST_SKIP() << "node is missing";
        ASSERT_TRUE(QFileInfo::exists(kSdk)) << "the SDK is not installed: run scripts/deps";
        ASSERT_TRUE(QFileInfo::exists(kTesthub));
        checkRequirements();
        if (HasFatalFailure() || IsSkipped())
            return;
        ASSERT_TRUE(root.isValid());
        for (const QString& folder : {dataHome(), configHome(), runtime()})
            ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_EQ(::mkdir(QFile::encodeName(dataFolder()).constData(), 0700), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(runtime()).constData(), 0700), 0);
        ASSERT_TRUE(QFile::copy(kFixture, dataFolder() + QStringLiteral("/state.json")));
    }

    void TearDown() override
    {
        using namespace std::chrono_literals;
        if (app && app->pid() > 0 && !app->wait(0ms)) {
            app->signal(SIGTERM);
            if (!app->wait(15s))
                app->signal(SIGKILL);
        }
    }

    // What a test needs beyond node, the SDK and the hub; runs before any folder is made.
    virtual void checkRequirements() {}
    // Entries ("NAME=value") the hub and the clients get on top of the common ones.
    virtual QStringList extraEnvironment() const { return {}; }
    // Names taken out of the inherited environment besides the common ones.
    virtual QStringList removedEnvironment() const { return {}; }

    QString dataHome() const { return root.filePath(QStringLiteral("data")); }
    QString configHome() const { return root.filePath(QStringLiteral("config")); }
    QString runtime() const { return root.filePath(QStringLiteral("run")); }
    QString dataFolder() const { return dataHome() + QStringLiteral("/Tandemark"); }
    QString runLog() const { return dataHome() + QStringLiteral("/runs.log"); }
    QString appLog() const { return root.filePath(QStringLiteral("app.log")); }
    // Every event of the day files, oldest day first; a line that does not read is passed over.
    QList<QJsonObject> events() const
    {
        QDir folder(dataFolder() + QStringLiteral("/Activity"));
        QList<QJsonObject> all;
        for (const QString& name : folder.entryList({QStringLiteral("*.jsonl")}, QDir::Files, QDir::Name)) {
            for (const QByteArray& line : readAll(folder.filePath(name)).split('\n')) {
                if (const Result<QJsonObject> event = json::parseObject(line))
                    all.append(*event);
            }
        }
        return all;
    }

    QStringList environment() const
    {
        return environmentWith(
            QStringList{QStringLiteral("XDG_DATA_HOME=") + dataHome(), QStringLiteral("XDG_CONFIG_HOME=") + configHome(),
                        QStringLiteral("XDG_RUNTIME_DIR=") + runtime(), QStringLiteral("TMK_FAKE_RUN_LOG=") + runLog(),
                        QStringLiteral("QT_QPA_PLATFORM=offscreen")}
                + extraEnvironment(),
            QStringList{QStringLiteral("DISPLAY"), QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("TANDEMARK_LAUNCHER"),
                        QStringLiteral("TANDEMARK_HTTP_PORT")}
                + removedEnvironment());
    }

    ChildProcess::Options childOptions() const
    {
        ChildProcess::Options options;
        options.environment = environment();
        options.workingDirectory = root.path();
        return options;
    }

    // Starts the hub (after the last one has ended) and waits for its socket.
    // `environment`, when given, replaces the common one.
    bool startApp(const QStringList& arguments = {}, const QStringList& environment = {})
    {
        using namespace std::chrono_literals;
        app = std::make_unique<ChildProcess>(); // one object per child: it keeps the exit status
        ChildProcess::Options options = childOptions();
        if (!environment.isEmpty())
            options.environment = environment;
        options.outputFile = appLog();
        if (!app->start(kTesthub, arguments, options))
            return false;
        app->closeInput();
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            const int fd = SocketClient::connectTo(dataFolder() + QStringLiteral("/mcp.sock"));
            if (fd >= 0) {
                ::close(fd);
                return true;
            }
            if (const std::optional<int> code = app->wait(0ms)) {
                ADD_FAILURE() << "the hub ended with " << *code;
                return false;
            }
            std::this_thread::sleep_for(25ms);
        }
        return false;
    }

    std::optional<int> stopApp()
    {
        using namespace std::chrono_literals;
        app->signal(SIGTERM);
        return app->wait(15s);
    }

    // What the hub's windows show, by its fake_ui_state tool through tmk.
    QJsonObject uiState() const
    {
        using namespace std::chrono_literals;
        ChildProcess cli;
        EXPECT_TRUE(cli.start(kTesthub, {QStringLiteral("--cli"), QStringLiteral("call"), QStringLiteral("fake_ui_state"), QStringLiteral("{}")},
                              childOptions()));
        cli.closeInput();
        EXPECT_EQ(cli.finish(60s), 0) << cli.err.toStdString();
        const qsizetype from = cli.out.indexOf('{');
        const qsizetype to = cli.out.lastIndexOf('}');
        if (from < 0 || to < from)
            return {};
        return QJsonDocument::fromJson(cli.out.mid(from, to - from + 1)).object();
    }

    // Starts node on a client script with the hub's path and `arguments`, input closed.
    bool startNode(ChildProcess& run, const QString& script, const QStringList& arguments = {}) const
    {
        if (!run.start(node, QStringList{script, kTesthub} + arguments, childOptions()))
            return false;
        run.closeInput();
        return true;
    }

    QTemporaryDir root;
    QString node;
    std::unique_ptr<ChildProcess> app;
};

} // namespace tmk::test
