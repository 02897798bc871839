// undo_change from outside, across a restart: tandemark-testhub runs headless in fresh folders
// with the fixture state and the real Secret Service (gnome-keyring on a private bus), undo.mjs
// makes one approved fake_write, the hub is stopped and started again, and the change is put back
// through the SDK client. The undo point on disk must be one sealed 0600 file.
#include "platform/Json.h"
#include "server/SocketClient.h"
#include "support/ChildProcess.h"
#include "support/KeyringFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tmk {
namespace {

using namespace std::chrono_literals;

const QString kTesthub = QStringLiteral(TMK_BINARY_DIR "/tests/tandemark-testhub");
const QString kScript = QStringLiteral(TMK_SOURCE_DIR "/tests/e2e/undo.mjs");
const QString kSdk = QStringLiteral(TMK_SOURCE_DIR "/tests/e2e/sdk/node_modules/@modelcontextprotocol/sdk");
const QString kFixture = QStringLiteral(TMK_SOURCE_DIR "/tests/e2e/fixtures/state.json");
const QString kSummary = QStringLiteral("Fake write on prod-db");

QString nodeProgram()
{
    for (const char* path : {"/usr/bin/node", "/usr/local/bin/node"}) {
        if (::access(path, X_OK) == 0)
            return QString::fromLatin1(path);
    }
    return {};
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

mode_t modeOf(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

class UndoAcrossRestart : public ::testing::Test {
protected:
    void SetUp() override
    {
        node = nodeProgram();
        if (node.isEmpty())
            GTEST_SKIP() << "node is missing";
        ASSERT_TRUE(QFileInfo::exists(kSdk)) << "the SDK is not installed: run scripts/deps";
        ASSERT_TRUE(QFileInfo::exists(kTesthub));
        ASSERT_TRUE(keyring.problem().isEmpty()) << keyring.problem().toStdString();
        ASSERT_TRUE(root.isValid());
        for (const QString& folder : {dataHome(), configHome(), runtime()})
            ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_EQ(::mkdir(QFile::encodeName(dataFolder()).constData(), 0700), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(runtime()).constData(), 0700), 0);
        ASSERT_TRUE(QFile::copy(kFixture, dataFolder() + QStringLiteral("/state.json")));
    }

    void TearDown() override
    {
        if (app && app->pid() > 0 && !app->wait(0ms)) {
            app->signal(SIGTERM);
            if (!app->wait(15s))
                app->signal(SIGKILL);
        }
    }

    QString dataHome() const { return root.filePath(QStringLiteral("data")); }
    QString configHome() const { return root.filePath(QStringLiteral("config")); }
    QString runtime() const { return root.filePath(QStringLiteral("run")); }
    QString dataFolder() const { return dataHome() + QStringLiteral("/Tandemark"); }
    QString undoFolder() const { return dataFolder() + QStringLiteral("/Undo"); }
    QString runLog() const { return dataHome() + QStringLiteral("/runs.log"); }
    QString appLog() const { return root.filePath(QStringLiteral("app.log")); }

    QStringList environment() const
    {
        return test::environmentWith(
            {QStringLiteral("XDG_DATA_HOME=") + dataHome(), QStringLiteral("XDG_CONFIG_HOME=") + configHome(),
             QStringLiteral("XDG_RUNTIME_DIR=") + runtime(), QStringLiteral("TMK_FAKE_RUN_LOG=") + runLog(),
             QStringLiteral("DBUS_SESSION_BUS_ADDRESS=") + keyring.busAddress(),
             QStringLiteral("QT_QPA_PLATFORM=offscreen")},
            {QStringLiteral("DISPLAY"), QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("TANDEMARK_LAUNCHER"),
             QStringLiteral("TANDEMARK_HTTP_PORT"), QStringLiteral("TMK_TESTHUB_MEMORY_KEYRING")});
    }

    // Starts the hub (after the last one has ended) and waits for its socket.
    bool startApp()
    {
        app = std::make_unique<test::ChildProcess>(); // one object per child: it keeps the exit status
        test::ChildProcess::Options options;
        options.environment = environment();
        options.outputFile = appLog();
        options.workingDirectory = root.path();
        if (!app->start(kTesthub, {}, options))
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
        app->signal(SIGTERM);
        return app->wait(15s);
    }

    // One run of undo.mjs; the reply's text, or none with the failure recorded.
    std::optional<std::string> client(const QStringList& arguments)
    {
        test::ChildProcess::Options options;
        options.environment = environment();
        options.workingDirectory = root.path();
        test::ChildProcess run;
        if (!run.start(node, QStringList{kScript, kTesthub} + arguments, options)) {
            ADD_FAILURE() << "node did not start";
            return std::nullopt;
        }
        run.closeInput();
        const std::optional<int> code = run.finish(120s);
        if (code != 0) {
            ADD_FAILURE() << arguments.join(' ').toStdString() << ": " << run.err.toStdString() << "\napp log:\n"
                          << readAll(appLog()).toStdString();
            return std::nullopt;
        }
        QByteArray out = run.out;
        if (out.endsWith('\n'))
            out.chop(1);
        return out.toStdString();
    }

    // The one sealed file: 0600 in a 0700 folder, named by the upper-case record id, holding
    // nothing of the record's JSON.
    void expectOneSealedFile()
    {
        EXPECT_EQ(modeOf(undoFolder()), mode_t(0700));
        const QFileInfoList files = QDir(undoFolder()).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
        ASSERT_EQ(files.size(), 1);
        const QFileInfo& file = files.first();
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\.undo$"))
                        .match(file.fileName())
                        .hasMatch())
            << file.fileName().toStdString();
        EXPECT_EQ(modeOf(file.filePath()), mode_t(0600));
        const QByteArray bytes = readAll(file.filePath());
        EXPECT_GE(bytes.size(), 28);
        EXPECT_FALSE(json::parse(bytes)) << "the file reads as JSON";
        const QByteArray recordID = file.completeBaseName().toLatin1();
        for (const QByteArray& clear : {kSummary.toUtf8(), QByteArray("SELECT 1"), QByteArray("prod-db"),
                                        QByteArray("\"summary\""), QByteArray("\"statements\""), QByteArray("\"kind\""),
                                        QByteArray("{\""), recordID, recordID.toLower()}) {
            SCOPED_TRACE(clear.toStdString());
            EXPECT_FALSE(bytes.contains(clear));
        }
    }

    test::KeyringFixture keyring; // first: the hub's session bus
    QTemporaryDir root;
    QString node;
    std::unique_ptr<test::ChildProcess> app;
};

TEST_F(UndoAcrossRestart, AChangeIsPutBackOnceAfterARestart)
{
    ASSERT_TRUE(startApp()) << readAll(appLog()).toStdString();
    const std::optional<std::string> changed = client({QStringLiteral("change")});
    ASSERT_TRUE(changed);
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^fake_write ran on prod-db: approve-me\\n\\(change id: ([0-9a-f]{8})\\)$"))
            .match(QString::fromStdString(*changed));
    ASSERT_TRUE(match.hasMatch()) << *changed;
    const QString changeID = match.captured(1);

    // The quit path writes the undo point out before the process ends.
    ASSERT_EQ(stopApp(), 0) << readAll(appLog()).toStdString();
    {
        SCOPED_TRACE("after the change");
        expectOneSealedFile();
    }

    ASSERT_TRUE(startApp()) << readAll(appLog()).toStdString();
    EXPECT_EQ(client({QStringLiteral("undo"), changeID}), "Undone: " + kSummary.toStdString() + ".");
    EXPECT_EQ(client({QStringLiteral("undo"), QStringLiteral("last")}), "No change with an undo point matches \"last\".");
    ASSERT_EQ(stopApp(), 0) << readAll(appLog()).toStdString();

    // The used mark is on disk too: after another restart the change is not offered again.
    ASSERT_TRUE(startApp()) << readAll(appLog()).toStdString();
    EXPECT_EQ(client({QStringLiteral("undo"), changeID}),
              "No change with an undo point matches \"" + changeID.toStdString() + "\".");
    ASSERT_EQ(stopApp(), 0) << readAll(appLog()).toStdString();
    {
        SCOPED_TRACE("after the undo");
        expectOneSealedFile();
    }

    // The change ran once and was put back once.
    EXPECT_EQ(readAll(runLog()).toStdString(), "fake_write prod-db approve-me\nundo prod-db " + kSummary.toStdString() + "\n");
    EXPECT_FALSE(readAll(appLog()).contains(kSummary.toUtf8())) << readAll(appLog()).toStdString();
}

} // namespace
} // namespace tmk
