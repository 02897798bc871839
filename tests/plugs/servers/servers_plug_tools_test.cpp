// The servers plug's tool list, argument checks, server selection and risk. Nothing runs.
#include "plugs/servers/ServersPlug.h"

#include "state/Store.h"
#include "support/QtPrint.h"
#include "support/TaskWait.h"
#include "tools/ToolError.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace tmk;

// Checks what the plug decides before a tool runs: which arguments it accepts, which servers it
// picks, and the title, risk and reason shown for approval. Servers are saved in a store inside a
// temporary folder, and prepare() waits for the plug's answer without starting the prepared work.
// error() and selected() build on prepare(), one turning a refusal into its text, the other
// reading the chosen names from the approval preview. The last test does without the fixture
// because it needs a file in place before the plug is made.
class ServersPlugTools : public ::testing::Test {
protected:
    ServersPlugTools() : store(Store::Options{folder.path(), {}, nullptr, [] { return std::optional<bool>(false); }}), plug(store) {}

    // Returns a copy of what was saved. A later change to that copy reaches the plug only after
    // another upsertConnection().
    Connection add(const QString& name, Tier tier = Tier::Dev, QStringList tags = {}, QString region = {}, bool readOnly = false)
    {
        Connection c = Connection::make(name, ConnectionKind::Ssh);
        c.host = "h";
        c.tier = tier;
        c.tags = tags;
        c.region = region;
        c.readOnly = readOnly;
        store.upsertConnection(c);
        return c;
    }
    // A ToolError thrown inside the task comes out of this wait, which error() relies on.
    Prepared prepare(const QString& tool, const QJsonObject& args) { return test::waitForTask(plug.prepare(tool, args, MCPClient{})); }
    // Gives the refusal's text, or "no error" when the call is accepted, so one table can hold
    // both outcomes. Other exception types pass through and fail the test.
    QString error(const QString& tool, const QJsonObject& args)
    {
        try {
            prepare(tool, args);
        } catch (const ToolError& e) {
            return e.description();
        }
        return "no error";
    }
    // Takes the names, in order, from a summary such as "Runs on: web-a, web-b" by dropping the
    // first 9 characters and splitting at ", ". A server name that contains ", " would come out as
    // two.
    QStringList selected(const QJsonValue& targets)
    {
        const Prepared p = prepare("ssh_exec_many", {{"targets", targets}, {"command", "ls"}});
        const ApprovalPreview preview = *test::waitForTask(p.preview());
        return preview.summary.mid(QString("Runs on: ").size()).split(", ");
    }

    // Members are built in this order whatever the constructor's list says: the store needs the
    // folder's path and the plug needs the store. They are destroyed in reverse, so the folder
    // goes last.
    QTemporaryDir folder;
    Store store;
    ServersPlug plug;
};

TEST_F(ServersPlugTools, SixToolsInOrderWithTheirFlags)
{
    const QList<ToolSpec> tools = plug.tools();
    struct Row {
        QString name;
        QString title;
        QStringList required;
        bool readOnly;
        bool hot;
    };
    // Rows are compared by index, so the order of the tools is checked as well. Only ssh_read_file
    // is read-only and only ssh_exec is hot.
    const std::vector<Row> rows = {
        {"ssh_exec", "Run a command on a server", {"target", "command"}, false, true},
        {"ssh_exec_many", "Run a command on several servers", {"targets", "command"}, false, false},
        {"ssh_upload", "Copy a file to a server", {"target", "local_path", "remote_path"}, false, false},
        {"ssh_download", "Copy a file from a server", {"target", "remote_path", "local_path"}, false, false},
        {"ssh_read_file", "Read a file on a server", {"target", "path"}, true, false},
        {"ssh_write_file", "Write a file on a server", {"target", "path", "content"}, false, false},
    };
    // This has to stop the test on a mismatch, because the loop below indexes tools with the row
    // count.
    ASSERT_EQ(tools.size(), qsizetype(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name.toStdString());
        EXPECT_EQ(tools[i].name, rows[i].name);
        EXPECT_EQ(tools[i].title, rows[i].title);
        EXPECT_EQ(tools[i].required, rows[i].required);
        EXPECT_EQ(tools[i].readOnly, rows[i].readOnly);
        // No tool is marked destructive in its spec, not even the ones that run commands. How
        // risky a call is gets decided per call in prepare().
        EXPECT_FALSE(tools[i].destructive);
        EXPECT_EQ(tools[i].hot, rows[i].hot);
        EXPECT_EQ(tools[i].plug, "servers");
        EXPECT_FALSE(tools[i].summary.contains("Mac"));
        // A required name without a matching property would ask the client for an argument that
        // the schema doesn't describe.
        for (const QString& name : rows[i].required)
            EXPECT_TRUE(tools[i].properties.contains(name)) << name.toStdString();
    }
    EXPECT_EQ(tools[0].properties["timeout_seconds"].toObject(),
              ToolSpec::integerProperty("Stop after this many seconds. Default 60, at most 1800.", 1, 1800));
    EXPECT_EQ(tools[0].properties["focus"].toObject()["description"].toString(),
              "Optional question. Long results are condensed on this computer to what answers it, which saves tokens.");
    // The two forms are exercised below: one text with commas, or an array of texts.
    EXPECT_EQ(tools[1].properties["targets"].toObject()["oneOf"].toArray().size(), 2);
    EXPECT_EQ(tools[2].summary, "Copy a file from this computer (inside the folders the user allows) to a saved server. The old remote file is kept for undo.");
    EXPECT_EQ(tools[4].properties["max_bytes"].toObject(), ToolSpec::integerProperty("Read at most this many bytes. Default 200000.", 1, 5000000));
}

TEST_F(ServersPlugTools, MissingAndUnknownArguments)
{
    // One server must exist, since the message for an unknown name lists the servers that are
    // available.
    add("web-1");
    struct Case {
        QString tool;
        QJsonObject args;
        QString text;
    };
    // A blank text or a value of the wrong type counts as missing, as with the target of two
    // spaces and the content 5. When several arguments are missing, one is named: ssh_upload
    // reports local_path before remote_path. An unknown plain name is answered with the available
    // names, while an unmatched tag or env term only repeats the terms. Without targets that list
    // of terms is empty, which gives "No servers match .".
    const std::vector<Case> cases = {
        {"ssh_exec", {{"command", "ls"}}, "Missing argument \"target\"."},
        {"ssh_exec", {{"target", "  "}, {"command", "ls"}}, "Missing argument \"target\"."},
        {"ssh_exec", {{"target", "web-1"}}, "Missing argument \"command\"."},
        {"ssh_exec_many", {{"targets", "all"}}, "Missing argument \"command\"."},
        {"ssh_read_file", {{"target", "web-1"}}, "Missing argument \"path\"."},
        {"ssh_write_file", {{"target", "web-1"}, {"path", "/tmp/x"}}, "Missing argument \"content\"."},
        {"ssh_write_file", {{"target", "web-1"}, {"path", "/tmp/x"}, {"content", 5}}, "Missing argument \"content\"."},
        {"ssh_upload", {{"target", "web-1"}}, "Missing argument \"local_path\"."},
        {"ssh_download", {{"target", "web-1"}, {"local_path", "/tmp/x"}}, "Missing argument \"remote_path\"."},
        {"ssh_upload", {{"target", "web-1"}, {"local_path", "/tmp/x"}, {"remote_path", "/x"}}, FilePathGuard::closedText},
        {"ssh_nothing", {{"target", "web-1"}}, "Unknown tool ssh_nothing."},
        {"ssh_exec_many", {{"targets", "nobody-here"}, {"command", "ls"}}, "No connection matches \"nobody-here\". Available: \"web-1\"."},
        {"ssh_exec_many", {{"targets", "tag:none"}, {"command", "ls"}}, "No servers match tag:none."},
        {"ssh_exec_many", {{"targets", QJsonArray{"tag:a", "env:x"}}, {"command", "ls"}}, "No servers match tag:a, env:x."},
        {"ssh_exec_many", {{"command", "ls"}}, "No servers match ."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool.toStdString() + " " + QJsonDocument(c.args).toJson(QJsonDocument::Compact).toStdString());
        EXPECT_EQ(error(c.tool, c.args), c.text);
    }
    // Empty content is a content.
    EXPECT_EQ(error("ssh_write_file", {{"target", "web-1"}, {"path", "/tmp/x"}, {"content", ""}}), "no error");
}

TEST_F(ServersPlugTools, CommandRiskComesFromTheWholeLine)
{
    add("web-1");
    add("locked", Tier::Dev, {}, {}, true);
    struct Case {
        QString target;
        QString command;
        bool read;
    };
    // The first command of a line doesn't decide. After a harmless echo, the part behind the
    // semicolon, inside the quoted $(...) or on the second line still takes the whole line out of
    // Read.
    const std::vector<Case> cases = {
        {"web-1", "ls", true},
        {"web-1", "echo ok; sudo id", false},
        {"web-1", "echo \"$(rm x)\"", false},
        {"web-1", "echo a\nrm -rf /tmp/x", false},
        {"locked", "ls", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command.toStdString());
        const Prepared p = prepare("ssh_exec", {{"target", c.target}, {"command", c.command}});
        // Only the border between Read and the higher levels is pinned here, not which higher
        // level a command gets.
        EXPECT_EQ(p.risk == Risk::Read, c.read);
        EXPECT_EQ(p.title, "Run on " + c.target);
        const ApprovalPreview preview = *test::waitForTask(p.preview());
        // A reading command changes nothing, so it has no note about undo.
        EXPECT_EQ(preview.note, c.read ? std::nullopt : std::optional<QString>("Commands can't be undone automatically."));
    }
    const Prepared locked = prepare("ssh_exec", {{"target", "locked"}, {"command", "rm x"}});
    // The read-only sentence is added to the end of the command's own reason, so both stay
    // visible. The "ls" on the same server above stays at Read.
    EXPECT_TRUE(locked.reason.endsWith(". This server is read-only in Tandemark.")) << locked.reason.toStdString();
    EXPECT_TRUE(locked.connection->readOnly);
}

TEST_F(ServersPlugTools, WriteRiskOfRemotePaths)
{
    // Doubled slashes don't hide a system path, and "/library/x" is caught like "/lib64/x", so the
    // match isn't on the exact folder name. "/home/u/../../etc/passwd" begins like a home file but
    // climbs out of it. "~/" is the login's own home and stays at Write, while "~root/" belongs to
    // another account.
    const std::vector<std::tuple<QString, Risk, bool>> cases = {
        {"/etc/hosts", Risk::Destructive, true},     {"//etc//hosts", Risk::Destructive, true},
        {"/usr/local/x", Risk::Destructive, true},   {"/lib64/x", Risk::Destructive, true},
        {"/library/x", Risk::Destructive, true},     {"/var/lib/x", Risk::Destructive, true},
        {"~root/.profile", Risk::Destructive, true}, {"~/notes.txt", Risk::Write, false},
        {"/home/u/a.txt", Risk::Write, false},       {"/home/u/../../etc/passwd", Risk::Destructive, true},
        {"/srv/a..b", Risk::Destructive, true},      {"relative/file.txt", Risk::Write, false},
        {"../up.txt", Risk::Destructive, true},
    };
    for (const auto& [path, risk, system] : cases) {
        SCOPED_TRACE(path.toStdString());
        const ServersPlug::WriteRisk r = ServersPlug::writeRisk(path);
        EXPECT_EQ(r.risk, risk);
        EXPECT_EQ(r.systemFile, system);
    }
    // writeRisk() is static and needs no server, but prepare() has to find its target in the
    // store.
    add("web-1");
    EXPECT_EQ(prepare("ssh_write_file", {{"target", "web-1"}, {"path", "/etc/x"}, {"content", "a"}}).reason, "Changes a system file");
    // The blanks around the path are gone by the time the title is built.
    EXPECT_EQ(prepare("ssh_write_file", {{"target", "web-1"}, {"path", " /srv/x "}, {"content", "a"}}).title, "Write /srv/x on web-1");
}

TEST_F(ServersPlugTools, SelectionByNameTagEnvironmentRegionAndAll)
{
    add("web-a", Tier::Dev, {"Web"}, "us-east");
    add("web-b", Tier::Prod, {"web"}, "eu");
    add("db-1", Tier::Prod, {"db"}, "us-east");
    add("stage", Tier::Staging, {}, "EU");
    struct Case {
        QJsonValue targets;
        QStringList names;
    };
    // Each term is expanded in name order and appended, and a server already in the list isn't
    // added again. For "tag:web, env:prod" the tag gives web-a and web-b; env:prod then matches
    // db-1 and web-b, of which only db-1 is new. Terms add up rather than narrow the choice. Case
    // is ignored in the prefix and the value, and empty pieces between commas are skipped.
    const std::vector<Case> cases = {
        {"all", {"db-1", "stage", "web-a", "web-b"}},
        {"tag:web, env:prod", {"web-a", "web-b", "db-1"}},
        {"TAG:Web", {"web-a", "web-b"}},
        {"env:production", {"db-1", "web-b"}},
        {"region:eu", {"stage", "web-b"}},
        {QJsonArray{"stage", "tag:db"}, {"stage", "db-1"}},
        {"web-b,,web-b\t, tag:web", {"web-b", "web-a"}},
    };
    for (const Case& c : cases) {
        // QJsonDocument takes only an array or an object at its top level, so a plain text has to
        // be wrapped to be printed.
        SCOPED_TRACE(QJsonDocument(QJsonArray{c.targets}).toJson(QJsonDocument::Compact).toStdString());
        EXPECT_EQ(selected(c.targets), c.names);
    }
    // web-a is a Dev server, yet this finds nothing: "production" works as a long form of prod,
    // but "development" isn't one of dev.
    EXPECT_EQ(error("ssh_exec_many", {{"targets", "env:development"}, {"command", "ls"}}), "No servers match env:development.");
    // Blanks around a term are trimmed, but one after the colon belongs to the value, so " web"
    // matches no tag.
    EXPECT_EQ(error("ssh_exec_many", {{"targets", "tag: web"}, {"command", "ls"}}), "No servers match tag: web.");
}

TEST_F(ServersPlugTools, ManyServersAreJudgedAsTheirHighestTier)
{
    add("dev-1", Tier::Dev);
    add("prod-1", Tier::Prod);
    add("prod-2", Tier::Prod, {}, {}, true);
    // For several servers the approval sees one combined connection. Here it is named "2 servers"
    // and takes Prod from prod-1, although dev-1 comes first.
    Prepared two = prepare("ssh_exec_many", {{"targets", "dev-1, prod-1"}, {"command", "touch x"}});
    EXPECT_EQ(two.title, "Run on 2 servers");
    EXPECT_EQ(two.connection->name, "2 servers");
    EXPECT_EQ(two.connection->tier, Tier::Prod);
    EXPECT_FALSE(two.connection->readOnly);
    // A selection of one keeps the server's own name, and the title uses the singular.
    Prepared one = prepare("ssh_exec_many", {{"targets", "dev-1"}, {"command", "ls"}});
    EXPECT_EQ(one.title, "Run on 1 server");
    EXPECT_EQ(one.connection->name, "dev-1");
    Prepared three = prepare("ssh_exec_many", {{"targets", "all"}, {"command", "touch x"}});
    EXPECT_EQ(three.title, "Run on 3 servers");
    // One read-only server, prod-2, is enough to mark the combined connection read-only. The
    // reason then says "Some of these servers" instead of "This server".
    EXPECT_TRUE(three.connection->readOnly);
    EXPECT_TRUE(three.reason.endsWith(". Some of these servers are read-only in Tandemark."));
    EXPECT_EQ(test::waitForTask(three.preview())->note, "Commands can't be undone automatically.");
}

TEST_F(ServersPlugTools, FiftyServersAtMost)
{
    // Makes s00 to s50, with the tag fifty on the first 50, so the two calls below fall on either
    // side of the limit.
    for (int i = 0; i < 51; ++i)
        add(QString("s%1").arg(i, 2, 10, QChar('0')), Tier::Dev, {i < 50 ? "fifty" : "other"});
    EXPECT_EQ(error("ssh_exec_many", {{"targets", "tag:fifty"}, {"command", "ls"}}), "no error");
    EXPECT_EQ(error("ssh_exec_many", {{"targets", "all"}, {"command", "ls"}}), "That selects 51 servers; Tandemark runs on at most 50 at once.");
}

} // namespace

namespace {

TEST(ServersPlugKeys, KeyFilesLeftByACrashAreRemovedWhenThePlugIsMade)
{
    QTemporaryDir folder;
    tmk::Store store(tmk::Store::Options{folder.path(), {}, nullptr, [] { return std::optional<bool>(false); }});
    // The name has the form the plug gives its key files, an upper-case UUID without braces.
    const QString left = tmk::SSHEndpoint::keyFolder() + "/0B6A5C1E-1D2E-4C8F-9A3B-000000000001";
    QFile file(left);
    // QFile doesn't create parent folders, so this works only if the key folder already exists at
    // this point.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("PRIVATE KEY\n");
    file.close();
    // Making the plug is the whole action under test; no tool has to be called for the old file to
    // go.
    tmk::ServersPlug plug(store);
    EXPECT_FALSE(QFileInfo::exists(left));
    // The key folder lies outside the temporary folder, so it has to be removed by hand.
    tmk::removeSSHKeyFolder();
}

} // namespace
