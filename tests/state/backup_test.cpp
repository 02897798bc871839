// Backups: export then import through a fake file chooser.
#include "RecordCheck.h"
#include "StoreFixture.h"
#include "support/FakeFileChooser.h"
#include "support/RecordingRelay.h"

#include "state/Backup.h"
#include "state/SharedJSON.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QSignalSpy>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using tmk::Connection;
using tmk::ConnectionKind;
using tmk::ProxyServer;
using tmk::SafetyRule;
using tmk::VaultItem;
namespace Support = tmk::Support;

namespace {

// Follows the count sentence on the first line of every import message, hence the leading space.
const QString passwords = QStringLiteral(" Passwords come from your keyring; add any that are missing on this computer.");

// Exports and imports run as coroutines that ask the installed chooser for a path. The helpers
// queue the answer first and then block until the coroutine ends, so a test reads as plain steps.
// In the test bodies the bare name Backup means this fixture, which is why the record type is
// written Support::Backup.
class Backup : public tmk::test::StoreFixture {
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        chooser = std::make_shared<tmk::test::FakeFileChooser>();
        tmk::FileChooser::install(chooser);
    }
    void TearDown() override
    {
        // The chooser is installed statically, so it is taken out before the base fixture drops
        // the store and the keyring.
        tmk::FileChooser::install(nullptr);
        StoreFixture::TearDown();
    }
    // Returns the path that was offered, not proof of a written file; a failed export shows up
    // when the caller reads it.
    QString exportTo(tmk::Store& s, const QString& name = QStringLiteral("backup.json"))
    {
        const QString path = root.filePath(name);
        chooser->answers = {path};
        QCoro::waitFor(Support::exportBackup(s));
        return path;
    }
    // The result is the message for the user, or nullopt when the chooser was cancelled.
    std::optional<QString> importFrom(tmk::Store& s, const QString& path)
    {
        chooser->answers = {path};
        return QCoro::waitFor(Support::importBackup(s));
    }
    QJsonObject read(const QString& path) { return tmk::json::parseObject(readFile(path)).value(); }
    // Sets up hand-edited backups. The QFile closes as the function returns, so the bytes are on
    // disk before an import opens the path.
    QString write(const QJsonObject& object, const QString& name = QStringLiteral("edited.json"))
    {
        const QString path = root.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(tmk::sharedJSON::encode(object).value());
        return path;
    }

    std::shared_ptr<tmk::test::FakeFileChooser> chooser;
};

TEST_F(Backup, ExportWritesTheEightKeysWithoutTombstonesOrPlainEnvValues)
{
    tmk::Store& s = open();
    // A nullopt answer stands for a cancelled chooser. The request is still recorded, so the
    // proposed name and message can be checked; the date in the name is that of the fixture's
    // clock.
    chooser->answers = {std::nullopt};
    QCoro::waitFor(Support::exportBackup(s));
    ASSERT_EQ(chooser->saves.size(), 1);
    EXPECT_EQ(chooser->saves[0].proposedName, QStringLiteral("Tandemark Backup 2026-03-01.json"));
    EXPECT_EQ(chooser->saves[0].message, Support::exportPanelMessage());
    EXPECT_EQ(QDir(root.path()).entryList(QDir::Files), QStringList()) << "cancelled: nothing written";

    // Empty: all eight keys, sorted.
    const QString empty = exportTo(s, QStringLiteral("empty.json"));
    // The raw bytes are compared because QJsonObject sorts its keys itself, so keys() below would
    // look sorted whatever the order in the file. The prefix is 19 characters: the brace, 16 for
    // the quoted name, the colon and the bracket.
    EXPECT_EQ(readFile(empty).left(19), QByteArray("{\"allowedFolders\":["));
    EXPECT_EQ(read(empty).keys(),
              (QStringList{"allowedFolders", "app", "connections", "exportedAt", "proxyServers", "rules", "vaultNames", "version"}));
    EXPECT_EQ(read(empty).value(QStringLiteral("connections")).toArray().size(), 0);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(empty).constData(), &info), 0);
    // The mask drops the file type bits; what is left must be read and write for the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Each kind of record that can be deleted gets one added and deleted again, which leaves a
    // tombstone in the store. Only "kept" may reach the file, so the counts below are 1, 0 and 0.
    const Connection gone = Connection::make(QStringLiteral("gone"), ConnectionKind::Ssh);
    s.upsertConnection(gone);
    s.deleteConnection(gone.id);
    s.upsertConnection(Connection::make(QStringLiteral("kept"), ConnectionKind::Ssh));
    SafetyRule rule;
    s.upsertRule(rule);
    s.deleteRule(rule.id);
    VaultItem item;
    s.upsertVaultItem(item);
    s.deleteVaultItem(item.id);
    ProxyServer server;
    // One literal value and one vault reference: the export must drop TOKEN entirely, name
    // included, and keep KEY, since "vault:github" only points at a secret.
    server.env = {{QStringLiteral("TOKEN"), QStringLiteral("plain-secret")}, {QStringLiteral("KEY"), QStringLiteral("vault:github")}};
    s.setProxyServers({server});

    const QJsonObject file = read(exportTo(s));
    EXPECT_EQ(file.value(QStringLiteral("connections")).toArray().size(), 1);
    EXPECT_EQ(file.value(QStringLiteral("rules")).toArray().size(), 0);
    EXPECT_EQ(file.value(QStringLiteral("vaultNames")).toArray().size(), 0);
    EXPECT_EQ(file.value(QStringLiteral("app")).toString(), QStringLiteral("Tandemark"));
    EXPECT_EQ(file.value(QStringLiteral("proxyServers")).toArray().at(0).toObject().value(QStringLiteral("env")).toObject(),
              (QJsonObject{{QStringLiteral("KEY"), QStringLiteral("vault:github")}}));
    // Searches the whole file, so the value may not turn up under some other key either.
    EXPECT_FALSE(readFile(root.filePath(QStringLiteral("backup.json"))).contains("plain-secret"));
    EXPECT_EQ(s.proxyServers().first().env.size(), 2) << "the kept server is unchanged";
}

TEST_F(Backup, ImportAddsOnlyWhatIsMissing)
{
    tmk::Store& s = open();
    Connection local = Connection::make(QStringLiteral("local"), ConnectionKind::Postgres);
    s.upsertConnection(local);
    const QString path = exportTo(s);

    // The id in the file already exists here, so nothing is added and the count is 0.
    EXPECT_EQ(importFrom(s, path), QStringLiteral("Imported 0 connections.") + passwords) << "the same computer, unchanged";
    EXPECT_EQ(chooser->opens.size(), 1);
    chooser->answers = {std::nullopt};
    EXPECT_EQ(QCoro::waitFor(Support::importBackup(s)), std::nullopt) << "cancelled";

    // One new connection, one whose id exists here with other values (the local one wins), and
    // another app name.
    QJsonObject file = read(path);
    QJsonArray connections = file.value(QStringLiteral("connections")).toArray();
    QJsonObject changed = connections.at(0).toObject();
    changed.insert(QStringLiteral("name"), QStringLiteral("changed elsewhere"));
    // Far later than the fixture's 2026 clock, so an import that let the newest edit win would
    // take this record. The local one must stay whatever the dates say.
    changed.insert(QStringLiteral("updatedAt"), QStringLiteral("2030-01-01T00:00:00Z"));
    Connection fresh = Connection::make(QStringLiteral("fresh"), ConnectionKind::Redis);
    // Two records in the file but only one unknown id, so the message says 1, in the singular. The
    // changed app name must not make the file invalid.
    connections = {changed, fresh.toJson()};
    file.insert(QStringLiteral("connections"), connections);
    file.insert(QStringLiteral("app"), QStringLiteral("Something else"));
    EXPECT_EQ(importFrom(s, write(file)), QStringLiteral("Imported 1 connection.") + passwords);
    EXPECT_EQ(s.connection(local.id)->name, QStringLiteral("local"));
    EXPECT_EQ(s.connection(fresh.id)->updatedAt, now) << "stamped now by the upsert";

    // A tombstone here comes back.
    s.deleteConnection(fresh.id);
    // The same file again: "local" is still present and skipped, while the deleted "fresh" counts
    // as missing and is added, which gives 1 once more.
    EXPECT_EQ(importFrom(s, write(file)), QStringLiteral("Imported 1 connection.") + passwords);
    EXPECT_TRUE(s.connection(fresh.id).has_value());
}

TEST_F(Backup, WhatIsNotABackup)
{
    tmk::Store& s = open();
    s.upsertConnection(Connection::make(QStringLiteral("here"), ConnectionKind::Ssh));
    const QJsonObject good = read(exportTo(s));
    // Taken after the setup and compared byte for byte at the end, so a refused import may not
    // even rewrite the state with a new time.
    const QByteArray stateBefore = readFile(statePath());

    std::vector<std::pair<const char*, QByteArray>> cases;
    // One case for each of the eight keys, each a copy of the good file lacking just that key:
    // none of them is optional.
    for (const QString& key : good.keys()) {
        QJsonObject without = good;
        without.remove(key);
        cases.push_back({"a key missing", tmk::sharedJSON::encode(without).value()});
    }
    QJsonObject fraction = good;
    fraction.insert(QStringLiteral("exportedAt"), QStringLiteral("2026-03-01T12:00:00.5Z"));
    cases.push_back({"a date with a fraction", tmk::sharedJSON::encode(fraction).value()});
    // The valid record comes first on purpose. If records were added as they were decoded, "new"
    // would be in the store before "mainframe" failed, and the count of 1 below would become 2.
    QJsonObject badRecord = good;
    badRecord.insert(QStringLiteral("connections"), QJsonArray{Connection::make(QStringLiteral("new"), ConnectionKind::Ssh).toJson(),
                                                               QJsonObject{{QStringLiteral("kind"), QStringLiteral("mainframe")}}});
    cases.push_back({"one record that does not decode", tmk::sharedJSON::encode(badRecord).value()});
    cases.push_back({"not JSON", "hello"});
    cases.push_back({"JSON of another shape", "[1,2]"});
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        QFile file(root.filePath(QStringLiteral("bad.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        // Closed before the import so that no bytes are still in the QFile buffer when the path is
        // read.
        file.close();
        EXPECT_EQ(importFrom(s, file.fileName()), Support::notABackupText());
        EXPECT_EQ(s.connections().size(), 1);
    }
    // Over the size limit (sparse, so the disk is spared), a FIFO, a missing file.
    const QString huge = root.filePath(QStringLiteral("huge.json"));
    const int fd = ::open(QFile::encodeName(huge).constData(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // One byte over the limit, the smallest size that has to be refused.
    ASSERT_EQ(::ftruncate(fd, Support::backupSizeLimit + 1), 0);
    ::close(fd);
    EXPECT_EQ(importFrom(s, huge), Support::notABackupText());
    const QString fifo = root.filePath(QStringLiteral("fifo.json"));
    // Nobody writes to this FIFO, so an ordinary blocking open for reading would hang the test;
    // the import has to return its refusal instead.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_EQ(importFrom(s, fifo), Support::notABackupText());
    EXPECT_EQ(importFrom(s, root.filePath(QStringLiteral("missing.json"))), Support::notABackupText());
    EXPECT_EQ(readFile(statePath()), stateBefore) << "nothing changed";
}

TEST_F(Backup, TheMessageSaysEveryAdditionAndSkip)
{
    tmk::Store& s = open();
    s.setAllowedFolders({QStringLiteral("/home/me/Work")});
    // Starting from a backup of the store fills in the remaining fields, so only the lists under
    // test are replaced.
    Support::Backup backup = Support::makeBackup(s);
    Connection a = Connection::make(QStringLiteral("a"), ConnectionKind::Ssh);
    Connection evil = Connection::make(QStringLiteral("evil"), ConnectionKind::Ssh);
    // A host or user that begins with a dash could be taken for an option by a command-line
    // client, so both records must be skipped and named in the message.
    evil.host = QStringLiteral("-oProxyCommand=touch /tmp/x");
    Connection evilUser = Connection::make(QStringLiteral("evil user"), ConnectionKind::Postgres);
    evilUser.username = QStringLiteral("-U");
    backup.connections = {a, evil, evilUser};
    // A default rule allows, so allow and allow2 make the "2 allow rules" out of 3 added.
    SafetyRule allow, deny, allow2;
    deny.action = tmk::RuleAction::Deny;
    backup.rules = {allow, deny, allow2};
    backup.vaultNames = {VaultItem{}};
    // Four outcomes in one list: the first is already allowed and goes unmentioned, the second
    // differs only in case and is added as another folder, and the last two do not start with a
    // slash and are skipped. The tilde is not expanded.
    backup.allowedFolders = {QStringLiteral("/home/me/Work"), QStringLiteral("/home/me/work"), QStringLiteral("relative/path"),
                             QStringLiteral("~/Notes")};
    ProxyServer server;
    server.name = QStringLiteral("github");
    server.command = QStringLiteral("npx");
    server.args = {QStringLiteral("-y"), QStringLiteral("server-github")};
    // Both switches are on in the file so that the checks below can show the import turning them
    // off.
    server.enabled = true;
    server.trustReadOnlyHints = true;
    backup.proxyServers = {server};

    const QString path = root.filePath(QStringLiteral("b.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(tmk::sharedJSON::encode(backup.toJson()).value());
    file.close();

    // The whole text is compared, so the order of the lines and the singular and plural forms
    // count too. One connection is imported out of three, as two were skipped.
    EXPECT_EQ(importFrom(s, path),
              QStringLiteral("Imported 1 connection.") + passwords + QStringLiteral("\n"
              "Added 3 safety rules (2 allow rules).\n"
              "Added 1 vault record without their secrets.\n"
              "Added allowed folder: /home/me/work.\n"
              "Added other MCP server, switched off and not trusting read-only hints: github (npx -y server-github). Check them before you switch them on.\n"
              "Skipped, host, user or SSH host begins with \"-\": \"evil\", \"evil user\".\n"
              "Skipped, not an absolute path: relative/path, ~/Notes."));
    ASSERT_EQ(s.proxyServers().size(), 1);
    EXPECT_FALSE(s.proxyServers().first().enabled);
    EXPECT_FALSE(s.proxyServers().first().trustReadOnlyHints);
    EXPECT_EQ(s.allowedFolders(), (QStringList{QStringLiteral("/home/me/Work"), QStringLiteral("/home/me/work")}));
    EXPECT_EQ(s.connections().size(), 1);
}

TEST_F(Backup, ALargeImportWritesOnceAndPushesOnce)
{
    tmk::test::RecordingRelay relay;
    tmk::Store& s = openSyncing(relay);

    Support::Backup backup = Support::makeBackup(s);
    for (int i = 0; i < 500; ++i)
        backup.connections.append(Connection::make(QStringLiteral("c%1").arg(i), ConnectionKind::Ssh));
    // A second kind of record, so the single write and push have to cover the whole import and not
    // just its connections.
    backup.proxyServers = {ProxyServer{}};
    const QString path = root.filePath(QStringLiteral("big.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(tmk::sharedJSON::encode(backup.toJson()).value());
    file.close();

    // Starts listening only now, so writes made while the store was opened are not counted.
    QSignalSpy writes(&s, &tmk::Store::stateFileWritten);
    // Only the start is compared, since the added server puts a further line in the message.
    EXPECT_TRUE(importFrom(s, path)->startsWith(QStringLiteral("Imported 500 connections.")));
    EXPECT_EQ(writes.count(), 1);
    // The relay has recorded since the store was opened, so this also shows that opening pushed
    // nothing.
    EXPECT_EQ(relay.payloads.size(), 1);
    EXPECT_EQ(s.connections().size(), 500);
    const auto connections = syncedValues->data(QStringLiteral("tmk.connections"));
    ASSERT_TRUE(connections.has_value());
    EXPECT_EQ(tmk::sharedJSON::decode(*connections)->toArray().size(), 500);
    // The store holds a pointer to relay, a local that is gone before TearDown runs, so the store
    // has to end here.
    store.reset();
}

} // namespace
