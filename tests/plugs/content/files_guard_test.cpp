/*
 * Checks which paths LocalPathGuard admits, and with which sentence it refuses the others. The
 * fixture class turns both outcomes, a returned path and a thrown ToolError, into one string, so
 * most tests are tables of input and expected text. An admitted path comes back absolute and with
 * its links resolved, and that resolved path is what is judged. Being outside the allowed folders
 * is reported ahead of holding a secret name, so the secret and own-file refusals show only for
 * places inside an allowed folder. The last test asks the name rules directly, with plain strings
 * and no files on disk.
 */
#include "FilesFixture.h"

#include "platform/DisplayText.h"
#include "platform/PlatformPaths.h"
#include "plugs/content/LocalPathGuard.h"
#include "tools/ToolError.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace tmk;

namespace {

class FilePathGuardTest : public test::FilesFixture {
protected:
    // The resolved path, or the refusal's text.
    QString check(const QString& path) const
    {
        // Only ToolError is turned into text; another exception type would escape and fail the
        // test.
        try {
            return LocalPathGuard().check(path, *store);
        } catch (const ToolError& error) {
            return error.description();
        }
    }
    // Here shown is the resolved target in ~ form, not the path that was asked for, and allowed is
    // the list of entries as they were set, joined by a comma and a space.
    QString outside(const QString& shown, const QString& allowed = QStringLiteral("~/Documents")) const
    {
        return shown + " is outside the folders the user allows (" + allowed + "). Ask the user to add the folder in Tandemark > Settings > Files.";
    }
    // Every admitted path holds no link in any part.
    static bool linkFree(const QString& path)
    {
        // Tests the path one prefix at a time: for /a/b first /a, then /a/b. lstat looks at the
        // link itself where stat would follow it. A part that does not exist makes lstat fail and
        // is passed over, since paths of new files are admitted too.
        QString done;
        for (const QString& part : path.split('/', Qt::SkipEmptyParts)) {
            done += '/' + part;
            struct stat st {};
            if (::lstat(QFile::encodeName(done).constData(), &st) == 0 && S_ISLNK(st.st_mode))
                return false;
        }
        return true;
    }
    struct Row {
        const char* path;
        QString expected;
    };
    void expectRows(const std::vector<Row>& rows) const
    {
        for (const Row& row : rows) {
            const QString result = check(QString::fromUtf8(row.path));
            EXPECT_EQ(result, row.expected) << row.path;
            // A result that starts with a slash is taken for an admitted path, and only such a
            // result is walked for links.
            if (result.startsWith('/'))
                EXPECT_TRUE(linkFree(result)) << row.path;
        }
    }
};

// These texts come from the guard, so the tables check which refusal is given and not how it is
// worded.
const QString secret = LocalPathGuard::secretText();
const QString own = LocalPathGuard::ownFilesText();
const QString fullPath = LocalPathGuard::fullPathText();

TEST_F(FilePathGuardTest, InsideTheAllowedFolderPassesAndEverythingElseIsRefusedWithItsSentence)
{
    write(at("Documents/a.txt"), "a");
    write(at(".ssh/id_rsa"), "k");
    write(at(".ssh/config"), "c");
    // The name starts with "Documents", so comparing plain string prefixes would wrongly count it
    // as inside the allowed folder.
    write(at("Documents2/x"), "x");
    QDir().mkpath(at(".aws"));
    link(at(".ssh"), at("Documents/link"));
    // A relative link target is read from the folder that holds the link, so ../.aws seen from
    // ~/Documents is ~/.aws.
    link("../.aws", at("Documents/rel"));
    // A chain of two links: hop1 leads to hop2, which leads to ~/Documents2. A link may be made
    // before its target exists.
    link(at("Documents/hop2"), at("Documents/hop1"));
    link(at("Documents2"), at("Documents/hop2"));
    QDir().mkpath(at("outside"));
    link(at("outside"), at("Documents/out"));
    // The target does not exist. Writing through this link would create a file in the autostart
    // folder, so a dangling link has to be followed as far as its name leads.
    link(at(".config/autostart/x.desktop"), at("Documents/new.txt"));
    link(at("Documents/d2"), at("Documents/d1"));
    link(at(".config/autostart/y.desktop"), at("Documents/d2"));
    // The two links point at each other, so following them has no end. The guard has to give up
    // after some number of steps and says so.
    link(at("Documents/b"), at("Documents/a"));
    link(at("Documents/a"), at("Documents/b"));

    // Only a part that is exactly ".." climbs, so "..test" and "te..st" are ordinary names. In
    // ~/Documents/sub/../../Documents2/x the first ".." takes away sub and the second takes away
    // Documents, which leaves ~/Documents2/x, outside. Paths into ~/.ssh get the outside sentence
    // here, as that refusal wins over the one for secrets. The ending in cert.PEM counts
    // regardless of case.
    expectRows({
        {"~/Documents", docs()},
        {"~/Documents/x", at("Documents/x")},
        {"~/Documents/a.txt", at("Documents/a.txt")},
        {"~/Documents/environment.txt", at("Documents/environment.txt")},
        {"~/Documents/..test", at("Documents/..test")},
        {"~/Documents/te..st", at("Documents/te..st")},
        // The edge cases: relative, empty, "..", links out, no folder, prefix siblings.
        {"Documents/a.txt", fullPath},
        {"", fullPath},
        {"~nosuchuser/x", fullPath},
        {"~/Documents/../Library/x", outside("~/Library/x")},
        {"~/Documents/../.ssh/id_rsa", outside("~/.ssh/id_rsa")},
        {"~/Documents/sub/../../Documents2/x", outside("~/Documents2/x")},
        {"~/Documents2/x", outside("~/Documents2/x")},
        {"~/Documents-old/x", outside("~/Documents-old/x")},
        {"~/Documents.bak/x", outside("~/Documents.bak/x")},
        // Links out: a folder, a relative link, two links that end outside.
        {"~/Documents/link/config", outside("~/.ssh/config")},
        {"~/Documents/rel", outside("~/.aws")},
        {"~/Documents/hop1/x", outside("~/Documents2/x")},
        // New files under a linked parent, and dangling links.
        {"~/Documents/out/new.txt", outside("~/outside/new.txt")},
        {"~/Documents/out/a/b/new.txt", outside("~/outside/a/b/new.txt")},
        {"~/Documents/new.txt", outside("~/.config/autostart/x.desktop")},
        {"~/Documents/d1", outside("~/.config/autostart/y.desktop")},
        {"~/Documents/a", LocalPathGuard::tooManyLinksText("~/Documents/a")},
        // Credentials inside the allowed folder.
        {"~/Documents/cert.PEM", secret},
        {"~/Documents/x.kdbx", secret},
        {"~/Documents/.env.local", secret},
        {"~/Documents/.envrc", secret},
        {"~/Documents/id_ed25519.pub", secret},
        {"~/Documents/x/.aws/credentials", secret},
        {"~/Documents/x/.config/gh/hosts.yml", secret},
        {"~/Documents/.git-credentials", secret},
    });
    // The first ".." only leaves Documents; the other two climb above the home, which is why the
    // expected path is worked out from home with two of them.
    EXPECT_EQ(check("~/Documents/./../../../etc/passwd"), outside(abbreviateHome(QDir::cleanPath(home + "/../../etc/passwd"))));
    // The NUL is appended separately, because fromUtf8 on a plain literal stops at the first NUL.
    // System calls also end a name there, so the path checked and the path opened would differ.
    const QString path = QString::fromUtf8("~/Documents/key.pem") + QChar(0);
    EXPECT_EQ(check(path), LocalPathGuard::nulText());
    const QString doubled = home + "//Documents/./a.txt";
    EXPECT_EQ(check(doubled), at("Documents/a.txt"));
    EXPECT_EQ(check(home + "//.ssh/./config"), outside("~/.ssh/config"));
}

TEST_F(FilePathGuardTest, WithTheHomeFolderAllowedOwnFilesAndSecretsStillAreRefused)
{
    store->setAllowedFolders({QStringLiteral("~")});
    const QString data = PlatformPaths::dataFolder().value();
    const QString config = PlatformPaths::configFolder().value();
    const QString runtime = PlatformPaths::runtimeFolder().value();
    write(at(".ssh/config"), "c");
    // A link from an allowed place into the data folder: the refusal must follow from the resolved
    // path, since nothing in the name "data" gives it away.
    link(data, at("Documents/data"));
    expectRows({
        {"~/Documents/a.txt", at("Documents/a.txt")},
        {"~/.ssh/config", secret},
        {"~/.bash_history", secret},
        {"~/.local/share/keyrings/login.keyring", secret},
        {"~/.config/autostart/x.desktop", secret},
        {"~/Documents/data", own},
        {"~/Documents/data/state.json", own},
    });
    EXPECT_EQ(check(data), own);
    EXPECT_EQ(check(data + "/undo.db"), own);
    EXPECT_EQ(check(config + "/defaults.json"), own);
    // The runtime folder and this Store's folder lie outside HOME here.
    store->setAllowedFolders({QStringLiteral("/")});
    EXPECT_EQ(check(runtime), own);
    EXPECT_EQ(check(runtime + "/tandemark.sock"), own);
    // The Store in this test keeps its files in a folder of its own, so the guard has to ask the
    // Store it is given as well as the platform's folders.
    EXPECT_EQ(check(folder() + "/state.json"), own) << "the Store's own data folder";
}

TEST_F(FilePathGuardTest, AllowedEntriesAreResolvedAndComparedByWholeParts)
{
    write(at("Documents2/x"), "x");
    store->setAllowedFolders({QStringLiteral("~/Documents/")});
    // The trailing slash appears in the sentence as the user entered it, but does not affect the
    // comparison.
    EXPECT_EQ(check("~/Documents2/x"), outside("~/Documents2/x", "~/Documents/"));
    EXPECT_EQ(check("~/Documents/y"), at("Documents/y"));

    // A folder that is itself a link admits paths through it, as the target's path.
    QDir().mkpath(at("real"));
    link(at("real"), at("alias"));
    store->setAllowedFolders({QStringLiteral("~/alias")});
    // Entry and path are both resolved before they are compared, so the alias and the real path
    // give the same answer.
    EXPECT_EQ(check("~/alias/r.txt"), at("real/r.txt"));
    EXPECT_EQ(check(at("real/r.txt")), at("real/r.txt"));

    store->setAllowedFolders({QStringLiteral("/")});
    // The root already ends in a slash. A comparison that adds one to the entry would look for
    // "//" and refuse everything below it.
    EXPECT_EQ(check("/srv/x"), "/srv/x");
    EXPECT_EQ(check("~/.ssh/config"), secret);

    store->setAllowedFolders({QString(), QStringLiteral("Documents")});
    // The list is an empty entry and "Documents", which joined reads ", Documents". The empty
    // entry must not turn into the home or the root.
    EXPECT_EQ(check("~/Documents/a.txt"), outside("~/Documents/a.txt", ", Documents")) << "empty and relative entries admit nothing";
    EXPECT_EQ(check(home), outside("~", ", Documents"));

    store->setAllowedFolders({});
    EXPECT_EQ(check("~/Documents/a.txt"), outside("~/Documents/a.txt", "none"));

    // ".." in an entry admits its parent, where secret names still apply.
    store->setAllowedFolders({QStringLiteral("~/Documents/..")});
    // The entry folds to the home itself, so a file directly in the home passes.
    EXPECT_EQ(check("~/notes.txt"), at("notes.txt"));
    EXPECT_EQ(check("~/.ssh/id_rsa"), secret);
}

TEST_F(FilePathGuardTest, ADecomposedNameIsAnotherFolder)
{
    // The same visible name in two spellings: é as one code point, U+00E9, and as e followed by
    // the accent U+0301. On Linux names are bytes, so these are two different folders, and
    // treating them as equal would admit one the user did not allow.
    const QString nfc = QString::fromUtf8("~/Caf\u00e9");
    const QString nfd = QString::fromUtf8("~/Cafe\u0301");
    store->setAllowedFolders({nfc});
    EXPECT_EQ(check(nfc + "/x"), at(QString::fromUtf8("Caf\u00e9/x")));
    EXPECT_EQ(check(nfd + "/x"), outside(nfd + "/x", nfc));
}

} // namespace

namespace {

// The search asks of each entry only what its name adds to a folder already passed.
TEST(FilePathGuardNames, AnEntryIsSecretExactlyWhenItsWholePathIs)
{
    const struct {
        const char* folder;
        const char* name;
        bool secret;
    } cases[] = {
        {"/home/al/Documents", "notes.txt", false},
        {"/home/al/Documents", ".ssh", true},
        {"/home/al/Documents", "Server.KEY", true},
        {"/home/al/Documents", ".env.local", true},
        {"/home/al/Documents", "id_ed25519.pub", true},
        {"/home/al/Documents", "identity", false},
        {"/home/al/.config", "ghostty", true},     // ".config/gh" across the seam
        {"/home/al/my.config", "gh", true},        // a substring, not a component
        {"/home/al/.config", "autostart", true},
        {"/home/al/.config", "systemd-notes", true},
        {"/home/al/.confi", "gh", false},
        {"/", "keyrings", true},
        {"/", "etc", false},
        {"/home/al/Documents/a-rather-long-folder-name", "report.pdf", false},
    };
    for (const auto& c : cases) {
        const QString folder = QString::fromUtf8(c.folder);
        const QString name = QString::fromUtf8(c.name);
        // isSecretEntry relies on its folder having passed this check already; for a folder that
        // holds a secret name its answer would mean nothing.
        ASSERT_FALSE(LocalPathGuard::holdsSecretName(folder)) << c.folder;
        EXPECT_EQ(LocalPathGuard::isSecretEntry(folder, name), c.secret) << c.folder << " " << c.name;
        // The whole-path rule must agree with the shortcut in each row, or a search and a direct
        // read would differ on the same file. For the folder "/" the joined path starts with two
        // slashes, and the answer must still hold.
        EXPECT_EQ(LocalPathGuard::isSecret(folder + "/" + name), c.secret) << c.folder << " " << c.name;
    }
    EXPECT_TRUE(LocalPathGuard::holdsSecretName("/home/al/.ssh/keys"));
    EXPECT_TRUE(LocalPathGuard::holdsSecretName("/home/al/.config/gh/x"));
    // A secret ending such as .pem does not count here: this function looks for secret names that
    // taint what lies below them, and endings are left to the check of the entry.
    EXPECT_FALSE(LocalPathGuard::holdsSecretName("/home/al/Documents/x.pem"));
}

} // namespace
