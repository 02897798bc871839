// undo_change from outside, across a restart: tandemark-testhub runs headless in fresh folders
// with the fixture state and the real Secret Service (gnome-keyring on a private bus), undo.mjs
// makes one approved fake_write, the hub is stopped and started again, and the change is put back
// through the SDK client. The undo point on disk must be one sealed 0600 file.
#include "TesthubFixture.h"
#include "platform/Json.h"
#include "support/KeyringFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tmk {
namespace {

using namespace std::chrono_literals;
using test::readAll;

const QString kScript = QStringLiteral(TMK_SOURCE_DIR "/tests/e2e/undo.mjs");
const QString kSummary = QStringLiteral("Fake write on prod-db");

mode_t modeOf(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

// A base ahead of the fixture, so the hub's session bus is up before and gone after everything
// the fixture holds.
struct PrivateKeyring {
    test::KeyringFixture keyring;
};

class UndoAcrossRestart : protected PrivateKeyring, public test::TesthubFixture {
protected:
    void checkRequirements() override
    {
        ASSERT_TRUE(keyring.problem().isEmpty()) << keyring.problem().toStdString();
    }

    QStringList extraEnvironment() const override
    {
        return {QStringLiteral("DBUS_SESSION_BUS_ADDRESS=") + keyring.busAddress()};
    }

    QStringList removedEnvironment() const override { return {QStringLiteral("TMK_TESTHUB_MEMORY_KEYRING")}; }

    QString undoFolder() const { return dataFolder() + QStringLiteral("/Undo"); }

    // One run of undo.mjs; the reply's text, or none with the failure recorded.
    std::optional<std::string> client(const QStringList& arguments)
    {
        test::ChildProcess run;
        if (!startNode(run, kScript, arguments)) {
            ADD_FAILURE() << "node did not start";
            return std::nullopt;
        }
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
        // Only texts long enough that ciphertext never holds them by chance: two bytes such as
        // {" turn up in random bytes about once in 200 files.
        for (const QByteArray& clear : {kSummary.toUtf8(), QByteArray("SELECT 1"), QByteArray("prod-db"),
                                        QByteArray("\"summary\""), QByteArray("\"statements\""), QByteArray("\"kind\""),
                                        QByteArray("{\"connectionID\""), recordID, recordID.toLower()}) {
            SCOPED_TRACE(clear.toStdString());
            EXPECT_FALSE(bytes.contains(clear));
        }
    }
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
