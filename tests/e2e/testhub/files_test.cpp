// The files plug end to end: tandemark-testhub (in-memory keyring) with ~/Documents in the test's
// HOME, driven by the official SDK client (tests/e2e/files.mjs), one call per run; the scripted
// presenter approves the write of approve-me.txt. The servers plug's uploads pass the same guard:
// a saved server on a name that never resolves shows the refusal comes before any connection.
#include "TesthubFixture.h"

#include "platform/Json.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <unistd.h>

namespace tmk {
namespace {

using namespace std::chrono_literals;
using test::readAll;

// The test stages a home folder and a state file, starts the hub, then sends it one tool call
// after another and checks both the reply texts and the file on disk. SetUp edits the state before
// the hub starts, and call() turns each run of the script into a reply text and an error flag. The
// calls share one hub and one folder, so their order matters: the undo at the end takes back the
// write just before it.
const QString kScript = QStringLiteral(TMK_SOURCE_DIR "/tests/e2e/files.mjs");

class FilesEndToEnd : public test::TesthubFixture {
protected:
    void SetUp() override
    {
        // A fatal failure in the base SetUp returns only from that function, so it has to be
        // checked here before the state file is touched.
        test::TesthubFixture::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        // The fixture's state with an SSH server added for the upload.
        const QString path = dataFolder() + "/state.json";
        Result<QJsonObject> saved = json::parseObject(readAll(path));
        ASSERT_TRUE(saved);
        QJsonArray connections = saved->value("connections").toArray();
        connections.append(QJsonObject{{"id", "0B6A5C1E-1D2E-4C8F-9A3B-0000000000F1"}, {"name", "files-box"}, {"kind", "ssh"},
                                       {"tier", "dev"}, {"host", "files-box.invalid"}, {"username", "deploy"}, {"auth", "none"},
                                       {"updatedAt", "2026-01-01T00:00:00Z"}});
        // toArray() gave a separate array, so the longer list must be put back into the object or
        // the new server would not be saved. The fixture's own connections stay in it.
        saved->insert("connections", connections);
        QFile state(path);
        ASSERT_TRUE(state.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The file is closed when SetUp returns, which is before the test body starts the hub that
        // reads it.
        state.write(*json::writeCompact(*saved));
    }
    // Keeps the undo store's key in memory, so the undo below works without a Secret Service.
    QStringList extraEnvironment() const override { return {QStringLiteral("TMK_TESTHUB_MEMORY_KEYRING=1")}; }

    // The reply's text and whether it was an error.
    std::optional<std::pair<QString, bool>> call(const QString& tool, const QString& arguments)
    {
        test::ChildProcess run;
        if (!startNode(run, kScript, {tool, arguments})) {
            ADD_FAILURE() << "node did not start";
            return std::nullopt;
        }
        const std::optional<int> code = run.finish(120s);
        // An empty optional also compares unequal to 0, so a run that gives no exit code fails
        // here too.
        if (code != 0) {
            ADD_FAILURE() << tool.toStdString() << ": " << run.err.toStdString() << "\napp log:\n" << readAll(appLog()).toStdString();
            return std::nullopt;
        }
        QString out = QString::fromUtf8(run.out);
        out.chop(out.endsWith('\n') ? 1 : 0);
        // Searching from the end keeps a reply that itself contains such a line whole. For "Saved
        // x\nisError: false" the text is "Saved x" and the flag is false. Output without the
        // marker gives nullopt, which the callers assert on.
        const qsizetype last = out.lastIndexOf(QStringLiteral("\nisError: "));
        if (last < 0)
            return std::nullopt;
        return std::make_pair(out.left(last), out.mid(last).endsWith(QStringLiteral("true")));
    }
};

TEST_F(FilesEndToEnd, TheDemoCallsGiveTheirReplies)
{
    const QString home = QDir::homePath();
    const QString docs = home + "/Documents";
    QDir().mkpath(docs);
    QDir().mkpath(home + "/.ssh");
    {
        // The inner block ends before the hub starts, so the files are flushed and closed by then.
        // The painter is declared after the writer and so is destroyed first, which finishes the
        // PDF while its device still exists.
        QFile old(docs + "/approve-me.txt");
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old\n");
        QFile key(home + "/.ssh/id_ed25519");
        ASSERT_TRUE(key.open(QIODevice::WriteOnly));
        key.write("secret");
        QPdfWriter writer(docs + "/invoice.pdf");
        QPainter painter(&writer);
        painter.drawText(QPointF(100, 300), QStringLiteral("Total amount 120 EUR"));
    }
    // The link makes the key reachable under an allowed folder, ~/Documents/keys, while the real
    // file lies outside it.
    ASSERT_EQ(::symlink(QFile::encodeName(home + "/.ssh").constData(), QFile::encodeName(docs + "/keys").constData()), 0);
    ASSERT_TRUE(startApp()) << readAll(appLog()).toStdString();

    auto listed = call("files_list", R"({"path":"~/Documents"})");
    ASSERT_TRUE(listed);
    EXPECT_FALSE(listed->second);
    // The 4 bytes are "old\n". The PDF's size is left open because it depends on what the writer
    // produces.
    EXPECT_TRUE(listed->first.startsWith("approve-me.txt  4 bytes  just now\ninvoice.pdf  ")) << listed->first.toStdString();
    EXPECT_TRUE(listed->first.endsWith(QString::fromUtf8("\n📁 keys/"))) << listed->first.toStdString();

    auto found = call("files_search", R"({"query":"invoice","kind":"pdf"})");
    ASSERT_TRUE(found);
    // The anchors make the pattern cover the whole reply, so a second hit would fail it.
    EXPECT_TRUE(QRegularExpression("^~/Documents/invoice\\.pdf  [0-9.]+ (bytes|KB)  just now$").match(found->first).hasMatch())
        << found->first.toStdString();

    auto read = call("files_read", R"({"path":"~/Documents/invoice.pdf","focus":"total amount"})");
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->first.contains("Total amount 120 EUR")) << read->first.toStdString();

    auto refused = call("files_read", R"({"path":"~/Documents/keys/id_ed25519"})");
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->second);
    // The path asked for was under ~/Documents; the reply names the link's target, which shows
    // that the folder check uses the resolved path.
    EXPECT_EQ(refused->first, "~/.ssh/id_ed25519 is outside the folders the user allows (~/Documents, ~/Desktop, ~/Downloads). "
                              "Ask the user to add the folder in Tandemark > Settings > Files.");

    auto uploaded = call("ssh_upload", R"({"target":"files-box","local_path":"~/.ssh/id_ed25519","remote_path":"/tmp/k"})");
    ASSERT_TRUE(uploaded);
    EXPECT_TRUE(uploaded->second);
    EXPECT_EQ(uploaded->first, "~/.ssh/id_ed25519 is outside the folders the user allows (~/Documents, ~/Desktop, ~/Downloads). "
                               "Ask the user to add the folder in Tandemark > Settings > Files.");

    // In the raw string \n stays two characters, which JSON then decodes to one newline. The
    // content is therefore "new" and a newline, the 4 bytes the reply reports.
    auto written = call("files_write", R"({"path":"~/Documents/approve-me.txt","content":"new\n"})");
    ASSERT_TRUE(written);
    EXPECT_TRUE(QRegularExpression("^Saved ~/Documents/approve-me\\.txt \\(4 bytes\\)\\.\\n\\(change id: [0-9a-f]{8}\\)$")
                    .match(written->first)
                    .hasMatch())
        << written->first.toStdString();
    EXPECT_EQ(readAll(docs + "/approve-me.txt"), "new\n");

    // "last" means the write above, so no other change may come between the two calls. The
    // presenter approves undo_change whatever its input is.
    auto undone = call("undo_change", R"({"change_id":"last"})");
    ASSERT_TRUE(undone);
    EXPECT_FALSE(undone->second) << undone->first.toStdString();
    EXPECT_TRUE(undone->first.contains("Restore the previous approve-me.txt")) << undone->first.toStdString();
    EXPECT_EQ(readAll(docs + "/approve-me.txt"), "old\n");

    ASSERT_EQ(stopApp(), 0) << readAll(appLog()).toStdString();
}

} // namespace
} // namespace tmk
