// The ssh command lines of saved servers: word order, secrets, jump hosts and the files the
// options point to. Nothing runs ssh here.
#include "plugs/servers/SSHEndpoint.h"

#include "platform/Json.h"
#include "platform/MemorySecretBackend.h"
#include "platform/PlatformPaths.h"
#include "state/Keychain.h"
#include "state/Store.h"
#include "support/QtPrint.h"
#include "support/TaskWait.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace tmk;

// Builds SSHEndpoint values from connections and compares their options, destination and
// environment word for word. Secrets come from an in-memory backend installed in Keychain; that
// backend and the settings of SSHEndpoint::configure() are shared by the whole process, so the
// fixture sets them anew for its tests. make() returns an endpoint and failure() the sentence of a
// refused one. Other tests look at the files behind the options, namely key files, askpass scripts
// and the folder for shared connections, checking content, mode and inode. The last test covers
// shellQuoted(), the quoting that jump host commands depend on.
const QStringList kFixed{"-o", "ConnectTimeout=10", "-o", "ServerAliveInterval=20", "-o", "ServerAliveCountMax=3",
                         "-o", "StrictHostKeyChecking=accept-new", "-o", "LogLevel=ERROR"};

// Dereferences the optional without a check, so these tests need a usable runtime folder.
QString controlFolder() { return *PlatformPaths::runtimeFolder() + "/ssh"; }

// Worked out at call time because the runtime folder depends on the environment. %C is ssh's own
// token, which it replaces with a hash of the connection, so it must reach ssh unexpanded.
QStringList controlWords()
{
    return {"-o", "ControlMaster=auto", "-o", "ControlPath=" + controlFolder() + "/%C", "-o", "ControlPersist=600"};
}

// Uses lstat so that a symbolic link is judged itself and not its target. A missing path leaves
// the zeroed struct and gives 0, which matches none of the modes expected here.
mode_t modeOf(const QString& path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

// Tells a file that was left alone from one that was replaced by a new file with the same content,
// which readAll() can't.
ino_t inodeOf(const QString& path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_ino;
}

// A file that can't be opened reads as empty, so a comparison with expected content fails instead
// of crashing.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

class SSHEndpointTest : public ::testing::Test {
protected:
    // Installs a fresh backend and clears the settings, so nothing that an earlier test left in
    // this process counts.
    SSHEndpointTest() : store(Store::Options{folder.path(), {}, nullptr, [] { return std::optional<bool>(false); }})
    {
        backend = std::make_shared<MemorySecretBackend>();
        Keychain::setBackend(backend);
        SSHEndpoint::configure({});
    }
    // The backend pointer and the key folder outlive the fixture's own members, so both are
    // cleared by hand.
    ~SSHEndpointTest() override
    {
        Keychain::setBackend(nullptr);
        removeSSHKeyFolder();
    }

    // Only builds the connection. A jump host must also be saved in the store, since it is looked
    // up there by its id, while the target is passed to make() directly.
    Connection server(const QString& name, AuthMethod auth = AuthMethod::None)
    {
        Connection c = Connection::make(name, ConnectionKind::Ssh);
        c.host = "web.example.com";
        c.username = "deploy";
        c.port = 22;
        c.auth = auth;
        return c;
    }
    // The secret is filed under the connection's id. Copies share that id, so the password is
    // still found after other fields are edited.
    void savePassword(const Connection& c, const QByteArray& secret)
    {
        backend->putItem(Keychain::connectionAccount(c.id), {secret, false});
    }
    // Returns the id to put in a connection's keyID. The bytes are stored as given, even when they
    // aren't valid text.
    QUuid saveKey(const QByteArray& key)
    {
        const QUuid id = QUuid::createUuid();
        backend->putItem(Keychain::vaultAccount(id), {key, false});
        return id;
    }
    SSHEndpoint make(const Connection& c) { return test::waitForTask(SSHEndpoint::make(c, store)); }
    // Catches only SSHError; anything else escapes and fails the test. "no error" stands for an
    // accepted connection.
    QString failure(const Connection& c)
    {
        try {
            make(c);
        } catch (const SSHError& e) {
            return e.description();
        }
        return "no error";
    }
    // Depth 0 is the script of the target itself, depth 1 that of its first jump host: bin/askpass
    // and bin/askpass1.
    QString askpass(int depth = 0) const
    {
        return folder.path() + (depth == 0 ? QString("/bin/askpass") : QString("/bin/askpass%1").arg(depth));
    }

    // Declared before the store, which is built from its path and must be gone before the folder
    // is deleted.
    QTemporaryDir folder;
    Store store;
    std::shared_ptr<MemorySecretBackend> backend;
};

TEST_F(SSHEndpointTest, EveryAuthenticationGivesItsWordsInOrder)
{
    const QUuid key = saveKey("-----BEGIN KEY-----\nabc\n-----END KEY-----");
    struct Case {
        const char* name;
        std::function<void(Connection&)> edit;
        QString destination;
        QStringList tail; // after the fixed and control words
        QMap<QString, QString> environment;
    };
    // BatchMode=yes makes ssh fail instead of waiting for a typed answer that nobody can give.
    const QStringList batch{"-o", "BatchMode=yes"};
    // BatchMode has to be off here, or ssh wouldn't ask for the password at all. A single prompt
    // keeps a wrong password from being offered again and again.
    const QStringList passwordWords{"-o", "BatchMode=no", "-o", "NumberOfPasswordPrompts=1", "-o",
                                    "PreferredAuthentications=password,keyboard-interactive"};
    const QString keyFile = SSHEndpoint::keyFolder() + "/" + json::uuidText(key);
    // Ports of 0 or below become 22, and a blank user leaves out the "user@" part. An alias gets
    // neither user nor -p, because words on the command line would override what the user's ssh
    // config says for that host. An empty alias falls back to host, user and port. IdentitiesOnly
    // keeps ssh from offering other keys of an agent before the chosen one.
    const std::vector<Case> cases = {
        {"none", [](Connection&) {}, "deploy@web.example.com", QStringList{"-p", "22"} + batch, {}},
        {"port 0 is 22", [](Connection& c) { c.port = 0; }, "deploy@web.example.com", QStringList{"-p", "22"} + batch, {}},
        {"negative port is 22", [](Connection& c) { c.port = -4; }, "deploy@web.example.com", QStringList{"-p", "22"} + batch, {}},
        {"own port", [](Connection& c) { c.port = 2222; }, "deploy@web.example.com", QStringList{"-p", "2222"} + batch, {}},
        {"user trimmed", [](Connection& c) { c.username = " \tdeploy  "; }, "deploy@web.example.com", QStringList{"-p", "22"} + batch, {}},
        {"blank user", [](Connection& c) { c.username = "   "; }, "web.example.com", QStringList{"-p", "22"} + batch, {}},
        {"alias", [](Connection& c) { c.auth = AuthMethod::SshConfig; c.sshConfigHost = "prod-web"; }, "prod-web", batch, {}},
        {"empty alias is none", [](Connection& c) { c.auth = AuthMethod::SshConfig; }, "deploy@web.example.com",
         QStringList{"-p", "22"} + batch, {}},
        {"vault key", [&](Connection& c) { c.auth = AuthMethod::VaultKey; c.keyID = key; }, "deploy@web.example.com",
         QStringList{"-p", "22", "-i", keyFile, "-o", "IdentitiesOnly=yes", "-o", "BatchMode=yes"}, {}},
        {"password", [&](Connection& c) { c.auth = AuthMethod::Password; savePassword(c, "s3cret pw"); }, "deploy@web.example.com",
         QStringList{"-p", "22"} + passwordWords,
         {{"SSH_ASKPASS", askpass()}, {"SSH_ASKPASS_REQUIRE", "force"}, {"TANDEMARK_SSH_SECRET", "s3cret pw"}}},
        {"vault password",
         [&](Connection& c) {
             // The vault item has its own id, so this password is filed under vaultAccount and not
             // under the connection's account.
             c.auth = AuthMethod::VaultPassword;
             c.passwordItemID = QUuid::createUuid();
             backend->putItem(Keychain::vaultAccount(*c.passwordItemID), {"from vault", false});
         },
         "deploy@web.example.com", QStringList{"-p", "22"} + passwordWords,
         {{"SSH_ASKPASS", askpass()}, {"SSH_ASKPASS_REQUIRE", "force"}, {"TANDEMARK_SSH_SECRET", "from vault"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Connection connection = server("web-1");
        // Runs on the final connection, because savePassword() inside an edit files the secret
        // under this connection's id.
        c.edit(connection);
        const SSHEndpoint endpoint = make(connection);
        EXPECT_EQ(endpoint.destination, c.destination);
        EXPECT_EQ(endpoint.options, kFixed + controlWords() + c.tail);
        EXPECT_EQ(endpoint.environment, c.environment);
        EXPECT_EQ(endpoint.label, "web-1");
        // ssh goes on reading options after the destination, so "--" is what keeps a command that
        // starts with a dash from being taken for one.
        EXPECT_EQ(endpoint.commandArguments("uptime"), endpoint.options + QStringList({c.destination, "--", "uptime"}));
        // Command lines can be read by other users of the machine through the process list, so
        // secrets may travel only in the environment.
        for (const QString& word : endpoint.options)
            EXPECT_FALSE(word.contains("s3cret") || word.contains("from vault")) << word.toStdString();
    }
}

TEST_F(SSHEndpointTest, MissingSecretsAndWrongKindsGiveTheirSentences)
{
    struct Case {
        const char* name;
        std::function<void(Connection&)> edit;
        QString text;
    };
    // An empty password is treated like none. A vault key without an id, one whose item doesn't
    // exist and one whose bytes aren't valid UTF-8 all give the same sentence, since the user's
    // remedy is the same: pick a key.
    const std::vector<Case> cases = {
        {"not ssh", [](Connection& c) { c.kind = ConnectionKind::Postgres; }, "web-1 is not an SSH server."},
        {"no password", [](Connection& c) { c.auth = AuthMethod::Password; }, "web-1 has no saved password. Open Tandemark and add one."},
        {"empty password", [&](Connection& c) { c.auth = AuthMethod::Password; savePassword(c, ""); },
         "web-1 has no saved password. Open Tandemark and add one."},
        {"vault password without item", [](Connection& c) { c.auth = AuthMethod::VaultPassword; },
         "web-1 has no saved password. Open Tandemark and add one."},
        {"no key id", [](Connection& c) { c.auth = AuthMethod::VaultKey; },
         "web-1 uses a key from the Vault, but the key is missing. Open Tandemark and pick a key for it."},
        {"key not in keyring", [](Connection& c) { c.auth = AuthMethod::VaultKey; c.keyID = QUuid::createUuid(); },
         "web-1 uses a key from the Vault, but the key is missing. Open Tandemark and pick a key for it."},
        {"key not text", [&](Connection& c) { c.auth = AuthMethod::VaultKey; c.keyID = saveKey("\xff\xfe"); },
         "web-1 uses a key from the Vault, but the key is missing. Open Tandemark and pick a key for it."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Connection connection = server("web-1");
        c.edit(connection);
        EXPECT_EQ(failure(connection), c.text);
    }
    // Nothing was written for a failed key.
    EXPECT_TRUE(QDir(SSHEndpoint::keyFolder()).isEmpty());
}

// Both secrets exist; only reading them fails. The sentence has to say so, because "add one" would
// send the user to enter a password again that is already saved.
TEST_F(SSHEndpointTest, AKeyringErrorIsNotTakenForAMissingSecret)
{
    Connection withPassword = server("web-1", AuthMethod::Password);
    savePassword(withPassword, "pw");
    Connection withKey = server("web-2", AuthMethod::VaultKey);
    withKey.keyID = saveKey("key");
    Keychain::clearTable();
    backend->setLookupError(QString("locked"));
    EXPECT_EQ(failure(withPassword), "Could not read the password of web-1 from your keyring.");
    EXPECT_EQ(failure(withKey), "Could not read the key of web-2 from your keyring.");
}

TEST_F(SSHEndpointTest, UnsafeHostUserAndAliasAreRefusedBeforeAnythingRuns)
{
    struct Case {
        const char* name;
        std::function<void(Connection&)> edit;
        QString text; // empty: accepted
    };
    const QString host = "web-1 has a host name that ssh can't use safely. Fix it in Tandemark > Connections.";
    const QString user = "web-1 has a user name that ssh can't use safely. Fix it in Tandemark > Connections.";
    const QString alias = "web-1 has an SSH alias that ssh can't use safely. Fix it in Tandemark > Connections.";
    const auto setAlias = [](const QString& a) {
        return [a](Connection& c) { c.auth = AuthMethod::SshConfig; c.sshConfigHost = a; };
    };
    // A word that starts with a dash would be read by ssh as an option, and -oProxyCommand runs a
    // local command. Colons, a percent sign and brackets must pass, or IPv6 addresses couldn't be
    // used. Blanks around a user name are trimmed in the test above, but one inside it is refused.
    // The last case is accepted despite the host "-x" because with an alias the host never reaches
    // the command line.
    const std::vector<Case> cases = {
        {"no host", [](Connection& c) { c.host.clear(); }, "web-1 has no host. Add one in Tandemark > Connections."},
        {"host option", [](Connection& c) { c.host = "-oProxyCommand=touch x"; }, host},
        {"host dash", [](Connection& c) { c.host = "-x"; }, host},
        {"host blank", [](Connection& c) { c.host = "a b"; }, host},
        {"host line feed", [](Connection& c) { c.host = "a\nb"; }, host},
        {"host semicolon", [](Connection& c) { c.host = "h;touch x"; }, host},
        {"host non-ASCII", [](Connection& c) { c.host = "wéb"; }, host},
        {"IPv6 with zone", [](Connection& c) { c.host = "fe80::1%eth0"; }, {}},
        {"bracketed IPv6", [](Connection& c) { c.host = "[::1]"; }, {}},
        {"user option", [](Connection& c) { c.username = "-oProxyCommand=touch x"; }, user},
        {"user dash", [](Connection& c) { c.username = "-x"; }, user},
        {"user blank inside", [](Connection& c) { c.username = "a b"; }, user},
        {"user line feed", [](Connection& c) { c.username = "a\nb"; }, user},
        {"user semicolon", [](Connection& c) { c.username = "h;touch x"; }, user},
        {"alias option", setAlias("-oProxyCommand=touch x"), alias},
        {"alias dash", setAlias("-x"), alias},
        {"alias blank", setAlias("a b"), alias},
        {"alias line feed", setAlias("a\nb"), alias},
        {"alias ignores host", [](Connection& c) { c.auth = AuthMethod::SshConfig; c.sshConfigHost = "box"; c.host = "-x"; }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Connection connection = server("web-1");
        c.edit(connection);
        // An empty expected text stands for an accepted connection, so it is translated to
        // failure()'s own "no error".
        EXPECT_EQ(failure(connection), c.text.isEmpty() ? QString("no error") : c.text);
    }
}

TEST_F(SSHEndpointTest, JumpHostsGoIntoAQuotedProxyCommandWithTheirOwnSecrets)
{
    Connection jump = server("bastion", AuthMethod::Password);
    jump.host = "bastion.example.com";
    // The apostrophe is there to test the quoting: the proxy command passes through a shell, where
    // a bare one would open a string.
    jump.username = "o'neil";
    store.upsertConnection(jump);
    savePassword(jump, "jump secret");
    Connection target = server("web-1", AuthMethod::Password);
    target.viaSSH = jump.id;
    savePassword(target, "target secret");

    const SSHEndpoint endpoint = make(target);
    const QString d = controlFolder();
    // Target and jump share one environment but need different passwords, so env gives the inner
    // ssh its own askpass script. The outer ssh expands percent tokens in a ProxyCommand first:
    // %h:%p stays single because it must become the target's address, while %%C turns into %C and
    // is left for the inner ssh.
    const QString proxy = "ProxyCommand=env SSH_ASKPASS=" + askpass(1)
        + " ssh -o ConnectTimeout=10 -o ServerAliveInterval=20 -o ServerAliveCountMax=3 -o StrictHostKeyChecking=accept-new"
          " -o LogLevel=ERROR -o ControlMaster=auto -o ControlPath="
        + d + "/%%C -o ControlPersist=600 -p 22 -o BatchMode=no -o NumberOfPasswordPrompts=1"
              " -o PreferredAuthentications=password,keyboard-interactive -W %h:%p 'o'\\''neil@bastion.example.com'";
    // Guards the mid() below, which takes the last two words.
    ASSERT_GE(endpoint.options.size(), 2);
    EXPECT_EQ(endpoint.options.mid(endpoint.options.size() - 2), QStringList({"-o", proxy}));
    const QMap<QString, QString> environment{{"SSH_ASKPASS", askpass()},
                                             {"SSH_ASKPASS_REQUIRE", "force"},
                                             {"TANDEMARK_SSH_SECRET", "target secret"},
                                             {"TANDEMARK_SSH_SECRET_1", "jump secret"}};
    EXPECT_EQ(endpoint.environment, environment);
    // The script prints the variable with its own number, so the jump can't pick up the target's
    // password.
    EXPECT_EQ(readAll(askpass(1)), "#!/bin/sh\nprintf '%s\\n' \"$TANDEMARK_SSH_SECRET_1\"\n");
    EXPECT_EQ(modeOf(askpass(1)), 0700u);
    for (const QString& word : endpoint.options)
        EXPECT_FALSE(word.contains("secret")) << word.toStdString();

    // A key target through a password jump carries the jump's variables only.
    Connection keyTarget = server("web-2");
    keyTarget.viaSSH = jump.id;
    const SSHEndpoint second = make(keyTarget);
    // With no password for the target itself, SSH_ASKPASS points straight to the jump's script,
    // and the unnumbered secret variable is absent.
    EXPECT_EQ(second.environment, (QMap<QString, QString>{{"SSH_ASKPASS", askpass(1)},
                                                          {"SSH_ASKPASS_REQUIRE", "force"},
                                                          {"TANDEMARK_SSH_SECRET_1", "jump secret"}}));
}

TEST_F(SSHEndpointTest, JumpChainsStopAtThreeHopsAndNeverAtThemselves)
{
    // A -> B -> A -> B ...: three ProxyCommands deep, then nothing more.
    Connection a = server("a");
    Connection b = server("b");
    a.viaSSH = b.id;
    b.viaSSH = a.id;
    store.upsertConnection(a);
    store.upsertConnection(b);
    const SSHEndpoint endpoint = make(a);
    const QString proxy = endpoint.options.last();
    // No password is involved in this chain, so the command starts with ssh and not with env.
    EXPECT_TRUE(proxy.startsWith("ProxyCommand=ssh "));
    // Each level doubles the percent signs of the level inside it.
    EXPECT_TRUE(proxy.contains("-W %%h:%%p")) << proxy.toStdString();
    // The hops carry 1, 2 and 4 percent signs, since each ssh that runs its proxy command halves
    // them for the next. Eight would mean a fourth hop.
    EXPECT_TRUE(proxy.contains("-W %%%%h:%%%%p")) << proxy.toStdString();
    EXPECT_FALSE(proxy.contains("-W %%%%%%%%h")) << proxy.toStdString();
    EXPECT_EQ(proxy.count("ProxyCommand="), 3);

    // A connection that names itself as its jump host is reached directly, not through three
    // rounds of itself.
    Connection self = server("self");
    self.viaSSH = self.id;
    store.upsertConnection(self);
    EXPECT_FALSE(make(self).options.join(' ').contains("ProxyCommand"));

    // An id that isn't in the store adds no hop and raises no error.
    Connection gone = server("gone");
    gone.viaSSH = QUuid::createUuid();
    EXPECT_FALSE(make(gone).options.join(' ').contains("ProxyCommand"));
}

TEST_F(SSHEndpointTest, AJumpsOwnFailureNamesTheJump)
{
    // The key id is left unset, so preparing the jump fails although the target's own login data
    // is complete.
    Connection jump = server("bastion", AuthMethod::VaultKey);
    store.upsertConnection(jump);
    Connection target = server("web-1");
    target.viaSSH = jump.id;
    EXPECT_EQ(failure(target), "bastion uses a key from the Vault, but the key is missing. Open Tandemark and pick a key for it.");
    jump.auth = AuthMethod::None;
    jump.host = "-x";
    // Saved again because make() reads the jump from the store, not from this variable.
    store.upsertConnection(jump);
    EXPECT_EQ(failure(target), "bastion has a host name that ssh can't use safely. Fix it in Tandemark > Connections.");
}

TEST_F(SSHEndpointTest, TheConfigFileHookOpensTheOptionsAndReachesTheJump)
{
    SSHEndpoint::configure({{}, {}, "/tmp/test config"});
    Connection jump = server("bastion");
    store.upsertConnection(jump);
    Connection target = server("web-1");
    target.viaSSH = jump.id;
    const SSHEndpoint endpoint = make(target);
    // Reset as soon as the endpoint is built, so the config file doesn't reach tests that run
    // later in this process.
    SSHEndpoint::configure({});
    // In the option list the path is one word and needs no quotes. In the proxy command below it
    // does, because a shell splits that line at the blank.
    EXPECT_EQ(endpoint.options.mid(0, 2), QStringList({"-F", "/tmp/test config"}));
    EXPECT_TRUE(endpoint.options.last().startsWith("ProxyCommand=ssh -F '/tmp/test config' -o ConnectTimeout=10"));
}

TEST_F(SSHEndpointTest, KeyFilesAreNamedByTheKeyWithOneLineFeed)
{
    // Both texts must end up as the same file: a missing final line feed is added, an existing one
    // isn't doubled.
    for (const QByteArray& text : {QByteArray("KEY TEXT"), QByteArray("KEY TEXT\n")}) {
        SCOPED_TRACE(text.toStdString());
        Connection c = server("web-1", AuthMethod::VaultKey);
        c.keyID = saveKey(text);
        const SSHEndpoint endpoint = make(c);
        // The file is named by the key's id and not by the connection, written out here
        // independently of json::uuidText().
        const QString path = SSHEndpoint::keyFolder() + "/" + c.keyID->toString(QUuid::WithoutBraces).toUpper();
        EXPECT_EQ(endpoint.options.at(endpoint.options.indexOf("-i") + 1), path);
        EXPECT_EQ(readAll(path), "KEY TEXT\n");
        EXPECT_EQ(modeOf(path), 0600u);
        EXPECT_EQ(modeOf(SSHEndpoint::keyFolder()), 0700u);
        ::chmod(QFile::encodeName(path).constData(), 0644);
        // The file was just opened up to 0644. Building the endpoint again must bring back 0600,
        // because ssh refuses a private key that others can read.
        make(c);
        EXPECT_EQ(modeOf(path), 0600u);
    }
    // Emptying removes the files and keeps the folder; removeSSHKeyFolder() then takes the folder
    // away as well.
    SSHEndpoint::emptyKeyFolder();
    EXPECT_TRUE(QDir(SSHEndpoint::keyFolder()).isEmpty());
    removeSSHKeyFolder();
    EXPECT_FALSE(QFileInfo::exists(*PlatformPaths::runtimeFolder() + "/Keys"));
}

TEST_F(SSHEndpointTest, TheAskpassScriptIsRewrittenOnlyWhenItDiffers)
{
    const QString path = SSHEndpoint::askpassScript(folder.path());
    EXPECT_EQ(path, askpass());
    const QByteArray expected = "#!/bin/sh\nprintf '%s\\n' \"$TANDEMARK_SSH_SECRET\"\n";
    // 10 bytes for the first line and 38 for the second. The %s format prints a password as it is,
    // even if it holds percent signs or backslashes, and the quotes around the variable keep its
    // blanks.
    EXPECT_EQ(expected.size(), 48);
    EXPECT_EQ(readAll(path), expected);
    EXPECT_EQ(modeOf(path), 0700u);
    EXPECT_EQ(modeOf(folder.path() + "/bin"), 0700u);

    const ino_t first = inodeOf(path);
    SSHEndpoint::askpassScript(folder.path());
    // The same inode shows that a script with the right content isn't replaced by a new file.
    EXPECT_EQ(inodeOf(path), first);

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Different content at the same path must not survive the next call, since ssh runs this
    // script to get the password.
    file.write("#!/bin/sh\necho stolen\n");
    file.close();
    SSHEndpoint::askpassScript(folder.path());
    EXPECT_EQ(readAll(path), expected);
}

class ControlFolderTest : public ::testing::Test {
protected:
    // Tests may leave a folder, a plain file or a link here. The file or link goes first:
    // removeRecursively() on a link to a folder would empty the folder it points to.
    void TearDown() override
    {
        QFile::remove(folder());
        QDir(folder()).removeRecursively();
    }
    static QString folder() { return controlFolder(); }
};

TEST_F(ControlFolderTest, OnlyAPrivateFolderOfOursIsUsed)
{
    // The first call also creates the folder, with no access for anyone else.
    EXPECT_EQ(SSHEndpoint::controlDirectory(), folder());
    EXPECT_EQ(modeOf(folder()), 0700u);

    ::chmod(QFile::encodeName(folder()).constData(), 0755);
    // A folder of our own with looser rights is tightened to 0700 and used, not refused.
    EXPECT_EQ(SSHEndpoint::controlDirectory(), folder());
    EXPECT_EQ(modeOf(folder()), 0700u);

    QDir(folder()).removeRecursively();
    QTemporaryDir elsewhere;
    // The link leads to a private folder of the same user and is still refused, so the check looks
    // at the path itself and not at what it points to.
    ASSERT_TRUE(QFile::link(elsewhere.path(), folder()));
    EXPECT_EQ(SSHEndpoint::controlDirectory(), std::nullopt);
    QFile::remove(folder());

    QFile plain(folder());
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    // A plain file in the folder's place gives nullopt and is left there, which is why the test
    // removes it itself.
    EXPECT_EQ(SSHEndpoint::controlDirectory(), std::nullopt);
    QFile::remove(folder());

    // Only root can give a folder to another user, so this part is skipped otherwise. The mode is
    // a correct 0700 here, which leaves the owner as the one reason to refuse.
    if (::geteuid() == 0) {
        ASSERT_EQ(::mkdir(QFile::encodeName(folder()).constData(), 0700), 0);
        ASSERT_EQ(::chown(QFile::encodeName(folder()).constData(), 65534, 65534), 0);
        EXPECT_EQ(SSHEndpoint::controlDirectory(), std::nullopt);
    }
}

TEST_F(ControlFolderTest, AFolderTooLongForSshsSocketNamesGivesNone)
{
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    QTemporaryDir base;
    // A Unix socket path has room for about 108 bytes on Linux, and %C alone fills 40 of them. The
    // 40 letters added here leave too little for the rest.
    const QString longRuntime = base.path() + "/" + QString(40, 'r');
    ASSERT_TRUE(QDir().mkpath(longRuntime));
    ::chmod(QFile::encodeName(longRuntime).constData(), 0700);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(longRuntime));
    const std::optional<QString> none = SSHEndpoint::controlDirectory();
    // Put back before the check, so the long folder is in force for this one call only.
    qputenv("XDG_RUNTIME_DIR", saved);
    EXPECT_EQ(none, std::nullopt);

    Store store(Store::Options{base.path(), {}, nullptr, [] { return std::optional<bool>(false); }});
    Connection c = Connection::make("web-1", ConnectionKind::Ssh);
    c.host = "h";
    c.auth = AuthMethod::None;
    // Set a second time just around make(); the store above was created under the normal
    // environment.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(longRuntime));
    const SSHEndpoint endpoint = test::waitForTask(SSHEndpoint::make(c, store));
    qputenv("XDG_RUNTIME_DIR", saved);
    // Without a usable folder the three Control options are left out together and the rest stays
    // the same: the connection still works, it just isn't shared.
    EXPECT_EQ(endpoint.options, kFixed + QStringList({"-p", "22", "-o", "BatchMode=yes"}));
}

TEST(ShellQuoted, QuotesWhatAShellWouldReadOtherwise)
{
    // A quote inside a word closes the string, adds an escaped quote and opens the string again,
    // so it's becomes 'it'\''s'. An empty word needs '' or it would vanish from the command line.
    // Percent, colon, at sign, equals, comma and plus stay bare, which keeps %h:%p and user@host
    // as they are. Letters outside ASCII are quoted.
    const std::vector<std::pair<QString, QString>> cases = {
        {"", "''"},
        {"it's", "'it'\\''s'"},
        {"/var/log/app.log", "/var/log/app.log"},
        {"%h:%p", "%h:%p"},
        {"user@host", "user@host"},
        {"a=b,c+d", "a=b,c+d"},
        {"two words", "'two words'"},
        {"tab\there", "'tab\there'"},
        {"$HOME", "'$HOME'"},
        {"a;b", "'a;b'"},
        {"grüße", "'grüße'"},
        {"''", "''\\'''\\'''"},
    };
    for (const auto& [word, quoted] : cases)
        EXPECT_EQ(shellQuoted(word), quoted) << word.toStdString();
}

} // namespace
