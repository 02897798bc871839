// The SSH configuration reader over a temporary home: blocks, keywords, includes and their depth,
// things that are not files, and the import into the Store.
#include "StoreFixture.h"

#include "state/SSHConfigFile.h"
#include "state/SharedJSON.h"
#include "support/RecordingRelay.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <sys/stat.h>

using tmk::Connection;
using tmk::ConnectionKind;
using tmk::SSHConfigFile;
using Host = SSHConfigFile::Host;

namespace tmk {
inline void PrintTo(const Host& h, std::ostream* out)
{
    *out << "{" << h.alias.toStdString() << ", " << h.hostName.toStdString() << ", " << h.user.toStdString() << "}";
}
} // namespace tmk

namespace {

class SshConfig : public tmk::test::StoreFixture {
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        ASSERT_TRUE(homeDir.isValid());
        home = homeDir.path();
        QDir().mkpath(home + QStringLiteral("/.ssh"));
    }
    void write(const QString& relative, const QByteArray& text)
    {
        const QString path = home + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
    QList<Host> load() const { return SSHConfigFile::load(home); }

    QTemporaryDir homeDir;
    QString home;
};

Host host(const char* alias, const char* hostName = "", const char* user = "")
{
    return Host{QString::fromUtf8(alias), QString::fromUtf8(hostName), QString::fromUtf8(user)};
}

TEST_F(SshConfig, OneFileReadsAsTheBlocksSay)
{
    struct Case {
        const char* name;
        QByteArray config;
        QList<Host> hosts;
    };
    const std::vector<Case> cases = {
        {"two aliases share a block", "Host web db\n  HostName 10.0.0.5\n  User deploy\n",
         {host("web", "10.0.0.5", "deploy"), host("db", "10.0.0.5", "deploy")}},
        {"a lone star and a negation give nothing",
         "Host *\n  User root\nHost !bastion\n  HostName 10.9.9.9\nHost a\n", {host("a")}},
        {"wildcards drop out of a mixed line", "Host app-? real *.corp\n HostName r\n", {host("real", "r")}},
        {"the first block of an alias wins", "Host a\n HostName one\nHost a b\n HostName two\n",
         {host("a", "one"), host("b", "two")}},
        {"separators: =, space and \" = \"",
         "Host a\nHOSTNAME=h1\nHost b\nhostname h2\nHost c\nHostName = h3\nHost d\n\tUser\t=\tu4\n",
         {host("a", "h1"), host("b", "h2"), host("c", "h3"), host("d", "", "u4")}},
        {"a Host line without pattern keeps the block open", "Host a\nHost\n HostName kept\n", {host("a", "kept")}},
        {"a later HostName replaces the earlier", "Host a\n HostName one\n HostName two\n", {host("a", "two")}},
        {"Match ends the block", "Host a\n HostName x\nMatch host foo\n HostName y\n User z\n", {host("a", "x")}},
        {"lines outside a block are ignored", "HostName nowhere\nUser nobody\nHost a\n", {host("a")}},
        {"comments, blanks and other keywords", "# Host hidden\n\n  Port 22\nHost a\n  IdentityFile ~/.ssh/k\n", {host("a")}},
        {"quotes and trailing comments stay in the value", "Host a\n HostName \"h\" # c\n", {host("a", "\"h\" # c")}},
        {"CRLF line ends", "Host a\r\n HostName h\r\n User u\r\n", {host("a", "h", "u")}},
        {"a file that is not UTF-8 gives nothing", "Host a\n HostName \xff\xfe\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write(QStringLiteral(".ssh/config"), c.config);
        EXPECT_EQ(load(), c.hosts);
    }
}

TEST_F(SshConfig, IncludesFollowTheirPatternsAndDepth)
{
    // Sorted folder listing, hidden entries included; "~/" from the home folder.
    write(QStringLiteral(".ssh/config"), "Host first\nInclude config.d/* ~/extra.conf\nHost last\n");
    write(QStringLiteral(".ssh/config.d/b.conf"), "Host b\n");
    write(QStringLiteral(".ssh/config.d/a.conf"), "Host a\n HostName ha\n");
    write(QStringLiteral(".ssh/config.d/.hidden"), "Host hidden\n");
    write(QStringLiteral("extra.conf"), "Host extra\n");
    EXPECT_EQ(load(), (QList<Host>{host("first"), host("hidden"), host("a", "ha"),
                                   host("b"), host("extra"), host("last")}));

    // Lines after an Include in the same block belong to no host.
    write(QStringLiteral(".ssh/config"), "Host a\nInclude none\n HostName lost\n");
    EXPECT_EQ(load(), QList<Host>{host("a")});

    // Three levels below the main file are read, a fourth is not.
    write(QStringLiteral(".ssh/config"), "Include one\nHost top\n");
    write(QStringLiteral(".ssh/one"), "Host l1\nInclude two\n");
    write(QStringLiteral(".ssh/two"), "Host l2\nInclude three\n");
    write(QStringLiteral(".ssh/three"), "Host l3\nInclude four\n");
    write(QStringLiteral(".ssh/four"), "Host l4\n");
    EXPECT_EQ(load(), (QList<Host>{host("l1"), host("l2"), host("l3"), host("top")}));

    // A file including itself is read down to the limit; its hosts come once.
    write(QStringLiteral(".ssh/config"), "Host self\nInclude config\n");
    EXPECT_EQ(load(), QList<Host>{host("self")});

    // An absolute path, and a later file naming an alias again.
    write(QStringLiteral("abs.conf"), "Host top\n HostName other\nHost abs\n");
    write(QStringLiteral(".ssh/config"), "Host top\n HostName mine\nInclude " + home.toUtf8() + "/abs.conf\n");
    EXPECT_EQ(load(), (QList<Host>{host("top", "mine"), host("abs")}));
}

TEST_F(SshConfig, IncludesOfThingsThatAreNotFilesGiveNothingAtOnce)
{
    const QString fifo = home + QStringLiteral("/fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    write(QStringLiteral(".ssh/config"),
          "Host a\nInclude " + fifo.toUtf8() + " /dev/zero " + home.toUtf8() + " /no/such/file\nHost b\n");
    // A FIFO with no writer would block an ordinary read for ever; /dev/zero never ends.
    EXPECT_EQ(load(), (QList<Host>{host("a"), host("b")}));
    // The main file missing, or a folder.
    QFile::remove(home + QStringLiteral("/.ssh/config"));
    EXPECT_TRUE(load().isEmpty());
    QDir().mkpath(home + QStringLiteral("/.ssh/config"));
    EXPECT_TRUE(load().isEmpty());
}

// A configuration file of exactly `size` bytes: `head`, then comment lines.
QByteArray sized(const QByteArray& head, qsizetype size)
{
    QByteArray text = head;
    while (text.size() < size) {
        const qsizetype line = std::min<qsizetype>(100, size - text.size());
        text += QByteArray(line - 1, '#') + '\n';
    }
    return text;
}

TEST_F(SshConfig, EachFileIsReadUpToAMillionBytes)
{
    struct Case {
        qsizetype mainSize;
        qsizetype includedSize;
        QList<Host> hosts;
    };
    const std::vector<Case> cases = {
        {1'000'000, 1'000'000, {host("top"), host("inner")}},
        {1'000'000, 1'000'001, {host("top")}},
        {1'000'001, 10, {}},
    };
    for (const Case& c : cases) {
        write(QStringLiteral("inner.conf"), sized("Host inner\n", c.includedSize));
        write(QStringLiteral(".ssh/config"), sized("Host top\nInclude " + home.toUtf8() + "/inner.conf\n", c.mainSize));
        EXPECT_EQ(load(), c.hosts) << c.mainSize << " " << c.includedSize;
    }
}

TEST_F(SshConfig, ImportAddsWhatIsNotSaved)
{
    tmk::Store& s = open();
    Connection saved = Connection::make(QStringLiteral("Web server"), ConnectionKind::Ssh);
    saved.sshConfigHost = QStringLiteral("WEB");
    s.upsertConnection(saved);
    Connection gone = Connection::make(QStringLiteral("db"), ConnectionKind::Ssh);
    gone.sshConfigHost = QStringLiteral("db");
    s.upsertConnection(gone);
    s.deleteConnection(gone.id);

    write(QStringLiteral(".ssh/config"),
          "Host web db plain\n HostName 10.0.0.5\n User deploy\n"
          "Host bare\n"
          "Host -oProxyCommand=x\n HostName evil\n"
          "Host sneaky\n User -oProxyCommand=touch\n");
    EXPECT_EQ(SSHConfigFile::importHosts(s, home), 3) << "web is saved as WEB; the two option-like hosts stay out";

    QStringList aliases;
    for (const Connection& c : s.connections())
        if (c.id != saved.id)
            aliases << c.sshConfigHost;
    aliases.sort();
    EXPECT_EQ(aliases, (QStringList{QStringLiteral("bare"), QStringLiteral("db"), QStringLiteral("plain")}));
    for (const Connection& c : s.connections()) {
        if (c.sshConfigHost == QLatin1String("plain")) {
            EXPECT_EQ(c.name, QStringLiteral("plain"));
            EXPECT_EQ(c.kind, ConnectionKind::Ssh);
            EXPECT_EQ(c.tier, tmk::Tier::Dev);
            EXPECT_EQ(c.port, 22);
            EXPECT_EQ(c.auth, tmk::AuthMethod::SshConfig);
            EXPECT_EQ(c.host, QString());
            EXPECT_EQ(c.username, QStringLiteral("deploy"));
            EXPECT_EQ(c.notes, QStringLiteral("Imported from ~/.ssh/config (10.0.0.5)"));
        }
        if (c.sshConfigHost == QLatin1String("bare")) {
            EXPECT_EQ(c.notes, QString());
        }
    }
    EXPECT_EQ(SSHConfigFile::importHosts(s, home), 0) << "a second import adds nothing";
}

// Many hosts come in as one change: one state file write and one push.
TEST_F(SshConfig, AnImportSavesAndPushesOnce)
{
    tmk::test::RecordingRelay relay;
    tmk::Store& s = openSyncing(relay);
    const qsizetype pushedBefore = relay.payloads.size();

    QByteArray config;
    for (int i = 0; i < 200; ++i)
        config += "Host h" + QByteArray::number(i) + "\n HostName 10.0.0." + QByteArray::number(i % 250) + "\n";
    write(QStringLiteral(".ssh/config"), config);
    QSignalSpy writes(&s, &tmk::Store::stateFileWritten);
    EXPECT_EQ(SSHConfigFile::importHosts(s, home), 200);
    EXPECT_EQ(writes.count(), 1);
    EXPECT_EQ(relay.payloads.size() - pushedBefore, 1);
    const auto pushed = syncedValues->data(QStringLiteral("tmk.connections"));
    ASSERT_TRUE(pushed.has_value());
    EXPECT_EQ(tmk::sharedJSON::decode(*pushed)->toArray().size(), 200);

    EXPECT_EQ(SSHConfigFile::importHosts(s, home), 0);
    EXPECT_EQ(writes.count(), 1) << "an import that adds nothing writes nothing";
    store.reset();
}

} // namespace
